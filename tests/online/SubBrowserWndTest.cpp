// The subtitle browser window over a real subtitle object (a small SAMI file
// read by the subtitle module) and a stand-in main window: rows, the sync
// column after a shift, following the play position, seeking by double click,
// saving the sync into the file, the text export and closing through the
// main window. A screenshot goes to $VEK_SCREENSHOT_DIR when set.

#include "online/SubBrowserWnd.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "lang/ResourceIds.h"
#include "online/SubBrowserText.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "subtitle/ISubtitle.h"
#include "tests/common/FixtureTools.h"
#include "tests/common/StuckConverter.h"
#include "tests/common/TestWaitScale.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/prefs/FakeMainWnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <sys/resource.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// The main window's side the browser uses, over one subtitle object.
class SubBrowserFakeMain : public prefs_test::FakeMainWnd {
public:
    ISubtitle* subtitle = nullptr;
    double position = 0;
    std::wstring subtitlePath;
    std::vector<std::wstring> messages;
    ISubtitle* GetSubtitle() override { return subtitle; }
    double GetPositionSeconds() override { return position; }
    std::wstring GetRequestSubtitlePath() override { return subtitlePath; }
    // The file a save rewrites in place, when it is not the subtitle itself
    // (empty: there is none, as when the name beside a converted one is taken).
    std::optional<std::wstring> inPlace;
    std::wstring GetSubtitlePathForMedia(int mode) override {
        if (realConversion) return SamiFileForSubtitle(subtitlePath, mode, 0);
        return mode == 0 && inPlace ? *inPlace : subtitlePath;
    }
    // The subtitle file made SAMI the main window's way (a converter for a
    // SubRip file), not answered by the test.
    bool realConversion = false;
    std::shared_ptr<Yul::BackgroundWork>
    GetSubtitlePathForMediaLater(int mode, std::function<void(const std::wstring&)> answer) override {
        if (realConversion) return StartSamiFileForSubtitle(subtitlePath, mode, 0, std::move(answer));
        return FakeMainWnd::GetSubtitlePathForMediaLater(mode, std::move(answer));
    }
    int LoadSubtitleFile(const std::wstring& file) override {
        Record(L"LoadSubtitleFile " + file);
        return 1;
    }
    std::wstring GetCurrentMediaPath() override { return L"/media/film.avi"; }
    bool ShiftSubtitleSync(LONGLONG offset) override {
        Record(L"ShiftSubtitleSync " + std::to_wstring(offset));
        return subtitle && subtitle->SetSyncOffset(offset);
    }
    void ShowOsdMessageArgs(int, std::wstring_view format, std::span<const vek::text::FormatArg> args) override {
        messages.push_back(vek::text::FormatPrintf(std::wstring(format), std::vector<vek::text::FormatArg>(args.begin(), args.end())));
    }
};

// How many pixels (as 0xAARRGGBB) of the picture a toolbar button shows are the colour.
int ShownPixels(HWND button, uint32_t colour) {
    auto picture = reinterpret_cast<HBITMAP>(::SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0));
    DIBSECTION ds{};
    if (!picture || ::GetObjectW(picture, sizeof ds, &ds) != sizeof ds || !ds.dsBm.bmBits) return -1;
    int count = 0;
    for (int y = 0; y < ds.dsBm.bmHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(ds.dsBm.bmBits) +
                                                            static_cast<size_t>(y) * ds.dsBm.bmWidthBytes);
        for (int x = 0; x < ds.dsBm.bmWidth; ++x)
            count += row[x] == colour;
    }
    return count;
}

struct SubBrowserModule {
    void* handle = nullptr;
    CreateFromFileFn createFromFile = nullptr;
    DestroyInstanceFn destroyInstance = nullptr;
    SubBrowserModule() {
        const char* bin = std::getenv("VEK_BIN_DIR");
        if (!bin) return;
        handle = dlopen((std::string(bin) + "/subtitle.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        createFromFile = reinterpret_cast<CreateFromFileFn>(dlsym(handle, "CreateFromFile"));
        destroyInstance = reinterpret_cast<DestroyInstanceFn>(dlsym(handle, "DestroyInstance"));
    }
    ~SubBrowserModule() {
        if (handle) dlclose(handle);
    }
};

class SubBrowserWindow : public ::testing::Test {
protected:
    void SetUp() override {
        onlinetest::EnsureWebApp();
        static ControlIdMap idMap;
        if (idMap.empty()) FillBuiltInControlIdMap(idMap);
        CUILanguage::GetInstance().UseBuiltInTables(GetBuiltInEnglishTables(), nullptr, &idMap);
        if (!module.createFromFile) GTEST_SKIP() << "no subtitle module";
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
        vek::ui::testing::SetScriptedOnly(true);
        path = dir / "film.smi";
        std::ofstream(path, std::ios::binary)
            << "<SAMI><BODY>\n<SYNC Start=1999><P Class=KRCC>\xEC\x95\x88\xEB\x85\x95<br>@@^ff0000Red\n"
               "<SYNC Start=3500><P Class=KRCC>&nbsp;\n<SYNC Start=4000><P Class=KRCC>second line\n"
               "<SYNC Start=6000><P Class=KRCC>third\n<SYNC Start=9000><P Class=KRCC>&nbsp;\n</BODY></SAMI>\n";
        const int codePages[2] = {65001, 949};
        ASSERT_TRUE(module.createFromFile(onlinetest::W(path).c_str(), codePages, -1, &main.subtitle));
        main.subtitlePath = onlinetest::W(path);
        ASSERT_TRUE(main.CreateEx(0, L"STATIC", L"main", WS_POPUP, CRect(0, 0, 800, 600), nullptr, 0));
        g_pBaseWnd = &main;
        g_setting.sizeSubBrowser = SIZE{460, 320};
        g_setting.posSubBrowser = POINT{-1, -1};
        g_setting.nSubSyncBaseTime = 5;
        browser = new CSubBrowserWnd;
        ASSERT_TRUE(browser->CreateBrowser(&main));
    }
    void TearDown() override {
        if (browser && browser->m_hWnd) browser->DestroyWindow(); // the frame deletes itself
        g_pBaseWnd = nullptr;
        if (main.m_hWnd) main.DestroyWindow();
        if (main.subtitle) module.destroyInstance(main.subtitle);
        vek::ui::testing::ClearScript();
        vek::ui::testing::SetScriptedOnly(false);
        vek::user::SelectBackend(vek::user::Backend::Headless);
    }
    CSubBrowserView& View() { return browser->m_wndView; }
    std::vector<std::wstring> Column(int column) {
        std::vector<std::wstring> out;
        for (int i = 0; i < View().GetItemCount(); ++i) out.push_back(View().GetItemText(i, column));
        return out;
    }

    SubBrowserModule module;
    fixture::ScratchDir dir;
    std::string path;
    SubBrowserFakeMain main;
    CSubBrowserWnd* browser = nullptr;
};

TEST_F(SubBrowserWindow, ListsCuesFollowsPlaybackAndShiftsTheSync) {
    EXPECT_EQ(browser->GetWindowText(), L"Subtitle Explorer");
    HMENU menu = ::GetMenu(browser->m_hWnd);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    wchar_t label[128] = {};
    GetMenuStringW(GetSubMenu(menu, 1), ID_SB_FW05, label, 128, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(label), L"0.5second(s) faster\t.");
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"00:00:01", L"00:00:04", L"00:00:06"}));
    EXPECT_EQ(Column(2), (std::vector<std::wstring>{L"1999 ms", L"4000 ms", L"6000 ms"}));
    EXPECT_NE(View().GetItemText(0, 1).find(L" | "), std::wstring::npos); // the line break
    EXPECT_EQ(View().GetItemData(0), 1999u);

    // The toolbar's three image lists, 24 x 24 pictures of its seven buttons.
    for (UINT get : {TB_GETIMAGELIST, TB_GETHOTIMAGELIST, TB_GETDISABLEDIMAGELIST}) {
        auto list = reinterpret_cast<HIMAGELIST>(browser->m_wndToolBar.SendMessage(get, 0, 0));
        ASSERT_NE(list, nullptr);
        int cx = 0, cy = 0;
        EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
        EXPECT_EQ(std::make_pair(cx, cy), std::make_pair(24, 24));
        EXPECT_EQ(ImageList_GetImageCount(list), 7);
    }
    // The open button shows its orange glyph from the normal list, on a clear
    // ground (no magenta); disabled, the grey glyph of the disabled list.
    const int openIndex = browser->m_wndToolBar.CommandToIndex(ID_SB_OPEN);
    const HWND openButton = browser->m_wndToolBar.GetButtonWindow(openIndex);
    EXPECT_GT(ShownPixels(openButton, 0xFFD6A028u), 20);
    EXPECT_EQ(ShownPixels(openButton, 0xFFFF00FFu), 0);
    EXPECT_EQ(ShownPixels(openButton, 0u), 24 * 24 - ShownPixels(openButton, 0xFFD6A028u));
    const UINT openStyle = browser->m_wndToolBar.GetButtonStyle(openIndex);
    browser->m_wndToolBar.SetButtonStyle(openIndex, TBBS_DISABLED);
    EXPECT_GT(ShownPixels(openButton, 0xFF808080u), 20);
    EXPECT_EQ(ShownPixels(openButton, 0xFFD6A028u), 0);
    browser->m_wndToolBar.SetButtonStyle(openIndex, openStyle);

    if (const char* shots = std::getenv("VEK_SCREENSHOT_DIR")) {
        View().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        onlinetest::PumpUntil([] { return true; });
        EXPECT_TRUE(uitest::SaveScreenshot(browser->m_hWnd, std::string(shots) + "/subtitle-browser.png"));
    }

    // Find sync: the row shown at the play position is selected, the others not.
    main.position = 4.5;
    browser->SendMessage(WM_COMMAND, ID_SB_FINDSYNC);
    EXPECT_EQ(View().GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(View().GetNextItem(1, LVNI_SELECTED), -1);
    main.position = 0.5; // before the first cue: nothing found, selection kept
    browser->SendMessage(WM_COMMAND, ID_SB_FINDSYNC);
    EXPECT_EQ(View().GetNextItem(-1, LVNI_SELECTED), 1);

    // A double click on the first row (1,999 ms) seeks to second 1.
    View().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    View().SetItemState(1, 0, LVIS_SELECTED);
    NMHDR click{View().m_hWnd, static_cast<UINT_PTR>(View().GetDlgCtrlID()), static_cast<UINT>(NM_DBLCLK)};
    browser->SendMessage(WM_NOTIFY, click.idFrom, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(main.With(L"SeekTo"), std::vector<std::wstring>{L"SeekTo 1 0"});

    // Select sync: the first row starts at the play position (6.0 s).
    main.position = 6.0;
    browser->SendMessage(WM_COMMAND, ID_SB_SELSYNC);
    EXPECT_EQ(main.subtitle->GetSyncOffset(), (1999 - 6000) * 10000LL);
    ASSERT_FALSE(main.messages.empty());
    EXPECT_EQ(main.messages.back(), L"Subtitle Sync Adjustment: -4.0sec");
    View().RefreshSyncColumn();
    EXPECT_EQ(Column(2), (std::vector<std::wstring>{L"6000 ms", L"8001 ms", L"10001 ms"}));

    // Save: the shift goes into the file, which is loaded again.
    browser->SendMessage(WM_COMMAND, ID_SB_SAVE);
    EXPECT_EQ(main.With(L"LoadSubtitleFile").size(), 1u);
    EXPECT_EQ(View().m_savedOffset, main.subtitle->GetSyncOffset());
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string saved = bytes.str();
    // The file keeps its encoding (UTF-8 without a mark); only the times moved.
    EXPECT_EQ(saved.compare(0, 13, "<SAMI><BODY>\n"), 0);
    EXPECT_NE(saved.find("<SYNC Start=6000><P Class=KRCC>\xEC\x95\x88\xEB\x85\x95<br>"), std::string::npos);
    EXPECT_NE(saved.find("<SYNC Start=13001>"), std::string::npos);

    // Follow playback toggles and shows its check mark.
    browser->SendMessage(WM_COMMAND, ID_SB_PLAYSYNC);
    EXPECT_TRUE(View().m_bFollowing);
    browser->SendMessage(WM_COMMAND, ID_SB_PLAYSYNC);
    EXPECT_FALSE(View().m_bFollowing);
}

// Saving a real file through the browser, twice: shifted by two seconds and
// back again gives the user's file back byte for byte (quoted values, closing
// tags and all).
TEST_F(SubBrowserWindow, SavingARealFileAndBackGivesItBackWhole) {
    const char* data = std::getenv("VEK_TESTDATA_DIR");
    const std::filesystem::path real =
        std::filesystem::path(data ? data : "") / "subtitles" / "sami" / "en_pycaption.smi";
    if (!data || !std::filesystem::exists(real)) GTEST_SKIP() << "no test data";
    const std::string copy = dir / "real.smi";
    std::filesystem::copy_file(real, copy);
    const auto read = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string original = read(copy);
    module.destroyInstance(main.subtitle);
    main.subtitle = nullptr;
    const int codePages[2] = {65001, 949};
    ASSERT_TRUE(module.createFromFile(onlinetest::W(copy).c_str(), codePages, -1, &main.subtitle));
    main.subtitlePath = onlinetest::W(copy);
    browser->SendMessage(WM_SB_UPDATESUBITEMS, 0, 0);
    ASSERT_GT(View().GetItemCount(), 1000);

    ASSERT_TRUE(main.ShiftSubtitleSync(20000000)); // two seconds later
    browser->SendMessage(WM_COMMAND, ID_SB_SAVE);
    const std::string shifted = read(copy);
    EXPECT_NE(shifted, original);
    EXPECT_NE(shifted.find("<SYNC start=\"7209\">"), std::string::npos);
    EXPECT_EQ(std::count(shifted.begin(), shifted.end(), '"'),
              std::count(original.begin(), original.end(), '"'));
    ASSERT_TRUE(main.ShiftSubtitleSync(0));
    browser->SendMessage(WM_COMMAND, ID_SB_SAVE);
    EXPECT_TRUE(read(copy) == original) << "the file did not come back whole";
}

// Save when the SAMI file cannot be rewritten in place (it cannot be
// written, or there is none: the name beside a converted subtitle is taken):
// the user names a file. A cancel says the sync was not saved and loads
// nothing, so the shift stays on screen; a file named takes the shift and is
// the one loaded again.
TEST_F(SubBrowserWindow, SaveThatCannotWriteInPlaceAsksForAFile) {
    const auto read = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string original = read(path);
    // Files of more than a few bytes cannot be written while this holds.
    struct TinyFiles {
        rlimit old{};
        void (*oldHandler)(int) = nullptr;
        TinyFiles() {
            getrlimit(RLIMIT_FSIZE, &old);
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit tiny = old;
            tiny.rlim_cur = 16;
            setrlimit(RLIMIT_FSIZE, &tiny);
        }
        ~TinyFiles() {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
    };
    struct Case {
        const char* name;
        bool unwritable;
        std::optional<std::wstring> inPlace;
    };
    const Case cases[] = {{"the file cannot be written", true, std::nullopt}, {"no file in place", false, L""}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main.inPlace = c.inPlace;
        main.calls.clear();
        vek::ui::testing::ClearScript();
        ASSERT_TRUE(main.ShiftSubtitleSync(-10000000)); // a second later
        View().m_savedOffset = 0;

        vek::ui::testing::QueueFileDialogAnswer({false, {}});
        {
            std::optional<TinyFiles> tiny;
            if (c.unwritable) tiny.emplace();
            browser->SendMessage(WM_COMMAND, ID_SB_SAVE);
        }
        EXPECT_TRUE(main.With(L"LoadSubtitleFile").empty());
        ASSERT_FALSE(main.messages.empty());
        EXPECT_EQ(main.messages.back(), L"Failed to save subtitle sync");
        EXPECT_EQ(View().m_savedOffset, 0);
        ASSERT_EQ(vek::ui::testing::FileDialogsShown().size(), 1u);
        EXPECT_TRUE(vek::ui::testing::FileDialogsShown()[0].save);
        EXPECT_EQ(vek::ui::testing::FileDialogsShown()[0].initialName, onlinetest::W(path));
        EXPECT_EQ(read(path), original);

        // With files unwritable the file named fails as well: nothing is
        // loaded and the failure is told. Else it takes the shift.
        const std::string chosen = dir / ("saved" + std::to_string(++round) + ".smi");
        vek::ui::testing::QueueFileDialogAnswer({true, {onlinetest::W(chosen)}});
        main.messages.clear();
        {
            std::optional<TinyFiles> tiny;
            if (c.unwritable) tiny.emplace();
            browser->SendMessage(WM_COMMAND, ID_SB_SAVE);
        }
        EXPECT_EQ(read(path), original);
        if (c.unwritable) {
            EXPECT_TRUE(main.With(L"LoadSubtitleFile").empty());
            EXPECT_EQ(main.messages, std::vector<std::wstring>{L"Failed to save subtitle sync"});
            continue;
        }
        EXPECT_EQ(main.With(L"LoadSubtitleFile"), std::vector<std::wstring>{L"LoadSubtitleFile " + onlinetest::W(chosen)});
        EXPECT_EQ(main.messages.back(), L"Save subtitle sync - saved" + std::to_wstring(round) + L".smi");
        EXPECT_NE(read(chosen).find("<SYNC Start=2999>"), std::string::npos);
    }
}

// Saving the sync of a SubRip subtitle waits for its SAMI conversion on a
// thread of its own: with a converter that never ends, the save returns at
// once and the browser goes on answering; its close ends the converter and
// the save comes to nothing.
TEST_F(SubBrowserWindow, SaveDoesNotWaitForTheConverter) {
    testconverter::StuckConverter converter(std::string(dir / "converter"));
    const std::string srt = dir / "film.srt";
    std::ofstream(srt) << "1\n00:00:01,000 --> 00:00:02,000\nline\n";
    main.subtitlePath = onlinetest::W(srt);
    main.realConversion = true;
    main.calls.clear();
    main.messages.clear();
    size_t runs = 0;
    for (const UINT command : {ID_SB_SAVE, ID_SB_SAVEAS}) {
        const auto asked = std::chrono::steady_clock::now();
        browser->SendMessage(WM_COMMAND, command);
        EXPECT_LE(std::chrono::steady_clock::now() - asked, vektest::ScaledWait(std::chrono::seconds(1)))
            << "the save waited for the converter";
        ++runs;
        ASSERT_TRUE(onlinetest::PumpUntil([&] { return converter.Runs().size() == runs; }))
            << "no conversion started";
        // The browser answers: a find of the play position selects its row.
        main.position = 4.5;
        browser->SendMessage(WM_COMMAND, ID_SB_FINDSYNC);
        EXPECT_EQ(View().GetNextItem(-1, LVNI_SELECTED), 1);
    }
    // The newer save dropped the first one's converter.
    EXPECT_TRUE(
        onlinetest::PumpUntil([&] { return testconverter::StuckConverter::Gone(converter.Runs()[0]); }));

    browser->DestroyWindow();
    browser = nullptr;
    EXPECT_TRUE(onlinetest::PumpUntil([&] { return converter.AllGone(); }, vektest::ScaledWaitMs(1000)))
        << "the converter went on after the browser closed";
    onlinetest::PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(main.With(L"LoadSubtitleFile").empty());
    EXPECT_TRUE(main.messages.empty());
    EXPECT_TRUE(vek::ui::testing::FileDialogsShown().empty());
    EXPECT_EQ(converter.Runs().size(), 2u);
}

// The list tells the view to paint the cue column; the view lays each cell out
// with the markup drawer, so the cue's own marks show: a palette colour mark
// colours the text after it, which a plain text painter would show in the
// list's text colour.
TEST_F(SubBrowserWindow, CueCellsShowTheCuesMarks) {
    CRect client;
    View().GetClientRect(&client);
    RECT cell{};
    ASSERT_TRUE(View().GetSubItemRect(0, 1, LVIR_BOUNDS, cell));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.Width();
    info.bmiHeader.biHeight = -client.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP surface = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(surface, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, surface);
    const auto redPixels = [&](const std::wstring& cue) {
        View().SetItemText(0, 1, cue.c_str());
        NMLVCUSTOMDRAW draw{};
        draw.nmcd.hdr.hwndFrom = View().m_hWnd;
        draw.nmcd.hdr.idFrom = static_cast<UINT_PTR>(View().GetDlgCtrlID());
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
        draw.nmcd.hdc = dc;
        draw.nmcd.dwItemSpec = 0;
        draw.iSubItem = 1;
        const LRESULT answer = ::SendMessageW(::GetParent(View().m_hWnd), WM_NOTIFY, draw.nmcd.hdr.idFrom,
                                              reinterpret_cast<LPARAM>(&draw));
        EXPECT_EQ(answer, CDRF_SKIPDEFAULT);
        int count = 0;
        for (int y = std::max<LONG>(0, cell.top); y < std::min<LONG>(cell.bottom, client.Height()); ++y)
            for (int x = std::max<LONG>(0, cell.left); x < std::min<LONG>(cell.right, client.Width()); ++x) {
                const uint32_t p = static_cast<const uint32_t*>(bits)[static_cast<size_t>(y) * client.Width() + x];
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                count += r > 180 && g < 80 && b < 80;
            }
        return count;
    };
    EXPECT_GT(redPixels(L"@@rWWWW"), 10) << "the palette's red";
    EXPECT_EQ(redPixels(L"WWWW"), 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(surface);
}

// Moved by the user, the frame snaps to the work area's edges 12 pixels away.
TEST_F(SubBrowserWindow, SnapsToTheWorkAreaWhileMoved) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    browser->SendMessage(WM_ENTERSIZEMOVE);
    browser->SetWindowPos(nullptr, work.left + 11, work.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CRect placed;
    browser->GetWindowRect(&placed);
    EXPECT_EQ(placed.left, work.left) << "11 pixels from the edge: snapped";
    browser->SetWindowPos(nullptr, work.left + 13, work.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    browser->GetWindowRect(&placed);
    EXPECT_EQ(placed.left, work.left + 13) << "13 pixels: left where it was put";
    browser->SendMessage(WM_EXITSIZEMOVE);
}

TEST_F(SubBrowserWindow, ExportsTextAndClosesThroughTheMainWindow) {
    const std::string target = dir / "film.txt";
    vek::ui::testing::QueueFileDialogAnswer({true, {onlinetest::W(target)}, 1});
    browser->SendMessage(WM_COMMAND, ID_SBCONVERT);
    const auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].save);
    EXPECT_EQ(shown[0].initialName, L"film.txt");
    std::ifstream in(target, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().substr(0, 9), "00:00:01\t");
    EXPECT_NE(bytes.str().find("00:00:04\tsecond line\r\n"), std::string::npos);
    ASSERT_FALSE(main.messages.empty());
    EXPECT_EQ(main.messages.back(), L"Save text file - film.txt");

    // A file that cannot be written: the failure message, no error box.
    vek::ui::testing::QueueFileDialogAnswer({true, {onlinetest::W(dir / "no/such/folder/x.txt")}, 1});
    browser->SendMessage(WM_COMMAND, ID_SBCONVERT);
    EXPECT_EQ(main.messages.back(), L"Failed to save text file.");
    EXPECT_TRUE(vek::ui::testing::MessageBoxesShown().empty());

    // The close box asks the main window, which owns the frame.
    browser->SendMessage(WM_CLOSE);
    EXPECT_TRUE(IsWindow(browser->m_hWnd));
    MSG m;
    bool asked = false;
    while (PeekMessageW(&m, main.m_hWnd, 0, 0, PM_REMOVE))
        asked = asked || (m.message == WM_COMMAND && LOWORD(m.wParam) == ID_SUB_BROWSER);
    EXPECT_TRUE(asked);
    // Destroyed, it stores its place for the next time.
    browser->MoveWindow(30, 40, 500, 350);
    browser->DestroyWindow();
    browser = nullptr;
    EXPECT_EQ(g_setting.posSubBrowser.x, 30);
    EXPECT_EQ(g_setting.posSubBrowser.y, 40);
    EXPECT_EQ(g_setting.sizeSubBrowser.cx, 500);
}

} // namespace
