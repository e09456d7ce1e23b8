// Qt keys to Windows virtual-key codes (the codes of a US layout: a key is
// named by the key cap it would have there, whatever character it types).

#include "platform/user/QtBackend.h"

#include <utility>

namespace vek::user {

// Turns one Qt key into a QtKeyMapping through a fixed series of tests, and the first that matches
// returns. Letters, digits and function keys are computed from their place in a range; the rest
// are looked up in tables. A hit sets a virtual-key code, with the extended flag where the branch
// asks for it, or else an application command. The order carries meaning: the keypad cases must
// come before the plain table, which holds some of the same Qt keys with other results. Nothing is
// kept between calls but the constant tables.
QtKeyMapping MapQtKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    QtKeyMapping m;
    // Qt numbers the letter keys like upper-case ASCII, whatever case was typed, and so does
    // Windows. Key_C is two past Key_A and gives 'A' + 2, which is 'C'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        m.vk = 'A' + static_cast<UINT>(key - Qt::Key_A);
        return m;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // The keypad modifier decides the code here: Key_5 becomes VK_NUMPAD0 + 5 from the keypad
        // and '5' from the main row.
        m.vk = keypad ? VK_NUMPAD0 + static_cast<UINT>(key - Qt::Key_0)
                      : '0' + static_cast<UINT>(key - Qt::Key_0);
        return m;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        // Both sides number these keys without gaps, so Key_F5 gives VK_F1 + 4, which is VK_F5.
        // Qt's function keys above F24 fall through.
        m.vk = VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
        return m;
    }
    // Navigation keys of the keypad (with NumLock off) are not extended keys.
    struct Nav {
        int key;
        UINT vk;
    };
    static const Nav nav[] = {{Qt::Key_Home, VK_HOME},     {Qt::Key_End, VK_END},
                              {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
                              {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
                              {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
                              {Qt::Key_Insert, VK_INSERT}, {Qt::Key_Delete, VK_DELETE}};
    for (const Nav& n : nav)
        if (n.key == key) {
            m.vk = n.vk;
            // The two Home keys share VK_HOME and differ in this flag alone: set for the separate
            // block, clear for the keypad.
            m.extended = !keypad;
            return m;
        }
    // Must run before the plain table: a keypad asterisk is VK_MULTIPLY here, while that table
    // would name it '8'.
    if (keypad) {
        switch (key) {
        case Qt::Key_Asterisk:
            m.vk = VK_MULTIPLY;
            return m;
        case Qt::Key_Plus:
            m.vk = VK_ADD;
            return m;
        case Qt::Key_Minus:
            m.vk = VK_SUBTRACT;
            return m;
        // Some layouts type a comma with the keypad's decimal key, so both characters mean that
        // key.
        case Qt::Key_Period:
        case Qt::Key_Comma:
            m.vk = VK_DECIMAL;
            return m;
        case Qt::Key_Slash:
            m.vk = VK_DIVIDE;
            m.extended = true;
            return m;
        // The keypad's Enter shares VK_RETURN with the main one, and the extended flag is what
        // tells them apart.
        case Qt::Key_Enter:
            m.vk = VK_RETURN;
            m.extended = true;
            return m;
        case Qt::Key_Clear:
            m.vk = VK_CLEAR;
            return m;
        // Other keypad keys go on to the tables, so a keypad Key_Equal still gives VK_OEM_PLUS.
        default:
            break;
        }
    }
    // Qt reports the character typed, so a punctuation key is listed under both of its US
    // characters: Key_Semicolon and Key_Colon both give VK_OEM_1. For the same reason Shift+Tab,
    // which arrives as Key_Backtab, is the Tab key.
    static const std::pair<int, UINT> plain[] = {
        {Qt::Key_Escape, VK_ESCAPE},
        {Qt::Key_Tab, VK_TAB},
        {Qt::Key_Backtab, VK_TAB},
        {Qt::Key_Backspace, VK_BACK},
        {Qt::Key_Return, VK_RETURN},
        {Qt::Key_Enter, VK_RETURN},
        {Qt::Key_Pause, VK_PAUSE},
        {Qt::Key_Print, VK_SNAPSHOT},
        {Qt::Key_SysReq, VK_SNAPSHOT},
        {Qt::Key_Clear, VK_CLEAR},
        {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL},
        {Qt::Key_Alt, VK_MENU},
        {Qt::Key_Meta, VK_LWIN},
        {Qt::Key_Super_L, VK_LWIN},
        {Qt::Key_Super_R, VK_RWIN},
        {Qt::Key_Menu, VK_APPS},
        {Qt::Key_CapsLock, VK_CAPITAL},
        {Qt::Key_NumLock, VK_NUMLOCK},
        {Qt::Key_ScrollLock, VK_SCROLL},
        {Qt::Key_Space, VK_SPACE},
        {Qt::Key_Help, VK_HELP},
        {Qt::Key_Select, VK_SELECT},
        {Qt::Key_Execute, VK_EXECUTE},
        {Qt::Key_Hangul, VK_HANGUL},
        {Qt::Key_Hangul_Hanja, VK_HANJA},
        {Qt::Key_Kanji, VK_KANJI},
        {Qt::Key_Sleep, VK_SLEEP},
        // the punctuation keys, shifted or not
        {Qt::Key_Semicolon, VK_OEM_1},
        {Qt::Key_Colon, VK_OEM_1},
        {Qt::Key_Equal, VK_OEM_PLUS},
        {Qt::Key_Plus, VK_OEM_PLUS},
        {Qt::Key_Comma, VK_OEM_COMMA},
        {Qt::Key_Less, VK_OEM_COMMA},
        {Qt::Key_Minus, VK_OEM_MINUS},
        {Qt::Key_Underscore, VK_OEM_MINUS},
        {Qt::Key_Period, VK_OEM_PERIOD},
        {Qt::Key_Greater, VK_OEM_PERIOD},
        {Qt::Key_Slash, VK_OEM_2},
        {Qt::Key_Question, VK_OEM_2},
        {Qt::Key_QuoteLeft, VK_OEM_3},
        {Qt::Key_AsciiTilde, VK_OEM_3},
        {Qt::Key_BracketLeft, VK_OEM_4},
        {Qt::Key_BraceLeft, VK_OEM_4},
        {Qt::Key_Backslash, VK_OEM_5},
        {Qt::Key_Bar, VK_OEM_5},
        {Qt::Key_BracketRight, VK_OEM_6},
        {Qt::Key_BraceRight, VK_OEM_6},
        {Qt::Key_Apostrophe, VK_OEM_7},
        {Qt::Key_QuoteDbl, VK_OEM_7},
        // shifted digits name the digit keys
        {Qt::Key_Exclam, '1'},
        {Qt::Key_At, '2'},
        {Qt::Key_NumberSign, '3'},
        {Qt::Key_Dollar, '4'},
        {Qt::Key_Percent, '5'},
        {Qt::Key_AsciiCircum, '6'},
        {Qt::Key_Ampersand, '7'},
        {Qt::Key_Asterisk, '8'},
        {Qt::Key_ParenLeft, '9'},
        {Qt::Key_ParenRight, '0'},
    };
    for (auto& [k, vk] : plain)
        if (k == key) {
            m.vk = vk;
            return m;
        }
    // A hit in this table also sets the extended flag. AltGr is the right Alt key, hence VK_RMENU.
    static const std::pair<int, UINT> extendedKeys[] = {
        {Qt::Key_AltGr, VK_RMENU},
        {Qt::Key_VolumeDown, VK_VOLUME_DOWN},
        {Qt::Key_VolumeUp, VK_VOLUME_UP},
        {Qt::Key_VolumeMute, VK_VOLUME_MUTE},
        {Qt::Key_MediaPlay, VK_MEDIA_PLAY_PAUSE},
        {Qt::Key_MediaTogglePlayPause, VK_MEDIA_PLAY_PAUSE},
        {Qt::Key_MediaStop, VK_MEDIA_STOP},
        {Qt::Key_MediaPrevious, VK_MEDIA_PREV_TRACK},
        {Qt::Key_MediaNext, VK_MEDIA_NEXT_TRACK},
        {Qt::Key_Back, VK_BROWSER_BACK},
        {Qt::Key_Forward, VK_BROWSER_FORWARD},
        {Qt::Key_Refresh, VK_BROWSER_REFRESH},
        {Qt::Key_Stop, VK_BROWSER_STOP},
        {Qt::Key_Search, VK_BROWSER_SEARCH},
        {Qt::Key_Favorites, VK_BROWSER_FAVORITES},
        {Qt::Key_HomePage, VK_BROWSER_HOME},
        {Qt::Key_LaunchMail, VK_LAUNCH_MAIL},
        {Qt::Key_LaunchMedia, VK_LAUNCH_MEDIA_SELECT},
        {Qt::Key_Launch0, VK_LAUNCH_APP1},
        {Qt::Key_Launch1, VK_LAUNCH_APP2},
    };
    for (auto& [k, vk] : extendedKeys)
        if (k == key) {
            m.vk = vk;
            m.extended = true;
            return m;
        }
    // Keys that Windows only knows as application commands.
    static const std::pair<int, UINT> commands[] = {
        {Qt::Key_MediaPause, APPCOMMAND_MEDIA_PAUSE},
        {Qt::Key_MediaRecord, APPCOMMAND_MEDIA_RECORD},
        {Qt::Key_AudioForward, APPCOMMAND_MEDIA_FAST_FORWARD},
        {Qt::Key_AudioRewind, APPCOMMAND_MEDIA_REWIND},
        {Qt::Key_ChannelUp, APPCOMMAND_MEDIA_CHANNEL_UP},
        {Qt::Key_ChannelDown, APPCOMMAND_MEDIA_CHANNEL_DOWN},
        {Qt::Key_Open, APPCOMMAND_OPEN},
        {Qt::Key_Close, APPCOMMAND_CLOSE},
        {Qt::Key_Find, APPCOMMAND_FIND},
        {Qt::Key_New, APPCOMMAND_NEW},
        {Qt::Key_Save, APPCOMMAND_SAVE},
        {Qt::Key_Printer, APPCOMMAND_PRINT},
    };
    for (auto& [k, cmd] : commands)
        if (k == key) {
            // vk stays as constructed on this path, so a caller has to look at appCommand as well.
            m.appCommand = cmd;
            return m;
        }
    // A key found nowhere yields the mapping just as it was constructed.
    return m;
}

} // namespace vek::user
