#pragma once
// Shared pieces of the skin tests: the Qt application (offscreen unless a
// display is set), message pumping, skin folders and packages written at test
// time, small pictures, and an owner window that records what the skin window
// tells it.

#include "skin/YXWindowMain.h"

#include "tests/common/ArchiveFixtures.h"
#include "tests/common/FixtureTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skintest {

void EnsureApp();
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
void PumpAll();

// A PNG of w x h, every pixel the straight-alpha ARGB colour.
fixture::Bytes SolidPng(int w, int h, uint32_t argb);
// A PNG whose pixels come from a function of (x, y), straight-alpha ARGB.
fixture::Bytes PatternPng(int w, int h, const std::function<uint32_t(int, int)>& pixel);
// The signature and header chunk of a w x h PNG, without pixel data.
fixture::Bytes PngHeaderOnly(uint32_t w, uint32_t h);

// A folder skin: files are written into a scratch folder.
class SkinFolder {
public:
    SkinFolder();
    void Write(const std::string& name, const std::string& text);
    void Write(const std::string& name, const fixture::Bytes& bytes);
    std::wstring Path() const; // ends with '/'
    const fixture::ScratchDir& Scratch() const { return dir_; }

private:
    fixture::ScratchDir dir_;
};

// What an owner window was told.
struct OwnerNote {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// A top-level window that owns a skin window and records the messages it gets.
class Owner {
public:
    explicit Owner(int width = 400, int height = 300, DWORD style = WS_POPUP);
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    HWND hwnd = nullptr;
    std::vector<OwnerNote> notes;
    size_t Count(UINT msg) const;
    const OwnerNote* Last(UINT msg) const;
};

// A skin window created in an owner at (0, 0, w, h), with the playlist factory registered.
std::unique_ptr<YXWindowMain> MakeWindow(Owner& owner, int w, int h);
// Source, control ids (none when the path is empty), description, build.
bool LoadSkin(YXWindowMain& window, const std::wstring& source, const std::wstring& file,
              const std::wstring& controlIds = std::wstring(), int theme = 0);
// A minimal description around a ControlDefine body (and PreDefine).
std::string Description(const std::string& controls, const std::string& predefine = std::string(),
                        const std::string& windowAttributes = std::string());

// The program folder (the build's bin folder) and its default skin.
std::wstring ProgramFolder();
std::wstring DefaultSkinPath();
std::wstring DefaultControlIdPath();

// A skin window in an owner on the headless back end, built from descriptions.
class SkinHarness : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the description as "skin.xml" into the folder and loads it.
    bool Build(const std::string& xml, int width = 200, int height = 100);
    std::string ErrorText() const;
    template <class T> T* Control(int controlId) { return dynamic_cast<T*>(window->GetControl(controlId)); }
    // The WM_COMMAND ids the owner received (posted ones are delivered first).
    std::vector<int> Commands();

    SkinFolder folder;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<YXWindowMain> window;
};

// Sends a mouse message to a window at client coordinates.
LRESULT Mouse(HWND hwnd, UINT msg, int x, int y, WPARAM keys = 0);

// Saves a window's surface as a PNG for review (under $VEK_SCREENSHOT_DIR or the test home).
bool SaveWindowShot(HWND hwnd, const std::string& name);

} // namespace skintest
