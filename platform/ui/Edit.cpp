// Edit controls, single-line and multi-line: the text, selection, limit,
// modification flag and one level of undo live here and every key is applied
// here (so a subclass that filters WM_CHAR works); a QLineEdit or
// QPlainTextEdit shows them, and its own mouse selection, input-method input,
// dropped text and context-menu edits come back as changes of the state.
// Multi-line text keeps Windows line ends ("\r\n") in the state.

#include "platform/ui/UiInternal.h"

#include "platform/gdi/WinGdi.h"
#include "platform/text/Case.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cwctype>

namespace vek::ui::detail {
namespace {

// Keeps an edit control's text and selection as its own state and lets a Qt widget display them.
// Window messages enter through Proc; typing, deleting and pasting end in ReplaceSelection, which
// changes the state and calls Changed to notify the parent and refresh the view. In the other
// direction, Qt's signals reach FromView and SelectionFromView, which copy the view's content
// back. The syncing flag separates the two directions, so view updates must go through Show. In
// multi-line text a line break is two characters in the state and one in the view, so positions
// are converted at that border.
constexpr size_t kDefaultLimit = 32767;

class Edit;

// Asks the parent for the edit's colours before each paint of the view.
class ColourFilter final : public QObject {
public:
    explicit ColourFilter(Edit* edit, QObject* parent) : QObject(parent), edit_(edit) {}
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Called when the Edit dies. The filter belongs to the view and may live longer, and its paint
    // handler then finds a null edit_.
    void Detach() { edit_ = nullptr; }

private:
    Edit* edit_;
};

class Edit final : public Control {
public:
    using Control::Control;
    ~Edit() override {
        if (colourFilter) colourFilter->Detach();
    }
    // A QPointer, because the view owns the filter and may delete it first; the destructor then
    // sees null.
    QPointer<ColourFilter> colourFilter;

    // The parent's WM_CTLCOLOREDIT answer (WM_CTLCOLORSTATIC for read-only and
    // disabled edits, as Windows sends): text colour and background brush. A
    // disabled edit shows its text grey whatever the parent's text colour,
    // on the parent's brush or the dialog face, as Windows draws it.
    void ApplyParentColours() {
        if (!view) return;
        HWND parent = GetParent(hwnd);
        if (!parent) return;
        const bool disabled = !IsWindowEnabled(hwnd);
        // The parent answers by setting colours on a DC. A memory DC is enough, as nothing is
        // drawn and only its text colour is read back.
        HDC dc = CreateCompatibleDC(nullptr);
        if (!dc) return;
        // The defaults that stay in force when the parent leaves the DC alone.
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        UINT msg = (ReadOnly() || disabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
        COLORREF textColour = GetTextColor(dc);
        DeleteDC(dc);
        // The parent's handler ran arbitrary code and may have destroyed the window or the view,
        // so both are checked before the palette is touched.
        if (!IsWindow(hwnd) || !view) return;
        LOGBRUSH lb{};
        // Only a solid brush can become a palette colour. A null, patterned or hollow one counts
        // as no answer.
        const bool solid = brush && GetObjectW(brush, sizeof lb, &lb) == static_cast<int>(sizeof lb) &&
                           lb.lbStyle == BS_SOLID;
        // An enabled edit without a usable brush goes back to the default palette, but only once,
        // when a parent's colours were set before.
        if (!solid && !disabled) {
            if (coloured) {
                view->setPalette(QPalette());
                coloured = false;
            }
            return;
        }
        auto q = [](COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); };
        const QColor base = q(solid ? lb.lbColor : GetSysColor(COLOR_3DFACE));
        const QColor text = disabled ? q(GetSysColor(COLOR_GRAYTEXT)) : q(textColour);
        const auto group = disabled ? QPalette::Disabled : QPalette::Active;
        QPalette pal = view->palette();
        // This runs before every paint, and setting a palette asks for another paint. Stopping
        // when nothing changed keeps the view from repainting without end.
        if (coloured && pal.color(group, QPalette::Text) == text && pal.color(group, QPalette::Base) == base)
            return;
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            pal.setColor(g, QPalette::Text, g == QPalette::Disabled ? q(GetSysColor(COLOR_GRAYTEXT)) : text);
            pal.setColor(g, QPalette::Base, base);
        }
        view->setPalette(pal);
        coloured = true;
    }
    // True while the view carries a palette set here.
    bool coloured = false;

    bool Multi() const { return (Style() & ES_MULTILINE) != 0; }
    bool ReadOnly() const { return (Style() & ES_READONLY) != 0; }
    size_t SelMin() const { return std::min(anchor, caret); }
    size_t SelMax() const { return std::max(anchor, caret); }

    UINT SetFocusCode() const override { return EN_SETFOCUS; }
    UINT KillFocusCode() const override { return EN_KILLFOCUS; }

    // ---- view ----
    QWidget* MakeView(QWidget* host) override {
        if (Multi()) {
            auto* e = new QPlainTextEdit(host);
            // ES_AUTOHSCROLL means that long lines scroll sideways; without it they wrap at the
            // widget's width.
            e->setLineWrapMode((Style() & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            e->setContextMenuPolicy(Qt::DefaultContextMenu);
            // A multi-line edit shows scroll bars only when its style asks for them.
            if (!(Style() & WS_VSCROLL)) e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            if (!(Style() & WS_HSCROLL)) e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // textChanged also fires when the program sets the text, so FromView relies on the
            // syncing check. The view is the connection's context, so the connection ends with it.
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] { FromView(); });
            QObject::connect(e, &QPlainTextEdit::cursorPositionChanged, e, [this] { SelectionFromView(); });
            QObject::connect(e, &QPlainTextEdit::selectionChanged, e, [this] { SelectionFromView(); });
            colourFilter = new ColourFilter(this, e);
            // A QPlainTextEdit paints on its viewport, so the paint events have to be caught there
            // and not on the widget itself.
            e->viewport()->installEventFilter(colourFilter);
            return e;
        }
        auto* e = new QLineEdit(host);
        e->setFrame((Style() & WS_BORDER) || (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
        // textEdited is not emitted for setText, unlike the textChanged used for the multi-line
        // view.
        QObject::connect(e, &QLineEdit::textEdited, e, [this](const QString&) { FromView(); });
        QObject::connect(e, &QLineEdit::cursorPositionChanged, e, [this](int, int) { SelectionFromView(); });
        QObject::connect(e, &QLineEdit::selectionChanged, e, [this] { SelectionFromView(); });
        colourFilter = new ColourFilter(this, e);
        e->installEventFilter(colourFilter);
        return e;
    }

    // Drops the CR of each CR LF pair, as the view breaks lines at LF alone: "a\r\nb" goes from 4
    // characters to 3. A lone CR is kept.
    static QString ToView(const std::wstring& s) {
        std::wstring v;
        v.reserve(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == L'\r' && i + 1 < s.size() && s[i + 1] == L'\n') continue;
            v += s[i];
        }
        return QString::fromStdWString(v);
    }
    // position in the state (CR LF counts 2) <-> position in the view (1)
    int ViewPos(size_t pos) const {
        if (!Multi()) return static_cast<int>(pos);
        int v = 0;
        for (size_t i = 0; i < pos && i < text.size(); ++i) {
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
            ++v;
        }
        return v;
    }
    // The way back: each view character takes one step, or two over a CR LF. In "a\r\nb" view
    // position 2 becomes 3, so the result never lies between CR and LF. Positions past the end
    // stop at the text's size.
    size_t StatePos(int viewPos) const {
        if (!Multi()) return std::min<size_t>(static_cast<size_t>(std::max(viewPos, 0)), text.size());
        int v = 0;
        size_t i = 0;
        while (i < text.size() && v < viewPos) {
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            ++i;
            ++v;
        }
        return i;
    }

    void UpdateView() override {
        if (!view) return;
        if (auto* e = ViewAs<QLineEdit>()) {
            e->setReadOnly(ReadOnly());
            e->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
            DWORD align = Style() & (ES_CENTER | ES_RIGHT);
            e->setAlignment(align == ES_CENTER  ? Qt::AlignHCenter | Qt::AlignVCenter
                            : align == ES_RIGHT ? Qt::AlignRight | Qt::AlignVCenter
                                                : Qt::AlignLeft | Qt::AlignVCenter);
            e->setPlaceholderText(QString::fromStdWString(cue));
            QString t = QString::fromStdWString(text);
            // The text is set only when it differs, because setting it would reset the widget's
            // cursor and its own edit history.
            if (e->text() != t) e->setText(t);
            if (anchor == caret)
                e->setCursorPosition(static_cast<int>(caret));
            else
                e->setSelection(static_cast<int>(anchor), static_cast<int>(caret) - static_cast<int>(anchor));
        } else if (auto* e = ViewAs<QPlainTextEdit>()) {
            e->setReadOnly(ReadOnly());
            e->setPlaceholderText(QString::fromStdWString(cue));
            QString t = ToView(text);
            if (e->toPlainText() != t) e->setPlainText(t);
            QTextCursor c = e->textCursor();
            // The first setPosition places the anchor, and the second moves only the cursor
            // because of KeepAnchor. Swapped, the selection would lose its direction.
            c.setPosition(ViewPos(anchor));
            c.setPosition(ViewPos(caret), QTextCursor::KeepAnchor);
            e->setTextCursor(c);
        }
    }

    void Show() {
        if (view) {
            // UpdateView makes the widget emit its change signals; FromView and SelectionFromView
            // return at once while syncing is set, so they do not report our own update as an
            // edit.
            Syncing s(*this);
            UpdateView();
        }
    }

    // A change made in the view by Qt itself (input method, drop, context menu).
    void FromView() {
        if (syncing || !view) return;
        std::wstring now;
        if (auto* e = ViewAs<QLineEdit>())
            now = e->text().toStdWString();
        else if (auto* e = ViewAs<QPlainTextEdit>()) {
            std::wstring v = e->toPlainText().toStdWString();
            for (wchar_t ch : v) {
                // Puts back the CR that ToView took out, so that the comparison with text is made
                // in the same form.
                if (ch == L'\n') now += L'\r';
                now += ch;
            }
        }
        if (now == text) return;
        SaveUndo();
        text = std::move(now);
        modified = true;
        // Must follow the assignment of text, because StatePos walks the new text to convert the
        // positions.
        SelectionFromView();
        Changed();
    }

    void SelectionFromView() {
        if (syncing || !view) return;
        if (auto* e = ViewAs<QLineEdit>()) {
            if (e->hasSelectedText()) {
                int s = e->selectionStart(), n = e->selectedText().size();
                int cur = e->cursorPosition();
                // A cursor at the start of the selection means it was made leftwards, so the caret
                // is the lower end. With "abcd", start 1, length 2 and cursor 1, caret is 1 and
                // anchor is 3.
                if (cur == s) {
                    caret = static_cast<size_t>(s);
                    anchor = static_cast<size_t>(s + n);
                } else {
                    anchor = static_cast<size_t>(s);
                    caret = static_cast<size_t>(s + n);
                }
            } else {
                anchor = caret = static_cast<size_t>(e->cursorPosition());
            }
        } else if (auto* e = ViewAs<QPlainTextEdit>()) {
            QTextCursor c = e->textCursor();
            anchor = StatePos(c.anchor());
            caret = StatePos(c.position());
        }
        // The view may already hold other text than the state when a cursor signal arrives. The
        // clamp keeps both ends valid for text.substr and text.replace.
        anchor = std::min(anchor, text.size());
        caret = std::min(caret, text.size());
    }

    // ---- changes ----
    void Changed() {
        NotifyCommand(hwnd, EN_UPDATE);
        // The EN_UPDATE handler may have destroyed the window.
        if (!IsWindow(hwnd) || destroyed) return;
        Show();
        // Goes straight to the default procedure to update the window's own text. Sending
        // WM_SETTEXT would land in SetText, which resets the caret, the modified flag and the
        // undo.
        DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        NotifyCommand(hwnd, EN_CHANGE);
    }

    // Must be called before the text changes. It overwrites the one saved state, so there is a
    // single step back.
    void SaveUndo() {
        undoText = text;
        undoAnchor = anchor;
        undoCaret = caret;
        canUndo = true;
    }

    // Replaces the selection; false when nothing could be put in (limit).
    bool ReplaceSelection(std::wstring with, bool userInput, bool undoable) {
        if (userInput) {
            DWORD style = Style();
            if (style & ES_UPPERCASE) with = vek::text::ToUpper(with);
            if (style & ES_LOWERCASE) with = vek::text::ToLower(with);
            if (!Multi()) {
                // a single line keeps what comes before a line break
                size_t nl = with.find_first_of(L"\r\n");
                if (nl != std::wstring::npos) with.resize(nl);
            }
        }
        size_t s = SelMin(), e = SelMax();
        // The length that remains once the selection is gone. With limit 5, text "abcd" and one
        // character selected, room is 3, so a 4-character paste is cut to 2.
        size_t room = text.size() - (e - s);
        if (userInput && room + with.size() > limit) {
            size_t allowed = limit > room ? limit - room : 0;
            // Input that was already empty loses nothing, so it sends no EN_MAXTEXT even when the
            // text is longer than the limit.
            if (allowed < with.size()) {
                with.resize(allowed);
                NotifyCommand(hwnd, EN_MAXTEXT);
                // With a selection the edit goes on although nothing is left to insert, so the
                // selected text is still deleted.
                if (with.empty() && s == e) return false;
            }
        }
        if (undoable) SaveUndo();
        text.replace(s, e - s, with);
        anchor = caret = s + with.size();
        modified = true;
        Changed();
        return true;
    }

    void SetText(const std::wstring& t) {
        text = t;
        anchor = caret = 0;
        modified = false;
        canUndo = false;
        DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // As on Windows, WM_SETTEXT on a multi-line edit sends no EN_UPDATE or EN_CHANGE, so only
        // the view is refreshed.
        if (Multi()) {
            Show();
            return;
        }
        Changed();
    }

    std::wstring Selected() const { return text.substr(SelMin(), SelMax() - SelMin()); }

    // ---- lines ----
    std::vector<size_t> LineStarts() const {
        std::vector<size_t> starts{0};
        if (!Multi()) return starts;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
                starts.push_back(i + 2);
                ++i;
            } else if (text[i] == L'\n') {
                starts.push_back(i + 1);
            }
        }
        return starts;
    }
    size_t LineEnd(size_t start) const {
        size_t e = start;
        while (e < text.size() && text[e] != L'\r' && text[e] != L'\n') ++e;
        return e;
    }
    int LineOf(size_t pos) const {
        auto starts = LineStarts();
        int line = 0;
        for (size_t i = 0; i < starts.size(); ++i)
            if (starts[i] <= pos) line = static_cast<int>(i);
        return line;
    }

    // ---- clipboard ----
    void Copy() {
        std::wstring sel = Selected();
        // A password edit copies nothing, so the hidden text does not reach the clipboard.
        if (sel.empty() || password) return;
        if (!OpenClipboard(hwnd)) return;
        EmptyClipboard();
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (sel.size() + 1) * sizeof(wchar_t));
        if (mem) {
            auto* p = static_cast<wchar_t*>(GlobalLock(mem));
            std::wmemcpy(p, sel.c_str(), sel.size() + 1);
            GlobalUnlock(mem);
            // The clipboard owns the block once SetClipboardData succeeds, so it is freed here
            // only on failure.
            if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
        }
        CloseClipboard();
    }
    void Paste() {
        if (ReadOnly() || !OpenClipboard(hwnd)) return;
        std::wstring t;
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
                // The block need not hold a terminator, so its size bounds the search for one.
                size_t max = GlobalSize(h) / sizeof(wchar_t);
                t.assign(p, wcsnlen(p, max));
                GlobalUnlock(h);
            }
        }
        // Closed before the text goes in, because ReplaceSelection notifies the parent and its
        // handler may want to open the clipboard itself.
        CloseClipboard();
        if (!t.empty()) ReplaceSelection(t, true, true);
    }

    // ---- keys ----
    static bool IsWordChar(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) || c == L'_'; }
    // Skips separators first and then the word before them: in "foo bar" it goes from 7 to 4 and
    // from 4 to 0.
    size_t WordLeft(size_t p) const {
        while (p > 0 && !IsWordChar(text[p - 1])) --p;
        while (p > 0 && IsWordChar(text[p - 1])) --p;
        return p;
    }
    // Passes the rest of the word and then the separators, so it lands on the next word's start:
    // in "foo  bar" from 0 to 5.
    size_t WordRight(size_t p) const {
        while (p < text.size() && IsWordChar(text[p])) ++p;
        while (p < text.size() && !IsWordChar(text[p])) ++p;
        return p;
    }
    // Steps over a CR LF pair as one character, as Right does. In "a\r\nb" it goes from 3 to 1, so
    // the caret never stops inside the pair and a deletion cannot split it.
    size_t Left(size_t p) const {
        if (p == 0) return 0;
        if (p >= 2 && text[p - 1] == L'\n' && text[p - 2] == L'\r') return p - 2;
        return p - 1;
    }
    size_t Right(size_t p) const {
        if (p >= text.size()) return text.size();
        if (text[p] == L'\r' && p + 1 < text.size() && text[p + 1] == L'\n') return p + 2;
        return p + 1;
    }

    // Without extend the anchor follows and the selection collapses; with it the anchor stays, so
    // Shift and a movement key grow or shrink the selection.
    void MoveCaret(size_t to, bool extend) {
        caret = std::min(to, text.size());
        if (!extend) anchor = caret;
        Show();
    }

    // Returns true when the key is used up; otherwise Proc passes it to the default procedure.
    // Text itself comes through Char.
    bool KeyDown(WPARAM vk) {
        bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
        auto starts = LineStarts();
        switch (vk) {
        case VK_LEFT:
            // Without Shift or Ctrl, an arrow key first collapses an existing selection to the
            // edge on its side and does not step further.
            MoveCaret(ctrl ? WordLeft(caret) : (!shift && anchor != caret ? SelMin() : Left(caret)), shift);
            return true;
        case VK_RIGHT:
            MoveCaret(ctrl ? WordRight(caret) : (!shift && anchor != caret ? SelMax() : Right(caret)), shift);
            return true;
        case VK_HOME:
            MoveCaret(ctrl || !Multi() ? 0 : starts[static_cast<size_t>(LineOf(caret))], shift);
            return true;
        case VK_END:
            MoveCaret(ctrl || !Multi() ? text.size() : LineEnd(starts[static_cast<size_t>(LineOf(caret))]), shift);
            return true;
        case VK_UP:
        case VK_DOWN: {
            if (!Multi()) {
                MoveCaret(vk == VK_UP ? Left(caret) : Right(caret), shift);
                return true;
            }
            int line = LineOf(caret);
            // The column is counted in characters and not remembered between keys. In
            // "abcdef\r\nxy", Down from 5 wants 8 + 5 = 13 but stops at the line's end, 10; Up
            // from there gives column 2.
            size_t col = caret - starts[static_cast<size_t>(line)];
            int target = vk == VK_UP ? line - 1 : line + 1;
            // On the first or last line the key is used up without moving the caret.
            if (target < 0 || target >= static_cast<int>(starts.size())) return true;
            size_t ts = starts[static_cast<size_t>(target)];
            MoveCaret(std::min(ts + col, LineEnd(ts)), shift);
            return true;
        }
        case VK_DELETE:
            if (ReadOnly()) return true;
            if (shift) {
                Copy();
                if (anchor != caret) ReplaceSelection(L"", false, true);
                return true;
            }
            if (anchor == caret) {
                if (caret >= text.size()) return true;
                // Selects what is to be deleted, so that ReplaceSelection can remove it and the
                // undo record keeps that range selected.
                anchor = ctrl ? WordRight(caret) : Right(caret);
            }
            ReplaceSelection(L"", false, true);
            return true;
        case VK_INSERT:
            if (ctrl) Copy();
            else if (shift) Paste();
            return true;
        case VK_RETURN:
            // A multi-line edit of a dialog hands Enter to the default button
            // unless it wants returns.
            if (Multi() && dialogMode && !(Style() & ES_WANTRETURN)) {
                HWND dlg = GetParent(hwnd);
                if (dlg) {
                    DWORD def = static_cast<DWORD>(SendMessageW(dlg, DM_GETDEFID, 0, 0));
                    // DM_GETDEFID puts DC_HASDEFID in the high word when the low word holds a
                    // default button. Without one, IDOK is used.
                    WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : static_cast<WORD>(IDOK);
                    // Posted, not sent, so that the dialog's answer, which may close it, runs
                    // after this key has been handled.
                    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
                }
                return true;
            }
            return false;
        case VK_TAB:
            if (Multi() && dialogMode) {
                // A zero lParam makes wParam a direction: 1 goes to the previous control, 0 to the
                // next.
                if (HWND dlg = GetParent(hwnd)) SendMessageW(dlg, WM_NEXTDLGCTL, shift ? 1 : 0, 0);
                return true;
            }
            return false;
        case VK_ESCAPE:
            if (Multi() && dialogMode) {
                if (HWND dlg = GetParent(hwnd)) PostMessageW(dlg, WM_CLOSE, 0, 0);
                return true;
            }
            return false;
        default:
            return false;
        }
    }

    // Control codes come first, so select all and copy also work in a read-only edit. What remains
    // after the checks is typed text.
    void Char(wchar_t ch) {
        switch (ch) {
        case 0x01: // Ctrl+A
            anchor = 0;
            caret = text.size();
            Show();
            return;
        case 0x03:
            // The shortcut is sent as a message and not called directly, so a subclass of the
            // window sees it too.
            SendMessageW(hwnd, WM_COPY, 0, 0);
            return;
        case 0x16:
            SendMessageW(hwnd, WM_PASTE, 0, 0);
            return;
        case 0x18:
            SendMessageW(hwnd, WM_CUT, 0, 0);
            return;
        case 0x1A:
            SendMessageW(hwnd, WM_UNDO, 0, 0);
            return;
        default:
            break;
        }
        if (ReadOnly()) {
            MessageBeep(MB_OK);
            return;
        }
        if (ch == 0x08) {
            if (anchor == caret) {
                if (caret == 0) return;
                // Takes the character before the caret as the selection. Left counts CR LF as one,
                // so Backspace at a line's start joins the two lines.
                anchor = GetKeyState(VK_CONTROL) < 0 ? WordLeft(caret) : Left(caret);
            }
            ReplaceSelection(L"", false, true);
            return;
        }
        if (ch == L'\r' || ch == L'\n') {
            if (!Multi()) return;
            // KeyDown has already handed this Enter to the dialog's default button; the character
            // that follows it must not add a line break.
            if (dialogMode && !(Style() & ES_WANTRETURN)) return;
            ReplaceSelection(L"\r\n", true, true);
            return;
        }
        if (ch == L'\t') {
            // In a dialog KeyDown has used Tab to move the focus, so no tab character goes in.
            if (!Multi() || dialogMode) return;
            ReplaceSelection(L"\t", true, true);
            return;
        }
        if (ch < 0x20 || ch == 0x7F) return;
        // ES_NUMBER is applied here, to typed characters; pasted text goes directly to
        // ReplaceSelection.
        if ((Style() & ES_NUMBER) && !(ch >= L'0' && ch <= L'9')) {
            MessageBeep(MB_OK);
            return;
        }
        // Beeps when the limit is reached and nothing was selected, the one case in which
        // ReplaceSelection returns false.
        if (!ReplaceSelection(std::wstring(1, ch), true, true)) MessageBeep(MB_OK);
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // The name may be a resource ordinal instead of a pointer, and reading that as a
            // string would fault.
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) text = cs->lpszName;
            limit = kDefaultLimit;
            // Taken from the creation data; a multi-line edit ignores ES_PASSWORD.
            password = (cs && (cs->style & ES_PASSWORD) && !(cs->style & ES_MULTILINE)) ? L'*' : 0;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        case WM_GETDLGCODE: {
            LRESULT r = DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
            if (Multi()) r |= DLGC_WANTALLKEYS;
            // The dialog manager passes the current message in lParam, so a non-null value shows
            // that a dialog is handling the keys. Enter, Tab and Escape depend on this.
            if (lParam) dialogMode = true;
            return r;
        }
        case WM_SETTEXT:
            SetText(lParam ? std::wstring(reinterpret_cast<LPCWSTR>(lParam)) : std::wstring());
            return TRUE;
        case WM_GETTEXT:
            return CopyOut(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(text.size());
        case WM_CHAR:
            Char(static_cast<wchar_t>(wParam));
            return 0;
        case WM_KEYDOWN:
            if (KeyDown(wParam)) return 0;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_LBUTTONDOWN:
            if (GetFocus() != hwnd) SetFocus(hwnd);
            return 0;
        case WM_COPY:
            Copy();
            return 0;
        case WM_CUT:
            if (ReadOnly()) return 0;
            Copy();
            if (anchor != caret) ReplaceSelection(L"", false, true);
            return 0;
        case WM_PASTE:
            Paste();
            return 0;
        case WM_CLEAR:
            if (!ReadOnly() && anchor != caret) ReplaceSelection(L"", false, true);
            return 0;
        case WM_UNDO:
        case EM_UNDO: {
            if (!canUndo) return FALSE;
            // Copied out first because SaveUndo overwrites the record. After typing c into "ab",
            // undo gives "ab" and saves "abc", so a second undo brings "abc" back.
            std::wstring t = undoText;
            size_t a = undoAnchor, c = undoCaret;
            SaveUndo(); // undo of the undo restores the change
            text = t;
            anchor = std::min(a, text.size());
            caret = std::min(c, text.size());
            modified = true;
            Changed();
            return TRUE;
        }
        case EM_CANUNDO:
            return canUndo ? TRUE : FALSE;
        case EM_EMPTYUNDOBUFFER:
            canUndo = false;
            return 0;
        case EM_GETSEL: {
            DWORD s = static_cast<DWORD>(SelMin()), e = static_cast<DWORD>(SelMax());
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = s;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = e;
            // The packed result has 16 bits for each end, so larger positions are capped at 65535;
            // the two pointers receive the full values.
            return MAKELRESULT(std::min<DWORD>(s, 0xFFFF), std::min<DWORD>(e, 0xFFFF));
        }
        case EM_SETSEL: {
            // Narrowed to int first, so that -1 passed as 0xFFFFFFFF in a 64-bit parameter is
            // still negative. A start of 0 with an end of -1 selects everything.
            auto s = static_cast<INT_PTR>(static_cast<int>(wParam)), e = static_cast<INT_PTR>(static_cast<int>(lParam));
            if (s < 0) {
                anchor = caret; // deselect
            } else {
                size_t n = text.size();
                anchor = std::min<size_t>(static_cast<size_t>(s), n);
                caret = e < 0 ? n : std::min<size_t>(static_cast<size_t>(e), n);
            }
            Show();
            return 0;
        }
        case EM_REPLACESEL:
            if (lParam) ReplaceSelection(reinterpret_cast<LPCWSTR>(lParam), false, wParam != 0);
            return 0;
        case EM_LIMITTEXT:
            // Zero asks for the largest limit. Text that is already longer is not cut; only later
            // input is held back by ReplaceSelection.
            limit = wParam ? static_cast<size_t>(wParam) : (Multi() ? 0xFFFFFFFFu : 0x7FFFFFFEu);
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(limit);
        case EM_GETMODIFY:
            return modified ? TRUE : FALSE;
        case EM_SETMODIFY:
            modified = wParam != 0;
            return 0;
        case EM_SETREADONLY: {
            LONG style = GetWindowLongW(hwnd, GWL_STYLE);
            // ReadOnly() reads the style bit, so changing it here is enough for the key handling,
            // and Show passes it on to the view.
            SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~static_cast<LONG>(ES_READONLY)));
            Show();
            return TRUE;
        }
        case EM_SETPASSWORDCHAR:
            if (Multi()) return 0;
            // Any non-zero character turns on the view's hidden echo; zero shows the text again.
            password = static_cast<wchar_t>(wParam);
            Show();
            return 0;
        case EM_GETPASSWORDCHAR:
            return password;
        case EM_GETLINECOUNT:
            return static_cast<LRESULT>(LineStarts().size());
        case EM_LINEINDEX: {
            auto starts = LineStarts();
            int line = static_cast<int>(wParam);
            // A negative line number asks for the start of the line with the caret.
            if (line < 0) line = LineOf(caret);
            if (line >= static_cast<int>(starts.size())) return -1;
            return static_cast<LRESULT>(starts[static_cast<size_t>(line)]);
        }
        case EM_LINEFROMCHAR: {
            int pos = static_cast<int>(wParam);
            return LineOf(pos < 0 ? SelMin() : static_cast<size_t>(pos));
        }
        case EM_LINELENGTH: {
            // The parameter is a character position, not a line number: in "abc\r\ndef" position 6
            // lies in the second line and gives 3.
            int pos = static_cast<int>(wParam);
            auto starts = LineStarts();
            if (pos < 0) {
                // the characters of the selected lines that are not selected
                size_t s0 = starts[static_cast<size_t>(LineOf(SelMin()))];
                size_t e0 = LineEnd(starts[static_cast<size_t>(LineOf(SelMax()))]);
                // With "abc\r\ndef" and 1 to 7 selected, this is (1 - 0) + (8 - 7) = 2, for the a
                // and the f.
                return static_cast<LRESULT>((SelMin() - s0) + (e0 - SelMax()));
            }
            size_t start = starts[static_cast<size_t>(LineOf(static_cast<size_t>(pos)))];
            return static_cast<LRESULT>(LineEnd(start) - start);
        }
        case EM_GETLINE: {
            auto starts = LineStarts();
            size_t line = static_cast<size_t>(wParam);
            auto* buf = reinterpret_cast<LPWSTR>(lParam);
            if (!buf || line >= starts.size()) return 0;
            // the first word of the buffer holds its size in characters
            WORD size = static_cast<WORD>(buf[0]);
            size_t start = starts[line], end = LineEnd(start);
            size_t n = std::min<size_t>(end - start, size);
            std::wmemcpy(buf, text.data() + start, n); // not terminated, as on Windows
            return static_cast<LRESULT>(n);
        }
        case EM_GETFIRSTVISIBLELINE:
            return 0;
        case EM_SCROLLCARET:
            if (auto* e = ViewAs<QPlainTextEdit>()) e->ensureCursorVisible();
            return TRUE;
        case EM_SETMARGINS:
        case EM_SETTABSTOPS:
        case EM_SETRECT:
        case EM_SETRECTNP:
            return TRUE;
        case EM_GETMARGINS:
            return 0;
        case EM_GETRECT: {
            if (auto* r = reinterpret_cast<RECT*>(lParam)) GetClientRect(hwnd, r);
            return 0;
        }
        case EM_SETCUEBANNER:
            cue = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            Show();
            return TRUE;
        case EM_GETCUEBANNER:
            return CopyOut(cue, reinterpret_cast<LPWSTR>(wParam), static_cast<int>(lParam)) > 0 ? TRUE : FALSE;
        case EM_POSFROMCHAR: {
            // a rough position: the drawing of the text is the view's
            size_t pos = static_cast<size_t>(wParam);
            auto starts = LineStarts();
            int line = LineOf(pos);
            int col = static_cast<int>(pos - starts[static_cast<size_t>(line)]);
            SIZE units = FontBaseUnits(font);
            return MAKELRESULT(col * units.cx, line * units.cy);
        }
        case EM_CHARFROMPOS: {
            SIZE units = FontBaseUnits(font);
            int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            auto starts = LineStarts();
            int line = std::clamp(y / std::max<int>(1, units.cy), 0, static_cast<int>(starts.size()) - 1);
            size_t start = starts[static_cast<size_t>(line)];
            size_t pos = std::min(start + static_cast<size_t>(std::max(0, x / std::max<int>(1, units.cx))), LineEnd(start));
            return MAKELRESULT(pos, line);
        }
        case WM_KILLFOCUS:
            // Learned again from the next WM_GETDLGCODE that carries a message.
            dialogMode = false;
            return CommonProc(msg, wParam, lParam);
        case WM_STYLECHANGED:
            return CommonProc(msg, wParam, lParam);
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    std::wstring text;
    // The fixed and the moving end of the selection, as indexes into text. They are equal when
    // nothing is selected, and anchor may be the larger one.
    size_t anchor = 0, caret = 0;
    size_t limit = kDefaultLimit;
    bool modified = false;
    // Zero for plain text; otherwise the view hides the text and Copy does nothing.
    wchar_t password = 0;
    std::wstring cue;
    bool canUndo = false;
    std::wstring undoText;
    size_t undoAnchor = 0, undoCaret = 0;
    bool dialogMode = false;
};

// Runs before the view paints, so new colours are already in place for that paint. The base
// class's result lets the event go on to the view.
bool ColourFilter::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Paint && edit_ && !edit_->destroyed) edit_->ApplyParentColours();
    return QObject::eventFilter(watched, e);
}

} // namespace

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<Edit>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
