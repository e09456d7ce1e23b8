// The mobile-TV recording dialogs.

#include "engine/DmbRecordDialogs.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/UILanguage.h"
#include "engine/DmbReceivers.h"
#include "engine/GraphDMB.h"
#include "platform/core/Time.h"
#include "platform/text/Format.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <cstring>
#include <cwctype>
#include <mutex>

namespace dmbrecorddialogs {

// Shared id of the labels and group boxes. Nothing here looks a control up by it, so repeating it
// is harmless, while a control that is read or written needs an id of its own.
constexpr int kStaticId = -1;

// Adds WS_CHILD and WS_VISIBLE to the given style, so callers pass only what is particular to the
// control. Positions and sizes are in dialog units, not pixels.
DialogItemTemplate Control(const wchar_t* cls, const wchar_t* text, int id, DWORD style, short x, short y, short cx,
                           short cy) {
    return DialogItemTemplate{cls, text, id, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | style), 0, x, y, cx, cy, 0};
}

// DS_SETFONT is what makes the font face and point size below count. Dialog units scale with that
// font, so changing it resizes the whole dialog.
DialogTemplate Frame(const wchar_t* caption, short cx, short cy) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    t.cx = cx;
    t.cy = cy;
    t.caption = caption;
    t.fontFace = L"MS Shell Dlg";
    t.pointSize = 9;
    return t;
}

std::wstring TableText(const wchar_t* key) {
    return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE");
}

// Cuts trailing blanks, so that a padded label leaves no gap before the times in the overlap
// message. A label of blanks only becomes empty.
std::wstring TrimmedName(const char* field, size_t size) {
    std::wstring name = DmbLabelText(field, size);
    while (!name.empty() && std::iswspace(name.back())) name.pop_back();
    return name;
}

// std::tm counts years from 1900 and months from 0, SYSTEMTIME uses the full year and months from
// 1: tm_year 124 and tm_mon 0 become 2024 and 1. Weekdays start at 0 for Sunday in both. Seconds
// and milliseconds stay 0.
SYSTEMTIME ToSystemTime(const std::tm& local) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(local.tm_year + 1900);
    st.wMonth = static_cast<WORD>(local.tm_mon + 1);
    st.wDay = static_cast<WORD>(local.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    st.wHour = static_cast<WORD>(local.tm_hour);
    st.wMinute = static_cast<WORD>(local.tm_min);
    return st;
}

} // namespace dmbrecorddialogs

std::wstring FormatDmbRecordTime(int64_t t) {
    const std::time_t value = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&value, &local);
    // A time with a four-digit year takes 16 characters and the terminator, so 32 leaves room.
    wchar_t text[32] = {};
    std::wcsftime(text, 32, L"%Y/%m/%d %H:%M", &local);
    return text;
}

// ---------------------------------------------------------------- recording

BEGIN_MESSAGE_MAP(CDlgDmbRecording, CDialog)
ON_WM_TIMER()
ON_WM_CLOSE()
END_MESSAGE_MAP()

void CDlgDmbRecording::RegisterTemplate() {
    // The constructor calls this for each dialog made; the flag keeps the registration to one per
    // process.
    static std::once_flag once;
    std::call_once(once, [] {
        using dmbrecorddialogs::Control;
        DialogTemplate t = dmbrecorddialogs::Frame(L"녹화중...", 220, 86);
        // The stop button carries IDCANCEL and is the default button, so a click, Enter and Esc
        // all arrive in OnCancel, which ends the recording.
        t.items = {
            Control(WC_BUTTONW, L"녹화 정보", dmbrecorddialogs::kStaticId, BS_GROUPBOX, 7, 5, 206, 52),
            Control(WC_STATICW, L"파일 이름 : ", dmbrecorddialogs::kStaticId, SS_LEFT, 15, 20, 50, 10),
            Control(WC_EDITW, L"", IDC_ED_DMB_FILENAME, WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, 66, 18, 140, 13),
            Control(WC_STATICW, L"녹화 시간 : ", dmbrecorddialogs::kStaticId, SS_LEFT, 15, 38, 50, 10),
            Control(WC_EDITW, L"", IDC_ED_DMB_FILETIME, WS_BORDER | ES_READONLY, 66, 36, 140, 13),
            Control(WC_BUTTONW, L"녹화 중지", IDCANCEL, WS_TABSTOP | BS_DEFPUSHBUTTON, 80, 64, 60, 15),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_DMB_RECORDING), t);
    });
}

// The graph is kept as a plain pointer and not owned, so it must outlive the dialog. Null is
// accepted: OnInitDialog then starts neither a recording nor the timer. The template is registered
// here so that it exists before the window is created.
CDlgDmbRecording::CDlgDmbRecording(CGraphDMB* graph, int limitSeconds, CWnd* parent)
    : CDialog(IDD, parent), m_graph(graph), m_limitSeconds(limitSeconds), m_ticks([] { return GetTickCount(); }) {
    RegisterTemplate();
}

// The hours take all that is left, minutes and seconds wrap at 60: 3,725,000 ms gives "01:02:05",
// and 100 hours gives "100:00:00".
std::wstring CDlgDmbRecording::FormatElapsed(DWORD ms) {
    return vek::text::FormatPrintf(L"%02d:%02d:%02d", {static_cast<int>(ms / 3'600'000),
                                                       static_cast<int>(ms / 60'000 % 60),
                                                       static_cast<int>(ms / 1000 % 60)});
}

BOOL CDlgDmbRecording::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    if (!m_graph) return TRUE;
    // The file name is derived from the URL the graph is playing. It is empty when that URL or its
    // channel is unknown, and then no recording is tried.
    const std::wstring path = vek::engine::MakeDmbRecordFileName(m_graph->GetMediaPath());
    if (!path.empty() && SUCCEEDED(m_graph->StartRecording(path))) {
        // Set only after StartRecording has succeeded, because OnTimer and IsRecording go by it.
        // After a failure the dialog stays open with both fields empty.
        m_started = true;
        SetDlgItemTextW(m_hWnd, IDC_ED_DMB_FILENAME, Yul::GetFileNameFromPath(path).c_str());
        m_startTick = m_lastTick = m_ticks();
        SetDlgItemTextW(m_hWnd, IDC_ED_DMB_FILETIME, L"00:00:00");
    }
    // Two ticks a second keep the shown time close to the clock, which a one-second timer with its
    // delays could not: it would now and then skip a second.
    SetTimer(kTimerId, kTimerPeriod);
    return TRUE;
}

void CDlgDmbRecording::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return;
    // A recording that did not start shows no time and never reaches a limit.
    if (!m_started) return;
    m_lastTick = m_ticks();
    // Unsigned subtraction stays right when the tick count wraps after about 49.7 days: a start of
    // 0xFFFFFF00 and a reading of 0x100 give 0x200, or 512 ms.
    const DWORD elapsed = m_lastTick - m_startTick;
    SetDlgItemTextW(m_hWnd, IDC_ED_DMB_FILETIME, FormatElapsed(elapsed).c_str());
    // The limit is compared in whole seconds: with 60, 59,999 ms goes on and 60,000 ms stops.
    // Testing for a positive limit first also keeps a negative one from turning into a huge
    // unsigned number in the cast.
    if (m_limitSeconds > 0 && elapsed / 1000 >= static_cast<DWORD>(m_limitSeconds)) OnCancel();
}

// The close box takes the same way out as the button and the time limit, so the recording is
// stopped in one place.
void CDlgDmbRecording::OnClose() {
    OnCancel();
}

void CDlgDmbRecording::OnCancel() {
    // The timer goes first, so that no further tick is set off while the recording is being shut
    // down. Without a window there is no timer to stop.
    if (m_hWnd) KillTimer(kTimerId);
    // Called even when no recording was started, so StopRecording must accept that case.
    if (m_graph) m_graph->StopRecording();
    m_started = false;
    CDialog::OnCancel();
}

// ---------------------------------------------------------------- add a scheduled recording

BEGIN_MESSAGE_MAP(CDlgDmbTimerRecordAdd, CDialog)
ON_CBN_SELCHANGE(IDC_CB_REC_CHANNEL_GROUP, OnGroupChanged)
END_MESSAGE_MAP()

void CDlgDmbTimerRecordAdd::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        using dmbrecorddialogs::Control;
        const int s = dmbrecorddialogs::kStaticId;
        DialogTemplate t = dmbrecorddialogs::Frame(L"예약 녹화 추가", 236, 150);
        // ES_NUMBER admits only digits but sets no upper bound; the ranges given to the spin
        // controls in OnInitDialog apply to the arrows.
        const DWORD number = WS_BORDER | WS_TABSTOP | ES_NUMBER;
        // UDS_SETBUDDYINT makes a spin control write its position into its edit field.
        // UDS_AUTOBUDDY is not used, so OnInitDialog has to pair each spin control with its field.
        const DWORD spin = UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS;
        t.items = {
            Control(WC_BUTTONW, L"녹화 채널", s, BS_GROUPBOX, 7, 5, 222, 34),
            Control(WC_COMBOBOXW, L"", IDC_CB_REC_CHANNEL_GROUP, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 15, 18,
                    60, 80),
            Control(WC_COMBOBOXW, L"", IDC_CB_REC_CHANNEL, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 80, 18, 141,
                    120),
            Control(WC_BUTTONW, L"녹화 시간", s, BS_GROUPBOX, 7, 44, 222, 78),
            Control(WC_STATICW, L"시작 시간 :", s, SS_LEFT, 15, 60, 44, 10),
            Control(DATETIMEPICK_CLASSW, L"", IDC_DP_REC_START, DTS_SHORTDATEFORMAT | WS_TABSTOP, 60, 57, 70, 14),
            Control(WC_EDITW, L"", IDC_ED_REC_START_H, number, 134, 57, 26, 14),
            Control(UPDOWN_CLASSW, L"", IDC_SP_REC_START_H, spin, 160, 57, 10, 14),
            Control(WC_STATICW, L"시", s, SS_LEFT, 162, 60, 10, 10),
            Control(WC_EDITW, L"", IDC_ED_REC_START_M, number, 176, 57, 26, 14),
            Control(UPDOWN_CLASSW, L"", IDC_SP_REC_START_M, spin, 202, 57, 10, 14),
            Control(WC_STATICW, L"분", s, SS_LEFT, 216, 60, 10, 10),
            Control(WC_STATICW, L"종료 시간 :", s, SS_LEFT, 15, 90, 44, 10),
            Control(DATETIMEPICK_CLASSW, L"", IDC_DP_REC_END, DTS_SHORTDATEFORMAT | WS_TABSTOP, 60, 87, 70, 14),
            Control(WC_EDITW, L"", IDC_ED_REC_END_H, number, 134, 87, 26, 14),
            Control(UPDOWN_CLASSW, L"", IDC_SP_REC_END_H, spin, 160, 87, 10, 14),
            Control(WC_STATICW, L"시", s, SS_LEFT, 162, 90, 10, 10),
            Control(WC_EDITW, L"", IDC_ED_REC_END_M, number, 176, 87, 26, 14),
            Control(UPDOWN_CLASSW, L"", IDC_SP_REC_END_M, spin, 202, 87, 10, 14),
            Control(WC_STATICW, L"분", s, SS_LEFT, 216, 90, 10, 10),
            Control(WC_BUTTONW, L"확인", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 118, 129, 52, 15),
            Control(WC_BUTTONW, L"취소", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 177, 129, 52, 15),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_DMB_TIMERREC_ADD), t);
    });
}

// The record is copied, so the caller's may go away afterwards. It only presets the channel and
// the times; the outcome is read from Result().
CDlgDmbTimerRecordAdd::CDlgDmbTimerRecordAdd(CWnd* parent, const SDMB_TimerRecordInfo* record)
    : CDialog(IDD, parent) {
    if (record) m_record = *record;
    RegisterTemplate();
}

// The controls must be attached before FillChannels and FillTimes use them, and both must run
// before m_record is cleared, since both take their presets from it.
BOOL CDlgDmbTimerRecordAdd::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    m_group.Attach(::GetDlgItem(m_hWnd, IDC_CB_REC_CHANNEL_GROUP));
    m_channel.Attach(::GetDlgItem(m_hWnd, IDC_CB_REC_CHANNEL));
    m_startDate.Attach(::GetDlgItem(m_hWnd, IDC_DP_REC_START));
    m_endDate.Attach(::GetDlgItem(m_hWnd, IDC_DP_REC_END));
    // Each row pairs an edit field with its spin control and the highest value the arrows reach:
    // 23 for hours, 59 for minutes.
    const struct {
        int edit, spin, top;
    } spins[] = {{IDC_ED_REC_START_H, IDC_SP_REC_START_H, 23},
                 {IDC_ED_REC_START_M, IDC_SP_REC_START_M, 59},
                 {IDC_ED_REC_END_H, IDC_SP_REC_END_H, 23},
                 {IDC_ED_REC_END_M, IDC_SP_REC_END_M, 59}};
    for (const auto& s : spins) {
        const HWND spin = ::GetDlgItem(m_hWnd, s.spin);
        ::SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, s.edit)), 0);
        ::SendMessageW(spin, UDM_SETRANGE32, 0, s.top);
    }
    // The order matters: FillChannels reads index 0 as video (service type 1) and index 1 as audio
    // (service type 0).
    m_group.AddString(L"TV");
    m_group.AddString(L"Radio");
    m_group.SetCurSel(0);
    // SetCurSel sends no CBN_SELCHANGE, so the first fill has to be called directly.
    FillChannels();
    FillTimes();
    // Later changes of the group do not reselect the handed-in channel.
    m_record.reset();
    return TRUE;
}

void CDlgDmbTimerRecordAdd::FillChannels() {
    // A preset record decides the group first, because the channel list below is built for the
    // selected group only. Service type 1 selects TV, any other Radio.
    if (m_record) m_group.SetCurSel(m_record->nServiceType == 1 ? 0 : 1);
    const int serviceType = m_group.GetCurSel() == 0 ? 1 : 0;
    g_setting.dmbEnsembles.BuildChannelList(m_channels, g_setting.iCurDMB, serviceType);
    m_channel.ResetContent();
    // Titles are added in the order of m_channels to a combo box without CBS_SORT, so a selected
    // index is also the index into m_channels. OnOK relies on this.
    for (const SDMB_ChannelInfo& channel : m_channels) m_channel.AddString(channel.sTitle.c_str());
    if (m_record) {
        const int index = vek::engine::FindDmbChannelIndex(m_channels, static_cast<uint32_t>(m_record->nEnsembleKey),
                                                           static_cast<uint32_t>(m_record->nServiceId));
        // A channel that is no longer listed leaves the box without a selection, and OnOK then
        // asks for one.
        if (index >= 0) m_channel.SetCurSel(index);
    }
}

void CDlgDmbTimerRecordAdd::FillTimes() {
    // A time given by SetNow takes the place of the clock.
    const std::time_t now = m_now ? *m_now : std::time(nullptr);
    const std::time_t start = m_record ? static_cast<std::time_t>(m_record->llStart) : now;
    // Without a record, start and end show the same minute. OnOK refuses that, so the user has to
    // move the end first.
    const std::time_t end = m_record ? static_cast<std::time_t>(m_record->llEnd) : now;
    const struct {
        std::time_t t;
        CDateTimeCtrl* date;
        int hour, minute;
    } rows[] = {{start, &m_startDate, IDC_ED_REC_START_H, IDC_ED_REC_START_M},
                {end, &m_endDate, IDC_ED_REC_END_H, IDC_ED_REC_END_M}};
    for (const auto& row : rows) {
        std::tm local{};
        localtime_r(&row.t, &local);
        const SYSTEMTIME st = dmbrecorddialogs::ToSystemTime(local);
        row.date->SetTime(&st);
        ::SetDlgItemInt(m_hWnd, row.hour, static_cast<UINT>(local.tm_hour), FALSE);
        ::SetDlgItemInt(m_hWnd, row.minute, static_cast<UINT>(local.tm_min), FALSE);
    }
}

// Refilling empties the box, so the earlier channel choice is lost and must be made again.
void CDlgDmbTimerRecordAdd::OnGroupChanged() {
    FillChannels();
}

// The reverse of FillTimes: the date comes from the picker, hour and minute from the edit fields,
// and the time of day inside the picker's value is ignored.
std::time_t CDlgDmbTimerRecordAdd::ReadTime(CDateTimeCtrl& date, int hourId, int minuteId) {
    SYSTEMTIME st{};
    date.GetTime(&st);
    std::tm local{};
    local.tm_year = st.wYear - 1900;
    local.tm_mon = st.wMonth - 1;
    local.tm_mday = st.wDay;
    // GetDlgItemInt yields 0 for an empty field, so an empty hour means midnight. mktime carries
    // values beyond the range over: hour 25 becomes 1 o'clock of the next day.
    local.tm_hour = static_cast<int>(::GetDlgItemInt(m_hWnd, hourId, nullptr, FALSE));
    local.tm_min = static_cast<int>(::GetDlgItemInt(m_hWnd, minuteId, nullptr, FALSE));
    local.tm_sec = 0;
    // -1 lets mktime work out whether daylight saving time applies on that date. A fixed 0 would
    // shift summer times by an hour where it is observed.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void CDlgDmbTimerRecordAdd::ShowError(const std::wstring& text) {
    MessageDlg(m_hWnd, text, GetProductDisplayName(), 0, 0);
}

// Each failed check shows its message and returns without reaching CDialog::OnOK, so the dialog
// stays open with the input intact. The order counts: the length and overlap checks need an end
// after the start.
void CDlgDmbTimerRecordAdd::OnOK() {
    const int selected = m_channel.GetCurSel();
    // GetCurSel gives a negative value when nothing is selected; this also covers an empty channel
    // list.
    if (selected < 0 || selected >= static_cast<int>(m_channels.size())) {
        ShowError(dmbrecorddialogs::TableText(L"IDS_DMB_ERROR_RECCHANNEL"));
        return;
    }
    const std::time_t start = ReadTime(m_startDate, IDC_ED_REC_START_H, IDC_ED_REC_START_M);
    const std::time_t end = ReadTime(m_endDate, IDC_ED_REC_END_H, IDC_ED_REC_END_M);
    if (end <= start) {
        ShowError(dmbrecorddialogs::TableText(L"IDS_DMB_ERROR_RECTIME"));
        return;
    }
    // 300 minutes are 18,000 seconds. Exactly five hours passes, five hours and one minute does
    // not.
    if (end - start > kMaxMinutes * 60) {
        // The 5 is kMaxMinutes in hours and must be changed along with it.
        ShowError(vek::text::FormatPrintf(dmbrecorddialogs::TableText(L"IDS_DMB_ERROR_RECTIME3"), {5}));
        return;
    }
    if (const SDMB_TimerRecordInfo* other = g_setting.dmbTimerRecords.FindOverlap(start, end)) {
        const std::wstring text = dmbrecorddialogs::TrimmedName(other->szLabel, sizeof other->szLabel) + L" " +
                                  FormatDmbRecordTime(other->llStart) + L" - " + FormatDmbRecordTime(other->llEnd);
        ShowError(vek::text::FormatPrintf(dmbrecorddialogs::TableText(L"IDS_DMB_ERROR_RECTIME2"), {text}));
        return;
    }
    const SDMB_ChannelInfo& channel = m_channels[static_cast<size_t>(selected)];
    const tDMB_ServiceInfo* service = nullptr;
    // The ensemble list is asked again because the record stores the service's label field, not
    // the channel's title. If the service is not found, m_result stays as it was and the dialog
    // still closes with IDOK; CDlgDmbTimerRecord::OnAdd sees ensemble 0 and adds nothing.
    if (g_setting.dmbEnsembles.FindEnsemble(channel.nEnsembleKey, channel.nServiceId, &service) && service) {
        m_result = SDMB_TimerRecordInfo{};
        m_result.nEnsembleKey = channel.nEnsembleKey;
        m_result.nServiceId = channel.nServiceId;
        m_result.nServiceType = channel.nServiceType;
        // The length is that of the source field, so the record's label field must be at least as
        // long.
        std::memcpy(m_result.szLabel, service->szLabel, sizeof service->szLabel);
        m_result.llStart = start;
        m_result.llEnd = end;
    }
    CDialog::OnOK();
}

// ---------------------------------------------------------------- scheduled recordings

BEGIN_MESSAGE_MAP(CDlgDmbTimerRecord, CDialog)
ON_BN_CLICKED(IDC_BTN_ADD, OnAdd)
ON_BN_CLICKED(IDC_BTN_DEL, OnDelete)
END_MESSAGE_MAP()

void CDlgDmbTimerRecord::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        using dmbrecorddialogs::Control;
        DialogTemplate t = dmbrecorddialogs::Frame(L"예약 녹화", 300, 170);
        // The close button is IDCANCEL and there is no OK: adding and deleting change the
        // settings' list at once, so nothing is left to confirm.
        t.items = {
            Control(WC_BUTTONW, L"녹화 목록", dmbrecorddialogs::kStaticId, BS_GROUPBOX, 7, 5, 286, 134),
            Control(WC_LISTVIEWW, L"", IDC_LT_RECLIST, WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 14,
                    18, 272, 114),
            Control(WC_BUTTONW, L"추가", IDC_BTN_ADD, WS_TABSTOP | BS_PUSHBUTTON, 127, 147, 52, 15),
            Control(WC_BUTTONW, L"삭제", IDC_BTN_DEL, WS_TABSTOP | BS_PUSHBUTTON, 184, 147, 52, 15),
            Control(WC_BUTTONW, L"닫기", IDCANCEL, WS_TABSTOP | BS_DEFPUSHBUTTON, 241, 147, 52, 15),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_DMB_TIMERREC), t);
    });
}

CDlgDmbTimerRecord::CDlgDmbTimerRecord(const SDMB_TimerRecordInfo* record, CWnd* parent) : CDialog(IDD, parent) {
    if (record) m_record = *record;
    RegisterTemplate();
}

// The command for a handed-in record is posted, not sent, so the modal add dialog opens only after
// this method has returned and the list is filled.
BOOL CDlgDmbTimerRecord::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    m_list.Attach(::GetDlgItem(m_hWnd, IDC_LT_RECLIST));
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    // The three columns must keep the order in which FillList writes them: label, start, end.
    m_list.InsertColumn(0, dmbrecorddialogs::TableText(L"IDS_DMB_RECLIST_HDR0").c_str(), LVCFMT_LEFT, 100);
    m_list.InsertColumn(1, dmbrecorddialogs::TableText(L"IDS_DMB_RECLIST_HDR1").c_str(), LVCFMT_LEFT, 120);
    m_list.InsertColumn(2, dmbrecorddialogs::TableText(L"IDS_DMB_RECLIST_HDR2").c_str(), LVCFMT_LEFT, 120);
    FillList();
    // A handed-in record opens the add dialog at once.
    if (m_record) ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BTN_ADD, BN_CLICKED), 0);
    return TRUE;
}

// Rebuilds all rows in the order of Records(), so a row number is also the record's index.
// OnDelete depends on this: each change of the records needs a refill, and the view must not be
// sorted by itself.
void CDlgDmbTimerRecord::FillList() {
    m_list.DeleteAllItems();
    int row = 0;
    for (const SDMB_TimerRecordInfo& record : g_setting.dmbTimerRecords.Records()) {
        m_list.InsertItem(row, dmbrecorddialogs::TrimmedName(record.szLabel, sizeof record.szLabel).c_str());
        m_list.SetItemText(row, 1, FormatDmbRecordTime(record.llStart).c_str());
        m_list.SetItemText(row, 2, FormatDmbRecordTime(record.llEnd).c_str());
        ++row;
    }
}

void CDlgDmbTimerRecord::OnAdd() {
    std::optional<SDMB_TimerRecordInfo> record = std::move(m_record);
    // Moving from an optional leaves it engaged, so it needs this reset. Otherwise the next click
    // on the add button would be preset from the handed-in record again.
    m_record.reset();
    CDlgDmbTimerRecordAdd add(this, record ? &*record : nullptr);
    // IDOK alone is not enough, since the dialog also returns it when the service was not found
    // and the result has ensemble 0.
    if (runAdd(add) != IDOK || add.Result().nEnsembleKey == 0) return;
    // The overlap with existing records was checked in the add dialog's OnOK; a replacement for
    // runAdd has to see to that itself.
    g_setting.dmbTimerRecords.Records().push_back(add.Result());
    FillList();
}

void CDlgDmbTimerRecord::OnDelete() {
    // Gives the first selected row, or -1 for none. With several rows selected, one click deletes
    // only the topmost.
    const int selected = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (selected < 0) return;
    auto& records = g_setting.dmbTimerRecords.Records();
    // Guards the erase in case the records have become fewer since the list was last filled.
    if (static_cast<size_t>(selected) >= records.size()) return;
    records.erase(std::next(records.begin(), selected));
    FillList();
}
