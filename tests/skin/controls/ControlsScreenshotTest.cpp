// The dialog controls on the Qt back end, filled as the program's dialogs fill
// them, saved as a picture for a person to look at (under Xvfb as well as
// offscreen). The checks are only that each control shows its content.

#include "ControlsTestSupport.h"

#include "skin/controls/CustomButton.h"
#include "skin/controls/HexEdit.h"
#include "skin/controls/MultiTabCtrl.h"
#include "skin/controls/MyHyperLink.h"
#include "skin/controls/TreeCtrlCh.h"
#include "skin/controls/YFontCombo.h"
#include "skin/controls/YNumEdit.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace controls_screenshot_test {

// The folder is VEK_SCREENSHOT_DIR if set, else HOME, else /tmp. Only a null pointer moves on to
// the next choice, so a variable set to an empty string gives a path directly under the root.
std::string ReviewPath(const char* name) {
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    const char* home = std::getenv("HOME");
    return std::string(dir ? dir : (home ? home : "/tmp")) + "/" + name;
}

// A page of the tab control with one line of text.
class TextPage : public CDialog {
public:
    // WS_VISIBLE is left out of the page's own style, unlike the label's, so the visibility
    // checked at the end of the test does not come from the template. Each call appends a label to
    // `t`, so a page is opened once.
    bool Open(CWnd* parent, const wchar_t* text) {
        t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
        t.cx = 150;
        t.cy = 60;
        DialogItemTemplate label;
        label.className = WC_STATIC;
        label.text = text;
        label.id = 1;
        label.style = WS_CHILD | WS_VISIBLE | SS_LEFT;
        label.x = 8;
        label.y = 8;
        label.cx = 130;
        label.cy = 10;
        t.items.push_back(label);
        return CreateIndirect(&t, parent) != FALSE;
    }
    DialogTemplate t;
};

class ControlsScreenshot : public uitest::QtFixture {};

// The control objects attach to windows that the dialog's template has already created, so Open
// must succeed before any SubclassDlgItem.
TEST_F(ControlsScreenshot, DialogControlsForReview) {
    controls_test::HostDialog dialog;
    ASSERT_TRUE(dialog.Open());
    YNumEdit number;
    YNumSpinCtrl spin;
    CHexEdit hex;
    CMultiTabCtrl tabs;
    YFontCombo fonts;
    CMyHyperLink link;
    CTreeCtrlCh tree;
    CCustomButton button(&dialog);
    ASSERT_TRUE(number.SubclassDlgItem(controls_test::kEdit, &dialog));
    ASSERT_TRUE(spin.SubclassDlgItem(controls_test::kSpin, &dialog));
    ASSERT_TRUE(hex.SubclassDlgItem(controls_test::kHex, &dialog));
    ASSERT_TRUE(tabs.SubclassDlgItem(controls_test::kTab, &dialog));
    ASSERT_TRUE(fonts.SubclassDlgItem(controls_test::kCombo, &dialog));
    link.SetURL(L"http://127.0.0.1:1/never-opened");
    link.SetNotifyParent(true);
    ASSERT_TRUE(link.SubclassDlgItem(controls_test::kLink, &dialog));
    ASSERT_TRUE(tree.SubclassDlgItem(controls_test::kTree, &dialog));
    ASSERT_TRUE(button.SubclassDlgItem(controls_test::kButton, &dialog));

    number.SetRange(0, 100);
    // The range is set first because SetValue refuses a number outside it.
    EXPECT_TRUE(number.SetValue(42));
    hex.SetWindowText(L"00FF8040");
    TextPage pages[2];
    ASSERT_TRUE(pages[0].Open(&dialog, L"First page"));
    ASSERT_TRUE(pages[1].Open(&dialog, L"Second page"));
    tabs.AddTab(&pages[0], L"General");
    tabs.AddTab(&pages[1], L"Advanced");
    // The test adds no font names itself, so a filled list shows that the control did it.
    ASSERT_GT(fonts.GetCount(), 0);
    fonts.SetCurSel(0);
    HTREEITEM root = tree.InsertItem(L"Video");
    tree.InsertItem(L"Decoder", root);
    tree.InsertItem(L"Renderer", root);
    tree.InsertItem(L"Audio");
    // Expanded only after the children are in, since an item without children has nothing to
    // expand.
    tree.Expand(root, TVE_EXPAND);
    // A strip of four states (normal, hover, pressed, disabled), each the
    // button's size as the dialogs make them.
    RECT face{};
    button.GetClientRect(&face);
    const int partWidth = face.right, height = face.bottom;
    // With a zero width or height `bits` would be empty and the strip would hold no states.
    ASSERT_GT(partWidth * height, 0);
    // Rows follow each other from the top, with the four states side by side in each. For a button
    // 60 wide, x 0 to 59 takes colour 0 and x 60 to 119 colour 1, and pixel (60, 1) is at 1 * 60 *
    // 4 + 60 = 300.
    std::vector<uint32_t> bits(static_cast<size_t>(partWidth) * 4 * height);
    const uint32_t colours[4] = {0xFF3070C0, 0xFF40A0F0, 0xFF204080, 0xFF808080};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < partWidth * 4; ++x)
            bits[static_cast<size_t>(y) * partWidth * 4 + x] = colours[x / partWidth];
    HBITMAP strip = ::CreateBitmap(partWidth * 4, height, 1, 32, bits.data());
    button.SetStateBitmap(strip);
    button.Invalidate();

    EXPECT_EQ(number.GetWindowText(), L"42");
    EXPECT_EQ(tabs.GetItemCount(), 2);
    EXPECT_TRUE(pages[0].IsWindowVisible());
    EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, ReviewPath("dialog_controls.png")));
    // The window goes while the control objects and pages are still in scope, and before the
    // bitmap its button was given is deleted.
    dialog.DestroyWindow();
    ::DeleteObject(strip);
}

} // namespace controls_screenshot_test
