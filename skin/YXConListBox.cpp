// The skin list and the playlist list built on it.

#include "skin/YXConListBox.h"

#include "skin/YXConStatic.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXSubFont.h"
#include "skin/YXWindowMain.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/ShellHelpers.h"
#include "common/YXmp.h"

#include <algorithm>

// Draws a scrolling list of rows into a bitmap of its own and handles its selection, keyboard and
// mouse. Changes to rows or scroll position lead to Render, which sets the scroll bar and then
// either calls Compose or, while the window is hidden, leaves the drawing for Paint. Row bit 1
// means selected and bit 2 current; focusRow and anchorRow hold where keys and Shift ranges start.
// Loading resolves only the ids of the slider and headers, and the first real OnSize fetches the
// controls. The playlist list adds a playing row, moving the selection by dragging, and messages
// to notifyWindow.
COLORREF OffsetColorRef(COLORREF color, const SColorTheme& theme);

namespace {

constexpr UINT kCellFormat = DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER; // 0x8824

// A list without a FontName draws its cells in the default face at 9 points.
YXSubFont* DefaultListFont() {
    // Made on first use and then shared by all lists without a font of their own, so no list may
    // delete or change it.
    static YXSubFont* font = [] {
        auto* f = new YXSubFont();
        f->SetFont(Yul::GetDefaultUiFontFace(), 9, 0, false);
        f->made = 1;
        return f;
    }();
    return font;
}

DWORD OpaquePixel(COLORREF c) {
    // A COLORREF has blue in the high byte, the bitmap has red there below an opaque alpha:
    // 0x532F25 becomes 0xFF252F53.
    return 0xFF000000u | (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) |
           GetBValue(c);
}

} // namespace

YXConListBox::YXConListBox(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {
    work = std::make_unique<YXSubBitmap>();
    // A one-pixel bitmap gives the list a surface before its first size arrives.
    work->Create(1, 1);
    controlFlags |= 1;
    SetDefaultColors();
}

// The scroll bar is a control of the same skin and goes with it: it is not
// touched here (it may be gone already).
YXConListBox::~YXConListBox() = default;

void YXConListBox::SetDefaultColors() {
    const COLORREF defaults[6] = {0x532F25, 0xBC7E6D, 0x532F25, 0xDDAC9D, 0xFFFFFF, 0xBC7E6D};
    // colorsRead keeps the colours as loaded, so that ApplyColorTheme can start from them each
    // time. The order is text and background for default, selected and current rows.
    for (int i = 0; i < 6; ++i) colors[i] = colorsRead[i] = defaults[i];
}

int YXConListBox::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::ListBox;
    std::wstring v;
    auto picture = [&](const wchar_t* attribute, YXSubBitmap*& slot) {
        // A missing or empty attribute is no error and leaves the slot as it was; only a named
        // picture that cannot be loaded makes the load fail.
        if (!element || !ReadValue(element, attribute, v) || v.empty()) return true;
        slot = owner ? owner->LoadImage(v) : nullptr;
        if (!slot) {
            SetLoadError(kSkinErrImage, L"%s", {v});
            return false;
        }
        return true;
    };
    if (!picture(kBkgndImage, background)) return 0;
    if (background) noBackgroundImage = 0;
    // Any value other than the two known ones gives mode 0, the tiled background that
    // PrepareSurfaces builds.
    if (element && element->GetAttribute(kImageType, v)) backgroundMode = v == kValStretch ? 1 : v == kValNone ? 2 : 0;
    if (!picture(kFrameImage, frameImage)) return 0;
    if (frameImage) {
        // The frame picture is cut as a nine-grid of equal thirds: a picture of 30 by 24 has
        // corners of 10 by 8, and the rows start inside them.
        cornerWidth = frameImage->width / 3;
        cornerHeight = frameImage->height / 3;
    }
    if (element && element->GetAttribute(kStyle, v)) {
        // The words are searched for within the text, so several can be combined. Bit 1 allows
        // several selected rows, 2 allows dragging, 4 makes a click toggle its row on release.
        if (v.find(kValMultiselect) != std::wstring::npos) style |= 1;
        if (v.find(kValDragenable) != std::wstring::npos || v.find(kValDraggable) != std::wstring::npos) style |= 2;
        if (v.find(kValEzmultiselect) != std::wstring::npos) style |= 4;
    }
    const wchar_t* colorNames[6] = {kClrDefaultText, kClrDefaultTextBk, kClrSelText,
                                    kClrSelTextBk,   kClrCurText,       kClrCurTextBk};
    for (int i = 0; i < 6; ++i)
        if (element && element->GetAttribute(colorNames[i], v)) colors[i] = colorsRead[i] = ParseSkinColor(v);
    if (!picture(kItemFrame, itemFrame) || !picture(kSelItemFrame, selItemFrame) ||
        !picture(kCurItemFrame, curItemFrame) || !picture(kCurSelItemFrame, curSelItemFrame))
        return 0;
    if (element && element->GetAttribute(kItemHeight, v)) itemHeight = SkinAtoi(v);
    // Row positions are found by dividing by this height, so zero is refused.
    if (itemHeight == 0) {
        SetLoadError(kSkinErrItemHeight);
        return 0;
    }
    if (element && element->GetAttribute(L"SelectRowEdge", v)) rowEdge = SkinAtoi(v);
    if (element && element->GetAttribute(kSliderControlID, v)) {
        if (!owner || !owner->GetControlIdByName(v, &scrollBarId, true)) {
            SetLoadError(kSkinErrNoSlider, L"%s", {v});
            return 0;
        }
    }
    if (element && element->GetAttribute(kColumnHeader, v) && SkinFlagValue(v)) columnHeader = 1;
    if (columnHeader) {
        if (!element->GetAttribute(kColumnHeaderID, v)) {
            SetLoadError(kSkinErrNoColumnHeaderId, L"%s", {kColumnHeaderID});
            return 0;
        }
        if (!owner || !owner->GetControlIdByName(v, &headerId, true)) {
            SetLoadError(kSkinErrNoColumnHeader, L"%s", {v});
            return 0;
        }
        for (int i = 0; i < 10; ++i) {
            const std::wstring attribute = vek::text::FormatPrintf(L"%s%d", {kColumn, i});
            if (!element->GetAttribute(attribute, v)) continue;
            if (!owner->GetControlIdByName(v, &columnIds[i], true)) {
                SetLoadError(kSkinErrNoColumnHeader, L"%s", {v});
                return 0;
            }
            // The count follows the highest column given, not how many there are: Column 0 and 2
            // alone give 3, and column 1 keeps id 0 and has no control.
            columnCount = i + 1;
        }
    }
    if (element && element->GetAttribute(kFontName, v)) {
        font = owner ? owner->GetFont(v) : nullptr;
        if (!font) {
            SetLoadError(kSkinErrFontName, L"%s", {v});
            return 0;
        }
    }
    if (element && element->GetAttribute(L"ShowPart", v)) {
        std::wstring upper = v;
        for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
        showPart = upper == L"TRUE" || v == L"1";
    }
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

int YXConListBox::RowWidth() const {
    // With a width of 300, corners of 10, a row edge of 2 and a scroll bar of 16, rows are 300 -
    // 20 - 2 - 16 = 262 wide. The result can be negative in a narrow list, so PrepareSurfaces
    // tests it.
    return lastWidth - 2 * cornerWidth - rowEdge - scrollBarWidth;
}

int YXConListBox::VisibleRowCount(bool countPartial) const {
    if (itemHeight <= 0) return 0;
    // A height of 205 with corners of 10, a header of 20 and rows of 25 leaves 165, which is 6
    // full rows.
    int v = (lastHeight - 2 * cornerHeight - headerHeight) / itemHeight;
    if (v < 0) v = 0;
    // The extra row is for drawing only. Scrolling and paging ask without it, so that a row cut at
    // the bottom does not count as visible.
    if (countPartial && showPart && v < ItemCount()) ++v;
    return v;
}

int YXConListBox::RowFromPoint(int y) const {
    const int top = headerHeight + cornerHeight;
    if (y < top || itemHeight <= 0) return -1;
    // With a header of 20, a corner of 10, rows of 25 and topRow 3, y = 85 gives (85 - 30) / 25 +
    // 3 = 5. The result may lie past the last row, so callers compare it with ItemCount.
    return (y - top) / itemHeight + topRow;
}

int YXConListBox::ColumnFromX(int x) const {
    int left = innerGaps.left + cornerWidth;
    for (int i = 0; i < columnCount; ++i) {
        // A column without a header control takes the rest of the row. Compose lays the cells out
        // by the same rule, and the two must stay in step for tooltips to match.
        int width = (columnHeader && columnControls[i]) ? columnControls[i]->Width() : RowWidth() - (left - cornerWidth);
        if (x >= left && x < left + width) return i;
        left += width;
    }
    return -1;
}

void YXConListBox::OnSize(int width, int height) {
    // An empty size is only recorded. The bitmap stays as it is and firstSize stays set, so the
    // lookups below wait for a usable size.
    if (width <= 0 || height <= 0) {
        lastWidth = width;
        lastHeight = height;
        return;
    }
    if (firstSize) {
        firstSize = 0;
        if (owner && scrollBarId) {
            // An id that names something other than a slider leaves scrollBar null and its width
            // 0. Otherwise the list registers itself as listener, and scrolling arrives in
            // OnSliderPosChange.
            if (auto* slider = dynamic_cast<YXConSlider*>(owner->GetControl(scrollBarId))) {
                scrollBar = slider;
                scrollBarWidth = slider->naturalWidth;
                slider->listener = this;
            }
        }
        if (owner && columnHeader) {
            header = dynamic_cast<YXConStatic*>(owner->GetControl(headerId));
            headerHeight = header ? header->naturalHeight : 0;
            for (int i = 0; i < columnCount; ++i)
                columnControls[i] = columnIds[i] ? dynamic_cast<YXConStatic*>(owner->GetControl(columnIds[i])) : nullptr;
        }
    }
    lastWidth = width;
    lastHeight = height;
    // The order matters: the widths fetched above decide the size of the prepared pictures, and
    // Render needs those pictures and the new surface.
    work->Create(width, height);
    PrepareSurfaces();
    Render(0);
    if (columnHeader) PostRefresh();
}

void YXConListBox::PrepareSurfaces() {
    const int innerW = lastWidth - 2 * cornerWidth, innerH = lastHeight - 2 * cornerHeight - headerHeight;
    // The background and row pictures are scaled once here instead of at each drawing. Run this
    // again after a change of size, item height or picture.
    tiledBackground.reset();
    if (backgroundMode == 0 && background && innerW > 0 && innerH > 0) {
        tiledBackground = std::make_unique<YXSubBitmap>();
        tiledBackground->Create(innerW, innerH);
        DrawBitmapTiled(tiledBackground.get(), RECT{0, 0, innerW, innerH}, background, 0, 0, background->width,
                        background->height, POINT{0, 0}, 1.0);
    }
    const int rw = RowWidth();
    auto prepare = [&](YXSubBitmap* frame, std::unique_ptr<YXSubBitmap>& out) {
        // Cleared first, so a missing picture or a list without room leaves null, which Compose
        // tests before drawing.
        out.reset();
        if (!frame || rw <= 0 || itemHeight <= 0) return;
        out = std::make_unique<YXSubBitmap>();
        out->Create(rw, itemHeight);
        DrawBitmapNineGrid(out.get(), RECT{0, 0, rw, itemHeight}, frame, 0, 0, frame->width, frame->height, 1, 1.0);
    };
    prepare(itemFrame, preparedItem);
    prepare(selItemFrame, preparedSel);
    prepare(curItemFrame, preparedCur);
    prepare(curSelItemFrame, preparedCurSel);
}

void YXConListBox::SyncScrollBar() {
    const int v = VisibleRowCount(false);
    // Everything fits, so the list goes back to its top and the scroll bar gets the range -1 to
    // -1.
    if (v >= ItemCount()) {
        topRow = 0;
        if (scrollBar) {
            scrollBar->minimum = scrollBar->maximum = -1;
            scrollBar->position = -1;
            scrollBar->page = -1;
            scrollBar->reverse = 0;
            scrollBar->UpdateLayout(1);
        }
        return;
    }
    // The highest possible top row: 20 rows with 6 visible give 14. The minimum pulls topRow back
    // after rows were deleted or the list grew taller.
    const int n = ItemCount() - v;
    topRow = std::min(topRow, n);
    if (scrollBar) {
        scrollBar->minimum = 0;
        scrollBar->maximum = n;
        scrollBar->page = v;
        scrollBar->position = 0;
        scrollBar->UpdateLayout(1);
        scrollBar->SetPos(topRow);
    }
}

void YXConListBox::Render(int rowsOnly) {
    if (!redrawOnChange || itemHeight == 0 || !work || !work->HasSurface()) return;
    // Runs even for a hidden window, so topRow and the scroll bar are right although the drawing
    // waits.
    SyncScrollBar();
    // A list whose window is out of view is drawn when it is next painted (or
    // its cells are hit for a tooltip): a list is filled and sized many times
    // over while its window is hidden, and drawing it is its largest cost.
    if (host && ::IsWindow(host) && !::IsWindowVisible(host)) {
        rowsPending_ = true;
        // One full request among several row-only ones must win, or the frame would be missing
        // from the delayed drawing.
        framePending_ = framePending_ || !rowsOnly;
        return;
    }
    Compose(rowsOnly);
}

void YXConListBox::ComposePending() {
    if (rowsPending_) Compose(framePending_ ? 0 : 1);
}

void YXConListBox::Compose(int rowsOnly) {
    rowsPending_ = false;
    framePending_ = false;
    if (itemHeight == 0 || !work || !work->HasSurface()) return;
    const int W = work->width, H = work->height;
    // A row-only pass keeps the frame and the header strip from the last full pass.
    if (!rowsOnly) {
        work->FillAll(0);
        if (frameImage)
            DrawBitmapNineGrid(work.get(), RECT{0, 0, W, H}, frameImage, 0, 0, frameImage->width, frameImage->height,
                               1, 1.0);
    }
    // The area inside the frame is cleared (the frame itself stays) and gets the background.
    const RECT inner{cornerWidth, cornerHeight + headerHeight, W - cornerWidth, H - cornerHeight};
    work->Fill(inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, 0);
    if (tiledBackground) DrawBitmapAt(work.get(), inner.left, inner.top, tiledBackground.get(), 0, 0, 0, 0, 1.0);
    const int rw = RowWidth();
    const int visible = VisibleRowCount(true);
    YXSubFont* cellFont = font ? font : DefaultListFont();
    for (int i = 0; i < visible; ++i) {
        const int r = topRow + i;
        if (r < 0 || r >= ItemCount()) break;
        SItem& item = items[static_cast<size_t>(r)];
        const int y = i * itemHeight + headerHeight + cornerHeight;
        const bool selected = item.flags & 1, current = item.flags & 2;
        // CLR_INVALID means no fill, which lets the list's background show through behind the row.
        if (colors[1] != CLR_INVALID) work->Fill(cornerWidth, y, rw, itemHeight, OpaquePixel(colors[1]));
        bool curSelDrawn = false;
        if (!selected) {
            if (preparedItem) DrawBitmapAt(work.get(), cornerWidth, y, preparedItem.get(), 0, 0, 0, 0, 1.0);
        } else if (current && preparedCurSel) {
            DrawBitmapAt(work.get(), cornerWidth, y, preparedCurSel.get(), 0, 0, 0, 0, 1.0);
            curSelDrawn = true;
        } else if (preparedSel) {
            DrawBitmapAt(work.get(), cornerWidth, y, preparedSel.get(), 0, 0, 0, 0, 1.0);
        }
        // A current row without a combined picture gets the current picture on top of the selected
        // or plain one. With the combined picture this step is skipped.
        if (current && !curSelDrawn && preparedCur)
            DrawBitmapAt(work.get(), cornerWidth, y, preparedCur.get(), 0, 0, 0, 0, 1.0);
        // The current row's text colour wins over the selected one when a row is both.
        const COLORREF color = current ? colors[4] : selected ? colors[2] : colors[0];
        int left = innerGaps.left + cornerWidth;
        for (int c = 0; c < columnCount && c < static_cast<int>(item.columns.size()); ++c) {
            const bool last = c == columnCount - 1;
            int width = (columnHeader && columnControls[c]) ? columnControls[c]->Width() : rw - (left - cornerWidth);
            // Only the last column gives up the right gap, since the left gap was already added
            // before the first.
            if (last) width -= innerGaps.right;
            SColumn& cell = item.columns[static_cast<size_t>(c)];
            if (width > 0 && color != CLR_INVALID) {
                YXTextRect box{static_cast<float>(left), static_cast<float>(y + innerGaps.top),
                               static_cast<float>(width),
                               static_cast<float>(itemHeight - innerGaps.top - innerGaps.bottom)};
                cellFont->Draw(work.get(), cell.text, box, kCellFormat, color, 1.0);
            }
            YXTextRect measured;
            cellFont->Measure(cell.text, &measured);
            // Remembered for OnMouseMove, which offers the full text as a tooltip. In a cell 100
            // wide, a text of 99 counts as cut because the limit is 98.
            cell.cutOff = measured.width > static_cast<float>(width - 2) ? 1 : 0;
            left += width;
        }
    }
}

int YXConListBox::Paint() {
    if (IsRectEmpty(&rect) || IsTooSmall()) return 1;
    // Drawing put off while the window was hidden has to be done before the bitmap is copied.
    ComposePending();
    if (work && work->HasSurface() && surface)
        DrawBitmapAt(surface, rect.left, rect.top, work.get(), 0, 0, 0, 0, opacity);
    return YXConBase::Paint();
}

void YXConListBox::Update() {
    PrepareSurfaces();
    Render(0);
}

void YXConListBox::ResetAndRepaint() {
    Update();
    Invalidate();
}

int YXConListBox::ApplyColorTheme(const SColorTheme* theme) {
    if (!theme) return 0;
    // Starts from the loaded colours, so applying one theme after another does not add up.
    // CLR_INVALID is kept, because it means no colour and must not be shifted into a real one.
    for (int i = 0; i < 6; ++i) colors[i] = colorsRead[i] == CLR_INVALID ? CLR_INVALID : OffsetColorRef(colorsRead[i], *theme);
    PrepareSurfaces();
    Render(0);
    return 0;
}

void YXConListBox::NotifyChanged() {
    NotifyHost(static_cast<int>(YXLBM_ITEMCHANGED), static_cast<WPARAM>(id), nullptr);
}

bool YXConListBox::ShiftDown() const {
    // The high bit tells whether the key is down, the low bit only its toggle state.
    return (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

bool YXConListBox::ControlDown() const {
    return (GetKeyState(VK_CONTROL) & 0x8000) != 0;
}

// ---- rows ----

int YXConListBox::InsertItem(int index, const std::wstring& text, int repaint) {
    if (index < 0 || index > ItemCount()) return -1;
    // Row numbers at or behind the new row move down with their rows: with currentRow 4, an insert
    // at 2 makes it 5. A value of -1 is below any valid index and stays.
    for (int* row : {&currentRow, &focusRow, &anchorRow})
        if (*row >= index) ++*row;
    SItem item;
    item.columns.push_back(SColumn{text, 0});
    items.insert(items.begin() + index, std::move(item));
    if (repaint && redrawOnChange) PostInvalidate();
    return index;
}

bool YXConListBox::DeleteItem(int index) {
    if (index < 0 || index >= ItemCount()) return false;
    // A number that pointed at the deleted row becomes -1, and later ones move up by one. This
    // happens together with the erase, so the numbers keep naming the same rows.
    for (int* row : {&currentRow, &focusRow, &anchorRow}) {
        if (*row == index)
            *row = -1;
        else if (*row > index)
            --*row;
    }
    items.erase(items.begin() + index);
    if (redrawOnChange) {
        Render(0);
        PostRefresh();
    }
    return true;
}

int YXConListBox::DeleteAll() {
    items.clear();
    currentRow = focusRow = anchorRow = -1;
    topRow = 0;
    Render(0);
    return 1;
}

void YXConListBox::SwapItems(int a, int b) {
    if (a < 0 || b < 0 || a >= ItemCount() || b >= ItemCount() || a == b) return;
    std::swap(items[static_cast<size_t>(a)], items[static_cast<size_t>(b)]);
    // The flags travel with the items, so the stored row numbers have to follow them. Nothing is
    // drawn here; the caller does that.
    for (int* row : {&currentRow, &focusRow, &anchorRow}) {
        if (*row == a)
            *row = b;
        else if (*row == b)
            *row = a;
    }
}

bool YXConListBox::SetItemText(int row, const std::wstring& text) {
    if (row < 0 || row >= ItemCount()) return false;
    auto& columns = items[static_cast<size_t>(row)].columns;
    if (columns.empty()) columns.emplace_back();
    columns[0].text = text;
    return true;
}

bool YXConListBox::IsSelected(int row) const {
    return row >= 0 && row < ItemCount() && (items[static_cast<size_t>(row)].flags & 1);
}

void YXConListBox::SetItemSelected(int row, bool select, bool notify) {
    if (row < 0 || row >= ItemCount()) return;
    if (select) {
        // Without multiple selection the other rows are cleared first, which keeps at most one row
        // selected.
        if (!(style & 1))
            for (auto& item : items) item.flags &= ~1;
        items[static_cast<size_t>(row)].flags |= 1;
        focusRow = anchorRow = row;
    } else {
        items[static_cast<size_t>(row)].flags &= ~1;
        // Deselecting the focus row also forgets the anchor, so the next Shift click has no old
        // range to extend.
        if (focusRow == row) focusRow = anchorRow = -1;
    }
    if (notify) {
        Render(1);
        NotifyChanged();
    }
}

void YXConListBox::SelectRange(int a, int b, bool repaint) {
    if (!(style & 1) || a < 0 || b < 0 || a >= ItemCount() || b >= ItemCount()) return;
    // Adds to the selection without clearing it; callers that want only the range call
    // ClearSelection first.
    for (int r = std::min(a, b); r <= std::max(a, b); ++r) items[static_cast<size_t>(r)].flags |= 1;
    // Only the focus moves. The anchor stays, so another Shift click measures its range from the
    // same row.
    focusRow = b;
    if (repaint) {
        Render(1);
        Invalidate();
        NotifyChanged();
    }
}

void YXConListBox::ClearSelection(bool repaint) {
    // Focus and anchor are left alone, so keys go on from the same row after clearing.
    for (auto& item : items) item.flags &= ~1;
    if (repaint) Render(1);
}

void YXConListBox::SelectAll() {
    if (!(style & 1)) return;
    for (auto& item : items) item.flags |= 1;
    Render(1);
    Invalidate();
    NotifyChanged();
}

int YXConListBox::GetFirstSelected() const {
    for (int r = 0; r < ItemCount(); ++r)
        if (items[static_cast<size_t>(r)].flags & 1) return r;
    return -1;
}

int YXConListBox::GetLastSelected() const {
    for (int r = ItemCount() - 1; r >= 0; --r)
        if (items[static_cast<size_t>(r)].flags & 1) return r;
    return -1;
}

void YXConListBox::SetCurrent(int row) {
    // The old row loses its mark before the new one gets it, so at most one row is current. A row
    // out of range simply leaves none.
    if (currentRow >= 0 && currentRow < ItemCount()) items[static_cast<size_t>(currentRow)].flags &= ~2;
    currentRow = row >= 0 && row < ItemCount() ? row : -1;
    if (currentRow >= 0) items[static_cast<size_t>(currentRow)].flags |= 2;
}

void YXConListBox::EnsureVisible(int row, bool repaint) {
    if (row < 0 || row >= ItemCount() || itemHeight == 0) return;
    const int v = VisibleRowCount(false);
    if (v <= 0) return;
    if (row < topRow)
        topRow = row;
    else if (row >= topRow + v)
        topRow = row - v + 1;
    if (repaint) {
        Render(0);
        PostRefresh();
    }
}

int YXConListBox::SelectItem(int index, int fromClick) {
    if (index < 0 || index >= ItemCount()) return 1;
    const bool multi = style & 1, ez = style & 4, drag = style & 2;
    // The range runs from the anchor to the clicked row and replaces the old selection. Without a
    // focus row there is nothing to extend, and the click falls through to the cases below.
    if (multi && ShiftDown() && focusRow >= 0) {
        ClearSelection(false);
        SelectRange(anchorRow >= 0 ? anchorRow : index, index, true);
        return 1;
    }
    if (multi && (ControlDown() || ez)) {
        // A selected row is switched off and the method ends, since SetItemSelected has already
        // drawn and notified. Otherwise the row joins the selection.
        if (IsSelected(index)) {
            SetItemSelected(index, false, true);
            return 1;
        }
        items[static_cast<size_t>(index)].flags |= 1;
    } else if (multi) {
        if (fromClick && IsSelected(index) && drag) return 1; // kept for dragging the selection
        ClearSelection(false);
        items[static_cast<size_t>(index)].flags |= 1;
    } else {
        int previous = GetFirstSelected();
        if (previous >= 0) items[static_cast<size_t>(previous)].flags &= ~1;
        items[static_cast<size_t>(index)].flags |= 1;
    }
    // The clicked row becomes the start for later Shift ranges and arrow keys.
    focusRow = anchorRow = index;
    Render(1);
    NotifyChanged();
    return 1;
}

// ---- mouse and keys ----

int YXConListBox::OnButtonDown(int button, int x, int y, int* capture) {
    pressedRow = -1;
    moved = 0;
    pressedAt = POINT{x, y};
    pressedButton = button;
    if (button == 1 || button == 2) {
        const int row = RowFromPoint(y);
        // A press below the last row or above the first clears the selection.
        if (row < 0 || row >= ItemCount()) {
            ClearSelection(true);
            PostInvalidate();
            return 1;
        }
        // The selection is kept for the right button. pressedRow is still -1 here, so the release
        // in OnButtonUp does not reduce it to one row either.
        if (button == 2 && IsSelected(row)) return 1;
        if ((style & 2) && capture) *capture = 1;
        pressedRow = row;
        // In this style the toggle waits for OnButtonUp, so that starting a drag does not change
        // the selection.
        if (style & 4) return 1;
        SelectItem(row, 1);
        PostInvalidate();
        return 1;
    }
    if (button == 4) {
        OnDoubleClick(x, y);
        return 1;
    }
    return 0;
}

int YXConListBox::OnMouseMove(int x, int y, int captured, int*) {
    const int row = RowFromPoint(y);
    // A drag starts only when the captured pointer enters another row than the pressed one, so
    // small movements inside a row remain a click. With no pressed row the index is -1, which
    // IsSelected rejects.
    if (captured && !dragging && IsSelected(pressedRow) && pressedRow != row) {
        int out = 0;
        BeginDrag(pressedButton, pressedRow, x, y, &out);
        moved = 1;
        return 1;
    }
    std::wstring tip;
    // The cutOff marks read below are set while composing, so a delayed drawing must be done
    // first.
    ComposePending();
    if (row >= 0 && row < ItemCount()) {
        const int c = ColumnFromX(x);
        const auto& columns = items[static_cast<size_t>(row)].columns;
        // The tooltip window draws without prefix processing: '&' shows as it is.
        if (c >= 0 && c < static_cast<int>(columns.size()) && columns[static_cast<size_t>(c)].cutOff)
            tip = columns[static_cast<size_t>(c)].text;
    }
    tooltip = tip;
    return 0;
}

int YXConListBox::OnMouseLeave() {
    tooltip.clear();
    return 0;
}

int YXConListBox::OnButtonUp(int, int, int y, int, int*) {
    // The release that ends a drag must not also count as a click, which would reduce the
    // selection just moved.
    if (dragging) {
        dragging = 0;
        return 1;
    }
    const int row = RowFromPoint(y);
    if (row != pressedRow || row < 0 || row >= ItemCount()) return 1;
    if (ShiftDown() || ControlDown() || moved || (style & 4)) {
        moved = 0;
        if (style & 4) SelectItem(row, 0);
    } else {
        // A plain click ends with only its row selected. This also completes a press on a row of a
        // larger selection, which SelectItem had kept for dragging; if the row is already the only
        // one, there is no second notice.
        const bool onlyThis = IsSelected(row) && GetFirstSelected() == row && GetLastSelected() == row;
        if (!onlyThis) {
            ClearSelection(false);
            SetItemSelected(row, true, true);
        }
        pressedRow = -1;
    }
    return 1;
}

int YXConListBox::OnKeyDown(UINT vk, UINT, UINT) {
    if (items.empty() || !visible || IsTooSmall()) return 0;
    if (vk == VK_RETURN) {
        OnItemActivate(focusRow);
        return 1;
    }
    if (vk == 'A' && ControlDown() && !ShiftDown()) {
        SelectAll();
        return 1;
    }
    const int v = VisibleRowCount(false);
    int target;
    switch (vk) {
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        // One past the end on purpose; the clamp below turns it into the last row.
        target = ItemCount();
        break;
    case VK_PRIOR:
        // Moves by the full rows in view: focus 10 with 6 visible goes to 4. Values below 0 are
        // corrected by the clamp.
        target = focusRow - v;
        break;
    case VK_NEXT:
        target = focusRow + v;
        break;
    case VK_UP:
        // Without a focus row the arrow keys begin at the top visible row.
        target = focusRow >= 0 ? focusRow - 1 : topRow;
        break;
    case VK_DOWN:
        target = focusRow >= 0 ? focusRow + 1 : topRow;
        break;
    default:
        return 0;
    }
    ClearSelection(false);
    target = std::clamp(target, 0, ItemCount() - 1);
    if (ShiftDown()) {
        if (anchorRow >= 0) {
            // The range is rebuilt from the fixed anchor at each key, so going back with Shift
            // held shrinks it again.
            for (int r = std::min(anchorRow, target); r <= std::max(anchorRow, target); ++r)
                items[static_cast<size_t>(r)].flags |= 1;
            focusRow = target;
        }
    } else {
        items[static_cast<size_t>(target)].flags |= 1;
        focusRow = anchorRow = target;
    }
    EnsureVisible(target, true);
    return 1;
}

int YXConListBox::BeginDrag(int, int, int, int, int* out) {
    dragging = 1;
    if (out) *out = 1;
    return 1;
}

int YXConListBox::OnDoubleClick(int, int) {
    return 0;
}

int YXConListBox::OnItemActivate(int) {
    return 0;
}

void YXConListBox::OnSliderPosChange(int value, int) {
    // The slider reports the new top row directly; the frame does not change, so drawing the rows
    // is enough.
    topRow = value;
    Render(1);
    PostRefresh();
}

// ---- the playlist list ----

YXCustomListBox::YXCustomListBox(YXWindowMain* ownerWindow) : YXConListBox(ownerWindow) {}

YXConBase* CreateCustomListBoxControl(YXWindowMain* window) {
    return new YXCustomListBox(window);
}

int YXCustomListBox::AddItem(const std::wstring& text) {
    int index = InsertItem(ItemCount(), text, 1);
    if (index >= 0) items[static_cast<size_t>(index)].flags = 0;
    return index;
}

void YXCustomListBox::SetCurSel(int row) {
    if (playingRow >= 0) SetCurrent(-1);
    // Takes the row as given, while SetCurrent turns a row out of range into -1.
    playingRow = row;
    SetCurrent(row);
    EnsureVisible(row, true);
}

void YXCustomListBox::SwapItems(int a, int b) {
    // The same check as in the base method is needed here, as that one returns nothing and a
    // refused swap must not reach playingRow or the playlist.
    if (a < 0 || b < 0 || a >= ItemCount() || b >= ItemCount() || a == b) return;
    YXConListBox::SwapItems(a, b);
    if (playingRow == a)
        playingRow = b;
    else if (playingRow == b)
        playingRow = a;
    // Keeps the playlist's entries in the same order as the rows.
    if (playlist) playlist->SwapEntries(a, b);
}

bool YXCustomListBox::MoveSelected(int delta) {
    bool movedAny = false;
    const int steps = delta < 0 ? -delta : delta;
    // The selection moves one row per pass, so a block keeps its inner order and stops together at
    // the edge.
    for (int s = 0; s < steps; ++s) {
        bool step = false;
        if (delta < 0) {
            // Covers both no selection (-1) and a first selected row already at the top.
            if (GetFirstSelected() <= 0) break;
            // Going up, rows are visited from the top. With B and C selected in A B C, B passes A
            // first, then C does, giving B C A.
            for (int r = 1; r < ItemCount(); ++r)
                if (IsSelected(r) && !IsSelected(r - 1)) {
                    EnsureVisible(r - 1, false);
                    SwapItems(r, r - 1);
                    step = true;
                }
        } else {
            const int last = GetLastSelected();
            if (last < 0 || last >= ItemCount() - 1) break;
            // Going down needs the opposite direction, or a row just moved would be met again and
            // carried on to the end.
            for (int r = ItemCount() - 2; r >= 0; --r)
                if (IsSelected(r) && !IsSelected(r + 1)) {
                    EnsureVisible(r + 1, false);
                    SwapItems(r, r + 1);
                    step = true;
                }
        }
        if (!step) break;
        movedAny = true;
    }
    return movedAny;
}

int YXCustomListBox::BeginDrag(int, int, int, int y, int* out) {
    dragging = 1;
    if (out) *out = 1;
    // The row under the pointer is the zero point of the drag, and dragOffset counts the rows the
    // selection has moved since.
    dragStartRow = dragStartCopy = RowFromPoint(y);
    dragOffset = 0;
    dragMoved = 0;
    return 1;
}

int YXCustomListBox::OnMouseMove(int x, int y, int captured, int* trackLeave) {
    int result = YXConListBox::OnMouseMove(x, y, captured, trackLeave);
    const int first = GetFirstSelected(), last = GetLastSelected();
    if (dragging && first >= 0) {
        // What is still to be moved: with start row 4, the pointer on row 7 and one row done, d is
        // 2.
        int d = RowFromPoint(y) - dragStartRow - dragOffset;
        // The limits keep the selection inside the list. With the first selected row at 1, a d of
        // -3 becomes -1; with 10 rows and the last selected at 8, at most 1 is left downwards.
        if (d < 0) d = std::max(d, -first);
        if (d > 0) d = std::min(d, ItemCount() - 1 - last);
        // Counts the limited distance, so dragging past an edge does not pile up movement that
        // never took place.
        dragOffset += d;
        if (d != 0 && MoveSelected(d)) {
            Update();
            Invalidate();
            moved = 1;
            dragMoved = 1;
        }
    }
    return result;
}

int YXCustomListBox::OnMouseWheel(int, int delta, int, int) {
    const int before = topRow;
    // Each message scrolls two rows, whatever the size of delta.
    int top = delta < 0 ? topRow + 2 : topRow - 2;
    top = std::max(top, 0);
    top = std::min(top, std::max(ItemCount() - 1, 0));
    topRow = top;
    // Render also limits topRow through SyncScrollBar: with 20 rows and 6 visible, 13 goes to 15
    // and ends at 14. The return value therefore compares after this call.
    Render(1);
    PostRefresh();
    return topRow != before ? 1 : 0;
}

int YXCustomListBox::OnButtonDown(int button, int x, int y, int* capture) {
    // The base method selects the row first, so the window notified below already finds the new
    // selection.
    int result = YXConListBox::OnButtonDown(button, x, y, capture);
    if (button == 1 || button == 2) {
        const int row = RowFromPoint(y);
        if (row >= 0 && row < ItemCount() && notifyWindow)
            SendMessageW(notifyWindow, WM_PLAYLISTCTL_SELECT_NOTIFY, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(this));
    }
    return result;
}

int YXCustomListBox::OnButtonUp(int button, int x, int y, int captured, int* out) {
    int result = YXConListBox::OnButtonUp(button, x, y, captured, out);
    // Only a right-button release over a real row is reported, after the base method has settled
    // the selection.
    if (button == 2) {
        const int row = RowFromPoint(y);
        if (row >= 0 && row < ItemCount() && notifyWindow)
            SendMessageW(notifyWindow, WM_PLAYLISTCTL_RCLICK_NOTIFY, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(this));
    }
    if (out) *out = 1;
    return result;
}

int YXCustomListBox::OnDoubleClick(int, int y) {
    const int row = RowFromPoint(y);
    if (row < 0 || row >= ItemCount()) return 0;
    // The row becomes the only selected one before it is activated, so the receiver sees selection
    // and activated row agree.
    ClearSelection(false);
    SetItemSelected(row, true, true);
    OnItemActivate(row);
    return 1;
}

int YXCustomListBox::OnItemActivate(int row) {
    // Enter passes focusRow, which may be -1, so the check is needed here too.
    if (row < 0 || row >= ItemCount()) return 0;
    if (notifyWindow)
        SendMessageW(notifyWindow, WM_PLAYLISTCTL_CHANGE_NOTIFY, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(this));
    return 1;
}
