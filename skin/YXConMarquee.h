#pragma once
// The marquee (element "MarqueeControl"): one line of text that scrolls
// through the control or bounces between its ends on a timer.

#include "skin/YXConBase.h"

#include <memory>

class YXConMarquee : public YXConBase {
public:
    explicit YXConMarquee(YXWindowMain* owner);
    ~YXConMarquee() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    int Paint() override;
    void SetText(const std::wstring& text, int index) override;
    void OnSize(int width, int height) override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;
    BOOL HitTest(int x, int y) override;
    void OnTimer(int key) override;

    // Measures text 0 and draws it into the text surface.
    void RenderText();

    enum Behavior { kScroll = 0, kAlternate = 1 };
    enum Direction { kLeft = 0, kRight = 1, kUp = 2, kDown = 3 };
    static constexpr int kTimerKey = 1000;

    std::unique_ptr<YXSubBitmap> textSurface;
    int scrollDelay = 100;
    int scrollAmount = 1;
    int behavior = kScroll;
    int direction = kLeft;
    int offsetX = 0;
    int offsetY = 0;
    int textWidth = 0;
    int textHeight = 0;
    int sign = 1;
    int alternateWhenLarge = 0;
    int scrollWhenLarge = 0;
    int clickMode = 0;
    int atRest = 0;
    int pressed = 0;
    int pause = -1;
    int firstStop = 1;
    int orientation = 0; // 0 horizontal, 1 turned -90, 2 turned +90, 3 vertical flow
    int richText = 0;    // the text surface holds the rich-text drawer's line

private:
    void Click();
    void RenderRichText();
};
