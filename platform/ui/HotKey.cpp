// Hot-key controls: the key combination typed into them (virtual key and
// HOTKEYF_ modifiers), with the rules that replace refused modifier sets and
// EN_CHANGE to the parent. Enter, Space, Escape and Tab are not taken; a
// Backspace clears the control.

#include "platform/ui/UiInternal.h"

#include <QLineEdit>

namespace vek::ui::detail {
namespace {

// The text shown for a virtual key. Digits and letters have key codes equal to their characters,
// and the numbered ranges count from their first key, so VK_F5 gives VK_F5 - VK_F1 + 1 = 5 and
// "F5".
std::wstring KeyName(UINT vk, bool extended) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::wstring(1, static_cast<wchar_t>(vk));
    if (vk >= VK_F1 && vk <= VK_F24) return L"F" + std::to_wstring(vk - VK_F1 + 1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return L"Num " + std::to_wstring(vk - VK_NUMPAD0);
    switch (vk) {
    case VK_LEFT: return L"Left";
    case VK_RIGHT: return L"Right";
    case VK_UP: return L"Up";
    case VK_DOWN: return L"Down";
    case VK_PRIOR: return L"Page Up";
    case VK_NEXT: return L"Page Down";
    case VK_HOME: return L"Home";
    case VK_END: return L"End";
    case VK_INSERT: return L"Insert";
    case VK_DELETE: return L"Delete";
    case VK_MULTIPLY: return L"Num *";
    case VK_ADD: return L"Num +";
    case VK_SUBTRACT: return L"Num -";
    case VK_DECIMAL: return L"Num Del";
    case VK_DIVIDE: return extended ? L"Num /" : L"/";
    case VK_PAUSE: return L"Pause";
    case VK_SNAPSHOT: return L"Print Screen";
    case VK_SCROLL: return L"Scroll Lock";
    case VK_NUMLOCK: return L"Num Lock";
    case VK_CAPITAL: return L"Caps Lock";
    case VK_OEM_1: return L";";
    case VK_OEM_PLUS: return L"=";
    case VK_OEM_COMMA: return L",";
    case VK_OEM_MINUS: return L"-";
    case VK_OEM_PERIOD: return L".";
    case VK_OEM_2: return L"/";
    case VK_OEM_3: return L"`";
    case VK_OEM_4: return L"[";
    case VK_OEM_5: return L"\\";
    case VK_OEM_6: return L"]";
    case VK_OEM_7: return L"'";
    default: {
        // A key without a name shows its code in hex, so code 0x5B reads "0x5B".
        wchar_t buf[16];
        swprintf(buf, 16, L"0x%02X", vk);
        return buf;
    }
    }
}

class HotKey final : public Control {
public:
    using Control::Control;

    QWidget* MakeView(QWidget* host) override {
        // The line edit only displays. It is read-only because the combination comes from Proc,
        // and its text is rebuilt from the fields after a change.
        auto* e = new QLineEdit(host);
        e->setReadOnly(true);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        return e;
    }
    void UpdateView() override {
        if (auto* e = ViewAs<QLineEdit>()) e->setText(QString::fromStdWString(Text()));
    }

    // GetKeyState returns a negative value while a key is down, so this is the state as of the
    // message being handled.
    static BYTE CurrentModifiers() {
        BYTE m = 0;
        if (GetKeyState(VK_SHIFT) < 0) m |= HOTKEYF_SHIFT;
        if (GetKeyState(VK_CONTROL) < 0) m |= HOTKEYF_CONTROL;
        if (GetKeyState(VK_MENU) < 0) m |= HOTKEYF_ALT;
        return m;
    }

    // With a key stored this shows its modifiers; without one it shows those being held. Ctrl and
    // Alt with K give "Ctrl + Alt + K", holding Ctrl alone gives "Ctrl + ", and no key with no
    // modifier gives "None".
    std::wstring Text() const {
        BYTE m = vk ? mods : pendingMods;
        std::wstring t;
        if (m & HOTKEYF_CONTROL) t += L"Ctrl + ";
        if (m & HOTKEYF_SHIFT) t += L"Shift + ";
        if (m & HOTKEYF_ALT) t += L"Alt + ";
        if (vk) t += KeyName(vk, (mods & HOTKEYF_EXT) != 0);
        else if (t.empty()) t = L"None";
        return t;
    }

    // The rules are HKCOMB_ bits, one for each whole combination, so the modifier set is first
    // turned into its single bit. If that bit is refused, the default modifiers replace the set
    // and the extended flag is kept. With HKCOMB_NONE refused and Ctrl and Alt as default, a bare
    // A is stored as Ctrl + Alt + A.
    BYTE ApplyRules(BYTE m) const {
        BYTE plain = m & (HOTKEYF_SHIFT | HOTKEYF_CONTROL | HOTKEYF_ALT);
        WORD comb = plain == 0 ? HKCOMB_NONE
                    : plain == HOTKEYF_SHIFT ? HKCOMB_S
                    : plain == HOTKEYF_CONTROL ? HKCOMB_C
                    : plain == HOTKEYF_ALT ? HKCOMB_A
                    : plain == (HOTKEYF_SHIFT | HOTKEYF_CONTROL) ? HKCOMB_SC
                    : plain == (HOTKEYF_SHIFT | HOTKEYF_ALT) ? HKCOMB_SA
                    : plain == (HOTKEYF_CONTROL | HOTKEYF_ALT) ? HKCOMB_CA
                                                               : HKCOMB_SCA;
        if (invalid & comb) return static_cast<BYTE>((m & HOTKEYF_EXT) | defaultMods);
        return m;
    }

    void Show() {
        if (view) {
            Syncing s(*this);
            UpdateView();
        }
    }

    // For changes made by the user. HKM_SETHOTKEY calls Show alone, so a value set by the program
    // sends no EN_CHANGE.
    void Changed() {
        Show();
        NotifyCommand(hwnd, EN_CHANGE);
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_GETDLGCODE:
            // Keeps the dialog manager from using the arrow keys for navigation, so they can be
            // typed as hot keys.
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case HKM_SETHOTKEY:
            // The low byte is the key and the next one its modifiers: 0x0341 is key 0x41, the
            // letter A, with Shift (1) and Control (2). The rules are not applied to a value set
            // this way.
            vk = LOBYTE(wParam);
            mods = HIBYTE(LOWORD(wParam));
            Show();
            return 0;
        case HKM_GETHOTKEY:
            return MAKEWORD(vk, mods);
        case HKM_SETRULES:
            invalid = static_cast<WORD>(wParam);
            defaultMods = static_cast<BYTE>(LOWORD(lParam));
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            UINT key = static_cast<UINT>(wParam);
            // A modifier alone makes no hot key. Pressing one drops the stored combination and
            // shows the held modifiers as the start of a new one, and the parent hears of it when
            // a real key follows.
            if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) {
                pendingMods = CurrentModifiers();
                if (!vk || pendingMods) {
                    vk = 0;
                    mods = 0;
                }
                Show();
                return 0;
            }
            // Refused before any field is touched, so the stored combination survives these keys.
            if (key == VK_RETURN || key == VK_SPACE || key == VK_ESCAPE || key == VK_TAB) return 0;
            // Only a bare Backspace clears. With a modifier held it goes on below and is stored
            // like other keys.
            if (key == VK_BACK && !CurrentModifiers()) {
                vk = 0;
                mods = 0;
                pendingMods = 0;
                Changed();
                return 0;
            }
            BYTE m = CurrentModifiers();
            // The extended flag is added before the rules run, because ApplyRules carries it over
            // to the replacement.
            if (HIWORD(lParam) & KF_EXTENDED) m |= HOTKEYF_EXT;
            vk = static_cast<BYTE>(key);
            mods = ApplyRules(m);
            pendingMods = 0;
            Changed();
            return 0;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // While no key is stored the text follows the modifiers as they are released. With a
            // key stored, letting go of Ctrl after Ctrl + K must not alter the result.
            if (!vk) {
                pendingMods = CurrentModifiers();
                Show();
            }
            return 0;
        // The key was already taken on WM_KEYDOWN, so its character is swallowed.
        case WM_CHAR:
        case WM_SYSCHAR:
            return 0;
        case WM_LBUTTONDOWN:
            if (GetFocus() != hwnd) SetFocus(hwnd);
            return 0;
        case WM_GETTEXT:
            // The window text is built from the fields on request, so it agrees with what the view
            // shows.
            return CopyOut(Text(), reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(Text().size());
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    // A vk of 0 means no key is stored, and only then is pendingMods shown. mods can also carry
    // HOTKEYF_EXT, which affects the key's name and not the modifier text.
    BYTE vk = 0, mods = 0, pendingMods = 0;
    WORD invalid = 0;
    BYTE defaultMods = 0;
};

} // namespace

LRESULT CALLBACK HotKeyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<HotKey>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
