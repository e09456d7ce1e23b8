// The mobile-TV window: a second small skin (the program's "dmbskin" folder)
// in the channel area's mobile-TV control, its channel buttons filled from
// the saved ensembles, channel scans on a worker thread, playing a channel
// through the playlist, the guide page of TV channels, the antenna slider,
// recordings and timed recordings, and switching between the channel page
// and this view. No receiver exists on most machines: the skin's script is
// told ("OnNoDMBChannel") and scans find nothing. While a scan runs, the
// mobile-TV commands are ignored, so that nothing reads the ensemble list or
// the receiver the scan is writing.

#include "mainwnd/BaseWnd.h"

#include "app/AppFiles.h"
#include "app/AppSeams.h"
#include "app/DmbLists.h"
#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "lang/ResourceIds.h"
#include "mainwnd/MobileTvAddress.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/com/Automation.h"
#include "platform/com/ComRuntime.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/YXConSlider.h"
#include "skin/YXWindowMain.h"
#include "skin/script/YXSVal.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace mobile_tv {

// Each family of 21 buttons, with its first identifier.
constexpr int kButtons = 21;

// Names used by the skin, paired with their control numbers. Several of these numbers appear again
// as literals further down, such as 1172 for the guide, 1276 for the antenna slider and 1284 for
// the notice browser, so a change here must be made there too.
const struct {
    const wchar_t* name;
    int id;
} kFixedIds[] = {{L"ID_DMB_RESCAN", 1171},    {L"ID_DMB_TV_TIMETABLE", 1172}, {L"ID_DMB_TV_NOTICE", 1284},
                 {L"ID_DMB_BTN_U1", 1288},    {L"ID_DMB_BTN_1TO1", 1289},     {L"ID_TV_SHOW", 1209},
                 {L"ID_DMB_RECNOW", 1273},    {L"ID_DMB_RECTIMER", 1274},     {L"ID_DMBCAP_BROWSE", 1139},
                 {L"ID_SLIDER_ANTENNA", 1276}};

// CreateDmbWindow adds a two-digit suffix from 00 to 20 to each prefix and counts up from first:
// ID_DMB_TV_LIST_00 is 1140 and ID_DMB_TV_LIST_20 is 1160. The four ranges must overlap neither
// each other nor the fixed numbers above.
const struct {
    const wchar_t* prefix;
    int first;
} kFamilies[] = {{L"ID_DMB_TV_LIST_", 1140},
                 {L"ID_DMB_TV_PLAY_", 1173},
                 {L"ID_DMB_RADIO_LIST_", 1211},
                 {L"ID_DMB_RADIO_PLAY_", 1242}};

// The position of an identifier among a family's 21 buttons; -1 outside.
int Position(UINT id, int first) {
    // The subtraction is done in signed numbers so that an identifier below the family turns
    // negative instead of wrapping. For first 1140, 1145 gives 5, while 1161 gives 21 and so -1.
    const int i = static_cast<int>(id) - first;
    return i >= 0 && i < kButtons ? i : -1;
}

std::wstring Hex(int v) {
    return vek::text::FormatPrintf(L"%x", {static_cast<unsigned>(v)});
}

} // namespace mobile_tv

// Gives null when the control is absent or of another type, so callers have to test the result
// before using it.
YXWindowMain* CBaseWnd::DmbWindow() const {
    return dynamic_cast<YXDMBControl*>(SkinControl(mainwnd::kSkinDmb));
}

// The steps build on each other: window, skin folder, skin file, identifiers, then the build. A
// failure in any of them ends in one message with the load error, and the timer is not started. A
// missing control or main skin returns false without a message. At the end, the question about a
// scan is posted rather than asked directly, so it comes up after this function has returned.
bool CBaseWnd::CreateDmbWindow() {
    YXWindowMain* d = DmbWindow();
    if (!d || !m_pSkinWnd) return false;
    // 1-2.
    bool loaded = d->m_hWnd || d->Create(m_pSkinWnd->m_hWnd, RECT{0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, 0);
    if (loaded) {
        d->SetSkinSource(vek::app::FindProgramFile(L"dmbskin"));
        loaded = d->LoadSkin(L"dmbskin.xml");
    }
    // 3-4.
    if (loaded) {
        // The numbers are registered before BuildSkin, and the lookups by number in this code
        // depend on them.
        for (const auto& fixed : mobile_tv::kFixedIds) d->AddControlId(fixed.name, fixed.id);
        for (const auto& family : mobile_tv::kFamilies)
            for (int i = 0; i < mobile_tv::kButtons; ++i)
                d->AddControlId(family.prefix + vek::text::FormatPrintf(L"%02d", {i}), family.first + i);
        loaded = d->BuildSkin(-1);
    }
    // 5.
    if (!loaded) {
        ShowSkinMessage(vek::text::FormatPrintf(mainwnd::StringTable(L"IDS_ERROR_AT_DMBSKIN_CREATE"),
                                                {d->GetLoadErrorText()}));
        return false;
    }
    // 6-7.
    // The notice browser reports to the window alone (the guide's wheel is the control's own).
    if (auto* notice = dynamic_cast<YXConBrowser*>(d->GetControl(1284))) {
        notice->m_receivers.clear();
        notice->AddEventReceiver(PageReceiver());
    }
    SetTimer(mainwnd::kTimerDmb, 5000);
    ResetAntennaSlider();
    // 8.
    if (!DmbReceiverPresent(1) && !DmbReceiverPresent(2))
        d->CallScriptFunction(L"OnNoDMBChannel", {});
    else if (g_setting.dmbEnsembles.Records().empty())
        PostMessage(WM_COMMAND, ID_DMB_ASK_RESCAN, 0);
    else
        FillDmbChannelButtons();
    return true;
}

// m_dmbChannelStore owns the channels, and the two arrays hold plain pointers into it. All three
// are renewed together, so a channel pointer kept from before this call must not be used after it.
void CBaseWnd::RebuildDmbChannelLists() {
    std::vector<SDMB_ChannelInfo> tv, radio;
    g_setting.dmbEnsembles.BuildChannelList(tv, g_setting.iCurDMB, 1);
    g_setting.dmbEnsembles.BuildChannelList(radio, g_setting.iCurDMB, 0);
    m_dmbChannelStore.clear();
    m_arrDmbChannels.clear();
    m_arrDmbChannels2.clear();
    for (auto& c : tv) {
        // Each channel is an object of its own on the heap, so the pointer stored next stays valid
        // when the store grows and moves its elements.
        m_dmbChannelStore.push_back(std::make_shared<SDMB_ChannelInfo>(c));
        m_arrDmbChannels.push_back(m_dmbChannelStore.back().get());
    }
    for (auto& c : radio) {
        m_dmbChannelStore.push_back(std::make_shared<SDMB_ChannelInfo>(c));
        m_arrDmbChannels2.push_back(m_dmbChannelStore.back().get());
    }
}

void CBaseWnd::FillDmbChannelButtons() {
    YXWindowMain* d = DmbWindow();
    if (!d) return;
    // The lists are rebuilt first so that button position and list index agree; the click handlers
    // turn the one straight into the other.
    RebuildDmbChannelLists();
    auto fill = [&](int first, const std::vector<SDMB_ChannelInfo*>& list) {
        for (int i = 0; i < mobile_tv::kButtons; ++i) {
            auto* button = dynamic_cast<YXConButton*>(d->GetControl(first + i));
            if (!button) continue;
            // With three channels, buttons 0 to 2 get titles and 3 to 20 are disabled and hidden.
            // Channels beyond the 21st get no button but stay in the list.
            const bool used = i < static_cast<int>(list.size());
            if (used) button->SetText(list[static_cast<size_t>(i)]->sTitle, 0);
            if (button->enabled != (used ? 1 : 0)) {
                button->SetEnabled(used ? 1 : 0);
                button->Invalidate();
            }
            button->visible = used ? 1 : 0;
            button->PostRefresh();
        }
    };
    fill(1140, m_arrDmbChannels);
    fill(1211, m_arrDmbChannels2);
    d->ResetSkin();
}

// ---- scans ----

void CBaseWnd::OnDmbRescan() {
    // RunDmbScanWait dispatches window messages while it waits, so this command can arrive again
    // during a scan. The flag turns away the second call, which would otherwise start another
    // worker on the same ensemble list.
    if (m_bDmbScanning) return;
    int ensemble = 0, service = 0;
    bool remembered = false;
    if (IsDmbGraph()) {
        // The channel has to be read while its graph is still open, that is, before the close
        // request.
        remembered = DmbCurrentChannel(ensemble, service);
        RequestCloseMedia(1);
    }
    // Set before the worker starts and cleared only after it has been joined, so the other
    // handlers stay out for the whole time it writes.
    m_bDmbScanning = 1;
    RunDmbScanWait([this] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // COM is initialised inside the worker because that setting belongs to a thread, not to
        // the process. The scan takes the receiver by reference and may change it, so a local copy
        // goes in and the result is stored afterwards.
        int receiver = g_setting.iCurDMB;
        DmbRescan(receiver, static_cast<DWORD>(g_setting.dwDmbScanFlag));
        g_setting.iCurDMB = receiver;
        ::CoUninitialize();
    });
    m_bDmbScanning = 0;
    FillDmbChannelButtons();
    YXWindowMain* d = DmbWindow();
    // The script hears of missing channels only when the list is empty and neither kind of
    // receiver is present.
    if (g_setting.dmbEnsembles.Records().empty() && !DmbReceiverPresent(1) && !DmbReceiverPresent(2)) {
        if (d) d->CallScriptFunction(L"OnNoDMBChannel", {});
        return;
    }
    if (d) d->CallScriptFunction(L"OnFindDMBChannel", {});
    // FillDmbChannelButtons has just rebuilt the lists, so an old index would mean nothing. The
    // channel is found again by ensemble and service, first among TV and then among radio
    // channels, and playback resumes only if the scan still lists it.
    if (remembered && ensemble != 0 && service != 0) {
        const int tv = mainwnd::dmb::FindDmbChannelIndex(m_arrDmbChannels, ensemble, service);
        if (tv >= 0) {
            PlayDmbTvChannel(tv);
        } else {
            const int radio = mainwnd::dmb::FindDmbChannelIndex(m_arrDmbChannels2, ensemble, service);
            if (radio >= 0) PlayDmbRadioChannel(radio);
        }
    }
}

// Runs the scan on a worker and returns only when it has ended, so callers can treat it as a plain
// call. The worker uses locals of this function by reference, which holds because the join comes
// before the return.
void CBaseWnd::RunDmbScanWait(const std::function<void()>& scan) {
    const std::wstring first = mainwnd::StringTable(L"IDS_DMB_SCANNING") + L"\r\n\r\n";
    std::atomic<bool> done{false};
    std::thread worker([&] {
        scan();
        done = true;
    });
    HWND box = ShowModelessMessageDlg(m_hWnd, first, GetProductDisplayName(), 0, 0);
    int waits = 0, k = 0;
    // The window keeps serving its messages while the receiver scans.
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Looking again right after the sleep keeps messages from being dispatched once the scan
        // is over.
        if (done) break;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        // The text changes at every fifth wait, about twice a second. k runs from 1 to 14 and then
        // back to 0, so after 25 waits, some two and a half seconds, five marks are shown, and
        // after 14 the row starts afresh.
        if (++waits % 5 == 0) {
            k = (k + 1) % 15;
            std::wstring text = first;
            for (int i = 0; i < k; ++i) text += mainwnd::StringTable(L"IDS_DMB_BOX");
            if (box) ::SetDlgItemTextW(box, 27, text.c_str());
        }
    }
    // A std::thread that is destroyed while still joinable ends the program, so the join is needed
    // even though done is already set.
    worker.join();
    if (box) CloseModelessMessageDlg(box);
}

void CBaseWnd::OnDmbAskRescan() {
    if (m_bDmbScanning) return;
    if (MessageDlg(m_hWnd, mainwnd::StringTable(L"IDS_DMB_ASK_RESCAN"), GetProductDisplayName(), 4, 0) == IDYES)
        OnDmbRescan();
}

// ---- playing a channel ----

void CBaseWnd::PlayDmbChannel(std::vector<SDMB_ChannelInfo*>& list, int index) {
    // Tested before anything is changed, so a bad index leaves playlist and receiver alone.
    // PlayLastDmbChannel relies on this when it asks for index 0 of a list that may be empty.
    if (index < 0 || index >= static_cast<int>(list.size())) return;
    if (g_setting.iCurDMB == 0) {
        RequestCloseMedia(1);
        // The network receiver is preferred to the USB one. If neither is present the value stays
        // 0, and the choice is tried again at the next call.
        g_setting.iCurDMB = DmbReceiverPresent(1) ? 1 : DmbReceiverPresent(2) ? 2 : 0;
    }
    // The list is rebuilt by nothing below, but keep the channels to add.
    const std::vector<SDMB_ChannelInfo> channels = [&] {
        std::vector<SDMB_ChannelInfo> copy;
        for (const SDMB_ChannelInfo* c : list) copy.push_back(*c);
        return copy;
    }();
    // The whole list becomes the playlist in the same order, so the list index is also the
    // playlist position that is played below.
    ClearPlaylist();
    for (const SDMB_ChannelInfo& c : channels)
        AddToPlaylist(c.sTitle,
                      mainwnd::dmb::MakeYdmbUrl(g_setting.iCurDMB, c.nEnsembleKey, c.nServiceId, c.nServiceType),
                      L"", 1, L"", L"", L"", 0, 2);
    PlayPlaylistItemAt(index);
}

void CBaseWnd::PlayDmbTvChannel(int index) {
    PlayDmbChannel(m_arrDmbChannels, index);
}

void CBaseWnd::PlayDmbRadioChannel(int index) {
    PlayDmbChannel(m_arrDmbChannels2, index);
}

void CBaseWnd::ShowDmbChannelGuide(int index, int fromPlay) {
    YXWindowMain* d = DmbWindow();
    auto* guide = d ? dynamic_cast<YXConBrowser*>(d->GetControl(1172)) : nullptr;
    // Without the guide browser the click is not remembered either, so the second-click rule below
    // does not apply.
    if (!guide) return;
    const std::wstring host = MakerServiceHost(L"MINIAPP_HOST");
    // An index without a channel, a missing host or no connection only skips the page; the click
    // is still handled below. The connection is tested last, after the cheaper conditions.
    if (index >= 0 && index < static_cast<int>(m_arrDmbChannels.size()) && !host.empty() &&
        IsInternetConnectedNow()) {
        // Both keys go into the address in hexadecimal without a prefix: an ensemble key of 255
        // and a service of 16 give eid=ff&sid=10.
        const SDMB_ChannelInfo* c = m_arrDmbChannels[static_cast<size_t>(index)];
        guide->Navigate(L"https://" + host + L"/vekDmb/vekDmb_rightlist.html?eid=" +
                        mobile_tv::Hex(c->nEnsembleKey) + L"&sid=" + mobile_tv::Hex(c->nServiceId));
    }
    // The first click on a channel shows its guide and the second one plays it. For button 3, the
    // first click stores 3, the second plays and stores -1, and a third counts as a first click
    // again. With fromPlay set, the channel has already been started by the caller, so it is only
    // remembered.
    if (m_nDmbLastTvClick == index && !fromPlay) {
        PlayDmbTvChannel(index);
        m_nDmbLastTvClick = -1;
    } else {
        m_nDmbLastTvClick = index;
    }
}

void CBaseWnd::OnDmbTvList(UINT id) {
    if (m_bDmbScanning) return;
    const int i = mobile_tv::Position(id, 1140);
    if (i < 0) return;
    YXWindowMain* d = DmbWindow();
    if (!d || !d->GetControl(1172)) return;
    ShowDmbChannelGuide(i, 0);
}

void CBaseWnd::OnDmbTvPlay(UINT id) {
    if (m_bDmbScanning) return;
    const int i = mobile_tv::Position(id, 1173);
    if (i < 0) return;
    // Playback is started here, and the 1 passed to the guide keeps it from starting the same
    // channel again.
    PlayDmbTvChannel(i);
    ShowDmbChannelGuide(i, 1);
}

void CBaseWnd::OnDmbRadioList(UINT id) {
    if (m_bDmbScanning) return;
    const int i = mobile_tv::Position(id, 1211);
    if (i < 0) return;
    // Radio has no guide page, so the first click only marks the channel and the next one on the
    // same button plays it. The mark stays after playing, so further clicks on that button play it
    // again.
    if (m_nDmbLastRadioClick == i && i < static_cast<int>(m_arrDmbChannels2.size())) PlayDmbRadioChannel(i);
    m_nDmbLastRadioClick = i;
}

void CBaseWnd::OnDmbRadioPlay(UINT id) {
    if (m_bDmbScanning) return;
    const int i = mobile_tv::Position(id, 1242);
    if (i < 0) return;
    if (i < static_cast<int>(m_arrDmbChannels2.size())) PlayDmbRadioChannel(i);
}

void CBaseWnd::PlayLastDmbChannel() {
    if (m_bDmbScanning) return;
    // Builds the lists from the saved ensembles, so this works even if the buttons have not been
    // filled yet. The list pointer chosen below must be taken after this step.
    RebuildDmbChannelLists();
    SDMB_ChannelInfo last;
    if (!mainwnd::dmb::ParseYdmbUrl(g_setting.dmbLastURL, last)) {
        PlayDmbTvChannel(0);
        return;
    }
    std::vector<SDMB_ChannelInfo*>* list = nullptr;
    if (last.nServiceType == 1)
        list = &m_arrDmbChannels;
    else if (last.nServiceType == 0)
        list = &m_arrDmbChannels2;
    if (!list) {
        PlayDmbTvChannel(0);
        return;
    }
    // The whole address is compared as text, built with the current receiver. If no channel
    // matches, the index stays 0 and the first channel of the same service type is played.
    int found = 0;
    for (size_t i = 0; i < list->size(); ++i) {
        const SDMB_ChannelInfo* c = (*list)[i];
        if (mainwnd::dmb::MakeYdmbUrl(g_setting.iCurDMB, c->nEnsembleKey, c->nServiceId, c->nServiceType) ==
            g_setting.dmbLastURL) {
            found = static_cast<int>(i);
            break;
        }
    }
    PlayDmbChannel(*list, found);
}

// ---- antenna ----

void CBaseWnd::ResetAntennaSlider() {
    YXWindowMain* d = DmbWindow();
    auto* slider = d ? dynamic_cast<YXConSlider*>(d->GetControl(1276)) : nullptr;
    if (!slider) return;
    // The range is set to 0 to 100 before the layout is updated, so that the knob is placed by the
    // new limits.
    slider->minimum = 0;
    slider->maximum = 100;
    slider->position = 0;
    slider->reverse = 0;
    slider->UpdateLayout(1);
    slider->Invalidate();
}

void CBaseWnd::SetAntennaLevel(int level) {
    YXWindowMain* d = DmbWindow();
    auto* slider = d ? dynamic_cast<YXConSlider*>(d->GetControl(1276)) : nullptr;
    // While the user is dragging the knob, the periodic update must not pull it away.
    if (!slider || slider->draggingKnob) return;
    // A reversed slider counts from the other end: with limits 0 and 100, a level of 30 is set as
    // position 70.
    slider->SetPos(slider->reverse ? slider->minimum + slider->maximum - level : level);
}

void CBaseWnd::UpdateAntennaLevel() {
    // Without a mobile-TV graph there is no signal to ask for, so the slider falls back to 0.
    SetAntennaLevel(IsDmbGraph() ? DmbSignalLevel() : 0);
}

void CBaseWnd::OnDmbTimer() {
    UpdateAntennaLevel();
}

// ---- recording ----

void CBaseWnd::OnDmbRecordStart() {
    if (m_bDmbScanning || !IsDmbGraph() || GraphPlaybackState() < 4) return;
    const std::wstring file =
        mainwnd::dmb::MakeDmbRecordFileName(GraphMediaPath(), g_setting.sDmbCapFolder, std::time(nullptr));
    // An empty name means that none could be made for this media, and then no recording is
    // started.
    if (!file.empty()) DmbStartRecording(file);
}

void CBaseWnd::OnDmbRecordStop() {
    if (m_bDmbScanning || !IsDmbGraph()) return;
    DmbStopRecording();
}

void CBaseWnd::OnDmbRecordNow() {
    if (m_bDmbScanning) return;
    // A record file path that is already set keeps the dialog closed, so it is not opened over a
    // recording in progress.
    if (IsDmbGraph() && GraphFormatCode() == 48 && DmbRecordFilePath().empty()) RunDmbRecordingDialog(0, nullptr);
}

void CBaseWnd::OnDmbRecordTimer() {
    if (m_bDmbScanning) return;
    RunDmbTimerRecordDialog(nullptr);
}

void CBaseWnd::OnDmbCaptureFolder() {
    if (m_bDmbScanning) return;
    // The folder may not exist before the first recording, so it is created before Explorer is
    // sent to it.
    Yul::EnsureFolderExists(g_setting.sDmbCapFolder);
    Yul::RunExplorer(g_setting.sDmbCapFolder);
}

void CBaseWnd::OnDmbTimerRecordMenu() {
    ::MessageBoxW(m_hWnd, L"준비중 입니다.", GetProductDisplayName(), MB_OK);
}

// Returns 1 once a due entry has been taken, even if its channel then fails to open, and 0 when
// there was nothing to do.
int CBaseWnd::CheckDmbTimerRecord() {
    if (m_bDmbScanning) return 0;
    if (g_setting.dmbTimerRecords.Records().empty()) return 0;
    // An entry that falls due during another recording is left in the list, so a later check can
    // still find it while it is due.
    if (IsDmbGraph() && !DmbRecordFilePath().empty()) return 0;
    const std::time_t now = std::time(nullptr);
    const SDMB_TimerRecordInfo* due = g_setting.dmbTimerRecords.FindAt(now);
    if (!due) return 0;
    // due points into the record list, and erasing there invalidates it, so the entry is copied
    // first and only the copy is used from here on.
    const SDMB_TimerRecordInfo entry = *due;
    auto& records = g_setting.dmbTimerRecords.Records();
    for (auto it = records.begin(); it != records.end(); ++it) {
        // Compares addresses rather than contents, so an identical second entry stays in the list.
        // Taking the entry out before the channel is opened keeps the next check from starting it
        // again.
        if (&*it == due) {
            records.erase(it);
            break;
        }
    }
    if (g_setting.iCurDMB == 0) {
        RequestCloseMedia(1);
        g_setting.iCurDMB = DmbReceiverPresent(1) ? 1 : DmbReceiverPresent(2) ? 2 : 0;
    }
    const std::wstring title = DmbLabelText(entry.szLabel, sizeof entry.szLabel);
    const std::wstring url = mainwnd::dmb::MakeYdmbUrl(g_setting.iCurDMB, entry.nEnsembleKey, entry.nServiceId,
                                                       entry.nServiceType);
    // The dialog gets the seconds that remain, not the planned length. An entry of 3600 seconds
    // picked up 20 seconds late is recorded for 3580, so it still ends on time.
    if (OpenMediaItem(title, url, 1, L"")) RunDmbRecordingDialog(static_cast<int>(entry.llEnd - now), m_hWnd);
    return 1;
}

void CBaseWnd::CheckTimedRecordings() {
    CheckDmbTimerRecord();
}

void CBaseWnd::OpenDmbTimerRecordLink(const std::wstring& text) {
    SDMB_TimerRecordInfo record;
    // Text that does not parse as a recording address opens no dialog.
    if (mainwnd::dmb::ParseYdmbRecordUrl(text, record)) RunDmbTimerRecordDialog(&record);
}

// ---- switching the view ----

void CBaseWnd::SetChannelPanelMobileTv() {
    if (m_bDmbScanning) return;
    // Mode 1 is the mobile-TV view and mode 0 the channel page. The mode is stored before
    // ApplyChannelPanelDefault, which gets no argument telling it which view to show.
    if (g_setting.nChannelShowMode == 0) {
        g_setting.nChannelShowMode = 1;
        ApplyChannelPanelDefault();
    }
}

void CBaseWnd::RequestOfflineRefresh() {
    if (m_bDmbScanning) return;
    // Does nothing unless the mobile-TV view is on, so the button handlers below can call it
    // without checking the mode.
    if (g_setting.nChannelShowMode == 1) {
        g_setting.nChannelShowMode = 0;
        ApplyChannelPanelDefault();
        PostMessage(WM_COMMAND, ID_OFFLINEREFRESH, 0);
    }
}

void CBaseWnd::OnDmbToggleShow() {
    if (m_bDmbScanning) return;
    // A visible panel flips between the two views. A hidden one is not flipped: it is set to
    // mobile TV and then opened, so the command always ends up asking for that view when nothing
    // was on show.
    if (IsChannelWindowVisible()) {
        if (g_setting.nChannelShowMode == 0) {
            g_setting.nChannelShowMode = 1;
            ApplyChannelPanelDefault();
        } else if (g_setting.nChannelShowMode == 1) {
            g_setting.nChannelShowMode = 0;
            ApplyChannelPanelDefault();
            PostMessage(WM_COMMAND, ID_OFFLINEREFRESH, 0);
        }
        return;
    }
    if (g_setting.nChannelShowMode == 0) {
        g_setting.nChannelShowMode = 1;
        ApplyChannelPanelDefault();
    }
    // The visibility is asked again because applying the mode may already have shown the panel,
    // and a toggle would then close it.
    if ((SkinChildWindow(mainwnd::kSkinChannelWindow) || SkinStatic(mainwnd::kSkinChannelWindow)) &&
        !IsChannelWindowVisible())
        ToggleChannelPanel(1, 0, -1);
}

void CBaseWnd::OnDmbButtonU1() {
    if (m_bDmbScanning) return;
    // Leaves the mobile-TV view before the page is opened. The refresh command is posted first and
    // the navigation after it, so the window handles them in that order.
    RequestOfflineRefresh();
    const std::wstring host = MakerServiceHost(L"MINIAPP_HOST");
    if (!host.empty()) PostNavigateVekTv(L"https://" + host + L"/rd?link_id=102");
}

void CBaseWnd::OnDmbButton1To1() {
    if (m_bDmbScanning) return;
    RequestOfflineRefresh();
    const std::wstring host = MakerServiceHost(L"MINIAPP_HOST");
    if (!host.empty()) PostNavigateVekTv(L"https://" + host + L"/rd?link_id=103");
}

void CBaseWnd::PostNavigateVekTv(const std::wstring& url) {
    // The handler frees the copy.
    PostMessage(WM_POST_NAVIVEKTV, reinterpret_cast<WPARAM>(SysAllocString(url.c_str())), 0);
}

// ---- the engine's mobile-TV side, while it is absent ----

bool CBaseWnd::DmbReceiverPresent(int kind) {
    // A check that has not been set counts as no receiver, and one that is set reports a receiver
    // by returning 0. Any kind other than 1 or 2 gives false.
    const vek::app::AppSeams& seams = vek::app::Seams();
    if (kind == 1) return seams.checkNetDmbReceiver && seams.checkNetDmbReceiver() == 0;
    if (kind == 2) return seams.checkUsbDmbReceiver && seams.checkUsbDmbReceiver() == 0;
    return false;
}

// Called on the scan's worker thread, so nothing that belongs to the window's thread should be
// touched here. The receiver is passed on by reference, which lets the scan change the caller's
// choice.
int CBaseWnd::DmbRescan(int& receiver, DWORD flags) {
    return g_setting.dmbEnsembles.Scan(receiver, flags);
}
