// The mobile-TV view in the channel area: the program's "dmbskin" loaded
// into a skin's mobile-TV control; without a receiver its script says so;
// with saved ensembles the channel buttons show the TV and radio channels
// and the unused ones are hidden.

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "platform/text/TextConv.h"
#include "skin/YXConBase.h"
#include "skin/YXWindowMain.h"
#include "app/DmbLists.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mobile_tv_test {

// Drives the mobile-TV view on a headless window backend, with receiver detection replaced by a
// flag. The fixture builds the window object but does not create its window, so a test can first
// fill the global ensemble list and set the flag. Opening the test skin then loads the view, and
// the checks read its controls by id.
constexpr int kMessageId = 9001; // the dmbskin's message line

class DmbWnd : public skintest::BoxWnd {
public:
    bool receiver = false;
    // Only kind 2 follows the flag; any other kind is reported absent even when it is set.
    bool DmbReceiverPresent(int kind) override { return receiver && kind == 2; }
};

// Builds one saved ensemble; each pair is a service label and its type. Service ids come from the
// key and position, so key 7 with three services gives 700, 701 and 702. The record starts zeroed
// and each copy stops one short of the buffer, which keeps the labels terminated.
tDMB_EnsembleInfo Ensemble(int key, const char* label, std::vector<std::pair<const char*, int>> services) {
    tDMB_EnsembleInfo e{};
    e.nBaseNumber = 1;
    e.nEnsembleKey = key;
    std::strncpy(e.szLabel, label, sizeof e.szLabel - 1);
    e.nServiceCount = static_cast<uint16_t>(services.size());
    for (size_t i = 0; i < services.size(); ++i) {
        e.services[i].nServiceId = key * 100 + static_cast<int>(i);
        e.services[i].nServiceType = static_cast<int16_t>(services[i].second);
        std::strncpy(e.services[i].szLabel, services[i].first, sizeof e.services[i].szLabel - 1);
    }
    return e;
}

class MobileTv : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        vek::ui::testing::SetScriptedOnly(true);
        ClearMessageDlgScript();
        skintest::ResetSettingsForSkinTests();
        // The ensemble list is global, so it is emptied before and after each test.
        g_setting.dmbEnsembles.DeleteAllRecords();
        wnd = std::make_unique<DmbWnd>();
    }
    void TearDown() override {
        // The handle is null if a test stopped before creating the window.
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        g_setting.dmbEnsembles.DeleteAllRecords();
        ClearMessageDlgScript();
    }
    // Opens a skin whose channel area is the mobile-TV control, shown.
    YXWindowMain* OpenMobileTvSkin() {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(wnd->CreateMainWindow());
        g_setting.nChannelShowMode = 1;
        g_setting.bShowChannelWnd = 1;
        // Queued answers keep a load-time message box from waiting for a user; any box shown is
        // then reported as a failure.
        for (int i = 0; i < 4; ++i) QueueMessageDlgAnswer(IDOK);
        const bool loaded = wnd->OpenSkin(L"tv.vps", L"SKIN.XML");
        for (const auto& shown : MessageDlgsShown()) ADD_FAILURE() << vek::text::WideToUtf8(shown.text);
        EXPECT_TRUE(loaded);
        return wnd->DmbWindow();
    }
    std::wstring TextOf(YXWindowMain* d, int id) {
        YXConBase* c = d->GetControl(id);
        return c ? c->GetTextRef() : L"<none>";
    }
    skintest::UserSkin skin{L"tv.vps", skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <DMBControl ID="SKIN_DMB" Align="right" Width="300"/>
)")};
    std::unique_ptr<DmbWnd> wnd;
};

TEST_F(MobileTv, WithoutAReceiverTheViewSaysSo) {
    YXWindowMain* d = OpenMobileTvSkin();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(wnd->m_bDmbWindowCreated, 1);
    EXPECT_NE(d->m_hWnd, nullptr);
    EXPECT_EQ(TextOf(d, kMessageId), L"No mobile-TV receiver was found.");
    // No channel button is shown.
    EXPECT_EQ(d->GetControl(1140)->visible, 0);
    // A scan finds nothing and tells the view again.
    d->GetControl(kMessageId)->GetTextRef() = L"";
    // The message line has just been blanked, so the text found next must have been written by
    // this scan.
    wnd->OnDmbRescan();
    EXPECT_EQ(TextOf(d, kMessageId), L"No mobile-TV receiver was found.");
    EXPECT_EQ(wnd->m_bDmbScanning.load(), 0);
}

TEST_F(MobileTv, SavedEnsemblesFillTheChannelButtons) {
    // Type 1 services fill the buttons from 1140 in order, skipping the type 0 one between them,
    // which goes to 1211.
    g_setting.dmbEnsembles.Records().push_back(Ensemble(7, "Metro", {{"News TV", 1}, {"Jazz FM", 0}, {"Kids TV", 1}}));
    wnd->receiver = true;
    YXWindowMain* d = OpenMobileTvSkin();
    ASSERT_NE(d, nullptr);
    struct Row {
        int id;
        bool shown;
        std::wstring text;
    } rows[] = {{1140, true, L" [Metro] News TV"}, {1141, true, L" [Metro] Kids TV"}, {1142, false, L""},
                {1211, true, L" [Metro] Jazz FM"}, {1212, false, L""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        YXConBase* button = d->GetControl(row.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->visible, row.shown ? 1 : 0);
        // A hidden button's text is not checked.
        if (row.shown) { EXPECT_EQ(button->GetTextRef(), row.text); }
    }
    EXPECT_NE(TextOf(d, kMessageId), L"No mobile-TV receiver was found.");
}

} // namespace mobile_tv_test
