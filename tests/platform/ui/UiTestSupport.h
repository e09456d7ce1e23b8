#pragma once
// Shared pieces of the control-layer tests: the Qt application (offscreen),
// fixtures for the headless and the Qt back end, pumping helpers and a
// window class that records its WM_COMMAND and WM_NOTIFY traffic.

#include "platform/ui/UiLayer.h"
#include "platform/ui/WinResources.h"
#include "platform/user/UserLayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

void EnsureApp();

// Dispatches this thread's messages until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);
void PumpFor(DWORD ms);

struct Note {
    UINT msg;
    int id;
    UINT code;
    HWND from;
};

// A top-level window that records the notifications of its children.
class Host {
public:
    explicit Host(DWORD style = WS_POPUP | WS_VISIBLE, RECT r = {100, 100, 500, 400});
    ~Host();
    HWND hwnd = nullptr;
    std::vector<Note> notes;
    std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)> handler;
    size_t Count(UINT msg, UINT code) const;
    HWND Child(LPCWSTR cls, DWORD style, RECT r, int id, LPCWSTR text = L"");
};

class HeadlessFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

class QtFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

std::wstring TextOf(HWND hwnd);

// Saves what a window shows (its widget and children, painted now) as a PNG
// file, for looking at by eye; false without a widget or when writing fails.
bool SaveScreenshot(HWND hwnd, const std::string& path);

} // namespace uitest
