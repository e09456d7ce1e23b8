// Picture commands: adjustment steps within 0..100, flips against rotation,
// the rotation cycle, effects, and the zoom position and pixel offsets.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "lang/ResourceIds.h"

namespace commandstest {
namespace {

class PictureCommandsTest : public CommandsFixture {
protected:
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
    // Gives a readable marker for an empty list, where back() would be undefined.
    std::wstring LastOsd() const { return wnd->osd.empty() ? L"<none>" : wnd->osd.back(); }
};

using FV = CBaseWnd::FilterValue;

TEST_F(PictureCommandsTest, AdjustmentStepsTable) {
    struct Row {
        int command;
        FV read;
        int current;
        // Points into the global settings object, which Reset changes in place, so the pointer
        // holds for the whole table.
        int* setting;
        int expect;
        const wchar_t* osd;
    };
    // Steps are 2 wide and cut to the range: 99 goes to 100, not 101, and 1 goes to 0, not -1. At
    // 100 a further step still shows its message. The hue is called Color on screen.
    const Row rows[] = {
        {ID_ADJUST_BRIGHT_UP, FV::Bright, 99, &g_setting.adjustBright, 100, L"Brightness: 100"},
        {ID_ADJUST_BRIGHT_UP, FV::Bright, 100, &g_setting.adjustBright, 100, L"Brightness: 100"},
        {ID_ADJUST_BRIGHT_DN, FV::Bright, 40, &g_setting.adjustBright, 38, L"Brightness: 38"},
        {ID_ADJUST_CONTRAST_UP, FV::Contrast, 50, &g_setting.adjustContrast, 52, L"Contrast: 52"},
        {ID_ADJUST_CONTRAST_DN, FV::Contrast, 1, &g_setting.adjustContrast, 0, L"Contrast: 0"},
        {ID_ADJUST_SATURATION_UP, FV::Saturation, 60, &g_setting.adjustSaturation, 62, L"Saturation: 62"},
        {ID_ADJUST_SATURATION_DN, FV::Saturation, 60, &g_setting.adjustSaturation, 58, L"Saturation: 58"},
        {ID_ADJUST_HUE_UP, FV::Hue, 50, &g_setting.adjustHue, 52, L"Color: 52"},
        {ID_ADJUST_HUE_DN, FV::Hue, 1, &g_setting.adjustHue, 0, L"Color: 0"},
    };
    HandlerWnd& w = Create();
    w.hasGraph = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " from " << r.current);
        // Clears the value left by the row before, so that an expected result can't be a leftover.
        g_setting.Reset(false);
        w.osd.clear();
        // The step starts from what the filter reports, not from the stored setting: the first row
        // expects 100 from a reported 99 right after a reset.
        w.filterValues = {{r.read, r.current}};
        Command(r.command);
        EXPECT_EQ(*r.setting, r.expect);
        EXPECT_EQ(LastOsd(), r.osd);
        // A filter that does not answer: nothing changes, nothing is shown.
        w.filterValues.clear();
        w.osd.clear();
        // The setting must keep the value from the first run, since there is no reading to step
        // from.
        Command(r.command);
        EXPECT_EQ(*r.setting, r.expect);
        EXPECT_TRUE(w.osd.empty());
    }
}

TEST_F(PictureCommandsTest, BrightnessAndContrastTogether) {
    HandlerWnd& w = Create();
    w.hasGraph = true;
    // Different start values, so that a mix-up of the two would show: 50 becomes 52 and 60 becomes
    // 62.
    w.filterValues = {{FV::Contrast, 50}, {FV::Bright, 60}};
    Command(ID_ADJUST_BRIGHT_CONTRAST_UP);
    EXPECT_EQ(g_setting.adjustContrast, 52);
    EXPECT_EQ(g_setting.adjustBright, 62);
    EXPECT_EQ(LastOsd(), L"Contrast: 52  Brightness: 62");
    // The brightness cannot be read: the contrast has changed, no message.
    w.osd.clear();
    // The contrast is stored before the brightness is read and is not rolled back: it goes from 70
    // to 72 while the brightness stays at 62 from the first command.
    w.filterValues = {{FV::Contrast, 70}};
    Command(ID_ADJUST_BRIGHT_CONTRAST_UP);
    EXPECT_EQ(g_setting.adjustContrast, 72);
    EXPECT_EQ(g_setting.adjustBright, 62);
    EXPECT_TRUE(w.osd.empty());
}

TEST_F(PictureCommandsTest, DefaultsWithAndWithoutMedia) {
    HandlerWnd& w = Create();
    g_setting.adjustBright = 80;
    g_setting.adjustHue = 10;
    // The single resets work without a graph, unlike the reset of all values further down.
    Command(ID_ADJUST_BRIGHT_DEFAULT); // runs with nothing open
    EXPECT_EQ(g_setting.adjustBright, 50);
    EXPECT_EQ(LastOsd(), L"Brightness: 50");
    Command(ID_ADJUST_HUE_DEFAULT);
    EXPECT_EQ(g_setting.adjustHue, 50);
    EXPECT_EQ(LastOsd(), L"Color: 50");
    g_setting.adjustContrast = 70;
    Command(ID_ADJUST_DEFAULT); // needs media
    // Still 70, because the reset of everything does nothing until a graph exists.
    EXPECT_EQ(g_setting.adjustContrast, 70);
    w.hasGraph = true;
    Command(ID_ADJUST_DEFAULT);
    EXPECT_EQ(g_setting.adjustContrast, 50);
    EXPECT_EQ(LastOsd(), L"Reset Video Control to Defaults...");
}

TEST_F(PictureCommandsTest, FlipsAndRotationExcludeEachOther) {
    HandlerWnd& w = Create();
    w.hasGraph = true;
    Command(ID_VIDEO_FLIP);
    EXPECT_EQ(g_setting.bFlipSrc, 1);
    EXPECT_EQ(LastOsd(), L"Flip - Input : On");
    Command(ID_ALL_MIRROR);
    // Input flip and output mirror are separate settings and may both be on; only rotation
    // conflicts with them.
    EXPECT_EQ(g_setting.bMirrorDst, 1);
    EXPECT_EQ(LastOsd(), L"Mirror - Output : On");
    // With a flip or mirror on the rotation is refused.
    Command(ID_VIDEO_ROTATE);
    EXPECT_EQ(LastOsd(), L"The rotation and mirror/flip functions cannot be used at the same time.");
    EXPECT_EQ(g_setting.nRotateAngle, 0);
    // Both have to be switched off again before the rotation is accepted.
    Command(ID_VIDEO_FLIP);
    Command(ID_ALL_MIRROR);
    EXPECT_EQ(LastOsd(), L"Mirror - Output : Off");

    const wchar_t* const messages[] = {L"Rotate 90\u00B0 clockwise", L"Rotate 180\u00B0 clockwise",
                                       L"Rotate 270\u00B0 clockwise", L"Rotate - Off"};
    const int angles[] = {90, 180, 270, 0};
    for (int i = 0; i < 4; ++i) {
        Command(ID_VIDEO_ROTATE);
        EXPECT_EQ(g_setting.nRotateAngle, angles[i]);
        // The applied angle follows the chosen one at once on each press, also back to 0 on the
        // fourth.
        EXPECT_EQ(g_setting.nRotateAngleApplied, angles[i]);
        EXPECT_EQ(LastOsd(), messages[i]);
    }
    // The argument only tells whether a rotation is on, not its angle: 1 for 90, 180 and 270, then
    // 0. The list covers the whole test so far, so the refused attempt above made no call.
    EXPECT_EQ(w.With(L"SetRotation"),
              (std::vector<std::wstring>{L"SetRotation 1", L"SetRotation 1", L"SetRotation 1", L"SetRotation 0"}));

    // While rotated a flip is refused and stays off.
    Command(ID_VIDEO_ROTATE90);
    // The exclusion works in both directions: here the rotation is on first and the flip is turned
    // down with the same message.
    Command(ID_VIDEO_FLIP);
    EXPECT_EQ(g_setting.bFlipSrc, 0);
    EXPECT_EQ(LastOsd(), L"The rotation and mirror/flip functions cannot be used at the same time.");
}

TEST_F(PictureCommandsTest, EffectsToggleWithTheirStrength) {
    HandlerWnd& w = Create();
    // Values other than those the toggle itself writes, to show that switching the effect on keeps
    // its strength and colour choice. No graph is set, so effects can be switched with nothing
    // open.
    g_setting.nNoiseValue = 40;
    g_setting.bNoiseColor = 1;
    Command(ID_EFFECT_NOISE);
    EXPECT_EQ(g_setting.bActiveNoise, 1);
    EXPECT_EQ(g_setting.nNoiseValue, 40);
    EXPECT_EQ(g_setting.bNoiseColor, 1);
    EXPECT_EQ(LastOsd(), L"Noise - On");
    Command(ID_EFFECT_SOFTEN);
    EXPECT_EQ(LastOsd(), L"Smoothen - On");
    Command(ID_EFFECT_SOFTEN);
    EXPECT_EQ(g_setting.bActiveSoften, 0);
    EXPECT_EQ(LastOsd(), L"Smoothen - Off");
    Command(ID_EFFECT_SHARPEN);
    EXPECT_EQ(LastOsd(), L"Sharpen - On");
    // One message per command, four in all.
    EXPECT_EQ(w.osd.size(), 4u);
}

TEST_F(PictureCommandsTest, ZoomMethodRatioPositionAndPixels) {
    HandlerWnd& w = Create();
    w.hasGraph = true;
    w.filterValues[FV::CropPos] = 50;
    // Position steps only with a ratio method.
    for (int method : {0, 3}) {
        // Methods 0 and 3 have no position to move, so the command must neither change the setting
        // nor show a message.
        g_setting.iCropMethod = method;
        Command(ID_CROP_IMAGE_UP);
    }
    EXPECT_TRUE(w.osd.empty());
    EXPECT_EQ(g_setting.cropPos, 50);
    Command(ID_CROP_RATIOEXP);
    EXPECT_EQ(g_setting.iCropMethod, 1);
    Command(ID_CROP_IMAGE_UP);
    // Up lowers the value by 5: 50 becomes 45.
    EXPECT_EQ(g_setting.cropPos, 45);
    EXPECT_EQ(LastOsd(), L"Video position: 45");
    // 98 + 5 would be 103 and is cut to 100.
    w.filterValues[FV::CropPos] = 98;
    Command(ID_CROP_IMAGE_DN);
    EXPECT_EQ(LastOsd(), L"Video position: 100");
    Command(ID_CROP_IMAGE_VCENTER);
    EXPECT_EQ(g_setting.cropPos, 50);

    Command(ID_CROP_RATIO_235X100);
    EXPECT_EQ(g_setting.cropRatio.r1, 235);
    EXPECT_EQ(g_setting.cropRatio.r2, 100);
    Command(ID_CROP_RATIO_SCREEN);
    // The screen's ratio depends on the machine, so the test only asks for a positive value that
    // differs from the 235 set just before.
    EXPECT_GT(g_setting.cropRatio.r1, 0);
    EXPECT_NE(g_setting.cropRatio.r1, 235);

    // Pixel offsets are kept only with the pixel method; the message shows what is kept.
    Command(ID_CROP_PIXEL_ADD_H);
    // The method is still the ratio one here, so the offset is not stored, and the message reports
    // the stored 0 instead of the attempted step.
    EXPECT_EQ(g_setting.cropPixel.left, 0);
    EXPECT_EQ(LastOsd(), L"Pixel offset: horizontal 0, vertical 0");
    Command(ID_CROP_PIXELOFFSET);
    EXPECT_EQ(g_setting.iCropMethod, 3);
    // One step changes two opposite edges by 4 together: adding horizontally sets left and right
    // to 4, removing vertically sets top and bottom to -4. Negative offsets are allowed.
    Command(ID_CROP_PIXEL_ADD_H);
    Command(ID_CROP_PIXEL_DEL_V);
    EXPECT_EQ(g_setting.cropPixel.left, 4);
    EXPECT_EQ(g_setting.cropPixel.right, 4);
    EXPECT_EQ(g_setting.cropPixel.top, -4);
    EXPECT_EQ(g_setting.cropPixel.bottom, -4);
    EXPECT_EQ(LastOsd(), L"Pixel offset: horizontal 4, vertical -4");
    Command(ID_CROP_NONE);
    EXPECT_EQ(g_setting.iCropMethod, 0);
}

} // namespace
} // namespace commandstest
