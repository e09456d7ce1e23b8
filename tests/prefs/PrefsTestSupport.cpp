/*
 * Drives the modal preferences frame from a timer: RunFrame publishes a step list through one
 * global pointer, and each tick inside DoModal runs at most one step until the dialog ends. The
 * control helpers send pages the messages a user's action would cause. The fixtures set up
 * language, settings and scripted answers once their base fixture is up, and clear them before it
 * goes down. Because there is one global step list, RunFrame calls must not nest: the inner call
 * would leave the pointer null and the outer steps would stop.
 */
#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "platform/core/Folders.h"
#include "platform/ui/UiLayer.h"

#include <filesystem>

namespace prefs_test {

namespace {

// Lives on RunFrame's stack for the length of one modal run.
struct FrameSteps {
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    UINT_PTR timer = 0;
    CSettingDlgMain* frame = nullptr;
    bool ended = false;
    bool running = false; // a step that pumps messages must not start the next one
};
// A timer callback receives no user data, so it finds its list here; null outside RunFrame.
FrameSteps* g_frameSteps = nullptr;

void CALLBACK FrameStepTick(HWND, UINT, UINT_PTR, DWORD) {
    FrameSteps* steps = g_frameSteps;
    if (!steps) return;
    // A step that ended the dialog is the last one.
    // Nothing runs before the frame has finished opening (a page that fills
    // a long list may let the timer through while the frame initialises).
    if (steps->running || !steps->frame || !steps->frame->m_hWnd || !IsWindowVisible(steps->frame->m_hWnd)) return;
    // One step per tick lets the dialog handle posted messages in between. With two steps that
    // leave the frame open, ticks one and two run them and tick three cancels the frame.
    if (steps->next < steps->steps.size() && !steps->ended) {
        steps->running = true;
        steps->steps[steps->next++]();
        steps->running = false;
        return;
    }
    if (steps->timer) {
        KillTimer(nullptr, steps->timer);
        // Zero tells RunFrame that the timer is already gone.
        steps->timer = 0;
    }
    if (!steps->ended) {
        steps->ended = true;
        steps->frame->EndDialog(IDCANCEL);
    }
}

} // namespace

void PrepareEnvironment(FakeMainWnd* mainWnd) {
    // Static, so the map is filled once per process and its address stays valid after this call.
    static ControlIdMap idMap;
    if (idMap.empty()) FillBuiltInControlIdMap(idMap);
    CUILanguage::GetInstance().UseBuiltInTables(GetBuiltInEnglishTables(), nullptr, &idMap);
    CUILanguage::GetInstance().Apply();
    // Reset comes first, or it would undo the fixed language, category and page set below.
    g_setting.Reset(false);
    g_setting.nSettingLanguage = 1;
    g_setting.nLastPrefCategory = 0;
    g_setting.nLastPrefPage = 0;
    ClearMessageDlgScript();
    g_pBaseWnd = mainWnd;
}

void ClearEnvironment() {
    ClearMessageDlgScript();
    // The main window is a fixture member and dies with the test, so the global pointer must not
    // outlive it.
    g_pBaseWnd = nullptr;
}

INT_PTR RunFrame(CSettingDlgMain& frame, std::vector<std::function<void()>> steps) {
    FrameSteps list;
    list.steps = std::move(steps);
    list.frame = &frame;
    g_frameSteps = &list;
    // Started before DoModal, which blocks until the dialog ends. Without a window the timer gets
    // a fresh id, which KillTimer needs later.
    list.timer = SetTimer(nullptr, 0, 5, FrameStepTick);
    const INT_PTR result = frame.DoModal();
    // A step that ended the dialog itself leaves the timer running; it is stopped before the list
    // goes out of scope.
    if (list.timer) KillTimer(nullptr, list.timer);
    g_frameSteps = nullptr;
    return result;
}

void Click(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

void ClickCheck(HWND dialog, int id, bool checked) {
    // CheckDlgButton sends no click notification, so the state is set first and the handler then
    // reads the new one.
    CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Click(dialog, id);
}

void ChooseRow(HWND dialog, int id, int row) {
    HWND control = GetDlgItem(dialog, id);
    // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand.
    SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
}

bool Checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

bool Enabled(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control && IsWindowEnabled(control);
}

int Selection(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

std::wstring ItemText(HWND dialog, int id, int row) {
    const auto length = SendDlgItemMessageW(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0);
    // CB_ERR is negative and means there is no such row. Otherwise the buffer gets one extra
    // character for the terminator, trimmed again below.
    if (length < 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

HWND PageWindow(CSettingDlgMain& frame, int category, int index) {
    CSettingPropertySheet* sheet = frame.Sheet(category);
    if (!sheet || index < 0 || index >= static_cast<int>(sheet->Pages().size())) return nullptr;
    return sheet->Pages()[index]->m_hWnd;
}

void PrefsFixture::SetUp() {
    uitest::HeadlessFixture::SetUp();
    PrepareEnvironment(&mainWnd);
}

void PrefsFixture::TearDown() {
    ClearEnvironment();
    uitest::HeadlessFixture::TearDown();
}

void PrefsQtFixture::SetUp() {
    uitest::QtFixture::SetUp();
    PrepareEnvironment(&mainWnd);
}

void PrefsQtFixture::TearDown() {
    ClearEnvironment();
    uitest::QtFixture::TearDown();
}

std::wstring ScratchFolder(const std::wstring& name) {
    const char* home = std::getenv("HOME");
    std::filesystem::path folder = std::filesystem::path(home ? home : "/tmp") / "prefs-scratch" /
                                   std::filesystem::path(name);
    // Errors are ignored; a folder that could not be made shows up in the test that uses it.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    // The trailing slash lets callers append a file name directly.
    return folder.wstring() + L"/";
}

} // namespace prefs_test
