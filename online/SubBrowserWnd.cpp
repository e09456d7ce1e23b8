// The subtitle browser window and its list of cues.

#include "online/SubBrowserWnd.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/RegisteredMessages.h"
#include "common/PathFunctions.h"
#include "common/YDrawText.h"
#include "common/UILanguage.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "online/SubBrowserText.h"
#include "platform/core/Folders.h"
#include "platform/text/Format.h"
#include "platform/ui/WinResources.h"
#include "platform/gdi/Cursors.h"
#include "subtitle/ISubtitle.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>

namespace {

// ToggleFollowing starts and kills the timer with this id, and OnTimer compares against it. Zero
// is a valid id here because the timer belongs to a window.
constexpr UINT_PTR kSubBrowserFollowTimer = 0;
constexpr UINT kSubBrowserViewId = 0xE900;

// A null answer from GetText becomes an empty string, so callers can take c_str() or format the
// result without a check of their own.
std::wstring SubText(const wchar_t* key) {
    const wchar_t* text = CUILanguage::GetInstance().GetText(key, L"STRINGTABLE");
    return text ? text : L"";
}

// The '|'-separated filter as the file dialog takes it.
std::wstring SubFilter(const wchar_t* key) {
    return SubText(key);
}

// Seven commands and three separators. Separators take no picture, so the n-th command gets the
// n-th glyph of SubToolbarStrip. Adding or moving a command here means doing the same to the glyph
// and colour arrays there, or the pictures slide onto the wrong buttons.
constexpr UINT kSubBrowserButtons[] = {ID_SB_OPEN,    ID_SB_SAVE,   ID_SEPARATOR,   ID_SB_BW05,    ID_SB_FW05,
                                       ID_SEPARATOR,  ID_SB_SELSYNC, ID_SEPARATOR, ID_SB_FINDSYNC, ID_SB_PLAYSYNC};

// The toolbar's pictures, one 24 x 24 glyph per button, drawn once: on a clear
// ground for the toolbar resource, on magenta (the image lists' transparent
// colour, so drawn without smoothed edges) for the bitmaps of the image lists,
// whose disabled pictures are grey.
enum class SubStrip { Toolbar, Normal, Disabled };

std::vector<uint8_t> SubToolbarStrip(SubStrip kind) {
    // In the order of the commands in kSubBrowserButtons, separators left out: open, save, back,
    // forward, take the selected row, find the row, follow playback. The strip's width comes from
    // this array (7 glyphs make 168 pixels), and colours is read with the same index, so both
    // arrays need the same length.
    const wchar_t* glyphs[] = {L"\u25B2", L"\u25A0", L"\u25C0", L"\u25B6", L"\u21E4", L"\u25CE", L"\u21BB"};
    const QColor colours[] = {QColor(214, 160, 40), QColor(50, 100, 190), QColor(60, 140, 60), QColor(60, 140, 60),
                              QColor(170, 60, 60),  QColor(50, 100, 190), QColor(120, 70, 160)};
    const int count = static_cast<int>(std::size(glyphs));
    const bool masked = kind != SubStrip::Toolbar;
    QImage strip(24 * count, 24, masked ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    strip.fill(masked ? QColor(255, 0, 255) : QColor(Qt::transparent));
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing, !masked);
    painter.setRenderHint(QPainter::TextAntialiasing, !masked);
    QFont font = painter.font();
    font.setPixelSize(17);
    font.setBold(true);
    if (masked) font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    for (int i = 0; i < count; ++i) {
        painter.setPen(kind == SubStrip::Disabled ? QColor(128, 128, 128) : colours[i]);
        painter.drawText(QRect(24 * i, 0, 24, 24), Qt::AlignCenter, QString::fromWCharArray(glyphs[i]));
    }
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Runs its body once per process through the static initialiser. CreateBrowser and OnCreate both
// call it, and the later call does nothing. It has to come before OnCreate loads the menu, the
// toolbar and the image lists, which are looked up by the ids registered here.
void SubRegisterMenu() {
    static const bool done = [] {
        using vek::ui::RegisterMenuResource;
        MenuTemplate t;
        MenuTemplateItem file{L"ID_SB_FILE", 0, 0, {}, true};
        file.popup = {{L"ID_SB_OPEN", ID_SB_OPEN, 0, {}, false},
                      {L"ID_SB_SAVE", ID_SB_SAVE, 0, {}, false},
                      {L"ID_SB_SAVEAS", ID_SB_SAVEAS, 0, {}, false},
                      {L"", 0, MF_SEPARATOR, {}, false},
                      {L"ID_SBCONVERT", ID_SBCONVERT, 0, {}, false},
                      {L"", 0, MF_SEPARATOR, {}, false},
                      {L"ID_SB_CLOSE", ID_SB_CLOSE, 0, {}, false}};
        MenuTemplateItem sync{L"ID_SB_SYNC", 0, 0, {}, true};
        sync.popup = {{L"ID_SB_FW05", ID_SB_FW05, 0, {}, false},
                      {L"ID_SB_BW05", ID_SB_BW05, 0, {}, false},
                      {L"", 0, MF_SEPARATOR, {}, false},
                      {L"ID_SB_DEFSYNC", ID_SB_DEFSYNC, 0, {}, false},
                      {L"ID_SB_SELSYNC", ID_SB_SELSYNC, 0, {}, false},
                      {L"", 0, MF_SEPARATOR, {}, false},
                      {L"ID_SB_FINDSYNC", ID_SB_FINDSYNC, 0, {}, false},
                      {L"ID_SB_PLAYSYNC", ID_SB_PLAYSYNC, 0, {}, false}};
        t.items = {file, sync};
        RegisterMenuResource(MAKEINTRESOURCEW(IDR_SUBBROWSER), t);
        vek::ui::RegisterToolBarResource(
            MAKEINTRESOURCEW(IDR_SUBBROWSER), 24, 24,
            std::vector<UINT>(std::begin(kSubBrowserButtons), std::end(kSubBrowserButtons)),
            SubToolbarStrip(SubStrip::Toolbar));
        vek::ui::RegisterBitmapResource(MAKEINTRESOURCEW(IDB_SUBTOOLBAR_HOT),
                                        SubToolbarStrip(SubStrip::Normal));
        vek::ui::RegisterBitmapResource(MAKEINTRESOURCEW(IDB_SUBTOOLBAR_COLD),
                                        SubToolbarStrip(SubStrip::Disabled));
        return true;
    }();
    (void)done;
}

// Null when there is no main window or it has no subtitle. The pointer is borrowed and asked for
// again by each function that needs it, because loading a file puts a new object in place of the
// old one.
ISubtitle* SubCurrent() {
    return g_pBaseWnd ? g_pBaseWnd->GetSubtitle() : nullptr;
}

std::wstring SubSyncMenuText(const wchar_t* key) {
    // The setting counts tenths of a second. A value of 5 gives (5 + 0.1) / 10 = 0.51; the extra
    // hundredth keeps the floating-point result above the tenth, so it still reads 0.5 when cut to
    // one decimal.
    const double step = (g_setting.nSubSyncBaseTime + 0.1) / 10.0;
    return vek::text::FormatPrintf(SubText(key), {vek::text::FormatArg(step), vek::text::FormatArg(std::wstring())});
}

bool SubFolderExists(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// ------------------------------------------------------------------ the list

BEGIN_MESSAGE_MAP(CSubBrowserView, CListCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_NOTIFY_REFLECT(NM_DBLCLK, OnDblClk)
    ON_WM_SIZE()
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CSubBrowserView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    return CListCtrl::PreCreateWindow(cs);
}

void CSubBrowserView::AddLine(int row, const std::wstring& text, int startMs) {
    // The list answers with the index the row really got, and the other columns and the item data
    // must go to that index. A negative index means that nothing was inserted.
    const int item = InsertItem(row, vek::online::CueTimeText(startMs).c_str());
    if (item < 0) return;
    SetItemText(item, 1, vek::online::CueListText(text).c_str());
    SetItemText(item, 2, (boost::wformat(L"%d ms") % startMs).str().c_str());
    // The item data is the row's start in ms, which FindRowByTime, SelectSync and OnDblClk read
    // back instead of parsing the column text. Going through uint32_t stops a negative start from
    // being widened with its sign: -1 is stored as 0xFFFFFFFF, and the reverse casts make it -1
    // again.
    SetItemData(item, static_cast<DWORD_PTR>(static_cast<uint32_t>(startMs)));
}

// Rebuilds the list from the current subtitle. With no subtitle, or one that is not text,
// ReadSubtitleCues returns nothing and the list stays empty after the delete.
void CSubBrowserView::ReloadLines() {
    SendMessage(LVM_DELETEALLITEMS);
    int row = 0;
    for (const auto& cue : vek::online::ReadSubtitleCues(SubCurrent()))
        AddLine(row++, cue.text, vek::online::CueStartMs(cue.start));
}

// Rewrites the time columns and the item data in place, which leaves the cue texts, the selection
// and the scroll position alone. Rows and cues are paired by position, so this holds only while
// the subtitle still has the cues the list was filled from, in the same order.
void CSubBrowserView::RefreshSyncColumn() {
    int row = 0;
    const int count = GetItemCount();
    for (const auto& cue : vek::online::ReadSubtitleCues(SubCurrent())) {
        // More cues than rows: the surplus is ignored, as this method adds no rows.
        if (row >= count) break;
        const int ms = vek::online::CueStartMs(cue.start);
        SetItemText(row, 0, vek::online::CueTimeText(ms).c_str());
        SetItemText(row, 2, (boost::wformat(L"%d ms") % ms).str().c_str());
        SetItemData(row, static_cast<DWORD_PTR>(static_cast<uint32_t>(ms)));
        ++row;
    }
}

// Collects the starts from the item data and leaves the search to the free function. With starts
// 1000, 4000 and 9000, a time of 5000 gives row 1, 9500 gives row 2 and 500 gives -1, as no cue
// has begun yet.
int CSubBrowserView::FindRowByTime(int ms) const {
    std::vector<int> starts;
    for (int i = 0; i < GetItemCount(); ++i) starts.push_back(static_cast<int>(static_cast<uint32_t>(GetItemData(i))));
    return vek::online::FindRowByTime(starts, ms);
}

// Selects the row for the current playback position and scrolls it to the middle. It serves both
// the menu command and the follow timer, so it returns quietly when no row matches.
void CSubBrowserView::FindSync() {
    if (!g_pBaseWnd) return;
    const int ms = static_cast<int>(g_pBaseWnd->GetPositionSeconds() * 1000.0);
    const int row = FindRowByTime(ms);
    if (row < 0 || row >= GetItemCount()) return;
    RECT item{}, client{};
    // LVM_GETITEMRECT reads the wanted part of the item from the left member before it fills the
    // rectangle.
    item.left = LVIR_BOUNDS;
    SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    GetClientRect(&client);
    // The scroll amount is a distance in pixels, not a target. A row at 500 in a client area 300
    // high scrolls by 350 and ends up at 150; a row above the middle gives a negative amount and
    // scrolls the other way.
    SendMessage(LVM_SCROLL, 0, item.top - client.bottom / 2);
    // The other rows are cleared as well, because SelectSync and OnDblClk take the first selected
    // row. A leftover selection higher up would be used in place of the one found here.
    for (int i = 0; i < GetItemCount(); ++i)
        SetItemState(i, i == row ? LVIS_FOCUSED | LVIS_SELECTED : 0, LVIS_FOCUSED | LVIS_SELECTED);
}

// Shifts the subtitle so that the selected cue falls on the current playback position.
void CSubBrowserView::SelectSync() {
    ISubtitle* subtitle = SubCurrent();
    if (!subtitle || !g_pBaseWnd) return;
    const int row = GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    const double startMs = static_cast<double>(static_cast<int>(static_cast<uint32_t>(GetItemData(row))));
    // Offsets are in units of 100 ns and starts in ms, hence the factor 10000. The present offset
    // is included, so the value passed on is a whole offset and not a difference. From offset 0,
    // with the cue at 12000 ms and playback at 10 s, it is (12000 - 10000) * 10000 = 20,000,000,
    // which the message shows as 2 seconds.
    const double offset = static_cast<double>(subtitle->GetSyncOffset()) +
                          (startMs - g_pBaseWnd->GetPositionSeconds() * 1000.0) * 10000.0;
    if (g_pBaseWnd->ShiftSubtitleSync(static_cast<LONGLONG>(offset)))
        g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_SubSync"),
                                   static_cast<double>(subtitle->GetSyncOffset()) / 10000000.0);
}

// m_bFollowing and the timer change together; OnUpdateFollow shows the flag as the check mark. The
// first search comes with the first tick, half a second after switching on.
void CSubBrowserView::ToggleFollowing() {
    m_bFollowing = !m_bFollowing;
    if (m_bFollowing)
        SetTimer(kSubBrowserFollowTimer, 500, nullptr);
    else
        KillTimer(kSubBrowserFollowTimer);
}

void CSubBrowserView::OnTimer(UINT_PTR id) {
    if (id == kSubBrowserFollowTimer) {
        FindSync();
        return;
    }
    // Timers with other ids can be the list control's own and have to reach its default handling.
    Default();
}

void CSubBrowserView::OnDblClk(NMHDR*, LRESULT* result) {
    *result = 0;
    // The row is taken from the selection and not from the notification, so a double click with
    // nothing selected does nothing.
    const int row = GetNextItem(-1, LVNI_SELECTED);
    if (row < 0 || !g_pBaseWnd) return;
    const int ms = static_cast<int>(static_cast<uint32_t>(GetItemData(row)));
    // The integer division drops the fraction: a cue at 12750 ms seeks to 12 seconds, so playback
    // starts a little ahead of the cue.
    g_pBaseWnd->SeekTo(static_cast<double>(ms / 1000), 0);
}

void CSubBrowserView::OnSize(UINT type, int cx, int cy) {
    Default();
    (void)type;
    (void)cy;
    // The text column takes what the two time columns leave. A width of 500 with two columns of 80
    // gives 338. The lower limit of 0 matters because negative widths have special meanings to a
    // list control.
    SetColumnWidth(1, std::max(0, cx - GetColumnWidth(0) - GetColumnWidth(2) - 2));
}

BOOL CSubBrowserView::GetCellRect(int row, int column, RECT& rect) const {
    RECT r{};
    // LVM_GETSUBITEMRECT takes its input through the rectangle: the column index in top and the
    // wanted part in left.
    r.top = column;
    r.left = column == 0 ? LVIR_BOUNDS : LVIR_LABEL;
    if (!SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) return FALSE;
    // For column 0 the bounds are those of the whole row, so the right edge is pulled back to
    // where column 1 begins.
    if (column == 0) {
        RECT next{};
        next.top = 1;
        next.left = LVIR_BOUNDS;
        if (SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&next)))
            r.right = next.left;
    }
    rect = r;
    return TRUE;
}

// Column 1 is drawn with the markup drawer so that the subtitle's own marks
// (colours, sizes) show; the other columns are drawn by the list.
void CSubBrowserView::OnCustomDraw(NMHDR* header, LRESULT* result) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    *result = CDRF_DODEFAULT;
    // The list asks in stages. The answer to the first two requests the next finer stage, and
    // drawing happens at the subitem stage. One constant serves both, since CDRF_NOTIFYSUBITEMDRAW
    // and CDRF_NOTIFYITEMDRAW have the same value.
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT: *result = CDRF_NOTIFYSUBITEMDRAW; return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: break;
    default: return;
    }
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    if (cd->iSubItem != 1) return;
    RECT cell{};
    // Without a usable cell the result is still CDRF_DODEFAULT, and the list draws the text
    // itself.
    if (!GetCellRect(row, 1, cell) || IsRectEmpty(&cell)) return;
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    const COLORREF text = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetTextColor();
    const COLORREF back = selected ? GetSysColor(COLOR_HIGHLIGHT) : static_cast<COLORREF>(SendMessage(LVM_GETTEXTBKCOLOR));
    // The drawer's markup for the cell: size, background and text colour
    // marks before the cue's own text.
    std::wstring markup;
    // Zeroed first: if the font cannot be read, the face name stays empty, no size mark is written
    // and the drawer keeps its own face.
    LOGFONTW font{};
    HFONT listFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (!listFont) listFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if (listFont && GetObjectW(listFont, sizeof font, &font)) {
        // Turns the pixel height into points at 96 pixels per inch, rounded to the nearest. The
        // height is usually negative, hence the abs. A height of -12 gives 9 points and the mark
        // "@@$09"; the number is hexadecimal, so 12 points are written as 0c.
        const int points = static_cast<int>(std::abs(font.lfHeight) * 72 / 96.0 + 0.5);
        markup += (boost::wformat(L"@@$%02x") % points).str();
    }
    // These marks set the cell's starting colours and have to stand before the cue's text, so that
    // a colour mark inside the cue comes later and takes over from there. The list's text colour
    // 0xCCCCCC becomes "@@^cccccc".
    markup += (boost::wformat(L"##^%02x%02x%02x") % GetRValue(back) % GetGValue(back) % GetBValue(back)).str();
    markup += (boost::wformat(L"@@^%02x%02x%02x") % GetRValue(text) % GetGValue(text) % GetBValue(text)).str();
    markup += GetItemText(row, 1);
    // The markup drawer lays the cell out, so every mark of the cue (palette
    // and RGB colours, sizes, bold, italic, underline) shows as it does on the
    // picture. It draws with GDI: the list's paint context takes GDI output only.
    Yul::YDrawText drawer;
    drawer.gdiMode = TRUE;
    if (font.lfFaceName[0]) drawer.faceName = font.lfFaceName;
    // A COLORREF keeps red in its lowest byte, while ARGB has blue there and alpha on top. Pure
    // red, 0x000000FF, therefore becomes 0xFFFF0000, fully opaque.
    const auto argb = [](COLORREF c) {
        return Gdiplus::ARGB(0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    drawer.backColor = argb(back);
    drawer.textColor = argb(text);
    drawer.Layout(markup, cell.right - cell.left, Yul::YDrawText::kAutoSpacing,
                  Yul::YDrawText::kFillBackground | Yul::YDrawText::kSingleLine | Yul::YDrawText::kEndEllipsis,
                  FALSE, 0, TRUE);
    // The cell is complete after this call, background included. The list is then told to skip its
    // own drawing, which would otherwise cover the cell with the raw markup.
    drawer.Draw(cd->nmcd.hdc, cell.left, cell.top, cell.bottom - cell.top);
    *result = CDRF_SKIPDEFAULT;
}

void CSubBrowserView::OpenSubtitle() {
    if (!g_pBaseWnd) return;
    if (CGraphMain* graph = g_pBaseWnd->GetGraph(); graph && graph->GetPlaybackState() == 1) return;
    std::wstring folder = g_setting.sRecentFolder;
    // Climbs at most three levels from the remembered folder until one exists, for example when
    // the last folder was deleted or renamed.
    for (int i = 0; i < 3 && !SubFolderExists(folder); ++i) folder = Yul::GetParentFolder(folder);
    CFileDialog dialog(TRUE, nullptr, nullptr,
                       OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_DONTADDTORECENT,
                       SubFilter(L"lang_OpenSubFilter").c_str(), this);
    // m_ofn keeps bare pointers, so title and folder must be named variables that live until
    // DoModal returns.
    const std::wstring title = SubText(L"lang_OpenSubTitle");
    dialog.m_ofn.lpstrTitle = title.c_str();
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    if (dialog.DoModal() != IDOK) return;
    const std::wstring path = dialog.GetPathName();
    // A file that GetMediaFileKind does not answer with 3 is passed over without a message.
    if (!path.empty() && GetMediaFileKind(path) == 3) {
        g_pBaseWnd->LoadSubtitleFile(path);
        g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_OpenSubMsg"), Yul::GetFileNameFromPath(path));
    }
    // A file dialog can move the process's current directory to the folder that was browsed; this
    // puts it back to the program's folder.
    SetCurrentDirectoryW(vek::ProgramFolder().c_str());
}

// Starts the save over the subtitle's own SAMI file. The path the subtitle was asked for is
// captured as record, and SaveSyncInto compares it once the SAMI path is known, which may be much
// later.
void CSubBrowserView::SaveSync() {
    if (!SubCurrent() || !g_pBaseWnd) return;
    const std::wstring record = g_pBaseWnd->GetRequestSubtitlePath();
    if (record.empty()) return;
    // A RealText or SubRip subtitle is converted to SAMI first, on a thread of
    // its own: the browser answers meanwhile, and its close drops the save.
    m_syncSave.reset();
    KeepSyncSave(g_pBaseWnd->GetSubtitlePathForMediaLater(
        0, [this, record](const std::wstring& path) { SaveSyncInto(record, path); }));
}

void CSubBrowserView::KeepSyncSave(std::shared_ptr<Yul::BackgroundWork> work) {
    // An answer given at once leaves nothing to keep (and may have kept a
    // conversion of its own).
    if (work) m_syncSave = std::move(work);
}

// More than a question: the answer has arrived, so the kept work is let go as well. The save goes
// on only if a subtitle and the main window are still there and the subtitle is the one the save
// was started for; after a change of subtitle, the shift would belong to another file.
bool CSubBrowserView::SyncSaveStillWanted(const std::wstring& record) {
    m_syncSave.reset();
    return SubCurrent() && g_pBaseWnd && g_pBaseWnd->GetRequestSubtitlePath() == record;
}

void CSubBrowserView::SaveSyncInto(const std::wstring& record, const std::wstring& path) {
    if (!SyncSaveStillWanted(record)) return;
    ISubtitle* subtitle = SubCurrent();
    // The part of the offset not yet in the file, from 100 ns to ms with the sign turned, since a
    // positive offset means earlier times. From a saved offset of 0, an offset of 20,000,000 gives
    // -2000, and a cue at 12000 ms is written at 10000. A further move to 25,000,000 then adds
    // only -500.
    const int offsetMs = static_cast<int>((subtitle->GetSyncOffset() - m_savedOffset) / -10000);
    // Without a SAMI file to rewrite in place (the name a conversion would
    // take beside the subtitle is another file's) the user names one, as when
    // the file cannot be written.
    const int result = path.empty() ? kSamiSyncWriteFailed : RewriteSamiSync(offsetMs, path, path);
    const std::wstring name = Yul::GetFileNameFromPath(record);
    if (result == 0) {
        // Has to come before the load, which can replace the object that subtitle points to.
        m_savedOffset = subtitle->GetSyncOffset();
        g_pBaseWnd->LoadSubtitleFile(path);
        g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_SubSyncSave"), name);
    } else if (result == kSamiSyncWriteFailed) {
        // The file that took the shift is loaded: the one that could not be
        // written still holds the old times, and would undo what is on screen.
        SaveSyncAs(true);
    } else {
        g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_SubSyncSaveFail"));
    }
}

// Asks for a target file and writes the shifted copy there. With afterFailedSave set, the new file
// is also loaded and a cancelled dialog is reported as a failed save; otherwise the loaded
// subtitle stays as it is and cancelling is silent.
void CSubBrowserView::SaveSyncAs(bool afterFailedSave) {
    if (!SubCurrent() || !g_pBaseWnd) return;
    const std::wstring record = g_pBaseWnd->GetRequestSubtitlePath();
    if (record.empty()) return;
    // Drops a save that is still waiting for its SAMI file, so that two saves cannot both finish.
    m_syncSave.reset();
    KeepSyncSave(g_pBaseWnd->GetSubtitlePathForMediaLater(
        1, [this, record, afterFailedSave](const std::wstring& source) {
            if (!SyncSaveStillWanted(record)) return;
            const std::wstring saved = SaveSyncAsFrom(record, source, afterFailedSave);
            if (afterFailedSave && !saved.empty()) g_pBaseWnd->LoadSubtitleFile(saved);
        }));
}

// Returns the path that was written, or an empty string when there is no source, the dialog is
// cancelled or the rewrite fails. SaveSyncAs relies on the empty string to know that there is
// nothing to load.
std::wstring CSubBrowserView::SaveSyncAsFrom(const std::wstring& record, const std::wstring& source,
                                             bool failWhenCancelled) {
    ISubtitle* subtitle = SubCurrent();
    const std::wstring proposed = vek::online::SamiSaveAsName(record);
    if (source.empty()) {
        // Nothing that can be written as SAMI: no file to ask for.
        g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_SubSyncSaveFail"));
        return {};
    }
    CFileDialog dialog(FALSE, L"smi", proposed.c_str(), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       SubFilter(L"lang_SubSyncSaveFilter").c_str(), this);
    const std::wstring title = SubText(L"lang_SubSyncSaveTitle");
    const std::wstring folder = Yul::GetParentFolder(record);
    dialog.m_ofn.lpstrTitle = title.c_str();
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    if (dialog.DoModal() != IDOK) {
        if (failWhenCancelled) g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_SubSyncSaveFail"));
        return {};
    }
    const std::wstring target = dialog.GetPathName();
    const int offsetMs = static_cast<int>((subtitle->GetSyncOffset() - m_savedOffset) / -10000);
    // Source and target may differ here, and the source is then left untouched. Any failure ends
    // in the message below; unlike SaveSyncInto, a target that cannot be written does not open
    // another dialog.
    if (RewriteSamiSync(offsetMs, source, target) == 0) {
        m_savedOffset = subtitle->GetSyncOffset();
        g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_SubSyncSave"), Yul::GetFileNameFromPath(target));
        return target;
    }
    g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_SubSyncSaveFail"));
    return {};
}

// The text is built from the cues of the loaded subtitle. The record path supplies just the
// proposed name and the starting folder.
void CSubBrowserView::ConvertToText() {
    if (!SubCurrent() || !g_pBaseWnd) return;
    const std::wstring record = g_pBaseWnd->GetRequestSubtitlePath();
    if (record.empty()) return;
    const std::wstring proposed = (Yul::GetFileTitleFromPath(record) + L".txt").substr(0, 519);
    CFileDialog dialog(FALSE, L"txt", proposed.c_str(), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       SubFilter(L"lang_ConvertToTextFilter").c_str(), this);
    const std::wstring title = SubText(L"lang_ConvertToTextTitle");
    const std::wstring folder = Yul::GetParentFolder(record);
    dialog.m_ofn.lpstrTitle = title.c_str();
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    if (dialog.DoModal() != IDOK) return;
    const std::wstring target = dialog.GetPathName();
    // A file that cannot be written is reported like any other failure.
    if (ConvertSubtitleToText(target))
        g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_ConvertToText"), Yul::GetFileNameFromPath(target));
    else
        g_pBaseWnd->ShowOsdMessage(0, SubText(L"lang_ConvertToTextFail"));
}

// A missing subtitle, or one that is not text, needs no check here: WriteSubtitleText answers
// false for both before it opens the file.
bool ConvertSubtitleToText(const std::wstring& path) {
    if (!g_pBaseWnd) return false;
    return vek::online::WriteSubtitleText(g_pBaseWnd->GetSubtitle(), path);
}

// ----------------------------------------------------------------- the frame

BEGIN_MESSAGE_MAP(CSubBrowserWnd, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_REGISTERED_MESSAGE(WM_SB_UPDATESUBITEMS, OnUpdateSubItems)
    ON_COMMAND_RANGE(ID_SB_OPEN, ID_SB_FINDSYNC, OnSubtitleCommand)
    ON_UPDATE_COMMAND_UI(ID_SB_OPEN, OnUpdateOpen)
    ON_UPDATE_COMMAND_UI(ID_SB_PLAYSYNC, OnUpdateFollow)
    ON_UPDATE_COMMAND_UI_RANGE(ID_SB_SAVE, ID_SB_FINDSYNC, OnUpdateNeedsSubtitle)
END_MESSAGE_MAP()

CSubBrowserWnd::CSubBrowserWnd() = default;
CSubBrowserWnd::~CSubBrowserWnd() = default;

BOOL CSubBrowserWnd::CreateBrowser(CWnd* mainWindow) {
    SubRegisterMenu();
    const std::wstring title = SubText(L"IDS_SUB_BROWSER");
    const CRect rect(0, 0, g_setting.sizeSubBrowser.cx, g_setting.sizeSubBrowser.cy);
    // Created without WS_VISIBLE, so the window can be moved to its place before it first appears.
    if (!Create(nullptr, title.c_str(), WS_OVERLAPPEDWINDOW, rect, mainWindow)) return FALSE;
    // The pair -1, -1 stands for no stored position. OnDestroy stores the real position and size
    // for the next opening.
    if (g_setting.posSubBrowser.x == -1 && g_setting.posSubBrowser.y == -1)
        CenterWindow(mainWindow);
    else
        SetWindowPos(nullptr, g_setting.posSubBrowser.x, g_setting.posSubBrowser.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(SW_SHOW);
    UpdateWindow();
    return TRUE;
}

BOOL CSubBrowserWnd::PreCreateWindow(CREATESTRUCT& cs) {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"SubBrowser";
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        // A class that is already registered makes RegisterClassExW fail but is just as usable, so
        // its presence counts as success.
        return RegisterClassExW(&wc) != 0 || GetClassInfoExW(nullptr, L"SubBrowser", &existing);
    }();
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    // If the class could not be registered, the name chosen by CFrameWnd stays and the window can
    // still be created.
    if (registered) cs.lpszClass = L"SubBrowser";
    return TRUE;
}

// Builds the window from the outside in: menu, toolbar, list, status bar. Returning -1 makes the
// creation fail, which happens for the toolbar, the list and the status bar; a missing menu or
// image strip is tolerated.
int CSubBrowserWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    m_snap.Attach(m_hWnd, 12);
    SubRegisterMenu();
    CMenu menu;
    if (CUILanguage::GetInstance().LoadTranslatedMenu(menu, IDR_SUBBROWSER)) {
        // The two step commands get new texts because they carry the step length from the
        // settings, as it is when the window is created.
        menu.ModifyMenu(ID_SB_FW05, MF_BYCOMMAND | MF_STRING, ID_SB_FW05,
                        SubSyncMenuText(L"IDS_SUB_SYNC_FORWARD").c_str());
        menu.ModifyMenu(ID_SB_BW05, MF_BYCOMMAND | MF_STRING, ID_SB_BW05,
                        SubSyncMenuText(L"IDS_SUB_SYNC_BACKWARD").c_str());
        SetMenu(&menu);
        // The window owns the menu after SetMenu. Without the detach, the local CMenu would
        // destroy it at the end of the block.
        menu.Detach();
    }
    if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), 0xE800) ||
        !m_wndToolBar.LoadToolBar(IDR_SUBBROWSER))
        return -1;
    // The hot and normal pictures share one strip; the disabled ones have their own.
    const HINSTANCE resources = AfxGetResourceHandle();
    // The toolbar receives a handle and does not take over the image list, so the lists are
    // members and not locals. When a strip cannot be loaded, the toolbar keeps the pictures it has
    // from LoadToolBar.
    if (m_imgHot.CreateFromBitmapStrip(resources, IDB_SUBTOOLBAR_HOT))
        m_wndToolBar.SendMessage(TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(m_imgHot.GetSafeHandle()));
    if (m_imgDisabled.CreateFromBitmapStrip(resources, IDB_SUBTOOLBAR_COLD))
        m_wndToolBar.SendMessage(TB_SETDISABLEDIMAGELIST, 0,
                                 reinterpret_cast<LPARAM>(m_imgDisabled.GetSafeHandle()));
    if (m_imgNormal.CreateFromBitmapStrip(resources, IDB_SUBTOOLBAR_HOT))
        m_wndToolBar.SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_imgNormal.GetSafeHandle()));
    // The list is created hidden and shown further down, once its columns, cues and colours are
    // set.
    if (!m_wndView.Create(WS_CHILD | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(0, 0, 200, 200), this,
                          kSubBrowserViewId))
        return -1;
    static const UINT indicators[] = {ID_SEPARATOR};
    if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, 0xE801) ||
        !m_wndStatusBar.SetIndicators(indicators, 1))
        return -1;
    m_wndView.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    // The column numbers are fixed elsewhere: AddLine and RefreshSyncColumn fill them by index,
    // OnSize stretches column 1 and OnCustomDraw draws it. The columns must exist before
    // ReloadLines, which sets the texts of columns 1 and 2.
    m_wndView.InsertColumn(0, SubText(L"lang_SubViewTime").c_str(), LVCFMT_LEFT, 80);
    m_wndView.InsertColumn(1, SubText(L"lang_SubViewTitle").c_str(), LVCFMT_LEFT, 250);
    m_wndView.InsertColumn(2, SubText(L"lang_SubViewSync").c_str(), LVCFMT_RIGHT, 80);
    m_wndView.ReloadLines();
    // OnCustomDraw asks the list for its text and text background colours, so a change here
    // reaches the custom drawn column too.
    m_wndView.SetBkColor(0);
    m_wndView.SetTextBkColor(0);
    m_wndView.SetTextColor(0xCCCCCC);
    m_wndView.ShowWindow(SW_SHOW);
    m_wndStatusBar.SetPaneInfo(0, 0, SBPS_STRETCH, 0);
    return 0;
}

// Commands go to the list first, then to the frame.
BOOL CSubBrowserWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    // The handle is checked because commands can be routed through the frame before the list has
    // been created.
    if (m_wndView.m_hWnd && m_wndView.OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    return CFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

// Does not call the base class, which would destroy the window here. The command is posted and not
// sent, so this handler has returned before the main window acts on it.
void CSubBrowserWnd::OnClose() {
    // The main window destroys the browser and forgets it.
    if (g_pBaseWnd && g_pBaseWnd->m_hWnd) g_pBaseWnd->PostMessage(WM_COMMAND, ID_SUB_BROWSER);
}

void CSubBrowserWnd::OnDestroy() {
    // A save still waiting for its SAMI file goes with the browser.
    m_wndView.m_syncSave.reset();
    // Read before the base class handler, while the window still has its rectangle.
    RECT r{};
    GetWindowRect(&r);
    g_setting.posSubBrowser = POINT{r.left, r.top};
    g_setting.sizeSubBrowser = SIZE{r.right - r.left, r.bottom - r.top};
    CFrameWnd::OnDestroy();
}

LRESULT CSubBrowserWnd::OnUpdateSubItems(WPARAM, LPARAM) {
    // A subtitle was loaded (also the file a save just rewrote): the new
    // object shows its file as it is, so a save measures its shift from the
    // object's own offset, not from the one the previous object was saved at,
    // which would write the old shift into the file again (or undo it).
    ISubtitle* subtitle = SubCurrent();
    // With no subtitle left, the measure starts again from 0.
    m_wndView.m_savedOffset = subtitle ? subtitle->GetSyncOffset() : 0;
    m_wndView.ReloadLines();
    return 0;
}

void CSubBrowserWnd::OnSubtitleCommand(UINT id) {
    switch (id) {
    case ID_SB_OPEN: m_wndView.OpenSubtitle(); break;
    case ID_SB_SAVE: m_wndView.SaveSync(); break;
    case ID_SB_SAVEAS: m_wndView.SaveSyncAs(); break;
    case ID_SBCONVERT: m_wndView.ConvertToText(); break;
    // Goes through OnClose, so the menu entry and the window's close button end the same way.
    case ID_SB_CLOSE: SendMessage(WM_CLOSE); break;
    case ID_SB_FW05:
    case ID_SB_BW05:
    case ID_SB_DEFSYNC:
        // The main window carries out these steps under its own command ids; the browser does not
        // change the offset itself.
        if (g_pBaseWnd && g_pBaseWnd->m_hWnd)
            g_pBaseWnd->SendMessage(WM_COMMAND, id == ID_SB_FW05   ? ID_SUB_SYNC_05F
                                                : id == ID_SB_BW05 ? ID_SUB_SYNC_05B
                                                                   : ID_SUB_SYNC_DEF);
        break;
    case ID_SB_SELSYNC: m_wndView.SelectSync(); break;
    case ID_SB_FINDSYNC: m_wndView.FindSync(); break;
    case ID_SB_PLAYSYNC: m_wndView.ToggleFollowing(); break;
    default: break;
    }
}

// Handles the range of commands that need a subtitle. Open and follow have entries of their own
// earlier in the message map, and the first matching entry is used. Close falls within the range
// but must work without a subtitle, hence the exception.
void CSubBrowserWnd::OnUpdateNeedsSubtitle(CCmdUI* ui) {
    if (ui->m_nID == ID_SB_CLOSE) {
        ui->Enable(TRUE);
        return;
    }
    ui->Enable(SubCurrent() != nullptr);
}

// Opening needs a loaded medium and not a subtitle, since the command is also the way to get the
// first one.
void CSubBrowserWnd::OnUpdateOpen(CCmdUI* ui) {
    ui->Enable(g_pBaseWnd && g_pBaseWnd->GetGraph() && !g_pBaseWnd->GetCurrentMediaPath().empty());
}

void CSubBrowserWnd::OnUpdateFollow(CCmdUI* ui) {
    ui->Enable(SubCurrent() != nullptr);
    ui->SetCheck(m_wndView.m_bFollowing ? 1 : 0);
}
