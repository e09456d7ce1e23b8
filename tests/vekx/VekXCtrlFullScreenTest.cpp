// The control in this process, for what a page cannot see: the cursor's
// display count in full screen, the focus rules and the keep-awake hold while
// playing.

#include "vekx/VekXCtrl.h"

#include "engine/SuiteFilters.h"
#include "platform/text/TextConv.h"
#include "tests/vekx/VekxTestSupport.h"
#include "tools/vekxhost/VekxHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vekxfullscreen_test {

// The system's display count for the cursor (it shows while >= 0).
int CursorCount() {
    const int count = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    return count;
}

VARIANT LongValue(long value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

class VekXCtrlFullScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* bin = std::getenv("VEK_BIN_DIR")) SetSuiteModuleFolder(vek::text::Utf8ToWide(bin) + L"/");
        control = new CVekXCtrl;
        control->AddRef(); // ours, for looking inside
        ASSERT_EQ(host.Adopt(static_cast<IDispatch*>(control)), S_OK);
        window = control->GetSafeHwnd();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        host.Destroy();
        if (control) control->Release();
        SetSuiteModuleFolder(L"");
    }
    void Put(const std::wstring& name, VARIANT value) {
        EXPECT_EQ(host.Put(name, value), S_OK);
        VariantClear(&value);
    }
    long FullScreen() {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(host.Get(L"FullScreen", &v), S_OK);
        return v.vt == VT_I4 ? v.lVal : -1;
    }
    // A mouse move to a new place on the screen.
    void MoveMouse() {
        POINT pt{};
        GetCursorPos(&pt);
        SetCursorPos(pt.x + 7, pt.y + 5);
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    }
    void FireTimer(UINT_PTR id) { SendMessageW(window, WM_TIMER, id, 0); }

    vekxhost::Host host;
    CVekXCtrl* control = nullptr;
    HWND window = nullptr;
};

TEST_F(VekXCtrlFullScreen, CursorHidesOnlyInFullScreenAndCountsOnce) {
    const int shown = CursorCount();
    // In the page the hide timer does nothing.
    MoveMouse();
    FireTimer(2);
    EXPECT_EQ(CursorCount(), shown);

    Put(L"FullScreen", LongValue(1));
    ASSERT_EQ(FullScreen(), 1);
    SetActiveWindow(window);
    MoveMouse();
    EXPECT_EQ(CursorCount(), shown);
    FireTimer(2);
    EXPECT_EQ(CursorCount(), shown - 1);
    FireTimer(2); // a second tick hides nothing more
    EXPECT_EQ(CursorCount(), shown - 1);
    // A move message without a move keeps it hidden; a real move shows it.
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(CursorCount(), shown - 1);
    MoveMouse();
    EXPECT_EQ(CursorCount(), shown);
    MoveMouse();
    EXPECT_EQ(CursorCount(), shown);

    // Leaving full screen shows it again.
    FireTimer(2);
    EXPECT_EQ(CursorCount(), shown - 1);
    Put(L"FullScreen", LongValue(0));
    EXPECT_EQ(CursorCount(), shown);
    EXPECT_EQ(FullScreen(), 0);
}

TEST_F(VekXCtrlFullScreen, FocusLossBringsTheControlBack) {
    const int shown = CursorCount();
    Put(L"FullScreen", LongValue(1));
    ASSERT_EQ(FullScreen(), 1);
    SetActiveWindow(window);
    SetFocus(window);
    MoveMouse();
    FireTimer(2);
    EXPECT_EQ(CursorCount(), shown - 1);
    // A click into another window takes the focus away.
    SetFocus(host.Window());
    EXPECT_EQ(FullScreen(), 0);
    EXPECT_EQ(GetParent(window), host.Window());
    EXPECT_EQ(CursorCount(), shown);
    // Losing the focus in the page changes nothing.
    SetFocus(window);
    SetFocus(host.Window());
    EXPECT_EQ(FullScreen(), 0);
    // Leaving by a key while the control has the focus: the focus going back
    // to the page leaves the control in the page.
    Put(L"FullScreen", LongValue(1));
    SetFocus(window);
    host.Key(VK_ESCAPE);
    EXPECT_EQ(FullScreen(), 0);
    EXPECT_EQ(GetParent(window), host.Window());
}

TEST_F(VekXCtrlFullScreen, AControlDroppedWithTheCursorHiddenShowsIt) {
    const int shown = CursorCount();
    Put(L"FullScreen", LongValue(1));
    SetActiveWindow(window);
    MoveMouse();
    FireTimer(2);
    ASSERT_EQ(CursorCount(), shown - 1);
    host.Destroy();
    control->Release();
    control = nullptr;
    EXPECT_EQ(CursorCount(), shown);
}

TEST_F(VekXCtrlFullScreen, KeepsTheScreenAwakeOnlyWhilePlaying) {
    if (!vekx_test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg";
    vekx_test::TempDir dir;
    const std::string clip = dir.Path("awake.mp4");
    ASSERT_EQ(vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=160x120:rate=25:duration=5", "-c:v", "libx264", "-pix_fmt",
                                     "yuv420p", clip}),
              0);
    VARIANT url;
    VariantInit(&url);
    url.vt = VT_BSTR;
    const std::wstring wide = vek::text::Utf8ToWide(clip);
    url.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    Put(L"Url", url);
    EXPECT_FALSE(control->KeepsAwake());
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    ASSERT_TRUE(host.PumpUntil([&] { return control->KeepsAwake(); }, 10000));
    ASSERT_EQ(host.Call(L"pause", {}, nullptr), S_OK);
    EXPECT_TRUE(host.PumpUntil([&] { return !control->KeepsAwake(); }, 10000));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    ASSERT_TRUE(host.PumpUntil([&] { return control->KeepsAwake(); }, 10000));
    ASSERT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
    EXPECT_TRUE(host.PumpUntil([&] { return !control->KeepsAwake(); }, 10000));
}

} // namespace vekxfullscreen_test
