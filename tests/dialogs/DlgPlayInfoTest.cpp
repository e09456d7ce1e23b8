/*
 * Checks the playback info dialog, whose first tab describes the running graph and whose second
 * shows a media report as a tree. Small files are generated with ffmpeg, and the expected values
 * come from ffprobe or from the graph itself; a test is skipped when its file cannot be made. The
 * dialog gets its graph, path and main window through a global host that the shared fixture fills,
 * so SetUpHost has to run before a dialog is created. WithDialog then creates and refreshes the
 * dialog, runs the test's checks and verifies the closing notice. Tests with a graph open the
 * media first and close the graph after the dialog is gone.
 */
#include "dialogs/DlgPlayInfo.h"

#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphStandard.h"
#include "lang/ResourceIds.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinClipboard.h"
#include "platform/ui/AfxDlgs.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using dialogs_test::Steps;

// The text rules behind the report tree, checked without a window or a media file.
TEST(MediaFileReportLines, TreeRules) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } trims[] = {
        {L"Format                                   : Matroska", L"Format : Matroska"},
        {L"Name    : a : b", L"Name : a : b"},
        {L"Name: x", L"Name: x"},
        {L"No colon here", L"No colon here"},
        {L"    : lead", L" : lead"},
    };
    // The run of spaces before the first colon shrinks to one, and later colons stay as they are.
    // Where no space precedes the colon none is added, so "Name: x" is unchanged.
    for (const auto& c : trims) EXPECT_EQ(MediaFileReport::TrimBeforeColon(c.in), c.out) << c.in;
    // Only the file name after the last slash is kept, and only on the "Complete name" line. The
    // "Format : /x/y" line shows that a slash elsewhere is left alone.
    EXPECT_EQ(MediaFileReport::ShortenCompleteName(L"Complete name : /home/u/My Videos/a.mkv"),
              L"Complete name : a.mkv");
    EXPECT_EQ(MediaFileReport::ShortenCompleteName(L"Format : /x/y"), L"Format : /x/y");
    // Both "\r\n" and "\n" end a line, and an empty line is kept as an entry. Text after the last
    // line break is dropped, so "lost" does not appear.
    EXPECT_EQ(MediaFileReport::SplitLines(L"General\r\nA : 1\n\nlost"),
              (std::vector<std::wstring>{L"General", L"A : 1", L""}));
    MediaFileReport report;
    // A section is recognised by how the line begins, which lets "Audio #2" through and also
    // "Textual". The match is case sensitive and starts at the first character, so "general" and "
    // Video" are refused below.
    for (const wchar_t* line : {L"General", L"Video", L"Audio #2", L"Text #1", L"Textual", L"Menu", L"Image"})
        EXPECT_TRUE(report.IsSectionLine(line)) << line;
    for (const wchar_t* line : {L"general", L"Format : x", L" Video", L""})
        EXPECT_FALSE(report.IsSectionLine(line)) << line;
}

// Makes two seconds of 160x120 video at 25 frames per second with stereo sound at 44100 Hz.
// Callers treat an empty path as a sign that ffmpeg could not make the file.
std::string MakeInfoFile() {
    return mediatest::MakeMedia("info.mkv", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f",
                                             "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                                             "-c:v", "mpeg4", "-c:a", "mp2", "-ac", "2", "-b:a", "192k"});
}

// Asks ffprobe for a single field of one stream, such as "v:0" and "width". The csv option p=0
// leaves out the section name, so after the line end is trimmed just the value remains, for
// example "160".
std::string ProbeField(const std::string& path, const char* stream, const char* field) {
    const auto r = mediatest::Run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                   std::string("stream=") + field, "-of", "csv=p=0", path});
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Lists the direct children of an item in display order, or the top-level items when the parent is
// null.
std::vector<std::wstring> Children(CTreeCtrl& tree, HTREEITEM parent) {
    std::vector<std::wstring> texts;
    for (HTREEITEM i = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i))
        texts.push_back(tree.GetItemText(i));
    return texts;
}

// Finds the first child whose text starts with the prefix, or null if there is none. Passing that
// null on to Children lists the roots instead, so a missing section shows up as failed
// expectations on its lines.
HTREEITEM ChildNamed(CTreeCtrl& tree, HTREEITEM parent, const std::wstring& prefix) {
    for (HTREEITEM i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i))
        if (tree.GetItemText(i).rfind(prefix, 0) == 0) return i;
    return nullptr;
}

bool Has(const std::vector<std::wstring>& items, const std::wstring& text) {
    return std::find(items.begin(), items.end(), text) != items.end();
}

// SetCurSel switches the tab control without telling the dialog, so TCN_SELCHANGE is sent as the
// control would send it. Index 0 is the playback page and index 1 the file page.
void SelectTab(CDlgPlayInfo& dialog, int index) {
    dialog.m_tab.SetCurSel(index);
    NMHDR hdr{dialog.m_tab.m_hWnd, IDC_TAB_PLAYANDFILEINFO, static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(dialog.m_hWnd, WM_NOTIFY, IDC_TAB_PLAYANDFILEINFO, reinterpret_cast<LPARAM>(&hdr));
}

// Host wiring shared by the headless and the screenshot tests, which have different dialog base
// classes. The lambdas read the members on each call, so a test can change path_ while the dialog
// is open.
class PlayInfoFixture {
protected:
    void SetUpHost(const std::wstring& path, CGraphMain* graph) {
        // This window stands in for the main window and collects what the dialog posts to it. A
        // second SetUpHost in the same test replaces it with a fresh one.
        main_ = std::make_unique<enginetest::MessageWindow>();
        path_ = path;
        graph_ = graph;
        ThePlayInfoHost().graph = [this] { return graph_; };
        ThePlayInfoHost().mediaPath = [this] { return path_; };
        ThePlayInfoHost().mainWindow = [this] { return main_->Handle(); };
    }
    void TearDownHost() {
        // The host is reset first because its mainWindow lambda dereferences main_.
        ResetPlayInfoHost();
        main_.reset();
    }
    std::unique_ptr<enginetest::MessageWindow> main_;
    std::wstring path_;
    CGraphMain* graph_ = nullptr;
};

class DlgPlayInfoTest : public dialogs_test::DialogHeadless, protected PlayInfoFixture {
protected:
    void TearDown() override {
        TearDownHost();
        // The library name outlives a single test, so it is put back here even if the test body
        // returned early.
        MediaFileReport::SetLibraryNameForTesting(L"MediaInfo.dll");
        dialogs_test::DialogHeadless::TearDown();
    }
    // Creates the dialog, runs `check` with it, closes it and checks the
    // closing notice.
    void WithDialog(const std::function<void(CDlgPlayInfo&)>& check) {
        CDlgPlayInfo dialog;
        ASSERT_TRUE(dialog.Create(CDlgPlayInfo::IDD, nullptr));
        dialog.RefreshInfo();
        check(dialog);
        // Discards whatever the check caused, so the count below covers the messages of the
        // closing alone.
        main_->Drain();
        dialogs_test::Press(dialog.m_hWnd, IDOK);
        const auto posted = main_->Drain();
        EXPECT_EQ(enginetest::MessageWindow::Count(posted, WM_PLAYINFO_CLOSE), 1);
        // OK must already have destroyed the file page, before the dialog itself is destroyed on
        // the next line.
        EXPECT_FALSE(IsWindow(dialog.m_fileInfo.m_hWnd));
        dialog.DestroyWindow();
    }
};

TEST_F(DlgPlayInfoTest, FileTreeAgreesWithFfprobe) {
    const std::string file = MakeInfoFile();
    if (file.empty()) GTEST_SKIP() << "ffmpeg cannot make the file";
    SetUpHost(vek::text::Utf8ToWide(file), nullptr);
    WithDialog([&](CDlgPlayInfo& dialog) {
        EXPECT_EQ(uitest::TextOf(dialog.m_hWnd), L"Playback Info...");
        // Reading a report is put off until someone looks at it: RefreshInfo has run by now, but
        // the file tab has not been selected yet.
        EXPECT_FALSE(dialog.m_fileInfo.HasReport()) << "the report waits until the tab is shown";
        SelectTab(dialog, 1);
        ASSERT_TRUE(dialog.m_fileInfo.HasReport());
        CTreeCtrl& tree = dialog.m_fileInfo.m_tree;
        const auto roots = Children(tree, nullptr);
        // The full path is the single root, and the sections of the report hang below it.
        ASSERT_EQ(roots, (std::vector<std::wstring>{path_}));
        HTREEITEM root = tree.GetRootItem();
        const auto sections = Children(tree, root);
        EXPECT_TRUE(Has(sections, L"General"));
        EXPECT_TRUE(Has(sections, L"Video"));
        EXPECT_TRUE(Has(sections, L"Audio"));
        const auto general = Children(tree, ChildNamed(tree, root, L"General"));
        // The tree shows the shortened name although the root carries the whole path.
        EXPECT_TRUE(Has(general, L"Complete name : info.mkv"));
        EXPECT_TRUE(Has(general, L"Format : Matroska"));
        const auto video = Children(tree, ChildNamed(tree, root, L"Video"));
        // The number comes from ffprobe and the unit from the report, so 160 is expected as "Width
        // : 160 pixels".
        EXPECT_TRUE(Has(video, L"Width : " + vek::text::Utf8ToWide(ProbeField(file, "v:0", "width")) + L" pixels"));
        EXPECT_TRUE(Has(video, L"Height : " + vek::text::Utf8ToWide(ProbeField(file, "v:0", "height")) + L" pixels"));
        const auto audio = Children(tree, ChildNamed(tree, root, L"Audio"));
        EXPECT_TRUE(Has(audio, L"Channel(s) : " + vek::text::Utf8ToWide(ProbeField(file, "a:0", "channels")) +
                                   L" channels"));
        EXPECT_NE(dialog.m_fileInfo.GetReportText().find(L"Complete name"), std::wstring::npos);

        // Copy takes the focused tab's text and says so.
        QueueMessageDlgAnswer(IDOK);
        // Copy opens a message box, so its answer has to be queued before the press.
        dialogs_test::Press(dialog.m_hWnd, IDC_BTN_COPY_TO_CLIPBOARD);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        ASSERT_NE(data, nullptr);
        // The clipboard keeps ownership of the handle, so it is unlocked but not freed. The text
        // is copied into a string while the lock is held.
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(data))), dialog.m_fileInfo.GetReportText());
        GlobalUnlock(data);
        CloseClipboard();
        const auto shown = MessageDlgsShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, L"Contents copied. Press Ctrl+V to paste.");
        EXPECT_EQ(shown[0].caption, GetProductDisplayName());

        // A refresh rebuilds the tree of the file now open.
        path_ = L"http://example.com/stream.mkv";
        dialog.RefreshInfo();
        EXPECT_TRUE(Children(tree, nullptr).empty()) << "a URL gets no tree";
        EXPECT_NE(dialog.m_fileInfo.GetReportText().find(L"Complete name"), std::wstring::npos)
            << "the copy text stays the last report read";
    });
}

TEST_F(DlgPlayInfoTest, MissingLibraryShowsOnlyThePath) {
    const std::string file = MakeInfoFile();
    if (file.empty()) GTEST_SKIP() << "ffmpeg cannot make the file";
    // A library without the report functions counts as missing too.
    for (const wchar_t* library : {L"libvek_no_such_library.so.7", L"libz.so.1"}) {
        // The name has to be set before the file tab is selected, since that is when the library
        // is needed. The path remains as the root with no sections below it.
        MediaFileReport::SetLibraryNameForTesting(library);
        SetUpHost(vek::text::Utf8ToWide(file), nullptr);
        WithDialog([&](CDlgPlayInfo& dialog) {
            SelectTab(dialog, 1);
            CTreeCtrl& tree = dialog.m_fileInfo.m_tree;
            EXPECT_EQ(Children(tree, nullptr), (std::vector<std::wstring>{path_}));
            EXPECT_TRUE(Children(tree, tree.GetRootItem()).empty());
            EXPECT_TRUE(dialog.m_fileInfo.GetReportText().empty());
            // No answer is queued here, because an empty report must not open a message box at
            // all.
            dialogs_test::Press(dialog.m_hWnd, IDC_BTN_COPY_TO_CLIPBOARD); // nothing to copy
            EXPECT_TRUE(MessageDlgsShown().empty());
        });
    }
}

TEST_F(DlgPlayInfoTest, EnterAndEscapeOnAPageDoNotClose) {
    SetUpHost(L"", nullptr);
    WithDialog([&](CDlgPlayInfo& dialog) {
        for (CDialog* page : {static_cast<CDialog*>(&dialog.m_playInfo), static_cast<CDialog*>(&dialog.m_fileInfo)})
            for (WPARAM key : {static_cast<WPARAM>(VK_RETURN), static_cast<WPARAM>(VK_ESCAPE)}) {
                // The key message is handed straight to the page. A result of TRUE means the page
                // has consumed it, so the default dialog handling cannot turn Enter or Escape into
                // OK or Cancel and close the page inside its tab.
                MSG msg{page->m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
                EXPECT_TRUE(page->PreTranslateMessage(&msg));
            }
        // Neither key may have led to a closing notice to the main window.
        EXPECT_TRUE(main_->Drain().empty());
    });
}

TEST(PlayInfoNames, FormatNamesAndKnownFilters) {
    EXPECT_STREQ(MediaFormatShortName(32), L"mkv");
    // An unnamed or out-of-range format gives an empty string and not a null pointer, since
    // EXPECT_STREQ tells the two apart. Callers can print the result without a check.
    EXPECT_STREQ(MediaFormatShortName(58), L"");
    EXPECT_STREQ(MediaFormatShortName(-1), L"");
    EXPECT_TRUE(IsKnownFilterName(L"Video Renderer"));
    // Filter names are compared with their case.
    EXPECT_FALSE(IsKnownFilterName(L"video renderer"));
}

// The playback page of a real graph: the file is opened by the file graph
// and the page reads its decoders, video and audio.
class DlgPlayInfoGraphTest : public DlgPlayInfoTest {};

TEST_F(DlgPlayInfoGraphTest, PlaybackPageReadsTheGraph) {
    const std::string file = MakeInfoFile();
    if (file.empty()) GTEST_SKIP() << "ffmpeg cannot make the file";
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    // Declared after the settings and the host it points to, so it is destroyed before them.
    CGraphStandard graph(&host, settings.get());
    const std::wstring path = vek::text::Utf8ToWide(file);
    bool network = false;
    ASSERT_TRUE(graph.CreateGraph(CheckMediaFormat(path, &network), nullptr, messages.Wnd()));
    ASSERT_EQ(graph.OpenMedia(path.c_str(), 0), 0);
    SetUpHost(path, &graph);
    WithDialog([&](CDlgPlayInfo& dialog) {
        HWND page = dialog.m_playInfo.m_hWnd;
        const auto text = [&](int id) { return uitest::TextOf(GetDlgItem(page, id)); };
        const std::wstring width = vek::text::Utf8ToWide(ProbeField(file, "v:0", "width"));
        const std::wstring height = vek::text::Utf8ToWide(ProbeField(file, "v:0", "height"));
        EXPECT_EQ(text(IDC_ST_SIZEIN), width + L" x " + height);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_BTN_VIDDEC)));
        // The text has to match the button's label letter for letter, or this check would pass for
        // the wrong reason. The audio-only test compares the same label for equality.
        EXPECT_NE(text(IDC_BTN_VIDDEC), L"Codec doest not exist");
        EXPECT_EQ(text(IDC_ST_SAMPLERATE), vek::text::Utf8ToWide(ProbeField(file, "a:0", "sample_rate")));
        EXPECT_EQ(text(IDC_ST_CHANNELS), vek::text::Utf8ToWide(ProbeField(file, "a:0", "channels")));
        const std::wstring details = dialog.m_playInfo.GetDetailsText();
        EXPECT_EQ(details.rfind(L"[Ver. 2, 2, 72, 5234(", 0), 0u) << std::string(details.begin(), details.end());
        // The filter list is numbered from 1 and its lines end in "\r\n", as plain Windows text
        // for the clipboard.
        EXPECT_NE(details.find(L"*** DIRECTSHOW FILTER LIST ***\r\n1. "), std::wstring::npos);
        EXPECT_NE(details.find(L"*** VIDEO INFO ***\r\nInput Type : "), std::wstring::npos);
        EXPECT_NE(details.find(L"Input Size : " + width + L" x " + height + L"\r\n"), std::wstring::npos);
        EXPECT_NE(details.find(L"*** AUDIO INFO ***\r\nSampleRate(Sample/sec) : 44100\r\n"), std::wstring::npos);
        // Each filter of the graph with a known name must be listed. The leading ". " ties the
        // match to a numbered entry, so a mention elsewhere in the text does not count.
        for (const auto& entry : graph.GetFilterInfo())
            if (IsKnownFilterName(entry.name))
                EXPECT_NE(details.find(L". " + entry.name + L"\r\n"), std::wstring::npos);

        // The decoder filter's notices update the page.
        ASSERT_TRUE(graph.HasVideo());
        // A size notice re-reads the filter's information, then the frame
        // notice shows its own numbers.
        SVideoStreamInfo info{};
        ASSERT_EQ(graph.GetVideoInfo(&info), S_OK);
        // The 320 x 240 sent here must not appear: the output size checked below is the one the
        // filter reports.
        PostMessageW(page, WM_YVF_VIDEOSIZE, 320, 240);
        // The rate is given in thousandths, so 24500 is shown as 24.50, and 77 is the frame
        // number. The input rate follows in brackets, scaled the same way, so 25000 would read
        // 25.00.
        PostMessageW(page, WM_YVF_FRAMERATE, 24500, 77);
        // Posted messages wait in the queue, so the page has not changed until they are pumped.
        uitest::PumpFor(0);
        EXPECT_EQ(text(IDC_ST_CURFRAME), L"77");
        EXPECT_EQ(text(IDC_ST_FRAMERATE),
                  L"24.50 (" + (boost::wformat(L"%03.2f") % (info.inputFrameRate / 1000.0)).str() + L")");
        EXPECT_EQ(text(IDC_ST_SIZEOUT), std::to_wstring(info.outputWidth) + L" x " + std::to_wstring(info.outputHeight));
        // A type notice of a decoder filter that went before it was handled
        // (another file opened meanwhile): the page shows the types of the
        // graph's filter, and reads nothing of the one gone.
        {
            // The structure is freed at the end of this block, before the queue is pumped, so the
            // message arrives with pointers that are no longer valid. Pumping inside the block
            // would lose the case under test.
            auto gone = std::make_unique<SVideoStreamInfo>();
            std::strcpy(gone->inputSubtype, "GONE");
            std::strcpy(gone->outputSubtype, "GONE");
            PostMessageW(page, WM_YVF_VIDEOINFO, reinterpret_cast<WPARAM>(gone.get()),
                         reinterpret_cast<LPARAM>(gone->outputSubtype));
        }
        uitest::PumpFor(0);
        EXPECT_EQ(text(IDC_ST_TYPE_IN), vek::text::Utf8ToWide(info.inputSubtype));
        EXPECT_EQ(text(IDC_ST_TYPE_OUT), vek::text::Utf8ToWide(info.outputSubtype));

        // Copy on the first tab takes the details.
        QueueMessageDlgAnswer(IDOK);
        dialogs_test::Press(dialog.m_hWnd, IDC_BTN_COPY_TO_CLIPBOARD);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(data))), dialog.m_playInfo.GetDetailsText());
        GlobalUnlock(data);
        CloseClipboard();
    });
    // Closed once WithDialog has destroyed the dialog, which reads the graph through the host.
    graph.CloseGraph();
}

namespace {

// What the property sheet that opened showed, read inside its modal loop,
// after which it is cancelled.
struct SheetSeen {
    std::wstring title;
    // Stays -1 until a window with the title is found. 0 then means that the window is no property
    // sheet or has no pages.
    int pages = -1;
    std::wstring groupCaption; // the decoder page's group box (id 1003), in the sheet
    // A timer callback gets no user pointer, so the running test leaves its object here.
    static inline SheetSeen* current = nullptr;
    static BOOL CALLBACK FindGroup(HWND child, LPARAM seen) {
        // TRUE continues the enumeration and FALSE ends it, so the first child with this id
        // supplies the caption.
        if (GetDlgCtrlID(child) != 1003) return TRUE;
        wchar_t text[128] = {};
        GetWindowTextW(child, text, 128);
        reinterpret_cast<SheetSeen*>(seen)->groupCaption = text;
        return FALSE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        // Once the pages are counted, later ticks do nothing, so the sheet is read and cancelled
        // once.
        if (!current || current->pages >= 0) return;
        HWND sheet = FindWindowW(nullptr, current->title.c_str());
        if (!sheet) return;
        // FromHandlePermanent finds just those windows that already belong to a CWnd object, and
        // the cast gives null for other classes. Both cases end up as 0 pages.
        auto* wnd = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet));
        current->pages = wnd ? wnd->GetPageCount() : 0;
        EnumChildWindows(sheet, &FindGroup, reinterpret_cast<LPARAM>(current));
        // Posted and not sent, so the callback returns before the sheet starts to close.
        PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
    }
};

} // namespace

// The video decoder button of the playback page shows the decoder filter's
// property pages in a sheet titled with the filter's name; they come from the
// module the filter was made from (it is registered nowhere). The sheet was
// never shown, and then its page stayed empty (the page made no window).
TEST_F(DlgPlayInfoGraphTest, TheDecoderButtonShowsTheFiltersPages) {
    const std::string file = MakeInfoFile();
    if (file.empty()) GTEST_SKIP() << "ffmpeg cannot make the file";
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphStandard graph(&host, settings.get());
    const std::wstring path = vek::text::Utf8ToWide(file);
    bool network = false;
    ASSERT_TRUE(graph.CreateGraph(CheckMediaFormat(path, &network), nullptr, messages.Wnd()));
    ASSERT_EQ(graph.OpenMedia(path.c_str(), 0), 0);
    const auto filters = graph.GetFilterInfo();
    const int index = graph.GetVideoInfoIndex();
    // Both bounds are asserted because the index is used directly on the filter list below.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, static_cast<int>(filters.size()));
    SetUpHost(path, &graph);
    WithDialog([&](CDlgPlayInfo& dialog) {
        SheetSeen seen;
        seen.title = filters[index].name;
        SheetSeen::current = &seen;
        // With no window the timer belongs to the thread, so the sheet's own message loop
        // dispatches it while the press below is blocked. The id passed in is ignored, and the
        // returned one is needed for KillTimer.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &SheetSeen::Tick);
        dialogs_test::Press(dialog.m_playInfo.m_hWnd, IDC_BTN_VIDDEC);
        ::KillTimer(nullptr, timer);
        // The object is local to this lambda, so the shared pointer must not outlive it.
        SheetSeen::current = nullptr;
        EXPECT_GE(seen.pages, 1) << "no sheet of " << vek::text::WideToUtf8(seen.title) << " with pages";
        // Only the start of the caption is compared, so the version number behind it may change.
        EXPECT_EQ(seen.groupCaption.rfind(L"Quindle Video Filter v", 0), 0u)
            << "the page shows " << vek::text::WideToUtf8(seen.groupCaption);
    });
    graph.CloseGraph();
}

TEST_F(DlgPlayInfoGraphTest, AudioOnlyGraphHasNoVideoDecoder) {
    const std::string file = mediatest::MakeMedia(
        "info.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2"});
    if (file.empty()) GTEST_SKIP() << "ffmpeg cannot make the file";
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphStandard graph(&host, settings.get());
    const std::wstring path = vek::text::Utf8ToWide(file);
    bool network = false;
    ASSERT_TRUE(graph.CreateGraph(CheckMediaFormat(path, &network), nullptr, messages.Wnd()));
    ASSERT_EQ(graph.OpenMedia(path.c_str(), 0), 0);
    SetUpHost(path, &graph);
    WithDialog([&](CDlgPlayInfo& dialog) {
        HWND page = dialog.m_playInfo.m_hWnd;
        EXPECT_EQ(uitest::TextOf(GetDlgItem(page, IDC_BTN_VIDDEC)), L"Codec doest not exist");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_BTN_VIDDEC)));
        // With no video stream the video fields show "_" as a placeholder instead of going blank
        // or keeping old values.
        for (int id : {IDC_ST_TYPE_IN, IDC_ST_SIZEIN, IDC_ST_TYPE_OUT, IDC_ST_SIZEOUT, IDC_ST_DECODER_TYPE_VALUE,
                       IDC_ST_FRAMERATE, IDC_ST_CURFRAME})
            EXPECT_EQ(uitest::TextOf(GetDlgItem(page, id)), L"_") << id;
        EXPECT_EQ(uitest::TextOf(GetDlgItem(page, IDC_ST_SAMPLERATE)), L"44100");
        // The expected bit depth is taken from the graph, because the page describes the sound
        // being rendered and not the file.
        WAVEFORMATEX rendered{};
        ASSERT_TRUE(graph.GetAudioWaveFormat(&rendered));
        EXPECT_EQ(uitest::TextOf(GetDlgItem(page, IDC_ST_BITPERSAMPLE)), std::to_wstring(rendered.wBitsPerSample));
        // The copied text leaves out the whole video section instead of listing placeholders.
        EXPECT_EQ(dialog.m_playInfo.GetDetailsText().find(L"VIDEO INFO"), std::wstring::npos);
    });
    graph.CloseGraph();
}

// Uses the same host wiring on the Qt dialog base, and again takes the host down before the base
// class.
class DlgPlayInfoScreenshot : public dialogs_test::DialogQt, protected PlayInfoFixture {
protected:
    void TearDown() override {
        TearDownHost();
        dialogs_test::DialogQt::TearDown();
    }
};

TEST_F(DlgPlayInfoScreenshot, BothTabsForReview) {
    const std::string file = MakeInfoFile();
    if (file.empty()) GTEST_SKIP() << "ffmpeg cannot make the file";
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphStandard graph(&host, settings.get());
    const std::wstring path = vek::text::Utf8ToWide(file);
    bool network = false;
    ASSERT_TRUE(graph.CreateGraph(CheckMediaFormat(path, &network), nullptr, messages.Wnd()));
    ASSERT_EQ(graph.OpenMedia(path.c_str(), 0), 0);
    SetUpHost(path, &graph);
    CDlgPlayInfo dialog;
    ASSERT_TRUE(dialog.Create(CDlgPlayInfo::IDD, nullptr));
    dialog.ShowWindow(SW_SHOW);
    // The first picture needs the page filled from the graph. The second is taken after the tab
    // change, which is what makes the report load.
    dialog.RefreshInfo();
    EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-playinfo-play.png")));
    SelectTab(dialog, 1);
    EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-playinfo-file.png")));
    dialog.DestroyWindow();
    graph.CloseGraph();
}

} // namespace
