/*
 * Checks the number edit, its spin control and the hex edit on the child windows of one dialog,
 * without a display. Before each test the fixture opens the dialog and attaches the three control
 * objects to its windows. The tests type through the input queue, which needs the focus set first,
 * or call the controls directly, and then compare the window text and the values read from it.
 */
#include "ControlsTestSupport.h"

#include "skin/controls/HexEdit.h"
#include "skin/controls/YNumEdit.h"

#include <memory>

namespace edit_controls_test {

using controls_test::HostDialog;

class EditControls : public uitest::HeadlessFixture {
protected:
    void SetUp() override {
        uitest::HeadlessFixture::SetUp();
        dialog = std::make_unique<HostDialog>();
        ASSERT_TRUE(dialog->Open());
        ASSERT_TRUE(number.SubclassDlgItem(controls_test::kEdit, dialog.get()));
        ASSERT_TRUE(spin.SubclassDlgItem(controls_test::kSpin, dialog.get()));
        ASSERT_TRUE(hex.SubclassDlgItem(controls_test::kHex, dialog.get()));
    }
    void TearDown() override {
        // The window is destroyed while the attached control objects, members of the fixture, are
        // still alive; the base fixture is torn down last.
        dialog->DestroyWindow();
        dialog.reset();
        uitest::HeadlessFixture::TearDown();
    }
    void Select(CEdit& edit, int start, int end) { edit.SetSel(start, end); }

    std::unique_ptr<HostDialog> dialog;
    YNumEdit number;
    YNumSpinCtrl spin;
    CHexEdit hex;
};

TEST_F(EditControls, NumberEditUndoesTypingThatLeavesTheRange) {
    number.SetRange(0, 10);
    number.SetWindowText(L"");
    number.SetFocus();
    controls_test::TypeText(L"1");
    EXPECT_EQ(number.GetWindowText(), L"1");
    controls_test::TypeText(L"2");
    EXPECT_EQ(number.GetWindowText(), L"1") << "12 is out of range";
    int start = -1, end = -1;
    number.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1) << "the restored text is selected";
    // A space is dropped; a lone sign stays; letters are undone.
    number.SetWindowText(L"");
    controls_test::TypeText(L" -");
    EXPECT_EQ(number.GetWindowText(), L"-");
    number.SetWindowText(L"4");
    // The caret goes behind the 4, so that the x makes "4x", which is no number, instead of
    // replacing selected text.
    number.SetSel(1, 1);
    controls_test::TypeText(L"x");
    EXPECT_EQ(number.GetWindowText(), L"4");
    number.SetSel(1, 1); // the undo selected the text
    // Each key is checked by itself, so the unfinished "4." has to be accepted on the way to
    // "4.25".
    controls_test::TypeText(L".25");
    EXPECT_EQ(number.GetWindowText(), L"4.25");
    EXPECT_EQ(number.Decimals(), 2);
    // The decimals seen stay: 3 is shown with two.
    EXPECT_TRUE(number.SetValue(3));
    EXPECT_EQ(number.GetWindowText(), L"3.00");
    EXPECT_FALSE(number.SetValue(11));
    EXPECT_EQ(number.GetWindowText(), L"3.00");
}

TEST_F(EditControls, NumberEditChecksTextsAndShowsErrorsWhenAsked) {
    number.SetRange(0, 10);
    struct Case {
        const wchar_t* text;
        int result;
    };
    // 0 is a number in range, 1 a number outside it, 2 no number (the empty text too) and 3 a lone
    // sign. The limits belong to the range: 1e1 is 10 and passes, 1e2 is 100 and does not. A
    // leading space is accepted, but anything after the number that is not part of it gives 2.
    const Case cases[] = {{L"5", 0},  {L"10", 0},  {L"10.5", 1}, {L"-1", 1}, {L"-", 3},
                          {L"+", 3},  {L"", 2},    {L"abc", 2},  {L"5x", 2}, {L"5 x", 2},
                          {L" 7", 0}, {L"1e1", 0}, {L"1e2", 1},  {L".5", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(number.CheckText(c.text), c.result) << testing::PrintToString(std::wstring(c.text));
    EXPECT_TRUE(vek::ui::testing::MessageBoxesShown().empty());
    number.SetShowErrors(TRUE);
    // One answer for each of the two boxes, queued before the calls that show them.
    vek::ui::testing::QueueMessageBoxAnswer(IDOK);
    vek::ui::testing::QueueMessageBoxAnswer(IDOK);
    EXPECT_EQ(number.CheckText(L"abc"), 2);
    EXPECT_EQ(number.CheckText(L"99"), 1);
    const auto shown = vek::ui::testing::MessageBoxesShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, L"Characters must be a number.\n");
    EXPECT_EQ(shown[1].text, L"Given value is out of range.\n");
    EXPECT_TRUE(shown[0].type & MB_ICONERROR);
    // The value of a text that is not a number in range is the minimum.
    number.SetShowErrors(FALSE);
    number.SetWindowText(L"abc");
    EXPECT_FLOAT_EQ(number.GetValue(), 0);
    number.SetWindowText(L"7.5");
    EXPECT_FLOAT_EQ(number.GetValue(), 7.5f);
    number.SetStep(2);
    // One step of 2 takes 7.5 to 9.5; three more would give 15.5, which stops at the maximum of
    // 10.
    number.Step(1);
    EXPECT_FLOAT_EQ(number.GetValue(), 9.5f);
    number.Step(3);
    EXPECT_FLOAT_EQ(number.GetValue(), 10) << "clamped to the range";
}

TEST_F(EditControls, SpinWorksOnItsNumberEdit) {
    spin.SetBuddyEdit(&number);
    EXPECT_EQ(spin.GetBuddyEdit(), &number);
    EXPECT_EQ(number.GetWindowText(), L"0");
    spin.SetRange(10.0f, 100.0f);
    float low = 0, high = 0;
    number.GetRange(low, high);
    EXPECT_FLOAT_EQ(low, 10);
    EXPECT_FLOAT_EQ(high, 100);
    int spinLow = 0, spinHigh = 0;
    // The qualified call reads the integer range of the base spin control, to show that SetRange
    // sets it as well as the edit's float range.
    spin.CSpinButtonCtrl::GetRange(spinLow, spinHigh);
    EXPECT_EQ(spinLow, 10);
    EXPECT_EQ(spinHigh, 100);
    spin.SetStep(1);
    spin.SetPos(24);
    EXPECT_EQ(number.GetWindowText(), L"24");
    // An arrow click (reflected to the spin) steps the edit.
    NMUPDOWN change{};
    change.hdr.hwndFrom = spin.m_hWnd;
    change.hdr.idFrom = controls_test::kSpin;
    change.hdr.code = UDN_DELTAPOS;
    // A position far from the edit's 24 shows that only iDelta counts: 24 + 1 * 1 is 25, and then
    // -3 gives 22.
    change.iPos = 500;
    change.iDelta = 1;
    dialog->SendMessage(WM_NOTIFY, controls_test::kSpin, reinterpret_cast<LPARAM>(&change));
    EXPECT_EQ(number.GetWindowText(), L"25");
    change.iDelta = -3;
    dialog->SendMessage(WM_NOTIFY, controls_test::kSpin, reinterpret_cast<LPARAM>(&change));
    EXPECT_EQ(number.GetWindowText(), L"22");
}

TEST_F(EditControls, HexEditTakesEightHexDigits) {
    hex.SetWindowText(L"");
    hex.SetFocus();
    // G, the minus and x are dropped as they are typed, and the 5 would be a ninth digit. The case
    // of the letters is kept.
    controls_test::TypeText(L"0aG-fF1234x5");
    EXPECT_EQ(hex.GetWindowText(), L"0afF1234") << "only hex digits, at most eight";
    // With part of the text selected a digit replaces it.
    hex.SetSel(0, 2);
    // The field is full with eight digits, yet the 9 is taken because it replaces the selected
    // "0a", leaving seven.
    controls_test::TypeText(L"9");
    EXPECT_EQ(hex.GetWindowText(), L"9fF1234");
    // Backspace with the caret at 0 does nothing; after it, it deletes.
    hex.SetSel(0, 0);
    controls_test::PressKey(VK_BACK);
    EXPECT_EQ(hex.GetWindowText(), L"9fF1234");
    hex.SetSel(7, 7);
    controls_test::PressKey(VK_BACK);
    EXPECT_EQ(hex.GetWindowText(), L"9fF123");
    DWORD value = 0;
    ASSERT_TRUE(hex.GetHexValue(value));
    // Fewer than eight digits are enough, and capitals and small letters read alike.
    EXPECT_EQ(value, 0x9ff123u);
    // Writing a value pads it with zeros to eight digits, in small letters.
    hex.SetHexValue(0xBEEF);
    EXPECT_EQ(hex.GetWindowText(), L"0000beef");
    // Text set directly does not pass the key filter, so GetHexValue has to report text that is
    // not hex.
    hex.SetWindowText(L"zz");
    EXPECT_FALSE(hex.GetHexValue(value));
}

} // namespace edit_controls_test
