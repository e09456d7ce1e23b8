// Small services of the main window: the position as a percentage of the
// media for the seek notices, the seek bar once the source has indexed its
// file, and the speech object that reads notices and subtitles aloud.

#include "mainwnd/BaseWnd.h"

#include "dialogs/TextToSpeech.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/text/Format.h"
#include "skin/YXConSlider.h"

std::wstring CBaseWnd::GetPositionPercentText(double seconds) {
    if (!HasGraphObject()) return {};
    const double t = seconds < 0 ? GetPositionSeconds() : seconds;
    const double d = GetDurationSeconds();
    if (t < 0 || static_cast<long long>(d) < 1) return L"(0.0%)";
    return vek::text::FormatPrintf(L"(%.1f%%)", {t * 100.0 / d});
}

void CBaseWnd::RefreshSeekRangeAfterIndex(int durationSeconds) {
    auto* bar = SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
    if (!bar || !HasGraphObject()) return;
    // Unset (no media yet) or already valid: nothing to correct.
    if (bar->minimum == -1 && bar->maximum == -1) return;
    if (bar->minimum == 0 && bar->maximum > 0) return;
    bar->minimum = 0;
    bar->maximum = durationSeconds;
    bar->reverse = 0;
    bar->position = 0;
    bar->selectionStart = -1;
    bar->selectionEnd = -1;
    bar->UpdateLayout(1);
    InvalidateSkinControl(bar);
}

void CBaseWnd::CreateTextToSpeech() {
    if (m_pTextToSpeech) return;
    m_ownTextToSpeech = {new CTextToSpeech(m_hWnd), [](CTextToSpeech* speech) { delete speech; }};
    m_pTextToSpeech = m_ownTextToSpeech.get();
    ApplyTtsSettings();
}

void CBaseWnd::SpeakText(const std::wstring& text) {
    if (m_pTextToSpeech) m_pTextToSpeech->Speak(text);
}
