// Descriptor banners: the copies an open request keeps, the request made from
// a descriptor entry, and the hit test that finds the banner under the cursor.

#include "mainwnd/BaseWndBanners.h"
#include "online/KezBanner.h"
#include "online/KezInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace banners_test {

using mainwnd::banners::FindBannerAt;
using mainwnd::banners::HitView;

// Owns banners for a test; hands out the raw array the request form uses.
struct BannerSet {
    std::vector<std::unique_ptr<CKezBanner>> owned;
    std::vector<CKezBanner*> raw;
    std::vector<RECT> rects;
    template <class T> T* Add(RECT rect, LONGLONG start = 0, const wchar_t* href = L"http://127.0.0.1/x") {
        auto banner = std::make_unique<T>();
        banner->m_llStart = start;
        banner->m_strHref = href;
        T* p = banner.get();
        owned.push_back(std::move(banner));
        raw.push_back(p);
        rects.push_back(rect);
        return p;
    }
};

// A 100 x 50 picture shown 1:1 at screen (200, 100); the window covers (150, 50)-(450, 350).
HitView View(POINT cursor) {
    HitView v;
    v.cursor = cursor;
    v.window = RECT{150, 50, 450, 350};
    v.videoOrigin = POINT{200, 100};
    v.videoArea = SIZE{100, 50};
    v.videoSize = SIZE{100, 50};
    v.position = 1000;
    return v;
}

TEST(BannerHitTest, WholeWindowBannersAndDirectHits) {
    BannerSet set;
    CKezBanner* early = set.Add<CKezImageBanner>(RECT{0, 0, 0, 0}, 100);
    CKezBanner* late = set.Add<CKezImageBanner>(RECT{0, 0, 0, 0}, 500);
    CKezBanner* sameStart = set.Add<CKezImageBanner>(RECT{0, 0, 0, 0}, 500);
    CKezBanner* placed = set.Add<CKezImageBanner>(RECT{10, 10, 30, 20}, 0);
    // Of the whole-window banners the later start wins; of equal starts the higher index.
    EXPECT_EQ(FindBannerAt(set.raw, set.rects, View({160, 60})), sameStart);
    // A direct hit wins whatever the starts.
    EXPECT_EQ(FindBannerAt(set.raw, set.rects, View({215, 115})), placed);
    // Outside the window nothing is hit.
    EXPECT_EQ(FindBannerAt(set.raw, set.rects, View({10, 10})), nullptr);
    (void)early;
    (void)late;
}

TEST(BannerHitTest, TimeWindowStateAndKind) {
    struct Case {
        LONGLONG position;
        int shown, active;
        bool hit;
    };
    const Case cases[] = {
        {100, 1, 1, false}, // at the start itself: not yet
        {101, 1, 1, true},  // one unit later
        {900, 1, 1, true},  // at the stop: still
        {901, 1, 1, false}, {-1, 1, 1, false}, {500, 0, 1, false}, {500, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        BannerSet set;
        CKezBanner* b = set.Add<CKezImageBanner>(RECT{10, 10, 30, 20}, 100);
        b->m_llStop = 900;
        b->m_bShown = c.shown;
        b->m_bActive = c.active;
        HitView v = View({215, 115});
        v.position = c.position;
        EXPECT_EQ(FindBannerAt(set.raw, set.rects, v) != nullptr, c.hit);
    }
    // A text banner keeps its link elsewhere and is never hit; nor is a banner of no known kind.
    BannerSet set;
    auto* text = set.Add<CKezTextBanner>(RECT{0, 0, 0, 0}, 0, L"");
    text->m_strLink = L"http://127.0.0.1/t";
    set.Add<CKezBanner>(RECT{10, 10, 30, 20});
    EXPECT_EQ(FindBannerAt(set.raw, set.rects, View({215, 115})), nullptr);
}

TEST(BannerHitTest, ScalingMirrorFlipAndEngineRectangles) {
    struct Case {
        bool mirrored, flipped;
        POINT cursor;
        bool hit;
    };
    // Rectangle 10..30 across, 10..20 down, of a 100 x 50 picture shown at 200 x 100.
    const Case cases[] = {
        {false, false, {200 + 25, 100 + 25}, true},  {false, false, {200 + 65, 100 + 25}, false},
        {true, false, {200 + 145, 100 + 25}, true},  {true, false, {200 + 25, 100 + 25}, false},
        {false, true, {200 + 25, 100 + 65}, true},   {false, true, {200 + 25, 100 + 25}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mirrored << c.flipped << " " << c.cursor.x << "," << c.cursor.y);
        BannerSet set;
        set.Add<CKezImageBanner>(RECT{10, 10, 30, 20});
        HitView v = View(c.cursor);
        v.videoArea = SIZE{200, 100};
        v.mirrored = c.mirrored;
        v.flipped = c.flipped;
        EXPECT_EQ(FindBannerAt(set.raw, set.rects, v) != nullptr, c.hit);
    }
    // A negative rectangle is asked of the engine (the group's id for a group) and kept.
    BannerSet set;
    auto* group = set.Add<CKezGroupBanner>(RECT{-1, -1, -1, -1});
    group->m_nId = 32548;
    set.Add<CKezImageBanner>(RECT{-1, -1, -1, -1});
    std::vector<int> asked;
    HitView v = View({215, 115});
    v.overlayRect = [&](int id, RECT& r) {
        asked.push_back(id);
        if (id == 32548) r = RECT{10, 10, 30, 20};
        return id == 32548;
    };
    EXPECT_EQ(FindBannerAt(set.raw, set.rects, v), group);
    EXPECT_EQ(asked, (std::vector<int>{1, 32548}));
    EXPECT_EQ(set.rects[0].right, 30);
    // The image banner the engine could not place stays unplaced, to be asked again.
    EXPECT_EQ(set.rects[1].left, -1);
}

TEST(BannerHitTest, ABannerTheEngineCannotPlaceIsNotHitAnywhere) {
    BannerSet set;
    CKezBanner* image = set.Add<CKezImageBanner>(RECT{-1, -1, -1, -1});
    bool drawn = false;
    int asked = 0;
    auto view = [&](POINT cursor) {
        HitView v = View(cursor);
        v.overlayRect = [&](int, RECT& r) {
            ++asked;
            if (drawn) r = RECT{10, 10, 30, 20};
            return drawn;
        };
        return v;
    };
    // Not drawn yet: a click anywhere in the window is no click on it.
    for (POINT p : {POINT{160, 60}, POINT{215, 115}, POINT{440, 340}})
        EXPECT_EQ(FindBannerAt(set.raw, set.rects, view(p)), nullptr) << p.x << "," << p.y;
    EXPECT_EQ(asked, 3) << "asked again each time";
    // Once drawn it is hit where it is shown, and only there.
    drawn = true;
    EXPECT_EQ(FindBannerAt(set.raw, set.rects, view({160, 60})), nullptr);
    EXPECT_EQ(FindBannerAt(set.raw, set.rects, view({215, 115})), image);
    EXPECT_EQ(asked, 4) << "kept once placed";
}

TEST(BannerCopies, EachKindKeepsWhatItShould) {
    CKezImageBanner image;
    image.m_bActive = 0;
    image.m_strApiVer = L"1";
    image.m_nAlpha = 40;
    image.m_rcSource = RECT{1, 2, 3, 4};
    std::unique_ptr<CKezBanner> imageCopy(mainwnd::banners::CopyBannerForRequest(&image));
    auto* ic = dynamic_cast<CKezImageBanner*>(imageCopy.get());
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->m_bActive, 0);
    EXPECT_EQ(ic->m_strApiVer, L"1");
    EXPECT_EQ(ic->m_nAlpha, 40);
    EXPECT_EQ(ic->m_rcSource.bottom, 4);

    CKezTextBanner text;
    text.m_llStart = 7;
    text.m_bShown = 0;
    text.m_strHref = L"h";
    text.m_strMessage = L"m";
    text.m_strText = L"words";
    text.m_nFontSize = 30;
    text.m_dOutlineWidth = 2.5;
    text.m_strLink = L"link";
    text.m_strClickTrigger = L"click";
    std::unique_ptr<CKezBanner> textCopy(mainwnd::banners::CopyBannerForRequest(&text));
    auto* tc = dynamic_cast<CKezTextBanner*>(textCopy.get());
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->m_llStart, 7);
    EXPECT_EQ(tc->m_bShown, 1);
    EXPECT_TRUE(tc->m_strHref.empty());
    EXPECT_TRUE(tc->m_strMessage.empty());
    EXPECT_EQ(tc->m_strText, L"words");
    EXPECT_EQ(tc->m_nFontSize, 30);
    EXPECT_EQ(tc->m_dOutlineWidth, 0);
    EXPECT_EQ(tc->m_strLink, L"link");
    EXPECT_EQ(tc->m_strClickTrigger, L"click");

    CKezGroupBanner group;
    group.m_nId = 9;
    group.m_strHref = L"h";
    group.m_strProgram = L"etc";
    group.m_bActive = 0;
    group.m_nWidth = 33;
    std::unique_ptr<CKezBanner> groupCopy(mainwnd::banners::CopyBannerForRequest(&group));
    auto* gc = dynamic_cast<CKezGroupBanner*>(groupCopy.get());
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->m_nId, 9);
    EXPECT_EQ(gc->m_strHref, L"h");
    EXPECT_TRUE(gc->m_strProgram.empty());
    EXPECT_EQ(gc->m_bActive, 1);
    EXPECT_EQ(gc->m_nWidth, 33);

    CKezBanner plain;
    EXPECT_EQ(mainwnd::banners::CopyBannerForRequest(&plain), nullptr);
}

} // namespace banners_test
