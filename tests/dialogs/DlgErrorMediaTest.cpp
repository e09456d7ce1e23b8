/*
 * Checks the dialogs shown for media that cannot be played, and the text dumps and codec GUIDs
 * they are built from. The first tests call the formatting functions directly on hand-made format
 * blocks and small files. The dialog tests use a fixture whose host callbacks take scripted
 * answers for the connection and the message box and note which codec page was asked for. As
 * DoModal blocks, the actions and checks on an open dialog are queued as steps before it is
 * called, and a step has to end the dialog for the test to go on. Two tests go further, one with a
 * real graph and one with a small local server.
 */
#include "dialogs/DlgErrorMedia.h"

#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphStandard.h"
#include "platform/text/TextConv.h"
#include "tests/engine/EngineTestSupport.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/MediaType.h"
#include "tests/common/TestWaitScale.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/dialogs/SilentSite.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

namespace {

using dialogs_test::Press;
using dialogs_test::Steps;

// Packs the first character into the lowest byte, so "H264" gives 0x34363248. The casts to BYTE
// keep a character above 0x7F from spreading its sign into the higher bytes. The text must have at
// least four characters.
DWORD FourCC(const char* c) {
    return static_cast<DWORD>(static_cast<BYTE>(c[0])) | (static_cast<DWORD>(static_cast<BYTE>(c[1])) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c[2])) << 16) | (static_cast<DWORD>(static_cast<BYTE>(c[3])) << 24);
}

// Copies the block's raw bytes into the type as its format. A size below sizeof(Block) makes a
// cut-off format block on purpose; a larger one would read past the block.
template <class Block> CMediaType TypeWith(const GUID& major, const GUID& sub, const GUID& format, const Block& block,
                                           ULONG size = sizeof(Block)) {
    CMediaType type;
    type.SetType(&major);
    type.SetSubtype(&sub);
    type.SetFormatType(&format);
    type.SetFormat(reinterpret_cast<const BYTE*>(&block), size);
    return type;
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

TEST(ErrorMediaDump, MediaTypeSectionsFollowTheFormatBlock) {
    VIDEOINFOHEADER2 v2{};
    v2.rcSource = {0, 0, 1920, 1080};
    v2.AvgTimePerFrame = 400000;
    v2.dwInterlaceFlags = 0x81;
    v2.dwPictAspectRatioX = 16;
    v2.dwPictAspectRatioY = 9;
    v2.bmiHeader.biSize = 40;
    v2.bmiHeader.biWidth = 1920;
    v2.bmiHeader.biHeight = 1080;
    v2.bmiHeader.biCompression = FourCC("H264");
    VIDEOINFOHEADER v1{};
    v1.bmiHeader.biWidth = 320;
    v1.bmiHeader.biBitCount = 24;
    // Zero is no four-character code, so the dump is expected to print the number 0 here, unlike
    // the H264 above.
    v1.bmiHeader.biCompression = 0;
    WAVEFORMATEXTENSIBLE ext{};
    ext.Format.wFormatTag = 0xFFFE;
    ext.Format.nChannels = 6;
    ext.Format.wBitsPerSample = 24;
    ext.Format.cbSize = 22;
    ext.Samples.wValidBitsPerSample = 20;
    ext.dwChannelMask = 0x3F;
    ext.SubFormat = MEDIASUBTYPE_PCM;
    // wValidBitsPerSample and wSamplesPerBlock share the same storage. With 0 bits per sample the
    // same value 20 must be printed as wSamplesPerBlock instead.
    WAVEFORMATEXTENSIBLE perBlock = ext;
    perBlock.Format.wBitsPerSample = 0;
    // Packed, so that the five extra bytes follow the 18 bytes of WAVEFORMATEX directly, with no
    // padding before or after them.
    struct {
        WAVEFORMATEX w;
        BYTE ac3[5];
    } __attribute__((packed)) ac3{};
    ac3.w.wFormatTag = 0x2000;
    ac3.w.cbSize = 5;
    ac3.ac3[1] = 8;
    ac3.ac3[2] = 1;
    ac3.ac3[4] = 3;
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = 1;
    pcm.nChannels = 2;
    pcm.nSamplesPerSec = 48000;
    // The tag is 1, plain PCM, for which the dump must leave out the cbSize line even when the
    // field is not zero.
    pcm.cbSize = 12;

    // Each dump must contain every text in present and none in absent. The "short vih" case passes
    // 40 bytes of a VIDEOINFOHEADER, which needs 88, so neither that section nor the bitmap
    // section may appear, while cbFormat still shows 40.
    const struct {
        const char* name;
        CMediaType type;
        std::vector<std::wstring> present, absent;
    } cases[] = {
        {"vih2",
         TypeWith(MEDIATYPE_Video, MEDIASUBTYPE_PCM, FORMAT_VideoInfo2, v2),
         {L"[AM_MEDIA_TYPE]\n", L"majortype: MEDIATYPE_Video {73646976-0000-0010-8000-00AA00389B71}\n",
          L"formattype: FORMAT_VideoInfo2 {F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}\n", L"[VIDEOINFOHEADER]\n",
          L"rcSource: (0,0)-(1920,1080)\n", L"AvgTimePerFrame: 400000\n", L"[VIDEOINFOHEADER2]\n",
          L"dwInterlaceFlags: 0x00000081\n", L"dwPictAspectRatioX: 16\n",
          L"dwReserved2: 0x00000000\n\n[BITMAPINFOHEADER]\nbiSize: 40\nbiWidth: 1920\n",
          L"biCompression: H264\n", L"biClrImportant: 0\n"},
         {L"cbSize:"}},
        {"vih", TypeWith(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, v1),
         {L"subtype: GUID_NULL {00000000-0000-0000-0000-000000000000}\n", L"biWidth: 320\n", L"biCompression: 0\n",
          L"biBitCount: 24\n"},
         {L"[VIDEOINFOHEADER2]"}},
        {"short vih", TypeWith(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, v1, 40),
         {L"cbFormat: 40\n"},
         {L"[VIDEOINFOHEADER]", L"[BITMAPINFOHEADER]"}},
        {"extensible", TypeWith(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, ext),
         {L"[WAVEFORMATEX]\nwFormatTag: 0xfffe\nnChannels: 6\n", L"cbSize: 22 (extra bytes)\n",
          L"[WAVEFORMATEXTENSIBLE]\nwValidBitsPerSample: 20\ndwChannelMask: 0x0000003f\n",
          L"SubFormat: {00000001-0000-0010-8000-00AA00389B71}\n\n"},
         {L"wSamplesPerBlock"}},
        {"extensible per block", TypeWith(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, perBlock),
         {L"wSamplesPerBlock: 20\n"},
         {L"wValidBitsPerSample"}},
        {"ac3", TypeWith(MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, ac3),
         {L"wFormatTag: 0x2000\n", L"cbSize: 5 (extra bytes)\n",
          L"[DOLBYAC3WAVEFORMAT]\nbBigEndian: 0\nbsid: 8\nlfeon: 1\ncopyrightb: 0\nnAuxBitsCode: 3\n\n"},
         {}},
        {"pcm", TypeWith(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, pcm),
         {L"nSamplesPerSec: 48000\n"},
         {L"cbSize:"}},
    };
    for (const auto& c : cases) {
        const std::wstring dump = FormatMediaTypeDump(c.type);
        for (const auto& p : c.present) EXPECT_TRUE(Contains(dump, p)) << c.name << ": " << vek::text::WideToUtf8(p);
        for (const auto& a : c.absent) EXPECT_FALSE(Contains(dump, a)) << c.name << ": " << vek::text::WideToUtf8(a);
    }
}

// A shorter file is filled up with zero bytes to 512, which makes 32 lines of 16 bytes. A file
// that cannot be read gets the heading and its name, but no "Header Data" line.
TEST(ErrorMediaDump, FileHeaderShowsFiveHundredTwelveBytes) {
    const std::string path = mediatest::TempDir() + "/short header.bin";
    // The length 9 is given because the bytes are binary. In the text column 0x01 and 0x80 become
    // dots, while 0x7f is kept as it is.
    std::ofstream(path, std::ios::binary) << std::string("RIFF\x01\x7f\x80 z", 9);
    const std::wstring dump = FormatFileHeaderDump(vek::PathFromNative(path));
    const std::wstring expectedStart =
        L"--------------------\nBINARY INFO\n--------------------\nFileName : short header.bin\nHeader Data : \n"
        L"52 49 46 46 01 7f 80 20 7a 00 00 00 00 00 00 00  RIFF.\x7f. z.......\n";
    EXPECT_EQ(dump.substr(0, expectedStart.size()), expectedStart);
    size_t lines = 0;
    for (wchar_t c : dump) lines += c == L'\n';
    // Five heading lines, then 512 / 16 = 32 lines of bytes.
    EXPECT_EQ(lines, 5u + 32u);
    const std::wstring zeroLine =
        L"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n";
    EXPECT_EQ(dump.substr(dump.size() - zeroLine.size()), zeroLine);

    // The name starts after the last '/' or '|', so "folder|odd name.avi" is shown as "odd
    // name.avi".
    const std::wstring missing = FormatFileHeaderDump(L"/nonexistent/folder|odd name.avi");
    EXPECT_EQ(missing, L"--------------------\nBINARY INFO\n--------------------\nFileName : odd name.avi\n");
}

// The extension is put in upper case, cut to its last four characters and filled with spaces on
// the left; its first character then goes into the lowest byte of Data1. So "xyz" becomes " XYZ"
// and 5A595820, "mkv-not" becomes "-NOT" and 544F4E2D, and no extension gives four spaces.
TEST(ErrorMediaDump, CodecGuidOfAnUnlistedFileComesFromItsExtension) {
    const std::string dir = mediatest::TempDir() + "/codec-guid/";
    std::filesystem::create_directories(dir);
    const struct {
        const char* name;
        const wchar_t* guid;
    } cases[] = {
        {"clip.xyz", L"{5A595820-0000-0000-0000-FFFFFFFFFFFF}"},
        {"clip.mkv-not", L"{544F4E2D-0000-0000-0000-FFFFFFFFFFFF}"},
        {"noextension", L"{20202020-0000-0000-0000-FFFFFFFFFFFF}"},
        {"a.q", L"{51202020-0000-0000-0000-FFFFFFFFFFFF}"},
    };
    for (const auto& c : cases) {
        // All files get the same content, so the differences between the GUIDs can come only from
        // the names.
        std::ofstream(dir + c.name, std::ios::binary) << std::string(600, '\x11');
        EXPECT_EQ(CodecGuidTextForFile(vek::PathFromNative(dir + c.name)), c.guid) << c.name;
    }
}

// Puts scripted callbacks into the shared host for each test. Answers are taken from the front of
// their lists, one for each call, and requests are noted in the order they come. The callbacks use
// this object, so TearDown resets the host before the rest is taken down.
class ErrorMediaTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        ErrorMediaHost& host = TheErrorMediaHost();
        host.isInternetConnected = [this] {
            // An empty list means not connected. A test that asks more often than it has answers
            // therefore gets the message box.
            const bool answer = !connectedAnswers.empty() && connectedAnswers.front();
            if (!connectedAnswers.empty()) connectedAnswers.erase(connectedAnswers.begin());
            return answer;
        };
        host.openCodecPage = [this](int kind, const std::wstring& guid) {
            // Noted even when pageOpens is false, so a test can tell a page that failed to open
            // from one that was never asked for.
            opened.push_back(std::to_wstring(kind) + L" " + guid);
            return pageOpens ? 1 : 0;
        };
        host.messageBox = [this](HWND, const std::wstring& text, const std::wstring& caption, UINT type) {
            boxes.push_back(text + L"|" + caption + L"|" + std::to_wstring(type));
            // With no answer left the box says Abort, which ends the asking, so an unexpected
            // extra box cannot loop forever.
            const int answer = boxAnswers.empty() ? IDABORT : boxAnswers.front();
            if (!boxAnswers.empty()) boxAnswers.erase(boxAnswers.begin());
            return answer;
        };
        host.hasAudioOutput = [this] { return audioOutput; };
        host.hasCodecPage = [this] { return codecPage; };
    }
    void TearDown() override {
        ResetErrorMediaHost();
        dialogs_test::DialogHeadless::TearDown();
    }
    // Used up from the front by isInternetConnected.
    std::vector<bool> connectedAnswers;
    // Button codes for the message box, used up from the front like connectedAnswers.
    std::vector<int> boxAnswers;
    // Entries of opened read "kind guid"; entries of boxes read "text|caption|type".
    std::vector<std::wstring> opened, boxes;
    bool audioOutput = true;
    bool codecPage = true;
    bool pageOpens = true;
};

// Retry checks the connection again, Abort gives up without opening a page, and Ignore opens the
// page although there is no connection. With the answers false, false, true and two Retries, two
// boxes show before the page opens.
TEST_F(ErrorMediaTest, FindCodecOnlineAsksUntilConnectedOrAnswered) {
    const struct {
        std::vector<bool> connected;
        std::vector<int> answers;
        bool result;
        size_t boxesShown;
    } cases[] = {
        {{true}, {}, true, 0},
        {{false, false, true}, {IDRETRY, IDRETRY}, true, 2},
        {{false}, {IDABORT}, false, 1},
        {{false}, {IDIGNORE}, true, 1},
    };
    for (const auto& c : cases) {
        // The lists are filled anew for each case, since the callbacks use them up.
        connectedAnswers = c.connected;
        boxAnswers = c.answers;
        opened.clear();
        boxes.clear();
        EXPECT_EQ(FindCodecOnline(nullptr, 1, L"{G}"), c.result);
        EXPECT_EQ(opened, c.result ? std::vector<std::wstring>{L"1 {G}"} : std::vector<std::wstring>{});
        ASSERT_EQ(boxes.size(), c.boxesShown);
        if (!boxes.empty())
            EXPECT_EQ(boxes[0], std::wstring(L"You are not connected to the internet.\nPlease try again with an internet connection.\n|") +
                                    GetProductDisplayName() + L"|" + std::to_wstring(MB_ABORTRETRYIGNORE | MB_ICONINFORMATION));
    }
    // A page that does not open is no success.
    connectedAnswers = {true};
    pageOpens = false;
    opened.clear();
    EXPECT_FALSE(FindCodecOnline(nullptr, 1, L"{G}"));
    EXPECT_EQ(opened.size(), 1u);
}

// Builds a video pin with an unknown code, a PCM audio pin, an empty slot and one more entry
// behind it. The order matters: tests choose the video pin by index 0 and the audio pin by index
// 1, and the last entry must never reach a dialog.
std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>> SampleDeadEnds() {
    std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>> deadEnds;
    auto video = std::make_unique<CGraphBuilder::DeadEnd>();
    video->filterName = L"Splitter";
    video->pinName = L"Video";
    video->path = {L"Stream 0", L"Candidate A"};
    VIDEOINFOHEADER v{};
    v.bmiHeader.biCompression = FourCC("XVQZ");
    GUID odd = MEDIASUBTYPE_PCM;
    // Only Data1 differs from the PCM subtype. "XVQZ" packs to 5A515658, the GUID start expected
    // when the codec page is asked for.
    odd.Data1 = FourCC("XVQZ");
    video->mediaTypes.push_back(TypeWith(MEDIATYPE_Video, odd, FORMAT_VideoInfo, v));
    deadEnds.push_back(std::move(video));
    auto audio = std::make_unique<CGraphBuilder::DeadEnd>();
    audio->filterName = L"Splitter";
    audio->pinName = L"Audio";
    WAVEFORMATEX w{};
    w.wFormatTag = 1;
    audio->mediaTypes.push_back(TypeWith(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, w));
    deadEnds.push_back(std::move(audio));
    deadEnds.push_back(nullptr);
    auto unseen = std::make_unique<CGraphBuilder::DeadEnd>();
    unseen->pinName = L"after the empty slot";
    deadEnds.push_back(std::move(unseen));
    return deadEnds;
}

int WindowHeight(HWND hwnd) {
    // The rectangle of the whole window, frame included, not just the client area.
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r.bottom - r.top;
}

// Goes through the dialog in one step: first pin and its texts, heights, button faces, details
// shown and hidden again, then the codec page, whose opening ends the dialog with its own result
// code.
TEST_F(ErrorMediaTest, PinsListTheirMediaTypesAndFindCodecEndsWithTen) {
    // One answer is enough, as Find Codec is pressed once and the connection is there at the first
    // check.
    connectedAnswers = {true};
    CDlgErrorMediaType dialog(SampleDeadEnds(), nullptr);
    ASSERT_EQ(dialog.DeadEnds().size(), 2u) << "copying stops at the first empty slot";
    dialog.SetMessage(L"Render failed (code 7)");
    Steps steps({
        [&] {
            EXPECT_EQ(uitest::TextOf(dialog.m_hWnd), L"Find Codec");
            EXPECT_EQ(dialog.m_comboPins.GetCount(), 2);
            std::wstring first;
            dialog.m_comboPins.GetLBText(0, first);
            EXPECT_EQ(first, L"Splitter::Video");
            const std::wstring info = dialog.InfoText();
            // The pin's path comes first, one entry on a line, then an empty line and the media
            // types. Lines end in \r\n here, as an edit control needs, while the plain dumps use
            // \n.
            const std::wstring start = L"Stream 0\r\nCandidate A\r\n\r\n--------------------\r\nMEDIA TYPE 0:\r\n";
            EXPECT_EQ(info.substr(0, start.size()), start);
            EXPECT_TRUE(Contains(info, L"biCompression: XVQZ\r\n"));
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_EDIT_MESSAGE)), L"Render failed (code 7)");
            // At least the usual heights, taller by what the texts need.
            EXPECT_GE(dialog.CollapsedHeight(), CDlgErrorMedia::kCollapsedHeight);
            // Longer texts must add the same amount to both heights, so the difference between
            // them stays that of the constants.
            EXPECT_EQ(dialog.ExpandedHeight() - dialog.CollapsedHeight(),
                      CDlgErrorMedia::kExpandedHeight - CDlgErrorMedia::kCollapsedHeight);
            EXPECT_EQ(WindowHeight(dialog.m_hWnd), dialog.CollapsedHeight());
            // Each button wears a strip of four state faces of its size; the
            // details button changes its face with the details.
            for (const CCustomButton* button : {&dialog.m_btnCodec, &dialog.m_btnMore, &dialog.m_btnClose}) {
                RECT face{};
                ::GetClientRect(button->m_hWnd, &face);
                for (int s = 0; s < 4; ++s) {
                    const auto& part = button->Part(static_cast<CCustomButton::State>(s));
                    EXPECT_NE(part.bitmap, nullptr);
                    EXPECT_EQ(part.width, face.right);
                    EXPECT_EQ(part.height, face.bottom);
                }
            }
            // Kept to compare handles: showing the details must bring another bitmap, and hiding
            // them must bring this very one back.
            const HBITMAP showFace = dialog.m_btnMore.Part(CCustomButton::kNormal).bitmap;
            Press(dialog.m_hWnd, IDC_BTN_MORE);
            EXPECT_TRUE(dialog.IsExpanded());
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_BTN_MORE)), L"Hide Details");
            EXPECT_EQ(WindowHeight(dialog.m_hWnd), dialog.ExpandedHeight());
            EXPECT_NE(dialog.m_btnMore.Part(CCustomButton::kNormal).bitmap, showFace);
            Press(dialog.m_hWnd, IDC_BTN_MORE);
            EXPECT_FALSE(dialog.IsExpanded());
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_BTN_MORE)), L"Show Details");
            EXPECT_EQ(WindowHeight(dialog.m_hWnd), dialog.CollapsedHeight());
            EXPECT_EQ(dialog.m_btnMore.Part(CCustomButton::kNormal).bitmap, showFace);
            Press(dialog.m_hWnd, IDC_BTN_CODEC);
        },
    });
    EXPECT_EQ(dialog.DoModal(), CDlgErrorMedia::kResultCodecPageOpened);
    // The chosen pin is the video one, kind 1. The audio pin gives 2 in a later test, and the file
    // dialog asks with 9.
    EXPECT_EQ(dialog.CodecKind(), 1);
    EXPECT_EQ(opened, std::vector<std::wstring>{L"1 {5A515658-0000-0010-8000-00AA00389B71}"});
}

// Where a control of the dialog lies, in its client area.
RECT PlaceOf(HWND dialog, int id) {
    RECT r{};
    HWND control = GetDlgItem(dialog, id);
    GetWindowRect(control, &r);
    // GetWindowRect answers in screen coordinates, so both corners are converted before they can
    // be compared with the client area.
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// The height the control's text takes, in the control's font and width.
int NeededHeight(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    std::wstring text = uitest::TextOf(control);
    HDC dc = GetDC(control);
    // A fresh device context has the default font, so the control's own is selected for measuring
    // and the old one is put back before the release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT place = PlaceOf(dialog, id);
    // The width is fixed to that of the control. With DT_CALCRECT nothing is drawn, and
    // DT_WORDBREAK lets the text grow only downwards, so the bottom becomes the height needed.
    RECT r{0, 0, place.right - place.left, 0};
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return r.bottom - r.top;
}

// The whole explanation and the whole label show above the pin list, inside
// the dialog without its details; the information box comes below them.
void ExpectTextsShowWhole(CDlgErrorMedia& dialog, const wchar_t* descriptionKey) {
    const HWND hwnd = dialog.m_hWnd;
    EXPECT_EQ(uitest::TextOf(GetDlgItem(hwnd, IDC_ST_DESC)),
              CUILanguage::GetInstance().GetText(descriptionKey, L"STRINGTABLE"));
    // The client area is compared as it is now, so this must run while the details are hidden;
    // otherwise the information box would lie inside it.
    RECT client{};
    GetClientRect(hwnd, &client);
    const RECT description = PlaceOf(hwnd, IDC_ST_DESC), label = PlaceOf(hwnd, IDC_STATIC_MORE),
               pins = PlaceOf(hwnd, IDC_CB_PINS), info = PlaceOf(hwnd, IDC_EDIT_INFO);
    EXPECT_GE(description.bottom - description.top, NeededHeight(hwnd, IDC_ST_DESC));
    EXPECT_GT(NeededHeight(hwnd, IDC_ST_DESC), 34) << "the explanation takes several lines";
    EXPECT_GE(label.bottom - label.top, NeededHeight(hwnd, IDC_STATIC_MORE));
    EXPECT_LE(description.bottom, label.top);
    EXPECT_LE(label.bottom, pins.top);
    EXPECT_LE(pins.top + 24, client.bottom) << "the pin list shows without the details";
    EXPECT_GE(info.top, client.bottom) << "the information box shows only with the details";
}

// Opens four dialogs in turn: one for pins and one for a file to check the texts, one whose codec
// page fails to open, and one with no codec page to offer. Each is ended with the close button and
// must return 0.
TEST_F(ErrorMediaTest, ExplanationsShowWholeAndFindCodecNeedsAPage) {
    {
        CDlgErrorMediaType dialog(SampleDeadEnds(), nullptr);
        Steps steps({[&] {
            ExpectTextsShowWhole(dialog, L"IDS_ERRORMEDIA_DESC_MEDIA");
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDC_BTN_CODEC)));
            Press(dialog.m_hWnd, IDC_BTN_CLOSE);
        }});
        EXPECT_EQ(dialog.DoModal(), 0);
    }
    {
        const std::string path = mediatest::TempDir() + "/texts.xyz";
        std::ofstream(path, std::ios::binary) << std::string(100, 'B');
        CDlgErrorMediaFile dialog(vek::PathFromNative(path), nullptr);
        Steps steps({[&] {
            ExpectTextsShowWhole(dialog, L"IDS_ERRORMEDIA_DESC_FILE");
            Press(dialog.m_hWnd, IDC_BTN_CLOSE);
        }});
        EXPECT_EQ(dialog.DoModal(), 0);
    }
    // A page that does not open leaves the dialog open (and the media with it).
    connectedAnswers = {true};
    pageOpens = false;
    {
        CDlgErrorMediaType dialog(SampleDeadEnds(), nullptr);
        // The close comes in a step of its own, so that it runs only after the failed codec
        // request has left the dialog open.
        Steps steps({[&] { Press(dialog.m_hWnd, IDC_BTN_CODEC); },
                     [&] {
                         EXPECT_TRUE(IsWindow(dialog.m_hWnd));
                         Press(dialog.m_hWnd, IDC_BTN_CLOSE);
                     }});
        EXPECT_EQ(dialog.DoModal(), 0);
        // The earlier dialogs were closed without a request, so the one entry comes from this
        // press.
        EXPECT_EQ(opened.size(), 1u);
    }
    // No codec page named at all: the button is off.
    codecPage = false;
    {
        CDlgErrorMediaType dialog(SampleDeadEnds(), nullptr);
        Steps steps({[&] {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDC_BTN_CODEC)));
            Press(dialog.m_hWnd, IDC_BTN_CLOSE);
        }});
        EXPECT_EQ(dialog.DoModal(), 0);
    }
}

// With no sound device a codec cannot help a PCM pin, so choosing that pin must end the dialog
// without a button press. No step closes it: DoModal returns only because of the selection.
TEST_F(ErrorMediaTest, PcmPinWithoutSoundDeviceEndsTheDialogAtOnce) {
    audioOutput = false;
    CDlgErrorMediaType dialog(SampleDeadEnds(), nullptr);
    Steps steps({[&] {
        // The first pin is video: the dialog stays; the audio pin ends it.
        EXPECT_TRUE(IsWindow(dialog.m_hWnd));
        dialog.m_comboPins.SetCurSel(1);
        // SetCurSel does not notify the dialog, so the change is sent by hand; handling it ends
        // the dialog.
        SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CB_PINS, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(dialog.m_comboPins.m_hWnd));
    }});
    EXPECT_EQ(dialog.DoModal(), 0);
    // The kind already belongs to the newly chosen audio pin although the dialog has closed.
    EXPECT_EQ(dialog.CodecKind(), 2);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ErrorMediaTest, FileDialogShowsTheBytesAndAsksForTheExtension) {
    const std::string path = mediatest::TempDir() + "/broken.xyz";
    std::ofstream(path, std::ios::binary) << std::string(700, 'A');
    // The one false is used up by the first press; the empty list then answers false as well, so
    // both presses show the box.
    connectedAnswers = {false};
    // One answer for each press: Abort leaves the dialog open for the second step, and Ignore
    // opens the page and ends it.
    boxAnswers = {IDABORT, IDIGNORE};
    CDlgErrorMediaFile dialog(vek::PathFromNative(path), nullptr);
    Steps steps({
        [&] {
            // A file has no pins to choose from, so the list is off.
            EXPECT_FALSE(IsWindowEnabled(dialog.m_comboPins.m_hWnd));
            const std::wstring info = dialog.InfoText();
            EXPECT_TRUE(Contains(info, L"FileName : broken.xyz\r\nHeader Data : \r\n41 41 "));
            Press(dialog.m_hWnd, IDC_BTN_CODEC); // Abort: stays open
        },
        [&] {
            EXPECT_TRUE(IsWindow(dialog.m_hWnd));
            Press(dialog.m_hWnd, IDC_BTN_CODEC); // Ignore: opens the page
        },
    });
    EXPECT_EQ(dialog.DoModal(), CDlgErrorMedia::kResultCodecPageOpened);
    // No listed format matches a file full of 'A', so the GUID is made from the extension "xyz".
    EXPECT_EQ(opened, std::vector<std::wstring>{L"9 {5A595820-0000-0000-0000-FFFFFFFFFFFF}"});

    // A file that cannot be read must still give a dialog that opens and closes normally.
    CDlgErrorMediaFile closed(L"/nonexistent.avi", nullptr);
    Steps close({[&] { Press(closed.m_hWnd, IDC_BTN_CLOSE); }});
    EXPECT_EQ(closed.DoModal(), 0);
}

// A real graph: an AVI whose only stream, its video, has a code that nothing
// decodes cannot be rendered; the graph reports the standard render failure
// (as one of a file that no source reads), and the file dialog shows the
// file's bytes.
TEST_F(ErrorMediaTest, UnplayableFileOfARealGraphGetsTheFileDialog) {
    const std::string made = mediatest::MakeMedia(
        "fmp4.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1", "-c:v", "mpeg4", "-vtag", "FMP4"});
    if (made.empty()) GTEST_SKIP() << "ffmpeg cannot make the file";
    // The code is written twice (stream header and bitmap header): both get
    // one that nothing decodes.
    std::string bytes;
    {
        std::ifstream in(made, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The new code has the same four bytes of length, so sizes and offsets in the file stay right.
    // Searching again from the same place ends, as the replacement does not contain the old code.
    for (size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at)) bytes.replace(at, 4, "QZXV");
    const std::string file = mediatest::TempDir() + "/unknown-fourcc.avi";
    std::ofstream(file, std::ios::binary) << bytes;

    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphStandard graph(&host, settings.get());
    const std::wstring path = vek::text::Utf8ToWide(file);
    bool network = false;
    ASSERT_TRUE(graph.CreateGraph(CheckMediaFormat(path, &network), nullptr, messages.Wnd()));
    // The failure has to show in three ways: as the result 81, in RenderFoundNoMedia, and as an
    // error message with 81 in wParam sent to the window.
    EXPECT_EQ(graph.OpenMedia(path.c_str(), 0), 81);
    EXPECT_TRUE(graph.RenderFoundNoMedia());
    bool reported = false;
    // The whole queue is read before the graph is closed, and one matching message among the
    // others is enough.
    for (const MSG& m : messages.Drain()) reported = reported || (m.message == WM_VEK_ERRORMSG && m.wParam == 81);
    graph.CloseGraph();
    EXPECT_TRUE(reported);

    connectedAnswers = {true};
    CDlgErrorMediaFile dialog(path, nullptr);
    Steps steps({[&] {
        // 52 49 46 46 are the letters "RIFF", the start of the AVI file.
        EXPECT_TRUE(Contains(dialog.InfoText(), L"FileName : unknown-fourcc.avi\r\nHeader Data : \r\n52 49 46 46 "));
        Press(dialog.m_hWnd, IDC_BTN_CODEC);
    }});
    EXPECT_EQ(dialog.DoModal(), CDlgErrorMedia::kResultCodecPageOpened);
    // The expected value comes from the same function the dialog's request is compared with; the
    // next line pins it to the fixed GUID of an AVI file, so both cannot be wrong together.
    EXPECT_EQ(opened, std::vector<std::wstring>{L"9 " + CodecGuidTextForFile(path)});
    EXPECT_EQ(CodecGuidTextForFile(path), L"{E436EB88-524F-11CE-9F53-0020AF0BA770}") << "an AVI file";
}

// The codec search of a network address probes it (a download) on a thread
// of its own: a server that never answers holds neither the button nor the
// dialog's close, and the close ends the probe; a server that answers has
// the page asked for with the format the probe found.
TEST_F(ErrorMediaTest, CodecSearchOfANetworkAddressLeavesTheDialogFree) {
    {
        // Declared outside the dialog's block, so the server is still there to tell, after the
        // dialog is gone, whether the probe has left it.
        dialogs_test::SilentSite site;
        {
            CDlgErrorMediaFile dialog(site.Url("/silent.avi"), nullptr);
            std::chrono::milliseconds pressed{};
            std::chrono::steady_clock::time_point closed{};
            Steps steps({[&] {
                const auto start = std::chrono::steady_clock::now();
                Press(dialog.m_hWnd, IDC_BTN_CODEC);
                // Measures the button press alone: had the probe run inside the press, the silent
                // server would have held it up.
                pressed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                // The close must hit a probe that is under way, so the step waits until the server
                // has been asked. Pumping messages meanwhile keeps the dialog working.
                EXPECT_TRUE(uitest::PumpUntil([&] { return site.Asked() > 0; }, vektest::ScaledWaitMs(10000)));
                EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_BTN_CODEC))) << "the search runs";
                closed = std::chrono::steady_clock::now();
                Press(dialog.m_hWnd, IDC_BTN_CLOSE);
            }});
            EXPECT_EQ(dialog.DoModal(), 0);
            // Runs from just before the close button to the return of DoModal, so waiting for the
            // probe at the end would count too.
            const auto taken = std::chrono::steady_clock::now() - closed;
            // Without this, a step that never finished could leave the times at their starting
            // values and the limits below would prove nothing.
            EXPECT_TRUE(steps.AllRan());
            EXPECT_LE(pressed, vektest::ScaledWait(std::chrono::seconds(1)));
            EXPECT_LE(taken, vektest::ScaledWait(std::chrono::seconds(1)));
            EXPECT_TRUE(opened.empty());
        }
        EXPECT_TRUE(site.WaitLeft(vektest::ScaledWaitMs(1000))) << "the probe went on after the dialog closed";
    }

    // A served AVI: the page is asked for once the probe has read the
    // server, with the GUID of what it found (no network format has one of
    // its own: the name's extension gives it).
    dialogs_test::SilentSite site;
    // The length 16 keeps the zero bytes in the string. The literal is split before "AVI" because
    // the 'A' would otherwise be read as one more hex digit of \x00.
    site.Serve("/clip.bin", std::string("RIFF\x00\x10\x00\x00" "AVI LIST", 16) + std::string(4096, '\0'));
    int askedWhenOpened = 0;
    // Replaces the fixture's callback to note as well how often the server had been asked at the
    // moment the page was opened, which a check after the dialog could not tell.
    TheErrorMediaHost().openCodecPage = [&](int kind, const std::wstring& guid) {
        askedWhenOpened = site.Asked();
        opened.push_back(std::to_wstring(kind) + L" " + guid);
        return 1;
    };
    connectedAnswers = {true};
    CDlgErrorMediaFile dialog(site.Url("/clip.bin"), nullptr);
    Steps steps({[&] { Press(dialog.m_hWnd, IDC_BTN_CODEC); }});
    EXPECT_EQ(dialog.DoModal(), CDlgErrorMedia::kResultCodecPageOpened);
    // "bin" becomes " BIN" and so 4E494220, by the same rule as for a local file.
    EXPECT_EQ(opened, std::vector<std::wstring>{L"9 {4E494220-0000-0000-0000-FFFFFFFFFFFF}"});
    EXPECT_GE(askedWhenOpened, 1) << "the page was asked for before the probe had read the server";
}

class ErrorMediaScreenshot : public dialogs_test::DialogQt {};

TEST_F(ErrorMediaScreenshot, ForReview) {
    // One picture per run: taking it pumps messages, which runs later steps.
    for (const char* name : {"dialogs-error-type.png", "dialogs-error-type-details.png"}) {
        // The picture's name decides whether the details are opened before it is taken.
        const bool details = std::string(name).find("details") != std::string::npos;
        CDlgErrorMediaType dialog(SampleDeadEnds(), nullptr);
        Steps steps({[&] {
            if (details) Press(dialog.m_hWnd, IDC_BTN_MORE);
            EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath(name)));
            Press(dialog.m_hWnd, IDC_BTN_CLOSE);
        }});
        dialog.DoModal();
    }
    const std::string path = mediatest::TempDir() + "/review.xyz";
    // The 25 bytes are printable, so the text column of the details has something to read; the
    // zeros that fill the dump up to 512 show as dots.
    std::ofstream(path, std::ios::binary) << std::string("RIFF....AVI LIST hdrlavih", 25);
    CDlgErrorMediaFile dialog(vek::PathFromNative(path), nullptr);
    Steps steps({[&] {
        Press(dialog.m_hWnd, IDC_BTN_MORE);
        EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-error-file.png")));
        Press(dialog.m_hWnd, IDC_BTN_CLOSE);
    }});
    dialog.DoModal();
}

} // namespace
