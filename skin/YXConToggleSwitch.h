#pragma once
// The toggle switch (element "ToggleControl"): an on/off switch whose thumb
// slides over two backgrounds with a bouncing animation.

#include "skin/SkinTransition.h"
#include "skin/YXConBase.h"

#include <memory>

class YXConToggleSwitch : public YXConBase {
public:
    explicit YXConToggleSwitch(YXWindowMain* owner);
    ~YXConToggleSwitch() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    bool LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) override;
    void Destroy() override;
    int Paint() override;
    void Update() override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;

    void Toggle();
    // The thumb's left edge in the cover for the state and the animation.
    int ThumbX() const;

    YXSubBitmap* cover = nullptr;
    YXSubBitmap* thumb = nullptr;
    YXSubBitmap* backgroundOff = nullptr;
    YXSubBitmap* backgroundOn = nullptr;
    std::unique_ptr<YXSubBitmap> work;
    int on = 0;
    SkinTransition transition;
    // The animation as the UI thread last took it from the transition.
    bool running = false;
    double progress = 0.0;

private:
    int pressedButton = 0;
};
