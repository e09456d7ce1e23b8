#pragma once
// The star rating (element "RatingControl"): shows a rating out of a maximum
// with tiled star pictures and sets it with the mouse.

#include "skin/YXConBase.h"

class YXConRating : public YXConBase {
public:
    explicit YXConRating(YXWindowMain* owner);
    ~YXConRating() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    bool LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) override;
    int Paint() override;
    RECT* GetRect(RECT* out) override;
    void OnSize(int width, int height) override;
    int OnMouseMove(int x, int y, int captured, int* trackLeave) override;
    int OnMouseLeave() override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;

    enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };
    enum Picture { kNormalEmpty, kNormalFull, kDisabledEmpty, kDisabledFull, kFocusEmpty, kFocusFull };

    // The rating a pointer fraction stands for: ceil(maximum x fraction).
    unsigned RatingAt(double fraction) const;

    YXSubBitmap* pictures[6] = {};
    double rating = 0.0;
    unsigned maxRating = 5;
    double fraction = 0.0;
    int naturalW = 0;
    int naturalH = 0;
    int state = kNormal;
};
