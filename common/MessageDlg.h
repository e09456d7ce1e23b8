#pragma once
// The program's own message box: a painted title strip instead of a system
// caption, the application icon, the text in a group box, up to three buttons
// whose standard texts follow the user's default language (not the UI
// language), an optional check box and an optional count-down that ends the
// box by itself. The modeless form runs the same box on a thread of its own
// and is closed with the registered message WM_YMESSAGEBOX_CLOSE.
//
// `type`: bits 0-3 the button set, bits 8-11 the default button (0x000, 0x100,
// 0x200); other bits are ignored.
//
//   set 0: OK    set 1: OK, Cancel    set 3: Yes, No, Cancel    set 4: Yes, No
//   any other set shows no button.
//
// Button results (button 1 = control 10, 2 = 20, 3 = 30; Escape, close and any
// other command in the last column):
//
//   set 0: IDOK IDOK IDOK IDOK          set 1: IDOK IDCANCEL IDCANCEL IDCANCEL
//   set 3: IDYES IDNO IDCANCEL IDCANCEL set 4: IDYES IDNO IDNO IDNO
//   other: 10 20 30 and the command's own identifier (IDCANCEL for Escape)

#include "platform/core/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Flags of MessageDlg.
inline constexpr UINT MESSAGEDLG_TIMEOUT = 0x01;     // extra = seconds; the text may hold one "%d"
inline constexpr UINT MESSAGEDLG_NOTICE = 0x02;      // no buttons, 25 pixels shorter, can't be closed
inline constexpr UINT MESSAGEDLG_CUSTOMTEXTS = 0x04; // buttonTexts = "first,second,third"
inline constexpr UINT MESSAGEDLG_CHECKBOX = 0x08;    // extra = check box text, initially clear
inline constexpr UINT MESSAGEDLG_CHECKBOXSET = 0x10; // extra = check box text, initially set
inline constexpr UINT MESSAGEDLG_ICONTOP = 0x20;     // icon at a fixed height instead of centred
inline constexpr UINT MESSAGEDLG_CLOSABLE = 0x40;    // with NOTICE: an OK button, and closing works

// Control identifiers of the box; callers of the modeless form change its text
// through control 27.
inline constexpr int MESSAGEDLG_ID_BUTTON1 = 10;
inline constexpr int MESSAGEDLG_ID_BUTTON2 = 20;
inline constexpr int MESSAGEDLG_ID_BUTTON3 = 30;
inline constexpr int MESSAGEDLG_ID_CHECKBOX = 40;
inline constexpr int MESSAGEDLG_ID_GROUP = 25;
inline constexpr int MESSAGEDLG_ID_ICON = 26;
inline constexpr int MESSAGEDLG_ID_TEXT = 27;
inline constexpr int MESSAGEDLG_ID_STRIP = 28;

// `extra` carries the seconds of a time-out or the text of a check box, which
// is why the two can't be combined.
struct MessageDlgExtra {
    MessageDlgExtra() = default;
    MessageDlgExtra(int secondsValue) : seconds(secondsValue) {}
    MessageDlgExtra(const wchar_t* checkText) : text(checkText ? checkText : L"") {}
    MessageDlgExtra(std::wstring checkText) : text(std::move(checkText)) {}
    int seconds = 0;
    std::wstring text;
};

// Shows the box modally on the calling thread; the result code, or -1 when
// the box can't be made. `checkState` receives the check box state.
int MessageDlg(HWND parent, const std::wstring& text, const std::wstring& caption, UINT type, UINT flags,
               const MessageDlgExtra& extra = {}, const wchar_t* buttonTexts = nullptr,
               int32_t* checkState = nullptr);
// A Yes/No box without parent whose group box is titled `groupText`: IDYES or IDNO.
int MessageDlgFramed(const std::wstring& text, const std::wstring& caption, const std::wstring& groupText);
// A notice on a thread of its own (with an OK button when `closable`), ended
// after `seconds` when not 0; the box window once it is built, null when it
// could not be made.
HWND ShowModelessMessageDlg(HWND parent, const std::wstring& text, const std::wstring& caption, int seconds,
                            int closable);
// Asks the box to close and waits at most about 500 ms for it to go.
void CloseModelessMessageDlg(HWND box);

// ---- answers scripted by tests ----
// While answers are queued, MessageDlg and MessageDlgFramed show no box: each
// takes the oldest answer, records what it was shown with and returns at once.
// The modeless form is never scripted.
struct MessageDlgShown {
    HWND parent;
    std::wstring text, caption, groupText;
    int buttonSet;
    UINT flags;
};
// `checkState`, when not -1, is what the check box of the answering box ends with.
void QueueMessageDlgAnswer(int result, int checkState = -1);
std::vector<MessageDlgShown> MessageDlgsShown();
// Drops every queued answer and every record.
void ClearMessageDlgScript();

// ---- the pieces of the box ----

// Standard button text `index` (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore,
// 6 Yes, 7 No) for a language identifier; empty for another index.
const wchar_t* MessageDlgButtonText(LANGID language, int index);
// The result of command `commandId` (10, 20, 30 for the buttons) in `buttonSet`.
int MessageDlgResult(int buttonSet, int commandId);

// Widths and heights in pixels, measured in the box's font.
struct MessageDlgMeasures {
    int textHeight = 0; // (1 + line feeds) x character height
    int textWidth = 0;  // the widest line
    int buttonTextWidth[3] = {};
    int checkTextWidth = 0;
    // The width the check box control needs to draw its whole text (its
    // indicator, gap and text as the control draws them); 0 when it can't say.
    int checkDrawnWidth = 0;
};
struct MessageDlgLayout {
    int inner = 0;    // D: the width inside the group box
    int band = 0;     // Y: the height of the text band
    SIZE window = {}; // the window's size
    int buttonWidth[3] = {};
    int checkWidth = 0; // 0: no check box
    RECT group = {}, icon = {}, text = {}, strip = {}, button[3] = {}, check = {};
};

// The box's data: what the caller asked for, the button texts, the count-down
// and check box state, and (once shown) its window.
class CMessageDlgBox {
public:
    // What a message does to the box.
    struct Outcome {
        bool ends = false; // end the box with `result`
        int result = 0;
        bool refresh = false; // show DisplayText() again
        bool stopTimer = false;
    };

    CMessageDlgBox(HWND parent, std::wstring text, std::wstring caption, UINT type, UINT flags,
                   const MessageDlgExtra& extra, const wchar_t* buttonTexts, int32_t* checkState,
                   LANGID language);

    HWND Parent() const { return parent_; }
    const std::wstring& Caption() const { return caption_; }
    const std::wstring& Text() const { return text_; }
    // The caption drawn on the strip: one blank, then the caption, or "APP".
    std::wstring StripCaption() const;
    int ButtonSet() const { return buttonSet_; }
    // 0, 1 or 2: the button that has the focus and that a time-out presses.
    int DefaultButton() const { return defaultButton_; }
    UINT Flags() const { return flags_; }
    const std::wstring& ButtonText(int index) const { return buttonTexts_[index]; }
    const std::wstring& CheckText() const { return checkText_; }
    bool HasCheckBox() const;
    bool CheckInitiallySet() const { return (flags_ & MESSAGEDLG_CHECKBOXSET) != 0; }
    // Which buttons the box shows (a notice shows none, or button 1 when
    // closable), and with which text.
    bool ShowsButton(int index) const;
    std::wstring ShownButtonText(int index) const;
    int SecondsLeft() const { return secondsLeft_; }
    // The text as shown: the format filled with the seconds left under a time-out.
    std::wstring DisplayText() const;

    MessageDlgLayout LayOut(const MessageDlgMeasures& measures) const;

    Outcome OnTimerTick();
    // A command from a control, Escape (IDCANCEL) or closing the window
    // (IDCANCEL); a click on the check box (40) stores its state.
    Outcome OnCommand(int commandId, bool checked = false);
    // WM_YMESSAGEBOX_CLOSE: as if button 1 had been pressed.
    Outcome OnCloseRequest() const;

    // Set by the window side.
    HWND window = nullptr;
    std::atomic<int> initialised{0};
    std::wstring groupText;
    bool active = true;

private:
    bool TakesCommands() const;

    HWND parent_;
    std::wstring text_, caption_;
    int buttonSet_;
    int defaultButton_;
    UINT flags_;
    int secondsLeft_ = 0;
    int32_t* checkState_;
    LANGID language_;
    std::wstring buttonTexts_[3];
    std::wstring checkText_;
};

// The layout of a box (pure arithmetic on measured sizes).
MessageDlgLayout LayOutMessageDlg(const MessageDlgMeasures& measures, UINT flags,
                                  const std::wstring (&buttonTexts)[3], const std::wstring& checkText);
// Column x of a strip running from `from` to `to` over `width` columns.
COLORREF MessageDlgStripColor(COLORREF from, COLORREF to, int x, int width);
