#pragma once
// Pages ("PageControl") inside a page container ("PageContainerControl"), of
// which one is shown at a time, and the region control ("Rgn"), which adds a
// shape to the skin window's window region.

#include "skin/SkinTransition.h"
#include "skin/YXConStatic.h"
#include "skin/YXWindowMain.h"

#include <vector>

class YXConPage : public YXConStatic {
public:
    explicit YXConPage(YXWindowMain* owner);
    ~YXConPage() override;
    // Docks left at 100% x 100% unless the description says otherwise.
    bool LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) override;
};

class YXConPageContainer : public YXConStatic {
public:
    explicit YXConPageContainer(YXWindowMain* owner);
    ~YXConPageContainer() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    void Destroy() override;
    int Paint() override;
    void OnSize(int width, int height) override;

    // Hides every child control, lists the pages and shows the first one;
    // the page count.
    int CollectPages();

    YXConPage* currentPage = nullptr;
    std::vector<YXConPage*> pages;
    SkinTransition transition;
};

class YXConRgn : public YXConBase, public YXRegionShape {
public:
    explicit YXConRgn(YXWindowMain* owner);
    ~YXConRgn() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    bool LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) override;
    void OnSize(int width, int height) override;

    HRGN ShapeRegion() const override { return region; }
    int ShapeCombineMode() const override { return mode; }
    POINT& ShapeOrigin() override { return origin; }

    enum Shape { kNone = 0, kRect = 1, kEllipse = 2, kRoundRect = 3, kBitmap = 4 };

    POINT origin{0, 0};
    HRGN region = nullptr;
    int mode = RGN_OR;
    int shape = kNone;
    int pictureWidth = 0;
    int pictureHeight = 0;
    int cornerWidth = 0;
    int cornerHeight = 0;
    SIZE lastSize{-1, -1};
};
