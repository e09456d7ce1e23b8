// Message boxes over Qt's QMessageBox, answerable by a script in tests, and
// the message beep.

#include "platform/ui/Scripting.h"
#include "platform/ui/UiInternal.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vek::ui::detail {
namespace {

// Answers a message box request with a button id, from a queued script answer or by running a
// modal QMessageBox. MessageBoxW asks the script first and then, unless only scripted answers are
// allowed, hands the request to ShowWithQt. That maps the MB_ flags to Qt buttons through
// ButtonsOf, disables the owner's root window while the box runs and maps the clicked button back
// through the same table. A result of 0 means no box could be shown.
struct ButtonSpec {
    int id;
    QMessageBox::StandardButton qt;
};

std::vector<ButtonSpec> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, QMessageBox::Ok}, {IDCANCEL, QMessageBox::Cancel}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, QMessageBox::Abort}, {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}};
    case MB_YESNOCANCEL: return {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}, {IDCANCEL, QMessageBox::Cancel}};
    case MB_YESNO: return {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}};
    case MB_RETRYCANCEL: return {{IDRETRY, QMessageBox::Retry}, {IDCANCEL, QMessageBox::Cancel}};
    // Try Again and Continue borrow Qt's Retry and Ignore buttons. The way back stays unambiguous
    // because a result is looked up only in the list of this one box.
    case MB_CANCELTRYCONTINUE:
        return {{IDCANCEL, QMessageBox::Cancel}, {IDTRYAGAIN, QMessageBox::Retry}, {IDCONTINUE, QMessageBox::Ignore}};
    default: return {{IDOK, QMessageBox::Ok}};
    }
}

int ShowWithQt(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    if (!IsGuiThreadWithQt()) return 0;
    QMessageBox box;
    box.setWindowTitle(QString::fromStdWString(caption.empty() ? std::wstring(L"Error") : caption));
    box.setText(QString::fromStdWString(text));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    std::vector<ButtonSpec> buttons = ButtonsOf(type);
    QMessageBox::StandardButtons set;
    for (const ButtonSpec& b : buttons) set |= b.qt;
    box.setStandardButtons(set);
    // The default-button flags count in steps of 0x100, so MB_DEFBUTTON2 gives index 1. An index
    // past the end falls back to the last button: MB_DEFBUTTON4 on an OK/Cancel box gives 3, cut
    // to 1.
    size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    box.setDefaultButton(buttons[def].qt);
    // Must come before the topmost flag is set: setParent with window flags replaces the flags the
    // box had.
    if (QWidget* w = vek::ui::detail::HostWidget(owner ? GetAncestor(owner, GA_ROOT) : nullptr)) box.setParent(w, Qt::Dialog);
    if (type & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    bool reEnable = false;
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // A root that is already disabled is left alone, so that it isn't enabled by mistake when the
    // box closes.
    if (root && IsWindowEnabled(root) && !(type & MB_TASKMODAL)) {
        EnableWindow(root, FALSE);
        reEnable = true;
    }
    int r = 0;
    {
        // Declared before the guard below because locals are destroyed in reverse order: the owner
        // is enabled first, then this scope ends.
        QtModalScope modal(owner);
        // the owner is enabled again before it takes the activation back
        struct Enable {
            bool on;
            HWND root;
            ~Enable() {
                // The box runs its own event loop, in which the owner may have been destroyed.
                if (on && IsWindow(root)) EnableWindow(root, TRUE);
            }
        } enable{reEnable, root};
        r = box.exec();
    }
    for (const ButtonSpec& b : buttons)
        if (b.qt == r) return b.id;
    // closed without a button: Cancel where there is one, else the only button
    for (const ButtonSpec& b : buttons)
        if (b.id == IDCANCEL) return IDCANCEL;
    return buttons.size() == 1 ? buttons[0].id : IDCANCEL;
}

} // namespace
} // namespace vek::ui::detail

using namespace vek::ui::detail;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    vek::ui::testing::MessageBoxShown shown{owner, text ? text : L"", caption ? caption : L"", type};
    // A queued answer wins even when real boxes are allowed, and the request is recorded either
    // way.
    if (auto r = ScriptedMessageBox(shown)) return *r;
    if (ScriptedOnly()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    int r = ShowWithQt(owner, shown.text, shown.caption, type);
    if (!r) SetLastError(ERROR_NOT_SUPPORTED); // no display to ask on
    return r;
}

int MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD) {
    return MessageBoxW(owner, text, caption, type);
}

BOOL MessageBeep(UINT) {
    if (IsGuiThreadWithQt()) QApplication::beep();
    return TRUE;
}
