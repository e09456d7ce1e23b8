/*
 * Checks how CWin7TaskbarControl forwards calls to the shell's taskbar object and what it answers
 * when there is none. The first test builds the control with no class registered, so the calls it
 * tries must answer false. The second registers a fake under CLSID_TaskbarList, builds the control
 * on it and reads back from the fake's fields what arrived. The control has to be destroyed before
 * the fake's reference count is compared and the class is revoked.
 */
#include "common/Win7TaskbarControl.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Memory.h"

#include <gtest/gtest.h>

namespace {

// Records what the control asks of the taskbar (the desktop here has none).
struct FakeTaskbar : ITaskbarList3 {
    // One reference belongs to the test, whose stack holds the fake, so Release deletes nothing
    // and a balanced control leaves the count at 1.
    ULONG refs = 1;
    UINT buttonCount = 0;
    HIMAGELIST images = nullptr;
    int progressCalls = 0;
    ULONGLONG total = 0;
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        // Interfaces in between, such as ITaskbarList, are refused although the struct derives
        // from them, so the control has to ask for ITaskbarList3 or IUnknown.
        if (iid == IID_IUnknown || iid == IID_ITaskbarList3) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(HrInit)() override { return S_OK; }
    STDMETHOD(AddTab)(HWND) override { return S_OK; }
    STDMETHOD(DeleteTab)(HWND) override { return S_OK; }
    STDMETHOD(ActivateTab)(HWND) override { return S_OK; }
    STDMETHOD(SetActiveAlt)(HWND) override { return S_OK; }
    STDMETHOD(MarkFullscreenWindow)(HWND, BOOL) override { return S_OK; }
    STDMETHOD(SetProgressValue)(HWND, ULONGLONG, ULONGLONG t) override {
        ++progressCalls;
        total = t;
        return S_OK;
    }
    STDMETHOD(SetProgressState)(HWND, TBPFLAG) override { return S_OK; }
    STDMETHOD(RegisterTab)(HWND, HWND) override { return S_OK; }
    STDMETHOD(UnregisterTab)(HWND) override { return S_OK; }
    STDMETHOD(SetTabOrder)(HWND, HWND) override { return S_OK; }
    STDMETHOD(SetTabActive)(HWND, HWND, DWORD) override { return S_OK; }
    STDMETHOD(ThumbBarAddButtons)(HWND, UINT count, LPTHUMBBUTTON) override {
        buttonCount = count;
        return S_OK;
    }
    STDMETHOD(ThumbBarUpdateButtons)(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    STDMETHOD(ThumbBarSetImageList)(HWND, HIMAGELIST list) override {
        images = list;
        return S_OK;
    }
    // Accepts only a description that is present and empty. A null pointer or real text fails,
    // which lets the test notice what the control passes along with a null icon.
    STDMETHOD(SetOverlayIcon)(HWND, HICON, LPCWSTR description) override {
        return description && !*description ? S_OK : E_INVALIDARG;
    }
    STDMETHOD(SetThumbnailTooltip)(HWND, LPCWSTR) override { return S_OK; }
    STDMETHOD(SetThumbnailClip)(HWND, RECT*) override { return S_OK; }
};

TEST(Win7TaskbarControl, WithoutTheTaskbarEverythingAnswersFalse) {
    CWin7TaskbarControl control(reinterpret_cast<HWND>(1));
    EXPECT_FALSE(control.Available());
    EXPECT_FALSE(control.SetProgressState(TBPF_NORMAL));
    EXPECT_FALSE(control.SetProgressValue(1, 2));
    EXPECT_FALSE(control.SetOverlayIcon(nullptr));
    auto* block =
        static_cast<THUMBBUTTON*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(THUMBBUTTON)));
    HBITMAP strip = CreateBitmap(48, 16, 1, 32, nullptr);
    EXPECT_FALSE(control.AddThumbBarButtons(strip, block));
    DeleteObject(strip);
    HeapFree(GetProcessHeap(), 0, block);
}

TEST(Win7TaskbarControl, ButtonCountComesFromTheBlockSize) {
    FakeTaskbar fake;
    DWORD cookie = 0;
    // Has to come before the control is built. The lambda holds the fake by reference, so the
    // class is revoked while the fake still exists.
    ASSERT_EQ(vek::com::RegisterClass(
                  CLSID_TaskbarList,
                  [&fake](IUnknown*, REFIID iid, void** out) { return fake.QueryInterface(iid, out); },
                  &cookie),
              S_OK);
    {
        CWin7TaskbarControl control(reinterpret_cast<HWND>(1));
        ASSERT_TRUE(control.Available());
        HBITMAP strip = CreateBitmap(64, 16, 1, 32, nullptr);
        auto* two =
            static_cast<THUMBBUTTON*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 2 * sizeof(THUMBBUTTON)));
        EXPECT_TRUE(control.AddThumbBarButtons(strip, two));
        EXPECT_EQ(fake.buttonCount, 2u);
        EXPECT_NE(fake.images, nullptr);
        // The 64 by 16 strip is cut into 16-pixel squares: 64 / 16 gives 4 images.
        EXPECT_EQ(ImageList_GetImageCount(fake.images), 4);
        ImageList_Destroy(fake.images);
        fake.buttonCount = 0;
        // Taking 80 bytes off two buttons leaves a size that is no whole multiple of THUMBBUTTON.
        // The block must be refused before the taskbar is called, so buttonCount stays at the 0
        // set above.
        auto* odd = static_cast<THUMBBUTTON*>(HeapAlloc(GetProcessHeap(), 0, 2 * sizeof(THUMBBUTTON) - 80));
        EXPECT_FALSE(control.AddThumbBarButtons(strip, odd));
        EXPECT_EQ(fake.buttonCount, 0u);
        EXPECT_FALSE(control.AddThumbBarButtons(nullptr, two));
        EXPECT_FALSE(control.AddThumbBarButtons(strip, nullptr));
        HeapFree(GetProcessHeap(), 0, two);
        HeapFree(GetProcessHeap(), 0, odd);
        DeleteObject(strip);

        // A total of 0 is turned down before the taskbar is asked, so progressCalls does not move.
        EXPECT_FALSE(control.SetProgressValue(5, 0));
        EXPECT_EQ(fake.progressCalls, 0);
        EXPECT_TRUE(control.SetProgressValue(5, 10));
        EXPECT_EQ(fake.total, 10u);
        EXPECT_TRUE(control.SetOverlayIcon(nullptr)); // with an empty description
        EXPECT_TRUE(control.SetProgressState(TBPF_PAUSED));
    }
    EXPECT_EQ(fake.refs, 1u); // released at destruction
    vek::com::RevokeClass(cookie);
}

} // namespace
