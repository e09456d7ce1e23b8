/*
 * Lets the main window be tested without a real player: the replaced methods of TestMainWnd answer
 * from fields a test sets, and those that act write a line into the call log for Count and Has to
 * search. MainWndFixture resets the shared settings and dialog scripts, then builds the window
 * object without creating its window, so a test can change fields or swap the object before it
 * calls Create. Posted work runs only when Pump empties the queue. ScratchFolder gives a test real
 * files on disk and removes them when it goes out of scope.
 */
#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace mainwndtest {

// Matches the start of an entry, so L"GraphPlay" counts both "GraphPlay 1" and "GraphPlay 0". An
// empty prefix counts the whole log.
size_t TestMainWnd::Count(const std::wstring& prefix) const {
    size_t n = 0;
    for (const auto& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

// Needs the whole entry with its arguments: "SeekWithOsd" alone does not find "SeekWithOsd 5".
bool TestMainWnd::Has(const std::wstring& text) const {
    return std::find(calls.begin(), calls.end(), text) != calls.end();
}

bool TestMainWnd::PauseGraph() {
    Record(L"PauseGraph");
    // Fails without a graph as well as when the test asks for failure; GraphPlay looks at the
    // graph alone.
    return hasGraph && transportResult;
}

bool TestMainWnd::GraphStopAt(LONGLONG at) {
    Record(L"GraphStopAt " + std::to_wstring(at));
    return hasGraph && transportResult;
}

bool TestMainWnd::GraphPlay(bool run) {
    Record(run ? L"GraphPlay 1" : L"GraphPlay 0");
    return hasGraph;
}

int TestMainWnd::OpenCmdLine(const std::wstring& text) {
    Record(L"OpenCmdLine " + text);
    // Runs after the entry is written, so the hook already finds this call in the log.
    if (onOpenCmdLine) onOpenCmdLine(text);
    return 1;
}

BOOL TestMainWnd::StartPlayback() {
    Record(L"StartPlayback");
    return transportResult;
}

BOOL TestMainWnd::StopPlayback() {
    Record(L"StopPlayback");
    return transportResult;
}

BOOL TestMainWnd::SeekWithOsd(int seconds) {
    Record(L"SeekWithOsd " + std::to_wstring(seconds));
    return transportResult;
}

BOOL TestMainWnd::CaptureFrameToPath(const std::wstring& path) {
    Record(L"CaptureFrameToPath " + path);
    // A failed capture leaves no file behind; a successful one writes a few bytes, so code that
    // looks for the file finds it.
    if (!transportResult) return FALSE;
    std::ofstream(vek::text::WideToUtf8(path), std::ios::binary) << "\xFF\xD8\xFF";
    return TRUE;
}

void TestMainWnd::DispatchTrigger(const std::wstring& trigger, int type) {
    Record(L"DispatchTrigger " + trigger + L" " + std::to_wstring(type));
}

bool TestMainWnd::GetRepeatRange(LONGLONG& start, LONGLONG& end) {
    // Both ends are filled in even when the result says that there is no range.
    start = repeatStart;
    end = repeatEnd;
    return repeatRange;
}

bool TestMainWnd::GetRepeatRangeSeconds(int& a, int& b) {
    // Positions are in units of 100 ns, ten million to the second, and the fraction is cut off:
    // 25000000 gives 2.
    a = static_cast<int>(repeatStart / 10000000);
    b = static_cast<int>(repeatEnd / 10000000);
    return repeatRange;
}

void TestMainWnd::ShowOverlayPanels(int b, int t, int l, int r, int a, int h) {
    Record(L"ShowOverlayPanels " + std::to_wstring(b) + L"," + std::to_wstring(t) + L"," + std::to_wstring(l) + L"," +
           std::to_wstring(r) + L"," + std::to_wstring(a) + L"," + std::to_wstring(h));
}

std::wstring TestMainWnd::PlaylistPathAt(int index) {
    // An index outside the list, negative ones included, gives an empty path.
    return index >= 0 && index < static_cast<int>(playlist.size()) ? playlist[index] : std::wstring();
}

int TestMainWnd::PlayNextPlaylistItem() {
    Record(L"PlayNextPlaylistItem");
    return nextItemResult;
}

bool TestMainWnd::SeekTo(double seconds, int type) {
    wchar_t text[64];
    // Always three decimals, so 1.5 seconds with type 0 is logged as "SeekTo 1.500 0".
    swprintf(text, 64, L"SeekTo %.3f %d", seconds, type);
    Record(text);
    return true;
}

void TestMainWnd::CloseMedia(int argument) {
    Record(L"CloseMedia " + std::to_wstring(argument));
    if (onCloseMedia) onCloseMedia(argument);
}

void TestMainWnd::AddUrlToPlaylist(const std::wstring& url, const std::wstring& subtitle) {
    Record(L"AddUrlToPlaylist " + url + L" | " + subtitle);
}

void TestMainWnd::AddFileToPlaylist(const std::list<std::wstring>& paths) {
    std::wstring text = L"AddFileToPlaylist";
    for (const auto& p : paths) text += L" " + p;
    Record(text);
}

int TestMainWnd::CollectFolderMediaFiles(const std::wstring& folder, std::list<std::wstring>& files, BOOL sub) {
    Record(L"CollectFolderMediaFiles " + folder + (sub ? L" 1" : L" 0"));
    // Replaces what the caller's list held instead of adding to it.
    files = folderFiles;
    return static_cast<int>(files.size());
}

int TestMainWnd::PlayFirstPlaylistItem(BOOL) {
    Record(L"PlayFirstPlaylistItem");
    return 1;
}

int TestMainWnd::PlayPlaylistItemByPath(const std::wstring& path) {
    Record(L"PlayPlaylistItemByPath " + path);
    return 1;
}

int TestMainWnd::LoadSubtitleFile(const std::wstring& path) {
    Record(L"LoadSubtitleFile " + path);
    return 1;
}

void UseEnglishTexts() {
    // The language object is given the address of this map, so it is static and outlives each
    // test. The initialiser of the flag below runs once, however often this is called.
    static ControlIdMap map;
    static bool done = [] {
        FillBuiltInControlIdMap(map);
        CUILanguage::GetInstance().UseBuiltInTables(GetBuiltInEnglishTables(), nullptr, &map);
        return true;
    }();
    (void)done;
}

void MainWndFixture::SetUp() {
    UseEnglishTexts();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    vek::ui::testing::SetScriptedOnly(true);
    // Answers left over from an earlier test would otherwise be given to this one's menus and
    // dialogs.
    vek::ui::testing::ClearScript();
    ClearMessageDlgScript();
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    wnd = std::make_unique<TestMainWnd>();
}

void MainWndFixture::TearDown() {
    // A test may never have created the window or may have closed it already, so the handle is
    // checked first.
    if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
    wnd.reset();
    ClearMessageDlgScript();
    vek::ui::testing::ClearScript();
    uitest::PumpFor(0);
}

TestMainWnd& MainWndFixture::Create() {
    // Does not stop the test on failure, since a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(wnd->CreateMainWindow());
    return *wnd;
}

void MainWndFixture::Pump() {
    MSG msg;
    // Goes on until the queue is empty, so messages posted by a handler along the way are run too.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

ScratchFolder::ScratchFolder() {
    const char* home = std::getenv("HOME");
    std::random_device seed;
    // The random number keeps apart the folders of tests that run at the same time.
    path_ = vek::text::Utf8ToWide(std::string(home ? home : "/tmp") + "/mainwnd-" + std::to_string(seed()));
    std::filesystem::create_directories(vek::text::WideToUtf8(path_));
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error code form does not throw, which a destructor must not do.
    std::filesystem::remove_all(vek::text::WideToUtf8(path_), ec);
}

std::wstring ScratchFolder::File(const std::wstring& relative, const std::string& bytes) {
    const std::wstring full = path_ + L"/" + relative;
    std::filesystem::path p(vek::text::WideToUtf8(full));
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the bytes are written
    // out before the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return full;
}

} // namespace mainwndtest
