// The subtitle "Others" page: the code page and preferred languages stored on
// apply, the sync step sent while typing, the boxes and priority stored at once.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"

namespace page_sub_etc_test {

using namespace prefs_test;

using Calls = std::vector<std::wstring>;

// Opens the settings frame at category 2, page 3 and checks which values reach g_setting while the
// page is open and which only when it is applied. Each test fills g_setting first, because the
// page takes its contents from there. WithPage then runs the body on the open page and closes the
// frame through IDOK, so checks inside the body see immediate effects and checks after it see the
// applied ones. Calls to the main window are recorded as text in mainWnd and picked out by name
// with With.
class SubEtcPage : public PrefsFixture {
protected:
    // Opens the frame at the page; `body` runs on it, then the frame closes.
    void WithPage(const std::function<void(HWND, CSettingDlgMain&)>& body) {
        CSettingDlgMain frame(nullptr);
        // The request has to be set before RunFrame, and PageWindow must be asked for the same
        // pair, 2 and 3.
        frame.m_nRequestCategory = 2;
        frame.m_nRequestPage = 3;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 2, 3);
            ASSERT_NE(page, nullptr);
            body(page, frame);
            // Closing through IDOK applies the pages; the checks made after WithPage returns
            // depend on it.
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
};

TEST_F(SubEtcPage, CodePageRoundTrip) {
    struct Case {
        const wchar_t* storedName;
        int shownRow;
        // Derived from the row selected at closing: 1254 for both row 13 and row 15, and -1 for
        // the automatic row 0.
        int storedPage; // after closing
        const wchar_t* storedNameAfter;
    };
    const Case cases[] = {
        {L"Turkish", 15, 1254, L"Turkish"}, // not "Latin 3", which has the same number
        {L"Latin 3", 13, 1254, L"Latin 3"},
        {L"Unicode (UTF-8)", 16, 65001, L"Unicode (UTF-8)"},
        {L"turkish", 0, -1, L"Auto Select Code Page"}, // names match exactly
        {L"", 0, -1, L"Auto Select Code Page"},
    };
    for (const Case& c : cases) {
        g_setting.sForceSubCodePage = c.storedName;
        // No case expects 77, so it shows both that opening leaves the number alone and that
        // closing replaces it.
        g_setting.nForceSubCodePage = 77;
        WithPage([&](HWND page, CSettingDlgMain&) {
            EXPECT_EQ(Selection(page, IDC_COMBO_CODEPAGE), c.shownRow) << c.storedName;
            EXPECT_EQ(g_setting.nForceSubCodePage, 77) << "stored only on apply";
        });
        EXPECT_EQ(g_setting.nForceSubCodePage, c.storedPage);
        EXPECT_EQ(g_setting.sForceSubCodePage, c.storedNameAfter);
    }
    // A row chosen by the user, and the automatic item after a language change.
    WithPage([&](HWND page, CSettingDlgMain&) {
        ChooseRow(page, IDC_COMBO_CODEPAGE, 10);
        EXPECT_EQ(ItemText(page, IDC_COMBO_CODEPAGE, 10), L"Japanese");
    });
    EXPECT_EQ(g_setting.nForceSubCodePage, 932);
    g_setting.sForceSubCodePage = L"no such name";
    WithPage([&](HWND page, CSettingDlgMain&) {
        SendMessageW(page, WM_LANGUAGECHANGED, 0, 0);
        // The language change refills the list; a count of 18 shows that the old rows were not
        // kept beside the new ones.
        EXPECT_EQ(SendDlgItemMessageW(page, IDC_COMBO_CODEPAGE, CB_GETCOUNT, 0, 0), 18);
        EXPECT_EQ(Selection(page, IDC_COMBO_CODEPAGE), 0);
    });
    EXPECT_EQ(g_setting.nForceSubCodePage, -1);
}

TEST_F(SubEtcPage, SyncStepFromTheTypedSeconds) {
    struct Case {
        int stored;
        const wchar_t* shown;
        int storedAfterOpen;
    };
    // The setting counts tenths of a second and is held between 1 and 10: 0 becomes 1 and shows
    // "0.1", while 12 becomes 10 and shows "1" without a decimal.
    for (const Case& c : {Case{0, L"0.1", 1}, Case{5, L"0.5", 5}, Case{12, L"1", 10}}) {
        g_setting.nSubSyncBaseTime = c.stored;
        WithPage([&](HWND page, CSettingDlgMain&) {
            wchar_t text[16] = {};
            GetDlgItemTextW(page, IDC_ED_SUB_SYNC_BASE_TIME, text, 16);
            EXPECT_EQ(std::wstring(text), c.shown);
            EXPECT_EQ(g_setting.nSubSyncBaseTime, c.storedAfterOpen) << "clamped and stored back at once";
            EXPECT_TRUE(mainWnd.With(L"SetSubtitleSyncStep").empty()) << "filling the box sends nothing";
        });
    }
    WithPage([&](HWND page, CSettingDlgMain&) {
        // Each text set here is handled before the next one, giving four calls in this order.
        // "0.25" sends 2, and "5", which is beyond the range, sends 1 and not the upper limit 10.
        for (const wchar_t* typed : {L"0.3", L"0.25", L"5", L"1"}) SetDlgItemTextW(page, IDC_ED_SUB_SYNC_BASE_TIME, typed);
    });
    EXPECT_EQ(mainWnd.With(L"SetSubtitleSyncStep"),
              (Calls{L"SetSubtitleSyncStep 3", L"SetSubtitleSyncStep 2", L"SetSubtitleSyncStep 1",
                     L"SetSubtitleSyncStep 10"}));
}

TEST_F(SubEtcPage, BoxesAndPriorityStoreAtOnceEditsOnApply) {
    struct Case {
        int prefer, prefer2, type;
    };
    // The two cases start from opposite states, so each preference box is switched both on and off
    // and the priority list moves both ways between rows 0 and 1.
    for (const Case& c : {Case{1, 0, 0}, Case{0, 1, 1}}) {
        g_setting.bUseSubPrefer = c.prefer;
        g_setting.bUseSubExPrefer = c.prefer2;
        g_setting.iSubType = c.type;
        g_setting.sPreferSubCode = L"kor ko";
        g_setting.sPreferSubExCode = L"eng";
        WithPage([&](HWND page, CSettingDlgMain& frame) {
            EXPECT_EQ(Enabled(page, IDC_EDIT_SUBPREFER), c.prefer != 0);
            EXPECT_EQ(Enabled(page, IDC_EDIT_SUBPREFER2), c.prefer2 != 0);
            EXPECT_EQ(Selection(page, IDC_CB_SUBTYPE), c.type);
            ClickCheck(page, IDC_CK_SUBPREFER, !c.prefer);
            EXPECT_EQ(g_setting.bUseSubPrefer, !c.prefer) << "stored at once";
            EXPECT_EQ(Enabled(page, IDC_EDIT_SUBPREFER), !c.prefer);
            ClickCheck(page, IDC_CK_SUBPREFER2, !c.prefer2);
            EXPECT_EQ(g_setting.bUseSubExPrefer, !c.prefer2);
            ChooseRow(page, IDC_CB_SUBTYPE, 1 - c.type);
            EXPECT_EQ(g_setting.iSubType, 1 - c.type);
            ClickCheck(page, IDC_CK_SUBSYNCSAVE, false);
            EXPECT_EQ(g_setting.bSubSyncSave, 0);
            SetDlgItemTextW(page, IDC_EDIT_SUBPREFER, L"fre fr");
            EXPECT_EQ(g_setting.sPreferSubCode, L"kor ko") << "edits are stored on apply";
            frame.ApplyAllPages(); // as the backup does
            EXPECT_EQ(g_setting.sPreferSubCode, L"fre fr");
            // Typed after ApplyAllPages, so only the apply at closing can bring "jpn" into the
            // setting checked below.
            SetDlgItemTextW(page, IDC_EDIT_SUBPREFER2, L"jpn");
        });
        EXPECT_EQ(g_setting.sPreferSubExCode, L"jpn");
        EXPECT_EQ(g_setting.bUseSubPrefer, !c.prefer);
        EXPECT_EQ(g_setting.iSubType, 1 - c.type);
    }
}

} // namespace page_sub_etc_test
