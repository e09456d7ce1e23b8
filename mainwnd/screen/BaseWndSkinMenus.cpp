// The skin's small value buttons and their pop-up menus: audio stream,
// subtitle language, aspect ratio, subtitle size and font, seek steps and
// touch-gesture actions; the subtitle reset commands and sliders; the pop-up
// panel that a button toggles.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/gdi/FontFaces.h"
#include "platform/ui/AfxCmn.h"
#include "skin/YXConSlider.h"
#include "skin/YXWindowMain.h"
#include "subtitle/ISubtitle.h"

#include <algorithm>

namespace skin_menus {

std::wstring MenuText(const wchar_t* key) {
    return CUILanguage::GetInstance().GetText(key, L"MENU");
}

// Asks Windows rather than the skin object's own visible field. IsWindowVisible also needs the
// parent windows to be visible, so a panel inside a hidden parent counts as not shown.
bool ChildShown(const YXWindowMain* w) {
    return w && w->m_hWnd && ::IsWindowVisible(w->m_hWnd);
}

} // namespace skin_menus

// ---- audio streams ----

void CBaseWnd::BuildSkinAudioStreamMenu(CMenu* menu) {
    if (!menu) return;
    if (!HasGraphObject()) {
        // Position 0 is removed twice because the second entry moves up once the first is gone;
        // this takes the first two entries off the menu.
        menu->RemoveMenu(0, MF_BYPOSITION);
        menu->RemoveMenu(0, MF_BYPOSITION);
        return;
    }
    const int count = GraphAudioStreamCount();
    const int current = GraphCurrentAudioStream();
    if (count < 1) return;
    // Stream i gets command id 50200 + i, and the ids must stay within 50200 to 50289, so at most
    // 90 streams are listed and any beyond that are left out.
    for (int i = 0; i < count && 50200 + i <= 50289; ++i) {
        std::wstring name;
        // A stream whose name can't be read still gets an entry, labelled with its zero-based
        // number, so the ids stay in step with the stream indexes.
        if (!GraphAudioStreamName(i, name))
            name = vek::text::FormatPrintf(mainwnd::StringTable(L"lang_AudioDevice"), {i});
        menu->AppendMenu(MF_STRING, 50200 + i, name.c_str());
    }
    menu->CheckMenuRadioItem(0, static_cast<UINT>(count), static_cast<UINT>(current), MF_BYPOSITION);
}

void CBaseWnd::UpdateAudioStreamText() {
    if (!HasGraphObject() || !SkinControl(CID_SELECT_AUDIO_LIST)) return;
    std::wstring name;
    // A failed read is treated like an empty name: whatever the call left in the string is dropped
    // and the lang_NoAudio text is shown instead.
    if (!GraphAudioStreamName(GraphCurrentAudioStream(), name)) name.clear();
    if (name.empty()) name = mainwnd::StringTable(L"lang_NoAudio");
    SetSkinText(CID_SELECT_AUDIO_LIST, name);
}

// ---- subtitle languages ----

void CBaseWnd::BuildSkinSubtitleLanguageMenu(CMenu* menu) {
    if (!menu) return;
    // With no subtitle the whole menu is replaced by a single entry that carries the find command,
    // so none of the language slots handled below remain.
    if (!m_pSubtitle) {
        while (menu->GetMenuItemCount() > 0) menu->RemoveMenu(0, MF_BYPOSITION);
        const std::wstring text =
            mainwnd::StringTable(L"lang_SubLangNoSub") + L" (" + skin_menus::MenuText(L"ID_FIND_SUBTITLE") + L")";
        menu->AppendMenu(MF_STRING, ID_FIND_SUBTITLE, text.c_str());
        return;
    }
    const auto names = CollectSubtitleLanguageNames(m_pSubtitle);
    // Records whether a listed language took the radio mark; the fallbacks at the end choose
    // another entry when none did.
    bool matched = false;
    if (!names.empty()) {
        // The menu comes with ten fixed slots, ID_SUB_LANG_00 to ID_SUB_LANG_00 + 9. With three
        // names, slots 0 to 2 are relabelled and slots 3 to 9 removed; names past the tenth are
        // not listed. An empty list skips the loop and leaves the slots as they were.
        for (int i = 0; i < 10; ++i) {
            const UINT id = ID_SUB_LANG_00 + i;
            if (i < static_cast<int>(names.size())) {
                menu->ModifyMenu(id, MF_BYCOMMAND | MF_STRING, id, names[i].second.c_str());
                if (names[i].first == g_setting.nSubLanguage) {
                    menu->CheckMenuRadioItem(ID_SUB_LANG_00, ID_SUB_LANG_00 + 9, id, MF_BYCOMMAND);
                    matched = true;
                }
            } else {
                menu->RemoveMenu(id, MF_BYCOMMAND);
            }
        }
    }
    // The "all" and "keep" entries stay only for a subtitle that is not embedded and is of kind 1.
    // Otherwise they go, along with the first two separators.
    if (m_bEmbeddedSubtitle || m_pSubtitle->GetKind() != 1) {
        menu->RemoveMenu(ID_SUB_LANG_ALL, MF_BYCOMMAND);
        menu->RemoveMenu(ID_SUB_LANG_KEEP, MF_BYCOMMAND);
        // The index advances only past entries that stay, because a removal moves the next entry
        // into the same position. The loop ends after two separators or at the end of the menu,
        // whichever comes first.
        for (int removed = 0, i = 0; removed < 2 && i < menu->GetMenuItemCount();) {
            if (menu->GetMenuState(i, MF_BYPOSITION) & MF_SEPARATOR) {
                menu->RemoveMenu(i, MF_BYPOSITION);
                ++removed;
            } else {
                ++i;
            }
        }
        // With no match for the saved language the first slot is marked, just as
        // UpdateSubtitleLanguageText falls back to the first name.
        if (!matched) menu->CheckMenuRadioItem(ID_SUB_LANG_00, ID_SUB_LANG_00 + 9, ID_SUB_LANG_00, MF_BYCOMMAND);
    } else if (g_setting.nSubLanguage == 0 || !matched) {
        // The radio range holds this one entry, so the call sets its mark without touching the
        // language slots.
        menu->CheckMenuRadioItem(ID_SUB_LANG_ALL, ID_SUB_LANG_ALL, ID_SUB_LANG_ALL, MF_BYCOMMAND);
    }
}

// Makes the same choice as the marks in BuildSkinSubtitleLanguageMenu, so a change to the fallback
// rules in one has to be made in the other. The search has no early exit: if an id occurs twice,
// the last name wins.
void CBaseWnd::UpdateSubtitleLanguageText() {
    if (!SkinControl(CID_SELECT_SUB_LIST)) return;
    if (!m_pSubtitle) {
        SetSkinText(CID_SELECT_SUB_LIST, mainwnd::StringTable(L"lang_SubLangNoSub"));
        return;
    }
    const auto names = CollectSubtitleLanguageNames(m_pSubtitle);
    std::wstring name;
    for (const auto& [id, text] : names)
        if (id == g_setting.nSubLanguage) name = text;
    if (m_bEmbeddedSubtitle || m_pSubtitle->GetKind() != 1) {
        if (name.empty() && !names.empty()) name = names.front().second;
    } else if (g_setting.nSubLanguage == 0 || name.empty()) {
        name = skin_menus::MenuText(L"ID_SUB_LANG_ALL");
    }
    SetSkinText(CID_SELECT_SUB_LIST, name);
}

// ---- aspect ratio, subtitle size and font ----

void CBaseWnd::UpdateAspectRatioText(const std::wstring* text) {
    if (!SkinControl(CID_RATIO)) return;
    // A caller's text is shown as it is; a null pointer means the label is looked up from the
    // saved ratio.
    if (text) {
        SetSkinText(CID_RATIO, *text);
        return;
    }
    // The saved pair must equal a table pair exactly; the quotient is not compared. 185 and 100
    // find the fourth label, but 8 and 6 would not count as 4 and 3, and an unlisted pair leaves
    // the button text empty.
    static const struct {
        int cx, cy;
        const wchar_t* key;
    } kRatios[] = {{0, 0, L"lang_VidRateString1"},     {4, 3, L"lang_VidRateString2"},
                   {16, 9, L"lang_VidRateString3"},    {185, 100, L"lang_VidRateString4"},
                   {235, 100, L"lang_VidRateString5"}, {100, 100, L"lang_VidRateString6"}};
    std::wstring name;
    for (const auto& r : kRatios) {
        if (g_setting.sizeRatio.cx == r.cx && g_setting.sizeRatio.cy == r.cy) {
            name = mainwnd::StringTable(r.key);
            break;
        }
    }
    SetSkinText(CID_RATIO, name);
}

void CBaseWnd::UpdateSubtitleControls() {
    // The subtitle sliders work in percent (the size from smallest to
    // largest, the positions across and down the picture); a slider left
    // without its range shows an empty track.
    for (UINT id : {CID_SLIDER_SUB_SIZE, CID_SLIDER_SUB_SIZE + 1, CID_SLIDER_SUB_SIZE + 2}) {
        auto* slider = SkinControlAs<YXConSlider>(id);
        // A slider that already has its range is skipped, which spares a layout and a redraw on
        // each refresh.
        if (!slider || (slider->minimum == 0 && slider->maximum == 100)) continue;
        slider->minimum = 0;
        slider->maximum = 100;
        slider->UpdateLayout(1);
        InvalidateSkinControl(slider);
    }
    if (SkinControl(CID_SLIDER_SUB_SIZE)) SetSkinSliderPos(CID_SLIDER_SUB_SIZE, GetSubtitleSizeSliderPos());
    SetSkinSliderPos(CID_SLIDER_SUB_SIZE + 1, g_setting.subPosX);
    SetSkinSliderPos(CID_SLIDER_SUB_SIZE + 2, g_setting.subPosY);
    if (SkinControl(CID_SUB_SIZE)) {
        // The lower bound of 1 keeps a zero or negative setting out of the division below.
        const int chars = std::max(g_setting.nCharsInSubLine, 1);
        // 44 characters a line stand for 100 percent, and fewer characters mean larger text. The
        // 1.5 step of OnSubtitleSizeCommand stores 44 / 1.5 = 29 after truncation, which reads
        // back as 151, so that value is shown as 150.
        int percent = static_cast<int>(44.0 / chars * 100.0);
        if (percent == 151) percent = 150;
        SetSkinText(CID_SUB_SIZE, vek::text::FormatPrintf(L"%d%%", {percent}));
    }
    // The face as the preferences show it: the installed family that draws it
    // (a Windows face such as "Arial" is drawn by its stand-in).
    const std::wstring face = g_setting.subFontStyle.szFont;
    const std::wstring family = vek::gdi::InstalledFamilyForFace(face);
    SetSkinText(IDR_POPUP_SUB_FONT, family.empty() ? face : family);
}

void CBaseWnd::OnSeekStepCommand(UINT id) {
    static const int kSmall[] = {5, 10, 20, 30, 60};
    static const int kBig[] = {10, 30, 60, 120, 300};
    // The offset from the first id of each range is the table index: 4536 sets dwSeekValue1 to
    // kSmall[2], which is 20. An id outside both ranges changes nothing and skips the refresh.
    if (id >= 4534 && id <= 4538)
        g_setting.dwSeekValue1 = kSmall[id - 4534];
    else if (id >= 4609 && id <= 4613)
        g_setting.dwSeekValue2 = kBig[id - 4609];
    else
        return;
    UpdateSeekStepTexts();
}

void CBaseWnd::OnSubtitleSizeCommand(UINT id) {
    // The check keeps the index inside the seven factors. Id 4541 means half size and gives 88
    // characters a line; 4547 means double size and gives 22.
    if (id < 4541 || id > 4547) return;
    static const double kFactors[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    SetSubtitleAutoSize(1, static_cast<int>(44 / kFactors[id - 4541]));
    UpdateSubtitleControls();
}

void CBaseWnd::OnSubtitleFontCommand(UINT id) {
    if (id < 4603 || id > 4607) return;
    static const wchar_t* const kKeys[] = {L"ID_SUB_FONT1", L"ID_SUB_FONT2", L"ID_SUB_FONT3", L"ID_SUB_FONT4",
                                           L"ID_SUB_FONT5"};
    SFontStyle style;
    // Starting from the current style means only the face name changes and the other copied
    // attributes carry over.
    style.CopyFrom(g_setting.subFontStyle);
    // The face name is the menu text itself, so the language entries under these keys must hold
    // usable font names.
    style.SetFaceName(skin_menus::MenuText(kKeys[id - 4603]));
    SetSubtitleFont(&style);
    g_setting.bUseThemeFont = 0;
    UpdateSubtitleControls();
}

void CBaseWnd::OnSubtitleResetCommand(UINT id) {
    switch (id) {
    case 33207:
        // Only the value belonging to the active sizing mode is reset: characters per line when
        // sizing is automatic, the font size otherwise.
        if (g_setting.bSubAutoSize)
            g_setting.nCharsInSubLine = 44;
        else
            g_setting.subFontStyle.Size = 26;
        UpdateSubtitleControls();
        SetSubtitleSize(44, 26);
        break;
    case 33208:
        // Positions are percentages, so 50 is the middle across the picture; the vertical position
        // is passed on unchanged.
        g_setting.subPosX = 50;
        SetSubtitlePosition(50, g_setting.subPosY, 1);
        UpdateSubtitleControls();
        break;
    case 33209:
        // 90 percent down puts the text near the bottom of the picture, and the horizontal
        // position is kept.
        g_setting.subPosY = 90;
        SetSubtitlePosition(g_setting.subPosX, 90, 1);
        UpdateSubtitleControls();
        break;
    default:
        break;
    }
}

// ---- touch gestures ----

void CBaseWnd::OnTouchGestureCommand(UINT id) {
    // Each setting stores the offset from the first id of its range, and UpdateTouchGestureTexts
    // uses that number as a table index. Id 4565 stores 2 in nTGOneHorz, which shows
    // lang_TouchBigFFRew. The order of the ids and of the text tables must therefore change
    // together.
    if (id >= 4558 && id <= 4562)
        g_setting.nTGOneVert = static_cast<int>(id - 4558);
    else if (id >= 4563 && id <= 4569)
        g_setting.nTGOneHorz = static_cast<int>(id - 4563);
    else if (id >= 4580 && id <= 4584)
        g_setting.nTGTwoVert = static_cast<int>(id - 4580);
    else if (id >= 4585 && id <= 4591)
        g_setting.nTGTwoHorz = static_cast<int>(id - 4585);
    else if (id >= 4592 && id <= 4594)
        g_setting.nTGTwoTab = static_cast<int>(id - 4592);
    else
        return;
    UpdateTouchGestureTexts();
}

void CBaseWnd::UpdateTouchGestureTexts() {
    static const wchar_t* const kVertical[] = {L"lang_TouchVolumControl", L"lang_TouchVolumControlInverse",
                                               L"lang_TouchPlayRate", L"lang_TouchPlayRateInverse",
                                               L"lang_TouchDisable"};
    static const wchar_t* const kHorizontal[] = {L"lang_TouchFFRew",          L"lang_TouchFFRewInverse",
                                                 L"lang_TouchBigFFRew",       L"lang_TouchBigFFRewInverse",
                                                 L"lang_TouchNextPrev",       L"lang_TouchNextPrevInverse",
                                                 L"lang_TouchDisable"};
    static const wchar_t* const kTap[] = {L"lang_TouchFullScreen", L"lang_TouchCapture", L"lang_TouchDisable"};
    // The tables arrive as plain pointers, so the count in each call below must match its table's
    // length.
    auto set = [&](UINT id, int index, const wchar_t* const* keys, int count) {
        if (!SkinControl(id)) return;
        // A saved index outside the table gives an empty text instead of a read past its end.
        SetSkinText(id, index >= 0 && index < count ? mainwnd::StringTable(keys[index]) : std::wstring());
    };
    set(CID_ONE_VERTICAL, g_setting.nTGOneVert, kVertical, 5);
    set(CID_TWO_VERTICAL, g_setting.nTGTwoVert, kVertical, 5);
    set(CID_ONE_HORIZON, g_setting.nTGOneHorz, kHorizontal, 7);
    set(CID_TWO_HORIZON, g_setting.nTGTwoHorz, kHorizontal, 7);
    set(CID_TWO_TAB, g_setting.nTGTwoTab, kTap, 3);
}

// ---- the pop-up panel ----

void CBaseWnd::OnPopupPanelToggle() {
    YXWindowMain* panel = SkinChildWindow(mainwnd::kSkinPopupPanel);
    if (!panel || !panel->m_hWnd) return;
    if (skin_menus::ChildShown(panel)) {
        // The skin object's field and the real window are changed together here and in the show
        // branch, so the two do not drift apart.
        panel->visible = 0;
        ::ShowWindow(panel->m_hWnd, SW_HIDE);
        return;
    }
    panel->visible = 1;
    ::ShowWindow(panel->m_hWnd, SW_SHOW);
    // Without the button there is nothing to align to, and the panel, already shown, stays where
    // it was.
    YXConBase* button = SkinControl(4602);
    if (!button) return;
    RECT b{}, client{};
    button->GetScreenRect(&b);
    ::GetClientRect(panel->m_hWnd, &client);
    const int buttonWidth = b.right - b.left, width = client.right, height = client.bottom;
    // A panel wider than the button is centred on it: a button at 100, 40 wide, with a panel 200
    // wide gives 100 - 160 / 2 = 20. A narrower panel lines up with the button's left edge. Its
    // top is set one panel height above the button, so it opens upwards.
    const int left = width > buttonWidth ? b.left - (width - buttonWidth) / 2 : b.left;
    ::SetWindowPos(panel->m_hWnd, nullptr, left, b.top - height, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBaseWnd::OnPopupPanelOverlay() {
    // Screen mode 0 or below has no overlay to adjust, so the call ends here.
    if (g_setting.nScreenMode <= 0) return;
    // The first two overlay flags follow the panel's actual visibility, so this has to run after
    // any toggle it should reflect.
    const int v = skin_menus::ChildShown(SkinChildWindow(mainwnd::kSkinPopupPanel)) ? 1 : 0;
    ShowOverlayPanels(v, v, 0, 0, 1, 0);
}
