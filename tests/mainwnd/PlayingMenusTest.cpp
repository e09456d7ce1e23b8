// The context menu while real media plays: the filter submenu lists the
// graph's filters with their property pages and streams, the audio submenu
// the graph's audio streams and, for stereo sound, the channel choice. Built
// when the playback engine is in the tree.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "engine/SuiteFilters.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace playing_menus_test {

struct MenuLine {
    int depth = 0;
    std::wstring text;
    UINT id = 0;
    std::wstring flags;
};

std::vector<MenuLine> Lines(const vek::ui::testing::MenuShown& menu) {
    std::vector<MenuLine> lines;
    for (const std::wstring& raw : menu.items) {
        MenuLine line;
        size_t indent = 0;
        while (indent < raw.size() && raw[indent] == L' ') ++indent;
        line.depth = static_cast<int>(indent / 2);
        const size_t bar2 = raw.rfind(L'|');
        const size_t bar1 = raw.rfind(L'|', bar2 - 1);
        line.text = raw.substr(indent, bar1 - indent);
        line.id = static_cast<UINT>(std::stoul(raw.substr(bar1 + 1, bar2 - bar1 - 1)));
        line.flags = raw.substr(bar2 + 1);
        lines.push_back(line);
    }
    return lines;
}

bool Has(const std::wstring& flags, wchar_t flag) {
    return flags.find(flag) != std::wstring::npos;
}

class PlayingMenus : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        vek::ui::testing::SetScriptedOnly(true);
        vek::ui::testing::ClearScript();
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        path = mainwndtest::MakeBarsAndTone("mainwnd-menus.mp4", 20);
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        wnd = std::make_unique<mainwndtest::EngineMainWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        // The skin makes the video window when it loads; without a skin the test does.
        if (!wnd->GetVideoWnd()->m_hWnd) {
            ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 320, 240}));
        }
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        vek::ui::testing::ClearScript();
        FreeFilterModules();
    }
    std::vector<MenuLine> ShowWholeMenu() {
        vek::ui::testing::QueueMenuChoice(0);
        wnd->ShowContextMenu(-1, -1, -1, -1, 0);
        auto shown = vek::ui::testing::MenusShown();
        return shown.empty() ? std::vector<MenuLine>{} : Lines(shown.back());
    }

    std::string path;
    std::unique_ptr<mainwndtest::EngineMainWnd> wnd;
};

TEST_F(PlayingMenus, FiltersAndAudioStreamsOfThePlayingGraph) {
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    const std::vector<CGraphMain::SFilterInfo> filters = wnd->GetGraph()->GetFilterInfo();
    ASSERT_FALSE(filters.empty());

    const std::vector<MenuLine> lines = ShowWholeMenu();
    // Every filter of the graph has its line in the filter submenu, in the
    // graph's order, after "Set filters..." and a separator.
    std::vector<std::wstring> listed;
    for (const MenuLine& line : lines)
        if (line.depth == 1 && (Has(line.flags, L'P') || (line.id >= 50000 && line.id <= 50099)) &&
            std::any_of(filters.begin(), filters.end(),
                        [&](const CGraphMain::SFilterInfo& f) { return f.description == line.text; }))
            listed.push_back(line.text);
    std::vector<std::wstring> expected;
    for (const auto& f : filters) expected.push_back(f.description);
    EXPECT_EQ(listed, expected);

    // Property-page and stream items use their id ranges, and each page item
    // has its interface kept for the handler.
    int pageItems = 0;
    for (const MenuLine& line : lines) {
        if (line.id >= 50000 && line.id <= 50099 && !Has(line.flags, L'G')) ++pageItems;
        if (line.id >= 52000 && line.id <= 52999) {
            EXPECT_TRUE(line.depth == 2) << "a stream item outside a filter's pop-up";
        }
    }
    EXPECT_GT(pageItems, 0) << "no filter of the graph offers property pages";
    EXPECT_GE(wnd->m_arrSppInfo.size(), static_cast<size_t>(pageItems));
    for (const SSppInfo* info : wnd->m_arrSppInfo) EXPECT_NE(info->pages, nullptr);

    // The audio stream of the file, current, and the channel choice of stereo sound.
    auto stream = std::find_if(lines.begin(), lines.end(), [](const MenuLine& l) { return l.id == 50200; });
    ASSERT_NE(stream, lines.end()) << "no audio stream listed";
    EXPECT_TRUE(Has(stream->flags, L'C') && Has(stream->flags, L'R'));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const MenuLine& l) { return l.id == 50201; }), 0);
    auto both = std::find_if(lines.begin(), lines.end(), [](const MenuLine& l) { return l.id == 50290; });
    ASSERT_NE(both, lines.end()) << "no channel choice for stereo sound";
    EXPECT_EQ(both->text, L"Both channels");
    EXPECT_TRUE(Has(both->flags, L'C'));

    // Built again, the lists hold the new build's entries only.
    const size_t pages = wnd->m_arrSppInfo.size();
    const size_t selectors = wnd->m_arrStreamSelect.size();
    ShowWholeMenu();
    EXPECT_EQ(wnd->m_arrSppInfo.size(), pages);
    EXPECT_EQ(wnd->m_arrStreamSelect.size(), selectors);
}

TEST_F(PlayingMenus, WithNothingOpenTheMenusHaveNoFiltersOrStreams) {
    const std::vector<MenuLine> lines = ShowWholeMenu();
    // Every item reads in the language, but for the few keys the language
    // has no text for.
    const std::vector<std::wstring> untranslated = {L"ID_DMB", L"ID_FIND_SUBTITLE", L"ID_SEARCH_SUB_MENU",
                                                    L"ID_SEL_FONT", L"ID_CHANNEL_LIVE", L"ID_CHANNEL_MOVIE",
                                                    L"ID_CHANNEL_MUSICVIDEO", L"ID_DMB_RECNOW", L"ID_DMB_RECTIMER",
                                                    L"ID_DMB_UPDATE", L"ID_DMBCAP_BROWSE"};
    for (const MenuLine& line : lines)
        if (line.text.rfind(L"ID_", 0) == 0)
            EXPECT_NE(std::find(untranslated.begin(), untranslated.end(), line.text), untranslated.end())
                << "untranslated item " << vek::text::WideToUtf8(line.text);
    for (const MenuLine& line : lines) {
        EXPECT_FALSE(line.id >= 50000 && line.id <= 50099) << "filter item with nothing open";
        EXPECT_FALSE(line.id >= 50200 && line.id <= 50292) << "audio item with nothing open";
    }
    EXPECT_TRUE(wnd->m_arrSppInfo.empty());
    EXPECT_TRUE(wnd->m_arrFilterMenus.empty());
}

// The menu is made afresh at every showing and lives for that showing only:
// showing it again and again, whole or one submenu, leaves no menu behind,
// neither the pop-ups taken out for the state of the player nor the others.
TEST_F(PlayingMenus, ShowingTheMenuAgainLeavesNoMenuBehind) {
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    ShowWholeMenu(); // the filter submenus are kept until the next showing
    const size_t live = vek::ui::testing::LiveMenuCount();
    for (int crop : {0, 1, 3}) {
        g_setting.iCropMethod = crop;
        for (int i = 0; i < 5; ++i)
            ShowWholeMenu();
        for (int submenu : {9, 10, 12}) {
            vek::ui::testing::QueueMenuChoice(0);
            wnd->ShowContextMenu(-1, -1, submenu, -1, 0);
        }
    }
    g_setting.iCropMethod = 0;
    ShowWholeMenu();
    EXPECT_EQ(vek::ui::testing::LiveMenuCount(), live);
}

} // namespace playing_menus_test

#endif // VEK_MAINWND_TEST_ENGINE
