// The render-error dialogs.

#include "dialogs/DlgErrorMedia.h"

#include "app/ProgramIdentity.h"
#include "app/ShellUtilities.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "dialogs/AudioEndpointVolumeCallback.h"
#include "engine/RenderErrorDialog.h"
#include "engine/CheckMediaFormat.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/GuidNames.h"
#include "platform/dshow/Guids.h"
#include "platform/text/Case.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace dlg_error_media {

// Text of the static controls other than the header.
constexpr COLORREF kTextColour = RGB(63, 63, 63);
// The header is dark blue on the white dialog: coloured fills of controls do
// not show on every window back end.
constexpr COLORREF kHeaderColour = RGB(0, 74, 115);
// Shared by the separator line and the bullets drawn in OnPaint.
constexpr COLORREF kMarkColour = RGB(90, 90, 90);

// A face strip of four state pictures for a button of the dialog, each the
// button's size: the caption in white on the dialog's blue, lighter while
// hovered, darker and shifted while pressed, on grey when disabled.
HBITMAP MakeFaceStrip(HWND button, const std::wstring& caption, HFONT font) {
    RECT rc{};
    // A button without an area gives no strip; callers must accept null.
    if (!button || !::GetClientRect(button, &rc) || rc.right <= 0 || rc.bottom <= 0) return nullptr;
    const int width = rc.right, height = rc.bottom;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with it would have no colour. For a button 115 wide the strip is 460 wide, and
    // the pressed picture spans 230 to 345.
    HBITMAP strip = ::CreateCompatibleBitmap(screen, width * 4, height);
    ::ReleaseDC(nullptr, screen);
    if (!dc || !strip) {
        if (dc) ::DeleteDC(dc);
        if (strip) ::DeleteObject(strip);
        return nullptr;
    }
    HGDIOBJ oldBitmap = ::SelectObject(dc, strip);
    HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    // The order is the strip's layout: normal, hovered, pressed, disabled. The tests for state 2
    // and state 3 below depend on it.
    const COLORREF fills[4] = {RGB(24, 107, 148), RGB(52, 142, 190), RGB(0, 74, 115), RGB(170, 170, 170)};
    for (int state = 0; state < 4; ++state) {
        RECT part{state * width, 0, (state + 1) * width, height};
        HBRUSH fill = ::CreateSolidBrush(fills[state]);
        ::FillRect(dc, &part, fill);
        ::DeleteObject(fill);
        HBRUSH frame = ::CreateSolidBrush(RGB(0, 74, 115));
        ::FrameRect(dc, &part, frame);
        ::DeleteObject(frame);
        ::SetTextColor(dc, state == 3 ? RGB(235, 235, 235) : RGB(255, 255, 255));
        // The pressed caption moves one pixel right and down, while its frame stays in place.
        const int shift = state == 2 ? 1 : 0;
        RECT text{part.left + shift, part.top + shift, part.right + shift, part.bottom + shift};
        ::DrawTextW(dc, const_cast<LPWSTR>(caption.c_str()), -1, &text,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (oldFont) ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteDC(dc);
    // The bitmap was deselected before its DC was deleted, so it can be selected elsewhere. The
    // caller owns it and must delete it.
    return strip;
}

// These are the dialogs' ways out to the network, the browser, message boxes and the sound system,
// gathered so that they can be replaced through TheErrorMediaHost.
ErrorMediaHost DefaultHost() {
    ErrorMediaHost host;
    host.isInternetConnected = [] { return Yul::IsInternetConnected() != 0; };
    host.openCodecPage = [](int kind, const std::wstring& text) { return OpenCodecPage(kind, text); };
    host.messageBox = [](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
        return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
    };
    // A sound server that answers stands for an audio output device.
    host.hasAudioOutput = [] {
        // The probe is reference counted, so it is given up with Release and not deleted. The
        // result is taken from Register before Unregister undoes it.
        auto* probe = new CAudioEndpointVolumeCallback();
        const bool reachable = probe->Register();
        probe->Unregister();
        probe->Release();
        return reachable;
    };
    host.hasCodecPage = [] { return HasCodecPage(); };
    return host;
}

// The null GUID is answered here, ahead of the name table. The table's names are narrow text and
// are widened for the dump.
std::wstring GuidName(const GUID& guid) {
    if (guid == GUID_NULL) return L"GUID_NULL";
    return vek::text::CodePageToWide(CP_ACP, GuidNames[guid]);
}

void Line(std::wstring& out, const wchar_t* format, std::initializer_list<vek::text::FormatArg> args) {
    out += vek::text::FormatPrintf(format, args);
}

// Values are printed as signed numbers, so a top-down bitmap shows its negative height.
void DumpBitmapHeader(std::wstring& out, const BITMAPINFOHEADER& bih) {
    Line(out, L"[BITMAPINFOHEADER]\n", {});
    Line(out, L"biSize: %d\n", {static_cast<int>(bih.biSize)});
    Line(out, L"biWidth: %d\n", {static_cast<int>(bih.biWidth)});
    Line(out, L"biHeight: %d\n", {static_cast<int>(bih.biHeight)});
    Line(out, L"biPlanes: %d\n", {static_cast<int>(bih.biPlanes)});
    Line(out, L"biBitCount: %d\n", {static_cast<int>(bih.biBitCount)});
    // Small values are numbered modes such as BI_BITFIELDS (3); from 256 up the field is read as
    // four characters. 0x34363248 lies in memory as 48 32 36 34 and prints as H264.
    if (bih.biCompression >= 256) {
        char fourcc[4];
        std::memcpy(fourcc, &bih.biCompression, 4);
        // The four bytes have no terminator, so the length is given explicitly and the precision
        // of the format stops at four.
        Line(out, L"biCompression: %4.4hs\n", {std::string(fourcc, 4)});
    } else {
        Line(out, L"biCompression: %d\n", {static_cast<int>(bih.biCompression)});
    }
    Line(out, L"biSizeImage: %d\n", {static_cast<int>(bih.biSizeImage)});
    Line(out, L"biXPelsPerMeter: %d\n", {static_cast<int>(bih.biXPelsPerMeter)});
    Line(out, L"biYPelsPerMeter: %d\n", {static_cast<int>(bih.biYPelsPerMeter)});
    Line(out, L"biClrUsed: %d\n", {static_cast<int>(bih.biClrUsed)});
    Line(out, L"biClrImportant: %d\n", {static_cast<int>(bih.biClrImportant)});
}

// Looks in the dialog's own section of the language texts, where the button captions are;
// StringTable looks in the shared one.
std::wstring DialogText(const wchar_t* key) {
    return CUILanguage::GetInstance().GetText(key, L"IDD_ERROR_MEDIATYPE2");
}

std::wstring StringTable(const wchar_t* key) { return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE"); }

// The height a text control needs to show the whole of its text, broken into
// lines of the given width as the control breaks it.
int TextHeight(HWND control, int width) {
    std::wstring text;
    // Room for the terminator, which GetWindowTextW writes; the second resize cuts the text back
    // to the characters really copied.
    text.resize(static_cast<size_t>(::GetWindowTextLengthW(control)) + 1);
    text.resize(static_cast<size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    // Zero for an empty control or a missing DC; the callers put a minimum height under the
    // result.
    if (text.empty()) return 0;
    HDC dc = ::GetDC(control);
    if (!dc) return 0;
    // Measured in the control's own font, so the font must be set before the layout is computed.
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    // DT_CALCRECT draws nothing: it keeps the width and moves the bottom down to fit the wrapped
    // lines.
    RECT r{0, 0, width, 0};
    ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r,
                DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return r.bottom - r.top;
}

} // namespace dlg_error_media

ErrorMediaHost& TheErrorMediaHost() {
    // Built on first use and shared by the dialogs and FindCodecOnline.
    static ErrorMediaHost host = dlg_error_media::DefaultHost();
    return host;
}

void ResetErrorMediaHost() { TheErrorMediaHost() = dlg_error_media::DefaultHost(); }

std::wstring GuidText(const GUID& guid) {
    wchar_t text[64] = {};
    // A GUID's text is 38 characters with its braces, plus a terminator, so 64 is ample.
    StringFromGUID2(guid, text, 64);
    return text;
}

// Asks until there is a connection or the user decides: Abort gives up, Ignore tries the page
// anyway, Retry checks the connection again. True means the page was opened, and callers close
// their dialog on that alone.
bool FindCodecOnline(HWND owner, int kind, const std::wstring& guidText) {
    ErrorMediaHost& host = TheErrorMediaHost();
    bool connected = host.isInternetConnected();
    while (!connected) {
        const int answer = host.messageBox(owner, dlg_error_media::StringTable(L"IDS_INTERNETCON_RETRY"),
                                           GetProductDisplayName(), MB_ABORTRETRYIGNORE | MB_ICONINFORMATION);
        if (answer == IDABORT) return false;
        if (answer == IDIGNORE) break;
        connected = host.isInternetConnected();
    }
    // A page that did not open (none named, no browser) is not reported as
    // opened: the dialog stays and the media stays open.
    return host.openCodecPage(kind, guidText) != 0;
}

// Writes the general fields first, then the format block if its type is known and it is long
// enough. An unknown or short block leaves just the general part. Lines end in a bare newline,
// which AppendInfo converts.
std::wstring FormatMediaTypeDump(const AM_MEDIA_TYPE& type) {
    using dlg_error_media::Line;
    std::wstring out;
    Line(out, L"[AM_MEDIA_TYPE]\n", {});
    // The rows refer to the fields of the type passed in and are used at once, so nothing is
    // copied.
    const struct {
        const wchar_t* format;
        const GUID& guid;
    } guids[] = {{L"majortype: %s %s\n", type.majortype},
                 {L"subtype: %s %s\n", type.subtype},
                 {L"formattype: %s %s\n", type.formattype}};
    for (const auto& g : guids) Line(out, g.format, {dlg_error_media::GuidName(g.guid), GuidText(g.guid)});
    Line(out, L"bFixedSizeSamples: %d\n", {static_cast<int>(type.bFixedSizeSamples)});
    Line(out, L"bTemporalCompression: %d\n", {static_cast<int>(type.bTemporalCompression)});
    Line(out, L"lSampleSize: %d\n", {static_cast<int>(type.lSampleSize)});
    Line(out, L"cbFormat: %d\n", {static_cast<int>(type.cbFormat)});
    Line(out, L"\n", {});

    const BYTE* block = type.pbFormat;
    // A null block counts as length 0, whatever cbFormat says, so each size test below fails and
    // no pointer is followed.
    const ULONG size = block ? type.cbFormat : 0;
    const bool vih = type.formattype == FORMAT_VideoInfo && size >= sizeof(VIDEOINFOHEADER);
    const bool vih2 = type.formattype == FORMAT_VideoInfo2 && size >= sizeof(VIDEOINFOHEADER2);
    if (vih || vih2) {
        VIDEOINFOHEADER v{};
        // Both video headers begin with the same fields, from rcSource to AvgTimePerFrame, so this
        // copy of the part before bmiHeader serves for either. Copying also avoids reading the
        // byte block through a misaligned pointer.
        std::memcpy(&v, block, offsetof(VIDEOINFOHEADER, bmiHeader));
        Line(out, L"[VIDEOINFOHEADER]\n", {});
        Line(out, L"rcSource: (%d,%d)-(%d,%d)\n",
             {static_cast<int>(v.rcSource.left), static_cast<int>(v.rcSource.top),
              static_cast<int>(v.rcSource.right), static_cast<int>(v.rcSource.bottom)});
        Line(out, L"rcTarget: (%d,%d)-(%d,%d)\n",
             {static_cast<int>(v.rcTarget.left), static_cast<int>(v.rcTarget.top),
              static_cast<int>(v.rcTarget.right), static_cast<int>(v.rcTarget.bottom)});
        Line(out, L"dwBitRate: %d\n", {static_cast<int>(v.dwBitRate)});
        Line(out, L"dwBitErrorRate: %d\n", {static_cast<int>(v.dwBitErrorRate)});
        // In units of 100 ns: 400000 is 40 ms, or 25 frames per second.
        Line(out, L"AvgTimePerFrame: %I64d\n", {static_cast<long long>(v.AvgTimePerFrame)});
        // Only the place of the bitmap header differs: the second form has its interlace and
        // aspect fields in front of it. Each branch fills bih, and the dump below is shared.
        BITMAPINFOHEADER bih{};
        if (vih2) {
            VIDEOINFOHEADER2 v2{};
            std::memcpy(&v2, block, sizeof v2);
            Line(out, L"[VIDEOINFOHEADER2]\n", {});
            Line(out, L"dwInterlaceFlags: 0x%08x\n", {static_cast<unsigned>(v2.dwInterlaceFlags)});
            Line(out, L"dwCopyProtectFlags: 0x%08x\n", {static_cast<unsigned>(v2.dwCopyProtectFlags)});
            Line(out, L"dwPictAspectRatioX: %d\n", {static_cast<int>(v2.dwPictAspectRatioX)});
            Line(out, L"dwPictAspectRatioY: %d\n", {static_cast<int>(v2.dwPictAspectRatioY)});
            Line(out, L"dwControlFlags: 0x%08x\n", {static_cast<unsigned>(v2.dwControlFlags)});
            Line(out, L"dwReserved2: 0x%08x\n", {static_cast<unsigned>(v2.dwReserved2)});
            bih = v2.bmiHeader;
        } else {
            std::memcpy(&bih, block + offsetof(VIDEOINFOHEADER, bmiHeader), sizeof bih);
        }
        Line(out, L"\n", {});
        dlg_error_media::DumpBitmapHeader(out, bih);
    } else if (type.formattype == FORMAT_WaveFormatEx && size >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX w{};
        std::memcpy(&w, block, sizeof w);
        Line(out, L"[WAVEFORMATEX]\n", {});
        Line(out, L"wFormatTag: 0x%04x\n", {static_cast<unsigned>(w.wFormatTag)});
        Line(out, L"nChannels: %d\n", {static_cast<int>(w.nChannels)});
        Line(out, L"nSamplesPerSec: %d\n", {static_cast<int>(w.nSamplesPerSec)});
        Line(out, L"nAvgBytesPerSec: %d\n", {static_cast<int>(w.nAvgBytesPerSec)});
        Line(out, L"nBlockAlign: %d\n", {static_cast<int>(w.nBlockAlign)});
        Line(out, L"wBitsPerSample: %d\n", {static_cast<int>(w.wBitsPerSample)});
        // For plain PCM the cbSize field carries no meaning, so it is ignored there.
        if (w.wFormatTag != WAVE_FORMAT_PCM && w.cbSize != 0) {
            Line(out, L"cbSize: %d (extra bytes)\n", {static_cast<int>(w.cbSize)});
            // 22 is the number of bytes the extensible form adds to WAVEFORMATEX. cbSize is just
            // the block's own claim, so the real length is checked as well before the larger
            // structure is copied.
            if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && w.cbSize == 22 && size >= sizeof(WAVEFORMATEXTENSIBLE)) {
                WAVEFORMATEXTENSIBLE x{};
                std::memcpy(&x, block, sizeof x);
                Line(out, L"[WAVEFORMATEXTENSIBLE]\n", {});
                // Both names belong to one union field; with no bits per sample, as in compressed
                // formats, it holds the samples per block.
                Line(out, w.wBitsPerSample ? L"wValidBitsPerSample: %d\n" : L"wSamplesPerBlock: %d\n",
                     {static_cast<int>(x.Samples.wValidBitsPerSample)});
                Line(out, L"dwChannelMask: 0x%08x\n", {static_cast<unsigned>(x.dwChannelMask)});
                Line(out, L"SubFormat: %s\n", {GuidText(x.SubFormat)});
            } else if (w.wFormatTag == 0x2000 && w.cbSize == 5 && size >= sizeof(WAVEFORMATEX) + 5) {
                // The five extra bytes directly follow the WAVEFORMATEX, one value each, which the
                // size test above has made sure of.
                const BYTE* ac3 = block + sizeof(WAVEFORMATEX);
                Line(out, L"[DOLBYAC3WAVEFORMAT]\n", {});
                Line(out, L"bBigEndian: %d\n", {static_cast<int>(ac3[0])});
                Line(out, L"bsid: %d\n", {static_cast<int>(ac3[1])});
                Line(out, L"lfeon: %d\n", {static_cast<int>(ac3[2])});
                Line(out, L"copyrightb: %d\n", {static_cast<int>(ac3[3])});
                Line(out, L"nAuxBitsCode: %d\n", {static_cast<int>(ac3[4])});
            }
        }
        Line(out, L"\n", {});
    }
    return out;
}

// Prints the file name and the first 512 bytes as hex and text. If the file cannot be opened, the
// result ends after the name.
std::wstring FormatFileHeaderDump(const std::wstring& path) {
    using dlg_error_media::Line;
    std::wstring out;
    Line(out, L"--------------------\n", {});
    Line(out, L"BINARY INFO\n", {});
    Line(out, L"--------------------\n", {});
    Line(out, L"FileName : %s\n", {Yul::GetFileNameFromPath(path)});
    FILE* file = std::fopen(vek::PathToNative(path).c_str(), "rb");
    if (!file) return out;
    Line(out, L"Header Data : \n", {});
    // Zeroed in advance, so a file shorter than 512 bytes still gives 32 full rows, the rest shown
    // as 00 and dots. That is why the count read is not needed.
    unsigned char bytes[512] = {};
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    (void)got;
    std::fclose(file);
    static const wchar_t kHex[] = L"0123456789abcdef";
    for (int row = 0; row < 32; ++row) {
        std::wstring hex, chars;
        for (int i = 0; i < 16; ++i) {
            // Row 2, column 3 is byte 35. A byte 0x4f adds "4f " to the left part and O to the
            // right.
            const unsigned char b = bytes[row * 16 + i];
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
            hex += L' ';
            chars += (b >= 0x20 && b <= 0x7F) ? static_cast<wchar_t>(b) : L'.';
        }
        Line(out, L"%s %s\n", {hex, chars});
    }
    return out;
}

// Runs the format check on the calling thread. The network flag is required by the call but not
// used here.
std::wstring CodecGuidTextForFile(const std::wstring& path) {
    bool network = false;
    return CodecGuidTextForFormat(path, CheckMediaFormat(path, &network));
}

// Gives the GUID text the codec page is asked for. Some format codes have a fixed GUID; the others
// get one built from the file extension.
std::wstring CodecGuidTextForFormat(const std::wstring& path, int formatCode) {
    switch (formatCode) {
    case 5: return L"{E436EB88-524F-11CE-9F53-0020AF0BA770}";
    case 16: return L"{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}";
    case 25: return L"{D2855FA9-61A7-4DB0-B979-71F297C17A04}";
    case 31: return L"{57428EC6-C2B2-44A2-AA9C-28F0B6A5C48E}";
    case 32: return L"{1AC0BEBD-4D2B-45AD-BCEB-F2C41C5E3788}";
    case 36: return L"{8F85C35B-FFCC-4B5A-A0C8-A84D7D379D54}";
    default: break;
    }
    std::wstring extension = Yul::GetFileExtension(path);
    // Upper case, so that mkv and MKV ask for the same codec.
    for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towupper(c));
    DWORD first = 0;
    // Takes the last four characters from the end backwards, so the last one lands in the highest
    // byte; a dot or a missing character becomes a space. For mkv the bytes are 56 4B 4D 20, so
    // the first field is 564B4D20.
    for (int i = 0; i < 4; ++i) {
        BYTE b = 0x20;
        if (static_cast<size_t>(i) < extension.size()) {
            const wchar_t c = extension[extension.size() - 1 - i];
            if (c != L'.') b = static_cast<BYTE>(c & 0xFF);
        }
        first = (first << 8) | b;
    }
    // The rest of the GUID is fixed, so mkv gives {564B4D20-0000-0000-0000-FFFFFFFFFFFF}.
    GUID guid{first, 0, 0, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    return GuidText(guid);
}

// =================== the shared dialog ===================

BEGIN_MESSAGE_MAP(CDlgErrorMedia, CDialog)
ON_CBN_SELCHANGE(IDC_CB_PINS, OnSelChangePins)
ON_BN_CLICKED(IDC_BTN_CODEC, OnCodec)
ON_BN_CLICKED(IDC_BTN_MORE, OnMore)
ON_BN_CLICKED(IDC_BTN_CLOSE, OnClose)
ON_WM_CTLCOLOR()
ON_WM_PAINT()
END_MESSAGE_MAP()

void CDlgErrorMedia::RegisterTemplate() {
    // The constructor calls this for each dialog, but the template is registered once.
    static std::once_flag once;
    std::call_once(once, [] {
        // Positions in dialog units of the 8-point font; OnInitDialog places
        // everything in pixels.
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 358;
        t.cy = 280;
        t.caption = L"Find Codec";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        const DWORD child = WS_CHILD | WS_VISIBLE;
        // The buttons are owner-drawn because their look comes from the strips MakeButtonFaces
        // hands them.
        const DWORD face = child | WS_TABSTOP | BS_OWNERDRAW;
        // The message edit at the end lacks WS_VISIBLE: it stays hidden and just carries the text
        // of SetMessage.
        t.items = {
            DialogItemTemplate{WC_STATICW, L"", IDC_ST_HEADER, child | SS_LEFT | SS_CENTERIMAGE, 0, 13, 10,
                               240, 16, 0},
            DialogItemTemplate{WC_STATICW, L"", IDC_ST_DESC, child | SS_LEFT, 0, 20, 46, 235, 24, 0},
            DialogItemTemplate{WC_STATICW, L"", IDC_STATIC_MORE, child | SS_LEFT, 0, 20, 70, 235, 16, 0},
            DialogItemTemplate{WC_COMBOBOXW, L"", IDC_CB_PINS,
                               child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 20, 90, 235, 100, 0},
            DialogItemTemplate{WC_BUTTONW, L"Find Codec", IDC_BTN_CODEC, face, 0, 273, 48, 76, 20, 0},
            DialogItemTemplate{WC_BUTTONW, L"Show Details", IDC_BTN_MORE, face, 0, 273, 72, 76, 20, 0},
            DialogItemTemplate{WC_BUTTONW, L"Close", IDC_BTN_CLOSE, face, 0, 303, 96, 46, 20, 0},
            DialogItemTemplate{WC_EDITW, L"", IDC_EDIT_INFO,
                               child | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                   ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                               0, 8, 130, 342, 140, 0},
            DialogItemTemplate{WC_EDITW, L"", IDC_EDIT_MESSAGE, WS_CHILD | ES_AUTOHSCROLL, 0, 0, 0, 10, 10,
                               0},
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_ERROR_MEDIATYPE2), t);
    });
}

// bulletOffset acts as a flag: nonzero for the dialog with pins, 0 for the file dialog. It picks
// the default height of the label and of the second bullet.
CDlgErrorMedia::CDlgErrorMedia(CWnd* parent, int bulletOffset) : CDialog(IDD, parent), m_bulletOffset(bulletOffset) {
    RegisterTemplate();
}

CDlgErrorMedia::~CDlgErrorMedia() {
    FreeButtonFaces();
}

// May be called before the window exists: the text then waits in m_message until the first data
// exchange puts it in the control.
void CDlgErrorMedia::SetMessage(const std::wstring& text) {
    m_message = text;
    if (GetSafeHwnd()) UpdateData(FALSE);
}

void CDlgErrorMedia::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CB_PINS, m_comboPins);
    DDX_Control(pDX, IDC_EDIT_INFO, m_editInfo);
    DDX_Text(pDX, IDC_EDIT_MESSAGE, m_message);
}

// The order matters. Translation comes before the button faces, which read the captions from the
// controls, and the controls get their pixel sizes first, because a strip takes its size from its
// button. Derived classes call this before setting their own texts.
BOOL CDlgErrorMedia::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);

    // Window 537 x 255 at its place, then the controls in client pixels.
    SetWindowPos(nullptr, 0, 0, 537, 255, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read after the window was resized, because the width of the information box depends on it.
    CRect client;
    GetClientRect(&client);
    // The label sits lower in the file dialog, which has no pin to choose.
    const int labelTop = m_bulletOffset ? 104 : 115;
    const struct {
        int id, x, y, cx, cy;
    } places[] = {
        {IDC_ST_HEADER, 20, 14, 360, 30},
        {IDC_ST_DESC, 32, 71, 350, 34},
        {IDC_STATIC_MORE, 32, labelTop, 350, 30},
        {IDC_CB_PINS, 32, labelTop + 34, 350, 200},
        {IDC_BTN_CODEC, 408, 74, 115, 31},
        {IDC_BTN_MORE, 408, 111, 115, 31},
        {IDC_BTN_CLOSE, 453, 148, 70, 31},
        {IDC_EDIT_INFO, 10, 195, client.Width() - 20, 205},
    };
    for (const auto& p : places)
        ::SetWindowPos(::GetDlgItem(m_hWnd, p.id), nullptr, p.x, p.y, p.cx, p.cy, SWP_NOZORDER | SWP_NOACTIVATE);

    // A negative height is that of the characters alone; the positive heights below include the
    // font's internal leading.
    m_fontHeader.CreateFont(-15, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            ANTIALIASED_QUALITY, DEFAULT_PITCH, L"MS Sans Serif");
    m_fontDescription.CreateFont(11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    m_fontLabel.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"MS Sans Serif");
    const struct {
        int id;
        HFONT font;
    } fonts[] = {
        {IDC_ST_HEADER, m_fontHeader}, {IDC_ST_DESC, m_fontDescription}, {IDC_STATIC_MORE, m_fontLabel}};
    // A control does not take over the font it is sent, so the fonts are members and last as long
    // as the dialog.
    for (const auto& f : fonts)
        ::SendMessageW(::GetDlgItem(m_hWnd, f.id), WM_SETFONT, reinterpret_cast<WPARAM>(f.font), 0);
    // Kept as a member because OnCtlColor hands it out with each message.
    m_brushWhite.CreateSolidBrush(RGB(255, 255, 255));
    MakeButtonFaces();
    // Without a codec page to open the button would only close the dialog.
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_CODEC), TheErrorMediaHost().hasCodecPage() ? TRUE : FALSE);

    // Starts collapsed; LayOutTexts reads this flag to choose the window height.
    m_expanded = false;
    LayOutTexts();
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return TRUE;
}

// Takes language keys, not texts. The layout is done again because the heights depend on the new
// texts.
void CDlgErrorMedia::SetTexts(const wchar_t* headerKey, const wchar_t* descriptionKey, const wchar_t* labelKey) {
    SetDlgItemText(IDC_ST_HEADER, dlg_error_media::StringTable(headerKey));
    SetDlgItemText(IDC_ST_DESC, dlg_error_media::StringTable(descriptionKey));
    SetDlgItemText(IDC_STATIC_MORE, dlg_error_media::StringTable(labelKey));
    LayOutTexts();
}

// Works in client pixels from top to bottom, each position following from the one above, then
// sizes the window. It can be repeated after a text change and keeps the details open or closed as
// they were.
void CDlgErrorMedia::LayOutTexts() {
    // The description and the label run down the left of the separator at
    // x = 395, each as tall as its text; the pin list follows the label. The
    // dialog grows when the texts need more than its usual height, and the
    // information box (shown with the details) starts below all of it.
    constexpr int kTextLeft = 32, kTextWidth = 350, kDescriptionTop = 71, kPinsHeight = 24;
    // The lower edge of the Close button, 179.
    constexpr int kButtonsBottom = 148 + 31;
    HWND description = ::GetDlgItem(m_hWnd, IDC_ST_DESC);
    HWND label = ::GetDlgItem(m_hWnd, IDC_STATIC_MORE);
    HWND pins = ::GetDlgItem(m_hWnd, IDC_CB_PINS);
    HWND info = ::GetDlgItem(m_hWnd, IDC_EDIT_INFO);
    // At least 34, and otherwise the measured text with two pixels to spare.
    const int descriptionHeight = std::max(34, dlg_error_media::TextHeight(description, kTextWidth) + 2);
    // With the minimum description the next free place is 71 + 34 + 8 = 113: the file dialog keeps
    // its 115, while the pin dialog moves from 104 to 113. A description 60 high pushes both to
    // 139.
    const int labelTop = std::max(m_bulletOffset ? 104 : 115, kDescriptionTop + descriptionHeight + 8);
    const int labelHeight = std::max(16, dlg_error_media::TextHeight(label, kTextWidth) + 2);
    const int pinsTop = labelTop + labelHeight + 4;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    ::SetWindowPos(description, nullptr, kTextLeft, kDescriptionTop, kTextWidth, descriptionHeight, flags);
    ::SetWindowPos(label, nullptr, kTextLeft, labelTop, kTextWidth, labelHeight, flags);
    ::SetWindowPos(pins, nullptr, kTextLeft, pinsTop, kTextWidth, 200, flags);

    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // Title bar and borders; it converts between the window heights of the constants and the
    // client positions computed here.
    const int frame = window.Height() - client.Height();
    // The largest of three needs: the usual height, the pin list with a margin, and the buttons
    // with a margin, which is 179 + 12 = 191.
    const int collapsedClient =
        std::max({kCollapsedHeight - frame, pinsTop + kPinsHeight + 12, kButtonsBottom + 12});
    m_collapsedHeight = collapsedClient + frame;
    // The details add the same amount whatever the texts need. The information box starts at the
    // lower edge of the collapsed client area, so it is hidden by being outside the window and
    // needs no show or hide call.
    m_expandedHeight = m_collapsedHeight + (kExpandedHeight - kCollapsedHeight);
    ::SetWindowPos(info, nullptr, 10, collapsedClient, client.Width() - 20,
                   kExpandedHeight - kCollapsedHeight - 15, flags);
    SetWindowPos(nullptr, 0, 0, window.Width(), m_expanded ? m_expandedHeight : m_collapsedHeight,
                 SWP_NOMOVE | flags);
}

void CDlgErrorMedia::OnSelChangePins() { ShowInfo(); }
void CDlgErrorMedia::OnCodec() { FindCodec(); }
// Ends with 0, which callers can tell from kResultCodecPageOpened.
void CDlgErrorMedia::OnClose() { EndDialog(0); }

// Changes just the window height; LayOutTexts has already placed the information box.
void CDlgErrorMedia::OnMore() {
    m_expanded = !m_expanded;
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width(), m_expanded ? m_expandedHeight : m_collapsedHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The caption is also painted into the strip, so the text and the picture have to be switched
    // together.
    SetDlgItemText(IDC_BTN_MORE, dlg_error_media::DialogText(m_expanded ? L"IDC_BTN_NOMORE" : L"IDC_BTN_MORE"));
    m_btnMore.SetStateBitmap(m_expanded ? m_faceMoreHide : m_faceMoreShow);
    m_btnMore.Invalidate(FALSE);
}

// Can run again, since the old strips are freed first. The captions are read from the translated
// controls, except for the details button, whose two captions come from the language texts and get
// a strip each.
void CDlgErrorMedia::MakeButtonFaces() {
    FreeButtonFaces();
    const HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    auto face = [&](int id, const std::wstring& caption) {
        return dlg_error_media::MakeFaceStrip(::GetDlgItem(m_hWnd, id), caption, font);
    };
    std::wstring codec, close;
    GetDlgItemText(IDC_BTN_CODEC, codec);
    GetDlgItemText(IDC_BTN_CLOSE, close);
    m_faceCodec = face(IDC_BTN_CODEC, codec);
    m_faceMoreShow = face(IDC_BTN_MORE, dlg_error_media::DialogText(L"IDC_BTN_MORE"));
    m_faceMoreHide = face(IDC_BTN_MORE, dlg_error_media::DialogText(L"IDC_BTN_NOMORE"));
    m_faceClose = face(IDC_BTN_CLOSE, close);
    const struct {
        CCustomButton& button;
        int id;
        HBITMAP strip;
    } buttons[] = {{m_btnCodec, IDC_BTN_CODEC, m_faceCodec},
                   {m_btnMore, IDC_BTN_MORE, m_faceMoreShow},
                   {m_btnClose, IDC_BTN_CLOSE, m_faceClose}};
    for (const auto& b : buttons) {
        // A button already attached is not subclassed a second time; it just gets its new picture.
        if (!b.button.m_hWnd) b.button.SubclassDlgItem(b.id, this);
        b.button.SetStateBitmap(b.strip);
    }
}

// The dialog owns the strips. Each handle is cleared after deletion, so a further call, such as
// the destructor's, finds nothing left to delete.
void CDlgErrorMedia::FreeButtonFaces() {
    for (HBITMAP* strip : {&m_faceCodec, &m_faceMoreShow, &m_faceMoreHide, &m_faceClose}) {
        if (*strip) ::DeleteObject(*strip);
        *strip = nullptr;
    }
}

// Paints the whole background itself: first the white fill with its outlines, then the line and
// the bullets, which the fill would otherwise cover.
void CDlgErrorMedia::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    if (!dc) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Two outlines one pixel apart, filled white.
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(WHITE_BRUSH));
    // These pens and the bullet brush are made for each paint, and the old objects are selected
    // back before they are deleted, because GDI does not delete an object still in use by a DC.
    HPEN outer = ::CreatePen(PS_SOLID, 1, RGB(0, 74, 115));
    HPEN inner = ::CreatePen(PS_SOLID, 1, RGB(24, 107, 148));
    HPEN grey = ::CreatePen(PS_SOLID, 1, dlg_error_media::kMarkColour);
    HGDIOBJ oldPen = ::SelectObject(dc, outer);
    ::Rectangle(dc, client.left, client.top, client.right, client.bottom);
    ::SelectObject(dc, inner);
    ::Rectangle(dc, client.left + 1, client.top + 1, client.right - 1, client.bottom - 1);
    // The line between the texts and the buttons, and the two bullets.
    ::SelectObject(dc, grey);
    ::MoveToEx(dc, 395, 67, nullptr);
    ::LineTo(dc, 395, 182);
    HBRUSH bullet = ::CreateSolidBrush(dlg_error_media::kMarkColour);
    ::SelectObject(dc, bullet);
    // The second bullet stands beside the label, which the layout may have moved down.
    int secondBullet = m_bulletOffset ? 109 : 120;
    // The bullet goes five pixels below the label's top, as the first one at 76 does for the
    // description at 71. A label at 115 gives the default of 120.
    if (HWND label = ::GetDlgItem(m_hWnd, IDC_STATIC_MORE)) {
        RECT place{};
        ::GetWindowRect(label, &place);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
        secondBullet = place.top + 5;
    }
    ::Ellipse(dc, 18, 76, 23, 81);
    ::Ellipse(dc, 18, secondBullet, 23, secondBullet + 5);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(bullet);
    ::DeleteObject(outer);
    ::DeleteObject(inner);
    ::DeleteObject(grey);
    ::EndPaint(m_hWnd, &paint);
}

// The returned brush fills the background behind the controls, so they blend into the white
// dialog. Text is transparent, or it would stand in boxes of its own.
HBRUSH CDlgErrorMedia::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    const int id = wnd ? ::GetDlgCtrlID(wnd->m_hWnd) : 0;
    if (ctlColor == CTLCOLOR_STATIC && dc) {
        dc->SetBkMode(TRANSPARENT);
        if (id == IDC_ST_HEADER) {
            dc->SetTextColor(dlg_error_media::kHeaderColour);
            dc->SetBkColor(RGB(255, 255, 255));
            return m_brushWhite;
        }
        dc->SetTextColor(dlg_error_media::kTextColour);
        dc->SetBkColor(RGB(255, 255, 255));
    }
    return m_brushWhite;
}

// An edit control breaks lines at CR LF, so each newline gets a CR in front: "a\nb" becomes
// "a\r\nb". Text passed in must use bare newlines, or the CR would be doubled.
void CDlgErrorMedia::AppendInfo(const std::wstring& text) {
    std::wstring converted;
    converted.reserve(text.size() + 16);
    for (wchar_t c : text) {
        if (c == L'\n') converted += L'\r';
        converted += c;
    }
    const int length = ::GetWindowTextLengthW(m_editInfo.m_hWnd);
    // An empty selection at the end makes ReplaceSel insert there, leaving the earlier text alone.
    m_editInfo.SetSel(length, length, TRUE);
    m_editInfo.ReplaceSel(converted.c_str());
}

void CDlgErrorMedia::ClearInfo() { m_editInfo.SetWindowText(L""); }

// Read back from the control, so its lines end in CR LF, unlike the text given to AppendInfo.
std::wstring CDlgErrorMedia::InfoText() const {
    std::wstring text;
    GetDlgItemText(IDC_EDIT_INFO, text);
    return text;
}

// =================== pins without a filter ===================

CDlgErrorMediaType::CDlgErrorMediaType(const std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>>& deadEnds,
                                       CWnd* parent)
    : CDlgErrorMedia(parent, 1) {
    // The dialog takes its own copies, so it does not depend on how long the caller's list lives.
    // A null entry ends the list, and entries after it are not shown.
    for (const auto& deadEnd : deadEnds) {
        if (!deadEnd) break;
        auto copy = std::make_unique<CGraphBuilder::DeadEnd>();
        copy->stream = deadEnd->stream;
        copy->filterName = deadEnd->filterName;
        copy->pinName = deadEnd->pinName;
        copy->mediaTypes = deadEnd->mediaTypes;
        copy->path = deadEnd->path;
        m_deadEnds.push_back(std::move(copy));
    }
}

CDlgErrorMediaType::~CDlgErrorMediaType() = default;

BOOL CDlgErrorMediaType::OnInitDialog() {
    CDlgErrorMedia::OnInitDialog();
    SetTexts(L"IDS_RENDER_ERROR_HEAD", L"IDS_ERRORMEDIA_DESC_MEDIA", L"lang_MoreInfoType");
    for (const auto& deadEnd : m_deadEnds) {
        const std::wstring item = deadEnd->filterName + L"::" + deadEnd->pinName;
        const int index = m_comboPins.AddString(item.c_str());
        // The list item holds a bare pointer into m_deadEnds. It stays good because each entry is
        // allocated on its own and the list is filled in the constructor alone.
        m_comboPins.SetItemDataPtr(index, deadEnd.get());
    }
    // Selecting from code sends no change notice, so ShowInfo is called directly. With no pins
    // nothing is selected, and ShowInfo stops after clearing the box.
    m_comboPins.SetCurSel(0);
    ShowInfo();
    return TRUE;
}

// Rebuilds the details of the chosen pin and, on the way, records which codec FindCodec will ask
// for.
void CDlgErrorMediaType::ShowInfo() {
    ClearInfo();
    const int selected = m_comboPins.GetCurSel();
    if (selected < 0) return;
    const auto* deadEnd = static_cast<const CGraphBuilder::DeadEnd*>(m_comboPins.GetItemDataPtr(selected));
    if (!deadEnd) return;
    if (!deadEnd->path.empty()) {
        for (const std::wstring& line : deadEnd->path) AppendInfo(line + L"\n");
        AppendInfo(L"\n");
    }
    ErrorMediaHost& host = TheErrorMediaHost();
    int number = 0;
    for (const CMediaType& type : deadEnd->mediaTypes) {
        // Each type with a subtype overwrites the last, so the final one in the list decides. The
        // kind is 1 for video, 2 for audio and 0 for anything else.
        if (type.subtype != GUID_NULL) {
            m_codecSubtype = type.subtype;
            m_codecKind = type.majortype == MEDIATYPE_Video ? 1 : type.majortype == MEDIATYPE_Audio ? 2 : 0;
        }
        // A missing sound device is not a codec problem.
        if (m_codecKind == 2 && m_codecSubtype == MEDIASUBTYPE_PCM && !host.hasAudioOutput()) {
            // ShowInfo also runs from OnInitDialog; ending there closes the dialog before it
            // appears.
            EndDialog(0);
            return;
        }
        AppendInfo(L"--------------------\n");
        // The numbering starts at 0 for each pin.
        AppendInfo(vek::text::FormatPrintf(L"MEDIA TYPE %d:\n", {number++}));
        AppendInfo(L"--------------------\n");
        AppendInfo(FormatMediaTypeDump(type));
        AppendInfo(L"\n");
    }
    // Appending left the view at the end; this scrolls back to the top.
    m_editInfo.SetSel(0, 0, FALSE);
}

// The dialog stays open when no page was opened, so the user can try again.
void CDlgErrorMediaType::FindCodec() {
    if (FindCodecOnline(m_hWnd, m_codecKind, GuidText(m_codecSubtype))) EndDialog(kResultCodecPageOpened);
}

// =================== a file that cannot be played ===================

CDlgErrorMediaFile::CDlgErrorMediaFile(const std::wstring& path, CWnd* parent)
    : CDlgErrorMedia(parent, 0), m_path(path) {}

CDlgErrorMediaFile::~CDlgErrorMediaFile() {
    // The completion function of the check holds a plain pointer to this dialog, so pending work
    // is cancelled before the dialog goes.
    if (m_formatCheck) m_formatCheck->Cancel();
}

BOOL CDlgErrorMediaFile::OnInitDialog() {
    CDlgErrorMedia::OnInitDialog();
    SetTexts(L"IDS_RENDER_ERROR_HEAD2", L"IDS_ERRORMEDIA_DESC_FILE", L"lang_MoreInfoFile");
    // A file that could not be opened has no pins to choose from.
    m_comboPins.EnableWindow(FALSE);
    // A fixed-pitch font keeps the columns of the hex dump aligned. Its name comes from the
    // language texts, so a language can choose a font that suits it.
    m_fontFixed.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            ANTIALIASED_QUALITY, FIXED_PITCH,
                            dlg_error_media::StringTable(L"SYSTEM_DEFAULT_FIXED_FONT_NAME").c_str());
    m_editInfo.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(HFONT(m_fontFixed)), TRUE);
    ShowInfo();
    return TRUE;
}

// Appends without clearing first, which relies on it running once from OnInitDialog; the disabled
// pin list sends no selection changes.
void CDlgErrorMediaFile::ShowInfo() {
    AppendInfo(FormatFileHeaderDump(m_path));
    m_editInfo.SetSel(0, 0, FALSE);
}

// A local file is checked at once. For a network address the check may have to wait for the
// server, so it runs in the background and the page is opened when the result arrives.
void CDlgErrorMediaFile::FindCodec() {
    if (!IsNetworkUrl(m_path)) {
        if (FindCodecOnline(m_hWnd, 9, CodecGuidTextForFile(m_path))) EndDialog(kResultCodecPageOpened);
        return;
    }
    if (m_formatCheck) return; // a press while the probe runs
    // The worker gets its own copy of the path and does not touch the dialog's members.
    const std::wstring path = m_path;
    m_formatCheck = Yul::BackgroundWork::Start<int>(
        [path] {
            bool network = false;
            return CheckMediaFormat(path, &network);
        },
        [this, path](int& code) {
            // Cleared first, so that the button, enabled again below, can start another check.
            m_formatCheck.reset();
            // With the window gone there is nothing to enable and no owner for a message box.
            if (!m_hWnd) return;
            ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_CODEC), TRUE);
            if (FindCodecOnline(m_hWnd, 9, CodecGuidTextForFormat(path, code))) EndDialog(kResultCodecPageOpened);
        });
    // Disabled only if the work really started, because the completion function is what enables
    // the button again.
    if (m_formatCheck) ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_CODEC), FALSE);
}

namespace {
// Returns a new dialog whose window is not created yet, so the message waits in the object. The
// pointer passes to the caller.
CWnd* MakeMediaTypeErrorDialog(const std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>>& deadEnds, CWnd* owner,
                               const std::wstring& message) {
    auto* dialog = new CDlgErrorMediaType(deadEnds, owner);
    dialog->SetMessage(message);
    return dialog;
}
} // namespace

// Hands the engine a function that makes the dialog, so the engine code can ask for one without
// knowing the class. It has to run before the first render error is to be shown.
void InstallRenderErrorDialog() { SetRenderErrorDialogMaker(&MakeMediaTypeErrorDialog); }

// The value must come from the CWnd pointer the maker returned: it is turned back into exactly
// that type before the step down to the derived class. Nothing checks the type, so any other value
// gives a bad pointer.
CDlgErrorMediaType* AsMediaTypeErrorDialog(LPARAM posted) {
    return static_cast<CDlgErrorMediaType*>(reinterpret_cast<CWnd*>(posted));
}
