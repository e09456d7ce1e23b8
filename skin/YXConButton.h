#pragma once
// The skin button (element "ButtonControl"): a picture cut into state frames
// (or a colour, or nothing), up to four texts and a command sent on a click.

#include "skin/YXConBase.h"

#include <memory>

class YXConButton : public YXConBase {
public:
    explicit YXConButton(YXWindowMain* owner);
    ~YXConButton() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    bool LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) override;
    int Paint() override;
    RECT* GetRect(RECT* out) override;
    void OnSize(int width, int height) override;
    int OnMouseMove(int x, int y, int captured, int* trackLeave) override;
    int OnMouseLeave() override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;

    // Shows image `index` (0-5) and sets the state from the colour pairs; with
    // `repaint` the host repaints the button at once.
    bool SetImageNum(int index, int repaint);
    bool SendStringCommand();
    // The frame the painter draws for the current state and flags.
    int CurrentFrame() const;
    bool HasHoverFrame() const { return split >= 4 || split == -3; }

    enum Kind { kKindImage = 0, kKindTransparent = 1, kKindColor = 2, kKindNotLoaded = 3 };
    enum State { kNormal = 0, kOver = 1, kPressed = 2 };

    YXSubBitmap* images[6] = {};
    int imageIndex = 0;
    YXSubBitmap* image = nullptr;
    std::unique_ptr<YXSubBitmap> colorSurface;
    COLORREF controlColor = 0;
    int kind = kKindNotLoaded;
    int state = kNormal;
    int split = 1;
    int pressedButton = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    int frameLayout = 0; // 0 strip frame, 1 nine-grid, 2 three-part vertical with fixed centre
    int checked = 0;
    std::wstring command;
};
