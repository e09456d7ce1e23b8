#pragma once
// Pictures with opacity effects: the fading static ("StaticFadeControl"), a
// static picture with its own image types, a frame animation and a
// cross-fade; the image frame ("ImageFrameControl"), a fading static with
// overlay pictures and a mirrored reflection below it; and the mouse-over
// static ("StaticMouseOverControl"), which fades the controls inside it (or a
// child skin window) in while the mouse is over it and out when it leaves.
//
// Transitions tick on timer-queue threads. A tick only stores its progress
// and posts a refresh of the control; the cross-fade, the reflection, the
// opacities and the show flags change in the control's Update, on the window's
// thread. A control shuts its transition down before it goes.

#include "skin/SkinTransition.h"
#include "skin/YXConStatic.h"

#include <memory>
#include <string>

class YXConStaticFade : public YXConBase {
public:
    explicit YXConStaticFade(YXWindowMain* owner);
    ~YXConStaticFade() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    bool LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) override;
    void Destroy() override;
    int Paint() override;
    void OnSize(int width, int height) override;
    void SetText(const std::wstring& text, int index) override;
    void Update() override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;
    BOOL HitTest(int x, int y) override;
    void OnTimer(int key) override;

    // What a derived kind does after the picture changed (nothing here).
    virtual void UpdateEffects();
    // One cross-fade step: previous picture at 1 - p, next frame at p, both
    // fitted into the blend surface, which becomes the displayed picture.
    virtual void OnFadeStep(double progress);
    // The end of a cross-fade (nothing here).
    virtual void OnFadeEnd();

    enum Kind { kKindBitmap = 0, kKindTransparent = 1, kKindColor = 2 };
    enum ImageType {
        kTile = 0,
        kStretch = 1,
        kFrame = 2,
        kFillFrame = 3,
        kHFrame = 4,
        kVFrame = 5,
        kAnimation = 6,
        kStretchAnimation = 7,
        kTileAnimation = 8,
        kRatio = 9,
        kRatioNoFill = 10,
        kOwnSize = 11,
    };
    // The image type of an ImageType word (11 for any other word).
    static int ImageTypeOf(const std::wstring& word);
    static constexpr int kFrameTimerKey = 1010;
    static constexpr int kPauseTimerKey = 1000;

    YXSubBitmap* images[6] = {};
    std::unique_ptr<YXSubBitmap> colorSurface;
    COLORREF controlColor = 0;
    int imageIndex = 0;
    int kind = kKindTransparent;
    int imageType = kTile;
    int clickMode = 0;
    int pressed = 0;
    std::wstring command;
    int aniSplit = 1;
    int aniFrame = 0;
    int aniDelay = 0; // 0: no frame timer
    YXSubBitmap* displayed = nullptr;
    std::unique_ptr<YXSubBitmap> nextFrame;
    std::unique_ptr<YXSubBitmap> stripCopy;
    std::unique_ptr<YXSubBitmap> previous;
    std::unique_ptr<YXSubBitmap> blend;
    int fadeAmount = 1;
    int fadeDelay = 100;
    bool variableSize = false;
    // Made when both FadeAmount and FadeDelay are not 0.
    std::unique_ptr<SkinTransition> transition;

protected:
    bool IsAnimationType() const {
        return imageType == kAnimation || imageType == kStretchAnimation || imageType == kTileAnimation;
    }
    void SendClick();
    // Takes the ticks the transition stored since the last call (window's thread).
    void TakeTransition();

private:
    unsigned seenTicks_ = 0;
};

class YXConImageFrame : public YXConStaticFade {
public:
    explicit YXConImageFrame(YXWindowMain* owner);
    ~YXConImageFrame() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    int Paint() override;
    RECT* GetRect(RECT* out) override;
    void OnSize(int width, int height) override;
    void UpdateEffects() override;
    void OnFadeStep(double progress) override;

    // The lower half of the picture, upside down, into the reflection surface,
    // fading from half the picture's opacity to nothing.
    static void BuildReflection(const YXSubBitmap* picture, YXSubBitmap* reflection);

    YXSubBitmap* overlap1 = nullptr;
    YXSubBitmap* overlap2 = nullptr;
    bool reflect = false;
    int reflectDistance = 0;
    std::unique_ptr<YXSubBitmap> reflection;
    RECT reflectionRect{};

private:
    void MakeReflection();
};

class YXConStaticMouseOver : public YXConStatic {
public:
    explicit YXConStaticMouseOver(YXWindowMain* owner);
    ~YXConStaticMouseOver() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    void Destroy() override;
    int Paint() override;
    void Update() override;
    int OnMouseMove(int x, int y, int captured, int* trackLeave) override;
    int OnMouseLeave() override;
    void OnTimer(int key) override;

    // After the skin is built: children hidden and fully transparent.
    void InitChildren();
    void SetChildrenShown(int shown);
    void FadeIn();
    void FadeOut();
    // One step of the fade with the opacity for the current state.
    void OnTransition(double progress);
    void OnFadeEnd();
    void FadeTargetWindow(double value);
    // The opacity of every control anchored below this one.
    void SetOpacityRecursive(double value);

    enum State { kHidden = 0, kFadingIn = 1, kFadingOut = 2, kShown = 3 };
    static constexpr int kCursorCheckKey = 100;

    SkinTransition transition;
    int state = kHidden;
    int childrenShown = 1;
    std::wstring targetName; // targetID; empty when none
    double currentOpacity = 0.0;

private:
    // The child skin window the target names, or null.
    HWND TargetWindow() const;
    bool HasTarget() const { return !targetName.empty(); }

    unsigned seenTicks_ = 0;
};
