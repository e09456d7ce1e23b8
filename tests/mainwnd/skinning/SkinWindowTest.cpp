// The main window as a person sees it at start-up: the program's default skin
// from the program folder, bound and laid out, its frame sizes taken from the
// skin, through the Qt back end. Pictures of the window go to
// $VEK_SCREENSHOT_DIR for looking at (run under Xvfb with QT_QPA_PLATFORM=xcb
// to capture the real screen).

#include "app/GlobalSetting.h"
#include "mainwnd/CommandTable.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/gdi/FontFaces.h"
#include "prefs/AspectRatios.h"
#include "platform/text/TextConv.h"
#include "skin/YXSubFont.h"
#include "skin/YXConButton.h"
#include "skin/YXConSlider.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"
#include "platform/core/Time.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"
#include "tests/common/XvfbRun.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace skin_window_test {

class SkinnedWindow : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        skintest::ResetSettingsForSkinTests();
        wnd = std::make_unique<skintest::BoxWnd>();
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        uitest::QtFixture::TearDown();
    }
    std::unique_ptr<mainwndtest::TestMainWnd> wnd;
};

TEST_F(SkinnedWindow, StartsOnTheDefaultSkinAndShowsIt) {
    ASSERT_TRUE(wnd->CreateMainWindow());
    ASSERT_NE(wnd->m_pSkinWnd, nullptr);
    ASSERT_NE(wnd->m_pSkinWnd->m_hWnd, nullptr) << "no skin window";
    EXPECT_EQ(wnd->m_bSkinShown, 1);
    EXPECT_EQ(wnd->m_bPopupStyle, 1) << "the default skin is a popup-style skin";
    EXPECT_EQ(g_setting.sSkinFileName, L"default.vps");
    // The default skin's frame: one-pixel lines round the video, two below it.
    EXPECT_EQ(wnd->m_nFrameTop, 1);
    EXPECT_EQ(wnd->m_nFrameBottom, 2);
    EXPECT_EQ(wnd->m_nFrameLeft, 1);
    EXPECT_EQ(wnd->m_nFrameRight, 1);
    // "MinSize" 480 by 320 holds the window at least that large.
    RECT r{};
    wnd->GetWindowRect(&r);
    EXPECT_GE(r.right - r.left, 480);
    EXPECT_GE(r.bottom - r.top, 320);

    wnd->SetWindowPos(nullptr, 60, 60, 800, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    uitest::PumpFor(150);
    // The skin window covers the main window's client area.
    RECT client{}, skin{};
    wnd->GetClientRect(&client);
    ::GetClientRect(wnd->m_pSkinWnd->m_hWnd, &skin);
    EXPECT_EQ(skin.right - skin.left, client.right - client.left);
    EXPECT_EQ(skin.bottom - skin.top, client.bottom - client.top);
    EXPECT_TRUE(::IsWindowVisible(wnd->m_pSkinWnd->m_hWnd));

    // The video area the window works out from the skin's gaps and frames
    // (what sizing to the video and the on-screen panels go by) is where the
    // skin lays out its video host, between the title bar and the control bar.
    // A skin that leaves the gaps out gets windows sized to the video with
    // the video squeezed in below its own size.
    YXConBase* host = wnd->SkinControl(mainwnd::kSkinVideoHost);
    ASSERT_NE(host, nullptr);
    RECT hostRect = host->Rect();
    ::MapWindowPoints(wnd->m_pSkinWnd->m_hWnd, nullptr, reinterpret_cast<POINT*>(&hostRect), 2);
    RECT video{};
    wnd->GetVideoRect(&video);
    EXPECT_EQ(video.top, hostRect.top);
    EXPECT_EQ(video.bottom, hostRect.bottom);
    EXPECT_EQ(video.left, hostRect.left);
    EXPECT_EQ(video.right, hostRect.right);

    const QImage shot = skintest::CaptureWindow(wnd->m_hWnd, "mainwnd-default-skin.png");
    ASSERT_FALSE(shot.isNull());
    // A drawn skin: title bar, control bar, buttons and the idle screen, not
    // a plain surface.
    EXPECT_GT(skintest::CoarseColourCount(shot), 12);
    // The control bar (#1B1F24) at the bottom, the title bar (#16191D) at the top.
    const QRgb bar = shot.pixel(shot.width() / 2, shot.height() - 4);
    EXPECT_LT(std::abs(qRed(bar) - 0x1B) + std::abs(qGreen(bar) - 0x1F) + std::abs(qBlue(bar) - 0x24), 24);
}

// The window manager sizes the window (a keyboard resize, tiling, snapping):
// the skin lays out to the new size as after a resize through its own frame,
// the video area follows, and a maximised window is no longer maximised.
TEST_F(SkinnedWindow, ASizeFromTheWindowManagerLaysTheSkinOut) {
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->SetWindowPos(nullptr, 60, 60, 800, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    uitest::PumpFor(150);
    QWidget* top = vek::user::WidgetForWindow(wnd->m_hWnd);
    ASSERT_NE(top, nullptr);
    struct Case {
        const char* name;
        bool maximised;
        QRect placed;
    };
    for (const Case& c : {Case{"restored", false, QRect(100, 90, 700, 460)},
                          Case{"maximised", true, QRect(120, 80, 640, 420)}}) {
        SCOPED_TRACE(c.name);
        if (c.maximised) {
            wnd->SendMessage(WM_COMMAND, ID_SYS_MAXIMIZE);
            uitest::PumpFor(100);
            ASSERT_TRUE(wnd->IsZoomed());
        }
        top->setGeometry(c.placed);
        uitest::PumpFor(150);
        EXPECT_FALSE(wnd->IsZoomed());
        EXPECT_EQ(wnd->m_bMaximized, 0);
        RECT r{};
        wnd->GetWindowRect(&r);
        EXPECT_EQ(r.left, c.placed.left());
        EXPECT_EQ(r.top, c.placed.top());
        EXPECT_EQ(r.right - r.left, c.placed.width());
        EXPECT_EQ(r.bottom - r.top, c.placed.height());
        RECT skin{};
        ::GetClientRect(wnd->m_pSkinWnd->m_hWnd, &skin);
        EXPECT_EQ(skin.right, c.placed.width());
        EXPECT_EQ(skin.bottom, c.placed.height());
        // The title bar's buttons sit at its new right end (maximise left of close).
        YXConBase* maximise = wnd->SkinControl(ID_SYS_MAXIMIZE);
        ASSERT_NE(maximise, nullptr);
        EXPECT_EQ(maximise->Rect().right, c.placed.width() - 40);
        // The video goes between the title bar and the control bar of the new size.
        YXConBase* host = wnd->SkinControl(mainwnd::kSkinVideoHost);
        ASSERT_NE(host, nullptr);
        RECT hostRect = host->Rect();
        EXPECT_LT(hostRect.bottom, c.placed.height() - 20);
        ::MapWindowPoints(wnd->m_pSkinWnd->m_hWnd, nullptr, reinterpret_cast<POINT*>(&hostRect), 2);
        RECT video{};
        wnd->GetVideoRect(&video);
        EXPECT_EQ(video.left, hostRect.left);
        EXPECT_EQ(video.top, hostRect.top);
        EXPECT_EQ(video.right, hostRect.right);
        EXPECT_EQ(video.bottom, hostRect.bottom);
    }
}

// Every button of the default skin sends a command the main window carries
// out: a button whose command nobody takes looks alive and does nothing (the
// title bar's menu button once sent an identifier no handler knew).
TEST_F(SkinnedWindow, EveryButtonOfTheDefaultSkinSendsAHandledCommand) {
    ASSERT_TRUE(wnd->CreateMainWindow());
    ASSERT_NE(wnd->m_pSkinWnd, nullptr);
    int buttons = 0;
    for (YXConBase* control : wnd->m_pSkinWnd->Controls()) {
        auto* button = dynamic_cast<YXConButton*>(control);
        if (!button || !button->command.empty()) continue;
        const int command = button->commandId ? button->commandId : button->id;
        if (command <= 0) continue;
        ++buttons;
        EXPECT_NE(mainwnd::FindCommandRow(static_cast<UINT>(command)), nullptr)
            << "button " << button->id << " sends " << command << ", which no handler takes";
    }
    EXPECT_GT(buttons, 10);
}

} // namespace skin_window_test

namespace skin_window_test {

// Every top-level window the desktop shows has a title of its own: the
// skin's pop-ups (the playlist, the control panel) keep the skin's class
// name as their window text, which the skin code looks for, but the desktop
// (window manager, task bar) names them after what they hold.
TEST_F(SkinnedWindow, TheSkinsPopUpWindowsCarryTitlesOfTheirOwn) {
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->SetWindowPos(nullptr, 60, 60, 800, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_TOGGLESHOW, 0);
    wnd->SendMessage(WM_COMMAND, ID_CONTROLPANEL_TOGGLESHOW, 0);
    uitest::PumpFor(150);
    YXWindowMain* playlist = wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    YXWindowMain* panel = wnd->SkinChildWindow(mainwnd::kSkinControlPanel);
    ASSERT_TRUE(playlist && playlist->m_hWnd && panel && panel->m_hWnd);
    EXPECT_TRUE(::IsWindowVisible(playlist->m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(panel->m_hWnd));
    EXPECT_EQ(vek::user::GetWindowDesktopTitle(playlist->m_hWnd), L"Playlist - VEK Player");
    EXPECT_EQ(vek::user::GetWindowDesktopTitle(panel->m_hWnd), L"Control Panel - VEK Player");
    wchar_t text[32] = {};
    ::GetWindowTextW(playlist->m_hWnd, text, 32);
    EXPECT_STREQ(text, L"YXWINDOW") << "the window text stays the skin's marker";
    // What Qt hands to the window system for every shown top-level window.
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip) continue;
        ++shown;
        const std::string title = top->windowTitle().toStdString();
        EXPECT_FALSE(title.empty()) << "a shown window without a title";
        EXPECT_EQ(title.find("YXWINDOW"), std::string::npos) << title;
    }
    EXPECT_GE(shown, 3) << "the main window, the playlist and the control panel";
    EXPECT_EQ(vek::user::WidgetForWindow(playlist->m_hWnd)->windowTitle(),
              QStringLiteral("Playlist - VEK Player"));
}

} // namespace skin_window_test

namespace skin_window_test {

// The playlist remembered where a wider main window now stands opens beside
// the main window, not over its picture, and on screen.
TEST_F(SkinnedWindow, ThePlaylistOpensBesideTheMainWindowNotOverIt) {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ASSERT_GE(work.right - work.left, 800);
    g_setting.bShowPlayListWnd = 0;
    // remembered when the main window was narrower: now over its right part
    g_setting.rPlayList = RECT{work.left + 380, work.top + 40, work.left + 680, work.top + 440};
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->SetWindowPos(nullptr, work.left + 20, work.top + 40, 480, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    uitest::PumpFor(100);
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_TOGGLESHOW, 0);
    uitest::PumpFor(100);
    YXWindowMain* playlist = wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    ASSERT_TRUE(playlist && playlist->m_hWnd);
    ASSERT_TRUE(::IsWindowVisible(playlist->m_hWnd));
    RECT main{}, side{}, both{};
    wnd->GetWindowRect(&main);
    ::GetWindowRect(playlist->m_hWnd, &side);
    EXPECT_FALSE(::IntersectRect(&both, &main, &side)) << "the playlist covers the main window";
    EXPECT_EQ(side.left, main.right) << "docked at the main window's right edge";
    EXPECT_EQ(side.top, main.top);
    EXPECT_TRUE(side.left >= work.left && side.top >= work.top && side.right <= work.right &&
                side.bottom <= work.bottom)
        << "on screen";
}

} // namespace skin_window_test

namespace skin_window_test {

// The default skin's control panel as a person reads it: every text the
// skin or the player puts in it shows whole (the longest value texts the
// player writes included), every value the player writes stands in a row
// with a label before it, and every slider has a range (a knob to show).
// An aspect-ratio command names the chosen ratio in the control panel's
// ratio button, the user's ratio by its name whatever its value; with a TV
// output type the command changes nothing.
TEST_F(SkinnedWindow, TheAspectRatioCommandsNameTheRatioInTheSkin) {
    ASSERT_TRUE(wnd->CreateMainWindow());
    YXConBase* ratio = wnd->SkinControl(CID_RATIO);
    if (!ratio) GTEST_SKIP() << "the default skin has no aspect-ratio button";
    g_setting.nRatioOutputType = 0;
    const SIZE user = g_aspectRatios[5];
    g_aspectRatios[5] = SIZE{21, 9};
    const std::pair<UINT, const wchar_t*> rows[] = {{ID_RATIO_16X9, L"lang_VidRateString3"},
                                                    {ID_RATE_USER, L"lang_VidRateString6"},
                                                    {ID_RATIO_DEFAULT, L"lang_VidRateString1"}};
    for (const auto& [command, key] : rows) {
        wnd->SendMessage(WM_COMMAND, command, 0);
        EXPECT_EQ(ratio->GetTextRef(), mainwnd::StringTable(key)) << command;
    }
    EXPECT_EQ(g_setting.sizeRatio.cx, 0);
    g_setting.nRatioOutputType = 1;
    wnd->SendMessage(WM_COMMAND, ID_RATIO_4X3, 0);
    EXPECT_EQ(ratio->GetTextRef(), mainwnd::StringTable(L"lang_VidRateString1"));
    EXPECT_EQ(g_setting.sizeRatio.cx, 0);
    g_setting.nRatioOutputType = 0;
    g_aspectRatios[5] = user;
}

TEST_F(SkinnedWindow, TheControlPanelShowsEveryTextWholeAndEveryValueWithItsLabel) {
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->SetWindowPos(nullptr, 20, 20, 640, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    wnd->SendMessage(WM_COMMAND, ID_CONTROLPANEL_TOGGLESHOW, 0);
    uitest::PumpFor(100);
    YXWindowMain* panel = wnd->SkinChildWindow(mainwnd::kSkinControlPanel);
    ASSERT_TRUE(panel && panel->m_hWnd && ::IsWindowVisible(panel->m_hWnd));
    // The longest values the player writes into its buttons.
    wnd->SetSkinText(CID_SELECT_AUDIO_LIST, mainwnd::StringTable(L"lang_NoAudio"));
    wnd->SetSkinText(CID_RATIO, mainwnd::StringTable(L"lang_VidRateString1"));
    wnd->UpdateSubtitleLanguageText();
    wnd->UpdateSubtitleControls();
    wnd->UpdateRepeatRangeText();
    wnd->UpdateSubtitleValueTexts();
    wnd->UpdatePlayRateText();
    panel->ResetSkin();
    uitest::PumpFor(50);
    EXPECT_EQ(wnd->SkinControl(CID_SELECT_SUB_LIST)->GetTextRef(),
              mainwnd::StringTable(L"lang_SubLangNoSub"));
    // The font as the preferences name it: the installed family that draws it.
    const std::wstring family = vek::gdi::InstalledFamilyForFace(g_setting.subFontStyle.szFont);
    ASSERT_FALSE(family.empty());
    EXPECT_EQ(wnd->SkinControl(IDR_POPUP_SUB_FONT)->GetTextRef(), family);

    RECT client{};
    ::GetClientRect(panel->m_hWnd, &client);
    auto shown = [&](const YXConBase* c) {
        RECT both{};
        return c->visible && c->Width() > 0 && c->Height() > 0 && ::IntersectRect(&both, &c->Rect(), &client);
    };
    auto where = [](const YXConBase* c) {
        return "control " + std::to_string(c->id) + " \"" + vek::text::WideToUtf8(c->texts[0]) + "\"";
    };
    int measured = 0;
    for (YXConBase* c : panel->Controls()) {
        if (!shown(c)) continue;
        if (auto* slider = dynamic_cast<YXConSlider*>(c)) {
            EXPECT_LT(slider->minimum, slider->maximum)
                << "slider " << c->id << " without a range shows no knob";
            continue;
        }
        if (c->texts[0].empty() || !c->font || c->fontColors[0] == CLR_INVALID) continue;
        YXTextRect need{};
        ASSERT_TRUE(c->font->Measure(c->texts[0], &need)) << where(c);
        const int room = c->Width() - c->innerGaps.left - c->innerGaps.right;
        EXPECT_LE(need.width, room + 0.5f) << where(c) << " is cut: needs " << need.width << ", has " << room;
        ++measured;
    }
    EXPECT_GT(measured, 30);
    // Every value the player writes has a label on its left in its row.
    const int values[] = {CID_SHOW_SUB_POS,
                          CID_SHOW_SUB_SYNC,
                          CID_SECTIONRTP_TIME_S,
                          CID_SHOW_AUDIO_SYNC,
                          CID_SHOW_PLAY_RATE,
                          CID_SELECT_AUDIO_LIST,
                          CID_RATIO,
                          CID_SUB_SIZE,
                          CID_SELECT_SUB_LIST,
                          CID_PLAY_SEEK_TIME,
                          307,
                          310};
    for (int id : values) {
        YXConBase* value = wnd->SkinControl(static_cast<UINT>(id));
        ASSERT_NE(value, nullptr) << id;
        const int middle = (value->Rect().top + value->Rect().bottom) / 2;
        bool labelled = false;
        for (YXConBase* c : panel->Controls()) {
            if (c == value || !shown(c) || c->texts[0].empty() || dynamic_cast<YXConButton*>(c)) continue;
            if (c->Rect().top <= middle && middle < c->Rect().bottom &&
                c->Rect().right <= value->Rect().left && value->Rect().left - c->Rect().right < 260)
                labelled = true;
        }
        EXPECT_TRUE(labelled) << "value " << id << " has no label before it";
    }
    skintest::CaptureWindow(panel->m_hWnd, "mainwnd-control-panel.png");
}

} // namespace skin_window_test

namespace skin_window_test {

// Closing the player keeps where the user left the side windows, and a
// panel shown in full screen opens again at the next start.
TEST_F(SkinnedWindow, ClosingKeepsTheSideWindowsPlacesAndTheFullScreenPanels) {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->SetWindowPos(nullptr, work.left + 20, work.top + 40, 480, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_TOGGLESHOW, 0);
    wnd->SendMessage(WM_COMMAND, ID_CONTROLPANEL_TOGGLESHOW, 0);
    uitest::PumpFor(100);
    YXWindowMain* playlist = wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    YXWindowMain* panel = wnd->SkinChildWindow(mainwnd::kSkinControlPanel);
    ASSERT_TRUE(playlist && playlist->m_hWnd && ::IsWindowVisible(playlist->m_hWnd));
    ASSERT_TRUE(panel && panel->m_hWnd && ::IsWindowVisible(panel->m_hWnd));
    // The user moves both away from where they docked.
    ::SetWindowPos(playlist->m_hWnd, nullptr, work.left + 610, work.top + 70, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(panel->m_hWnd, nullptr, work.left + 30, work.top + 460, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    uitest::PumpFor(50);
    RECT moved{};
    ::GetWindowRect(playlist->m_hWnd, &moved);
    // In full screen the settings say hidden (as the screen mode left them)
    // while the user has the panels on screen.
    g_setting.nScreenMode = 1;
    g_setting.bShowPlayListWnd = 0;
    g_setting.bShowControlWnd = 0;
    g_setting.bShowChannelWnd = 0;
    wnd->SendMessage(WM_CLOSE, 0, 0);
    uitest::PumpFor(50);
    g_setting.nScreenMode = 0;
    EXPECT_EQ(g_setting.rPlayList.left, moved.left);
    EXPECT_EQ(g_setting.rPlayList.top, moved.top);
    EXPECT_EQ(g_setting.rPlayList.right, moved.right);
    EXPECT_EQ(g_setting.posChildControlWnd.x, work.left + 30);
    EXPECT_EQ(g_setting.posChildControlWnd.y, work.top + 460);
    EXPECT_EQ(g_setting.bShowPlayListWnd, 1);
    EXPECT_EQ(g_setting.bShowControlWnd, 1);
    EXPECT_EQ(g_setting.bShowChannelWnd, 0) << "a hidden panel keeps its setting";
}

} // namespace skin_window_test

namespace skin_window_test {

// Dispatches this thread's messages as the program's loop does: the main
// window's keys go through its pre-translation (the keyboard map) first.
void PumpAsTheProgram(CWnd* main, DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST && main->PreTranslateMessage(&m))
                continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

bool Touches(const RECT& side, const RECT& main, bool horizontal) {
    if (horizontal)
        return (side.left == main.right || side.right == main.left) && side.bottom > main.top &&
               side.top < main.bottom;
    return (side.top == main.bottom || side.bottom == main.top) && side.right > main.left &&
           side.left < main.right;
}

// The playlist (F8) and the control panel (F7) stand beside the main window
// wherever it went - moved by the window system while they were hidden,
// grown while they were shown, taken to the screen's right edge - never over
// its picture or its buttons, and inside the screen.
TEST_F(SkinnedWindow, SideWindowsStayBesideTheMainWindowWhereverItGoes) {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    g_setting.bShowPlayListWnd = 0;
    g_setting.bShowControlWnd = 0;
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->SetWindowPos(nullptr, work.left + 12, work.top + 60, 480, 320, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    QWidget* mainWidget = vek::user::WidgetForWindow(wnd->m_hWnd);
    ASSERT_NE(mainWidget, nullptr);
    YXWindowMain* playlist = wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    YXWindowMain* panel = wnd->SkinChildWindow(mainwnd::kSkinControlPanel);
    ASSERT_TRUE(playlist && playlist->m_hWnd && panel && panel->m_hWnd);
    PumpAsTheProgram(wnd.get(), 100);
    // The keys as the window system gives them to the player's window.
    ::SetForegroundWindow(wnd->m_hWnd);
    auto press = [&](Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier), up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(mainWidget, &down);
        QApplication::sendEvent(mainWidget, &up);
        PumpAsTheProgram(wnd.get(), 100);
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        RECT main{}, p{}, c{}, both{};
        wnd->GetWindowRect(&main);
        ASSERT_TRUE(::IsWindowVisible(playlist->m_hWnd));
        ASSERT_TRUE(::IsWindowVisible(panel->m_hWnd));
        ::GetWindowRect(playlist->m_hWnd, &p);
        ::GetWindowRect(panel->m_hWnd, &c);
        for (const RECT* r : {&p, &c}) {
            EXPECT_FALSE(::IntersectRect(&both, r, &main)) << "covers the main window: " << r->left << ","
                                                           << r->top << " " << r->right << "," << r->bottom;
            EXPECT_TRUE(r->left >= work.left && r->top >= work.top && r->right <= work.right &&
                        r->bottom <= work.bottom)
                << "off the screen";
        }
        EXPECT_TRUE(Touches(p, main, true)) << "the playlist stands at a side of the main window";
        EXPECT_TRUE(Touches(c, main, false)) << "the control panel stands above or below it";
    };

    press(Qt::Key_F8);
    press(Qt::Key_F7);
    check("first shown");
    press(Qt::Key_F8);
    press(Qt::Key_F7);
    ASSERT_FALSE(::IsWindowVisible(playlist->m_hWnd));

    // Moved by the window system (a window manager's move) while they were hidden.
    mainWidget->windowHandle()->setGeometry(QRect(work.left + 15, work.top + 15, 480, 320));
    PumpAsTheProgram(wnd.get(), 200);
    RECT moved{};
    wnd->GetWindowRect(&moved);
    ASSERT_EQ(moved.left, work.left + 15) << "the move did not reach the window";
    press(Qt::Key_F8);
    press(Qt::Key_F7);
    check("shown after a move");

    // Grown by the program (a size command) while they are shown.
    wnd->SetWindowPos(nullptr, 0, 0, 485, 380, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpAsTheProgram(wnd.get(), 100);
    check("after growing");

    // Taken to the screen's right edge: the playlist goes to the other side.
    wnd->SetWindowPos(nullptr, work.right - 480, work.top + 40, 480, 320, SWP_NOZORDER | SWP_NOACTIVATE);
    PumpAsTheProgram(wnd.get(), 100);
    check("at the right edge");
    RECT main{}, p{};
    wnd->GetWindowRect(&main);
    ::GetWindowRect(playlist->m_hWnd, &p);
    EXPECT_EQ(p.right, main.left) << "left of the main window";
}

} // namespace skin_window_test

namespace skin_window_test {

// The main window at (400, 250), 902 by 701, on a 1920 by 1080 screen: the
// control panel (F7) has room neither below it nor above it nor whole at a
// side. It stands at the side with more room, level with the main window's
// top, inside the screen: over none of the main window's buttons or its seek
// bar. The playlist (F8), last shown while the main window was 50 lower,
// stands beside it and takes its height.
TEST_F(SkinnedWindow, SideWindowsWithNoRoomBelowGoBesideAndTakeTheMainWindowsHeight) {
    if (!vektest::OnXServer()) {
        const auto status = vektest::RunUnderXvfb(
            "SkinnedWindow.SideWindowsWithNoRoomBelowGoBesideAndTakeTheMainWindowsHeight", "1920x1080x24");
        if (!status) GTEST_SKIP() << "no X server to show the windows on";
        EXPECT_EQ(*status, 0) << "failed on the X server (its output is above)";
        return;
    }
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ASSERT_GE(work.right - work.left, 1920);
    ASSERT_GE(work.bottom - work.top, 1080);
    g_setting.bShowPlayListWnd = 0;
    g_setting.bShowControlWnd = 0;
    ASSERT_TRUE(wnd->CreateMainWindow());
    YXWindowMain* playlist = wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    YXWindowMain* panel = wnd->SkinChildWindow(mainwnd::kSkinControlPanel);
    ASSERT_TRUE(playlist && playlist->m_hWnd && panel && panel->m_hWnd);
    RECT own{};
    ::GetWindowRect(panel->m_hWnd, &own);
    const int left = work.left + 400, top = work.top + 250, width = 902, height = 701;
    ASSERT_GT(own.bottom - own.top, std::max(top - work.top, work.bottom - (top + height))) << "room below or above";
    wnd->SetWindowPos(nullptr, left, top, width, height - 50, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    QWidget* mainWidget = vek::user::WidgetForWindow(wnd->m_hWnd);
    ASSERT_NE(mainWidget, nullptr);
    PumpAsTheProgram(wnd.get(), 200);
    ::SetForegroundWindow(wnd->m_hWnd);
    auto press = [&](Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier), up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(mainWidget, &down);
        QApplication::sendEvent(mainWidget, &up);
        PumpAsTheProgram(wnd.get(), 200);
    };
    press(Qt::Key_F8);
    press(Qt::Key_F8);
    ASSERT_FALSE(::IsWindowVisible(playlist->m_hWnd));
    wnd->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpAsTheProgram(wnd.get(), 200);

    press(Qt::Key_F7);
    press(Qt::Key_F8);
    RECT main{}, p{}, c{}, both{};
    wnd->GetWindowRect(&main);
    ASSERT_EQ(main.left, left);
    ASSERT_EQ(main.bottom - main.top, height) << "the size did not reach the window";
    ASSERT_TRUE(::IsWindowVisible(panel->m_hWnd));
    ASSERT_TRUE(::IsWindowVisible(playlist->m_hWnd));
    ::GetWindowRect(panel->m_hWnd, &c);
    ::GetWindowRect(playlist->m_hWnd, &p);
    const auto text = [](const RECT& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    };
    for (const RECT* r : {&c, &p}) {
        EXPECT_TRUE(r->left >= work.left && r->top >= work.top && r->right <= work.right &&
                    r->bottom <= work.bottom)
            << "off the screen: " << text(*r);
        EXPECT_EQ(r->top, main.top) << "not level with the main window: " << text(*r);
    }
    for (UINT id : {UINT(mainwnd::kSkinSeekSlider), UINT(ID_PLAYPAUSE), UINT(ID_MUTE), UINT(ID_CAPTURE),
                    UINT(ID_CONTROLPANEL_TOGGLESHOW)}) {
        YXConBase* control = wnd->SkinControl(id);
        ASSERT_NE(control, nullptr) << id;
        RECT r{};
        control->GetScreenRect(&r);
        EXPECT_FALSE(::IntersectRect(&both, &c, &r)) << "the control panel " << text(c) << " covers control "
                                                     << id << " at " << text(r);
    }
    EXPECT_EQ(c.bottom - c.top, own.bottom - own.top) << "the control panel keeps its own size";
    EXPECT_FALSE(::IntersectRect(&both, &p, &main)) << "the playlist covers the main window: " << text(p);
    EXPECT_TRUE(Touches(p, main, true)) << "the playlist is not at a side of the main window: " << text(p);
    EXPECT_EQ(p.bottom - p.top, height) << "the playlist does not take the main window's height";
}

} // namespace skin_window_test
