// The built-in default skin: it loads from the program folder with the shipped
// control-id file, every control the player binds is there with its kind, and
// it looks right in a real window.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/YXConEdit.h"
#include "skin/YXConListBox.h"
#include "skin/YXConSlider.h"
#include "skin/YXConStatic.h"
#include "skin/YXSubBitmap.h"

#include "app/RegisteredMessages.h"
#include "common/IniFunctions.h"
#include "platform/text/TextConv.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <typeinfo>

namespace default_skin_test {

using namespace skintest;

// Loads the skin package shipped in the program folder and checks it as a whole.
// DefaultSkinFixture makes an owner and a skin window on the headless backend; its cases load the
// skin, look controls up by id, compare them with the kBound table through IsKind and drive them
// with simulated pointer input. DefaultSkinOnScreen does the like on the Qt backend, gives the
// controls sample values and saves pictures of the main window at three sizes. In both, the owner
// is made before the window and released after it, and queued messages are pumped before painted
// pixels or pointer results are read.
enum class Kind { Button, Slider, Static, Window, Child, List };

// The test is a dynamic_cast, so a control of a derived class also counts as its base kind, and a
// null pointer is of no kind.
bool IsKind(YXConBase* c, Kind kind) {
    switch (kind) {
    case Kind::Button:
        return dynamic_cast<YXConButton*>(c) != nullptr;
    case Kind::Slider:
        return dynamic_cast<YXConSlider*>(c) != nullptr;
    case Kind::Static:
        return dynamic_cast<YXConStatic*>(c) != nullptr;
    case Kind::Window:
        return dynamic_cast<YXConWindow*>(c) != nullptr;
    case Kind::Child:
        return dynamic_cast<YXWindowChild*>(c) != nullptr;
    case Kind::List:
        return dynamic_cast<YXCustomListBox*>(c) != nullptr;
    }
    // The switch has no default case, so a compiler can warn when Kind gains a value that is not
    // handled; this line answers for values outside the cases.
    return false;
}

// The controls the player binds by id, with the kind it binds them as. The
// skin has no combined time text (the seek row shows both times), no second
// title, no separate right frame for the restored window and no balance
// slider (the player has no balance to set with it).
const struct {
    int id;
    Kind kind;
} kBound[] = {
    {500, Kind::Window},   {1000, Kind::Child},   {1001, Kind::Child},   {1007, Kind::Child},
    {32841, Kind::Button}, {32780, Kind::Button}, {32964, Kind::Button}, {32790, Kind::Button},
    {32950, Kind::Button}, {32943, Kind::Button}, {32978, Kind::Button}, {33083, Kind::Button},
    {33477, Kind::Button}, {200, Kind::Slider},   {201, Kind::Slider},   {202, Kind::Slider},
    {210, Kind::Slider},   {321, Kind::Slider},   {303, Kind::Static},   {305, Kind::Static},
    {306, Kind::Static},   {307, Kind::Static},   {308, Kind::Static},   {309, Kind::Static},
    {310, Kind::Static},   {311, Kind::Static},   {312, Kind::Static},   {320, Kind::Static},
    {501, Kind::Static},   {502, Kind::Static},   {503, Kind::Static},   {504, Kind::Static},
    {505, Kind::Static},   {506, Kind::Static},   {510, Kind::Static},   {511, Kind::Static},
    {512, Kind::Static},   {513, Kind::Static},   {515, Kind::Static},   {518, Kind::Static},
    {519, Kind::Static},   {522, Kind::Static},   {523, Kind::Static},   {400, Kind::List},
    {33175, Kind::Slider}, {33176, Kind::Slider}, {33177, Kind::Slider}, {33185, Kind::Slider},
    {33194, Kind::Slider}, {33195, Kind::Slider}, {33196, Kind::Slider}, {33201, Kind::Button},
    {33202, Kind::Button}, {33204, Kind::Slider}, {33205, Kind::Slider}, {33206, Kind::Slider},
    {33211, Kind::Static}, {33212, Kind::Static}, {4531, Kind::Button},  {4532, Kind::Button},
    {4608, Kind::Button},  {4540, Kind::Button},  {4595, Kind::Button},  {4549, Kind::Button},
    {4571, Kind::Button},  {4573, Kind::Slider},  {4574, Kind::Static},  {4575, Kind::Static},
    {4576, Kind::Static},  {4601, Kind::Static},  {4550, Kind::Button},  {4551, Kind::Button},
    {4552, Kind::Button},  {4553, Kind::Button},  {4554, Kind::Button},  {33501, Kind::Button},
    {33537, Kind::Button}, {32966, Kind::Button}, {4602, Kind::Button},
};

class DefaultSkinFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        owner = std::make_unique<Owner>(1280, 720);
        window = MakeWindow(*owner, 1280, 720);
        ASSERT_TRUE(window->m_hWnd);
    }
    void TearDown() override {
        window.reset();
        owner.reset();
        // Pumping last lets messages left over from the two windows be handled here and not in the
        // next case.
        PumpAll();
    }
    std::unique_ptr<Owner> owner;
    std::unique_ptr<YXWindowMain> window;
};

TEST_F(DefaultSkinFixture, ShipsInTheProgramFolderAndLoadsWithoutError) {
    // setting.ini names the package and its description.
    EXPECT_EQ(Yul::AppIniReadString(L"GENERAL", L"SKIN_PATH", ProgramFolder() + L"setting.ini"), L"default.vps");
    EXPECT_EQ(Yul::AppIniReadString(L"GENERAL", L"SKIN_FILE_NAME", ProgramFolder() + L"setting.ini"), L"SKIN.XML");
    for (const wchar_t* code : {L"KOR", L"ENG", L"JPN", L"CHS", L"CHT", L"RUS", L"ESP", L"THA"})
        EXPECT_TRUE(fixture::Exists(vek::text::WideToUtf8(ProgramFolder() + L"lang/ControlID" + code + L"2.XML")))
            << vek::text::WideToUtf8(code);
    ASSERT_TRUE(LoadSkin(*window, DefaultSkinPath(), L"SKIN.XML", DefaultControlIdPath()))
        << vek::text::WideToUtf8(window->GetLoadErrorText());
    // The result of LoadSkin is not the whole check: the recorded error code has to be 0 as well.
    EXPECT_EQ(window->loadError, 0) << vek::text::WideToUtf8(window->GetLoadErrorText());
    EXPECT_EQ(window->ThemeCount(), 2);
    // Slate is the theme in effect straight after loading; the on-screen case switches to index 1
    // and expects Warm.
    EXPECT_EQ(window->GetColorThemeName(), L"Slate");
}

TEST_F(DefaultSkinFixture, EveryBoundControlIsThereWithItsKind) {
    ASSERT_TRUE(LoadSkin(*window, DefaultSkinPath(), L"SKIN.XML", DefaultControlIdPath()))
        << vek::text::WideToUtf8(window->GetLoadErrorText());
    for (const auto& row : kBound) {
        YXConBase* c = window->GetControl(row.id);
        // A missing control ends the case, because the next line dereferences the pointer. A wrong
        // kind is merely recorded, so one run can list several of them, each with its actual
        // class.
        ASSERT_NE(c, nullptr) << "control " << row.id;
        EXPECT_TRUE(IsKind(c, row.kind)) << "control " << row.id << " is " << typeid(*c).name();
    }
}

// The control panel's buttons the player writes values into: a long value
// (such as "There is no audio to play") ends in an ellipsis rather than losing
// both its ends; the gesture buttons are icons, and the function the player
// writes into them is not drawn over the icon.
TEST_F(DefaultSkinFixture, PanelValueButtonsEllipsiseAndGestureIconsStayClean) {
    ::ShowWindow(owner->hwnd, SW_SHOW);
    ASSERT_TRUE(LoadSkin(*window, DefaultSkinPath(), L"SKIN.XML", DefaultControlIdPath()))
        << vek::text::WideToUtf8(window->GetLoadErrorText());
    for (int id : {4531, 4532, 4608, 4549, 4540, 4595, 4571, 33083, 33202}) {
        YXConBase* button = window->GetControl(id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_TRUE(button->textFormat & DT_END_ELLIPSIS) << "button " << id << " cuts a long value at both ends";
    }
    YXWindowMain* panel = window->GetChildWindow(1000);
    ASSERT_NE(panel, nullptr);
    ::SetWindowPos(panel->m_hWnd, nullptr, 0, 0, 800, 404, SWP_NOZORDER | SWP_SHOWWINDOW);
    // The panel has just been given a new size, so it is laid out and drawn again before its
    // controls' rectangles and pixels are used.
    panel->ResetSkin();
    PumpAll();
    for (int id : {4550, 4551, 4552, 4553, 4554}) {
        // The button is taken from the panel and not from the main window, so that its rectangle
        // goes with the panel's own back buffer, which the lambda below reads.
        YXConBase* gesture = panel->GetControl(id);
        ASSERT_NE(gesture, nullptr) << id;
        // Reads the button's rectangle from the back buffer row by row, leaving out the right and
        // bottom edges. Each call reads the buffer afresh, so the same lambda serves before and
        // after the text is set.
        auto pixels = [&] {
            std::vector<DWORD> all;
            for (int y = gesture->rect.top; y < gesture->rect.bottom; ++y)
                for (int x = gesture->rect.left; x < gesture->rect.right; ++x)
                    all.push_back(panel->BackBuffer()->PixelAt(x, y));
            return all;
        };
        const std::vector<DWORD> icon = pixels();
        // With an empty rectangle both readings would be empty and equal, and the comparison below
        // would pass without checking a pixel.
        ASSERT_FALSE(icon.empty()) << id;
        gesture->SetText(L"Big move forward / backward of the image (Reverse).", 0);
        // The button has to be drawn again with its new text; otherwise the second reading could
        // just find the old pixels.
        panel->ResetSkin();
        PumpAll();
        EXPECT_EQ(pixels(), icon) << "gesture button " << id << " draws its text over the icon";
    }
}

// Real input on the default skin: the pointer over play shows its hover frame,
// dragging the seek bar tells the owner the positions.
TEST_F(DefaultSkinFixture, HoveringPlayAndDraggingTheSeekBar) {
    ::ShowWindow(owner->hwnd, SW_SHOW);
    ASSERT_TRUE(LoadSkin(*window, DefaultSkinPath(), L"SKIN.XML", DefaultControlIdPath()))
        << vek::text::WideToUtf8(window->GetLoadErrorText());
    PumpAll();
    // Control rectangles are in client coordinates, while the simulated pointer input takes screen
    // coordinates.
    auto screenPoint = [&](int x, int y) {
        POINT p{x, y};
        ::ClientToScreen(window->m_hWnd, &p);
        return p;
    };
    auto* play = dynamic_cast<YXConButton*>(window->GetControl(32780));
    ASSERT_NE(play, nullptr);
    const int cx = (play->rect.left + play->rect.right) / 2, cy = (play->rect.top + play->rect.bottom) / 2;
    // Sample a row through the button: the hover frame differs from the normal one somewhere on it.
    auto rowThroughPlay = [&] {
        std::vector<DWORD> row;
        for (int x = play->rect.left; x < play->rect.right; ++x) row.push_back(window->BackBuffer()->PixelAt(x, cy));
        return row;
    };
    // This is a copy of the pixels, so it stays as it was when the buffer is redrawn for the hover
    // frame.
    const std::vector<DWORD> normal = rowThroughPlay();
    vek::user::SendMouseMove(screenPoint(cx, cy));
    PumpAll();
    EXPECT_EQ(play->state, 1);
    EXPECT_EQ(play->CurrentFrame(), 1);
    EXPECT_NE(rowThroughPlay(), normal);
    // Thirty pixels above the top edge is off the button, so the state and the same row of pixels
    // must both return to what they were.
    vek::user::SendMouseMove(screenPoint(cx, play->rect.top - 30));
    PumpAll();
    EXPECT_EQ(play->state, 0);
    EXPECT_EQ(rowThroughPlay(), normal);

    auto* seek = dynamic_cast<YXConSlider*>(window->GetControl(200));
    ASSERT_NE(seek, nullptr);
    // The range is written straight into the fields, so Update has to follow before SetPos works
    // with the new limits.
    seek->minimum = 0;
    seek->maximum = 1000;
    seek->Update();
    seek->SetPos(0);
    PumpAll();
    // Setting the position may already have sent notes to the owner; they are dropped so that the
    // list holds what the drag causes.
    owner->notes.clear();
    const int y = (seek->rect.top + seek->rect.bottom) / 2;
    // The drag runs from one quarter to three quarters of the bar. For a width of 400 that is 100
    // to 300 from its left edge, and with a range of 0 to 1000 it should end near 750.
    const int x0 = seek->rect.left + seek->Width() / 4, x1 = seek->rect.left + seek->Width() * 3 / 4;
    vek::user::SendMouseMove(screenPoint(x0, y));
    vek::user::SendMouseButton(screenPoint(x0, y), 1, true);
    PumpAll();
    // With the 400 wide bar the step is 50, giving moves at 100, 150, 200, 250 and 300. When the
    // distance does not divide by 4, the last move can fall short of x1, and the release below
    // supplies the exact end. The distance must be at least 4, or the step would be 0.
    for (int x = x0; x <= x1; x += (x1 - x0) / 4) {
        vek::user::SendMouseMove(screenPoint(x, y));
        PumpAll();
    }
    vek::user::SendMouseButton(screenPoint(x1, y), 1, false);
    PumpAll();
    std::vector<long> positions;
    for (const OwnerNote& n : owner->notes)
        if (n.msg == WM_YXCONSLIDER_POSCHANGE) positions.push_back(static_cast<long>(n.wParam));
    // At least two reports are needed for the order and the growth checked below to mean anything.
    ASSERT_GE(positions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GT(positions.back(), positions.front());
    // The slack of 30, which is 3 percent of the range, allows for pointer pixels that do not map
    // to exactly 750. The next line holds the slider's own position to the same limits as the
    // reported one.
    EXPECT_NEAR(positions.back(), 750, 30);
    EXPECT_NEAR(seek->position, 750, 30);
}

// The default skin in a real Qt window (the display of the test: offscreen, or
// an X server under xvfb-run), saved as pictures for review.
class DefaultSkinOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before Qt can make windows, so this comes ahead of
        // the choice of backend.
        EnsureApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    }
    void TearDown() override {
        window.reset();
        owner.reset();
        PumpAll();
        // Qt does not carry out deferred deletions in an ordinary round of event processing, so
        // they are asked for by type here, while the Qt backend is still selected.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The backend is a program-wide choice; putting the headless one back keeps later cases
        // off the display.
        vek::user::SelectBackend(vek::user::Backend::Headless);
    }
    void Open(int w, int h) {
        // The owner is visible from the start, so the skin window in it can be painted and
        // pictured. The headless cases that need this call ShowWindow themselves.
        owner = std::make_unique<Owner>(w, h, WS_POPUP | WS_VISIBLE);
        window = MakeWindow(*owner, w, h);
        ASSERT_TRUE(LoadSkin(*window, DefaultSkinPath(), L"SKIN.XML", DefaultControlIdPath()))
            << vek::text::WideToUtf8(window->GetLoadErrorText());
        PumpAll();
    }
    YXWindowMain* Child(int id) { return window->GetChildWindow(id); }
    std::unique_ptr<Owner> owner;
    std::unique_ptr<YXWindowMain> window;
};

TEST_F(DefaultSkinOnScreen, ShowsAt1280x720AndAtItsMinimumSize) {
    Open(1280, 720);
    // Texts the player would set, so the picture shows them in place.
    window->GetControl(515)->SetText(L"Sample Clip.mkv", 0);
    window->GetControl(306)->SetText(L"01:48:05", 0);
    window->GetControl(305)->SetText(L"Playing", 0);
    auto* seek = dynamic_cast<YXConSlider*>(window->GetControl(200));
    ASSERT_NE(seek, nullptr);
    seek->minimum = 0;
    seek->maximum = 1000;
    seek->Update();
    seek->SetPos(117);
    auto* volume = dynamic_cast<YXConSlider*>(window->GetControl(201));
    volume->minimum = 0;
    volume->maximum = 100;
    volume->Update();
    volume->SetPos(70);
    auto* list = dynamic_cast<YXCustomListBox*>(window->GetControl(400));
    ASSERT_NE(list, nullptr);
    for (const wchar_t* title : {L"Sample Clip.mkv", L"Mountain Road (2019).mp4", L"Lecture 03 - Signals.webm",
                                 L"Concert Recording, Second Set With A Long Name.avi", L"Holiday.mov"})
        list->AddItem(title);
    list->SetCurSel(0);
    list->SetItemSelected(2, true, true);
    for (int id : {33175, 33176, 33177, 33204, 33205, 33206, 4573, 321, 210, 33195, 33196, 202}) {
        auto* s = dynamic_cast<YXConSlider*>(window->GetControl(id));
        ASSERT_NE(s, nullptr) << id;
        s->minimum = 0;
        s->maximum = 100;
        s->Update();
        // Odd ids go to 50 and even ones to 35, so 33175 and 33176 stand at different places in
        // the picture.
        s->SetPos(id % 2 ? 50 : 35);
    }
    // The ten sliders have consecutive ids, 33185 to 33194.
    for (int band = 0; band < 10; ++band) {
        auto* s = dynamic_cast<YXConSlider*>(window->GetControl(33185 + band));
        s->minimum = 0;
        s->maximum = 24;
        s->Update();
        // Spreads the sliders around the middle of 0 to 24: the remainder runs from 0 to 8, so
        // positions lie between 8 and 16. Band 0 gives 8, band 1 gives 13 and band 2, with 10 % 9
        // = 1, gives 9.
        s->SetPos(12 + ((band * 5) % 9) - 4);
    }
    window->ResetSkin();
    for (int id : {1001, 1000, 1007}) {
        YXWindowMain* child = Child(id);
        ASSERT_NE(child, nullptr) << id;
        // Each child window has a back buffer of its own, so resetting the main window is not
        // relied on to redraw it.
        child->ResetSkin();
    }
    ::SetWindowPos(Child(1001)->m_hWnd, nullptr, 900, 60, 320, 440, SWP_NOZORDER | SWP_SHOWWINDOW);
    ::SetWindowPos(Child(1000)->m_hWnd, nullptr, 60, 200, 800, 404, SWP_NOZORDER | SWP_SHOWWINDOW);
    ::SetWindowPos(Child(1007)->m_hWnd, nullptr, 800, 500, 64, 190, SWP_NOZORDER | SWP_SHOWWINDOW);
    PumpAll();
    EXPECT_TRUE(SaveWindowShot(window->m_hWnd, "default_skin_1280x720.png"));
    EXPECT_TRUE(SaveWindowShot(Child(1001)->m_hWnd, "default_skin_playlist.png"));
    EXPECT_TRUE(SaveWindowShot(Child(1000)->m_hWnd, "default_skin_panel.png"));
    EXPECT_TRUE(SaveWindowShot(Child(1007)->m_hWnd, "default_skin_volume.png"));
    // Grabbing window 0 takes the whole screen, which is done just for a real X display. The
    // picture goes to the folder named by the environment variable, or to the current one if that
    // is not set.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
        QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        screen.save(QString::fromLocal8Bit(folder ? folder : ".") + QStringLiteral("/default_skin_screen.png"));
    }

    // The window at the skin's minimum size.
    ::SetWindowPos(owner->hwnd, nullptr, 0, 0, 480, 320, SWP_NOZORDER | SWP_NOMOVE);
    ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, 480, 320, SWP_NOZORDER | SWP_NOMOVE);
    PumpAll();
    RECT client{};
    ::GetClientRect(window->m_hWnd, &client);
    // The full width of 480 shows that no larger minimum held the window back.
    EXPECT_EQ(client.right, 480);
    // The transport row and the seek bar keep their size; the video area shrinks.
    EXPECT_EQ(window->GetControl(200)->Height(), 14);
    EXPECT_GT(window->GetControl(200)->Width(), 100);
    EXPECT_GT(window->GetControl(500)->Height(), 150);
    EXPECT_TRUE(SaveWindowShot(window->m_hWnd, "default_skin_480x320.png"));

    // The second colour theme, at a middle size.
    ::SetWindowPos(owner->hwnd, nullptr, 0, 0, 800, 450, SWP_NOZORDER | SWP_NOMOVE);
    ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, 800, 450, SWP_NOZORDER | SWP_NOMOVE);
    // Themes count from 0, so 1 is the second of the two.
    ASSERT_TRUE(window->SetColorTheme(1));
    EXPECT_EQ(window->GetColorThemeName(), L"Warm");
    // The window is drawn again after the switch, so that the picture below shows the new theme's
    // colours.
    window->ResetSkin();
    PumpAll();
    EXPECT_TRUE(SaveWindowShot(window->m_hWnd, "default_skin_warm_800x450.png"));
}

} // namespace default_skin_test
