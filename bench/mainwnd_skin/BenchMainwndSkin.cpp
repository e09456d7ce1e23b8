// The main window's opening of the default skin (the start-up path): the
// source chosen and opened, the version and main-window settings checked,
// the skin window made, its controls bound, the sliders and value texts set
// up, shown and laid out; against the skin framework's own load of the same
// skin into a bare window (source, control-id file, description, build with
// its script, first layout), which is its floor. Alternating in one run.
//
// The output is checked: every open succeeds with the player's controls
// bound, and the bare load builds the same controls.
//
// BENCH vek.skin_open_ms         the main window's skin open
// BENCH vek.skin_open_floor_ms   the skin framework's load of the same skin

#include "bench/BenchTiming.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "mainwnd/BaseWnd.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "skin/YXConListBox.h"
#include "skin/YXWindowMain.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const int kRounds = bench::QuickOr(1, 15);

LRESULT CALLBACK BenchOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void PumpAll() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// The skin framework's load of the default skin into a bare owner window.
bool BareLoad(const std::wstring& folder, int& controls) {
    HWND owner = CreateWindowExW(0, L"BenchMainwndSkinOwner", L"", WS_POPUP, 0, 0, 960, 600, nullptr, nullptr,
                                 nullptr, nullptr);
    auto window = std::make_unique<YXWindowMain>();
    window->RegisterControlFactory(L"CustomListBoxControl", &CreateCustomListBoxControl);
    window->RegisterControlFactory(L"DMBControl", &CreateDMBControl);
    bool ok = window->SetSkinSource(folder + L"SKINS/default.vps") && window->LoadSkin(L"SKIN.XML") &&
              window->Create(owner, RECT{0, 0, 10, 10}, WS_CHILD, 0) &&
              window->LoadControlIdDefinitions(folder + L"lang/ControlIDENG2.XML") && window->BuildSkin(0);
    if (ok) {
        window->MoveWindow(0, 0, 960, 600, FALSE);
        controls = 0;
        for (UINT id : {500u, 200u, 201u, 303u, 305u, 306u, 1000u, 1001u, 400u})
            controls += window->GetControl(static_cast<int>(id)) ? 1 : 0;
    }
    window.reset();
    DestroyWindow(owner);
    PumpAll();
    return ok;
}

bool OpenedWell(CBaseWnd& wnd) {
    return wnd.m_bSkinShown == 1 && wnd.SkinControl(mainwnd::kSkinSeekSlider) &&
           wnd.SkinControl(mainwnd::kSkinVideoHost) && wnd.m_pPlaylistBox != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    vek::user::SelectBackend(vek::user::Backend::Headless);
    vek::ui::testing::SetScriptedOnly(true);
    static ControlIdMap map;
    FillBuiltInControlIdMap(map);
    CUILanguage::GetInstance().UseBuiltInTables(GetBuiltInEnglishTables(), nullptr, &map);
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    g_setting.bShowTrayIcon = 0;
    // Any message box would otherwise wait for a person.
    for (int i = 0; i < 64; ++i) QueueMessageDlgAnswer(IDOK);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BenchOwnerProc;
    wc.lpszClassName = L"BenchMainwndSkinOwner";
    RegisterClassExW(&wc);
    const std::wstring folder = vek::ProgramFolder();

    auto wnd = std::make_unique<CBaseWnd>();
    if (!wnd->CreateMainWindow() || !OpenedWell(*wnd)) {
        std::fprintf(stderr, "bench_mainwnd_skin: the main window does not start on the default skin (%d %d)\n",
                     wnd->m_bSkinShown, static_cast<int>(MessageDlgsShown().size()));
        for (const auto& shown : MessageDlgsShown()) std::fprintf(stderr, "  %s\n", vek::text::WideToUtf8(shown.text).c_str());
        return 1;
    }
    int controls = 0;
    if (!BareLoad(folder, controls) || controls != 9) {
        std::fprintf(stderr, "bench_mainwnd_skin: the bare load of the default skin fails\n");
        return 1;
    }
    double open = 1e30, floor = 1e30;
    bool ok = true;
    for (int round = 0; round < kRounds; ++round) {
        open = std::min(open, bench::BestSeconds(1, [&] {
                            ok = ok && wnd->OpenSkin(L"default.vps", L"SKIN.XML");
                            PumpAll();
                        }));
        ok = ok && OpenedWell(*wnd);
        floor = std::min(floor, bench::BestSeconds(1, [&] { ok = ok && BareLoad(folder, controls) && controls == 9; }));
    }
    wnd->DestroyWindow();
    wnd.reset();
    PumpAll();
    if (!ok || !MessageDlgsShown().empty()) {
        std::fprintf(stderr, "bench_mainwnd_skin: a skin open failed or showed a message\n");
        return 1;
    }
    std::printf("BENCH vek.skin_open_ms %.2f ms\n", open * 1000.0);
    std::printf("BENCH vek.skin_open_floor_ms %.2f ms\n", floor * 1000.0);
    return 0;
}
