// Combo boxes: drop-down lists, drop-downs with an edit part and simple
// combos, sorted and owner-drawn, with the CBN_ notifications of Windows in
// its order (a choice from the list: CBN_SELCHANGE, CBN_SELENDOK,
// CBN_CLOSEUP). The QComboBox view's drop-down is Qt's own.

#include "platform/ui/ListModel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>

namespace vek::ui::detail {
namespace {

// The view and its delegate belong to Qt and reach the control through a raw pointer, while the
// control holds the real state: items, choice, edit text and open flag. User actions in the view
// come in through Chosen, Dropping, Closed and EditChanged, which send the CBN_ codes. Changes
// from messages and keys go out through Show, which copies the state to the view with syncing set,
// so that the handlers do not take them for user actions.
class ComboBox;

class ComboView final : public QComboBox {
public:
    ComboView(ComboBox* box, QWidget* parent) : QComboBox(parent), box_(box) {}
    // The control is going: the view (deleted later) no longer reaches it.
    void Detach() { box_ = nullptr; }
    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ComboBox* box_;
};

// Paints and measures the rows of the open list for owner-drawn combos. MakeView installs it only
// for those styles, so other combos keep Qt's own row drawing.
class ComboDelegate final : public QStyledItemDelegate {
public:
    ComboDelegate(ComboBox* box, QObject* parent) : QStyledItemDelegate(parent), box_(box) {}
    void Detach() { box_ = nullptr; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ComboBox* box_;
};

// The model, cur and editText are authoritative and the Qt view is a copy of them. A handler of a
// CBN_ code may destroy the window, so code that goes on after a notification checks IsWindow
// before it touches members again.
class ComboBox final : public Control {
public:
    using Control::Control;
    ~ComboBox() override {
        // Both are QPointers, so they are null here if Qt has already deleted the widget. If it
        // has not, Detach stops a late paint or popup event from using the control.
        if (comboView_) comboView_->Detach();
        if (delegate_) delegate_->Detach();
    }

    // The low two bits are one number, not two flags: CBS_SIMPLE is 1, CBS_DROPDOWN is 2 and
    // CBS_DROPDOWNLIST is 3. A bit test for CBS_DROPDOWN would also match a drop-down list, so
    // compare the whole value.
    DWORD Kind() const { return Style() & 3; }
    bool HasEdit() const { return Kind() == CBS_DROPDOWN || Kind() == CBS_SIMPLE; }
    bool OwnerDrawn() const { return (Style() & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }
    // The style draws the frame with rounded corners: what they leave shows
    // the parent's background, as around any control.
    UINT BackgroundMessage() const override { return WM_CTLCOLORSTATIC; }
    UINT SetFocusCode() const override { return CBN_SETFOCUS; }
    UINT KillFocusCode() const override { return CBN_KILLFOCUS; }

    // With an edit part the text is whatever was typed, which need not match an item. Without one
    // it is the chosen item's text, or empty when cur is -1.
    std::wstring DisplayText() const {
        if (HasEdit()) return editText;
        return model.Valid(cur) ? model.items[static_cast<size_t>(cur)].text : std::wstring();
    }

    // ---- view ----
    QWidget* MakeView(QWidget* host) override {
        auto* v = new ComboView(this, host);
        comboView_ = v;
        v->setEditable(HasEdit());
        // By default Qt adds typed text to its own list on Enter. That would give the view items
        // the model does not have.
        v->setInsertPolicy(QComboBox::NoInsert);
        if (OwnerDrawn()) {
            delegate_ = new ComboDelegate(this, v);
            v->setItemDelegate(delegate_);
        }
        // Qt emits activated for a user's choice but not for setCurrentIndex, so UpdateView does
        // not come back here as a choice.
        QObject::connect(v, qOverload<int>(&QComboBox::activated), v, [this](int i) { Chosen(i); });
        if (QLineEdit* e = v->lineEdit()) {
            QObject::connect(e, &QLineEdit::textEdited, e, [this](const QString& t) {
                if (syncing) return;
                editText = t.toStdWString();
                EditChanged();
            });
        }
        return v;
    }

    // Refilling the list is the costly part, so it happens only when the count or some text
    // differs from the model. The choice, edit text and selection are written on each call.
    void UpdateView() override {
        auto* v = ViewAs<QComboBox>();
        if (!v) return;
        bool rebuild = v->count() != model.Count();
        for (int i = 0; !rebuild && i < model.Count(); ++i)
            if (v->itemText(i).toStdWString() != model.items[static_cast<size_t>(i)].text) rebuild = true;
        if (rebuild) {
            v->clear();
            for (const ListItem& it : model.items) v->addItem(QString::fromStdWString(it.text));
        }
        v->setCurrentIndex(cur);
        // This must follow setCurrentIndex, which puts the item's text into an editable combo's
        // line edit. Typed text that matches no item would be lost without the rewrite.
        if (QLineEdit* e = v->lineEdit()) {
            QString t = QString::fromStdWString(editText);
            if (e->text() != t) e->setText(t);
            // A selection may run backwards. Anchor 5 and caret 2 give a start of 5 and a length
            // of -3, which Qt takes as a selection with the cursor at 2.
            if (editAnchor == editCaret)
                e->setCursorPosition(static_cast<int>(editCaret));
            else
                e->setSelection(static_cast<int>(editAnchor), static_cast<int>(editCaret) - static_cast<int>(editAnchor));
        }
        v->update();
    }

    void Show() {
        if (!view) return;
        Syncing s(*this);
        UpdateView();
    }

    // A choice in the view's list.
    void Chosen(int index) {
        if (syncing) return;
        choicePending = false;
        if (index != cur && model.Valid(index)) {
            cur = index;
            if (HasEdit()) {
                editText = model.items[static_cast<size_t>(index)].text;
                editAnchor = 0;
                editCaret = editText.size();
            }
            Show();
            NotifyCommand(hwnd, CBN_SELCHANGE);
            if (!IsWindow(hwnd)) return;
        }
        NotifyCommand(hwnd, CBN_SELENDOK);
        if (!IsWindow(hwnd)) return;
        if (dropped) {
            dropped = false;
            NotifyCommand(hwnd, CBN_CLOSEUP);
        }
    }

    // CBN_DROPDOWN goes out before the list appears, which lets the parent fill the list in its
    // handler.
    void Dropping() {
        NotifyCommand(hwnd, CBN_DROPDOWN);
        dropped = true;
        choicePending = true;
    }
    void Closed() {
        // A choice follows the closing at once when there is one.
        if (!dropped) return;
        QPointer<QWidget> guard = view;
        // Qt hides the popup before it emits activated, so at this point a choice and a cancel
        // look the same. The zero timer lets Chosen run first. Chosen clears dropped, and the
        // callback then does nothing; if dropped is still set, the list was closed without a
        // choice.
        QTimer::singleShot(0, view, [this, guard] {
            if (!guard || destroyed || !dropped) return;
            dropped = false;
            NotifyCommand(hwnd, CBN_SELENDCANCEL);
            if (IsWindow(hwnd)) NotifyCommand(hwnd, CBN_CLOSEUP);
        });
    }

    void EditChanged() {
        // CBN_EDITUPDATE is sent before the new text is shown and CBN_EDITCHANGE after it, as the
        // edit part does on Windows.
        NotifyCommand(hwnd, CBN_EDITUPDATE);
        if (!IsWindow(hwnd)) return;
        Show();
        NotifyCommand(hwnd, CBN_EDITCHANGE);
    }

    // Sets the choice without notifying, as Windows does for choices made by message; UserSelect
    // adds the notification. An invalid index clears the choice and, with an edit part, the text
    // too. The new text ends up fully selected.
    void Select(int index) {
        cur = model.Valid(index) ? index : -1;
        if (HasEdit()) {
            editText = cur >= 0 ? model.items[static_cast<size_t>(cur)].text : std::wstring();
            editAnchor = 0;
            editCaret = editText.size();
        }
        Show();
    }

    void UserSelect(int index) {
        // An empty list has to leave here, since the clamp below would get an upper bound of -1,
        // under its lower bound of 0.
        if (model.Count() == 0) return;
        // Callers may pass an index beyond either end. With 5 items and cur 3, Page Down asks for
        // 11 and gets 4; a further Down asks for 5, gets 4 again and sends nothing.
        index = std::clamp(index, 0, model.Count() - 1);
        if (index == cur) return;
        Select(index);
        NotifyCommand(hwnd, CBN_SELCHANGE);
    }

    void ShowDropDown(bool show) {
        // Does nothing if the list is already in the wanted state, so the parent gets no second
        // CBN_DROPDOWN or CBN_CLOSEUP.
        if (show == dropped) return;
        if (show) {
            Dropping();
            if (auto* v = ViewAs<ComboView>()) {
                Syncing s(*this);
                // The qualified call goes past ComboView's override, which is meant for openings
                // that start in Qt. Dropping has already run here.
                v->QComboBox::showPopup();
            }
        } else {
            if (auto* v = ViewAs<ComboView>()) {
                Syncing s(*this);
                v->QComboBox::hidePopup();
            }
            // Closing by this route counts as a cancel. Enter and a choice from the list send
            // CBN_SELENDOK instead and do not come through here.
            dropped = false;
            NotifyCommand(hwnd, CBN_SELENDCANCEL);
            if (IsWindow(hwnd)) NotifyCommand(hwnd, CBN_CLOSEUP);
        }
    }

    int ClosedHeight() const {
        // The field is as high as the larger of editHeight and the font's height plus 2, and the
        // frame adds 6. With editHeight 15 and a font height of 16 that is max(15, 18) + 6 = 24.
        int h = std::max<int>(static_cast<int>(editHeight), FontBaseUnits(font).cy + 2);
        return h + 6;
    }
    void FitHeight() {
        if (Kind() == CBS_SIMPLE) return;
        RECT r;
        GetWindowRect(hwnd, &r);
        if (r.bottom - r.top == ClosedHeight()) return;
        // While this is set, WM_WINDOWPOSCHANGING lets the size through untouched, so the closed
        // height is not taken for a new height of the open list.
        fitting = true;
        SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, ClosedHeight(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        fitting = false;
    }

    // ---- the edit part ----
    void EditReplace(const std::wstring& with) {
        size_t s = std::min(editAnchor, editCaret), e = std::max(editAnchor, editCaret);
        std::wstring w = with;
        size_t room = editText.size() - (e - s);
        // Only the new text is cut, never what is already there. With a limit of 5 and "cd"
        // selected in "abcd", room is 2, so "wxyz" shrinks to "wxy" and the result is "abwxy". If
        // the kept text is already over the limit, nothing is inserted.
        if (room + w.size() > limit) w.resize(limit > room ? limit - room : 0);
        editText.replace(s, e - s, w);
        editAnchor = editCaret = s + w.size();
        EditChanged();
    }

    // Returns true when the key was used; otherwise Proc passes it to DefWindowProcW. The order
    // matters: Alt with an arrow toggles the list and must be tested before the plain arrows,
    // which move the choice.
    bool KeyDown(WPARAM vk) {
        bool alt = GetKeyState(VK_MENU) < 0, shift = GetKeyState(VK_SHIFT) < 0;
        if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
            if (Kind() != CBS_SIMPLE) ShowDropDown(!dropped);
            return true;
        }
        if (dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) {
            // The arrow keys have already set cur and sent CBN_SELCHANGE while the list was open,
            // so Enter only has to confirm and close.
            if (vk == VK_RETURN) {
                if (auto* v = ViewAs<ComboView>()) {
                    Syncing s(*this);
                    v->QComboBox::hidePopup();
                }
                dropped = false;
                NotifyCommand(hwnd, CBN_SELENDOK);
                if (IsWindow(hwnd)) NotifyCommand(hwnd, CBN_CLOSEUP);
            } else {
                ShowDropDown(false);
            }
            return true;
        }
        switch (vk) {
        case VK_UP: UserSelect(cur < 0 ? 0 : cur - 1); return true;
        case VK_DOWN: UserSelect(cur + 1); return true;
        case VK_PRIOR: UserSelect(cur - 8); return true;
        case VK_NEXT: UserSelect(cur + 8); return true;
        default: break;
        }
        if (!HasEdit()) {
            if (vk == VK_HOME) UserSelect(0);
            else if (vk == VK_END) UserSelect(model.Count() - 1);
            else return false;
            return true;
        }
        switch (vk) {
        case VK_LEFT:
            editCaret = editCaret > 0 ? editCaret - 1 : 0;
            break;
        case VK_RIGHT:
            editCaret = std::min(editCaret + 1, editText.size());
            break;
        case VK_HOME:
            editCaret = 0;
            break;
        case VK_END:
            editCaret = editText.size();
            break;
        case VK_DELETE:
            // With no selection, the character after the caret is selected first, so that
            // EditReplace removes it. At the end of the text nothing is selected and nothing is
            // sent.
            if (editAnchor == editCaret && editCaret < editText.size()) editAnchor = editCaret + 1;
            if (editAnchor != editCaret) EditReplace(L"");
            return true;
        default:
            return false;
        }
        // With Shift the anchor stays where it was and the selection grows or shrinks with the
        // caret. Without Shift it follows the caret and the selection is gone.
        if (!shift) editAnchor = editCaret;
        Show();
        return true;
    }

    void Char(wchar_t ch) {
        if (!HasEdit()) {
            if (ch < 0x20) return;
            // Without an edit part a typed character looks for a matching item, with cur as the
            // starting point. UserSelect then reports the change.
            int i = model.Find(cur, std::wstring(1, ch), false);
            if (i >= 0) UserSelect(i);
            return;
        }
        switch (ch) {
        case 0x01:
            editAnchor = 0;
            editCaret = editText.size();
            Show();
            return;
        case 0x08:
            if (editAnchor == editCaret) {
                if (editCaret == 0) return;
                editAnchor = editCaret - 1;
            }
            EditReplace(L"");
            return;
        // WM_CHAR delivers Ctrl+C, Ctrl+V and Ctrl+X as these control characters. Copy and cut
        // need a selection; paste does not.
        case 0x03:
        case 0x16:
        case 0x18: {
            size_t s = std::min(editAnchor, editCaret), e = std::max(editAnchor, editCaret);
            if (ch != 0x16 && s != e && OpenClipboard(hwnd)) {
                std::wstring sel = editText.substr(s, e - s);
                EmptyClipboard();
                if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (sel.size() + 1) * sizeof(wchar_t))) {
                    std::wmemcpy(static_cast<wchar_t*>(GlobalLock(mem)), sel.c_str(), sel.size() + 1);
                    GlobalUnlock(mem);
                    // The clipboard owns the block once SetClipboardData succeeds, so it is freed
                    // here only on failure.
                    if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
                }
                CloseClipboard();
                if (ch == 0x18) EditReplace(L"");
            } else if (ch == 0x16 && OpenClipboard(hwnd)) {
                std::wstring t;
                if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
                    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
                        // The size of the block bounds the search for the terminator, so text
                        // without one is not read past its end.
                        t.assign(p, wcsnlen(p, GlobalSize(h) / sizeof(wchar_t)));
                        GlobalUnlock(h);
                    }
                }
                // The text is already copied into t, and the clipboard is closed before
                // EditReplace notifies the parent, whose handler may want to open it.
                CloseClipboard();
                // The edit part has one line, so only the text before the first line break is
                // pasted: "ab\r\ncd" gives "ab", and text that starts with a break gives nothing.
                size_t nl = t.find_first_of(L"\r\n");
                if (nl != std::wstring::npos) t.resize(nl);
                if (!t.empty()) EditReplace(t);
            }
            return;
        }
        default:
            break;
        }
        if (ch < 0x20) return;
        EditReplace(std::wstring(1, ch));
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            DWORD st = cs ? static_cast<DWORD>(cs->style) : 0;
            model.sorted = (st & CBS_SORT) != 0;
            // Owner-drawn combos without CBS_HASSTRINGS hold the application's own values instead
            // of text. CB_FINDSTRING then compares those values.
            model.hasStrings = !(st & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (st & CBS_HASSTRINGS);
            // A style that names no kind becomes CBS_DROPDOWN, so Kind has one of the three known
            // values from here on.
            if ((st & 3) == 0) SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(st | CBS_DROPDOWN));
            if (cs) droppedHeight = cs->cy;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        case WM_CREATE: {
            if (OwnerDrawn()) {
                // Item -1 stands for the closed field and item 0 for the rows of the list. Both
                // are measured before FitHeight, which works from editHeight.
                editHeight = MeasureItem(hwnd, ODT_COMBOBOX, static_cast<UINT>(-1), 0, editHeight);
                itemHeight = MeasureItem(hwnd, ODT_COMBOBOX, 0, 0, itemHeight);
            }
            LRESULT r = CommonProc(msg, wParam, lParam);
            FitHeight();
            return r;
        }
        case WM_WINDOWPOSCHANGING: {
            // A combo box is as high as its closed field; the height it is
            // given is the height of its open list.
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (wp && !(wp->flags & SWP_NOSIZE) && Kind() != CBS_SIMPLE && !fitting) {
                // Only a height other than the closed one is a request for the list. A caller that
                // passes the window's present size back must not shrink the list to it. A request
                // for 200 with a closed height of 24 stores 200 and sizes the window to 24.
                if (wp->cy != ClosedHeight()) droppedHeight = wp->cy;
                wp->cy = ClosedHeight();
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        case WM_SETFONT: {
            LRESULT r = CommonProc(msg, wParam, lParam);
            FitHeight();
            return r;
        }
        case WM_GETDLGCODE: {
            LRESULT r = DLGC_WANTARROWS | DLGC_WANTCHARS;
            if (HasEdit()) r |= DLGC_HASSETSEL;
            // Enter and Escape close an open list instead of ending the dialog.
            auto* m = reinterpret_cast<MSG*>(lParam);
            if (dropped && m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
                r |= DLGC_WANTMESSAGE;
            return r;
        }
        case CB_ADDSTRING: {
            int i = model.Add(model.FromParam(lParam));
            // A sorted list may place the new item before the chosen one, so cur moves along to
            // stay on the same item: with cur 2, an insertion at 1 makes it 3. With no choice, cur
            // stays -1.
            if (cur >= i) ++cur;
            Show();
            return i;
        }
        case CB_INSERTSTRING: {
            int i = model.Insert(static_cast<int>(wParam), model.FromParam(lParam));
            if (i >= 0 && cur >= i) ++cur;
            Show();
            return i;
        }
        case CB_DELETESTRING: {
            int i = static_cast<int>(wParam);
            if (!model.Valid(i)) return CB_ERR;
            // The owner is told before the item is erased, while its data can still be read, so
            // that it can release what the data refers to.
            if (OwnerDrawn()) {
                DELETEITEMSTRUCT d{ODT_COMBOBOX, static_cast<UINT>(Id()), static_cast<UINT>(i), hwnd,
                                   model.items[static_cast<size_t>(i)].data};
                if (HWND p = GetParent(hwnd)) SendMessageW(p, WM_DELETEITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&d));
            }
            model.items.erase(model.items.begin() + i);
            // Deleting the chosen item leaves no choice, and deleting one before it shifts cur
            // down: with cur 3, removing item 1 gives 2. The edit text is left alone.
            if (cur == i) cur = -1;
            else if (cur > i) --cur;
            Show();
            return model.Count();
        }
        case CB_RESETCONTENT:
            model.items.clear();
            cur = -1;
            if (HasEdit()) editText.clear();
            editAnchor = editCaret = 0;
            Show();
            return CB_OKAY;
        case CB_GETCOUNT:
            return model.Count();
        case CB_GETCURSEL:
            return cur;
        case CB_SETCURSEL: {
            int i = static_cast<int>(wParam);
            Select(i);
            // An index of -1 clears the choice and still returns CB_ERR, as on Windows, so this
            // result does not always mean failure.
            return model.Valid(i) ? i : CB_ERR;
        }
        case CB_GETLBTEXT:
            return model.GetText(static_cast<int>(wParam), lParam);
        case CB_GETLBTEXTLEN:
            return model.TextLength(static_cast<int>(wParam));
        case CB_GETITEMDATA:
            return model.Valid(static_cast<int>(wParam)) ? static_cast<LRESULT>(model.items[wParam].data) : CB_ERR;
        case CB_SETITEMDATA:
            if (!model.Valid(static_cast<int>(wParam))) return CB_ERR;
            model.items[wParam].data = static_cast<ULONG_PTR>(lParam);
            return CB_OKAY;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT: {
            if (!model.hasStrings) {
                for (int i = 0; i < model.Count(); ++i)
                    if (model.items[static_cast<size_t>(i)].data == static_cast<ULONG_PTR>(lParam)) return i;
                return CB_ERR;
            }
            return model.Find(static_cast<int>(wParam), lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"",
                              msg == CB_FINDSTRINGEXACT);
        }
        case CB_SELECTSTRING: {
            int i = model.Find(static_cast<int>(wParam), lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"", false);
            if (i < 0) return CB_ERR;
            Select(i);
            return i;
        }
        case CB_SHOWDROPDOWN:
            ShowDropDown(wParam != 0);
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return dropped ? TRUE : FALSE;
        case CB_LIMITTEXT:
            // Zero means no practical limit. The limit applies to later input through EditReplace;
            // text that is already there is not cut.
            limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE;
            return TRUE;
        case CB_GETEDITSEL: {
            DWORD s = static_cast<DWORD>(std::min(editAnchor, editCaret));
            DWORD e = static_cast<DWORD>(std::max(editAnchor, editCaret));
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = s;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = e;
            // The result has room for only 16 bits of each position, so positions above 65535 need
            // the two DWORD outputs.
            return MAKELRESULT(s, e);
        }
        case CB_SETEDITSEL: {
            if (!HasEdit()) return CB_ERR;
            // The two halves are signed so that -1 can be told from a position. A start of -1
            // removes the selection, and an end of -1 reaches to the end of the text, so 0 and -1
            // select all of it.
            int s = static_cast<short>(LOWORD(lParam)), e = static_cast<short>(HIWORD(lParam));
            if (s < 0) {
                editAnchor = editCaret;
            } else {
                editAnchor = std::min<size_t>(static_cast<size_t>(s), editText.size());
                editCaret = e < 0 ? editText.size() : std::min<size_t>(static_cast<size_t>(e), editText.size());
            }
            Show();
            return TRUE;
        }
        case CB_GETITEMHEIGHT:
            return static_cast<int>(wParam) == -1 ? static_cast<LRESULT>(editHeight) : static_cast<LRESULT>(itemHeight);
        case CB_SETITEMHEIGHT:
            if (static_cast<int>(wParam) == -1)
                editHeight = static_cast<UINT>(lParam);
            else
                itemHeight = static_cast<UINT>(lParam);
            if (view) view->update();
            return CB_OKAY;
        case CB_GETDROPPEDCONTROLRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return CB_ERR;
            GetWindowRect(hwnd, r);
            // The open list's height counts from the top of the window and is never less than the
            // closed field's own height.
            r->bottom = r->top + std::max<LONG>(droppedHeight, r->bottom - r->top);
            return CB_OKAY;
        }
        case CB_SETDROPPEDWIDTH:
            droppedWidth = static_cast<int>(wParam);
            // A minimum width on the popup's list lets it be wider than the closed field. Until
            // one is set, CB_GETDROPPEDWIDTH reports the window's width.
            if (auto* v = ViewAs<QComboBox>()) v->view()->setMinimumWidth(droppedWidth);
            return droppedWidth;
        case CB_GETDROPPEDWIDTH: {
            if (droppedWidth > 0) return droppedWidth;
            RECT r;
            GetWindowRect(hwnd, &r);
            return r.right - r.left;
        }
        case CB_SETEXTENDEDUI:
            extendedUi = wParam != 0;
            return CB_OKAY;
        case CB_GETEXTENDEDUI:
            return extendedUi ? TRUE : FALSE;
        case CB_GETTOPINDEX:
            return 0;
        case CB_SETTOPINDEX:
            return model.Valid(static_cast<int>(wParam)) ? CB_OKAY : CB_ERR;
        case CB_INITSTORAGE:
            model.items.reserve(model.items.size() + wParam);
            return static_cast<LRESULT>(model.items.capacity());
        case CB_SETHORIZONTALEXTENT:
            return 0;
        case WM_SETTEXT: {
            std::wstring t = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            if (!HasEdit()) {
                // A drop-down list has no text of its own to set, so the text must match an item
                // exactly, which is then chosen. Without a match the choice stays as it was.
                int i = model.Find(-1, t, true);
                if (i < 0) return CB_ERR;
                Select(i);
                return TRUE;
            }
            // Sets the text only: cur is unchanged and no CBN_ code is sent.
            editText = t;
            editAnchor = editCaret = 0;
            Show();
            return TRUE;
        }
        case WM_GETTEXT:
            return CopyOut(DisplayText(), reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(DisplayText().size());
        case WM_KEYDOWN:
            if (KeyDown(wParam)) return 0;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_CHAR:
            Char(static_cast<wchar_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
            if (GetFocus() != hwnd) SetFocus(hwnd);
            if (Kind() != CBS_SIMPLE) ShowDropDown(!dropped);
            return 0;
        case WM_KILLFOCUS:
            // The list is closed first, so that its cancel and close codes reach the parent before
            // the loss of focus is handled.
            if (dropped) ShowDropDown(false);
            return CommonProc(msg, wParam, lParam);
        case WM_NCDESTROY:
            // Each remaining item is reported to the owner, as for CB_DELETESTRING, because this
            // is the last chance to release its data. It has to come before CommonProc ends the
            // control's handling of the window.
            if (OwnerDrawn()) {
                if (HWND p = GetParent(hwnd)) {
                    for (int i = 0; i < model.Count(); ++i) {
                        DELETEITEMSTRUCT d{ODT_COMBOBOX, static_cast<UINT>(Id()), static_cast<UINT>(i), hwnd,
                                           model.items[static_cast<size_t>(i)].data};
                        SendMessageW(p, WM_DELETEITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&d));
                    }
                }
            }
            return CommonProc(msg, wParam, lParam);
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    ListModel model;
    // Index of the chosen item, or -1 for none. Insertions and deletions must adjust it.
    int cur = -1;
    std::wstring editText;
    // Offsets into editText. The selection lies between them in either order, and equal values
    // mean a bare caret.
    size_t editAnchor = 0, editCaret = 0;
    size_t limit = 0x7FFFFFFE;
    // True from CBN_DROPDOWN until just before the closing codes are sent. Each closing path tests
    // or clears it, so the parent gets one CBN_CLOSEUP for each opening.
    bool dropped = false;
    bool choicePending = false;
    bool extendedUi = false;
    int droppedWidth = 0;
    UINT itemHeight = 16;
    UINT editHeight = 15;
    // The height given to the window at creation or in a later resize. It is the height with the
    // list open, while the window itself keeps ClosedHeight.
    int droppedHeight = 0;
    bool fitting = false;
    // Qt's parent widgets own both objects. QPointer turns null when they are deleted, so the
    // destructor can test them.
    QPointer<ComboView> comboView_;
    QPointer<ComboDelegate> delegate_;
};

void ComboView::showPopup() {
    if (!box_) return;
    // Reached when Qt opens the list itself, for example on a click on the arrow. ShowDropDown
    // calls the base class directly and announces the opening on its own.
    if (!box_->syncing) box_->Dropping();
    QComboBox::showPopup();
}

void ComboView::hidePopup() {
    QComboBox::hidePopup();
    if (box_ && !box_->syncing) box_->Closed();
}

void ComboView::paintEvent(QPaintEvent* e) {
    if (!box_ || !box_->OwnerDrawn() || isEditable()) {
        QComboBox::paintEvent(e);
        return;
    }
    // The closed box shows the chosen item as its owner draws it.
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The style draws only the frame and arrow. The text and icon are cleared so that they do not
    // show beneath the owner's picture.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    int cur = box_->cur;
    UINT state = ODS_COMBOBOXEDIT;
    if (hasFocus()) state |= ODS_SELECTED | ODS_FOCUS;
    if (!isEnabled()) state |= ODS_DISABLED;
    // With no choice, cur is -1 and the owner is asked to draw item 0xFFFFFFFF with data 0, which
    // is how Windows marks an empty field.
    QImage img = DrawItemImage(box_->hwnd, ODT_COMBOBOX, static_cast<UINT>(cur), ODA_DRAWENTIRE, state,
                               box_->model.Valid(cur) ? box_->model.items[static_cast<size_t>(cur)].data : 0,
                               field.width(), field.height(), box_->font);
    if (!img.isNull()) p.drawImage(field.topLeft(), img);
}

void ComboDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int row = index.row();
    if (!box_ || !box_->model.Valid(row)) return;
    UINT state = 0;
    // The row under the mouse counts as selected, since the highlight in an open list follows the
    // pointer.
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) state |= ODS_SELECTED;
    if (option.state & QStyle::State_HasFocus) state |= ODS_FOCUS;
    QImage img = DrawItemImage(box_->hwnd, ODT_COMBOBOX, static_cast<UINT>(row), ODA_DRAWENTIRE, state,
                               box_->model.items[static_cast<size_t>(row)].data, option.rect.width(),
                               option.rect.height(), box_->font);
    if (!img.isNull()) painter->drawImage(option.rect.topLeft(), img);
}

QSize ComboDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!box_) return QStyledItemDelegate::sizeHint(option, index);
    UINT h = box_->itemHeight;
    int row = index.row();
    // Only CBS_OWNERDRAWVARIABLE asks the owner about each row, with itemHeight passed in as the
    // starting value. Fixed combos use itemHeight for all rows.
    if ((box_->Style() & CBS_OWNERDRAWVARIABLE) && box_->model.Valid(row))
        h = MeasureItem(box_->hwnd, ODT_COMBOBOX, static_cast<UINT>(row), box_->model.items[static_cast<size_t>(row)].data, h);
    return QSize(option.rect.width(), static_cast<int>(h));
}

} // namespace

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<ComboBox>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
