// Subtitles around an open: the search of the open path (the file that came
// with the request, the subtitle folders, the file beside the media, the
// media's own caption track or subtitle streams), loading a subtitle file
// through the subtitle module, and making a subtitle object the current one
// with the preferred language selected.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "app/MediaFiles.h"
#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "common/UrlFunctions.h"
#include "engine/AsfFormat.h"
#include "engine/GraphMain.h"
#include "mainwnd/SubtitleModule.h"
#include "platform/core/Cancel.h"
#include "platform/core/Files.h"
#include "platform/core/Module.h"
#include "platform/core/ThreadOwner.h"
#include "platform/text/Format.h"
#include "skin/layered/DlgLayeredWnd.h"
#include "subtitle/ISubtitle.h"

#include <array>
#include <cwctype>
#include <utility>
#include <sstream>

namespace {

bool SubtitleFileExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring SubtitleLowerExtension(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    std::wstring extension = path.substr(dot);
    for (wchar_t& ch : extension)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return extension;
}

bool SubtitleStartsWithHttp(const std::wstring& path) {
    if (path.size() < 7) return false;
    std::wstring head = path.substr(0, 7);
    for (wchar_t& ch : head)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return head == L"http://";
}

std::wstring SubtitleLower(std::wstring text) {
    for (wchar_t& ch : text)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return text;
}

// A track matches a preferred name when either of its names is that name
// (without regard to case) or its "name language" text holds it.
bool SubtitleTrackMatches(const SubtitleTrackEntry& track, const std::wstring& preferred) {
    const std::wstring name(track.name, wcsnlen(track.name, 128));
    const std::wstring language(track.language, wcsnlen(track.language, 128));
    const std::wstring wanted = SubtitleLower(preferred);
    if (SubtitleLower(name) == wanted || SubtitleLower(language) == wanted) return true;
    return SubtitleLower(language + L" " + name).find(wanted) != std::wstring::npos;
}

} // namespace

std::wstring CBaseWnd::FindOpenSubtitle(COpenMediaSrc* r) {
    CGraphMain* graph = m_pGraph;
    if (!r) return {};
    // The request's own subtitle is taken as it is.
    if (!r->m_strSubtitle.empty()) return r->m_strSubtitle;
    const std::wstring& path = r->m_strPath;
    const std::wstring folders = g_setting.FindSubtitleInSubFolders(path);
    const std::wstring beside = graph ? graph->GetMediaSubtitle(path.c_str()) : std::wstring();
    std::wstring s;
    if (g_setting.bsubFolder_Priority)
        s = !folders.empty() ? folders : beside;
    else
        s = !beside.empty() ? beside : folders;
    if (!SubtitleFileExists(s)) s.clear();
    return s;
}

void CBaseWnd::FetchCompanionSubtitle(COpenMediaSrc* r) {
    if (!r || r->m_nMediaFormat != 7) return;
    const std::wstring found = FindOpenSubtitle(r);
    if (!found.empty() && g_setting.iSubType == 0) return;
    // Named after the media, in the private temporary folder; a name the
    // address makes unusable as a file name takes a plain one.
    std::wstring title = r->m_strPath;
    if (const size_t query = title.find_first_of(L"?#"); query != std::wstring::npos) title.resize(query);
    if (const size_t slash = title.find_last_of(L"/\\"); slash != std::wstring::npos)
        title.erase(0, slash + 1);
    if (const size_t dot = title.rfind(L'.'); dot != std::wstring::npos) title.resize(dot);
    if (title.empty() || title == L"." || title == L"..") title = L"subtitle";
    const std::wstring target = Yul::GetTempFolder() + title + L".smi";
    if (Yul::FetchCompanionSami(r->m_strPath, target)) r->m_strCompanionSubtitle = target;
}

bool CBaseWnd::LoadSubtitlesForOpen(COpenMediaSrc* r, int format) {
    CGraphMain* graph = m_pGraph;
    if (!r || !graph) return false;
    const std::wstring& path = r->m_strPath;
    const std::wstring s = FindOpenSubtitle(r);
    bool loaded = false;
    if (s.empty() || g_setting.iSubType != 0) {
        if ((format == 10 || format == 11) && SubtitleFileExists(path)) {
            // Windows Media files carry their captions in the header.
            CAsfFormat asf;
            if (asf.ParseFile(path) && !asf.commandList.empty()) {
                const std::wstring sami =
                    vek::text::FormatPrintf(L"%sVekPlayer.tmp", {Yul::GetTempFolder()});
                if (asf.WriteSamiFile(sami)) {
                    loaded = LoadSubtitleFile(sami) != 0;
                    DeleteFileW(sami.c_str());
                }
            }
        } else if (format == 7) {
            // The SAMI file fetched beside a network AVI by the open; it does
            // not count as loaded by the open.
            if (!r->m_strCompanionSubtitle.empty()) {
                const std::wstring fetched = r->m_strCompanionSubtitle;
                r->m_strCompanionSubtitle.clear();
                LoadSubtitleFile(fetched);
                DeleteFileW(fetched.c_str());
            }
        } else {
            if (ISubtitle* embedded = graph->TakeStreamSubtitle()) loaded = SetSubtitle(embedded) != 0;
        }
    }
    if (!loaded && !s.empty()) LoadSubtitleFile(s);
    return loaded;
}

namespace {

// A subtitle object made on the conversion's thread; one that is never set
// goes back through the module.
struct ConvertedSubtitle {
    ISubtitle* made = nullptr;
    ~ConvertedSubtitle() {
        if (made) mainwnd::DestroySubtitleInstance(made);
    }
};

} // namespace

void CBaseWnd::CancelSubtitleConversion() {
    std::shared_ptr<Yul::BackgroundWork> running;
    std::shared_ptr<Yul::BackgroundWork> syncSave;
    {
        std::lock_guard guard(m_subtitleConversionLock);
        ++m_subtitleConversionNumber;
        running = std::move(m_subtitleConversion);
        syncSave = std::move(m_subSyncSave);
    }
    if (running) running->Cancel();
    if (syncSave) syncSave->Cancel();
}

namespace {

// The subtitle object is the window thread's (its video window polls it): a
// close or open on the graph thread leaves it to the window's thread.
void SubtitleFileCheckThread(DWORD uiThread, const char* operation) {
    if (uiThread && GetCurrentThreadId() != uiThread)
        vek::ReportThreadFault(std::string("CBaseWnd::") + operation + " called outside the window's thread");
}

} // namespace

int CBaseWnd::LoadSubtitleFile(const std::wstring& given) {
    SubtitleFileCheckThread(m_dwUiThreadId, "LoadSubtitleFile");
    // Whatever comes now replaces a conversion still under way.
    CancelSubtitleConversion();
    CGraphMain* graph = m_pGraph;
    if (!graph || !m_pOpenMediaSrc || m_pOpenMediaSrc->m_strPath.empty()) {
        // Without media no subtitle stays.
        if (given.empty() && m_pSubtitle) SetSubtitle(nullptr);
        return 0;
    }
    m_pOpenMediaSrc->m_strSubtitle = given;
    std::wstring path = given;
    std::wstring downloaded;
    if (SubtitleStartsWithHttp(path)) {
        // Into the private temporary folder; a failed download leaves the URL,
        // which the module then fails to read.
        const std::wstring target = Yul::GetTempFolder() + L"tempsub.smi";
        if (Yul::HttpGetFile(path.c_str(), target.c_str(), nullptr, nullptr, TRUE, L"HttpGetFile", -1, TRUE,
                             nullptr, nullptr, nullptr, Yul::kSubtitleDownloadLimit) == 1) {
            path = target;
            downloaded = target;
        }
    } else {
        const std::wstring extension = SubtitleLowerExtension(path);
        if (extension == L".rt" || extension == L".srt") return StartSubtitleConversion(path, extension == L".rt");
    }
    ISubtitle* made = nullptr;
    if (!path.empty()) {
        if (HMODULE module = mainwnd::SubtitleModule()) {
            if (auto create = reinterpret_cast<CreateFromFileFn>(GetProcAddress(module, "CreateFromFile"))) {
                const int codePages[2] = {g_setting.nForceSubCodePage, LanguageCodePageOf(g_setting.nBuiltLanguage)};
                if (!create(path.c_str(), codePages, static_cast<int>(g_setting.subFontStyle.Color[0]), &made))
                    made = nullptr;
            }
        }
    }
    SetSubtitle(made);
    if (!downloaded.empty()) DeleteFileW(downloaded.c_str());
    // The subtitle browser lists the new lines.
    if (HWND browser = SubtitleBrowserWindow()) ::PostMessageW(browser, WM_SB_UPDATESUBITEMS, 0, 0);
    return made ? 1 : 0;
}

int CBaseWnd::StartSubtitleConversion(const std::wstring& path, bool realText) {
    // The subtitle shown so far goes now, as it would with a conversion
    // that waited.
    SetSubtitle(nullptr);
    HMODULE module = mainwnd::SubtitleModule();
    auto create = module ? reinterpret_cast<CreateFromFileFn>(GetProcAddress(module, "CreateFromFile")) : nullptr;
    if (!create) return 0;
    const int forcedCodePage = g_setting.nForceSubCodePage;
    const std::array<int, 2> codePages{forcedCodePage, LanguageCodePageOf(g_setting.nBuiltLanguage)};
    const int colour = static_cast<int>(g_setting.subFontStyle.Color[0]);
    auto result = std::make_shared<ConvertedSubtitle>();
    std::lock_guard guard(m_subtitleConversionLock);
    const uint64_t number = ++m_subtitleConversionNumber;
    m_subtitleConversion = Yul::BackgroundWork::Start(
        [result, path, realText, create, forcedCodePage, codePages, colour] {
            // Converted once: when the converter fails, the module is not
            // handed the file, which it would give the same converter again.
            const std::wstring converted = ConvertSubtitleToSami(path, realText, forcedCodePage);
            if (converted.empty()) return;
            if (!vek::core::CurrentThreadCancelled() &&
                !create(converted.c_str(), codePages.data(), colour, &result->made))
                result->made = nullptr;
            DeleteFileW(converted.c_str());
        },
        [this, result, number] {
            {
                std::lock_guard answered(m_subtitleConversionLock);
                if (number != m_subtitleConversionNumber) return;
                m_subtitleConversion.reset();
            }
            ISubtitle* made = std::exchange(result->made, nullptr);
            if (!made) return;
            SetSubtitle(made);
            // The open named no subtitle on the skin's button: it names this one now.
            UpdateSubtitleLanguageText();
            if (HWND browser = SubtitleBrowserWindow()) ::PostMessageW(browser, WM_SB_UPDATESUBITEMS, 0, 0);
        });
    return 0;
}

int CBaseWnd::SetSubtitle(ISubtitle* subtitle) {
    SubtitleFileCheckThread(m_dwUiThreadId, "SetSubtitle");
    CGraphMain* graph = m_pGraph;
    if (!graph) {
        mainwnd::DestroySubtitleInstance(subtitle);
        return 0;
    }
    graph->SetSubActive(0);
    graph->SetSubtitleInstance(nullptr);
    if (m_pSubtitle) {
        mainwnd::DestroySubtitleInstance(m_pSubtitle);
        m_pSubtitle = nullptr;
    }
    if (subtitle) {
        m_pSubtitle = subtitle;
        m_nSavedSubtitleSync = 0;
        graph->SetSubtitleInstance(subtitle);
        if (!SelectPreferredSubtitleLanguage()) subtitle->SelectLanguage(g_setting.nSubLanguage);
        // The drawing layer follows the object: the filter's, or the one over the video.
        SetSubtitleRenderMode(g_setting.subDrawType);
        return 1;
    }
    graph->SetSubActive(g_setting.bActiveSub ? 1 : 0);
    return 1;
}

bool CBaseWnd::SelectPreferredSubtitleLanguage() {
    if (!g_setting.bUseSubPrefer || !m_pSubtitle || g_setting.sPreferSubCode.empty()) return false;
    int count = 0;
    if (!m_pSubtitle->GetTracks(&count, nullptr) || count <= 1) return false;
    if (m_strPreferSubText != g_setting.sPreferSubCode) {
        m_strPreferSubText = g_setting.sPreferSubCode;
        m_preferSubNames.clear();
        std::wistringstream words(m_strPreferSubText);
        for (std::wstring name; words >> name;)
            m_preferSubNames.push_back(name);
    }
    std::vector<SubtitleTrackEntry> tracks(static_cast<size_t>(count));
    if (!m_pSubtitle->GetTracks(&count, tracks.data())) return false;
    tracks.resize(static_cast<size_t>(std::max(0, std::min<int>(count, static_cast<int>(tracks.size())))));
    for (const std::wstring& name : m_preferSubNames) {
        for (const SubtitleTrackEntry& track : tracks) {
            if (!SubtitleTrackMatches(track, name)) continue;
            m_pSubtitle->SelectLanguage(track.id);
            g_setting.nSubLanguage = track.id;
            return true;
        }
    }
    return false;
}

std::wstring CBaseWnd::GetCurrentMediaPath() {
    return m_pOpenMediaSrc ? m_pOpenMediaSrc->m_strPath : std::wstring();
}

std::wstring CBaseWnd::GetRequestSubtitlePath() {
    return m_pOpenMediaSrc ? m_pOpenMediaSrc->m_strSubtitle : std::wstring();
}
