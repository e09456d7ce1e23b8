// The subtitle database's notices and upload: after a local file opens, the
// database is asked in the background whether the loaded subtitle is new (an
// invitation to register it) or whether it has a subtitle for the movie (an
// invitation to search); each invitation is a page of setting.ini in the tray
// notice window, whose clicks come back to the window. The upload checks the
// files, the login and the terms before the registration dialog runs. Also
// the live-command client's window and its stop report.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/DebugTrace.h"
#include "common/IniFunctions.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "online/DlgLumo.h"
#include "online/LiveKezClient.h"
#include "online/LumoClient.h"
#include "online/TrayMessageWnd.h"
#include "online/browser/WebBrowserWnd.h"
#include "platform/core/Files.h"
#include "platform/ui/Afx.h"
#include "skin/layered/DlgLayeredWnd.h"

namespace subdb_notices {

void ReplaceEvery(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::wstring HtmlPart(const wchar_t* key) {
    return Yul::AppIniReadString(L"HTML", key, L"setting.ini");
}

bool IsRegistrableSubtitle(const std::wstring& path) {
    return !path.empty() && Yul::FileExistsAtPath(path) && IsUploadableSubtitleFile(path);
}

} // namespace subdb_notices

// The notice page's clicks; the page lives in the tray notice window, which
// must not outlive this receiver.
class CBaseWnd::TrayPageReceiver final : public CWebBrowserEventReceiver {
public:
    explicit TrayPageReceiver(CBaseWnd& wnd) : wnd_(wnd) {}
    ~TrayPageReceiver() override {
        if (HWND window = vek::online::CurrentTrayMessageWindow(); window && ::IsWindow(window))
            ::DestroyWindow(window);
    }
    void WBE_DocumentClick(CWebBrowserWnd*, const wchar_t* id) override {
        if (id) wnd_.OnTrayPageNotify(id);
    }

private:
    CBaseWnd& wnd_;
};

void CBaseWnd::OwnedPartDeleter::operator()(TrayPageReceiver* p) const {
    delete p;
}

void CBaseWnd::OwnedPartDeleter::operator()(LiveKezClient* p) const {
    delete p;
}

// ---- live commands ----

void CBaseWnd::SetLiveClientWindow() {
    if (!m_liveKezClient) {
        m_ownLiveKezClient.reset(new LiveKezClient());
        m_liveKezClient = m_ownLiveKezClient.get();
    }
    m_liveKezClient->SetWindow(m_hWnd);
}

void CBaseWnd::SendLiveStopReport() {
    if (m_liveKezClient) m_liveKezClient->SendStopReport();
}

void CBaseWnd::ConnectLiveClient(const std::wstring& host, const std::wstring& videoInfo) {
    if (!m_liveKezClient) return;
    m_liveKezClient->SetHost(host);
    m_liveKezClient->Connect(videoInfo);
}

// ---- the background check ----

void CBaseWnd::CheckSubtitleDatabaseAfterOpen() {
    if (m_iMediaLoadState != MLS_OPEN || !m_bLumoCheckArmed) return;
    m_bLumoCheckArmed = false;
    CheckSubtitleDatabase();
}

bool CBaseWnd::StartLumoCheck(const std::wstring& media, const std::wstring& subtitle, const std::wstring& replyFile,
                              int* jobId) {
    return LumoRequestDupeCheck(media, subtitle, replyFile, FALSE, m_hWnd, jobId);
}

CBaseWnd::LumoCheckCall CBaseWnd::LumoCheckNowCall() {
    return [](const std::wstring& media, const std::wstring& subtitle, const std::wstring& replyFile) {
        return LumoRequestDupeCheck(media, subtitle, replyFile, TRUE, nullptr, nullptr);
    };
}

void CBaseWnd::CheckSubtitleDatabase() {
    const std::wstring media = GetCurrentMediaPath();
    if (media.empty() || !Yul::FileExistsAtPath(media)) return;
    const std::wstring subtitle = GetRequestSubtitlePath();
    const bool registrable = g_setting.bNotifyWhenNewJamak2 && subdb_notices::IsRegistrableSubtitle(subtitle);
    int* job = nullptr;
    std::wstring checkedSubtitle;
    if (registrable) {
        if (!g_setting.bAuthorized) return;
        job = &m_nLumoRegistJob;
        checkedSubtitle = subtitle;
    } else {
        if (!g_setting.bNotifyWhenJamakExist2 || !subtitle.empty()) return;
        job = &m_nLumoSearchJob;
    }
    const std::wstring reply = Yul::MakeTempFileName();
    if (reply.empty()) return;
    // A check still pending is superseded: its answer is not shown, and its
    // reply file goes when its download ends.
    if (!m_strLumoReplyFile.empty()) {
        const int pending = m_nLumoRegistJob != -1 ? m_nLumoRegistJob : m_nLumoSearchJob;
        if (pending != -1)
            m_supersededLumoReplies[pending] = m_strLumoReplyFile;
        else
            ::DeleteFileW(m_strLumoReplyFile.c_str());
    }
    m_strLumoReplyFile = reply;
    // Only the job started now may answer (a job id may repeat an old value of the other).
    m_nLumoRegistJob = m_nLumoSearchJob = -1;
    if (!StartLumoCheck(media, checkedSubtitle, reply, job)) {
        ::DeleteFileW(reply.c_str());
        m_strLumoReplyFile.clear();
    }
}

bool CBaseWnd::TakeLumoDownloadDone(int jobId, bool succeeded) {
    if (const auto it = m_supersededLumoReplies.find(jobId); it != m_supersededLumoReplies.end()) {
        ::DeleteFileW(it->second.c_str());
        m_supersededLumoReplies.erase(it);
        return true;
    }
    if (m_strLumoReplyFile.empty() || (jobId != m_nLumoRegistJob && jobId != m_nLumoSearchJob)) return false;
    if (succeeded) OnLumoCheckDone(jobId);
    if (!m_strLumoReplyFile.empty()) ::DeleteFileW(m_strLumoReplyFile.c_str());
    m_strLumoReplyFile.clear();
    return true;
}

void CBaseWnd::OnLumoCheckDone(int jobId) {
    std::wstring page;
    int showMs = 0;
    if (jobId == m_nLumoRegistJob) {
        if (LumoParseDupeCheckResult(m_strLumoReplyFile) != 1) {
            Yul::TraceToReceiver(L"현재 자막이 서버에 이미 등록되어 있음..");
            return;
        }
        page = subdb_notices::HtmlPart(L"HTMLHEADER") + subdb_notices::HtmlPart(L"REGISTSUB") +
               subdb_notices::HtmlPart(L"HTMLTAIL");
        showMs = 5000;
    } else if (jobId == m_nLumoSearchJob) {
        if (LumoParseDupeCheckResult(m_strLumoReplyFile) != 0) return;
        page = subdb_notices::HtmlPart(L"HTMLHEADER") + subdb_notices::HtmlPart(L"SEARCHSUB") +
               subdb_notices::HtmlPart(L"HTMLTAIL");
        showMs = 8000;
    } else {
        return;
    }
    if (page.empty()) return;
    FillLumoPageTemplate(page);
    CloseNoticeWindow(m_hTrayMessageWnd);
    ShowLumoNoticePage(page, showMs);
}

void CBaseWnd::FillLumoPageTemplate(std::wstring& page) {
    for (const wchar_t* key : {L"IDS_LUMO_REGISTSUB", L"IDS_LUMO_REGISTSUB_ASK", L"IDS_LUMO_SEARCHSUB",
                               L"IDS_LUMO_SEARCHSUB_ASK", L"IDS_HTML_CHARSET", L"IDS_LUMO_SETTING",
                               L"IDS_LUMO_NO_NOTIFY"})
        subdb_notices::ReplaceEvery(page, L"$" + std::wstring(key) + L"$", mainwnd::StringTable(key));
    std::wstring folder = Yul::GetProgramFolder() + L"lumohtml";
    for (wchar_t& c : folder)
        if (c == L'\\') c = L'/';
    subdb_notices::ReplaceEvery(page, L"$LUMOHTML_PATH$", folder);
}

bool CBaseWnd::ShowLumoNoticePage(const std::wstring& page, int showMs) {
    if (!m_trayPageReceiver) m_trayPageReceiver.reset(new TrayPageReceiver(*this));
    if (!CreateTrayMessageWindow(m_trayPageReceiver.get(), AfxGetInstanceHandle(), page, showMs,
                                 LanguageCodePageOf(g_setting.nSettingLanguage)))
        return false;
    m_hTrayMessageWnd = vek::online::CurrentTrayMessageWindow();
    return true;
}

bool CBaseWnd::AskYesNo(const std::wstring& text) {
    return MessageDlg(m_hWnd, text, GetProductDisplayName(), 4, 0) == IDYES;
}

// ---- the upload ----

void CBaseWnd::OnRegistSubtitle() {
    const std::wstring media = GetCurrentMediaPath();
    const std::wstring subtitle = GetRequestSubtitlePath();
    if (media.empty() || !Yul::FileExistsAtPath(media) || !subdb_notices::IsRegistrableSubtitle(subtitle)) {
        ShowErrorBox(mainwnd::StringTable(L"IDS_CANTREGISTSUBTITLE_WHEN_NOT_OPENED_FILE"));
        return;
    }
    const std::wstring notAuthorized = mainwnd::StringTable(L"IDS_CANTREGISTSUBTITLE_WHEN_NOT_AUTHORIZED");
    if (!g_setting.bAuthorized) {
        if (AskYesNo(notAuthorized)) ShowPreferences(0, 8);
        return;
    }
    const std::wstring reply = Yul::MakeTempFileName();
    if (reply.empty()) {
        ShowErrorBox(mainwnd::StringTable(L"IDS_CANT_GET_MOVIE_AND_SUB_FILE_INFO"));
        return;
    }
    // The check runs on a thread of its own: its answer (-1 when the request
    // could not be made) continues the registration.
    auto check = [call = LumoCheckNowCall(), media, subtitle, reply] {
        const int answer = call(media, subtitle, reply) ? LumoParseDupeCheckResult(reply) : -1;
        ::DeleteFileW(reply.c_str());
        return answer;
    };
    if (m_lumoRegistCheck) m_lumoRegistCheck->Cancel();
    m_lumoRegistCheck = Yul::BackgroundWork::Start<int>(check, [this, media, subtitle](int& answer) {
        m_lumoRegistCheck.reset();
        // Only for the media and subtitle it was asked about.
        if (GetCurrentMediaPath() != media || GetRequestSubtitlePath() != subtitle) return;
        ContinueRegistSubtitle(answer);
    });
    if (!m_lumoRegistCheck) ContinueRegistSubtitle(check());
}

void CBaseWnd::ContinueRegistSubtitle(int answer) {
    const std::wstring media = GetCurrentMediaPath();
    const std::wstring notAuthorized = mainwnd::StringTable(L"IDS_CANTREGISTSUBTITLE_WHEN_NOT_AUTHORIZED");
    if (answer < 0) {
        ShowErrorBox(mainwnd::StringTable(L"IDS_CANT_GET_MOVIE_AND_SUB_FILE_INFO"));
        return;
    }
    if (answer == 0) {
        ShowErrorBox(mainwnd::StringTable(L"IDS_LUMO_REGIST_DUPE_ERR"));
        return;
    }
    if (!g_setting.bAcceptLUMOLicense) {
        CDlgLUMOAccept terms(this);
        if (RunModalDialog(terms) != IDOK) return;
        g_setting.bAcceptLUMOLicense = 1;
    }
    // A subtitle to convert first goes through the converter off the window's
    // thread; the upload dialog comes when it is done, for the same media.
    auto upload = [this, media, notAuthorized](const std::wstring& subtitlePath) {
        m_lumoRegistCheck.reset();
        if (GetCurrentMediaPath() != media) return;
        CDlgLumoRegist dialog(this);
        dialog.mediaPath = media;
        dialog.subtitlePath = subtitlePath;
        const SIZE video = CurrentVideoSize();
        dialog.width = video.cx;
        dialog.height = video.cy;
        const double duration = GetDurationSeconds();
        dialog.playSeconds = duration > 0 ? static_cast<int>(duration) : 0;
        if (RunModalDialog(dialog) == 3 && AskYesNo(notAuthorized)) ShowPreferences(0, 8);
    };
    if (m_lumoRegistCheck) m_lumoRegistCheck->Cancel();
    m_lumoRegistCheck = GetSubtitlePathForMediaLater(1, upload);
}
