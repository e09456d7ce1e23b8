// The font-record editing shared by the Subtitles and the Messages pages.

#include "prefs/FontStylePage.h"

#include "prefs/SettingPages.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/gdi/FontFaces.h"
#include "platform/ui/AfxDlgs.h"

#include <algorithm>
#include <cwctype>

namespace font_style_page {

// Works on its own copy, one character at a time, so the length stays the same and two lowered
// names can be compared by prefix or as a whole.
std::wstring LowerFaceText(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

} // namespace font_style_page

IMPLEMENT_DYNAMIC(CFontStylePage, YPropertyPage)

BEGIN_MESSAGE_MAP(CFontStylePage, YPropertyPage)
ON_WM_SHOWWINDOW()
ON_WM_HSCROLL()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

CFontStylePage::CFontStylePage(UINT dialogId, const FontStyleBinding& binding)
    : YPropertyPage(dialogId), m_binding(binding) {}

// Reads the setting on each call, so the answer follows a renderer chosen after the page was
// built.
bool CFontStylePage::RendererHasOverlay() {
    const int r = g_setting.iVideoRenderer;
    return r == 1 || r == 6 || r == 7 || r == 8;
}

// The cast drops a fraction, so 26.9 gives 26. The outline and shadow boxes are read with GetPos
// directly because their fractions count.
int CFontStylePage::NumberOf(int index) {
    return static_cast<int>(m_spins[index].GetPos());
}

// Row 0 stands for a Blur of 0 and row 1 for any other value; OnCommand maps the rows back the
// same way. The row comes from the stored style, so refilling after a language change keeps the
// selection.
void CFontStylePage::FillQuality() {
    prefs_page::FillList(this, m_binding.qualityList, {m_binding.qualityKeys[0], m_binding.qualityKeys[1]},
                         m_binding.style->Blur ? 1 : 0);
}

BOOL CFontStylePage::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, GetDialogId());
    FillQuality();
    m_fonts.SubclassDlgItem(m_binding.fontList, this);
    m_fonts.FillFontList();
    // The edit and spin arrays hold kMaxNumbers controls, so a longer number table is cut here
    // instead of running past their end.
    const int numbers = std::min(static_cast<int>(m_binding.numbers.size()), kMaxNumbers);
    for (int i = 0; i < numbers; ++i) {
        const FontStyleNumber& number = m_binding.numbers[static_cast<size_t>(i)];
        m_edits[i].SubclassDlgItem(number.edit, this);
        m_spins[i].SubclassDlgItem(number.spin, this);
        m_spins[i].SetBuddyEdit(&m_edits[i]);
        m_spins[i].SetRange(number.low, number.high);
        m_spins[i].SetStep(number.step);
    }
    for (int i = 0; i < 3; ++i)
        m_swatches[i].SubclassDlgItem(kSwatchIds[i], this);
    // The first face that starts with the stored one, without case.
    const std::wstring face = font_style_page::LowerFaceText(m_binding.style->szFont);
    const int count = m_fonts.GetCount();
    int selection = -1;
    // An empty stored name would match the first row as a prefix, so it skips the search. The
    // match takes list order: "arial" also fits "Arial Black" if that row comes before "Arial".
    for (int i = 0; i < count && selection < 0 && !face.empty(); ++i) {
        std::wstring text;
        m_fonts.GetLBText(i, text);
        if (font_style_page::LowerFaceText(text).compare(0, face.size(), face) == 0) selection = i;
    }
    // A Windows face that is not installed (the stored default "Arial") is
    // drawn with its stand-in: show that one rather than an empty box.
    if (selection < 0 && !face.empty()) {
        // This second search wants the whole name, not a prefix, because the family returned is
        // expected to stand in the list as it is.
        const std::wstring family = font_style_page::LowerFaceText(vek::gdi::InstalledFamilyForFace(face));
        for (int i = 0; i < count && selection < 0 && !family.empty(); ++i) {
            std::wstring text;
            m_fonts.GetLBText(i, text);
            if (font_style_page::LowerFaceText(text) == family) selection = i;
        }
    }
    m_fonts.SetCurSel(selection);

    const SFontStyle& style = *m_binding.style;
    m_spins[kFontSize].SetPos(static_cast<float>(style.Size));
    m_spins[kFontChars].SetPos(static_cast<float>(*m_binding.charsPerLine));
    prefs_page::SetCheck(this, m_binding.autoSizeCheck, *m_binding.autoSize);
    // The box knows two states only: a stored weight of 600 shows as not bold, and a click then
    // stores 700 or 400.
    prefs_page::SetCheck(this, m_binding.boldCheck, style.Weight > 699);
    for (int i = 0; i < 3; ++i) {
        m_swatches[i].SetColor(style.Color[i]);
        // The slider range equals the range of the alpha byte, so positions and stored values need
        // no scaling: 0 is opaque and 255 invisible.
        const int slider = kAlphaSliderIds[i];
        ::SendDlgItemMessageW(m_hWnd, slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
        ::SendDlgItemMessageW(m_hWnd, slider, TBM_SETPOS, TRUE, style.Alpha[i]);
    }
    m_spins[kFontOutline].SetPos(static_cast<float>(style.OutlineWidth));
    m_spins[kFontShadow].SetPos(static_cast<float>(style.ShadowDepth));
    return TRUE;
}

// Size and characters per line exclude each other: with auto size on, the size is worked out from
// the characters, so only that box can be edited.
void CFontStylePage::UpdateEnabling() {
    const bool autoSize = prefs_page::GetCheck(this, m_binding.autoSizeCheck) != 0;
    const FontStyleNumber& size = m_binding.numbers[kFontSize];
    const FontStyleNumber& chars = m_binding.numbers[kFontChars];
    prefs_page::Enable(this, size.edit, !autoSize);
    prefs_page::Enable(this, size.spin, !autoSize);
    prefs_page::Enable(this, chars.edit, autoSize);
    prefs_page::Enable(this, chars.spin, autoSize);
    const bool alpha = AlphaAdjustable();
    for (int id : kAlphaSliderIds)
        prefs_page::Enable(this, id, alpha);
    prefs_page::Enable(this, IDC_CK_ALPHALOCK, alpha);
    // The radios are set from the stored method, not from the last click, so they show what
    // SetRenderMode really left in the settings.
    prefs_page::SetCheck(this, m_binding.inPictureRadio, *m_binding.drawType == 0);
    prefs_page::SetCheck(this, m_binding.onOverlayRadio, *m_binding.drawType != 0);
}

// The renderer may have changed while the page was hidden, so what depends on it is worked out
// again each time the page appears.
void CFontStylePage::OnShowWindow(BOOL show, UINT status) {
    YPropertyPage::OnShowWindow(show, status);
    if (!show) return;
    prefs_page::Enable(this, m_binding.onOverlayRadio, RendererHasOverlay());
    UpdateEnabling();
}

// Gives a handler a full copy in which it changes one field and which it then sends whole through
// ApplyStyle. The stored record is not written here.
SFontStyle CFontStylePage::CurrentStyle() const {
    SFontStyle style;
    style.SetDefaults();
    style.CopyFrom(*m_binding.style);
    return style;
}

void CFontStylePage::PickColor(int index) {
    CColorDialog dialog(m_swatches[index].GetColor(), CC_FULLOPEN | CC_ANYCOLOR, this);
    // A cancelled dialog or an unchanged colour sends nothing to the main window.
    if (dialog.DoModal() != IDOK || dialog.GetColor() == m_swatches[index].GetColor()) return;
    m_swatches[index].SetColor(dialog.GetColor());
    SFontStyle style = CurrentStyle();
    style.Color[index] = dialog.GetColor();
    ApplyStyle(style);
}

// Locking levels the three sliders at their average, so alphas of 0, 0 and 160 all become 53 (160
// / 3, rounded down). Unlocking changes nothing.
void CFontStylePage::AlphaLinkClicked() {
    if (!prefs_page::GetCheck(this, IDC_CK_ALPHALOCK)) return;
    int sum = 0;
    for (int id : kAlphaSliderIds)
        sum += static_cast<int>(::SendDlgItemMessageW(m_hWnd, id, TBM_GETPOS, 0, 0));
    const int average = sum / 3;
    SFontStyle style = CurrentStyle();
    for (int i = 0; i < 3; ++i) {
        ::SendDlgItemMessageW(m_hWnd, kAlphaSliderIds[i], TBM_SETPOS, TRUE, average);
        style.Alpha[i] = static_cast<BYTE>(average);
    }
    ApplyStyle(style);
}

void CFontStylePage::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (code <= 7 && bar && bar->m_hWnd) {
        const int id = ::GetDlgCtrlID(bar->m_hWnd);
        const auto& sliders = kAlphaSliderIds;
        // A control that is not an opacity slider gives index 3 and goes on to the base class
        // only.
        const int index =
            static_cast<int>(std::find(std::begin(sliders), std::end(sliders), id) - std::begin(sliders));
        if (index < 3) {
            SFontStyle style = CurrentStyle();
            // The position is asked from the slider, since the message's own position is
            // meaningful for thumb movements only.
            const int value = static_cast<int>(::SendMessageW(bar->m_hWnd, TBM_GETPOS, 0, 0));
            if (prefs_page::GetCheck(this, IDC_CK_ALPHALOCK)) {
                for (int i = 0; i < 3; ++i) {
                    style.Alpha[i] = static_cast<BYTE>(value);
                    ::SendDlgItemMessageW(m_hWnd, sliders[i], TBM_SETPOS, TRUE, value);
                }
            } else {
                style.Alpha[index] = static_cast<BYTE>(value);
            }
            ApplyStyle(style);
        }
    }
    YPropertyPage::OnHScroll(code, pos, bar);
}

// True means that the id belongs to a shared box, even when nothing was sent for it.
bool CFontStylePage::SharedEditChanged(int id) {
    if (id == m_binding.numbers[kFontSize].edit) {
        const int size = NumberOf(kFontSize);
        // Each keystroke arrives here, so typing 26 passes through 2; sizes below 10 are held back
        // until the number is complete.
        if (size < 10) return true;
        SFontStyle style = CurrentStyle();
        style.Size = size;
        ApplyStyle(style);
    } else if (id == m_binding.numbers[kFontChars].edit) {
        // The stored on/off state is sent again so that the size is worked out anew for the
        // changed character count.
        AutoSize(*m_binding.autoSize);
    } else if (id == m_binding.numbers[kFontOutline].edit) {
        SFontStyle style = CurrentStyle();
        style.OutlineWidth = m_spins[kFontOutline].GetPos();
        ApplyStyle(style);
    } else if (id == m_binding.numbers[kFontShadow].edit) {
        SFontStyle style = CurrentStyle();
        style.ShadowDepth = m_spins[kFontShadow].GetPos();
        ApplyStyle(style);
    } else {
        return false;
    }
    return true;
}

BOOL CFontStylePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (code == EN_CHANGE) {
        EditChanged(id);
        return YPropertyPage::OnCommand(wParam, lParam);
    }
    if (code == CBN_SELCHANGE && id == m_binding.fontList) {
        const int row = m_fonts.GetCurSel();
        if (row >= 0) {
            std::wstring text;
            m_fonts.GetLBText(row, text);
            SFontStyle style = CurrentStyle();
            style.SetFaceName(text);
            ApplyStyle(style);
        }
        return TRUE;
    }
    if (code == CBN_SELCHANGE && id == m_binding.qualityList) {
        const int row = prefs_page::GetSelection(this, m_binding.qualityList);
        if (row >= 0) {
            SFontStyle style = CurrentStyle();
            style.Blur = row == 1 ? 1 : 0;
            ApplyStyle(style);
        }
        return TRUE;
    }
    // Both codes are 0 in Win32, so ordinary button clicks enter here too and fall through when
    // the id is no swatch.
    if (code == STN_CLICKED || code == BN_CLICKED) {
        for (int i = 0; i < 3; ++i)
            if (id == kSwatchIds[i]) {
                PickColor(i);
                return TRUE;
            }
    }
    if (code != BN_CLICKED) return YPropertyPage::OnCommand(wParam, lParam);
    if (id == m_binding.inPictureRadio || id == m_binding.onOverlayRadio) {
        // The mode is stored first, because UpdateEnabling then reads the stored method and asks
        // AlphaAdjustable again.
        SetRenderMode(id == m_binding.inPictureRadio ? 0 : 1);
        UpdateEnabling();
        return TRUE;
    }
    if (id == m_binding.boldCheck) {
        SFontStyle style = CurrentStyle();
        style.Weight = prefs_page::GetCheck(this, m_binding.boldCheck) ? 700 : 400;
        ApplyStyle(style);
        return TRUE;
    }
    if (id == m_binding.autoSizeCheck) {
        AutoSize(prefs_page::GetCheck(this, m_binding.autoSizeCheck));
        UpdateEnabling();
        return TRUE;
    }
    if (id == IDC_CK_ALPHALOCK) {
        AlphaLinkClicked();
        return TRUE;
    }
    return YPropertyPage::OnCommand(wParam, lParam);
}

LRESULT CFontStylePage::OnLanguageChanged(WPARAM, LPARAM) {
    FillQuality();
    return 0;
}
