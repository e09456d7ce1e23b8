#pragma once
// The part the Subtitles and the Messages pages share: a font record edited
// through a face list, a size box, a bold box, a quality list, auto size with
// its characters per line, three colour swatches with opacity sliders that
// can be locked together, and the outline and shadow boxes. Every change goes
// to the main window at once; the page says which record it edits and which
// main-window calls store it.

#include "lang/ResourceIds.h"
#include "common/FontStyle.h"
#include "skin/controls/YColorStatic.h"
#include "skin/controls/YFontCombo.h"
#include "skin/controls/YNumEdit.h"
#include "skin/controls/YPropertyPage.h"

#include "platform/ui/Afx.h"

#include <span>

// A number box with its spin, range and step.
struct FontStyleNumber {
    int edit, spin;
    float low, high, step;
};

// What tells one font-style page from the other: its controls, its stored
// settings and its list texts.
struct FontStyleBinding {
    int fontList, qualityList, boldCheck, autoSizeCheck;
    int inPictureRadio, onOverlayRadio;
    const wchar_t* qualityKeys[2];
    // The page's number boxes; the first four are the size, the characters
    // per line, the outline width and the shadow depth, in that order.
    std::span<const FontStyleNumber> numbers;
    SFontStyle* style;
    int* autoSize;
    int* charsPerLine;
    int* drawType;
};

class CFontStylePage : public YPropertyPage {
public:
    // Where the shared boxes stand in the page's number table.
    enum SharedNumber { kFontSize, kFontChars, kFontOutline, kFontShadow, kFontSharedNumbers };
    static constexpr int kMaxNumbers = 10;
    // The colour swatches and opacity sliders: body, outline, shadow.
    static constexpr int kSwatchIds[3] = {IDC_ST_COLOR_BODY, IDC_ST_COLOR_OUTLINE, IDC_ST_COLOR_SHADOW};
    static constexpr int kAlphaSliderIds[3] = {IDC_SD_ALPHA_BODY, IDC_SD_ALPHA_OUTLINE, IDC_SD_ALPHA_SHADOW};

    CFontStylePage(UINT dialogId, const FontStyleBinding& binding);
    BOOL OnInitDialog() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

    // The main-window calls of the page.
    virtual void ApplyStyle(const SFontStyle& style) = 0;
    virtual void SetRenderMode(int mode) = 0;
    // Turns auto size on or off for the characters per line in the box and
    // shows the size the main window works out.
    virtual void AutoSize(BOOL on) = 0;
    // Whether the opacity sliders mean anything with the renderer and method.
    virtual bool AlphaAdjustable() const = 0;
    // A typed number; the page's own boxes go here, the shared ones to
    // SharedEditChanged.
    virtual void EditChanged(int id) = 0;

    // Sends the shared box `id` (size, outline or shadow); false for another.
    bool SharedEditChanged(int id);
    void UpdateEnabling();
    SFontStyle CurrentStyle() const;
    static bool RendererHasOverlay();
    int NumberOf(int index);

    YNumSpinCtrl m_spins[kMaxNumbers];
    bool m_initialised = false;

private:
    void FillQuality();
    void PickColor(int index);
    void AlphaLinkClicked();

    FontStyleBinding m_binding;
    YFontCombo m_fonts;
    YColorStatic m_swatches[3];
    YNumEdit m_edits[kMaxNumbers];
    DECLARE_DYNAMIC(CFontStylePage)
    DECLARE_MESSAGE_MAP()
};
