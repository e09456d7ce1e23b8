#pragma once
// Shared pieces of the preferences tests: the English built-in language, a
// recording main window, default settings, and steps run inside the frame's
// modal loop.

#include "tests/platform/ui/UiTestSupport.h"
#include "tests/prefs/FakeMainWnd.h"

#include "prefs/SettingDlgMain.h"
#include "prefs/SettingPages.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace prefs_test {

// Built-in English texts and control names, default settings, a recording
// main window as the program's main window, and no scripted answers left.
void PrepareEnvironment(FakeMainWnd* mainWnd);
void ClearEnvironment();

// Runs the frame modally; each step runs on a timer tick inside its loop.
// The steps must end the dialog; a frame still open after them is closed.
INT_PTR RunFrame(CSettingDlgMain& frame, std::vector<std::function<void()>> steps);

// What a click on a control sends to its dialog.
void Click(HWND dialog, int id);
// A check box clicked into the given state.
void ClickCheck(HWND dialog, int id, bool checked);
// A drop-down list's selection changed by the user.
void ChooseRow(HWND dialog, int id, int row);
bool Checked(HWND dialog, int id);
bool Enabled(HWND dialog, int id);
int Selection(HWND dialog, int id);
std::wstring ItemText(HWND dialog, int id, int row);

// The page window of a sheet's page `index`, or null while it has none.
HWND PageWindow(CSettingDlgMain& frame, int category, int index);

class PrefsFixture : public uitest::HeadlessFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    FakeMainWnd mainWnd;
};

class PrefsQtFixture : public uitest::QtFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    FakeMainWnd mainWnd;
};

// A folder for the test's files below the test's home, emptied first.
std::wstring ScratchFolder(const std::wstring& name);

} // namespace prefs_test
