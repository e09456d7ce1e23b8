/*
 * Makes one contact sheet per video: a white image with an optional block of file details, a grid
 * of thumbnails and a border, saved as BMP, PNG or JPEG. MakeItem drives the work. It has
 * PrepareSheet size the sheet and draw the header, then seeks, waits for a frame in the shared
 * buffer and lets PlaceThumbnail draw it at the cursor, and finally decorates, saves and closes
 * the sheet. The cursor, thumbnail size, fonts and styles are members set by PrepareSheet, so it
 * has to succeed before anything is placed. Cancelling is an atomic flag that the capture loops
 * poll.
 */
#include "dialogs/SnapshotMaker.h"

#include "app/GlobalSetting.h"
#include "common/ClipboardFunctions.h"
#include "common/IniTextTable.h"
#include "common/PathFunctions.h"
#include "common/ShellFileOperation.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "filters/yrf/VMRTexture.h"
#include "filters/yrf/YVWord.h"
#include "filters/yvf/IYvf.h"
#include "platform/core/Files.h"
#include "platform/gdi/WinGdi.h"
#include "platform/text/Format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace snapshot_maker {

// kGap separates thumbnails in both directions; kMargin is where the cursor starts in each row. A
// thumbnail is drawn one gap beyond the cursor, so the first one begins at x = 20.
constexpr int kGap = 8;
constexpr int kMargin = 12;

bool IsRegularFile(const std::wstring& path) {
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::wstring TitleOf(const std::wstring& fileName) {
    // Up to the last dot; a name without a dot after its first character has no title.
    const size_t dot = fileName.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) return L"";
    return fileName.substr(0, dot);
}

// Turns backslashes into slashes and folds runs of them into one, so callers may join a folder and
// a name with "/" whether or not the folder already ends in one.
std::wstring Reduce(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\\') c = L'/';
        if (c == L'/' && !out.empty() && out.back() == L'/') continue;
        out.push_back(c);
    }
    return out;
}

// Any format other than 0 and 2 is JPEG, matching the default branch in SaveSheet; the two have to
// change together.
const wchar_t* Extension(int format) { return format == 0 ? L"bmp" : format == 2 ? L"png" : L"jpg"; }

std::wstring Text(const wchar_t* key) { return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE"); }

// Empty lines are dropped, so "a\n\nb\n" gives two lines. Code that needs a line to keep its place
// must put some character in it, as PrepareSheet does with its dashes.
std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    // A start equal to the size is allowed: substr then gives an empty text, which is skipped, and
    // the loop breaks. This is the case of a text ending in a line feed.
    while (start <= text.size()) {
        const size_t end = text.find(L'\n', start);
        const std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty()) lines.push_back(line);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return lines;
}

// Width and height of the widest line (each x 1.07) and the line count.
struct Measure {
    int width = 0;
    int height = 0;
    int lines = 0;
};

// The results are cut to whole pixels after scaling: a line of 30 by 20 counts as 32 by 21. The
// height belongs to the widest line, not the tallest; on equal widths the later line wins.
Measure MeasureText(HDC dc, HFONT font, const std::wstring& text) {
    Measure m;
    HGDIOBJ old = SelectObject(dc, font);
    for (const std::wstring& line : Lines(text)) {
        SIZE size{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        const int w = static_cast<int>(size.cx * 1.07);
        const int h = static_cast<int>(size.cy * 1.07);
        if (w >= m.width) {
            m.width = w;
            m.height = h;
        }
        ++m.lines;
    }
    // The earlier font goes back into the DC, so the caller may delete the font or the DC
    // afterwards.
    SelectObject(dc, old);
    return m;
}

// Labels start at 20,20. Values start on the same row at the labels' width plus 40, which leaves
// 20 pixels between the columns. TimeStamp puts the text in the bottom right corner, 5 pixels from
// both edges.
enum class Place { Labels, Values, TimeStamp };

// Draws the text on the 24-bit image through the outline rasteriser, at the
// corner the rule gives; the number of lines, and the drawn box.
int DrawStyledText(CDibImage& image, HFONT font, const SFontStyle& style, const std::wstring& text, Place place,
                   int labelsWidth, RECT* box) {
    // Returns 0 and leaves the box untouched when it cannot draw; PrepareSheet takes 0 as nothing
    // to paint over.
    if (!image.bits || image.bitCount != 24) return 0;
    HDC dc = image.GetDC();
    if (!dc) return 0;
    const Measure m = MeasureText(dc, font, text);
    int x = 20, y = 20;
    if (place == Place::Values) x = labelsWidth + 40;
    if (place == Place::TimeStamp) {
        // On a 240 by 135 image a single line of 50 by 10 starts at 185, 120.
        x = static_cast<int>(image.width) - m.width - 5;
        y = static_cast<int>(image.height) - m.lines * m.height - 5;
    }
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    // A 32-bit copy for the rasteriser, written back afterwards; the
    // rasteriser's rows run the other way round from the image's.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    // The image stores blue, green, red. The bytes 1E 5A 8A become 0xFF8A5A1E, with the top byte
    // set to opaque.
    for (int row = 0; row < h; ++row) {
        const BYTE* src = image.PixelAddress(0, h - 1 - row);
        for (int col = 0; col < w; ++col)
            pixels[static_cast<size_t>(row) * w + col] =
                0xFF000000u | (src[col * 3 + 2] << 16) | (src[col * 3 + 1] << 8) | src[col * 3];
    }
    STextureDesc target;
    target.width = w;
    target.height = h;
    target.pitch = w * 4;
    target.bitsPerPixel = 32;
    target.bits = pixels.data();
    // The words are laid out with the image's DC, which is released only after the last line has
    // been drawn and before the pixels are copied back.
    YVWordList words = LayoutText(0, dc, text, &style, w, 0);
    RECT total{};
    unsigned index = 0;
    int penY = y;
    RECT line{};
    while (DrawTextLine(words, &line, &index, &target, x, penY)) {
        if (!IsRectEmpty(&line)) UnionRect(&total, &total, &line);
        // Lines advance by the height plus an eighth, so 16 gives a step of 18. PrepareSheet
        // reserves the header's height with the same eighth.
        penY += m.height / 8 + m.height;
    }
    image.ReleaseDC();
    for (int row = 0; row < h; ++row) {
        BYTE* dst = image.PixelAddress(0, h - 1 - row);
        for (int col = 0; col < w; ++col) {
            // The same row flip as on the way in; the top byte is dropped because the image has no
            // room for it.
            const uint32_t p = pixels[static_cast<size_t>(row) * w + col];
            dst[col * 3] = static_cast<BYTE>(p);
            dst[col * 3 + 1] = static_cast<BYTE>(p >> 8);
            dst[col * 3 + 2] = static_cast<BYTE>(p >> 16);
        }
    }
    if (box) {
        *box = total;
        // The width is the measured one, not the extent of the drawn pixels; left, top and bottom
        // come from the drawing.
        box->right = box->left + m.width;
    }
    return m.lines;
}

// A one-pixel line from the first point up to, not including, the second
// (horizontal or vertical), as a GDI pen draws it.
void Line(CDibImage& image, int x0, int y0, int x1, int y1, COLORREF colour) {
    // Works in both directions: from x 5 to 2 it sets 5, 4 and 3. Equal points and slanted lines
    // draw nothing.
    if (y0 == y1) {
        const int step = x1 > x0 ? 1 : -1;
        for (int x = x0; x != x1; x += step) image.SetPixel(x, y0, colour);
    } else if (x0 == x1) {
        const int step = y1 > y0 ? 1 : -1;
        for (int y = y0; y != y1; y += step) image.SetPixel(x0, y, colour);
    }
}

// Only what the keys do not cover, such as the face name and size, comes from the base style.
// Weight is a switch between 700 and 400, and the outline width is split into whole and tenths: 1
// and 5 give 1.5. Colour parts and alphas keep just their low eight bits, so 256 becomes 0.
SFontStyle ReadStyle(const CIniTextTable& ini, const wchar_t* section, const SFontStyle& base) {
    SFontStyle s;
    s.CopyFrom(base);
    auto get = [&](const wchar_t* key) { return ini.GetInt(section, key); };
    s.Weight = get(L"Weight") ? 700 : 400;
    s.Italic = 0;
    s.Blur = get(L"Blur");
    s.Color[0] = RGB(get(L"ColorMain1") & 0xFF, get(L"ColorMain2") & 0xFF, get(L"ColorMain3") & 0xFF);
    s.Color[1] = RGB(get(L"ColorOutline1") & 0xFF, get(L"ColorOutline2") & 0xFF, get(L"ColorOutline3") & 0xFF);
    s.Color[2] = RGB(get(L"ColorShadow1") & 0xFF, get(L"ColorShadow2") & 0xFF, get(L"ColorShadow3") & 0xFF);
    s.Alpha[0] = static_cast<BYTE>(get(L"Alpha1"));
    s.Alpha[1] = static_cast<BYTE>(get(L"Alpha2"));
    s.Alpha[2] = static_cast<BYTE>(get(L"Alpha3"));
    s.OutlineWidth = get(L"OutlineWidth1") + get(L"OutlineWidth2") / 10.0;
    s.ShadowDepth = get(L"ShadowDepth");
    return s;
}

} // namespace snapshot_maker

// Gives a rounded size followed by the exact count: 1536 becomes "1.50KB (1,536 Bytes)". Negative
// sizes count as 0.
std::wstring FormatSnapshotSize(LONGLONG bytes) {
    if (bytes < 0) bytes = 0;
    std::wstring exact;
    LONGLONG n = bytes;
    // Peels off three digits at a time from the right and puts each group in front of the earlier
    // ones; what remains in n is the leading group without padding.
    for (int groups = 0; n >= 1000 && groups < 5; ++groups) {
        exact = vek::text::FormatPrintf(L",%03d", {static_cast<int>(n % 1000)}) + exact;
        n /= 1000;
    }
    exact = vek::text::FormatPrintf(L" (%d", {static_cast<long long>(n)}) + exact + L" Bytes)";
    if (bytes <= 1000) return vek::text::FormatPrintf(L"%0.2f", {static_cast<double>(bytes)}) + L"Byte" + exact;
    double value = static_cast<double>(bytes);
    int steps = 0;
    // The step up happens above 1000 while the divisor is 1024, so 1001 bytes already show as
    // 0.98KB. After four steps the unit is TB; a fifth would have no entry in the table and gives
    // "Unknown".
    while (value > 1000 && steps < 5) {
        value = std::floor(value) / 1024.0;
        ++steps;
    }
    if (steps >= 5) return L"Unknown";
    static const wchar_t* const units[] = {L"", L"KB", L"MB", L"GB", L"TB"};
    // Fewer decimals for larger numbers: 1.50, 15.0, 150.
    const wchar_t* format = value < 10 ? L"%0.2f" : value < 100 ? L"%0.1f" : L"%0.0f";
    return vek::text::FormatPrintf(format, {value}) + units[steps] + exact;
}

// Takes the gaps and a fixed 32 pixels off the sheet width and shares the rest. For a 1000 wide
// sheet, 4 columns and 1920x1080 video: (1000 - 64) / 4 = 234 wide and 131 high, the height being
// cut down from 131.625. A size of 0,0 means no thumbnail is possible, and callers must test for
// it.
SIZE SnapshotThumbnailSize(int sheetWidth, int columns, SIZE video) {
    if (columns <= 0 || video.cx <= 0 || video.cy <= 0) return SIZE{0, 0};
    const int width = (sheetWidth - (columns * snapshot_maker::kGap + 32)) / columns;
    if (width <= 0) return SIZE{0, 0};
    return SIZE{width, static_cast<LONG>(static_cast<double>(video.cy) * width / video.cx)};
}

SnapshotMaker::SnapshotMaker(GalleryMakerListener* listener, IGraphWrapper* wrapper)
    : GalleryBase(listener, wrapper) {
    m_headerStyle.SetDefaults();
    m_timeStyle.SetDefaults();
    const std::wstring folder = Yul::GetDocumentsSubfolder(L"VekPlayer", TRUE);
    // When no folder is found the name stays empty, and LoadStyles uses its built-in styles.
    if (!folder.empty()) m_layoutFile = folder + L"Snapshot.ini";
}

SnapshotMaker::~SnapshotMaker() {
    // The flag goes up before the join so that a running MakeItem leaves its waiting loops soon.
    m_cancel.store(true);
    Join();
    // No frame may land in the buffer once it is gone: the request is ended
    // and an owned graph closed before the members go.
    if (m_wrapper) {
        m_wrapper->StopCapture();
        if (m_wrapper->IsOpen()) m_wrapper->Stop();
        m_wrapper->Close();
    }
    CloseSheet();
    FreeFonts();
}

// Clears the handles after deleting, so it can be called repeatedly: LoadStyles does so for each
// sheet and the destructor once more.
void SnapshotMaker::FreeFonts() {
    if (m_timeFont) DeleteObject(m_timeFont);
    if (m_headerFont) DeleteObject(m_headerFont);
    m_timeFont = m_headerFont = nullptr;
}

int SnapshotMaker::CountImages(const GalleryJobSettings& settings, const std::list<GalleryMediaItem>& items) {
    // Arms the question about existing files. The first PrepareSheet afterwards takes the flag
    // back, so the user is asked once for the whole list rather than per sheet.
    m_checkExisting.store(1);
    return static_cast<int>(static_cast<float>(items.size()) * settings.value);
}

// For /v/film.mkv with the origin folder and JPEG this gives /v/film_Snapshot.jpg. SaveSheet
// composes the name by itself, so a change to the pattern has to be made in both.
std::wstring SnapshotMaker::SheetPath(const GalleryJobSettings& settings, const GalleryMediaItem& item) {
    const std::wstring folder = settings.destination == kGalleryOriginDir ? item.folder : settings.destination;
    const std::wstring path =
        snapshot_maker::Reduce(vek::text::FormatPrintf(L"%s/%s%s.%s", {folder, snapshot_maker::TitleOf(item.fileName),
                                                                         std::wstring(L"_Snapshot"),
                                                                         std::wstring(snapshot_maker::Extension(settings.format))}));
    return path;
}

// Looks at every item of the job, not just the current one. True means go on: either nothing was
// in the way or the user agreed to the deletion. Any answer but yes returns false, and
// PrepareSheet then makes no sheet.
bool SnapshotMaker::CheckExistingFiles(const GalleryJobSettings& settings) {
    std::wstring lines;
    std::vector<std::wstring> kept;
    for (const GalleryMediaItem& item : m_items) {
        const std::wstring path = SheetPath(settings, item);
        if (!snapshot_maker::IsRegularFile(path)) continue;
        if (!lines.empty()) lines += L"\n";
        lines += L" - " + path;
        kept.push_back(path);
    }
    if (kept.empty()) return true;
    if (Ask(GalleryQuestionText(lines)) != IDYES) return false;
    Yul::ShellFileOperation operation;
    for (const std::wstring& path : kept) operation.m_sources.push_back(path);
    operation.m_op.hwnd = m_owner ? m_owner->GetSafeHwnd() : nullptr;
    operation.m_op.wFunc = FO_DELETE;
    // The user has already agreed in our own question, so the shell asks nothing more; the undo
    // flag requests a deletion that can be taken back.
    operation.m_op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR;
    operation.m_bReady = TRUE;
    operation.Execute();
    return true;
}

void SnapshotMaker::LoadStyles(const GalleryJobSettings& settings) {
    FreeFonts();
    // Needs m_thumbWidth, so PrepareSheet sets the thumbnail size first. A width of 234 gives a
    // time font of 15.
    const int timeSize = m_thumbWidth / 15;
    m_headerFont = CreateFontW(settings.fontSize, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                               settings.fontFace.c_str());
    m_timeFont =
        CreateFontW(timeSize, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, settings.fontFace.c_str());
    SFontStyle header;
    header.SetFaceName(settings.fontFace.substr(0, 255).c_str());
    header.Size = settings.fontSize;
    SFontStyle time;
    time.SetFaceName(settings.fontFace.substr(0, 255).c_str());
    time.Size = timeSize;
    // The layout file replaces both built-in styles as a whole, keeping just the face and size set
    // above; a key missing from it does not fall back to the values below.
    if (!m_layoutFile.empty() && snapshot_maker::IsRegularFile(m_layoutFile)) {
        CIniTextTable ini(m_layoutFile);
        m_headerStyle = snapshot_maker::ReadStyle(ini, L"FILEINFO", header);
        m_timeStyle = snapshot_maker::ReadStyle(ini, L"TIMEINFO", time);
        return;
    }
    // Built-in look: plain black header text without outline, and white time stamps with a dark
    // outline to stand out on any picture. The header's weight is set anew by PrepareSheet for
    // labels and values.
    header.Weight = 400;
    header.Italic = header.Blur = 0;
    header.Color[0] = 0x000000;
    header.Color[1] = header.Color[2] = 0x3F3F3F;
    header.Alpha[0] = header.Alpha[1] = header.Alpha[2] = 0;
    header.OutlineWidth = 0.0;
    header.ShadowDepth = 0.0;
    time.Weight = 700;
    time.Italic = time.Blur = 0;
    time.Color[0] = 0xFFFFFF;
    time.Color[1] = time.Color[2] = 0x3F3F3F;
    time.Alpha[0] = time.Alpha[1] = time.Alpha[2] = 130;
    time.OutlineWidth = 1.0;
    time.ShadowDepth = 0.0;
    m_headerStyle = header;
    m_timeStyle = time;
}

// Builds the value column: name, size, resolution and duration, one per line. The name is broken
// where it is wider than the room beside the labels, and the line count lets the caller pad its
// labels to match. It uses m_headerFont and m_itemLength, which must be set by then.
std::wstring SnapshotMaker::ValuesText(const GalleryMediaItem& item, int labelsWidth, int sheetWidth, int* lines,
                                       int* lineHeight, int* room) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, m_headerFont);
    std::wstring name = item.fileName;
    SIZE size{};
    GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &size);
    *room = sheetWidth - 140 - labelsWidth;
    int nameLines = 1;
    // No room at all (a narrow sheet, wide labels): the name stays one line.
    if (*room > 0 && size.cx > *room && !name.empty()) {
        // The break distance follows from the average character width. 70 characters measuring 700
        // in a room of 300 give n = 2 and a step of 30.
        const int n = size.cx / *room;
        const size_t k = static_cast<size_t>(static_cast<long long>(name.size()) * *room / size.cx);
        // A step of 0 would insert every break at the start: one character per line at least.
        const size_t step = std::max<size_t>(k, 1);
        // The i - 1 allows for the line feeds already inserted: the breaks go in at 30 and then at
        // 61, which makes three name lines.
        for (int i = 1; i <= n && step * i + (i - 1) < name.size(); ++i) {
            name.insert(step * i + (i - 1), 1, L'\n');
            ++nameLines;
        }
    }
    std::wstring text = name + L"\n";
    text += FormatSnapshotSize(Yul::GetFileSize64(item.path)) + L"\n";
    const SIZE video = m_wrapper->GetVideoSize(nullptr, true);
    text += vek::text::FormatPrintf(L"%dx%d", {static_cast<int>(video.cx), static_cast<int>(video.cy)}) + L"\n";
    // The length is in units of 100 nanoseconds: 37250000000 is 3725 seconds, shown as 01:02:05.
    const LONGLONG seconds = m_itemLength / 10000000;
    text += vek::text::FormatPrintf(L"%02d:%02d:%02d", {static_cast<int>(seconds / 3600),
                                                        static_cast<int>(seconds / 60 % 60),
                                                        static_cast<int>(seconds % 60)}) +
            L"\n";
    *lines = nameLines + 3;
    *lineHeight = static_cast<int>(size.cy);
    SelectObject(dc, old);
    DeleteDC(dc);
    return text;
}

bool SnapshotMaker::PrepareSheet(const GalleryJobSettings& settings, const GalleryMediaItem& item) {
    // The exchange both reads and clears the flag, so later sheets of the job skip the question.
    if (m_checkExisting.exchange(0) == 1 && !CheckExistingFiles(settings)) return false;
    m_cursorX = snapshot_maker::kMargin;
    m_cursorY = 0;
    const SIZE video = m_wrapper->GetVideoSize(nullptr, true);
    const SIZE thumb = SnapshotThumbnailSize(settings.sheetWidth, settings.columns, video);
    // No video size or no room for a thumbnail: no sheet (rather than a division by zero).
    if (thumb.cx <= 0 || thumb.cy <= 0 || settings.rows <= 0) return false;
    m_thumbWidth = thumb.cx;
    m_thumbHeight = thumb.cy;
    LoadStyles(settings);
    m_headerRect = RECT{};
    // With 5 rows of 131 this is 655 + 40 + 32 = 727. The last thumbnail ends at 707, which leaves
    // 20 pixels below it for the shadow lines and the border.
    m_sheetHeight = m_thumbHeight * settings.rows + settings.rows * snapshot_maker::kGap + 32;
    int headerHeight = 0;
    if (settings.information) {
        m_labels = snapshot_maker::Text(L"TEXT_SNAPSHOT_FILENAME") + L"\n" +
                   snapshot_maker::Text(L"TEXT_SNAPSHOT_FILESIZE") + L"\n" +
                   snapshot_maker::Text(L"TEXT_SNAPSHOT_RESOLUTION") + L"\n" +
                   snapshot_maker::Text(L"TEXT_SNAPSHOT_DURATION");
        HDC dc = CreateCompatibleDC(nullptr);
        const snapshot_maker::Measure labels = snapshot_maker::MeasureText(dc, m_headerFont, m_labels);
        DeleteDC(dc);
        int valueLines = 0, lineHeight = 0, room = 0;
        m_values = ValuesText(item, labels.width, settings.sheetWidth, &valueLines, &lineHeight, &room);
        // A broken name pushes the other values down, so the labels get as many extra lines after
        // the first one. With 6 value lines and 4 labels two "-" lines go in; they cannot be empty
        // because Lines would drop them.
        if (valueLines > labels.lines && m_labels.find(L'\n', 1) != std::wstring::npos) {
            std::wstring filler;
            for (int i = 0; i < valueLines - labels.lines; ++i) filler += L"\n-";
            m_labels.insert(m_labels.find(L'\n', 1), filler);
        }
        const int right = room;
        const int bottom = valueLines * (lineHeight + lineHeight / 8);
        m_headerRect = RECT{20, 20, right + 20, bottom + 20};
        headerHeight = m_headerRect.bottom;
        m_sheetHeight += headerHeight + 20;
    }
    if (!m_sheet.Create24(settings.sheetWidth, m_sheetHeight)) return false;
    m_sheet.Fill24(0xFFFFFF);
    if (settings.information) {
        SFontStyle labels = m_headerStyle;
        labels.Weight = 700;
        RECT drawn{};
        const int n = snapshot_maker::DrawStyledText(m_sheet, m_headerFont, labels, m_labels,
                                                     snapshot_maker::Place::Labels, 0, &drawn);
        // Four lines mean that no placeholder was added, and 0 means nothing was drawn.
        if (n != 4 && n > 0) {
            // The "-" placeholders only kept the label lines in step with the
            // values: they are painted over.
            HDC dc = CreateCompatibleDC(nullptr);
            const snapshot_maker::Measure dash = snapshot_maker::MeasureText(dc, m_headerFont, L"-");
            DeleteDC(dc);
            const int h = dash.height;
            // Spreads the average space between lines over the n - 4 dash lines. With n = 6, a
            // drawn bottom of 126 and a dash height of 16: 106 / 6 - 16 is 1.67, twice that is cut
            // to 3, and 3 + 48 + 20 = 71, so rows 36 to 70 are whitened.
            const int bottom = static_cast<int>(((drawn.bottom - 20) / static_cast<double>(n) - h) * (n - 4)) +
                               h * (n - 3) + 20;
            for (int y = 20 + h; y < bottom && y < m_sheetHeight; ++y)
                for (int x = 20; x < drawn.left + 20 + (drawn.right - drawn.left); ++x) m_sheet.SetPixel(x, y, 0xFFFFFF);
        }
        HDC dc = CreateCompatibleDC(nullptr);
        const snapshot_maker::Measure labelsSize = snapshot_maker::MeasureText(dc, m_headerFont, m_labels);
        DeleteDC(dc);
        SFontStyle values = m_headerStyle;
        values.Weight = 400;
        // Drawn after the whitening, so the painting over cannot touch the values.
        snapshot_maker::DrawStyledText(m_sheet, m_headerFont, values, m_values, snapshot_maker::Place::Values,
                                       labelsSize.width, nullptr);
        m_cursorY = headerHeight + 20;
    }
    m_cursorY += snapshot_maker::kMargin;
    if (settings.destination == kGalleryOriginDir) {
        m_outputFolder = item.folder;
        if (m_outputFolder.empty() || m_outputFolder.back() != L'/') m_outputFolder += L'/';
    } else {
        m_outputFolder = settings.destination;
    }
    AddOutputFolder(m_outputFolder);
    m_sheetOpen = true;
    return true;
}

// Draws one captured frame at the cursor but does not move the cursor; MakeItem does that after a
// success. False means the frame or an image could not be used, and the whole item then fails.
bool SnapshotMaker::PlaceThumbnail(const std::vector<BYTE>& frame, SIZE size, bool timeStamps) {
    const BITMAPINFOHEADER* header = CheckedFrameHeader(frame);
    if (!header || size.cx <= 0 || size.cy <= 0) return false;
    CDibImage thumb;
    if (!thumb.Create24(m_thumbWidth, m_thumbHeight)) return false;
    // A frame at the picture's size is smoothed into the thumbnail where it
    // lies; only a frame that needs more is made into an image first.
    const bool inPlace = header->biWidth == size.cx && header->biHeight == size.cy &&
                         Yul::StretchFrameSmooth(header, thumb);
    if (!inPlace) {
        std::unique_ptr<CDibImage> picture = Yul::CreateDibFromFrame(header, size.cx, size.cy);
        if (!picture || !picture->bitmap) return false;
        if (!picture->StretchSmooth(thumb, 0, 0, m_thumbWidth, m_thumbHeight)) return false;
    }
    if (timeStamps) {
        // The time is the graph's actual position, not the one asked for. The division gives
        // tenths of a second, which is why the hours divide by 36000 and the rest by 10 first.
        const LONGLONG t = m_wrapper->GetCurrentPosition() / 1000000;
        const std::wstring text = vek::text::FormatPrintf(
            L"%02d:%02d:%02d", {static_cast<int>(t / 36000), static_cast<int>((t / 10) % 3600 / 60),
                                static_cast<int>((t / 10) % 60)});
        snapshot_maker::DrawStyledText(thumb, m_timeFont, m_timeStyle, text, snapshot_maker::Place::TimeStamp, 0,
                                       nullptr);
    }
    const int left = m_cursorX + snapshot_maker::kGap, top = m_cursorY + snapshot_maker::kGap;
    if (!thumb.Blit(m_sheet, left, top, 0, 0, m_thumbWidth, m_thumbHeight)) return false;
    const int l = left, t = top, r = left + m_thumbWidth, b = top + m_thumbHeight;
    using snapshot_maker::Line;
    // Black frame: the top and left lines cover the thumbnail's first row and column, the right
    // and bottom ones lie just outside it. The -1 ends include the corner pixels, because Line
    // leaves out its end point.
    Line(m_sheet, l, t, r, t, 0);
    Line(m_sheet, l, t, l, b, 0);
    Line(m_sheet, r, b, r, t - 1, 0);
    Line(m_sheet, r, b, l - 1, b, 0);
    // Three ever lighter grey pairs to the right and below form a shadow. It reaches 3 pixels past
    // the frame and so stays within the gap of 8.
    Line(m_sheet, r + 1, b + 1, l, b + 1, 0xAEAEAE);
    Line(m_sheet, r + 1, b + 1, r + 1, t, 0xAEAEAE);
    Line(m_sheet, r + 1, b + 2, l, b + 2, 0xCDCDCD);
    Line(m_sheet, r + 2, b + 2, r + 2, t, 0xCDCDCD);
    Line(m_sheet, r + 2, b + 3, l, b + 3, 0xE8E8E8);
    Line(m_sheet, r + 3, b + 3, r + 3, t, 0xE8E8E8);
    return true;
}

// Composes the logo in its own white box of 80 by 32 and then copies that to the sheet. When the
// box cannot be made the sheet simply goes without a logo.
void SnapshotMaker::DrawLogo() {
    CDibImage logo;
    if (!logo.Create24(80, 32)) return;
    logo.Fill24(0xFFFFFF);
    CDibImage resource;
    if (resource.LoadResource(MAKEINTRESOURCEW(256), nullptr) && resource.bitCount == 24) {
        // A larger bitmap is cut to the box; a smaller one leaves white around it.
        resource.Blit(logo, 0, 0, 0, 0, std::min<int>(80, resource.width), std::min<int>(32, resource.height));
    } else {
        // Without the logo bitmap: the product's short name in the same box.
        HFONT font = CreateFontW(24, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
        SFontStyle style;
        style.SetFaceName(L"Arial");
        style.Size = 24;
        style.Weight = 700;
        style.Italic = style.Blur = 0;
        style.Color[0] = 0x8A5A1E;
        style.Alpha[0] = style.Alpha[1] = style.Alpha[2] = 0;
        style.OutlineWidth = style.ShadowDepth = 0;
        snapshot_maker::DrawStyledText(logo, font, style, L"VEK", snapshot_maker::Place::TimeStamp, 0, nullptr);
        DeleteObject(font);
    }
    // Starting 100 from the right with a width of 80, the box ends 20 pixels before the sheet's
    // edge.
    logo.Blit(m_sheet, static_cast<int>(m_sheet.width) - 100, LastHeaderHeight() - 8, 0, 0, 80, 32);
}

void SnapshotMaker::DrawBorder() {
    const int w = static_cast<int>(m_sheet.width), h = static_cast<int>(m_sheet.height);
    using snapshot_maker::Line;
    Line(m_sheet, 0, 0, w, 0, 0xAEAEAE);
    Line(m_sheet, 0, 0, 0, h, 0xAEAEAE);
    Line(m_sheet, w - 1, 0, w - 1, h, 0xAEAEAE);
    Line(m_sheet, 0, h - 1, w, h - 1, 0xAEAEAE);
}

// The cursor is reset whether or not the saving worked.
bool SnapshotMaker::SaveSheet(const GalleryJobSettings& settings, const GalleryMediaItem& item) {
    std::wstring path = snapshot_maker::Reduce(m_outputFolder + L"/" + snapshot_maker::TitleOf(item.fileName) +
                                               L"_Snapshot." + snapshot_maker::Extension(settings.format));
    path = ShortenGalleryPath(path);
    bool saved = false;
    switch (settings.format) {
    case 0:
        saved = m_sheet.SaveBmp(path.c_str()) != FALSE;
        break;
    case 2:
        // PNG is not written over a file that is already there; such a case counts as not saved.
        // The other two formats leave that to their save functions.
        saved = !snapshot_maker::IsRegularFile(path) && m_sheet.SavePngToFile(path.c_str()) != FALSE;
        break;
    default:
        saved = m_sheet.SaveJpegToFile(path.c_str(), 80) != FALSE;
    }
    m_cursorX = snapshot_maker::kMargin;
    m_cursorY = 0;
    return saved;
}

void SnapshotMaker::CloseSheet() {
    m_sheetOpen = false;
    m_sheet.Destroy();
}

// Returns 0 for a saved sheet, 1 when saving failed and 2 when the sheet could not be prepared or
// a frame did not come. The wrapper is closed on each of these ways out. The counter runs on
// across items, so progress covers the whole job.
int SnapshotMaker::MakeItem(const GalleryJobSettings& settings, const GalleryMediaItem& item, LONGLONG interval,
                            int* counter) {
    LONGLONG end = m_wrapper->GetDuration();
    LONGLONG position = m_startOffset;
    const bool ranged = item.rangeEnd > item.rangeStart;
    if (ranged) {
        // Ranges are in hundredths of a second and the seek points are cut to whole seconds: 1250
        // becomes 12 seconds, or 120000000. The item length below keeps the hundredths.
        position = static_cast<LONGLONG>(item.rangeStart / 100) * 10000000;
        end = static_cast<LONGLONG>(item.rangeEnd / 100) * 10000000;
    }
    // Set before PrepareSheet, because ValuesText prints it in the header.
    m_itemLength = ranged ? static_cast<LONGLONG>(item.rangeEnd - item.rangeStart) * 100000 : m_wrapper->GetDuration();
    if (!m_sheetOpen && !PrepareSheet(settings, item)) {
        m_wrapper->Close();
        return 2;
    }
    SVideoStreamInfo info{};
    m_wrapper->GetVideoInfo(&info);
    const int count = settings.rows * settings.columns;
    m_wrapper->SetSubtitleActive(0);
    // The filter writes the picture at its output size and depth: room for it
    // as the engine's own grab sizes it.
    const uint64_t need = static_cast<uint64_t>(std::abs(info.outputWidth)) *
                              static_cast<uint64_t>(std::abs(info.outputHeight)) * 6 + 44;
    // The buffer only grows. A request may still point into the old memory, so capturing stops
    // before assign can move it. The 44 extra bytes hold the arrival word and the bitmap header.
    if (m_frameBuffer.size() < need) {
        m_wrapper->StopCapture();
        m_frameBuffer.assign(static_cast<size_t>(need), 0);
    }
    m_wrapper->Run();
    m_wrapper->Play(false);
    const SIZE pictureSize = m_wrapper->GetVideoSize(nullptr, true);
    bool failed = false;
    int made = 0;
    // The first word turns non-zero when a frame has landed. The acquire load keeps the reads of
    // the frame from moving ahead of that check.
    auto firstWord = [&] {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(m_frameBuffer.data()))
            .load(std::memory_order_acquire);
    };
    while (position < end && made < count && !m_cancel.load() && !failed) {
        m_wrapper->SetPosition(position, 0, 0);
        // Starts a new row after each full one: with 4 columns, before the thumbnails 5, 9 and so
        // on.
        if (made > 0 && made % settings.columns == 0) {
            m_cursorX = snapshot_maker::kMargin;
            m_cursorY += m_thumbHeight + snapshot_maker::kGap;
        }
        // A thumbnail that would cross the sheet's edge ends the loop without a failure, so what
        // has been placed is still saved.
        if (m_cursorX + snapshot_maker::kGap + m_thumbWidth > static_cast<int>(m_sheet.width) ||
            m_cursorY + snapshot_maker::kGap + m_thumbHeight > static_cast<int>(m_sheet.height))
            break;
        // The arrival word and the header are cleared; the frame that lands
        // writes its pixels over whatever the last one left.
        std::memset(m_frameBuffer.data(), 0,
                    std::min(m_frameBuffer.size(), sizeof(uint32_t) + sizeof(BITMAPINFOHEADER)));
        // The request is repeated every 500 ms, 40 times at most; between
        // requests the frame is awaited in short steps so that it is taken as
        // soon as it lands.
        bool arrived = false;
        for (int attempt = 0; attempt < 40 && !arrived && !m_cancel.load(); ++attempt) {
            // A refused request is not repeated; it ends the waiting with arrived still false.
            if (!m_wrapper->CaptureToBuffer(m_frameBuffer.data(), m_frameBuffer.size())) break;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!(arrived = firstWord() != 0) && !m_cancel.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // The request is withdrawn first so that a late frame does not write into the buffer.
        // Cancelling is not marked as a failure, so the sheet goes on to be saved with the
        // thumbnails it has.
        if (!arrived) {
            m_wrapper->StopCapture();
            if (!m_cancel.load()) failed = true;
            break;
        }
        if (!PlaceThumbnail(m_frameBuffer, pictureSize, settings.timeStamps != 0)) {
            failed = true;
            break;
        }
        ++made;
        m_cursorX += m_thumbWidth + snapshot_maker::kGap;
        position += interval;
        if (m_listener) m_listener->OnProgress(*counter + 1, false);
        *counter += 1;
    }
    m_wrapper->Stop();
    m_wrapper->Close();
    if (settings.information) DrawLogo();
    // Drawn last, so neither the thumbnails nor the logo can cover the border.
    DrawBorder();
    int result = 0;
    if (failed) {
        // A sheet whose frames did not all come is not saved, and counts as failed.
        result = 2;
    } else if (!SaveSheet(settings, item)) {
        result = 1;
    }
    CloseSheet();
    return result;
}
