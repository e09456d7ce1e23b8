#pragma once
// The skin static (element "StaticControl"): a picture laid out in one of
// twelve ways (with an optional frame animation), a colour, or nothing, with a
// text and an optional click notification.

#include "skin/YXConBase.h"

#include <memory>

class YXConStatic : public YXConBase {
public:
    explicit YXConStatic(YXWindowMain* owner);
    ~YXConStatic() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    bool LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) override;
    int Paint() override;
    void OnSize(int width, int height) override;
    void SetText(const std::wstring& text, int index) override;
    void Update() override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;
    BOOL HitTest(int x, int y) override;
    void OnTimer(int key) override;

    bool SetImageNum(int index);
    // The picture of the current image mode drawn into the surface with the opacity.
    void PaintImage(double alpha);

    enum Kind { kKindImage = 0, kKindTransparent = 1, kKindColor = 2, kKindNotLoaded = 3 };
    enum Mode {
        kTile = 0,
        kStretch = 1,
        kFrame = 2,
        kFillFrame = 3,
        kStretchFrame = 4,
        kHFrame = 5,
        kVFrame = 6,
        kAnimation = 7,
        kStretchAnimation = 8,
        kTileAnimation = 9,
        kRatio = 10,
        kModeNone = 11,
    };

    YXSubBitmap* image = nullptr;
    YXSubBitmap* images[6] = {};
    std::unique_ptr<YXSubBitmap> colorSurface;
    std::unique_ptr<YXSubBitmap> workSurface1; // the tileanimation frame
    std::unique_ptr<YXSubBitmap> workSurface2; // for derived kinds
    int imageIndex = 0;
    COLORREF controlColor = 0;
    int kind = kKindNotLoaded;
    int imageMode = kTile;
    int clickMode = 0; // 0 none, 1 single click, 2 double-click
    int pressed = 0;
    int aniSplit = 1;
    int aniFrame = 0;
    std::wstring command;

protected:
    bool SendStringOrCommand();
};
