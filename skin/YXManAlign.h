#pragma once
// The anchoring tree of a skin window: one node per control, each placed in
// its parent's rectangle by its Align kind, sizes and gaps.

#include "skin/SkinTypes.h"

#include "platform/core/WinTypes.h"

#include <memory>
#include <vector>

class YXConBase;

class YXManAlign {
public:
    YXManAlign();
    virtual ~YXManAlign();
    YXManAlign(const YXManAlign&) = delete;
    YXManAlign& operator=(const YXManAlign&) = delete;

    YXManAlign* AddChild(YXConBase* control, const SAlignInfo& info);
    // Places the children in a content of width x height, then their children.
    void Layout(int width, int height);
    // Gaps applied, rectangle stored, control moved, children laid out.
    void Place(int left, int top, int right, int bottom);
    POINT GetOrigin() const;
    int GetRedraw() const;
    YXManAlign* FindChild(const YXConBase* control) const;
    YXManAlign* FindDescendant(const YXConBase* control) const;
    YXConBase* NextChildControl(const YXConBase* control) const;
    const std::vector<std::unique_ptr<YXManAlign>>& Children() const { return children; }

    YXConBase* control = nullptr;
    bool root = false;
    SAlignInfo info{};
    std::vector<std::unique_ptr<YXManAlign>> children;
    YXManAlign* parent = nullptr;
    RECT rect{};
    int redraw = 1;
    int skip = 0;
};
