#pragma once
// The control kinds a skin description names by element ("StaticControl",
// "ButtonControl" ...): one row per kind with the function that makes the
// control. Elements that no row names go to the factories the owner registers
// on the window. A kind added to the framework adds its row to the table in
// YXControlKinds.cpp.

#include <string_view>

class YXConBase;
class YXWindowMain;

struct YXControlKind {
    const wchar_t* element;
    YXConBase* (*create)(YXWindowMain* window);
    // Load errors of these kinds carry "element(detail)"; the others the detail alone.
    bool elementInDetail;
    // Runs after the control and its nested controls have loaded (the page
    // container learns its pages, a mouse-over static attaches); may be null.
    void (*afterLoad)(YXWindowMain* window, YXConBase* control);
};

// The row of an element name, or null.
const YXControlKind* FindControlKind(std::wstring_view element);
