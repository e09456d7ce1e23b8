// The picture, subtitle and message setters: clamps, values kept by negative
// arguments, values that only a crop method or an open graph take.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

namespace setters_test {

using openpathtest::OpenPathFixture;

class Setters : public OpenPathFixture {};

TEST_F(Setters, ClampsAndKeptValuesWithoutMedia) {
    wnd->SetSubtitleAutoSize(TRUE, 10);
    EXPECT_EQ(g_setting.nCharsInSubLine, 20);
    wnd->SetSubtitleAutoSize(TRUE, 500);
    EXPECT_EQ(g_setting.nCharsInSubLine, 100);
    wnd->SetMessageAutoSize(TRUE, 10);
    EXPECT_EQ(g_setting.nCharsInMsgLine, 50);
    wnd->SetMessageAutoSize(FALSE, 151);
    EXPECT_EQ(g_setting.nCharsInMsgLine, 150);
    EXPECT_EQ(g_setting.bMsgAutoSize, 0);

    g_setting.subPosX = 40;
    wnd->SetSubtitlePosition(-1, 30, FALSE);
    EXPECT_EQ(g_setting.subPosX, 40);
    EXPECT_EQ(g_setting.subPosY, 30);
    wnd->SetMessageMarginXY(7, -1);
    EXPECT_EQ(g_setting.msgMarginX, 7);

    // Crop pixels are taken only by the pixel crop.
    g_setting.iCropMethod = 0;
    g_setting.cropPixel = RECT{1, 2, 3, 4};
    const SZoomPixels kept = wnd->SetZoomPixels(9, 9, 9, 9);
    EXPECT_EQ(kept.left, 1);
    EXPECT_EQ(kept.right, 3);
    EXPECT_EQ(kept.top, 2);
    EXPECT_EQ(kept.bottom, 4);
    g_setting.iCropMethod = 3;
    const SZoomPixels taken = wnd->SetZoomPixels(5, 6, 7, 8);
    EXPECT_EQ(taken.left, 5);
    EXPECT_EQ(taken.right, 6);
    EXPECT_EQ(taken.top, 7);
    EXPECT_EQ(taken.bottom, 8);

    wnd->SetChromaOffsetX(3);
    EXPECT_EQ(g_setting.offsetU_X, 3);
    EXPECT_EQ(g_setting.offsetV_X, 3);
    EXPECT_EQ(wnd->SetDvdSubtitleGuard(TRUE), TRUE);
    EXPECT_EQ(g_setting.bBlockOutsideSubFilters, 1);
}

TEST_F(Setters, RotationNeedsABuiltGraphAndTurnsFlipsOff) {
    // Before any open: the graph object exists but no filter was built.
    g_setting.bRotate = 0;
    wnd->SetFlipInput(TRUE);
    wnd->SetRotation(TRUE);
    EXPECT_EQ(g_setting.bRotate, 0) << "rotation before an open stores nothing";
    EXPECT_EQ(g_setting.bFlipSrc, 1);
    wnd->SetFlipInput(FALSE);
    const std::string path = mainwndtest::MakeBarsAndTone("media-rotate.mp4", 4);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.bRotate = 0;
    OpenAndWait(path);
    wnd->SetMirrorOutput(TRUE);
    EXPECT_EQ(g_setting.bMirrorDst, 1);
    g_setting.nRotateAngle = 270;
    wnd->SetRotation(TRUE);
    EXPECT_EQ(g_setting.bRotate, 1);
    EXPECT_EQ(g_setting.bMirrorDst, 0);
    // The video window lays the picture out turned by three quarters.
    EXPECT_EQ(wnd->GetVideoWnd()->PanScan().rotation, 3);
    // Turning a flip on turns rotation off first.
    wnd->SetFlipOutput(TRUE);
    EXPECT_EQ(g_setting.bRotate, 0);
    EXPECT_EQ(wnd->GetVideoWnd()->PanScan().rotation, 0);
    EXPECT_EQ(g_setting.bFlipDst, 1);
    EXPECT_TRUE(WaitPlaying());
}

TEST_F(Setters, AutoSizeFollowsTheVideoWidth) {
    const std::string path = mainwndtest::MakeBarsAndTone("media-720.mp4", 2, "720x480");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(path);
    ASSERT_EQ(wnd->GetVideoWnd()->GetVideoSize().cx, 720);
    EXPECT_EQ(wnd->SetSubtitleAutoSize(TRUE, 20), 72);
    EXPECT_EQ(wnd->SetSubtitleAutoSize(TRUE, 10), 72); // 10 counts as 20
    EXPECT_EQ(wnd->SetSubtitleAutoSize(TRUE, 100), 14);
    wnd->SetMessageAutoSize(TRUE, 150);
    EXPECT_EQ(g_setting.msgFontStyle.Size, 10); // 9.6 is below the smallest size
}

TEST_F(Setters, SoundSettingsAreStoredAndABandOutsideTheTenIsIgnored) {
    for (int band = 0; band < 10; ++band) g_setting.sEQValues[band] = band;
    wnd->SetEqualizerBand(3, 42);
    EXPECT_EQ(g_setting.sEQValues[3], 42);
    // A band number from outside (a skin, a remote page) never writes past the ten bands.
    g_setting.bActiveEQ = 0;
    g_setting.bActiveNM = 0;
    for (int band : {-1, 10, 1 << 20}) wnd->SetEqualizerBand(band, 99);
    EXPECT_EQ(g_setting.bActiveEQ, 0); // the neighbours of the band array
    EXPECT_EQ(g_setting.bActiveNM, 0);
    for (int band = 0; band < 10; ++band) EXPECT_EQ(g_setting.sEQValues[band], band == 3 ? 42 : band);
    g_setting.nAudioFilterMode = 2;
    wnd->SetAudioFilterMode(-1);
    EXPECT_EQ(g_setting.nAudioFilterMode, 2);
    wnd->SetAudioFilterMode(1);
    EXPECT_EQ(g_setting.nAudioFilterMode, 1);
    wnd->SetReverbParams(10, 5000, 300);
    EXPECT_EQ(g_setting.nRBFreq, 5000);
    wnd->SetAudioGainDb(-6);
    EXPECT_EQ(g_setting.nAudioGainDb, -6);
    wchar_t file[260] = L"x";
    EXPECT_FALSE(wnd->GetAudioCaptureFile(file)); // nothing is captured
}

} // namespace setters_test
