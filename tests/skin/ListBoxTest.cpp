// Skin lists: the scroll bar's range, keyboard and mouse selection, cut-off
// cells as tooltips, and the playlist list's dragging and wheel.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConListBox.h"
#include "skin/YXSubBitmap.h"

#include "app/RegisteredMessages.h"
#include "platform/user/UserLayer.h"

#include <algorithm>

namespace list_box_test {

using namespace skintest;

// A list of rows 20 pixels high in a 100-pixel control: 5 rows show.
std::string ListSkin(const std::string& style, const std::string& element = "CustomListBoxControl") {
    return Description("<" + element + " ID=\"L\" Align=\"client\" ItemHeight=\"20\" SliderControlID=\"BAR\" Style=\"" +
                           style + "\">"
                                   "<SliderControl ID=\"BAR\" Align=\"right\" Width=\"10\" Orientation=\"vertical\"/>"
                                   "</" + element + ">",
                       "<DefineControlID ID=\"L\" Value=\"60\"/><DefineControlID ID=\"BAR\" Value=\"61\"/>");
}

class Playlist : public YXListModel {
public:
    std::vector<std::string> entries{"a", "b", "c", "d", "e", "f", "g"};
    void SwapEntries(int a, int b) override { std::swap(entries[static_cast<size_t>(a)], entries[static_cast<size_t>(b)]); }
};

class ListFixture : public SkinHarness {
protected:
    // Presses or releases a modifier for the keyboard state the list reads.
    void Hold(UINT vk, bool down) {
        // Keys go to the foreground window's thread; the key state changes as it reads them.
        ::ShowWindow(owner->hwnd, SW_SHOW);
        ::SetForegroundWindow(owner->hwnd);
        vek::user::SendKey(vk, down);
        PumpAll();
    }
    void TearDown() override {
        Hold(VK_SHIFT, false);
        Hold(VK_CONTROL, false);
        SkinHarness::TearDown();
    }
    YXCustomListBox* BuildList(const std::string& style, int rows) {
        EXPECT_TRUE(Build(ListSkin(style))) << ErrorText();
        auto* list = Control<YXCustomListBox>(60);
        if (!list) return nullptr;
        for (int i = 0; i < rows; ++i) list->AddItem(L"row " + std::to_wstring(i));
        list->Render(0);
        return list;
    }
    std::vector<int> Selected(YXConListBox* list) {
        std::vector<int> rows;
        for (int r = 0; r < list->ItemCount(); ++r)
            if (list->IsSelected(r)) rows.push_back(r);
        return rows;
    }
    int RowY(int row) const { return row * 20 + 5; }
};

TEST_F(ListFixture, TheScrollBarFollowsTheRows) {
    YXCustomListBox* list = BuildList("", 5);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->scrollBar, nullptr);
    EXPECT_EQ(list->VisibleRowCount(false), 5);
    EXPECT_EQ(list->scrollBar->maximum, list->scrollBar->minimum); // exactly fits: an empty range
    EXPECT_EQ(list->topRow, 0);
    list->AddItem(L"more");
    list->AddItem(L"more");
    list->EnsureVisible(6, false);
    EXPECT_EQ(list->topRow, 2);
    list->Render(0);
    EXPECT_EQ(list->scrollBar->maximum, 2);
    EXPECT_EQ(list->scrollBar->position, 2);
    // The scroll bar moves the list.
    list->scrollBar->listener->OnSliderPosChange(1, 61);
    EXPECT_EQ(list->topRow, 1);
}

TEST_F(ListFixture, KeyboardSelection) {
    YXCustomListBox* list = BuildList("multiselect", 7);
    list->SelectItem(2, 1);
    Hold(VK_SHIFT, true);
    list->OnKeyDown(VK_DOWN, 1, 0);
    Hold(VK_SHIFT, false);
    EXPECT_EQ(Selected(list), (std::vector<int>{2, 3}));
    EXPECT_EQ(list->focusRow, 3);
    list->OnKeyDown(VK_END, 1, 0);
    EXPECT_EQ(Selected(list), (std::vector<int>{6}));
    EXPECT_EQ(list->topRow, 2);
    Hold(VK_CONTROL, true);
    list->OnKeyDown('A', 1, 0);
    Hold(VK_CONTROL, false);
    EXPECT_EQ(Selected(list).size(), 7u);
    // Ctrl+A does nothing in a single-selection list.
    YXCustomListBox* single = BuildList("", 7);
    single->SelectItem(1, 1);
    Hold(VK_CONTROL, true);
    single->OnKeyDown('A', 1, 0);
    Hold(VK_CONTROL, false);
    EXPECT_EQ(Selected(single), (std::vector<int>{1}));
}

TEST_F(ListFixture, MouseSelectionRightClicksAndToggling) {
    YXCustomListBox* list = BuildList("multiselect", 7);
    list->notifyWindow = owner->hwnd;
    int capture = 0, out = 0;
    list->OnButtonDown(1, 20, RowY(1), &capture);
    list->OnButtonUp(1, 20, RowY(1), 0, &out);
    Hold(VK_SHIFT, true);
    list->OnButtonDown(1, 20, RowY(3), &capture);
    list->OnButtonUp(1, 20, RowY(3), 0, &out);
    Hold(VK_SHIFT, false);
    EXPECT_EQ(Selected(list), (std::vector<int>{1, 2, 3}));
    // A right click on a selected row keeps the selection; on another row it selects that row.
    list->OnButtonDown(2, 20, RowY(2), &capture);
    list->OnButtonUp(2, 20, RowY(2), 0, &out);
    EXPECT_EQ(Selected(list), (std::vector<int>{1, 2, 3}));
    list->OnButtonDown(2, 20, RowY(5), &capture);
    list->OnButtonUp(2, 20, RowY(5), 0, &out);
    EXPECT_EQ(Selected(list), (std::vector<int>{5}));
    EXPECT_GE(owner->Count(WM_PLAYLISTCTL_SELECT_NOTIFY), 4u);
    ASSERT_NE(owner->Last(WM_PLAYLISTCTL_RCLICK_NOTIFY), nullptr);
    EXPECT_EQ(owner->Last(WM_PLAYLISTCTL_RCLICK_NOTIFY)->wParam, 5u);
    // A double-click activates the row.
    list->OnButtonDown(4, 20, RowY(4), &capture);
    ASSERT_NE(owner->Last(WM_PLAYLISTCTL_CHANGE_NOTIFY), nullptr);
    EXPECT_EQ(owner->Last(WM_PLAYLISTCTL_CHANGE_NOTIFY)->wParam, 4u);
    // With ezmultiselect each click toggles its row when released.
    YXCustomListBox* ez = BuildList("multiselect ezmultiselect", 7);
    for (int row : {1, 3, 1}) {
        ez->OnButtonDown(1, 20, RowY(row), &capture);
        ez->OnButtonUp(1, 20, RowY(row), 0, &out);
    }
    EXPECT_EQ(Selected(ez), (std::vector<int>{3}));
}

// A list whose window is out of view is drawn when it is painted, not each
// time it changes: its surface is still blank after the rows came; the
// window's picture then holds them, drawn as a list in view draws them at once.
TEST_F(ListFixture, AListOutOfViewIsDrawnWhenPainted) {
    YXCustomListBox* list = BuildList("", 3);
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(::IsWindowVisible(window->m_hWnd));
    const YXSubBitmap& work = *list->work;
    auto pixels = [&] {
        std::vector<DWORD> all;
        for (int y = 0; y < work.height; ++y)
            for (int x = 0; x < work.width; ++x) all.push_back(work.PixelAt(x, y));
        return all;
    };
    auto blank = [](const std::vector<DWORD>& all) {
        return std::all_of(all.begin(), all.end(), [](DWORD v) { return v == 0; });
    };
    EXPECT_TRUE(blank(pixels()));
    YXSubBitmap* picture = window->BackBuffer();
    ASSERT_NE(picture, nullptr);
    const std::vector<DWORD> drawnWhenPainted = pixels();
    ASSERT_FALSE(blank(drawnWhenPainted));
    EXPECT_EQ(picture->PixelAt(list->rect.left + 5, list->rect.top + RowY(0)),
              work.PixelAt(5, RowY(0)));
    ::ShowWindow(owner->hwnd, SW_SHOWNA);
    PumpAll();
    list->Render(0);
    EXPECT_EQ(pixels(), drawnWhenPainted);
    // In view, a change is drawn at once.
    list->AddItem(L"row 3");
    list->Render(0);
    EXPECT_NE(pixels(), drawnWhenPainted);
}

// A row the list adds, or a click, asks for a repaint by a posted message:
// the window in view draws the list anew when the message arrives.
TEST_F(ListFixture, APostedRepaintRequestDrawsTheListInTheWindow) {
    YXCustomListBox* list = BuildList("", 3);
    ASSERT_NE(list, nullptr);
    ::ShowWindow(owner->hwnd, SW_SHOWNA);
    PumpAll();
    YXSubBitmap* picture = window->BackBuffer();
    ASSERT_NE(picture, nullptr);
    auto band = [&](int row) {
        std::vector<DWORD> all;
        for (int y = list->rect.top + row * 20; y < list->rect.top + row * 20 + 20; ++y)
            for (int x = list->rect.left; x < list->rect.right - 10; ++x) all.push_back(picture->PixelAt(x, y));
        return all;
    };
    const std::vector<DWORD> empty = band(3);
    // The row is added and the list drawn; its window shows it when the
    // posted request comes.
    ASSERT_EQ(list->InsertItem(3, L"row 3 has text", 1), 3);
    list->Render(0);
    EXPECT_EQ(band(3), empty) << "not before the request comes";
    PumpAll();
    EXPECT_NE(band(3), empty) << "the added row was not drawn";
    // A request for a control the window no longer holds is left alone.
    ::PostMessageW(window->m_hWnd, WM_YXSKINCONTROL_INVALIDCONTROL_POST, 0x10, 0);
    PumpAll();
}

TEST_F(ListFixture, CutOffCellsBecomeTooltips) {
    YXCustomListBox* list = BuildList("", 0);
    list->AddItem(L"short");
    list->AddItem(L"Tom & Jerry: a title far too long for a list that is only two hundred pixels wide");
    list->Render(0);
    int track = 0;
    list->OnMouseMove(20, RowY(0), 0, &track);
    EXPECT_TRUE(list->tooltip.empty());
    list->OnMouseMove(20, RowY(1), 0, &track);
    EXPECT_EQ(list->tooltip, L"Tom & Jerry: a title far too long for a list that is only two hundred pixels wide");
    list->OnMouseLeave();
    EXPECT_TRUE(list->tooltip.empty());
}

TEST_F(ListFixture, DraggingMovesTheSelectedRowsAndThePlaylistWithThem) {
    YXCustomListBox* list = BuildList("multiselect dragenable", 7);
    Playlist playlist;
    list->playlist = &playlist;
    list->SelectItem(1, 1);
    Hold(VK_CONTROL, true);
    list->SelectItem(2, 1);
    Hold(VK_CONTROL, false);
    int capture = 0, track = 0, out = 0;
    list->OnButtonDown(1, 20, RowY(1), &capture);
    EXPECT_EQ(capture, 1);
    list->OnMouseMove(20, RowY(2), 1, &track); // starts the drag
    list->OnMouseMove(20, RowY(4), 1, &track); // two more rows down
    list->OnMouseMove(20, RowY(5), 1, &track);
    EXPECT_EQ(Selected(list), (std::vector<int>{4, 5}));
    EXPECT_EQ(playlist.entries, (std::vector<std::string>{"a", "d", "e", "f", "b", "c", "g"}));
    list->OnMouseMove(20, RowY(9), 1, &track); // past the end: stops at the last row
    EXPECT_EQ(Selected(list), (std::vector<int>{5, 6}));
    list->OnButtonUp(1, 20, RowY(9), 1, &out);
    EXPECT_EQ(list->dragging, 0);
}

TEST_F(ListFixture, TheWheelStopsAtTheTop) {
    YXCustomListBox* list = BuildList("", 12);
    EXPECT_EQ(list->OnMouseWheel(0, 120, 5, 5), 0);
    EXPECT_EQ(list->topRow, 0);
    EXPECT_EQ(list->OnMouseWheel(0, -120, 5, 5), 1);
    EXPECT_EQ(list->topRow, 2);
}

TEST_F(ListFixture, RowChangesKeepCurrentFocusAndAnchorOnTheirRows) {
    YXCustomListBox* list = BuildList("multiselect", 5);
    list->SetCurSel(3);
    list->SelectItem(2, 1);
    list->InsertItem(0, L"first", 0);
    EXPECT_EQ(list->currentRow, 4);
    EXPECT_EQ(list->focusRow, 3);
    EXPECT_TRUE(list->DeleteItem(3));
    EXPECT_EQ(list->focusRow, -1);
    EXPECT_EQ(list->currentRow, 3);
    EXPECT_EQ(list->InsertItem(99, L"x", 0), -1);
    EXPECT_FALSE(list->DeleteItem(99));
    EXPECT_FALSE(Build(Description("<ListBoxControl Align=\"client\" ItemHeight=\"0\"/>")));
    EXPECT_EQ(window->loadError, 8);
    EXPECT_FALSE(Build(Description("<ListBoxControl Align=\"client\" SliderControlID=\"NOBAR\"/>")));
    EXPECT_EQ(window->loadError, 9);
}

} // namespace list_box_test
