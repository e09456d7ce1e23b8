// The helper object and its run flows.

#include "vektvstrm/StreamerUtil.h"

#include "vektvstrm/StreamerClient.h"
#include "vektvstrm/StreamerLauncher.h"
#include "vektvstrm/StreamerLink.h"
#include "vektvstrm/StreamerRuntime.h"
#include "vektvstrm/StrmLanguage.h"
#include "vektvstrm/StrmMessageDlg.h"
#include "vektvstrm/StrmTextFunctions.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Files.h"
#include "platform/text/Compare.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinControls.h"

#include <dirent.h>

namespace vektvstrm {

namespace streamer_util {

// Turns a streamer link into actions: finding the client, checking for an update, installing it
// and starting the client. Actions that need details of the link parse it afresh and hand the
// parts to the launcher and client functions. The two run flows share the same stages, from
// launcher check to optional dialog, install and client start; one has fixed rules, the other
// takes them from the flags of the parsed link. The object itself keeps just the language name,
// guarded by the same module lock as the loading of the texts.
constexpr wchar_t kLanguageFolder[] = L"VekTVStrmLang";
constexpr wchar_t kFallbackLanguage[] = L"KOREAN";
constexpr wchar_t kIdFileName[] = L"controlid.data";

// The entry of `folder` named `name` without regard to case; `name` itself
// when the folder holds none.
std::wstring FindEntryNoCase(const std::wstring& folder, const std::wstring& name) {
    // A case-sensitive file system can hold several spellings, so an exact match ends the scan at
    // once; otherwise the first match without regard to case is kept. A folder that cannot be
    // opened gives the name back unchanged.
    DIR* dir = ::opendir(vek::text::WideToUtf8(folder).c_str());
    if (!dir) return name;
    std::wstring found = name;
    bool exact = false;
    while (dirent* entry = ::readdir(dir)) {
        const std::wstring entryName = vek::text::Utf8ToWide(entry->d_name);
        if (entryName == name) {
            exact = true;
            found = entryName;
            break;
        }
        if (found == name && _wcsicmp(entryName.c_str(), name.c_str()) == 0) found = entryName;
    }
    ::closedir(dir);
    return exact ? name : found;
}

std::wstring LanguageFolder() {
    const std::wstring moduleFolder = GetModuleFolder();
    return JoinWithSeparator(moduleFolder, FindEntryNoCase(moduleFolder, kLanguageFolder), L"/");
}

bool IsExistingFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Kinds 1 to 3 map to one bit each in three groups: 1, 2, 4 for prompting, 0x10, 0x20, 0x40 for
// required and 0x100, 0x200, 0x400 for running anyway. The defaults in StreamerLinkInfo thus
// prompt for all three kinds, require install and major updates, and run anyway for a minor one. A
// kind of 0 would shift by a negative count, so the range is checked before these are called.
int PromptBit(int kind) {
    return 1 << (kind - 1);
}
int RequiredBit(int kind) {
    return 0x10 << (kind - 1);
}
int RunAnywayBit(int kind) {
    return 0x100 << (kind - 1);
}

// Only Yes accepts: a dialog that could not be shown asks nobody.
bool AskUser(int kind, HWND owner, int exitOnCancel) {
    return Seams().runDialog(kind, owner, exitOnCancel) == IDOK;
}

void Write(int* target, int value) {
    if (target) *target = value;
}

} // namespace streamer_util

std::wstring LanguageFilePath(const std::wstring& name) {
    const std::wstring folder = streamer_util::LanguageFolder();
    return JoinWithSeparator(folder, streamer_util::FindEntryNoCase(folder, name), L"/");
}

StreamerUtil::StreamerUtil() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    OleInitialize(nullptr);
    InitCommonControls();
    language_ = streamer_util::kFallbackLanguage;
    LoadTexts();
    SetMessageBoxIcon(kStrmMessageBoxIcon);
}

StreamerUtil::~StreamerUtil() {
    OleUninitialize();
}

void StreamerUtil::LoadTexts() {
    std::lock_guard guard(StrmModuleLock());
    // The chosen language goes first, then the Korean fallback, then the control ID file. The lock
    // covers both reading language_ and replacing the shared texts.
    theStrmLanguage.Load(LanguageFilePath(language_ + L".ini"),
                         LanguageFilePath(std::wstring(streamer_util::kFallbackLanguage) + L".ini"),
                         LanguageFilePath(streamer_util::kIdFileName));
}

std::wstring StreamerUtil::Language() const {
    std::lock_guard guard(StrmModuleLock());
    return language_;
}

HRESULT StreamerUtil::SetLanguage(const wchar_t* language) {
    const std::wstring name = language ? language : L"";
    // The lock must be re-entrant, because GetModuleFolder and LoadTexts take it again further
    // down.
    std::lock_guard guard(StrmModuleLock());
    if (name.empty()) return E_FAIL;
    // Tested before language_ changes, so a missing file leaves the old language and texts in use.
    // LanguageFilePath returns a path even when nothing matches, hence the separate test.
    if (!streamer_util::IsExistingFile(LanguageFilePath(name + L".ini"))) return E_FAIL;
    language_ = name;
    LoadTexts();
    return S_OK;
}

HRESULT StreamerUtil::IsStreamerUrl(const wchar_t* link) {
    return IsStreamerUrlText(link);
}

HRESULT StreamerUtil::IsStreamerInstalled(const wchar_t* link, int* code) {
    StreamerLinkInfo info;
    if (!ParseStreamerUrl(link, info)) return E_FAIL;
    // ParseStreamerUrl succeeds only with an ID and a CLASS, which is what permits dereferencing
    // both without a test. The run flows call the same start function, but with the link's param
    // and false as the fourth argument.
    return StartStreamerClient(*info.id, *info.windowClass, L"", true, code) ? S_OK : E_FAIL;
}

HRESULT StreamerUtil::IsStreamerRunning(const wchar_t* link) {
    StreamerLinkInfo info;
    if (!ParseStreamerUrl(link, info)) return E_FAIL;
    return IsWindowClassPresent(*info.windowClass) ? S_OK : E_FAIL;
}

HRESULT StreamerUtil::CheckStreamerVersion(const wchar_t* link, int* updateKind, int* code) {
    StreamerLinkInfo info;
    if (!ParseStreamerUrl(link, info)) return E_FAIL;
    return RunLauncherCheck(*info.id, *info.windowClass, updateKind, code) ? S_OK : E_FAIL;
}

HRESULT StreamerUtil::InstallStreamer(const wchar_t* link, int force, int forceCheck, int* code) {
    StreamerLinkInfo info;
    if (!ParseStreamerUrl(link, info)) return E_FAIL;
    return RunLauncherInstall(*info.id, force, forceCheck, code) ? S_OK : E_FAIL;
}

HRESULT StreamerUtil::GetUrlRunPolicy(const wchar_t* link, int policy[4]) {
    return GetUrlRunPolicyOf(link, policy);
}

HRESULT StreamerUtil::GetUrlText(const wchar_t* link, wchar_t* buffer, int length) {
    return GetUrlTextOf(link, buffer, length);
}

// Install and major updates must be accepted or the flow ends with kRunRefused, while a declined
// minor update still goes on to the start. With silent set, a found update is installed without
// asking.
HRESULT StreamerUtil::RunWithInstallCheck(HWND owner, const wchar_t* link, int start, int check, int silent,
                                          int* updateKind, int* result) {
    using streamer_util::Write;
    StreamerLinkInfo info;
    if (!ParseStreamerUrl(link, info)) return E_FAIL;
    const std::wstring& id = *info.id;
    bool ok = false;
    if (check) {
        // Read before the launcher check, so it reflects the state from before this run.
        const bool recent = IsLastUpdateRecent();
        int kind = kUpdateNone;
        int code = 0;
        RunLauncherCheck(id, *info.windowClass, &kind, &code);
        Write(result, code);
        Write(updateKind, kind);
        bool install = false;
        if (silent && kind != kUpdateNone) {
            install = true;
        } else if (kind == kUpdateInstall || kind == kUpdateMajor) {
            if (!streamer_util::AskUser(kind, owner, 1)) {
                Write(result, kRunRefused);
                return E_FAIL;
            }
            install = true;
        } else if (kind == kUpdateMinor) {
            if (recent) {
                // This code, like the refusal of a minor update below, reaches the caller only
                // when start is zero, because the start step resets the result.
                Write(result, kRunMinorNotOffered);
            } else if (!streamer_util::AskUser(kind, owner, 1)) {
                Write(result, kRunRefused);
            } else {
                install = true;
            }
        }
        if (install) {
            Write(result, 0);
            ok = RunLauncherInstall(id, 0, 0, result);
            if (!ok) return E_FAIL;
        }
    }
    // Without a start, S_OK means that an install ran and succeeded; finding no update gives
    // E_FAIL.
    if (!start) return ok ? S_OK : E_FAIL;
    Write(result, 0);
    ok = StartStreamerClient(id, *info.windowClass, info.param.value_or(L""), false, result);
    return ok ? S_OK : E_FAIL;
}

HRESULT StreamerUtil::RunByPolicy(HWND owner, const wchar_t* link, int start, int check, int silent,
                                  int* updateKind, int* result) {
    using streamer_util::Write;
    if (!check) {
        Write(result, kRunNoCheck);
        return E_FAIL;
    }
    StreamerLinkInfo info;
    if (!ParseStreamerUrl(link, info)) return E_FAIL;
    const std::wstring& id = *info.id;
    bool ok = false;
    const bool recent = IsLastUpdateRecent();
    int kind = kUpdateNone;
    int code = 0;
    RunLauncherCheck(id, *info.windowClass, &kind, &code);
    Write(result, code);
    Write(updateKind, kind);

    // A kind outside 1 to 3, such as 4, gets no policy bits: nothing is asked or installed, and
    // with start set the flow ends in kRunClientNotStarted.
    const bool known = kind >= kUpdateInstall && kind <= kUpdateMinor;
    const bool prompt = known && (info.promptFlags & streamer_util::PromptBit(kind));
    const bool required = known && (info.requiredFlags & streamer_util::RequiredBit(kind));
    const bool runAnyway = known && (info.runAnywayFlags & streamer_util::RunAnywayBit(kind));

    bool install = false;
    if (known && silent) {
        install = true;
    } else if (known) {
        // An optional minor update is skipped when the last update is recent; a required one
        // ignores this.
        if (kind == kUpdateMinor && !required && recent) {
            Write(result, runAnyway ? 0 : kRunClientNotStarted);
        } else {
            bool declined = false;
            if (prompt) {
                if (streamer_util::AskUser(kind, owner, required ? 1 : 0))
                    install = true;
                else
                    declined = true;
            }
            // Reached without an install when the user declined or the policy does not prompt.
            // With the default flags a declined major update is required, so it ends with
            // kRunRefused and E_FAIL; a declined minor one is not required but may run anyway, so
            // the result is 0 and the start follows.
            if (!install) {
                if (required) {
                    Write(result, declined ? kRunRefused : kRunRequiredNotAsked);
                    return E_FAIL;
                }
                if (kind == kUpdateInstall)
                    Write(result, runAnyway ? kRunRefused : kRunClientNotStarted);
                else
                    Write(result, runAnyway ? 0 : kRunClientNotStarted);
            }
        }
    }
    if (install) {
        Write(result, 0);
        ok = RunLauncherInstall(id, 0, 0, result);
        // A failed optional install does not end the flow: the client is still started when
        // runAnyway is set.
        if (!ok && required) return E_FAIL;
    }
    if (!start) return S_OK;
    if (ok || kind == kUpdateNone || runAnyway) {
        Write(result, 0);
        ok = StartStreamerClient(id, *info.windowClass, info.param.value_or(L""), false, result);
        return ok ? S_OK : E_FAIL;
    }
    // The return value is still S_OK here, so a caller learns only from the result code that no
    // client was started.
    Write(result, kRunClientNotStarted);
    return S_OK;
}

} // namespace vektvstrm
