#pragma once
// The skin slider (element "SliderControl"): seek bar, volume bar and scroll
// bar. A horizontal or vertical track with a fixed or proportional knob, an
// optional fill and empty part, tag marks the knob snaps to, selection marks,
// a restricted sub-range with its own knobs, and up to ten sections. It draws
// into two layers of its own and reports to its host through the slider
// messages, or to a listener when one is attached.

#include "skin/YXConBase.h"

#include <memory>
#include <vector>

// A listener that takes the slider's reports instead of its host (the list
// box's scroll bar). Each gets the value and the slider's control id.
class YXConSliderParent {
public:
    virtual ~YXConSliderParent() = default;
    virtual void OnSliderPosChange(int value, int controlId) {}
    virtual void OnSliderPosChangeEnd(int value, int controlId) {}
    virtual void OnSliderScanning(int value, int controlId) {}
    virtual void OnSliderRangeMinChange(int value, int controlId) {}
    virtual void OnSliderRangeMaxChange(int value, int controlId) {}
};

class YXConSlider : public YXConBase {
public:
    explicit YXConSlider(YXWindowMain* owner);
    ~YXConSlider() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    bool LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) override;
    int Paint() override;
    void OnSize(int width, int height) override;
    void Update() override;
    int OnMouseMove(int x, int y, int captured, int* trackLeave) override;
    int OnMouseLeave() override;
    int OnButtonDown(int button, int x, int y, int* capture) override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;

    void SetPos(int value);
    int GetPos() const;
    void SetRestrictRange(int on, int a, int b, int clamp);
    bool HasTag(int value) const;
    int PosFromPoint(int x, int y);
    void RenderTrack();
    void UpdateLayout(int force);

    // The knob's pixel position of a value along the axis: offset + m1 + e1.
    int ValueToPixel(int value) const;

    int draggingKnob = 0;
    int draggingStart = 0;
    int draggingEnd = 0;
    int layerWidth = 0;
    int layerHeight = 0;
    std::unique_ptr<YXSubBitmap> composed;
    std::unique_ptr<YXSubBitmap> track;
    YXSubBitmap* imageTag = nullptr;
    YXSubBitmap* imageTagOn = nullptr;
    YXSubBitmap* imageTag2 = nullptr;
    YXSubBitmap* imageTag3 = nullptr;
    YXSubBitmap* imageTrack = nullptr;
    YXSubBitmap* imageKnob = nullptr;
    YXSubBitmap* imageKnobHot = nullptr;
    YXSubBitmap* imageKnobHotOn = nullptr;
    YXSubBitmap* imageKnobDown = nullptr;
    YXSubBitmap* imageLeftKnob = nullptr;
    YXSubBitmap* imageRightKnob = nullptr;
    YXSubBitmap* imageLeftKnobDisable = nullptr;
    YXSubBitmap* imageRightKnobDisable = nullptr;
    YXSubBitmap* imageFill = nullptr;
    YXSubBitmap* imageEmpty = nullptr;
    YXSubBitmap* imageRange = nullptr;
    YXSubBitmap* imageRangeDisable = nullptr;
    YXSubBitmap* imageSelectionTip = nullptr;
    YXSubBitmap* imageSelectionCross = nullptr;
    YXSubBitmap* imageFillOver = nullptr;
    YXSubBitmap* imageEmptyOver = nullptr;
    YXSubBitmap* currentFill = nullptr;
    YXSubBitmap* currentEmpty = nullptr;
    int maximum = -1;
    int minimum = -1;
    int position = 0;
    int lastScanning = 0;
    int reverse = 0;
    int page = -1;
    int lastKnobX = -1;
    int lastKnobY = -1;
    int rangeEnd = 0;
    int rangeStart = 0;
    int startEdge = 0;
    int endEdge = 0;
    int rangeKnobTop = 0;
    int marginStart = 0;
    int marginEnd = 0;
    int fillStart = 0;
    int restrictOn = 0;
    int clampToRange = 1;
    int sliderType = 0; // 1 fill-and-empty, 0 knob only
    int knobType = 0;   // 0 fixed, 1 proportional
    int vertical = 0;
    int knobLength = 0;
    int scrollBar = 0;
    POINT lastPointer{};
    YXConSliderParent* listener = nullptr;
    int knobState = 0; // 0 normal, 1 hot, 2 hot over the knob, 3 pressed
    int hotTag = -1;
    int previousHotTag = -1;
    int drawStyle = 0; // 0 tile, 1 tileonce, 2 frame
    int sections[10][2];
    int showStartKnob = 1;
    int showEndKnob = 1;
    int showRange = 1;
    int showSections = 1;
    std::vector<int> tags;
    int selectionStart = -1;
    int selectionEnd = -1;

private:
    int Margin1() const { return sliderType == 0 ? marginStart : 0; }
    int Margin2() const { return sliderType == 0 ? marginEnd : 0; }
    int TrackLength() const;
    void DrawRange(int a, int b, YXSubBitmap* rangeImage, YXSubBitmap* startKnob, YXSubBitmap* endKnob);
    void DrawSections();
    void Report(int which, int value);
    int ValueUnderPointer(int x, int y, bool* hotTagChanged);
};
