// The Codec page: one checked row per codec of the settings' lists (audio
// first), ticks stored at once while the page shows, and the decoding options.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"

namespace page_codec_test {

using namespace prefs_test;

// Opens category 5, page 1, reads and ticks the rows of its codec list, and checks that the codec
// entries in g_setting follow while the page is still open. The rows run through Audio() and then
// Video(), so a video entry's row is its index plus the number of audio entries. List, RowChecked,
// TickRow and Cell hide the list-view messages from the tests. WithPage runs the body and then
// sends IDOK.
class CodecPage : public PrefsFixture {
protected:
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 5;
        frame.m_nRequestPage = 1;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 5, 1);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    static HWND List(HWND page) { return GetDlgItem(page, IDC_LIST_TYPE); }
    static bool RowChecked(HWND page, int row) {
        // The state image index sits in bits 12 to 15, where 1 is an empty box and 2 a ticked one:
        // 0x2000 >> 12 is 2, less 1 gives 1, so ticked.
        return ((SendMessageW(List(page), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
    }
    static void TickRow(HWND page, int row, bool on) {
        LVITEMW item{};
        // The mask limits the change to the check box, so selection and focus stay as they are.
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
        SendMessageW(List(page), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    static std::wstring Cell(HWND page, int row, int column) {
        wchar_t text[128] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 128;
        // The text is copied into the caller's buffer, cut to 127 characters and a terminator.
        SendMessageW(List(page), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return text;
    }
};

TEST_F(CodecPage, RowsFollowTheCodecListsAndTicksAreStoredAtOnce) {
    auto& audio = g_setting.supCodecList.Audio();
    auto& video = g_setting.supCodecList.Video();
    ASSERT_EQ(audio.size(), 6u);
    // The row numbers below rest on these sizes: 6 audio rows make video[1] row 7, and the last
    // video entry, index 50, row 56, for 57 in all.
    ASSERT_EQ(video.size(), 51u);
    video[1].nMode = 0; // DIV1 handled by another decoder
    video.back().nMode = 0;
    audio[2].nMode = 2; // a chosen decoder: not ticked
    WithPage([&](HWND page) {
        ASSERT_EQ(SendMessageW(List(page), LVM_GETITEMCOUNT, 0, 0), 57);
        struct Row {
            int row;
            const wchar_t* name;
            const wchar_t* description;
            bool checked;
        };
        for (const Row& r : {Row{0, L"Vorbis", L"Ogg-Vorbis Audio", true}, Row{2, L"ADPCM", L"ADPCM Audio", false},
                             Row{7, L"DIV1", L"DivX MPEG-4 Video V3.x", false},
                             Row{12, L"DIV6", L"DivX MPEG-4 Video V3.x", true},
                             Row{56, L"V210", L"V210 Video", false}}) {
            EXPECT_EQ(Cell(page, r.row, 0), r.name) << r.row;
            EXPECT_EQ(Cell(page, r.row, 1), r.description) << r.row;
            EXPECT_EQ(RowChecked(page, r.row), r.checked) << r.row;
        }
        TickRow(page, 0, false);
        EXPECT_EQ(audio[0].nMode, 0) << "the first audio codec";
        TickRow(page, 56, true);
        EXPECT_EQ(video.back().nMode, 1) << "the last video codec";
        // Also turns audio[2] from 2 to 1, so a chosen decoder gives way.
        Click(page, IDC_SEL_ALL);
        for (const auto& e : audio) EXPECT_EQ(e.nMode, 1) << std::string(e.sName.begin(), e.sName.end());
        for (const auto& e : video) EXPECT_EQ(e.nMode, 1) << std::string(e.sName.begin(), e.sName.end());
        Click(page, IDC_SEL_NONE);
    });
    // Checked after the frame has closed, so the cleared modes must survive OK.
    for (const auto& e : audio) EXPECT_EQ(e.nMode, 0);
    for (const auto& e : video) EXPECT_EQ(e.nMode, 0);
}

TEST_F(CodecPage, OptionsAreStoredAtOnce) {
    // Each option starts at the opposite of its first new value, so a click that stores nothing
    // fails the test.
    g_setting.bUseHwDecoding = 0;
    g_setting.bYVFSingleThread = 0;
    g_setting.bUseFrameSkip = 1;
    QueueMessageDlgAnswer(IDOK);
    WithPage([&](HWND page) {
        EXPECT_FALSE(Enabled(page, IDC_BTN_HW_ADVANCED));
        ClickCheck(page, IDC_CK_USE_HW_DECODING, true);
        EXPECT_EQ(g_setting.bUseHwDecoding, 1);
        EXPECT_TRUE(Enabled(page, IDC_BTN_HW_ADVANCED));
        ClickCheck(page, IDC_CK_USE_HW_DECODING, false);
        EXPECT_FALSE(Enabled(page, IDC_BTN_HW_ADVANCED));
        ClickCheck(page, IDC_CK_ACTIVESINGLE, true);
        EXPECT_EQ(g_setting.bYVFSingleThread, 1);
        // The long texts sit in labels that toggle their boxes.
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(prefs_page::WrappedLabelId(IDC_CK_USE_FRAME_SKIP), STN_CLICKED), 0);
        EXPECT_EQ(g_setting.bUseFrameSkip, 0);
        // Four option changes have been made by now, and together they ask for one refresh.
        EXPECT_EQ(mainWnd.With(L"RefreshVideoFilter"), std::vector<std::wstring>{L"RefreshVideoFilter"});
        Click(page, IDC_CODEC_HELP);
    });
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].parent, nullptr);
    EXPECT_EQ(shown[0].caption, L"Help");
    // rfind with position 0 can match only at the start, so the result 0 means the text begins
    // with these words.
    EXPECT_EQ(shown[0].text.rfind(L"Video and audio formats", 0), 0u);
}

} // namespace page_codec_test
