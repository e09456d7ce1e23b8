// The hardware decoder options on a machine without NVIDIA or Intel video
// hardware: what is offered, what is stored, and probes that run once.

#include "tests/prefs/PrefsTestSupport.h"

#include "prefs/DlgHwCodecAdvanced.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"

namespace hw_codec_test {

using namespace prefs_test;

// Puts stored settings into g_setting, creates the dialog without its modal loop, then compares
// the controls with the settings, both right after creation and after simulated picks and clicks.
// The settings have to be in place before Create, because the rows, selections and mask bits are
// checked straight after it. Picks are expected in g_setting at once, with no OK step. The exact
// probe total at the end of the second test holds whether that test runs alone or after the first.
class HwCodecOptions : public PrefsFixture {};

// If the count comes back as 0 or as the negative CB_ERR, the loop does not run and the result is
// empty, so a wrong control id shows up as a mismatch.
std::vector<std::wstring> Entries(HWND dialog, int id) {
    std::vector<std::wstring> out;
    const auto count = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) out.push_back(ItemText(dialog, id, i));
    return out;
}

TEST_F(HwCodecOptions, OnlyAvailableDecodersAreOfferedAndStoredIdsStay) {
    g_setting.hwDecodingMode = 1;
    g_setting.hwDecoderSupportedCodecs[HwCodec::HEVC] = 6; // never offered
    g_setting.hwDecoderSupportedCodecs[HwCodec::H264] = 3;
    g_setting.hwDecoderSupportedCodecs[HwCodec::DIVX] = 1; // CUVID, absent here
    DlgHwCodecAdvanced dialog(nullptr);
    ASSERT_TRUE(dialog.Create(DlgHwCodecAdvanced::IDD, nullptr));
    HWND d = dialog.m_hWnd;
    EXPECT_FALSE(dialog.Available().test(1)) << "no NVIDIA libraries";
    EXPECT_FALSE(dialog.Available().test(4)) << "no Intel hardware session";
    EXPECT_FALSE(dialog.Available().test(6));
    EXPECT_TRUE(dialog.Available().test(2));
    EXPECT_EQ(Entries(d, IDC_CB_H264), (std::vector<std::wstring>{L"Use internal decoder", L"DXVA 2.0 Decoder",
                                                                   L"DXVA 2.0 Decoder(Copy-back)"}));
    // Id 1 has no row here, so rows lie one below the ids: stored id 3 is row 2, and picking row 1
    // further down stores 2.
    EXPECT_EQ(Selection(d, IDC_CB_H264), 2);
    EXPECT_EQ(Entries(d, IDC_CB_DIVX), std::vector<std::wstring>{L"Use internal decoder"});
    const auto hevc = Entries(d, IDC_CB_HEVC);
    EXPECT_EQ(hevc.front(), L"Use internal decoder");
    EXPECT_EQ(std::count(hevc.begin(), hevc.end(), L"Intel HEVC Hardware Decoder"), 0);
    // A stored id without a row shows as row 0, while the setting itself keeps its value.
    EXPECT_EQ(Selection(d, IDC_CB_HEVC), 0);
    EXPECT_EQ(g_setting.hwDecoderSupportedCodecs[HwCodec::HEVC], 6) << "kept until the user picks";
    EXPECT_EQ(g_setting.hwDecoderSupportedCodecs[HwCodec::DIVX], 1);
    EXPECT_TRUE(Enabled(d, IDC_CB_H264));
    EXPECT_FALSE(Enabled(d, IDC_CK_CUVID));
    // Picking stores at once; automatic mode enables only what exists.
    ChooseRow(d, IDC_CB_H264, 1);
    EXPECT_EQ(g_setting.hwDecoderSupportedCodecs[HwCodec::H264], 2);
    // CheckDlgButton changes the mark without a click notification, so the old radio button is
    // cleared quietly before the click on the other one.
    CheckDlgButton(d, IDC_RD_MANUALLY, BST_UNCHECKED);
    ClickCheck(d, IDC_RD_AUTO, true);
    EXPECT_EQ(g_setting.hwDecodingMode, 0);
    EXPECT_FALSE(Enabled(d, IDC_CB_H264));
    EXPECT_FALSE(Enabled(d, IDC_CK_CUVID));
    EXPECT_FALSE(Enabled(d, IDC_CK_INTELQUICKSYNC));
    EXPECT_TRUE(Enabled(d, IDC_CK_DXVA2));
    EXPECT_TRUE(Enabled(d, IDC_CB_DXVA2)) << "enabled whenever DXVA2 exists";
    dialog.DestroyWindow();
}

TEST_F(HwCodecOptions, Dxva2BoxAndModeSetTheMaskBits) {
    g_setting.hwDecodingMode = 0;
    // Both DXVA2 bits (0x1 and 0x2) start set. Creating the dialog with mode 1 must reduce them to
    // 0x2.
    g_setting.HWDecoders = 0x3F;
    g_setting.iDxvaMode = 1;
    DlgHwCodecAdvanced dialog(nullptr);
    ASSERT_TRUE(dialog.Create(DlgHwCodecAdvanced::IDD, nullptr));
    HWND d = dialog.m_hWnd;
    EXPECT_EQ(g_setting.HWDecoders & 0x3, 0x2) << "one DXVA2 kind: copy-back";
    ChooseRow(d, IDC_CB_DXVA2, 0);
    EXPECT_EQ(g_setting.iDxvaMode, 0);
    EXPECT_EQ(g_setting.HWDecoders & 0x3, 0x1);
    // Clearing the box drops whichever of the two bits was set and disables the choice of kind.
    ClickCheck(d, IDC_CK_DXVA2, false);
    EXPECT_EQ(g_setting.HWDecoders & 0x3, 0);
    EXPECT_FALSE(Enabled(d, IDC_CB_DXVA2));
    ClickCheck(d, IDC_CK_INTELHEVC, false);
    EXPECT_EQ(g_setting.HWDecoders & 0x30, 0) << "both HEVC kinds together";
    ClickCheck(d, IDC_CK_CUVID, false);
    EXPECT_EQ(g_setting.HWDecoders & 0x4, 0);
    dialog.DestroyWindow();
    // The probes ran once each in this process, however many dialogs were made.
    EXPECT_EQ(DlgHwCodecAdvanced::ProbeRuns(), 2);
}

} // namespace hw_codec_test
