#pragma once
// The mobile-TV recording dialogs: the running recording of the channel being
// played (stopped by the dialog's button, its close box or a time limit), the
// list of scheduled recordings, and the dialog that schedules a new one.
// The scheduled recordings are the settings' timer list.

#include "app/DmbLists.h"
#include "lang/ResourceIds.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CGraphDMB;

class CDlgDmbRecording : public CDialog {
public:
    enum { IDD = IDD_DMB_RECORDING };
    static constexpr UINT_PTR kTimerId = 0;
    static constexpr UINT kTimerPeriod = 500;

    // limitSeconds 0: no limit.
    CDlgDmbRecording(CGraphDMB* graph, int limitSeconds, CWnd* parent = nullptr);
    static void RegisterTemplate();

    // "HH:MM:SS" of an elapsed time; the hours are not wrapped.
    static std::wstring FormatElapsed(DWORD ms);
    // The millisecond clock the dialog reads (the system tick count by default).
    void SetTickSource(std::function<DWORD()> ticks) { m_ticks = std::move(ticks); }
    bool IsRecording() const { return m_started; }

    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id);
    void OnClose();

private:
    CGraphDMB* m_graph;
    int m_limitSeconds;
    DWORD m_startTick = 0;
    DWORD m_lastTick = 0;
    bool m_started = false;
    std::function<DWORD()> m_ticks;

    DECLARE_MESSAGE_MAP()
};

class CDlgDmbTimerRecordAdd : public CDialog {
public:
    enum { IDD = IDD_DMB_TIMERREC_ADD };
    // The longest recording, in minutes.
    static constexpr int64_t kMaxMinutes = 300;

    explicit CDlgDmbTimerRecordAdd(CWnd* parent = nullptr, const SDMB_TimerRecordInfo* record = nullptr);
    static void RegisterTemplate();

    // The record made on IDOK; ensemble 0 when the channel was not found.
    const SDMB_TimerRecordInfo& Result() const { return m_result; }
    // The time the times are filled with when no record is handed in.
    void SetNow(std::time_t now) { m_now = now; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnGroupChanged();

    CComboBox m_group;
    CComboBox m_channel;
    CDateTimeCtrl m_startDate;
    CDateTimeCtrl m_endDate;

private:
    void FillChannels();
    void FillTimes();
    void ShowError(const std::wstring& text);
    std::time_t ReadTime(CDateTimeCtrl& date, int hourId, int minuteId);

    std::optional<SDMB_TimerRecordInfo> m_record;
    SDMB_TimerRecordInfo m_result{};
    std::vector<SDMB_ChannelInfo> m_channels;
    std::optional<std::time_t> m_now;

    DECLARE_MESSAGE_MAP()
};

class CDlgDmbTimerRecord : public CDialog {
public:
    enum { IDD = IDD_DMB_TIMERREC };
    explicit CDlgDmbTimerRecord(const SDMB_TimerRecordInfo* record = nullptr, CWnd* parent = nullptr);
    static void RegisterTemplate();

    // Runs the add dialog (the test's stand-in may answer instead).
    std::function<INT_PTR(CDlgDmbTimerRecordAdd&)> runAdd = [](CDlgDmbTimerRecordAdd& d) { return d.DoModal(); };

    BOOL OnInitDialog() override;
    void OnAdd();
    void OnDelete();
    void FillList();

    CListCtrl m_list;

private:
    std::optional<SDMB_TimerRecordInfo> m_record;

    DECLARE_MESSAGE_MAP()
};

// "%Y/%m/%d %H:%M" in local time.
std::wstring FormatDmbRecordTime(int64_t t);
