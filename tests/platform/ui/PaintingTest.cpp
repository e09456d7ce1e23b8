// Controls that their owners paint, through the drawing layer: owner-drawn
// buttons, reflected control colours and a static painted by its subclass.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/gdi/WinGdi.h"
#include "platform/ui/Afx.h"

using namespace uitest;

namespace {

// The colour of a window's surface pixel (client coordinates).
COLORREF SurfacePixel(HWND hwnd, int x, int y) {
    // Surface pixels are packed with red in the high byte and blue in the low one, while a
    // COLORREF holds red lowest. The return line swaps them: 0x0AC81E in the surface becomes
    // RGB(10, 200, 30), which as a number is 0x001EC80A.
    auto s = vek::user::GetWindowSurface(hwnd);
    // RGB() leaves the top byte zero, so 0xFFFFFFFF can't equal an expected colour and a missing
    // surface makes the comparison fail. Negative coordinates are not caught here; callers must
    // pass zero or more.
    if (!s || x >= s->width || y >= s->height) return 0xFFFFFFFF;
    uint32_t p = s->pixels[static_cast<size_t>(y) * static_cast<size_t>(s->width) + static_cast<size_t>(x)];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

class ImageButton : public CButton {
public:
    std::vector<DRAWITEMSTRUCT> draws;
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        // The struct is copied because the pointer belongs to the message being handled. Tests
        // read the fields afterwards, but the copied hDC is not for drawing once DrawItem has
        // returned.
        draws.push_back(*dis);
        CDC* dc = CDC::FromHandle(dis->hDC);
        bool pressed = (dis->itemState & ODS_SELECTED) != 0;
        dc->FillSolidRect(&dis->rcItem, pressed ? RGB(200, 0, 0) : RGB(0, 0, 200));
    }
};

class LinkLabel : public CStatic {
public:
    // The control paints with this brush's handle after CtlColor has returned, so the brush must
    // live as long as the window does.
    CBrush brush;
    int asked = 0;

protected:
    afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor) {
        ++asked;
        lastKind = ctlColor;
        dc->SetTextColor(RGB(0, 0, 255));
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(brush.GetSafeHandle());
    }
    DECLARE_MESSAGE_MAP()

public:
    // 99 lies outside the CTLCOLOR_ values, so a test that finds it here knows that CtlColor did
    // not run.
    UINT lastKind = 99;
};

BEGIN_MESSAGE_MAP(LinkLabel, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class Swatch : public CStatic {
public:
    COLORREF colour = RGB(10, 200, 30);

protected:
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        RECT r;
        GetClientRect(&r);
        dc.FillSolidRect(&r, IsWindowEnabled() ? colour : ::GetSysColor(COLOR_BTNFACE));
    }
    // TRUE reports the erasing as done, so the colour seen in the surface comes from OnPaint
    // alone.
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Swatch, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

class Painting : public QtFixture {
protected:
    // The owner is a window of the class library: it reflects what its controls draw.
    void SetUp() override {
        QtFixture::SetUp();
        // A class background can be a system colour index plus one; the added one keeps index 0
        // apart from a null brush.
        ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1)), L"owner",
                                   WS_POPUP | WS_VISIBLE, CRect(50, 50, 450, 350), nullptr, 0));
        parent = &frame;
    }
    void TearDown() override {
        // The window goes before the base fixture is torn down; the CWnd member itself lives on
        // until the fixture object is destroyed.
        frame.DestroyWindow();
        QtFixture::TearDown();
    }
    CWnd frame;
    CWnd* parent = nullptr;
};

TEST_F(Painting, OwnerDrawnButtonsPaintThroughTheirOwners) {
    ImageButton b;
    ASSERT_TRUE(b.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 110, 40), parent, 21));
    b.UpdateWindow();
    PumpFor(20);
    ASSERT_FALSE(b.draws.empty());
    const DRAWITEMSTRUCT& d = b.draws.back();
    EXPECT_EQ(d.CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(d.CtlID, 21u);
    EXPECT_EQ(d.hwndItem, b.m_hWnd);
    EXPECT_EQ(d.itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
    // The item rectangle is in the button's own client coordinates: 110 - 10 = 100 wide and 40 -
    // 10 = 30 high. The pixel at (50, 15) is therefore its centre.
    EXPECT_EQ(d.rcItem.right, 100);
    EXPECT_EQ(d.rcItem.bottom, 30);
    EXPECT_EQ(SurfacePixel(b.m_hWnd, 50, 15), RGB(0, 0, 200));
    b.SetState(TRUE); // pushed
    b.UpdateWindow();
    PumpFor(20);
    // The last entry is fetched anew, since the second paint appended to the vector and may have
    // moved the element that d refers to.
    EXPECT_TRUE(b.draws.back().itemState & ODS_SELECTED);
    EXPECT_EQ(SurfacePixel(b.m_hWnd, 50, 15), RGB(200, 0, 0));
    b.DestroyWindow();
}

TEST_F(Painting, ReflectedControlColourPaintsTheStatic) {
    LinkLabel link;
    link.brush.CreateSolidBrush(RGB(255, 255, 0));
    ASSERT_TRUE(link.Create(L"https://example.com", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 60, 210, 80), parent));
    link.Invalidate();
    link.UpdateWindow();
    PumpFor(20);
    EXPECT_GE(link.asked, 1);
    EXPECT_EQ(link.lastKind, static_cast<UINT>(CTLCOLOR_STATIC));
    // The client area is 200 by 20, so (198, 2) lies in the top right corner, away from the
    // left-aligned text.
    EXPECT_EQ(SurfacePixel(link.m_hWnd, 198, 2), RGB(255, 255, 0)) << "the reflected brush fills the background";
    link.DestroyWindow();
}

TEST_F(Painting, ASubclassedStaticPaintsItself) {
    HWND s = CreateWindowExW(0, WC_STATIC, L"", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 100, 50, 30, frame.m_hWnd,
                             reinterpret_cast<HMENU>(33), nullptr, nullptr);
    Swatch sw;
    // The static already exists as a plain control; subclassing routes its messages through
    // Swatch's map from here on, so the next paint reaches OnPaint.
    ASSERT_TRUE(sw.SubclassDlgItem(33, parent));
    EXPECT_EQ(sw.m_hWnd, s);
    sw.Invalidate();
    sw.UpdateWindow();
    PumpFor(20);
    EXPECT_EQ(SurfacePixel(s, 5, 5), RGB(10, 200, 30));
    sw.EnableWindow(FALSE);
    sw.Invalidate();
    sw.UpdateWindow();
    PumpFor(20);
    EXPECT_EQ(SurfacePixel(s, 5, 5), GetSysColor(COLOR_BTNFACE));
    // The wrapper lets go before it leaves scope. The window stays a child of the frame and is
    // destroyed with it in TearDown.
    sw.UnsubclassWindow();
}

} // namespace
