#pragma once
// Checks the Subtitles and the Messages pages share: both edit a font record
// the same way, with their own controls and settings.

#include "tests/prefs/PrefsTestSupport.h"

#include <functional>
#include <span>

namespace prefs_test {

// A main window that keeps the font records it is given and, like the
// player's, works out a size when auto size is on.
class StyleKeepingMainWnd : public FakeMainWnd {
public:
    std::vector<SFontStyle> fonts;
    bool SetMessageFont(const SFontStyle* style) override;
    void SetMessageAutoSize(BOOL on, int charsPerLine) override;
    bool SetSubtitleFont(const SFontStyle* style) override;
    int SetSubtitleAutoSize(BOOL on, int charsPerLine) override;
};

// The Subtitles and Messages pages (pages 0 and 1 of the subtitle category).
class FontStylePageFixture : public PrefsFixture {
protected:
    // Opens the frame on the page, runs the body on its window, closes it.
    void OpenStylePage(int index, const std::function<void(HWND)>& body);
    static std::wstring TextOf(HWND page, int id);
};

// Opens the page, runs the body on its window and closes the frame.
using WithPageFn = std::function<void(const std::function<void(HWND)>&)>;

struct FontStylePageIds {
    int inPictureRadio, onOverlayRadio, sizeEdit, sizeSpin, charsEdit;
    int* drawType; // the stored display method
    int* autoSize;
};

struct FontStyleEnablingCase {
    int renderer, drawType, autoSize;
    bool overlayOn, alphaOn;
};

// For each case: the method radios follow the stored method, the overlay
// radio is on only with an overlay renderer, the opacity controls as the case
// says, and auto size swaps the size box for the characters box.
void CheckFontStyleEnabling(const WithPageFn& withPage, const FontStylePageIds& ids,
                            std::span<const FontStyleEnablingCase> cases);

// Choosing "in the picture" with `renderer` and the overlay method stored
// turns the opacity controls on at once.
void CheckPictureMethodEnablesOpacity(const WithPageFn& withPage, const FontStylePageIds& ids, int renderer);

} // namespace prefs_test
