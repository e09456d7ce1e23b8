#pragma once
// Splitters: a bar that resizes one associated control by dragging
// ("SplitterControl"), and a two- or four-pane splitter that places its pane
// controls around one or two bars ("XSplitterControl").

#include "skin/YXConStatic.h"

class YXManAlign;

class YXConSplitter : public YXConStatic {
public:
    explicit YXConSplitter(YXWindowMain* owner);
    ~YXConSplitter() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    int OnMouseMove(int x, int y, int captured, int* trackLeave) override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;
    BOOL HitTest(int x, int y) override;

    int associateId = -1;
    bool dragging = false;
    POINT dragStart{};
    YXManAlign* node = nullptr;
    int startWidth = 0;
    int startHeight = 0;
};

class YXConXSplitter : public YXConBase {
public:
    explicit YXConXSplitter(YXWindowMain* owner);
    ~YXConXSplitter() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    void SetRect(int x, int y, int width, int height, int repaint) override;
    int Paint() override;
    void OnSize(int width, int height) override;
    void Update() override;
    HCURSOR GetCursor(POINT point) override;
    int OnMouseMove(int x, int y, int captured, int* trackLeave) override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;
    BOOL HitTest(int x, int y) override;

    struct Panes {
        int left, top, right, bottom;
    };
    // The pane sizes for the control's size.
    Panes ComputePanes() const;
    // 0 none, 1 horizontal bar, 2 vertical bar, 3 the crossing (control coordinates).
    int HitPart(int x, int y) const;
    // Places the pane controls; nothing while one is missing.
    void LayoutPanes();

    enum Type { kCross = 0, kVertical = 1, kHorizontal = 2 };
    enum Pane { kLT, kRT, kLB, kRB, kL, kR, kT, kB, kPaneCount };

    int type = kCross;
    int paneIds[kPaneCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    YXConBase* panes[kPaneCount] = {};
    YXSubBitmap* imageHFrame = nullptr;
    YXSubBitmap* imageVFrame = nullptr;
    YXSubBitmap* imageCenter = nullptr;
    YXSubBitmap* imageHPadding = nullptr;
    YXSubBitmap* imageVPadding = nullptr;
    int barWidth = 0;
    int barHeight = 0;
    int paneWidth = 0;
    int paneHeight = 0;
    int alignToLeft = 1;
    int alignToTop = 1;
    HCURSOR cursorH = nullptr;
    HCURSOR cursorV = nullptr;
    HCURSOR cursorCenter = nullptr;
    int minLeft = 0, minTop = 0, minRight = 0, minBottom = 0;
    bool dragging = false;
    int dragPart = 0;

private:
    bool ResolvePanes();
};
