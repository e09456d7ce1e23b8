/*
 * Backs the command handler tests with a window whose outward operations leave a trace instead of
 * taking real effect. A handler calls an override, which logs its arguments as text or appends to
 * a typed list, and several overrides also write the value to g_setting, where later code can read
 * it back. The fixture resets those shared settings before it builds the window, so a test first
 * calls Create, then sends commands, and finally inspects the recorded lists.
 */
#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "platform/text/Format.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <climits>

namespace commandstest {

void HandlerWnd::ShowOsdMessageArgs(int flags, std::wstring_view format,
                                    std::span<const vek::text::FormatArg> args) {
    osd.push_back(vek::text::FormatPrintf(format, args));
}

// The two unnamed BOOL arguments are left out of the recorded text, so a test cannot check them
// through it.
void HandlerWnd::AddToPlaylist(const std::wstring& title, const std::wstring& path, const std::wstring& subtitlePath,
                               BOOL, const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                               BOOL, int linkKind) {
    Record(L"AddToPlaylist " + title + L"|" + path + L"|" + subtitlePath + L"|" + text1 + L"|" + text2 + L"|" + text3 +
           L"|" + std::to_wstring(linkKind));
    playlist.push_back(path);
}

void HandlerWnd::GraphApplyVolume(int volume, bool store) {
    engineVolumes.push_back(volume);
    if (store) g_setting.nVolume = volume;
}

// An unset start is LLONG_MAX and an unset end is LLONG_MIN. With one point set, the other falls
// back to 0 or to duration. An end before the start also becomes duration: start 50000000 with end
// 30000000 gives 50000000 to duration.
bool HandlerWnd::GetRepeatRange(LONGLONG& start, LONGLONG& end) {
    const bool hasA = g_setting.llRepeatStart != LLONG_MAX, hasB = g_setting.llRepeatEnd != LLONG_MIN;
    if (!hasA && !hasB) return false;
    start = hasA ? g_setting.llRepeatStart : 0;
    end = !hasB || g_setting.llRepeatEnd < start ? duration : g_setting.llRepeatEnd;
    return true;
}

bool HandlerWnd::GetRepeatRangeSeconds(int& a, int& b) {
    LONGLONG s = 0, e = 0;
    if (!GetRepeatRange(s, e)) return false;
    // Positions count 100 ns units and the division truncates, so 19999999 becomes 1 second.
    a = static_cast<int>(s / 10000000);
    b = static_cast<int>(e / 10000000);
    return true;
}

bool HandlerWnd::SeekTo(double seconds, int type) {
    // Recorded before the refusal check and without clamping, so refused and negative requests
    // still show up in seeks.
    seeks.emplace_back(seconds, type);
    if (!seekAllowed) return false;
    position = static_cast<LONGLONG>(std::max(0.0, seconds) * 10000000.0);
    return true;
}

void HandlerWnd::ApplyScreenMode(int mode) {
    Record(L"ApplyScreenMode " + std::to_wstring(mode));
    g_setting.nScreenMode = mode;
}
void HandlerWnd::SetAspectRatioType(int fit) {
    Record(L"SetAspectRatioType " + std::to_wstring(fit));
    g_setting.nKeepRatio = fit;
}
void HandlerWnd::SetCustomAspectRatio(int cx, int cy) {
    Record(L"SetCustomAspectRatio " + std::to_wstring(cx) + L":" + std::to_wstring(cy));
    g_setting.sizeRatio = SIZE{cx, cy};
}
void HandlerWnd::SetAspectRatioMode(int type) {
    Record(L"SetAspectRatioMode " + std::to_wstring(type));
    g_setting.nRatioOutputType = type;
}

bool HandlerWnd::LookUpControlId(const std::wstring& name, int& id) {
    auto it = controlIds.find(name);
    if (it == controlIds.end()) return false;
    id = it->second;
    return true;
}

std::vector<std::wstring> HandlerWnd::With(const std::wstring& prefix) const {
    std::vector<std::wstring> out;
    // Plain prefix match: "ResizeToVideo 5" also finds "ResizeToVideo 50", and an empty prefix
    // returns every call.
    for (const auto& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

void CommandsFixture::SetUp() {
    mainwndtest::UseEnglishTexts();
    // A failure here ends SetUp with wnd still null, which is why TearDown tests the pointer.
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    vek::ui::testing::SetScriptedOnly(true);
    vek::ui::testing::ClearScript();
    ClearMessageDlgScript();
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    g_setting.bOpenNeighborFile = 0;
    g_setting.bOpenSimilarFile = 0;
    g_setting.bOpenAllAudioFile = 0;
    g_setting.bNotifySimilarFile = 0;
    wnd = std::make_unique<HandlerWnd>();
}

void CommandsFixture::TearDown() {
    if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
    wnd.reset();
    ClearMessageDlgScript();
    vek::ui::testing::ClearScript();
    uitest::PumpFor(0);
}

HandlerWnd& CommandsFixture::Create() {
    EXPECT_TRUE(wnd->CreateMainWindow());
    // Drops the calls recorded during creation, but the other lists, such as osd and seeks, keep
    // their contents.
    wnd->calls.clear();
    return *wnd;
}

void CommandsFixture::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace commandstest
