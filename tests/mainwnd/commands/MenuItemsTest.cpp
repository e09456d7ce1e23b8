// Run-time menu items: the stream number within a selector, skins (a failed
// change ends the program), stereo channels, favourites (folders through the
// file dialog, anything else as a URL), discs counted across the drives.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "lang/ResourceIds.h"
#include "platform/dshow/Interfaces.h"
#include "platform/ui/UiLayer.h"

namespace commandstest {
namespace {

// A stream selector that records which streams it was asked to enable.
class RecordingSelect : public IAMStreamSelect {
public:
    std::vector<std::pair<LONG, DWORD>> enabled;
    ULONG refs = 1;
    HRESULT result = S_OK;
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Count(DWORD* count) override {
        *count = 3;
        return S_OK;
    }
    STDMETHODIMP Info(LONG, AM_MEDIA_TYPE**, DWORD*, LCID*, DWORD*, WCHAR**, IUnknown**, IUnknown**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Enable(LONG index, DWORD flags) override {
        enabled.emplace_back(index, flags);
        return result;
    }
};

class MenuItemsTest : public CommandsFixture {
protected:
    void TearDown() override {
        if (wnd) {
            wnd->m_arrStreamSelect.clear(); // the test's own selectors
            for (SSppInfo* info : wnd->m_arrSppInfo) delete info;
            wnd->m_arrSppInfo.clear();
        }
        CommandsFixture::TearDown();
    }
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(MenuItemsTest, StreamNumberCountsWithinItsSelector) {
    HandlerWnd& w = Create();
    RecordingSelect first, second;
    w.m_arrStreamSelect = {&first, &first, &first, &second, &second, &second};
    Command(52004);
    EXPECT_TRUE(first.enabled.empty());
    EXPECT_EQ(second.enabled, (std::vector<std::pair<LONG, DWORD>>{{1, AMSTREAMSELECTENABLE_ENABLE}}));
    Command(52000);
    EXPECT_EQ(first.enabled, (std::vector<std::pair<LONG, DWORD>>{{0, AMSTREAMSELECTENABLE_ENABLE}}));
    second.result = E_FAIL; // a refusal only beeps
    Command(52005);
    Command(52006); // past the list
    EXPECT_EQ(second.enabled.size(), 2u);
    EXPECT_EQ(first.refs, 1u); // held for the call only
    EXPECT_EQ(second.refs, 1u);
}

TEST_F(MenuItemsTest, FilterPagesSkinsAudioAndChannels) {
    HandlerWnd& w = Create();
    w.m_arrSppInfo.push_back(new SSppInfo{L"Video decoder", nullptr});
    Command(50000);
    Command(50001);
    EXPECT_EQ(w.With(L"PropertySheet"), std::vector<std::wstring>{L"PropertySheet Video decoder"});

    w.m_arrSkinNames = {L"", L"blue"};
    w.m_arrSkinFiles = {L"SKIN.XML", L"SKIN.XML"};
    Command(50100); // an empty entry
    Command(50102); // past the lists
    Command(50101);
    EXPECT_EQ(w.With(L"ChangeSkin"), std::vector<std::wstring>{L"ChangeSkin blue SKIN.XML"});

    Command(50202); // no graph: nothing
    Command(50291);
    EXPECT_TRUE(w.With(L"Graph").empty());
    w.hasGraph = true;
    Command(50202);
    Command(50291);
    Command(50295); // not a channel
    EXPECT_EQ(w.With(L"Graph"),
              (std::vector<std::wstring>{L"GraphSelectAudioStream 2", L"GraphSetAudioChannel 1"}));
    EXPECT_EQ(g_setting.nAudioChannel, 1);

    Command(ID_SELECT_SKIN);
    Command(ID_SELECT_AUDIO);
    EXPECT_TRUE(w.Has(L"ShowContextMenu -1 -1 18 -1 0"));
    EXPECT_TRUE(w.Has(L"ShowContextMenu -1 -1 11 23 0"));
}

TEST_F(MenuItemsTest, FailedSkinChangeEndsTheProgram) {
    HandlerWnd& w = Create();
    w.m_arrSkinNames = {L"broken"};
    w.m_arrSkinFiles = {L"SKIN.XML"};
    w.changeSkinResult = 0;
    Command(50100);
    Pump();
    EXPECT_FALSE(::IsWindow(w.m_hWnd));
}

TEST_F(MenuItemsTest, Favourites) {
    mainwndtest::ScratchFolder scratch;
    const std::wstring folder = scratch.Path() + L"/films";
    const std::wstring a = scratch.File(L"films/a.mkv"), b = scratch.File(L"films/b.mkv");
    HandlerWnd& w = Create();
    g_setting.lstFavorites = {L"Missing||/nowhere/clip.mkv", L"[D] films||" + folder};
    Command(50400);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"ClearPlaylist", L"AddUrlToPlaylist /nowhere/clip.mkv | ",
                                                  L"PlayFirstPlaylistItem"}));
    // A folder: the file dialog starts there; its files replace the playlist.
    w.calls.clear();
    vek::ui::testing::QueueFileDialogAnswer({true, {a, b}});
    Command(50401);
    const auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].initialDir, folder);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"ClearPlaylist",
                                                  L"AddFileToPlaylist " + a + L" " + b,
                                                  L"PlayFirstPlaylistItem"}));
    // Cancelled: nothing changes. Past the list: nothing.
    w.calls.clear();
    vek::ui::testing::QueueFileDialogAnswer({false, {}});
    Command(50401);
    Command(50402);
    EXPECT_TRUE(w.calls.empty());
}

TEST_F(MenuItemsTest, DiscsAreCountedAcrossTheDrives) {
    HandlerWnd& w = Create();
    w.discs = {{L"/media/empty", 0, {}},
               {L"/media/vcd", 2, {L"/media/vcd/mpegav/avseq01.dat"}},
               {L"/media/data", 4, {}}};
    w.folderFiles = {L"/media/data/x.mp4"};
    Command(ID_DEFAULT_CDROM_SELECTION); // the first disc
    Command(50501);                      // the second: files of its folders
    Command(50502);                      // no third disc
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{
                           L"ClearPlaylist", L"AddFileToPlaylist /media/vcd/mpegav/avseq01.dat",
                           L"PlayFirstPlaylistItem", L"CollectFolderMediaFiles /media/data 1", L"ClearPlaylist",
                           L"AddFileToPlaylist /media/data/x.mp4", L"PlayFirstPlaylistItem"}));
    // A data disc without media files leaves the playlist alone.
    w.calls.clear();
    w.folderFiles.clear();
    Command(50501);
    EXPECT_EQ(w.calls, std::vector<std::wstring>{L"CollectFolderMediaFiles /media/data 1"});
}

} // namespace
} // namespace commandstest
