// The filter chooser, headless: the layer's filters listed, OK with the
// registered merit, and Browse on a module that registers three filters.

#include "engine/DlgFilterChooser.h"

#include "common/UILanguage.h"
#include "engine/SuiteFilters.h"
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "lang/ResourceIds.h"
#include "platform/com/PropertyBag.h"
#include "platform/core/Folders.h"
#include "platform/dshow/Streams.h"
#include "platform/ui/Afx.h"
#include "platform/ui/UiLayer.h"
#include "tests/engine/sources/SourcesTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace filter_chooser_test {

// Steps that run inside the dialog's modal loop, one a timer tick.
struct StepList {
    // The closures capture the test's locals by reference, so a step may only run while those
    // locals are in scope; here that holds because the steps run during DoModal.
    std::vector<std::function<void()>> steps;
    // Index of the step to run next; equal to steps.size() once the list is used up.
    size_t next = 0;
    // Id returned by SetTimer, or 0 once the timer has been killed, so it is not killed twice.
    UINT_PTR timer = 0;
};
// A timer callback gets no user pointer, so the current list is reached through this global. It is
// null while no ChooserSteps object is active.
StepList* g_chooserSteps = nullptr;

// Runs at most one step a tick, so the dialog's loop handles its own messages between two steps,
// and stops the timer after the last one.
void CALLBACK ChooserStepTick(HWND, UINT, UINT_PTR, DWORD) {
    // Ignores a tick that is dispatched after the owning ChooserSteps has gone.
    if (!g_chooserSteps) return;
    // The index is advanced before the step's body runs. If a step pumps messages and another tick
    // arrives inside it, that tick takes the following step instead of repeating this one.
    if (g_chooserSteps->next < g_chooserSteps->steps.size()) g_chooserSteps->steps[g_chooserSteps->next++]();
    // The step may have run a nested loop, so the pointer and the timer id are read afresh: an
    // inner tick may already have finished the list and killed the timer.
    if (g_chooserSteps && g_chooserSteps->next >= g_chooserSteps->steps.size() && g_chooserSteps->timer) {
        KillTimer(nullptr, g_chooserSteps->timer);
        g_chooserSteps->timer = 0;
    }
}

class ChooserSteps {
public:
    // Build this before calling DoModal. The timer belongs to no window, so its ticks are
    // delivered by whichever message loop next runs on this thread, which is the dialog's.
    explicit ChooserSteps(std::vector<std::function<void()>> steps) {
        list_.steps = std::move(steps);
        g_chooserSteps = &list_;
        // Started last, when the list and the global pointer are already in place for the first
        // tick.
        list_.timer = SetTimer(nullptr, 0, 5, ChooserStepTick);
    }
    ~ChooserSteps() {
        // Still set only when the dialog closed before the steps were used up.
        if (list_.timer) KillTimer(nullptr, list_.timer);
        g_chooserSteps = nullptr;
    }
    bool AllRan() const { return list_.next == list_.steps.size(); }

private:
    // The global holds this member's address, so the object has to stay where it was built until
    // it is destroyed.
    StepList list_;
};

std::wstring ItemText(HWND list, int item) {
    // Zeroed first, so a request that fails yields an empty string. Names are cut at 255
    // characters plus the terminator.
    wchar_t text[256] = {};
    LVITEMW lv{};
    lv.iSubItem = 0;
    lv.pszText = text;
    lv.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
    return text;
}

// Gives the first row whose text matches exactly, case included, or -1 when none does or the list
// is empty.
int FindItem(HWND list, const std::wstring& name) {
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (ItemText(list, i) == name) return i;
    return -1;
}

void Select(HWND list, int item, bool on) {
    LVITEMW lv{};
    // The mask limits the change to these two bits, so other state of the row is kept; with on
    // false both bits are cleared.
    lv.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    lv.state = on ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
}

// Sends what a clicked button sends its parent. SendMessageW returns only after the handler has
// finished, so a Browse press covers the whole file dialog exchange. The button's enabled state is
// not consulted.
void Press(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The merit the registration of a listed filter gave, from its FilterData.
DWORD RegisteredMerit(const std::wstring& friendlyName) {
    vek::ComPtr<ICreateDevEnum> devices;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                     reinterpret_cast<void**>(&devices));
    vek::ComPtr<IEnumMoniker> monikers;
    // An empty category is reported as S_FALSE with no enumerator, which SUCCEEDED would let
    // through, hence the comparison with S_OK.
    if (!devices || devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &monikers, 0) != S_OK) return 0;
    vek::ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        vek::ComPtr<IPropertyBag> bag;
        moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
        VARIANT name, data;
        // Both variants are initialised before the reads, because VariantClear below runs even
        // when a read was skipped or failed.
        VariantInit(&name);
        VariantInit(&data);
        DWORD merit = 0;
        bool found = false;
        // The order matters: each value's type is checked before its union member is used, and
        // FilterData is read only for the filter whose name matches.
        if (bag && SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
            friendlyName == name.bstrVal && SUCCEEDED(bag->Read(L"FilterData", &data, nullptr)) &&
            data.vt == (VT_ARRAY | VT_UI1)) {
            const BYTE* blob = nullptr;
            SafeArrayAccessData(data.parray, reinterpret_cast<void**>(const_cast<BYTE**>(&blob)));
            // The merit is the four bytes at offset 4 of the blob. They are copied because a byte
            // pointer promises no DWORD alignment.
            std::memcpy(&merit, blob + 4, 4);
            SafeArrayUnaccessData(data.parray);
            found = true;
        }
        // Cleared ahead of the return below, so the string and the array are freed on both paths.
        VariantClear(&name);
        VariantClear(&data);
        if (found) return merit;
        // Lets go of this moniker before Next writes another into the same pointer.
        moniker = nullptr;
    }
    // 0 also stands for "not found", which is why the caller asserts a non-zero merit before
    // comparing.
    return 0;
}

class FilterChooserTest : public uitest::HeadlessFixture {
protected:
    void SetUp() override {
        // The base class goes first, since the host window below is created on the environment it
        // prepares.
        uitest::HeadlessFixture::SetUp();
        // The English built-in texts, as the start-up sets them without a language file.
        static ControlIdMap idMap;
        // Filled by the first test and reused by the later ones. It is static because its address
        // is handed to the language singleton, which outlives a single test.
        if (idMap.empty()) FillBuiltInControlIdMap(idMap);
        CUILanguage::GetInstance().UseBuiltInTables(GetBuiltInEnglishTables(), nullptr, &idMap);
        owner = std::make_unique<uitest::Host>(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
    }
    void TearDown() override {
        // The window is destroyed before the base class takes down the environment it was created
        // in.
        owner.reset();
        uitest::HeadlessFixture::TearDown();
    }
    std::unique_ptr<uitest::Host> owner;
};

} // namespace filter_chooser_test

using filter_chooser_test::FilterChooserTest;

TEST_F(FilterChooserTest, InstalledFiltersAndTheRegisteredMerit) {
    using namespace filter_chooser_test;
    CDlgFilterChooser dialog(CWnd::FromHandle(owner->hwnd));
    // Read straight from the registration, without the dialog, so the final comparison has an
    // independent source.
    const DWORD expectedMerit = RegisteredMerit(L"Null Renderer");
    ASSERT_NE(expectedMerit, 0u);
    // Shared by the steps: the first one sets it, the second uses it. The window does not exist
    // until DoModal has created it.
    HWND list = nullptr;
    ChooserSteps steps({
        [&] {
            list = GetDlgItem(dialog.m_hWnd, IDC_LT_FILTERLIST);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(uitest::TextOf(dialog.m_hWnd), L"Filters") << "translated by its number";
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_BTN_BROWSE)), L"Browse...");
            EXPECT_GE(FindItem(list, L"Null Renderer"), 0);
            EXPECT_GE(FindItem(list, L"File Source (Async)"), 0);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK)));
            // A double click without a selection does nothing.
            NMITEMACTIVATE click{};
            click.hdr = NMHDR{list, IDC_LT_FILTERLIST, static_cast<UINT>(NM_DBLCLK)};
            // A row of -1 is how the list view reports a click outside the items.
            click.iItem = -1;
            SendMessageW(dialog.m_hWnd, WM_NOTIFY, IDC_LT_FILTERLIST, reinterpret_cast<LPARAM>(&click));
        },
        [&] {
            const int item = FindItem(list, L"Null Renderer");
            Select(list, item, true);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK))) << "a selection enables OK";
            Select(list, item, false);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK))) << "and clearing it disables it";
            // Selected again so that the OK of the next step has a filter to take.
            Select(list, item, true);
        },
        [&] { Press(dialog.m_hWnd, IDOK); },
    });
    // The steps above run inside this call.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Guards against a dialog that closed early, which would have skipped checks without failing
    // them.
    EXPECT_TRUE(steps.AllRan());
    ASSERT_EQ(dialog.m_chosenFilters.size(), 1u);
    const SFilter& chosen = *dialog.m_chosenFilters.front();
    EXPECT_EQ(chosen.name, L"Null Renderer");
    EXPECT_EQ(chosen.bEnabled, 1);
    EXPECT_EQ(chosen.iSourceType, 0);
    EXPECT_EQ(chosen.iLoadType, 2);
    EXPECT_EQ(chosen.dwMerit, expectedMerit);
    // An installed filter is identified by its display name; class id and path stay empty. The
    // Browse test below shows the other kind of record, with a path.
    EXPECT_EQ(chosen.clsid, GUID_NULL);
    EXPECT_TRUE(chosen.path.empty());
    EXPECT_NE(chosen.dispname.find(L"@device:sw:"), std::wstring::npos);
}

TEST_F(FilterChooserTest, DoubleClickOnASelectionChooses) {
    using namespace filter_chooser_test;
    CDlgFilterChooser dialog(CWnd::FromHandle(owner->hwnd));
    ChooserSteps steps({
        [&] {
            HWND list = GetDlgItem(dialog.m_hWnd, IDC_LT_FILTERLIST);
            const int item = FindItem(list, L"File Source (Async)");
            // Ends the step when the filter is missing: passed on, -1 would address every row in
            // the list view's set-state message.
            ASSERT_GE(item, 0);
            Select(list, item, true);
            NMITEMACTIVATE click{};
            click.hdr = NMHDR{list, IDC_LT_FILTERLIST, static_cast<UINT>(NM_DBLCLK)};
            click.iItem = item;
            SendMessageW(dialog.m_hWnd, WM_NOTIFY, IDC_LT_FILTERLIST, reinterpret_cast<LPARAM>(&click));
        },
    });
    // No OK press is involved; the notification alone closes the dialog with the selected filter.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(dialog.m_chosenFilters.size(), 1u);
    EXPECT_EQ(dialog.m_chosenFilters.front()->name, L"File Source (Async)");
}

TEST_F(FilterChooserTest, BrowseTakesEveryFilterOfAModule) {
    using namespace filter_chooser_test;
    const std::wstring module = vek::ProgramFolder() + L"three_filters.so";
    // Queued ahead of time, because the file dialog is opened and answered inside the Press call.
    vek::ui::testing::QueueFileDialogAnswer({true, {module}, 0});
    CDlgFilterChooser dialog(CWnd::FromHandle(owner->hwnd));
    ChooserSteps steps({[&] { Press(dialog.m_hWnd, IDC_BTN_BROWSE); }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    const auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].save);
    // Tests that these bits are present; further flags may be set as well.
    EXPECT_EQ(shown[0].flags & 0x881004u, 0x881004u);
    ASSERT_FALSE(shown[0].filters.empty());
    EXPECT_NE(shown[0].filters[0].second.find(L"*.so"), std::wstring::npos) << "modules of this system are offered";
    const wchar_t* names[] = {L"Test Filter A", L"Test Filter B", L"Test Filter C"};
    const DWORD merits[] = {MERIT_NORMAL, MERIT_UNLIKELY, MERIT_DO_NOT_USE};
    // Fatal on purpose: the loop below indexes two arrays of three by position, so the records
    // must also come in this order.
    ASSERT_EQ(dialog.m_chosenFilters.size(), 3u);
    int i = 0;
    for (const auto& record : dialog.m_chosenFilters) {
        EXPECT_EQ(record->name, names[i]);
        EXPECT_EQ(record->iSourceType, 1);
        EXPECT_EQ(record->path, module);
        EXPECT_EQ(record->dwMerit, merits[i]);
        ++i;
    }
    // The caller takes some; the rest go with the dialog.
    std::unique_ptr<SFilter> taken = std::move(dialog.m_chosenFilters.front());
    // Removes the pointer emptied by the move. The record itself now belongs to the local variable
    // and stays valid.
    dialog.m_chosenFilters.pop_front();
    EXPECT_EQ(taken->name, L"Test Filter A");
}

TEST_F(FilterChooserTest, BrowseOnAFileThatRegistersNothing) {
    using namespace filter_chooser_test;
    const std::wstring notModule = sourcestest::WriteTempFile("not-a-module.so", std::string("plain text"));
    vek::ui::testing::QueueFileDialogAnswer({true, {notModule}, 0});
    CDlgFilterChooser dialog(CWnd::FromHandle(owner->hwnd));
    ChooserSteps steps({[&] { Press(dialog.m_hWnd, IDC_BTN_BROWSE); }});
    // Browse closes with IDOK even when nothing was found, so a caller must look at the list and
    // not just at the return value.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.m_chosenFilters.empty());

    // A cancelled file dialog changes nothing.
    vek::ui::testing::QueueFileDialogAnswer({false, {}, 0});
    CDlgFilterChooser second(CWnd::FromHandle(owner->hwnd));
    // The first object's only step has run and its timer is dead, so taking over the global
    // pointer here is harmless to it.
    ChooserSteps more({[&] { Press(second.m_hWnd, IDC_BTN_BROWSE); },
                       [&] {
                           EXPECT_TRUE(IsWindow(second.m_hWnd)) << "still open";
                           Press(second.m_hWnd, IDCANCEL);
                       }});
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_TRUE(second.m_chosenFilters.empty());
}
