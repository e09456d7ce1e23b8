// The table of control kinds by element name.

#include "skin/YXControlKinds.h"

#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/YXConEdit.h"
#include "skin/YXConFlash.h"
#include "skin/YXConListBox.h"
#include "skin/YXConMarquee.h"
#include "skin/YXConPage.h"
#include "skin/YXConPopupMenuButton.h"
#include "skin/YXConRating.h"
#include "skin/YXConSlider.h"
#include "skin/YXConSplitter.h"
#include "skin/YXConStatic.h"
#include "skin/YXConStaticFade.h"
#include "skin/YXConToggleSwitch.h"
#include "skin/YXWindowMain.h"

namespace {

template <class T> YXConBase* Make(YXWindowMain* window) {
    return new T(window);
}

// The container learns its pages once they are loaded.
void CollectContainerPages(YXWindowMain*, YXConBase* control) {
    static_cast<YXConPageContainer*>(control)->CollectPages();
}

// A mouse-over static joins the window's mouse-over list and hides what it holds.
void AttachMouseOver(YXWindowMain* window, YXConBase* control) {
    window->AddMouseOverControl(control);
    static_cast<YXConStaticMouseOver*>(control)->InitChildren();
}

// Kinds from "StaticControl" to "WindowControl" carry "element(detail)" in their load errors.
const YXControlKind kKinds[] = {
    {L"StaticControl", &Make<YXConStatic>, true, nullptr},
    {L"StaticFadeControl", &Make<YXConStaticFade>, true, nullptr},
    {L"PageContainerControl", &Make<YXConPageContainer>, true, &CollectContainerPages},
    {L"PageControl", &Make<YXConPage>, true, nullptr},
    {L"ImageFrameControl", &Make<YXConImageFrame>, true, nullptr},
    {L"StaticMouseOverControl", &Make<YXConStaticMouseOver>, true, &AttachMouseOver},
    {L"SplitterControl", &Make<YXConSplitter>, true, nullptr},
    {L"ButtonControl", &Make<YXConButton>, true, nullptr},
    {L"PopupMenuButtonControl", &Make<YXConPopupMenuButton>, true, nullptr},
    {L"SliderControl", &Make<YXConSlider>, true, nullptr},
    {L"WindowControl", &Make<YXConWindow>, true, nullptr},
    {L"ListBoxControl", &Make<YXConListBox>, false, nullptr},
    {L"MarqueeControl", &Make<YXConMarquee>, false, nullptr},
    {L"Rgn", &Make<YXConRgn>, false, nullptr},
    {L"XSplitterControl", &Make<YXConXSplitter>, false, nullptr},
    {L"BrowserControl", &Make<YXConBrowser>, false, nullptr},
    {L"RatingControl", &Make<YXConRating>, false, nullptr},
    {L"ToggleControl", &Make<YXConToggleSwitch>, false, nullptr},
    {L"FlashControl", &Make<YXConFlash>, false, nullptr},
    {L"EditControl", &Make<YXConEdit>, false, nullptr},
};

} // namespace

const YXControlKind* FindControlKind(std::wstring_view element) {
    for (const YXControlKind& k : kKinds)
        if (element == k.element) return &k;
    return nullptr;
}
