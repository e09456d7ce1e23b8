#include "program/VekApp.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/LogFile.h"
#include "app/ProgramIdentity.h"
#include "app/ShellUtilities.h"
#include "app/UpdateCheck.h"
#include "common/DebugTrace.h"
#include "common/FileDropTargets.h"
#include "common/HttpGetFile.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/SpeakerMixer.h"
#include "common/UILanguage.h"
#include "dialogs/AudioEndpointVolumeCallback.h"
#include "engine/DmbReceivers.h"
#include "engine/SuiteFilters.h"
#include "lang/BuiltInTables.h"
#include "mainwnd/BaseDropTarget.h"
#include "mainwnd/BaseWnd.h"
#include "mainwnd/Bookmarks.h"
#include "mainwnd/UpdateNotice.h"
#include "mainwnd/SessionEnd.h"
#include "platform/com/ComRuntime.h"
#include "platform/gdi/FontFaces.h"
#include "prefs/FileAssociation.h"
#include "prefs/SettingDlgMain.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/core/Time.h"
#include "platform/core/TraceMarks.h"
#include "platform/net/WinInet.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace vekapp {

constexpr ULONG_PTR kHandOffData = 9999;
constexpr UINT kProbeTimeoutMs = 5000;
// The running player takes a command line at once (it opens it afterwards):
// one that does not within this bound is treated like one that does not
// answer the probe.
constexpr UINT kHandOffSendTimeoutMs = 5000;
// How long a start waits for starts that began before it to hand over first,
// and for the lock under which one hand-off is delivered.
constexpr DWORD kHandOffTurnWaitMs = 30000;
constexpr DWORD kHandOffTurnPollMs = 10;
// How long a start keeps asking a player whose window socket turns it away
// (every handler busy with other peers), and how often.
constexpr DWORD kUnreachedRetryMs = 20000;
constexpr DWORD kUnreachedPollMs = 100;
// How long a player that does not answer is given to end by itself once asked.
constexpr DWORD kAskToEndWaitMs = 3000;
// Starts that began within this time of each other began together (a file
// manager opening several files); a start waits at most kJoinWaitMs for those
// that began before it to take their places.
constexpr DWORD kStartedTogetherMs = 20000;
constexpr DWORD kJoinWaitMs = 15000;
// How long a second start waits for the first instance's window while that
// instance is alive and still starting; it does not wait at all when no
// first instance runs.
constexpr DWORD kWindowWaitMs = 30000;
constexpr DWORD kWindowPollMs = 100;

// The program's class objects, in the order of its object map.
struct ClassEntry {
    const CLSID* clsid;
    HRESULT (*create)(IUnknown* outer, REFIID iid, void** out);
    HRESULT (*updateRegistry)(BOOL doRegister);
};
const ClassEntry kObjectMap[] = {
    {&CLSID_FileAdd, Yul::CFileAdd::CreateInstance, Yul::CFileAdd::UpdateRegistry},
    {&CLSID_FileOpen, Yul::CFileOpen::CreateInstance, Yul::CFileOpen::UpdateRegistry},
};

// A class factory over a creation function, for the class table.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(HRESULT (*create)(IUnknown*, REFIID, void**)) : m_create(create) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        return m_create(outer, iid, out);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_refs{1};
    HRESULT (*m_create)(IUnknown*, REFIID, void**);
};

std::wstring TableText(const wchar_t* key) {
    return vek::app::StringTableText(key);
}

// Associations live in desktop files and mimeapps.list, which the desktop
// reads again by itself: there is no notice to send.
void NotifyAssociationsChanged() {}

// Carries out an association or icon switch; false for none.
bool RunAssociationSwitch(StartupSwitch which) {
    const vek::app::AppSeams& s = vek::app::Seams();
    switch (which) {
    case StartupSwitch::RegAssocDef:
    case StartupSwitch::RegAssocChsDef:
    case StartupSwitch::RegAssocChtDef:
        s.registerFileAssociations(std::wstring(DefaultAssociationList(which)) + s.listExtensionsWithOwner());
        s.registerDefaultPrograms();
        break;
    case StartupSwitch::RegAssoc:
        s.registerFileAssociations(L"");
        s.registerDefaultPrograms();
        break;
    case StartupSwitch::UnregAssoc:
        s.unregisterFileAssociations();
        s.unregisterDefaultPrograms();
        break;
    case StartupSwitch::HideIcon:
        s.hideAppIcons();
        break;
    case StartupSwitch::ShowIcon:
        s.showAppIcons();
        break;
    case StartupSwitch::Reinstall:
        s.registerAllAssociations();
        break;
    default:
        return false;
    }
    NotifyAssociationsChanged();
    return true;
}

bool LanguageFileMissing(const std::wstring& path) {
    const std::wstring file = vek::ProgramFileForReading(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CALLBACK FindNetMeetingWindow(HWND hwnd, LPARAM found) {
    wchar_t title[1025] = L"";
    GetWindowTextW(hwnd, title, 1024);
    if (std::wstring(title).find(L"NetMeeting") == std::wstring::npos) return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

// Starts the program again after a reset of the settings: the running
// program's file, with no arguments; the shell's opener when that fails.
void RestartProgram() {
    const std::wstring folder = Yul::GetProgramFolder();
    const std::wstring program = folder + L"vek";
    Yul::TraceToReceiver(L"restart:%s", program);
    if (HANDLE process = vek::SpawnProcess(Yul::GetModulePath(), {})) {
        CloseHandle(process);
        return;
    }
    ShellExecuteW(nullptr, L"open", program.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
}

} // namespace vekapp

CVekApp::CVekApp() : CWinApp(nullptr), m_pRecord(&vek::app::TheInstanceRecord()) {}

CVekApp::~CVekApp() = default;

void CVekApp::SetArguments(const StartupArgs& args) {
    StartupArgs refused;
    m_args = AcceptedArguments(args, &refused);
    for (const std::wstring& a : refused)
        std::fprintf(stderr, "vek: an argument holding a double quote is ignored: %s\n",
                     vek::text::WideToUtf8(a).c_str());
    m_strCommandLine = JoinCommandLine(m_args);
    m_lpCmdLine = m_strCommandLine.c_str();
}

BOOL CVekApp::InitInstance() {
    // 1-3. COM and OLE, this process's place, the COM module.
    CoInitialize(nullptr);
    OleInitialize(nullptr);
    m_comModuleStarted = true;
    m_nInstance = Record().Join();

    // 4. The registration switches end the run.
    const StartupSwitch registration = FindRegistrationSwitch(m_args);
    if (registration != StartupSwitch::None) {
        const BOOL doRegister = registration == StartupSwitch::RegServer;
        Yul::CFileAdd::UpdateRegistry(doRegister);
        Yul::CFileOpen::UpdateRegistry(doRegister);
        for (const vekapp::ClassEntry& entry : vekapp::kObjectMap) entry.updateRegistry(doRegister);
        m_bNoWindowRun = 1;
        return FALSE;
    }

    // 5-6. The launch mode, the UI language in English, then every setting.
    g_nLaunchMode = DecideLaunchMode(m_args);
    g_setting.nBuiltLanguage = 1;
    LoadLanguage();
    g_setting.Reset(true);

    // A settings backup is merged by a run of its own, which ends without
    // saving: a running player would write its settings over it when it ends.
    if (std::wstring backup; FindRestoreSettingsSwitch(m_args, backup)) {
        m_bNoWindowRun = 1;
        std::wstring message = vekapp::TableText(L"lang_SettingsRestoreWhileRunning");
        if (m_nInstance < 2) RestoreSettingsBackup(backup, message);
        MessageDlg(nullptr, message, GetProductDisplayName(), MB_OK, 0);
        return FALSE;
    }

    // 7. The association and icon switches end the run.
    if (vekapp::RunAssociationSwitch(FindAssociationSwitch(m_args))) {
        m_bNoWindowRun = 1;
        return FALSE;
    }

    // 8. The own message box shows the program's icon by itself.
    // 9-10. A second instance hands its command line over.
    m_nEffectiveInstance = g_setting.bEnableMultipleInstance ? 1 : m_nInstance;
    if (m_nEffectiveInstance >= 2 || IsJamakHandOff(m_args)) {
        const HandOffResult result = HandOff();
        // A start that found the running player not answering opens what it
        // was given in a player of its own, whatever its number: ending would
        // leave the user with nothing.
        const bool ownWindow = (m_nEffectiveInstance == 2 && result != HandOffResult::Delivered) ||
                               result == HandOffResult::Hung || g_nLaunchMode == 2;
        if (!ownWindow) {
            // A subtitle link is for a player that runs: one that none took
            // ends here, and the user is told rather than left with nothing.
            if (IsJamakHandOff(m_args) && result != HandOffResult::Delivered)
                MessageDlg(nullptr, vekapp::TableText(L"lang_JamakNoPlayer"), GetProductDisplayName(), 0, 0);
            return FALSE;
        }
    } else {
        Record().EndHandOff();
    }
    // This process is the player: the private folders of players that were
    // killed go (a running player's folder is held and stays).
    vek::RemoveAbandonedPrivateTempFolders();
    // This process makes the windows: the installed fonts are read meanwhile.
    vek::gdi::ReadInstalledFontsAhead();
    // The sound server answers each new client only after a few round trips:
    // the connections of the main window's two mixers and its volume watch
    // are made on threads of their own while the start goes on.
    CSpeakerMixer::ConnectAhead(2);
    CAudioEndpointVolumeCallback::ConnectAhead();

    // 11. Logging.
    if (g_setting.bDelAllLog) DeleteOldLogs();
    if (g_setting.bMakeLog) {
        MessageDlg(nullptr, vekapp::TableText(L"lang_Notice_Start_Logging"), GetProductDisplayName(), 0, 0);
        StartLog();
    }

    // 12. The drop-target classes.
    Yul::DropTargetHost host;
    host.multipleInstances = [] { return g_setting.bEnableMultipleInstance != 0; };
    host.startedEmbedded = g_nLaunchMode == 2;
    Yul::SetDropTargetHost(host);
    m_bClassObjectsRegistered = RegisterClassObjects() ? 1 : 0;

    // 13. Pages are hosted by the web layer; there is no ActiveX container to enable.
    // 14-15.
    if (g_setting.bCheckNetMeeting) WarnIfNetMeetingRuns();
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // 16-18. The update flag the main window reads, and the network limits.
    g_setting.bUpdateCheckDue = IsUpdateCheckDue() ? 1 : 0;
    DWORD connections = 20;
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections);
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections);
    Yul::HttpConnectTimeout = 5000;

    // 19. The main window.
    vek::core::TraceMark("settings_loaded");
    m_pBaseWnd = m_makeMainWindow ? m_makeMainWindow() : new CBaseWnd;
    m_pMainWnd = m_pBaseWnd;
    // The window takes hand-offs from before it opens its own command line:
    // a start while the first open's box is up is answered, and its line runs
    // after that box.
    m_pBaseWnd->m_onReadyForHandOffs = [this](HWND window) { PublishMainWindow(window); };
    if (!m_pBaseWnd->CreateMainWindow()) {
        delete m_pBaseWnd;
        m_pBaseWnd = nullptr;
        m_pMainWnd = nullptr;
        return FALSE;
    }

    vek::core::TraceMark("main_window_created");
    // 20-22. The window that takes hand-offs from now on.
    PublishMainWindow(m_pBaseWnd->m_hWnd);
    m_pBaseWnd->UpdateWindow();
    vek::core::TraceMark("main_window_painted");

    // 23. The drop target for dragged text.
    m_pDropTarget = new CBaseDropTarget;
    m_pDropTarget->Register(m_pBaseWnd);

    // 24. The checks.
    if (CheckUpdateAtStart() == 0 && g_setting.bFileAssocCheck) CheckFileAssociations();
    return TRUE;
}

int CVekApp::JoinInStartOrder() {
    vek::app::InstanceRecord& record = Record();
    const uint64_t startKey = vek::app::ThisProcessStartKey();
    // Of starts that began together, the first to take a place becomes the
    // player: one that began before this one but is still loading goes first.
    const DWORD begin = GetTickCount();
    for (uint64_t earlier : vek::app::EarlierStartsOfThisProgram(startKey, vekapp::kStartedTogetherMs))
        while (!record.HasJoined(earlier) && vek::app::StartStillRuns(earlier) &&
               GetTickCount() - begin < vekapp::kJoinWaitMs)
            Sleep(vekapp::kHandOffTurnPollMs);
    return record.Join(startKey);
}

void CVekApp::PublishMainWindow(HWND window) {
    // The first instance's window, or the window of a start that replaced a
    // player that no longer answered (its window reads as none once it is gone).
    if (m_nEffectiveInstance == 1 || !Record().Window().window) Record().PublishWindow(window);
    Record().SetLastHandOffTick(GetTickCount());
}

CVekApp::HandOffResult CVekApp::HandOff() {
    vek::app::InstanceRecord& record = Record();
    // The batching compares when this start began with the last hand-off:
    // starts that began together are adds however long each took to get here.
    const DWORD t0 = vek::app::ThisProcessStartTick();
    const DWORD waitStart = GetTickCount();
    // Wait for the first instance's window while it lives and is still starting.
    while (!record.Window().window && record.FirstPlaceHeldByOther() &&
           GetTickCount() - waitStart < vekapp::kWindowWaitMs)
        Sleep(vekapp::kWindowPollMs);

    // Starts that began together (a file manager opening several files) hand
    // over in the order they began, one at a time: the stamp that decides
    // between "replace" and "add" and the delivery go together.
    const uint64_t startKey = vek::app::ThisProcessStartKey();
    const DWORD turnStart = GetTickCount();
    while (startKey && record.EarlierHandOffWaiting(startKey) &&
           GetTickCount() - turnStart < vekapp::kHandOffTurnWaitMs)
        Sleep(vekapp::kHandOffTurnPollMs);
    const bool locked = record.LockHandOffs(vekapp::kHandOffTurnWaitMs);
    const HandOffResult result = DeliverHandOff(t0);
    record.EndHandOff();
    if (locked) record.UnlockHandOffs();
    return result;
}

CVekApp::HandOffResult CVekApp::DeliverHandOff(DWORD t0) {
    vek::app::InstanceRecord& record = Record();
    const vek::app::HandOffStamp stamp = record.StampHandOff(t0, GetTickCount());
    const HWND target = stamp.target.window;
    if (!target) return HandOffResult::NoWindow;

    // Only copied data reaches another process's window: a start with no
    // command line (or from the tray) sends an empty text, which raises the
    // window as any hand-off does.
    const bool probeOnly = m_args.empty() || IsFromVekTray(m_args);
    const std::wstring text = probeOnly ? std::wstring() : MakeHandOffText(m_args, stamp.add);
    if (!probeOnly) Yul::TraceToReceiver(L"%s", text);

    // A player whose window socket turns the request away (every handler
    // busy with other peers) runs: it is asked again for a while, and never
    // taken as hung for it.
    const DWORD unreachedSince = GetTickCount();
    const pid_t player = static_cast<pid_t>(stamp.target.processId);
    auto askAgain = [&] {
        const DWORD error = GetLastError();
        const bool gone = player > 0 && ::kill(player, 0) != 0 && errno == ESRCH;
        const bool again =
            error == ERROR_BUSY && !gone && GetTickCount() - unreachedSince < vekapp::kUnreachedRetryMs;
        if (again) Sleep(vekapp::kUnreachedPollMs);
        SetLastError(error);
        return again;
    };
    DWORD_PTR ignored = 0;
    while (!SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, vekapp::kProbeTimeoutMs,
                                &ignored)) {
        if (askAgain()) continue;
        if (GetLastError() == ERROR_BUSY) return HandOffResult::Failed;
        KillOtherInstances(record, stamp.target);
        return HandOffResult::Hung;
    }
    // The player answers at once and opens the line afterwards; a send that
    // is not taken within the bound is dropped on its side, never run later.
    std::vector<uint8_t> data = MakeHandOffData(text);
    COPYDATASTRUCT cds{vekapp::kHandOffData, static_cast<DWORD>(data.size()), data.data()};
    DWORD_PTR taken = 0;
    while (!SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                SMTO_BLOCK | SMTO_ABORTIFHUNG, vekapp::kHandOffSendTimeoutMs, &taken)) {
        if (askAgain()) continue;
        if (GetLastError() == ERROR_TIMEOUT) {
            KillOtherInstances(record, stamp.target);
            return HandOffResult::Hung;
        }
        return HandOffResult::Failed;
    }
    if (probeOnly) return HandOffResult::Delivered;
    return taken ? HandOffResult::Delivered : HandOffResult::Failed;
}

int CVekApp::ExitInstance() {
    // 1.
    Record().Leave();
    // 2-3.
    if (m_pDropTarget) {
        m_pDropTarget->Revoke();
        delete m_pDropTarget;
        m_pDropTarget = nullptr;
    }
    if (m_pBaseWnd) delete m_pBaseWnd;
    m_pBaseWnd = nullptr;
    m_pMainWnd = nullptr;

    // 4. Settings: reset and restart, or save.
    if (g_setting.bResetRequest) {
        const bool removeBookmarks = g_setting.bResetRemoveBookmarks != 0;
        g_setting.Reset(false);
        if (!removeBookmarks) vek::app::Seams().loadBookmarks();
        g_setting.Save();
        vekapp::RestartProgram();
    } else if (!m_bNoWindowRun) {
        g_setting.Save();
        SaveUntilSavedOrGivenUp();
    }

    // 5-6.
    if (m_bClassObjectsRegistered)
        for (DWORD cookie : m_classCookies) CoRevokeClassObject(cookie);
    m_classCookies.clear();
    m_bClassObjectsRegistered = 0;

    // 7. The log.
    if (g_log.hFile) {
        MessageDlg(nullptr, vekapp::TableText(L"lang_Notice_End_Logging"), GetProductDisplayName(), 0, 0);
        CloseLog();
    }

    // 8-10.
    FreeFilterModules();
    ReleaseElevatedAssocObject();
    if (m_comModuleStarted) {
        OleUninitialize();
        CoUninitialize();
        m_comModuleStarted = false;
    }
    return CWinApp::ExitInstance();
}

void CVekApp::SaveUntilSavedOrGivenUp() {
    // Every other change waiting to be saved goes now, so that the user hears
    // of all that is lost before the process ends.
    vek::registry::SavePendingChanges();
    for (;;) {
        const std::vector<vek::registry::UnsavedFile> files = vek::registry::UnsavedFiles();
        if (files.empty()) return;
        std::wstring text = L"Your changes could not be saved:\n";
        for (const vek::registry::UnsavedFile& f : files) {
            text += vek::text::Utf8ToWide(f.file.string()) + L"\n(" + vek::text::Utf8ToWide(f.why) + L")\n";
            std::fprintf(stderr, "vek: changes not saved to %s: %s\n", f.file.c_str(), f.why.c_str());
        }
        text += L"Make room or make the folder writable, then try again; otherwise they are lost when the "
                L"player ends.";
        if (MessageDlg(nullptr, text, GetProductDisplayName(), MB_RETRYCANCEL | MB_ICONWARNING, 0) != IDRETRY) return;
        g_setting.Save();
        vek::registry::SavePendingChanges();
    }
}

void CVekApp::LoadLanguage() {
    m_mapControlIdNames.clear();
    FillBuiltInControlIdMap(m_mapControlIdNames);
    BuiltInTableIndex* builtIn = GetBuiltInEnglishTables();
    const std::wstring path = GetLanguageFilePath(g_setting.nBuiltLanguage);
    CUILanguage& language = CUILanguage::GetInstance();
    if (vekapp::LanguageFileMissing(path) && builtIn) {
        language.UseBuiltInTables(builtIn, nullptr, &m_mapControlIdNames);
    } else {
        if (builtIn) builtIn->clear();
        language.Load(path, Yul::GetProgramFolder() + L"lang/" + LanguageFileNameOf(1), &m_mapControlIdNames);
    }
    language.CreateDialogFont(L"MS Sans Serif");
}

bool CVekApp::RegisterClassObjects() {
    HRESULT hr = S_OK;
    for (const vekapp::ClassEntry& entry : vekapp::kObjectMap) {
        auto* factory = new vekapp::ClassFactory(entry.create);
        DWORD cookie = 0;
        hr = CoRegisterClassObject(*entry.clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        factory->Release();
        if (FAILED(hr)) break;
        m_classCookies.push_back(cookie);
    }
    return SUCCEEDED(hr);
}

int CVekApp::CheckUpdateAtStart() {
    const bool connected = vek::app::IsInternetConnected();
    const bool due = IsUpdateCheckDue();
    if (!due || !g_setting.bCheckUpdate || !connected) return 0;
    HWND main = m_pBaseWnd ? m_pBaseWnd->m_hWnd : nullptr;
    if (g_setting.bNotifyUpdate && Yul::GetUserPrivilegeLevel() >= 2)
        return CheckForUpdate(main, 1, 1, 1, 0, g_setting.bNotifyMinorUpdate ? 1 : 0, 0);
    CheckForUpdate(main, 1, 1, 0, 0, 0, 0);
    return 0;
}

void CVekApp::WarnIfNetMeetingRuns() {
    bool found = false;
    EnumWindows(vekapp::FindNetMeetingWindow, reinterpret_cast<LPARAM>(&found));
    if (!found) return;
    const std::wstring buttons = vekapp::TableText(L"IDS_IDOK") + L"," + vekapp::TableText(L"IDS_NOASK_AGAIN");
    if (MessageDlg(nullptr, vekapp::TableText(L"lang_NetMeetingWarning"), GetProductDisplayName(), 4,
                   MESSAGEDLG_CUSTOMTEXTS, {}, buttons.c_str()) == IDNO)
        g_setting.bCheckNetMeeting = 0;
}

void CVekApp::CheckFileAssociations() {
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t last = static_cast<uint32_t>(g_setting.lLastFileAssocCheck);
    if (last != 0 && last <= now && static_cast<uint32_t>(last + 604800u) >= now) return;
    g_setting.lLastFileAssocCheck = static_cast<int>(now);
    const vek::app::AppSeams& s = vek::app::Seams();
    if (s.areExtensionsAssociated(L"")) return;
    const bool agreed = MessageDlgFramed(vekapp::TableText(L"lang_FileAssocSet"), GetProductDisplayName(),
                                         vekapp::TableText(L"lang_FileAssocFrm")) == IDYES;
    if (agreed) {
        s.applyExtensionAssociation(L"");
        vekapp::NotifyAssociationsChanged();
    }
    // The answer goes to the maker's statistics page in the background; the
    // reply is not looked at, and no configured host means nothing is sent.
    const std::wstring url = MakeAssocAnswerUrl(agreed);
    if (!url.empty() && s.httpGetAndForget) s.httpGetAndForget(url, GetVersionText());
}

int KillOtherInstances(vek::app::InstanceRecord& record, const vek::app::InstanceWindow& silent) {
    if (!silent.processId || silent.processId == static_cast<DWORD>(::getpid())) return 1;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, silent.processId);
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER ? 1 : 0;
    // The handle names that process for good; it is ended only while it still
    // owns the window and its place, so a recycled process id is never hit.
    // It may hold unsaved work: it is asked to end first (the end of a
    // session: it saves and closes, within a bound of its own) and killed only
    // when it is still there after that.
    if (record.StillOwns(silent) && vek::AskProcessToEnd(process) &&
        WaitForSingleObject(process, vekapp::kAskToEndWaitMs) == WAIT_TIMEOUT && record.StillOwns(silent) &&
        TerminateProcess(process, 0))
        WaitForSingleObject(process, 5000);
    CloseHandle(process);
    return 1;
}

std::vector<uint8_t> MakeHandOffData(const std::wstring& text) {
    std::vector<uint8_t> data = vek::text::WideToUtf16Le(text);
    data.push_back(0);
    data.push_back(0);
    return data;
}

void InstallApplicationServices() {
    vek::app::AppSeams& s = vek::app::Seams();
    s.uiText = [](const std::wstring& section, const std::wstring& key) {
        const wchar_t* text = CUILanguage::GetInstance().GetText(key, section);
        return std::wstring(text ? text : L"");
    };
    s.mainWindowScreenMode = [] { return g_pBaseWnd ? g_pBaseWnd->GetScreenMode() : 0; };
    s.currentMediaPath = [] { return g_pBaseWnd ? g_pBaseWnd->GetCurrentMediaPath() : std::wstring(); };
    // The mobile-TV window asks for receivers and scans through these.
    vek::engine::InstallMobileTvSeams();
    // The association switches, the start-up check and the registry service.
    InstallAssociationServices();
    // The bookmark store follows the settings' load, save and reset.
    mainwnd::InstallBookmarkStore();
    // The update check's notice is the update-notice dialog.
    mainwnd::InstallUpdateNotice();
    // At the end of the session, once everything is saved, the player leaves at once.
    mainwnd::SetSessionLeaveAction(mainwnd::LeaveProcessNow);
}

void ForgetFirstMainWindow(HWND window) {
    vek::app::TheInstanceRecord().ForgetWindow(window);
}
