// The table of control kinds by element name.

#include "skin/YXControlKinds.h"

#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/YXConEdit.h"
#include "skin/YXConListBox.h"
#include "skin/YXConSlider.h"
#include "skin/YXConStatic.h"
#include "skin/YXWindowMain.h"

namespace {

template <class T> YXConBase* Make(YXWindowMain* window) {
    return new T(window);
}

// Kinds from "StaticControl" to "WindowControl" carry "element(detail)" in their load errors.
const YXControlKind kKinds[] = {
    {L"StaticControl", &Make<YXConStatic>, true, nullptr},
    {L"ButtonControl", &Make<YXConButton>, true, nullptr},
    {L"SliderControl", &Make<YXConSlider>, true, nullptr},
    {L"WindowControl", &Make<YXConWindow>, true, nullptr},
    {L"ListBoxControl", &Make<YXConListBox>, false, nullptr},
    {L"BrowserControl", &Make<YXConBrowser>, false, nullptr},
    {L"EditControl", &Make<YXConEdit>, false, nullptr},
};

} // namespace

const YXControlKind* FindControlKind(std::wstring_view element) {
    for (const YXControlKind& k : kKinds)
        if (element == k.element) return &k;
    return nullptr;
}
