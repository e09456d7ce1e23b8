#pragma once
// Shared pieces of the skin-side tests of the main window: a window over the
// Qt back end with the program's default skin, pictures of it for looking at
// (the X screen under Xvfb with QT_QPA_PLATFORM=xcb, else the window's own
// picture), and skin sources made in the per-user mirror of "SKINS".

#include "tests/mainwnd/MainWndTestSupport.h"

#include <QImage>

#include <memory>
#include <string>

namespace skintest {

// The test window with a skin's messages in the program's message box (as
// the product shows them), so that the tests answer and read them.
class BoxWnd : public mainwndtest::TestMainWnd {
public:
    int ShowSkinMessage(const std::wstring& text, UINT type) override { return CBaseWnd::ShowSkinMessage(text, type); }
};

// $VEK_SCREENSHOT_DIR, else a folder below the test's home.
std::string ScreenFile(const std::string& name);

// What a person sees of the window's screen rectangle, saved to `name`.
QImage CaptureWindow(HWND hwnd, const std::string& name);

// Pixels whose colour differs from the first by more than a little.
int DifferingPixels(const QImage& a, const QImage& b);
// Distinct colours (coarsely) among the pixels: a blank picture has one.
int CoarseColourCount(const QImage& image);

// The per-user mirror's "SKINS" folder (made), where a user's skins go.
std::wstring UserSkinsFolder();

// A skin folder "SKINS/<name>" in the per-user mirror holding SKIN.XML with
// the text, removed again with the object.
class UserSkin {
public:
    UserSkin(const std::wstring& name, const std::string& skinXml);
    ~UserSkin();
    // Another file of the skin.
    void Add(const std::wstring& relative, const std::string& bytes);
    const std::wstring& Folder() const { return folder_; }

private:
    std::wstring folder_;
};

// A small valid description: a popup window with a frame, a title bar, a
// seek bar and the volume slider, and the given extra attributes on the
// root and the "MainWindow" element (no "MainWindow" at all when mainWindow
// is null).
std::string SmallSkinXml(const std::string& rootAttributes, const char* mainWindowAttributes,
                         const std::string& extraControls = "");

// Settings for a window test: defaults, no notices, no random skin or logo.
void ResetSettingsForSkinTests();

} // namespace skintest
