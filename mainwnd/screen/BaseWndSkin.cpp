// The main window's reads and writes of skin controls: their windows and
// visibility, texts, tooltips and slider values. A control the skin lacks is
// null and every caller skips it.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/IniFunctions.h"
#include "common/PathFunctions.h"
#include "mainwnd/OsdTexts.h"
#include "platform/text/Compare.h"
#include "platform/ui/AfxCmn.h"
#include "skin/SkinList.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConBase.h"
#include "skin/YXConSlider.h"
#include "skin/YXWindowMain.h"

// Finds skin controls by id and reads or changes their state, giving a neutral answer such as
// null, an empty text, a zero rectangle or -1 when there is no control. A control that is itself a
// window supplies its own handle, while others supply the native window attached to them, if there
// is one. Visibility is a flag on the control; changing it posts a refresh to the host window, so
// the repaint comes later. The skin submenu is built together with two arrays, so that menu
// position, array index and command id less 50100 stay equal.
HWND CBaseWnd::SkinControlWindow(UINT id) {
    YXConBase* control = SkinControl(id);
    if (!control) return nullptr;
    if (control->IsWindowControl()) return static_cast<YXWindowMain*>(control)->m_hWnd;
    return control->nativeWindow;
}

bool CBaseWnd::IsSkinControlVisible(UINT id) {
    YXConBase* control = SkinControl(id);
    if (!control || !control->visible) return false;
    HWND window = SkinControlWindow(id);
    // A control without a window is judged by its flag alone. With one, IsWindowVisible also
    // requires the parent windows to be shown.
    return !window || ::IsWindowVisible(window);
}

// The result tells whether the control exists, not whether the text changed; an equal text skips
// SetText.
bool CBaseWnd::SetSkinText(UINT id, const std::wstring& text) {
    YXConBase* control = SkinControl(id);
    if (!control) return false;
    if (control->texts[0] != text) control->SetText(text, 0);
    return true;
}

std::wstring CBaseWnd::SkinText(UINT id) const {
    YXConBase* control = SkinControl(id);
    return control ? control->texts[0] : std::wstring();
}

HWND CBaseWnd::SkinFlashInnerWindow(UINT id) {
    HWND host = SkinControlWindow(id);
    return host ? ::GetWindow(host, GW_CHILD) : nullptr;
}

// The flag is set before the refresh is posted, so the host finds the new state when it handles
// the message.
void CBaseWnd::ShowSkinControl(UINT id, bool show) {
    YXConBase* control = SkinControl(id);
    if (!control) return;
    control->visible = show ? 1 : 0;
    PostSkinRefresh(control);
}

// Reads the flag only, so it can be true while the control's window is hidden, unlike
// IsSkinControlVisible.
bool CBaseWnd::IsSkinControlShownFlag(UINT id) {
    YXConBase* control = SkinControl(id);
    return control && control->visible;
}

void CBaseWnd::SetSkinTooltip(UINT id, const std::wstring& text) {
    if (YXConBase* control = SkinControl(id)) control->SetTooltip(text, 0, nullptr);
}

// -1 marks a missing control, which keeps it apart from one of zero width.
int CBaseWnd::SkinControlWidth(UINT id) {
    YXConBase* control = SkinControl(id);
    return control ? control->Width() : -1;
}

RECT CBaseWnd::SkinControlScreenRect(UINT id) {
    RECT r{};
    if (YXConBase* control = SkinControl(id)) control->GetScreenRect(&r);
    return r;
}

// Returns before the host has handled the message. The control's address travels in it, so the
// control must still exist by then.
void CBaseWnd::PostSkinRefresh(YXConBase* control) {
    if (control && control->host) ::PostMessageW(control->host, WM_YXSKINCONTROL_REFRESHCONTROL, reinterpret_cast<WPARAM>(control), 0);
}

void CBaseWnd::PostSkinRefreshAll(UINT id) {
    // The skin window that holds the control is refreshed as a whole.
    if (YXConBase* control = SkinControl(id)) control->PostRefreshAll();
}

// Sent rather than posted: the call returns only after the host has handled it.
void CBaseWnd::InvalidateSkinControl(YXConBase* control) {
    if (control && control->host) ::SendMessageW(control->host, WM_YXSKINCONTROL_INVALIDCONTROL, reinterpret_cast<WPARAM>(control), 0);
}

// The cast is unchecked, so the id must be one that is bound as a slider; BindSkinControls tests
// the type there.
bool CBaseWnd::IsSkinSliderDragging(UINT id) {
    auto* slider = static_cast<YXConSlider*>(SkinControl(id));
    return slider && slider->draggingKnob != 0;
}

// The first slider found decides, in the order tried. A reversed slider is mirrored within its
// range: with minimum 0, maximum 100 and position 30 the value is 70. -1 means that the skin has
// none of the three.
int CBaseWnd::SkinVolumeValue() {
    for (UINT id : {mainwnd::kSkinVolumeSlider1, mainwnd::kSkinVolumeSlider2}) {
        if (auto* slider = static_cast<YXConSlider*>(SkinControl(id)))
            return slider->reverse ? slider->maximum - slider->position + slider->minimum : slider->position;
    }
    if (auto* slider = static_cast<YXConSlider*>(SkinControl(mainwnd::kSkinVolumeSlider210))) {
        const int value = slider->reverse ? slider->maximum - slider->position + slider->minimum : slider->position;
        // This slider counts the other way from 200, so a value of 150 is reported as 50.
        return 200 - value;
    }
    return -1;
}

namespace {

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return vek::text::CompareNoCase(a, b) == 0;
}

} // namespace

// The skin submenu: the folder skin named in the program's "setting.ini"
// first, then every installed skin, the one in use radio-marked.
void CBaseWnd::BuildSkinMenu(CMenu* skins) {
    // Cleared before the menu is tested, so a null menu leaves both arrays empty rather than
    // stale.
    m_arrSkinNames.clear();
    m_arrSkinFiles.clear();
    if (!skins) return;
    const std::wstring folderSkin = Yul::AppIniReadString(L"GENERAL", L"SKIN_PATH", L"setting.ini");
    const std::wstring skinsFolder = Yul::GetProgramFolder() + L"SKINS/";
    const std::wstring atFolder = mainwnd::StringTable(L"YX_SKIN_AT_FOLDER");
    const std::wstring language = LanguageCodeOf(g_setting.nSettingLanguage);
    auto withoutLabel = [&](std::wstring text) {
        // An empty label would be found at the same place again and again, and the loop below
        // would never end.
        if (atFolder.empty()) return text;
        for (size_t at = text.find(atFolder); at != std::wstring::npos; at = text.find(atFolder, at))
            text.erase(at, atFolder.size());
        return text;
    };
    int checked = -1;
    UINT id = 50100;
    std::wstring folderDisplay;
    if (GetSkinDisplayName(skinsFolder, folderSkin, L"SKIN.XML", atFolder, language, folderDisplay)) {
        skins->InsertMenu(0, MF_BYPOSITION | MF_STRING, id++, withoutLabel(folderDisplay).c_str());
        m_arrSkinNames.push_back(folderSkin);
        m_arrSkinFiles.push_back(L"SKIN.XML");
        if (SameNameIgnoringCase(folderSkin, g_setting.sSkinFileName)) checked = 0;
    } else {
        // Text left by a failed lookup must not match an installed skin in the duplicate test
        // below.
        folderDisplay.clear();
    }
    std::list<SSkinListItem> installed;
    EnumSkins(skinsFolder, L"*.vps", L"SKIN.XML", atFolder, language, installed, false);
    for (const SSkinListItem& item : installed) {
        // Ids 50100 to 50199 allow 100 entries, the folder skin included.
        if (id > 50199) break;
        // Compared before the label is removed, as both names still carry it here. A skipped skin
        // uses up no id, so menu and arrays stay in step.
        if (item.displayName == folderDisplay) continue;
        const std::wstring text = SameNameIgnoringCase(item.entryName, folderSkin)
                                      ? withoutLabel(item.displayName)
                                      : item.displayName;
        const UINT position = id - 50100;
        skins->InsertMenu(position, MF_BYPOSITION | MF_STRING, id, text.c_str());
        m_arrSkinNames.push_back(item.entryName);
        m_arrSkinFiles.push_back(item.descriptionFile);
        // Both names must match, which tells apart entries that share an entry name but differ in
        // description file. A match here replaces the mark given to the folder skin.
        if (SameNameIgnoringCase(item.entryName, g_setting.sSkinFileName) &&
            SameNameIgnoringCase(item.descriptionFile, g_setting.sSkinXmlFileName))
            checked = static_cast<int>(position);
        ++id;
    }
    if (checked >= 0) skins->CheckMenuRadioItem(0, 100, static_cast<UINT>(checked), MF_BYPOSITION);
}
