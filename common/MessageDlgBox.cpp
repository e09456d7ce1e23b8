// The message box's data and arithmetic: button texts, results, layout,
// count-down and check box. The window that shows it is in MessageDlg.cpp.

#include "common/MessageDlg.h"

#include "common/TextConversions.h"

#include <algorithm>
#include <initializer_list>
#include <list>

namespace {

// These equal the platform's IDOK, IDCANCEL, IDYES and IDNO, so callers can compare a result with
// those names.
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;

// The language list only refers to its elements; they live as long as the table because each row
// is initialised in place there.
struct ButtonTexts {
    std::initializer_list<int> languages; // empty: any other language
    // In the order of the standard indexes 1 to 7, so index 6 (Yes) is text[5].
    const wchar_t* text[7];
};

// The standard texts follow the user's default language, whatever the UI language is.
const ButtonTexts kButtonTexts[] = {
    {{4, 2052, 3076, 4100},
     {L"确认", L"&取消", L"&停止", L"重试（＆R）", L"忽略（＆I）", L"是（＆Y）", L"否（＆N）"}},
    {{1028, 5124, 31748},
     {L"確認", L"&取消", L"&停止", L"重試（＆R）", L"忽略（＆I）", L"是（＆Y）", L"否（＆N）"}},
    {{1034,  2058,  3082,  4106,  5130,  6154,  7178,  8202,  9226,  10250, 11274,
      12298, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490, 21514},
     {L"&Confirmar", L"&Cancelar", L"&Detener", L"&Intentar de nuevo", L"&Ignorar", L"&Si", L"&No"}},
    {{1041}, {L"確認", L"キャンセル", L"中止", L"リトライ(&R)", L"無視(&I)", L"はい(&Y)", L"いいえ(&N)"}},
    {{1042}, {L"확인", L"취소", L"중지", L"재시도(&R)", L"무시(&I)", L"예(&Y)", L"아니요(&N)"}},
    {{1049}, {L"Ок", L"Отмена", L"Прервать", L"Повтор", L"Пропускать", L"Да", L"Нет"}},
    {{}, {L"&OK", L"&Cancel", L"&Abort", L"&Retry", L"&Ignore", L"&Yes", L"&No"}},
};

// Adds 10 pixels to the text but never goes below 70: a text of 59 or 60 gives 70, one of 61 gives
// 71.
int ButtonWidth(int textWidth) {
    return textWidth >= 60 ? textWidth + 10 : 70;
}

RECT Rect(int x, int y, int width, int height) {
    return RECT{x, y, x + width, y + height};
}

} // namespace

const wchar_t* MessageDlgButtonText(LANGID language, int index) {
    if (index < 1 || index > 7) return L"";
    // The first matching row wins and the row with the empty list matches every language, so that
    // row has to stay last. Language 1033 is in no list and gets "&Cancel" for index 2.
    for (const ButtonTexts& row : kButtonTexts)
        if (row.languages.size() == 0 ||
            std::find(row.languages.begin(), row.languages.end(), language) != row.languages.end())
            return row.text[index - 1];
    return L"";
}

int MessageDlgResult(int buttonSet, int commandId) {
    // Column 3 takes everything that is not a button, Escape included. Command 2 in set 4
    // therefore gives No, since that set has no Cancel.
    const int column = commandId == MESSAGEDLG_ID_BUTTON1   ? 0
                       : commandId == MESSAGEDLG_ID_BUTTON2 ? 1
                       : commandId == MESSAGEDLG_ID_BUTTON3 ? 2
                                                            : 3;
    switch (buttonSet) {
    case 0:
        return kIdOk;
    case 1:
        return column == 0 ? kIdOk : kIdCancel;
    case 3:
        return column == 0 ? kIdYes : column == 1 ? kIdNo : kIdCancel;
    case 4:
        return column == 0 ? kIdYes : kIdNo;
    default:
        return commandId;
    }
}

COLORREF MessageDlgStripColor(COLORREF from, COLORREF to, int x, int width) {
    // A strip without columns would divide by zero below.
    if (width <= 0) return from;
    const auto channel = [&](int shift) {
        const int start = static_cast<int>((from >> shift) & 0xFF);
        const int end = static_cast<int>((to >> shift) & 0xFF);
        // Multiplying before dividing keeps the steps fine in integers. From 200 to 100 over 50
        // columns, column 10 gives 200 - 1000 / 50 = 180 and the last one, 49, gives 102.
        return static_cast<COLORREF>(start - (x * (start - end)) / width) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

MessageDlgLayout LayOutMessageDlg(const MessageDlgMeasures& m, UINT flags,
                                  const std::wstring (&buttonTexts)[3], const std::wstring& checkText) {
    MessageDlgLayout l;
    // Button 1 gets a width even without a text, so its room counts in a notice too, while an
    // empty second or third text takes none.
    l.buttonWidth[0] = ButtonWidth(m.buttonTextWidth[0]);
    for (int i = 1; i < 3; ++i)
        l.buttonWidth[i] = buttonTexts[i].empty() ? 0 : ButtonWidth(m.buttonTextWidth[i]);
    if ((flags & (MESSAGEDLG_CHECKBOX | MESSAGEDLG_CHECKBOXSET)) && !checkText.empty())
        // a check box that draws wider than text + 20 gets its room, so its text isn't cut
        l.checkWidth = std::max(m.checkTextWidth + 20, m.checkDrawnWidth);
    // The 25 covers margins and gaps: with three buttons the first still starts at least 7 pixels
    // right of the check box. A text 200 wide with one button of 70 gives max(95, 270, 230) = 270.
    const int D = std::max({l.buttonWidth[0] + l.buttonWidth[1] + l.buttonWidth[2] + l.checkWidth + 25,
                            std::max(m.textWidth, 50) + 70, 230});
    const int H = m.textHeight;
    // The two cases meet at 32, the icon's height: 32 + 40 = 72, so a short text never makes the
    // band too low for the icon.
    const int Y = H <= 32 ? 72 : H + 40;
    l.inner = D;
    l.band = Y;
    l.window = SIZE{D + 20, Y + 70};
    // 25 is the height of the button row, which a notice without a button doesn't need.
    if ((flags & MESSAGEDLG_NOTICE) && !(flags & MESSAGEDLG_CLOSABLE)) l.window.cy -= 25;
    l.group = Rect(7, 30, D, Y - 8);
    // In the lowest band, 72, centring also gives (72 - 32) / 2 + 30 = 50, so the flag can only
    // matter for texts higher than 32.
    l.icon = Rect(17, (flags & MESSAGEDLG_ICONTOP) ? 50 : (Y - 32) / 2 + 30, 32, 32);
    l.text = Rect(59, (Y - H) / 2 + 30, D - 62, H);
    l.strip = Rect(5, 5, D + 5, 20);
    const int w1 = l.buttonWidth[0], w2 = l.buttonWidth[1], w3 = l.buttonWidth[2];
    // Buttons are placed from right to left so that the last one with a width ends at D + 2. A
    // missing last button gets D + 7, which the gap of 5 brings back to D + 2. With D = 270, two
    // buttons of 70 start at 127 and 202.
    const int x3 = w3 > 0 ? D + 2 - w3 : D + 7;
    const int x2 = (w2 == 0 && w3 == 0) ? D + 7 : x3 - w2 - 5;
    const int x1 = x2 - w1 - 5;
    const int y = Y + 35;
    l.button[0] = Rect(x1, y, w1, 25);
    l.button[1] = Rect(x2, y, w2, 25);
    l.button[2] = Rect(x3, y, w3, 25);
    if (l.checkWidth > 0) l.check = Rect(10, y, l.checkWidth, 25);
    return l;
}

CMessageDlgBox::CMessageDlgBox(HWND parent, std::wstring text, std::wstring caption, UINT type, UINT flags,
                               const MessageDlgExtra& extra, const wchar_t* buttonTexts, int32_t* checkState,
                               LANGID language)
    : parent_(parent), text_(std::move(text)), caption_(std::move(caption)), buttonSet_(type & 0x0F),
      flags_(flags), checkState_(checkState), language_(language) {
    // Values above 0x200 name no button; the first one stands in.
    const int defaultBits = (type >> 8) & 0x0F;
    defaultButton_ = defaultBits <= 2 ? defaultBits : 0;
    if (flags_ & MESSAGEDLG_TIMEOUT) secondsLeft_ = extra.seconds;

    // Rows are button sets, entries are indexes for MessageDlgButtonText(), and 0 leaves the text
    // empty. Sets 5 to 15 lie outside the table, hence the check before it is read.
    static const int kStandard[5][3] = {{1, 0, 0}, {1, 2, 0}, {0, 0, 0}, {6, 7, 2}, {6, 7, 0}};
    if (buttonSet_ <= 4)
        for (int i = 0; i < 3; ++i)
            if (const int index = kStandard[buttonSet_][i])
                buttonTexts_[i] = MessageDlgButtonText(language, index);
    // Runs after the standard texts and replaces all three: "Save,Drop" leaves the third empty,
    // which gives that button no width in the layout.
    if (flags_ & MESSAGEDLG_CUSTOMTEXTS) {
        const std::list<std::wstring> pieces = Yul::SplitText(buttonTexts ? buttonTexts : L"", L",");
        auto piece = pieces.begin();
        for (std::wstring& buttonText : buttonTexts_)
            buttonText = piece != pieces.end() ? *piece++ : L"";
    }
    if (flags_ & (MESSAGEDLG_CHECKBOX | MESSAGEDLG_CHECKBOXSET)) {
        checkText_ = extra.text;
        // The caller's variable holds the initial state even if the check box is never clicked.
        // OnCommand() writes through the same pointer later, so it must stay valid while the box
        // takes commands.
        if (checkState_) *checkState_ = CheckInitiallySet() ? 1 : 0;
    }
}

std::wstring CMessageDlgBox::StripCaption() const {
    return L" " + (caption_.empty() ? std::wstring(L"APP") : caption_);
}

bool CMessageDlgBox::HasCheckBox() const {
    return (flags_ & (MESSAGEDLG_CHECKBOX | MESSAGEDLG_CHECKBOXSET)) && !checkText_.empty();
}

bool CMessageDlgBox::ShowsButton(int index) const {
    // The button set plays no part here for a notice, though it still decides the result in
    // OnCommand().
    if (flags_ & MESSAGEDLG_NOTICE) return index == 0 && (flags_ & MESSAGEDLG_CLOSABLE);
    switch (buttonSet_) {
    case 0:
        return index == 0;
    case 1:
    case 4:
        return index <= 1;
    case 3:
        return true;
    default:
        return false;
    }
}

std::wstring CMessageDlgBox::ShownButtonText(int index) const {
    // A notice that can be closed shows OK whatever the set says.
    if ((flags_ & MESSAGEDLG_NOTICE) && index == 0) return MessageDlgButtonText(language_, 1);
    return buttonTexts_[index];
}

bool CMessageDlgBox::TakesCommands() const {
    // A plain notice ignores commands, which leaves it to the count-down or OnCloseRequest() to
    // end it.
    return !(flags_ & MESSAGEDLG_NOTICE) || (flags_ & MESSAGEDLG_CLOSABLE);
}

std::wstring CMessageDlgBox::DisplayText() const {
    // The text is a format only under a time-out; otherwise a percent sign in it is shown as it
    // stands.
    if (!(flags_ & MESSAGEDLG_TIMEOUT)) return text_;
    return Yul::FormatText(text_.c_str(), secondsLeft_);
}

MessageDlgLayout CMessageDlgBox::LayOut(const MessageDlgMeasures& measures) const {
    return LayOutMessageDlg(measures, flags_, buttonTexts_, checkText_);
}

CMessageDlgBox::Outcome CMessageDlgBox::OnTimerTick() {
    Outcome outcome;
    if (!(flags_ & MESSAGEDLG_TIMEOUT)) return outcome;
    // Starting from 3, the ticks leave 2, 1 and 0, and the third one ends the box.
    --secondsLeft_;
    if (secondsLeft_ > 0) {
        outcome.refresh = text_.find(L"%d") != std::wstring::npos;
        return outcome;
    }
    // A count-down that started at 0 or below ends at its first tick.
    outcome.stopTimer = true;
    outcome.ends = true;
    static const int kButtonIds[3] = {MESSAGEDLG_ID_BUTTON1, MESSAGEDLG_ID_BUTTON2, MESSAGEDLG_ID_BUTTON3};
    // A time-out counts as a press of the default button: in set 3 with 0x100 that is command 20,
    // so the result is No.
    outcome.result = MessageDlgResult(buttonSet_, kButtonIds[defaultButton_]);
    return outcome;
}

CMessageDlgBox::Outcome CMessageDlgBox::OnCommand(int commandId, bool checked) {
    Outcome outcome;
    if (!TakesCommands()) return outcome;
    // Has to be sorted out first, because any other command ends the box.
    if (commandId == MESSAGEDLG_ID_CHECKBOX) {
        if (checkState_) *checkState_ = checked ? 1 : 0;
        return outcome;
    }
    outcome.ends = true;
    outcome.result = MessageDlgResult(buttonSet_, commandId);
    return outcome;
}

CMessageDlgBox::Outcome CMessageDlgBox::OnCloseRequest() const {
    Outcome outcome;
    // Unlike OnCommand(), this does not ask TakesCommands(), so it ends a plain notice as well.
    outcome.ends = true;
    outcome.stopTimer = true;
    outcome.result = MessageDlgResult(buttonSet_, MESSAGEDLG_ID_BUTTON1);
    return outcome;
}
