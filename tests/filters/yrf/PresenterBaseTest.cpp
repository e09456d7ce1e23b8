// The presenters' common base: defaults, the silent clamps, the rules of the
// window and video rectangles, the size with its aspect, what answers
// E_POINTER without queues, and the placement of a layer's lines.

#include "YrfTestSupport.h"

#include "filters/yrf/VMRAllocatorPresenterImpl.h"
#include "platform/d3d9/Vmr9.h"

#include <memory>

namespace presenter_base_test {

// The base with the two slots a presenter adds, recording its repaints.
class RecordingPresenter final : public IVMRAllocatorPresenterImpl {
public:
    RecordingPresenter(HWND window, bool withQueues) : IVMRAllocatorPresenterImpl(window) {
        if (withQueues) CreateQueues();
    }
    STDMETHODIMP createRenderer(IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP present(BOOL redrawAll) override {
        repaints.push_back(redrawAll);
        return S_FALSE;
    }
    void Native(int w, int h, int ax, int ay) {
        SetVideoSize(w, h);
        SetAspect(ax, ay);
    }
    std::vector<BOOL> repaints;
};

class PresenterBase : public ::testing::Test {
protected:
    void SetUp() override {
        yrftest::EnsureApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        window = std::make_unique<yrftest::Window>(320, 240);
    }
    std::unique_ptr<yrftest::Window> window;
};

TEST_F(PresenterBase, DefaultsAndSilentClamps) {
    auto* p = new RecordingPresenter(window->hwnd(), true);
    int x = 0, y = 0;
    BOOL a = 9, b = 9;
    LONGLONG t = -1;
    p->getSubPosX(&x);
    p->getSubPosY(&y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 90);
    p->getMsgPosX(&x);
    p->getMsgPosY(&y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    p->getSubLeftAlign(&a);
    EXPECT_EQ(a, FALSE);
    p->getLockBackBuffer(&a);
    EXPECT_EQ(a, TRUE);
    p->get3DSubtitleMode(&a, &b);
    EXPECT_EQ(a, FALSE);
    EXPECT_EQ(b, TRUE);
    EXPECT_EQ(p->getPresentationTime(&t), S_OK);
    EXPECT_EQ(t, 0);
    SFontStyle style;
    ASSERT_EQ(p->getSubFontStyle(&style), S_OK);
    EXPECT_EQ(style.Size, 30);
    EXPECT_EQ(style.OutlineWidth, 3.0);

    using Setter = HRESULT (IVMRAllocatorPresenter::*)(int);
    using Getter = HRESULT (IVMRAllocatorPresenter::*)(int*);
    struct Case {
        Setter set;
        Getter get;
        int in, out;
    } cases[] = {
        {&IVMRAllocatorPresenter::setSubPosX, &IVMRAllocatorPresenter::getSubPosX, 150, 100},
        {&IVMRAllocatorPresenter::setSubPosY, &IVMRAllocatorPresenter::getSubPosY, -1, 0},
        {&IVMRAllocatorPresenter::setMsgPosX, &IVMRAllocatorPresenter::getMsgPosX, 101, 100},
        {&IVMRAllocatorPresenter::setMsgPosY, &IVMRAllocatorPresenter::getMsgPosY, 42, 42},
        {&IVMRAllocatorPresenter::setSubMarginX, &IVMRAllocatorPresenter::getSubMarginX, -5, 0},
        {&IVMRAllocatorPresenter::setSubMarginY, &IVMRAllocatorPresenter::getSubMarginY, 31, 30},
        {&IVMRAllocatorPresenter::setMsgMarginX, &IVMRAllocatorPresenter::getMsgMarginX, 12, 12},
        {&IVMRAllocatorPresenter::setMsgMarginY, &IVMRAllocatorPresenter::getMsgMarginY, 99, 30},
        {&IVMRAllocatorPresenter::setSubSpaceChar, &IVMRAllocatorPresenter::getSubSpaceChar, 45, 30},
        {&IVMRAllocatorPresenter::setSubSpaceLine, &IVMRAllocatorPresenter::getSubSpaceLine, -45, -30},
        {&IVMRAllocatorPresenter::setMsgSpaceChar, &IVMRAllocatorPresenter::getMsgSpaceChar, -31, -30},
        {&IVMRAllocatorPresenter::setMsgSpaceLine, &IVMRAllocatorPresenter::getMsgSpaceLine, 7, 7},
        {&IVMRAllocatorPresenter::setSubMergeWords, &IVMRAllocatorPresenter::getSubMergeWords, 1, 1},
        {&IVMRAllocatorPresenter::setMsgMergeWords, &IVMRAllocatorPresenter::getMsgMergeWords, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((p->*c.set)(c.in), S_OK) << &c - cases;
        int got = -999;
        EXPECT_EQ((p->*c.get)(&got), S_OK);
        EXPECT_EQ(got, c.out) << &c - cases;
        EXPECT_EQ((p->*c.get)(nullptr), E_POINTER);
    }
    EXPECT_EQ(p->setSubReserved(1), E_NOTIMPL);
    EXPECT_EQ(p->getSubReserved(&x), E_NOTIMPL);
    EXPECT_EQ(p->get3DSubtitleMode(&a, nullptr), E_POINTER);

    // The presenter interface and IUnknown only; one identity.
    IUnknown* unknown = nullptr;
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(static_cast<IVMRAllocatorPresenter*>(p)));
    unknown->Release();
    EXPECT_EQ(p->QueryInterface(IID_IVMRSurfaceAllocator9, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(p->Release(), 0u);
}

TEST_F(PresenterBase, WithoutQueuesTheLayerSlotsAnswerEPointer) {
    auto* p = new RecordingPresenter(window->hwnd(), false);
    SFontStyle style;
    BOOL on = FALSE;
    const wchar_t* text = nullptr;
    EXPECT_EQ(p->setSubActive(TRUE), E_POINTER);
    EXPECT_EQ(p->getMsgActive(&on), E_POINTER);
    EXPECT_EQ(p->setSubFontStyle(&style), E_POINTER);
    EXPECT_EQ(p->setMsgText(L"x"), E_POINTER);
    EXPECT_EQ(p->getMsgText(&text), E_POINTER);
    EXPECT_EQ(p->setSubMarginX(3), E_POINTER);
    EXPECT_EQ(p->resetMsgTime(5), E_POINTER);
    EXPECT_EQ(p->setSubtitle(nullptr), E_POINTER);
    // The layer time is kept only where a queue takes it.
    EXPECT_EQ(p->setSubtitleTime(123), E_POINTER);
    EXPECT_EQ(p->LayerTime(), 0);
    EXPECT_EQ(p->updateSubtitleTime(456), S_OK);
    EXPECT_EQ(p->LayerTime(), 456);
    // Positions and modes work without queues.
    EXPECT_EQ(p->setSubPosY(70), S_OK);
    EXPECT_EQ(p->set3DSubtitleMode(TRUE, FALSE), S_OK);
    p->Release();

    auto* q = new RecordingPresenter(window->hwnd(), true);
    EXPECT_EQ(q->setSubFontStyle(nullptr), E_POINTER);
    EXPECT_EQ(q->setSubtitleTime(789), S_OK);
    EXPECT_EQ(q->LayerTime(), 789);
    EXPECT_EQ(q->SubQueue()->PendingTime(), 789); // flushed to render again at once
    q->Release();
}

TEST_F(PresenterBase, VideoSizeWithItsAspect) {
    auto* p = new RecordingPresenter(window->hwnd(), false);
    struct Case {
        int w, h, ax, ay, cx, cy;
    } cases[] = {{720, 480, 16, 9, 853, 480}, {720, 480, 0, 0, 720, 480}, {720, 576, 4, 3, 768, 576},
                 {1920, 1080, -1, 9, 1920, 1080}};
    for (const Case& c : cases) {
        p->Native(c.w, c.h, c.ax, c.ay);
        SIZE s{};
        EXPECT_EQ(p->getVideoSize(&s), S_OK);
        EXPECT_EQ(s.cx, c.cx) << &c - cases;
        EXPECT_EQ(s.cy, c.cy) << &c - cases;
    }
    EXPECT_EQ(p->getVideoSize(nullptr), E_POINTER);
    p->Release();
}

TEST_F(PresenterBase, WindowAndVideoRectangles) {
    auto* p = new RecordingPresenter(window->hwnd(), true);
    const RECT w1{0, 0, 640, 360}, v1{0, 20, 640, 340};
    p->updateSubtitleTime(5000);
    EXPECT_EQ(p->setVideoPosition(w1, v1), S_OK);
    ASSERT_EQ(p->repaints, std::vector<BOOL>{TRUE});
    EXPECT_EQ(p->SubQueue()->PendingTime(), 5000); // a new size renders both layers again
    EXPECT_EQ(p->MsgQueue()->PendingTime(), 5000);

    // The same rectangles again: nothing happens.
    p->SubQueue()->Reset(-1);
    EXPECT_EQ(p->setVideoPosition(w1, v1), S_OK);
    EXPECT_EQ(p->repaints.size(), 1u);

    // Moved by 10 pixels, same size: shown again without recomposing, layers kept.
    const RECT moved{10, 0, 650, 360};
    p->SubQueue()->Reset(-1);
    EXPECT_EQ(p->setVideoPosition(moved, v1), S_OK);
    ASSERT_EQ(p->repaints.size(), 2u);
    EXPECT_EQ(p->repaints[1], FALSE);
    EXPECT_LT(p->SubQueue()->PendingTime(), 0);

    // A new video rectangle alone recomposes but keeps the layers.
    const RECT v2{20, 20, 620, 340};
    EXPECT_EQ(p->setVideoPosition(moved, v2), S_OK);
    ASSERT_EQ(p->repaints.size(), 3u);
    EXPECT_EQ(p->repaints[2], TRUE);
    EXPECT_LT(p->SubQueue()->PendingTime(), 0);
    const RECT stored = p->VideoRect();
    EXPECT_TRUE(EqualRect(&stored, &v2));
    p->Release();
}

// A picture the size of the frame is placed as one line and drawn only in its
// regions: each region's part of the line goes where the same texels of the
// whole line would go, upside down like it, and in proportion when scaled.
TEST_F(PresenterBase, RegionsOfAPlacedPictureLandWhereTheWholePictureWouldPutThem) {
    struct Case {
        const char* name;
        LayerDraw line;
        RECT region;
        RECT source, destination;
    };
    const Case cases[] = {
        // one to one, rows bottom-up: texture rows 10-20 are picture rows 60-70 of a 70-row line at 100
        {"one_to_one",
         {{0, 0, 400, 70}, {30, 170, 430, 100}},
         {50, 10, 90, 20},
         {48, 8, 92, 22},
         {78, 162, 122, 148}},
        // grown by two texels, then cut to the line
        {"at_the_edge",
         {{0, 0, 400, 70}, {30, 170, 430, 100}},
         {0, 0, 10, 5},
         {0, 0, 12, 7},
         {30, 170, 42, 163}},
        // half as wide (3D side by side)
        {"halved",
         {{0, 0, 400, 70}, {0, 70, 200, 0}},
         {100, 30, 200, 40},
         {98, 28, 202, 42},
         {49, 42, 101, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = IVMRAllocatorPresenterImpl::RegionDraws(c.line, {c.region});
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_TRUE(EqualRect(&parts[0].source, &c.source))
            << parts[0].source.left << "," << parts[0].source.top << "," << parts[0].source.right << ","
            << parts[0].source.bottom;
        EXPECT_TRUE(EqualRect(&parts[0].destination, &c.destination))
            << parts[0].destination.left << "," << parts[0].destination.top << ","
            << parts[0].destination.right << "," << parts[0].destination.bottom;
    }
    // A region outside the line draws nothing.
    const LayerDraw line{{0, 0, 100, 50}, {0, 50, 100, 0}};
    EXPECT_TRUE(IVMRAllocatorPresenterImpl::RegionDraws(line, {RECT{200, 0, 300, 10}}).empty());
}

// The placement of a layer's lines: block position, margins, gaps, clamps,
// left alignment and the two 3D layouts. Rows are bottom-up, so each
// destination's top lies below its bottom.
TEST_F(PresenterBase, LinesArePlacedInTheWindowsSize) {
    const std::vector<RECT> two = {{0, 0, 200, 40}, {0, 40, 120, 80}};
    LayerPlacement base;
    base.areaWidth = base.textureWidth = 1280;
    base.areaHeight = base.textureHeight = 720;
    base.posX = 50;
    base.posY = 90;

    auto draws = IVMRAllocatorPresenterImpl::PlaceLines(two, base);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].destination.bottom, 608); // trunc(720 * 90 / 100) - 40: the block's top
    EXPECT_EQ(draws[0].destination.top, 648);
    EXPECT_EQ(draws[1].destination.bottom, 648);
    EXPECT_EQ(draws[0].destination.left, 540);   // centred: 640 - 100
    EXPECT_EQ(draws[1].destination.left, 580);
    EXPECT_TRUE(EqualRect(&draws[1].source, &two[1]));

    LayerPlacement bottom = base;
    bottom.posY = 100;
    draws = IVMRAllocatorPresenterImpl::PlaceLines(two, bottom);
    EXPECT_EQ(draws[0].destination.bottom, 640); // clamped to 720 - 80

    LayerPlacement left = base;
    left.leftAlign = true;
    draws = IVMRAllocatorPresenterImpl::PlaceLines(two, left);
    EXPECT_EQ(draws[0].destination.left, 540);
    EXPECT_EQ(draws[1].destination.left, 540); // the smallest of the two

    // Margins of 10 % and a gap of 10 pixels.
    LayerPlacement margins = base;
    margins.marginX = 10;
    margins.marginY = 10;
    margins.lineGap = 10;
    margins.posX = 0;
    margins.posY = 0;
    draws = IVMRAllocatorPresenterImpl::PlaceLines(two, margins);
    EXPECT_EQ(draws[0].destination.left, 128);
    EXPECT_EQ(draws[0].destination.bottom, 72);
    EXPECT_EQ(draws[1].destination.bottom, 72 + 50);

    // A line wider than the available width starts left of the margin.
    LayerPlacement wide = margins;
    const std::vector<RECT> tooWide = {{0, 0, 1200, 40}};
    draws = IVMRAllocatorPresenterImpl::PlaceLines(tooWide, wide);
    EXPECT_EQ(draws[0].destination.left, (1280 - 256) - 1200 + 128);

    // Lines after the first that does not fit are not drawn.
    LayerPlacement low = base;
    low.textureHeight = low.areaHeight = 60;
    EXPECT_EQ(IVMRAllocatorPresenterImpl::PlaceLines(two, low).size(), 1u);

    // 3D: each line twice, in halves.
    const std::vector<RECT> one = {{0, 0, 200, 40}};
    LayerPlacement sbs;
    sbs.areaWidth = sbs.textureWidth = 1920;
    sbs.areaHeight = sbs.textureHeight = 1080;
    sbs.posX = 0;
    sbs.posY = 0;
    sbs.on3d = true;
    draws = IVMRAllocatorPresenterImpl::PlaceLines({{0, 0, 200, 40}}, sbs);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].destination.left, 0);
    EXPECT_EQ(draws[0].destination.right, 100);
    EXPECT_EQ(draws[1].destination.left, 960);
    EXPECT_EQ(draws[1].destination.right, 1060);
    // A line at 92-292: halved to 46-146, then again 960 further right.
    sbs.posX = 10;
    draws = IVMRAllocatorPresenterImpl::PlaceLines(one, sbs);
    EXPECT_EQ(draws[0].destination.left, 46);
    EXPECT_EQ(draws[0].destination.right, 146);
    EXPECT_EQ(draws[1].destination.left, 1006);
    EXPECT_EQ(draws[1].destination.right, 1106);
    LayerPlacement tb = sbs;
    tb.sideBySide = false;
    draws = IVMRAllocatorPresenterImpl::PlaceLines(one, tb);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].destination.top, 20);
    EXPECT_EQ(draws[0].destination.bottom, 0);
    EXPECT_EQ(draws[1].destination.top, 560);
    EXPECT_EQ(draws[1].destination.bottom, 540);

    // The texture is scaled into the window when their sizes differ.
    LayerPlacement scaled = base;
    scaled.areaWidth = 640;
    scaled.areaHeight = 360;
    draws = IVMRAllocatorPresenterImpl::PlaceLines(two, scaled);
    EXPECT_EQ(draws[0].destination.bottom, 304);
    EXPECT_EQ(draws[0].destination.left, 270);

    EXPECT_TRUE(IVMRAllocatorPresenterImpl::PlaceLines({}, base).empty());
    LayerPlacement none = base;
    none.textureWidth = 0;
    EXPECT_TRUE(IVMRAllocatorPresenterImpl::PlaceLines(two, none).empty());
}

// A window larger than any display: the texture is smaller than the window,
// and a subtitle picture fills the texture within its margins (2 % of 800 and
// of 361: 16 and 7 pixels). It is placed, scaled into the window, not left out.
TEST_F(PresenterBase, APictureFillingASmallerTextureWithinItsMarginsIsPlaced) {
    LayerPlacement p;
    p.areaWidth = 958;
    p.areaHeight = 432;
    p.textureWidth = 800;
    p.textureHeight = 361;
    p.marginX = 2;
    p.marginY = 2;
    p.posX = 50;
    p.posY = 90;
    const std::vector<RECT> picture = {{0, 0, 768, 347}};
    const auto draws = IVMRAllocatorPresenterImpl::PlaceLines(picture, p);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(EqualRect(&draws[0].source, &picture[0]));
    EXPECT_EQ(draws[0].destination.left, 19);   // 958 * 16 / 800
    EXPECT_EQ(draws[0].destination.right, 938); // 958 * (16 + 768) / 800
    EXPECT_EQ(draws[0].destination.bottom, 8);  // 432 * 7 / 361
    EXPECT_EQ(draws[0].destination.top, 423);   // 432 * (7 + 347) / 361
}

} // namespace presenter_base_test
