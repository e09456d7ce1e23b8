// The Audio page: output device and channels, S/PDIF, the ten-band equaliser
// with its presets, the normaliser and the volume limit.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "dialogs/SmallDialogs.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/PropertyBag.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/Interfaces.h"
#include "platform/ui/WinMenus.h"

#include "prefs/SettingDlgMain.h"

#include <cstring>

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// Lays out the audio page, loads its controls from g_setting and passes changes on as the user
// makes them. Equaliser, normaliser and volume-limit changes go straight to the main window,
// channel and S/PDIF changes are stored in g_setting and then posted to it, and a device choice is
// just stored. The ten sliders are the page's working copy of the equaliser: presets are applied
// to them, saved from them and matched against them. Position carries meaning in two places: a
// slider's index here is its band number, and m_deviceNames follows the device combo row by row.
constexpr int kAudioBandSliders[10] = {IDC_SD_EQ01, IDC_SD_EQ02, IDC_SD_EQ03, IDC_SD_EQ04, IDC_SD_EQ05,
                                       IDC_SD_EQ06, IDC_SD_EQ07, IDC_SD_EQ08, IDC_SD_EQ09, IDC_SD_EQ10};
// Parallel to the slider ids: label i is drawn under slider i, so both arrays must change
// together.
constexpr int kAudioBandLabels[10] = {IDC_STATIC_328, IDC_STATIC_329, IDC_STATIC_330, IDC_STATIC_331,
                                      IDC_STATIC_332, IDC_STATIC_333, IDC_STATIC_334, IDC_STATIC_335,
                                      IDC_STATIC_336, IDC_STATIC_337};

// Turns a control id back into a band number. The -1 for any other id is what lets OnVScroll
// ignore scroll messages that do not come from a band slider.
int AudioBandIndex(int sliderId) {
    for (int i = 0; i < 10; ++i)
        if (kAudioBandSliders[i] == sliderId) return i;
    return -1;
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetAudio, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetAudio, YPropertyPage)
ON_WM_SHOWWINDOW()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
ON_CBN_SELCHANGE(IDC_CB_DEVICE, OnDevice)
ON_CBN_SELCHANGE(IDC_CB_CH, OnChannel)
ON_BN_CLICKED(IDC_CK_SPDIF, OnSpdif)
ON_BN_CLICKED(IDC_CK_EQACTIVE, OnEqActive)
ON_BN_CLICKED(IDC_CK_NMACTIVE, OnNmActive)
ON_BN_CLICKED(IDC_CK_NMBOOST, OnNmBoost)
ON_BN_CLICKED(IDC_CK_MAXVOLLIMIT, OnVolumeLimit)
ON_BN_CLICKED(IDC_BTN_EQRESET, OnEqReset)
ON_CBN_SELCHANGE(IDC_CB_EQPRESET, OnEqPresetChosen)
ON_BN_CLICKED(IDC_BTN_EQPRESET, OnEqPresetMenu)
END_MESSAGE_MAP()

void CPageSetAudio::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_AUDIO, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_323);
    b.Group(IDC_STATIC_324, 5, 20, 320, 48);
    b.Label(IDC_STATIC_325, 12, 33, 60);
    b.DropList(IDC_CB_DEVICE, 74, 31, 244, 100);
    b.Label(IDC_ST_CH, 12, 50, 60);
    b.DropList(IDC_CB_CH, 74, 48, 90, 60);
    b.Check(IDC_CK_SPDIF, 176, 49, 142);
    b.Group(IDC_STATIC_326, 5, 72, 320, 110);
    b.Check(IDC_CK_EQACTIVE, 12, 85, 60);
    b.DropList(IDC_CB_EQPRESET, 110, 83, 120, 120);
    b.Push(IDC_BTN_EQPRESET, 234, 82, 44, 14);
    b.Push(IDC_BTN_EQRESET, 282, 82, 36, 14);
    for (int i = 0; i < 10; ++i) {
        // Columns are 31 units apart. Band 0 has x = 14, with its slider at 20 to 36 and its label
        // at 14 to 42, so both are centred on 28. Band 9 has x = 293 and its label ends at 321,
        // just inside the group's right edge at 325.
        const short x = static_cast<short>(14 + i * 31);
        b.Slider(kAudioBandSliders[i], x + 6, 100, 16, 64, true);
        b.Label(kAudioBandLabels[i], x, 167, 28, 8, SS_CENTER);
    }
    b.Group(IDC_STATIC_338, 5, 186, 320, 40);
    b.Check(IDC_CK_NMACTIVE, 12, 198, 60);
    b.Label(IDC_STATIC_339, 76, 199, 30);
    b.Slider(IDC_SD_NMVOLUME, 108, 196, 120, 15);
    b.Check(IDC_CK_NMBOOST, 236, 198, 80);
    b.Check(IDC_CK_MAXVOLLIMIT, 12, 212, 200);
    b.Register();
}

// Hands over the template id alone; the layout behind that id is the one RegisterTemplate
// registers.
CPageSetAudio::CPageSetAudio() : YPropertyPage(static_cast<UINT>(IDD_PAGE_AUDIO)) {}

int CPageSetAudio::GetDialogId() {
    return IDD_PAGE_AUDIO;
}

// The order matters in two places: the sliders get their positions before FillPresets, which
// compares presets with those positions, and UpdateEnabling comes last because it reads the check
// boxes set above it.
BOOL CPageSetAudio::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_AUDIO);
    FillDevices();
    SetCheck(this, IDC_CK_EQACTIVE, g_setting.bActiveEQ);
    // A vertical trackbar has its minimum at the top, so gains are stored with the opposite sign
    // to make up mean louder. A band value of 40 becomes position -40, in the upper half of the
    // range -100 to 100.
    for (int i = 0; i < 10; ++i) {
        ::SendDlgItemMessageW(m_hWnd, kAudioBandSliders[i], TBM_SETRANGE, TRUE, MAKELPARAM(-100, 100));
        ::SendDlgItemMessageW(m_hWnd, kAudioBandSliders[i], TBM_SETPOS, TRUE, -g_setting.sEQValues[i]);
    }
    FillPresets();
    SetCheck(this, IDC_CK_NMACTIVE, g_setting.bActiveNM);
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_NMVOLUME, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_NMVOLUME, TBM_SETPOS, TRUE, g_setting.nNMVolume);
    SetCheck(this, IDC_CK_NMBOOST, g_setting.bNMBoost);
    SetCheck(this, IDC_CK_MAXVOLLIMIT, g_setting.bMaxVolLimit);
    // The setting holds a channel count, not a row: 2 selects row 1, and every other value falls
    // back to row 0. OnChannel does the reverse.
    prefs_page::FillList(this, IDC_CB_CH, {L"IDS_OUTCH_ORIGIN", L"IDS_OUTCH_2CH"}, g_setting.nAudioOutCh == 2 ? 1 : 0);
    SetCheck(this, IDC_CK_SPDIF, g_setting.bAc3Support);
    UpdateEnabling();
    return TRUE;
}

// Rebuilds the combo and m_deviceNames together, adding to both or to neither, so that a row
// number indexes the vector. This relies on the combo appending strings in the order given; a
// sorting style would break the pairing.
void CPageSetAudio::FillDevices() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_CB_DEVICE);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    m_deviceNames.clear();
    const std::wstring systemDefault = prefs_page::Text(L"lang_SystemDefaultSet");
    ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(systemDefault.c_str()));
    // Row 0, the system default, is represented by an empty display name.
    m_deviceNames.emplace_back();
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices))) ||
        !devices)
        return;
    IEnumMoniker* monikers = nullptr;
    const HRESULT found = devices->CreateClassEnumerator(CLSID_AudioRendererCategory, &monikers, 0);
    devices->Release();
    // The test is for S_OK rather than for failure, because an empty device category gives
    // S_FALSE, a success code, with no enumerator.
    if (found != S_OK || !monikers) return;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK && moniker) {
        // The display name identifies the device and is what gets stored; the friendly name read
        // below is just the text shown. The string from GetDisplayName belongs to the caller and
        // is freed with CoTaskMemFree.
        std::wstring displayName;
        LPOLESTR text = nullptr;
        if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &text)) && text) {
            displayName = text;
            CoTaskMemFree(text);
        }
        IPropertyBag* bag = nullptr;
        VARIANT name;
        VariantInit(&name);
        // A device without a readable friendly name is skipped in the combo and in the vector
        // alike, which keeps the rows aligned.
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) &&
            bag && SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR && name.bstrVal) {
            ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.bstrVal));
            m_deviceNames.push_back(displayName);
        }
        // Runs on the failure paths too: the variant was initialised before the read, so clearing
        // it is valid whether or not it holds a string.
        VariantClear(&name);
        if (bag) bag->Release();
        moniker->Release();
        moniker = nullptr;
    }
    monikers->Release();
    int selection = 0;
    // Starts at 1 because row 0 stands for the default. A stored name that matches no listed
    // device, such as one since unplugged, leaves the selection at 0.
    for (size_t i = 1; i < m_deviceNames.size(); ++i)
        if (m_deviceNames[i] == g_setting.sAudioDevDisplayName) selection = static_cast<int>(i);
    if (m_deviceNames.size() > 1) ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// Undoes the sign change made when the position is set: position -40 reads back as 40.
int CPageSetAudio::BandValue(int band) const {
    return -static_cast<int>(::SendDlgItemMessageW(m_hWnd, kAudioBandSliders[band], TBM_GETPOS, 0, 0));
}

// Moves the slider and informs the main window separately, because setting a trackbar's position
// from code sends no scroll message and OnVScroll would not run. Without a main window just the
// slider moves.
void CPageSetAudio::SetBand(int band, int value) {
    ::SendDlgItemMessageW(m_hWnd, kAudioBandSliders[band], TBM_SETPOS, TRUE, -value);
    if (IBaseWndControl* main = MainWnd()) main->SetEqualizerBand(band, value);
}

// Refills the combo and selects the first preset whose ten values equal the current slider
// positions. The sliders must therefore be up to date before the call.
void CPageSetAudio::FillPresets() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_CB_EQPRESET);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    int values[10];
    for (int i = 0; i < 10; ++i) values[i] = BandValue(i);
    // Staying at -1 means that no preset matches; CB_SETCURSEL with -1 then leaves the combo
    // without a selection.
    int selection = -1, index = 0;
    for (const SEQPreset& preset : g_setting.lstEQPresets) {
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(preset.name));
        if (selection < 0 && std::memcmp(preset.band, values, sizeof(values)) == 0) selection = index;
        ++index;
    }
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// Works from the check boxes on screen, not from g_setting, so it is right as soon as a box is
// clicked. The two activating boxes are left enabled here, or the user could not switch a section
// on again.
void CPageSetAudio::UpdateEnabling() {
    const bool eq = GetCheck(this, IDC_CK_EQACTIVE) != 0;
    for (int id : {IDC_CB_EQPRESET, IDC_BTN_EQRESET, IDC_BTN_EQPRESET}) Enable(this, id, eq);
    for (int id : kAudioBandSliders) Enable(this, id, eq);
    const bool normaliser = GetCheck(this, IDC_CK_NMACTIVE) != 0;
    Enable(this, IDC_CK_NMBOOST, normaliser);
    Enable(this, IDC_SD_NMVOLUME, normaliser);
}

void CPageSetAudio::OnShowWindow(BOOL show, UINT status) {
    YPropertyPage::OnShowWindow(show, status);
    if (show) UpdateEnabling();
}

void CPageSetAudio::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    // TB_ENDTRACK marks the end of a movement whose positions have already been reported, so it is
    // skipped. The value is read from the slider because pos is filled in just for thumb dragging,
    // not for keys or clicks on the track.
    if (code != TB_ENDTRACK && bar && bar->m_hWnd) {
        const int band = AudioBandIndex(::GetDlgCtrlID(bar->m_hWnd));
        if (band >= 0)
            if (IBaseWndControl* main = MainWnd()) main->SetEqualizerBand(band, BandValue(band));
    }
    YPropertyPage::OnVScroll(code, pos, bar);
}

void CPageSetAudio::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    // Like every other handler, the level slider leaves the main window
    // alone while there is none.
    if (code != TB_ENDTRACK && bar && bar->m_hWnd && ::GetDlgCtrlID(bar->m_hWnd) == IDC_SD_NMVOLUME)
        if (IBaseWndControl* main = MainWnd())
            main->SetNormalizerLevel(static_cast<int>(::SendMessageW(bar->m_hWnd, TBM_GETPOS, 0, 0)));
    YPropertyPage::OnHScroll(code, pos, bar);
}

// Stores both names of the chosen device: the text shown in the combo and the display name that
// FillDevices looks for when it restores the selection. For row 0 the display name is empty.
void CPageSetAudio::OnDevice() {
    const int row = prefs_page::GetSelection(this, IDC_CB_DEVICE);
    if (row < 0 || row >= static_cast<int>(m_deviceNames.size())) return;
    const int length = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_CB_DEVICE, CB_GETLBTEXTLEN, row, 0));
    // One character more than the length, for the terminator that CB_GETLBTEXT writes; the resize
    // below drops it again. A length of 8 gives a buffer of 9. An error length of -1 is raised to
    // 0 and ends as an empty string.
    std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
    ::SendDlgItemMessageW(m_hWnd, IDC_CB_DEVICE, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max(length, 0)));
    g_setting.sAudioDevFriendlyName = text;
    g_setting.sAudioDevDisplayName = m_deviceNames[static_cast<size_t>(row)];
}

// Posts instead of sending, so the page does not wait for the change to be carried out. Kind 0
// carries the channel count and kind 1 the S/PDIF flag.
void CPageSetAudio::PostAudioSetting(WPARAM kind, LPARAM value) {
    // Sheet, frame, then the frame's owner: the main window.
    HWND sheet = ::GetParent(m_hWnd);
    HWND frame = sheet ? ::GetParent(sheet) : nullptr;
    HWND owner = frame ? ::GetParent(frame) : nullptr;
    // The frame may have no owner; the global main window then takes its place. With neither, the
    // message is dropped, while the caller has already stored the setting.
    if (!owner && frame && g_pBaseWnd) owner = g_pBaseWnd->m_hWnd;
    if (owner) ::PostMessageW(owner, WM_POST_AUDIOSETTING, kind, value);
}

void CPageSetAudio::OnChannel() {
    // Row 1 becomes 2 channels; row 0, or no selection, becomes 0, which keeps the source's own
    // channels.
    g_setting.nAudioOutCh = prefs_page::GetSelection(this, IDC_CB_CH) == 1 ? 2 : 0;
    PostAudioSetting(0, g_setting.nAudioOutCh);
}

void CPageSetAudio::OnSpdif() {
    g_setting.bAc3Support = GetCheck(this, IDC_CK_SPDIF);
    PostAudioSetting(1, g_setting.bAc3Support);
}

void CPageSetAudio::OnEqActive() {
    if (IBaseWndControl* main = MainWnd()) main->SetEqualizerEnabled(GetCheck(this, IDC_CK_EQACTIVE));
    UpdateEnabling();
}

void CPageSetAudio::OnNmActive() {
    if (IBaseWndControl* main = MainWnd()) main->SetNormalizerEnabled(GetCheck(this, IDC_CK_NMACTIVE));
    UpdateEnabling();
}

void CPageSetAudio::OnNmBoost() {
    if (IBaseWndControl* main = MainWnd()) main->SetNormalizerAmplify(GetCheck(this, IDC_CK_NMBOOST));
}

void CPageSetAudio::OnVolumeLimit() {
    if (IBaseWndControl* main = MainWnd()) main->SetVolumeLimit100(GetCheck(this, IDC_CK_MAXVOLLIMIT));
    UpdateEnabling();
}

// Goes through SetBand so that the sliders and the main window are zeroed together.
void CPageSetAudio::OnEqReset() {
    for (int i = 0; i < 10; ++i) SetBand(i, 0);
}

void CPageSetAudio::OnEqPresetChosen() {
    const int row = prefs_page::GetSelection(this, IDC_CB_EQPRESET);
    if (row < 0) return;
    auto preset = g_setting.lstEQPresets.begin();
    // The list has no random access, so the iterator is walked to the row. Limiting the step to
    // the list's size makes a row past the end land on end(), which the next line rejects.
    std::advance(preset, std::min<size_t>(static_cast<size_t>(row), g_setting.lstEQPresets.size()));
    if (preset == g_setting.lstEQPresets.end()) return;
    for (int i = 0; i < 10; ++i) SetBand(i, preset->band[i]);
}

// Shows the menu at the button's lower left corner. The page is the menu's owner window, so the
// chosen command comes back as WM_COMMAND and is handled in OnCommand.
void CPageSetAudio::OnEqPresetMenu() {
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    ::AppendMenuW(menu, MF_STRING, ID_EQPRESET_NEW, L"Add");
    ::AppendMenuW(menu, MF_STRING, ID_EQPRESET_SAVE, L"Save");
    ::AppendMenuW(menu, MF_STRING, ID_EQPRESET_DELETE, L"Delete");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, ID_EQPRESET_DEFAULT, L"Restore");
    CUILanguage::GetInstance().TranslateMenu(menu);
    RECT button{};
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_BTN_EQPRESET), &button);
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, button.left, button.bottom, 0, m_hWnd, nullptr);
    ::DestroyMenu(menu);
}

// Handles the four preset menu commands itself. Everything else must go on to the base class,
// which is how the message map entries for the buttons and combos are reached.
BOOL CPageSetAudio::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case ID_EQPRESET_NEW:
        AddPreset();
        return TRUE;
    case ID_EQPRESET_SAVE:
        SaveSelectedPreset();
        return TRUE;
    case ID_EQPRESET_DELETE:
        DeleteSelectedPreset();
        return TRUE;
    case ID_EQPRESET_DEFAULT:
        RestorePresets();
        return TRUE;
    default:
        return YPropertyPage::OnCommand(wParam, lParam);
    }
}

// The new preset takes its values from the sliders as they stand; cancelling the dialog changes
// nothing.
void CPageSetAudio::AddPreset() {
    CDlgNewEQPreset dialog(this);
    if (dialog.DoModal() != IDOK) return;
    SEQPreset preset;
    SetPresetName(preset.name, dialog.m_strPresetName);
    for (int i = 0; i < 10; ++i) preset.band[i] = BandValue(i);
    // The list stays sorted by name; the refill selects the first preset with these values.
    InsertEqPresetSorted(g_setting.lstEQPresets, preset);
    FillPresets();
}

// Overwrites the values in place. Name and position stay the same, so the combo needs no refill.
void CPageSetAudio::SaveSelectedPreset() {
    const int row = prefs_page::GetSelection(this, IDC_CB_EQPRESET);
    if (row < 0 || row >= static_cast<int>(g_setting.lstEQPresets.size())) return;
    auto preset = std::next(g_setting.lstEQPresets.begin(), row);
    for (int i = 0; i < 10; ++i) preset->band[i] = BandValue(i);
}

void CPageSetAudio::DeleteSelectedPreset() {
    const int row = prefs_page::GetSelection(this, IDC_CB_EQPRESET);
    if (row < 0 || row >= static_cast<int>(g_setting.lstEQPresets.size())) return;
    // A copy, so the name does not depend on the list element that is about to be removed.
    const std::wstring name = std::next(g_setting.lstEQPresets.begin(), row)->name;
    RemovePresetByName(g_setting.lstEQPresets, name);
    // The first remaining preset is applied so that the refill finds a match for the sliders. If
    // the list is now empty, the bands keep their values and the combo has no selection.
    if (!g_setting.lstEQPresets.empty()) {
        const SEQPreset& first = g_setting.lstEQPresets.front();
        for (int i = 0; i < 10; ++i) SetBand(i, first.band[i]);
    }
    FillPresets();
}

void CPageSetAudio::RestorePresets() {
    if (MessageDlg(m_hWnd, prefs_page::Text(L"lang_EqPresetDefault"), SettingMessageCaption(), MB_YESNO, 0) != IDYES)
        return;
    // The bands are set to zero before the refill, so FillPresets looks for a preset whose values
    // are all zero.
    OnEqReset();
    g_setting.ResetEqPresets();
    FillPresets();
}

// Translated texts sit inside the lists, such as the default device row and the channel names, so
// the lists are rebuilt and their selections worked out again.
LRESULT CPageSetAudio::OnLanguageChanged(WPARAM, LPARAM) {
    FillDevices();
    FillPresets();
    const int channel = g_setting.nAudioOutCh == 2 ? 1 : 0;
    prefs_page::FillList(this, IDC_CB_CH, {L"IDS_OUTCH_ORIGIN", L"IDS_OUTCH_2CH"}, channel);
    UpdateEnabling();
    return 0;
}
