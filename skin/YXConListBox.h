#pragma once
// The skin list (element "ListBoxControl"): rows of text cells under an
// optional column header made of skin statics, drawn with nine-grid row frames
// for the normal, selected, current and current-selected states, scrolled by a
// skin slider used as its scroll bar, with single, multiple and toggle
// selection, keyboard navigation, tooltips for cut-off cells and row dragging.
// "CustomListBoxControl" (YXCustomListBox) adds the playlist behaviour.

#include "skin/YXConSlider.h"

#include <memory>
#include <vector>

class YXConStatic;

class YXConListBox : public YXConBase, public YXConSliderParent {
public:
    struct SColumn {
        std::wstring text;
        int cutOff = 0;
    };
    struct SItem {
        std::vector<SColumn> columns;
        int flags = 0; // bit 0 selected, bit 1 current
        LPARAM userValue = 0;
    };

    explicit YXConListBox(YXWindowMain* owner);
    ~YXConListBox() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    int Paint() override;
    void OnSize(int width, int height) override;
    void Update() override;
    int ApplyColorTheme(const SColorTheme* theme) override;
    int OnMouseMove(int x, int y, int captured, int* trackLeave) override;
    int OnMouseLeave() override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;
    int OnKeyDown(UINT virtualKey, UINT repeat, UINT flags) override;

    // ---- slots 27-35 ----
    virtual int InsertItem(int index, const std::wstring& text, int repaint);
    virtual bool DeleteItem(int index);
    virtual int DeleteAll();
    virtual void SwapItems(int a, int b);
    virtual int BeginDrag(int button, int row, int x, int y, int* out);
    virtual int OnDoubleClick(int x, int y);
    virtual int OnItemActivate(int row);
    virtual void Render(int rowsOnly);
    virtual int SelectItem(int index, int fromClick);

    // ---- listener ----
    void OnSliderPosChange(int value, int controlId) override;

    bool SetItemText(int row, const std::wstring& text);
    bool IsSelected(int row) const;
    void SetItemSelected(int row, bool select, bool notify);
    void SelectRange(int a, int b, bool repaint);
    void ClearSelection(bool repaint);
    void SelectAll();
    int GetFirstSelected() const;
    int GetLastSelected() const;
    void SetCurrent(int row);
    void EnsureVisible(int row, bool repaint);
    int VisibleRowCount(bool countPartial) const;
    int ColumnFromX(int x) const;
    void SyncScrollBar();
    void PrepareSurfaces();
    void ResetAndRepaint();
    int RowFromPoint(int y) const;
    int ItemCount() const { return static_cast<int>(items.size()); }

    int noBackgroundImage = 1;
    int backgroundMode = 0; // 0 tile, 1 stretch, 2 none
    int showPart = 0;
    std::unique_ptr<YXSubBitmap> work;
    YXSubBitmap* background = nullptr;
    YXSubBitmap* frameImage = nullptr;
    YXSubBitmap* itemFrame = nullptr;
    YXSubBitmap* selItemFrame = nullptr;
    YXSubBitmap* curItemFrame = nullptr;
    YXSubBitmap* curSelItemFrame = nullptr;
    std::unique_ptr<YXSubBitmap> tiledBackground;
    std::unique_ptr<YXSubBitmap> preparedItem;
    std::unique_ptr<YXSubBitmap> preparedSel;
    std::unique_ptr<YXSubBitmap> preparedCur;
    std::unique_ptr<YXSubBitmap> preparedCurSel;
    int itemHeight = 10;
    int topRow = 0;
    int cornerWidth = 0;
    int cornerHeight = 0;
    int scrollBarWidth = 0;
    YXConSlider* scrollBar = nullptr;
    int scrollBarId = 0;
    int firstSize = 1;
    COLORREF colors[6];     // in use
    COLORREF colorsRead[6]; // as read
    int lastWidth = 0;
    int lastHeight = 0;
    std::vector<SItem> items;
    int style = 0; // bit 0 multiselect, bit 1 dragenable, bit 2 ezmultiselect
    int currentRow = -1;
    int focusRow = -1;
    int anchorRow = -1;
    int dragging = 0;
    int moved = 0;
    POINT pressedAt{};
    int pressedButton = 0;
    int pressedRow = -1;
    int columnHeader = 0;
    int headerHeight = 0;
    int headerId = 0;
    YXConStatic* header = nullptr;
    int columnIds[10] = {};
    YXConStatic* columnControls[10] = {};
    int columnCount = 1;
    int rowEdge = 0;

protected:
    void SetDefaultColors();
    int RowWidth() const;
    // Draws the rows into the work surface (the frame too unless rowsOnly) and
    // measures which cells are cut off.
    void Compose(int rowsOnly);
    // The drawing a Render left for later, if any.
    void ComposePending();
    bool rowsPending_ = false;
    bool framePending_ = false;
    void NotifyChanged();
    bool ShiftDown() const;
    bool ControlDown() const;
};

// What the playlist list keeps in step with its rows.
class YXListModel {
public:
    virtual ~YXListModel() = default;
    // Exchanges entries a and b; the model's current index follows its entry.
    virtual void SwapEntries(int a, int b) = 0;
};

class YXCustomListBox : public YXConListBox {
public:
    explicit YXCustomListBox(YXWindowMain* owner);

    int OnMouseMove(int x, int y, int captured, int* trackLeave) override;
    int OnMouseWheel(int keys, int delta, int x, int y) override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;
    void SwapItems(int a, int b) override;
    int BeginDrag(int button, int row, int x, int y, int* out) override;
    int OnDoubleClick(int x, int y) override;
    int OnItemActivate(int row) override;

    int AddItem(const std::wstring& text);
    void SetCurSel(int row);
    bool MoveSelected(int delta);

    YXListModel* playlist = nullptr;
    int playingRow = -1;
    HWND notifyWindow = nullptr;
    int dragStartRow = -1;
    int dragOffset = 0;
    int dragStartCopy = -1;
    int dragMoved = 0;
};
// The factory the owner registers under "CustomListBoxControl".
YXConBase* CreateCustomListBoxControl(YXWindowMain* window);
