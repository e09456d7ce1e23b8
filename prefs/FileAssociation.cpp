/*
 * Makes the player the owner of media file extensions in the registry, gives them back to whoever
 * held them before, and mirrors the result to the desktop. A take-over runs over the rows of one
 * static table: it backs up a foreign choice, writes the player's ProgID into the user's Explorer
 * keys, then registers the ProgID and its verbs through a COM service or direct registry calls.
 * Giving back restores a backup only while its ProgID still exists in HKCR. The public operations
 * finish with SyncDesktopAssociations, which rereads the registry, so it has to come after the
 * writes it should reflect.
 */
#include "prefs/FileAssociation.h"

#include "app/AppSeams.h"
#include "app/ProgramIdentity.h"
#include "app/ShellUtilities.h"
#include "common/AssociationFunctions.h"
#include "common/RegistryFunctions.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Guid.h"
#include "platform/core/SystemInfo.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"
#include "platform/shell/MediaAssociations.h"
#include "platform/ui/AfxWin.h"

#include <algorithm>
#include <atomic>

namespace file_assoc {

// The keys one change writes are saved together when it ends, not each at
// its close with a wait for the disk (hundreds of them for the whole table).
struct SavesHeld {
    // The constructor and destructor form a pair, so an early return still ends the hold. Copying
    // is deleted because a copy would end the same hold twice.
    SavesHeld() { vek::registry::HoldSaves(); }
    ~SavesHeld() { vek::registry::EndHeldSaves(); }
    SavesHeld(const SavesHeld&) = delete;
    SavesHeld& operator=(const SavesHeld&) = delete;
};

// One value per extension: the value's name is the extension and its text is the ProgID that was
// replaced. With ".avi" taken from "Foo.avi", the key holds ".avi" = "Foo.avi".
const wchar_t kBackupKey[] = L"SOFTWARE\\QUINDLE\\VEKPLAYER\\OPTION\\FileExtsBak";
// Root of the Default Programs registration under HKLM. Its InstallInfo subkey also holds
// IconsVisible, which ShowAppIcons and HideAppIcons write and SyncDesktopAssociations reads back.
const wchar_t kClientKey[] = L"SOFTWARE\\Clients\\Media\\VekPlayer";
const wchar_t kDvdEventList[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\EventHandlers\\PlayDVDMovieOnArrival";
const wchar_t kVideoEventList[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\"
                                  L"EventHandlers\\PlayVideoFilesOnArrival";
const wchar_t kDvdHandlerKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\Handlers\\VEKPlayDVDOnArrival";
const wchar_t kMediaHandlerKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\Handlers\\VEKPlayMediaOnArrival";

namespace {

// First half of each ProgID; the extension with its dot is the second half, giving
// "VekPlayer.avi". Changing it would orphan the ProgIDs and choices already written, because the
// give-back code recognises its own entries by this text.
const wchar_t kPrefix[] = L"VekPlayer";
const wchar_t kPlayerExe[] = L"VEK.exe";
// COM classes that the shell creates for the open and Enqueue verbs through their DropTarget keys.
// Each must stay paired with its own verb in WriteDropTargets.
const wchar_t kFileOpenClsid[] = L"{D0F0AD6B-ECCC-401E-8E71-C4363D41399C}";
const wchar_t kFileAddClsid[] = L"{6B866272-0A95-4EDC-9762-56A447040416}";
// Where the desktop defaults that a take-over replaced are kept, one value
// per MIME type, next to the per-extension backups.
const wchar_t kDesktopBackupKey[] = L"SOFTWARE\\QUINDLE\\VEKPLAYER\\OPTION\\FileExtsBak\\DesktopDefaults";

// Switch for the desktop half of the work. While it is off, SyncDesktopAssociations returns at
// once and IsExtensionAssociated answers from the registry alone.
std::atomic<bool> g_desktopSide{true};

std::wstring UiText(const wchar_t* key) {
    return vek::app::StringTableText(key);
}

// Clears `out` before the read, so callers that reuse one string over several keys do not carry
// the last key's text into the next test.
bool ReadString(HKEY root, const std::wstring& key, const std::wstring& name, std::wstring& out) {
    out.clear();
    return Yul::ReadRegistryString(root, key, name, out) != 0;
}

// Opens for reading only, so asking about a missing key does not create it. A key that exists but
// can't be opened also counts as absent.
bool KeyExists(HKEY root, const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// Compares lengths first, which also keeps the index into `b` in range. Used where another writer
// may have changed the case of a name, as with the exe names in OpenWithList.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (towlower(a[i]) != towlower(b[i])) return false;
    return true;
}

// Puts the extension in brackets after the translated media text, so types that share the text can
// still be told apart.
std::wstring TypeDescription(const std::wstring& extension) {
    return UiText(L"lang_FileTypeMedia") + L"(" + extension + L")";
}

// Both the program and %1 are quoted, so a path with spaces stays one argument. The shell puts the
// file's path in place of %1 when the verb runs.
std::wstring OpenCommand(const std::wstring& program) {
    return L"\"" + program + L"\" /open \"%1\"";
}

std::wstring EnqueueCommand(const std::wstring& program) {
    return L"\"" + program + L"\" /add \"%1\"";
}

// Holds a reference to a service for as long as it lives.
class ServiceRef {
public:
    // Takes a reference of its own and accepts null, so callers test get() afterwards. It suits
    // the borrowed pointer from GetRegistryService: the service then outlives a release of the
    // application's object during the work. A pointer from CreateServiceInstance already carries a
    // reference its caller must release, which this class would not do.
    explicit ServiceRef(IRegistryService* service) : m_service(service) {
        if (m_service) m_service->AddRef();
    }
    ~ServiceRef() {
        if (m_service) m_service->Release();
    }
    ServiceRef(const ServiceRef&) = delete;
    ServiceRef& operator=(const ServiceRef&) = delete;
    IRegistryService* get() const { return m_service; }

private:
    IRegistryService* m_service;
};

// A fresh instance (CoCreateInstance with CLSCTX_ALL), or null.
IRegistryService* CreateServiceInstance() {
    // The caller owns the reference returned and must call Release once, after its last use of the
    // service. This differs from GetRegistryService, whose result must not be released.
    IRegistryService* service = nullptr;
    if (FAILED(CoCreateInstance(CLSID_RegistryService, nullptr, CLSCTX_ALL, IID_IRegistryService,
                                reinterpret_cast<void**>(&service))))
        return nullptr;
    return service;
}

// Dereferences `service` without a test, so callers have to rule out null first. An empty `name`
// addresses the key's default value.
void ServiceSetString(IRegistryService* service, int root, const std::wstring& key, const std::wstring& name,
                      const std::wstring& text) {
    service->SetString(root, key.c_str(), name.c_str(), text.c_str());
}

// The two drop-target keys of a ProgID, through the service or directly.
void WriteDropTargets(const std::wstring& progId, IRegistryService* service) {
    // The keys hang below the same verb names that the ProgID registration uses, "open" and
    // "Enqueue". A verb renamed in one place only would lose its drop target.
    const std::wstring open = progId + L"\\shell\\open\\DropTarget";
    const std::wstring add = progId + L"\\shell\\Enqueue\\DropTarget";
    if (service) {
        ServiceSetString(service, kRegistryRootClasses, open, L"", L"");
        ServiceSetString(service, kRegistryRootClasses, open, L"Clsid", kFileOpenClsid);
        ServiceSetString(service, kRegistryRootClasses, add, L"", L"");
        ServiceSetString(service, kRegistryRootClasses, add, L"Clsid", kFileAddClsid);
    } else {
        Yul::RegWriteString(HKEY_CLASSES_ROOT, open, L"", L"");
        Yul::RegWriteString(HKEY_CLASSES_ROOT, open, L"Clsid", kFileOpenClsid);
        Yul::RegWriteString(HKEY_CLASSES_ROOT, add, L"", L"");
        Yul::RegWriteString(HKEY_CLASSES_ROOT, add, L"Clsid", kFileAddClsid);
    }
}

// Step 1 of a take-over: the user's choice becomes the ProgID, a foreign
// non-empty choice going to the backup first. `createWhenUnreadable`: the
// Vista rule also writes the choice when there was none.
void TakeUserChoice(const std::wstring& extension, const std::wstring& progId, bool createWhenUnreadable) {
    // UserChoice is read first because it is what Explorer prefers over the other places that name
    // an owner.
    const std::wstring userChoice = ExplorerKeyOf(extension) + L"\\UserChoice";
    std::wstring current;
    if (ReadString(HKEY_CURRENT_USER, userChoice, L"Progid", current)) {
        // Stopping here when the choice is already ours keeps the backup intact: a second
        // take-over must not store the player's own ProgID as the previous owner.
        if (current == progId) return;
        if (!current.empty()) Yul::RegWriteString(HKEY_CURRENT_USER, kBackupKey, extension, current);
        // The whole key goes, not just Progid, so nothing else stored beside the old choice
        // remains next to the new one.
        SHDeleteKeyW(HKEY_CURRENT_USER, userChoice.c_str());
        Yul::RegWriteString(HKEY_CURRENT_USER, userChoice, L"Progid", progId);
    } else if (createWhenUnreadable) {
        // Reached only when no choice could be read, so there is nothing to back up.
        // SetExtensionOwnerVista passes true and SetExtensionOwnerXP passes false, which leaves a
        // missing choice missing.
        Yul::RegWriteString(HKEY_CURRENT_USER, userChoice, L"Progid", progId);
    }
}

// Step 2 of a take-over: the Explorer key's own "Progid".
void TakeExplorerProgid(const std::wstring& extension, const std::wstring& progId) {
    const std::wstring explorer = ExplorerKeyOf(extension);
    std::wstring current;
    // Acts only on a value that exists and names someone else; a missing Progid is not created.
    // The backup goes to the same value as in TakeUserChoice, so if both places held different
    // foreign ProgIDs, this later one is the backup that remains.
    if (ReadString(HKEY_CURRENT_USER, explorer, L"Progid", current) && current != progId) {
        if (!current.empty()) Yul::RegWriteString(HKEY_CURRENT_USER, kBackupKey, extension, current);
        Yul::RegWriteString(HKEY_CURRENT_USER, explorer, L"Progid", progId);
    }
}

// The backup of the extension when its ProgID still has a readable HKCR default.
bool UsableBackup(const std::wstring& extension, std::wstring& backup) {
    // Callers must go by the return value and not by `backup`, which is filled even when the check
    // below fails. The check matters because the previous program may have been uninstalled since:
    // restoring "Foo.avi" with no such ProgID in HKCR would leave the extension pointing at
    // nothing.
    if (!ReadString(HKEY_CURRENT_USER, kBackupKey, extension, backup)) return false;
    std::wstring ignored;
    return Yul::ReadClassesRootString(backup, L"", ignored) != 0;
}

void AutoPlayRemoval(IRegistryService* service, bool removeProgIds) {
    // Undoes AutoPlayRegistration: for each event, the value that offers the handler goes before
    // the key that describes it, so the event list does not name a handler that is already gone.
    // With `removeProgIds` false the two ProgIDs stay registered.
    if (!service) return;
    if (removeProgIds) service->UnregisterProgId(kPrefix, L".DVD");
    service->DeleteValue(kRegistryRootMachine, kDvdEventList, L"VEKPlayDVDOnArrival");
    service->DeleteKey(kRegistryRootMachine, kDvdHandlerKey);
    if (removeProgIds) service->UnregisterProgId(kPrefix, L".MediaFile");
    service->DeleteValue(kRegistryRootMachine, kVideoEventList, L"VEKPlayMediaOnArrival");
    service->DeleteKey(kRegistryRootMachine, kMediaHandlerKey);
}

void AutoPlayRegistration(IRegistryService* service, const std::wstring& program) {
    if (!service) return;
    const std::wstring open = OpenCommand(program);
    const std::wstring dvdProgId = std::wstring(kPrefix) + L".DVD";
    const std::wstring mediaProgId = std::wstring(kPrefix) + L".MediaFile";
    // The ProgID is written before the handler that invokes it. A handler holds no command itself:
    // InvokeProgID and InvokeVerb send Windows to the "open" verb of that ProgID.
    service->RegisterProgId(kPrefix, L".DVD", L"", program.c_str(), open.c_str(), 0);
    // In the event list the value's name is what counts and its data is empty.
    // SyncDesktopAssociations likewise tests only whether this value can be read.
    ServiceSetString(service, kRegistryRootMachine, kDvdEventList, L"VEKPlayDVDOnArrival", L"");
    // The handler's key name must equal the value name put in the event list, as that name is how
    // Windows finds the handler. Both handlers share this body and differ in key and ProgID.
    auto handler = [&](const wchar_t* key, const std::wstring& progId) {
        ServiceSetString(service, kRegistryRootMachine, key, L"Action", UiText(L"lang_PlayDVD"));
        ServiceSetString(service, kRegistryRootMachine, key, L"DefaultIcon", program + L",0");
        ServiceSetString(service, kRegistryRootMachine, key, L"InvokeProgID", progId);
        ServiceSetString(service, kRegistryRootMachine, key, L"InvokeVerb", L"open");
        ServiceSetString(service, kRegistryRootMachine, key, L"Provider", GetProductDisplayName());
    };
    handler(kDvdHandlerKey, dvdProgId);
    service->RegisterProgId(kPrefix, L".MediaFile", L"", (program + L",0").c_str(), open.c_str(), 0);
    const std::wstring drop = mediaProgId + L"\\shell\\open\\DropTarget";
    ServiceSetString(service, kRegistryRootClasses, drop, L"", L"");
    ServiceSetString(service, kRegistryRootClasses, drop, L"Clsid", kFileOpenClsid);
    ServiceSetString(service, kRegistryRootMachine, kVideoEventList, L"VEKPlayMediaOnArrival", L"");
    handler(kMediaHandlerKey, mediaProgId);
}

// The give-back loop of unregistering and releasing.
void GiveBackAll(IRegistryService* service, bool removeProgIds) {
    // `service` must not be null; both callers return before this point when they have none.
    // UnregisterFileAssociations passes true to remove the ProgIDs as well, while
    // ReleaseFileAssociations passes false, which gives up ownership but leaves them registered.
    for (const AssociationEntry& row : BuildAssociationTable()) {
        const std::wstring& e = row.extension;
        const std::wstring progId = ProgIdOf(e);
        const std::wstring explorer = ExplorerKeyOf(e);
        Yul::RegDeleteValueByName(HKEY_CURRENT_USER, explorer + L"\\OpenWithProgids", progId);
        UpdateOpenWithList(explorer + L"\\OpenWithList", 0);
        std::wstring value;
        // Each deletion is guarded by a comparison with the player's own name, so a choice that
        // the user has since given to another program is left alone.
        if (ReadString(HKEY_CURRENT_USER, explorer, L"Application", value) && EqualsNoCase(value, kPlayerExe))
            Yul::RegDeleteValueByName(HKEY_CURRENT_USER, explorer, L"Application");
        if (ReadString(HKEY_CURRENT_USER, explorer, L"Progid", value) && EqualsNoCase(value, progId))
            Yul::RegDeleteValueByName(HKEY_CURRENT_USER, explorer, L"Progid");
        const std::wstring userChoice = explorer + L"\\UserChoice";
        // Once the key is deleted, the earlier owner returns only if its backup is usable;
        // otherwise the extension is left with no user choice. For ".avi" holding "VekPlayer.avi"
        // with backup "Foo.avi", the choice becomes "Foo.avi" as long as HKCR still knows that
        // ProgID.
        if (ReadString(HKEY_CURRENT_USER, userChoice, L"Progid", value) && value == progId) {
            SHDeleteKeyW(HKEY_CURRENT_USER, userChoice.c_str());
            std::wstring backup;
            if (UsableBackup(e, backup)) ServiceSetString(service, kRegistryRootUser, userChoice, L"Progid", backup);
        }
        if (removeProgIds) service->UnregisterProgId(kPrefix, e.c_str());
        service->UnassociateExtension(kPrefix, e.c_str());
    }
    AutoPlayRemoval(service, removeProgIds);
}

} // namespace

// The registry's answer: HKCR's owner, overruled by the user's choice where
// one can be read.
bool RegistryOwnsExtension(const std::wstring& extension) {
    // Starts with the HKCR default and lets a readable Progid under the user's key replace that
    // answer in both directions. With HKCR saying "VekPlayer.avi" and the user's key "Foo.avi" the
    // result is false; with the two swapped it is true. A readable but empty Progid also gives
    // false. The comparison respects case.
    const std::wstring progId = ProgIdOf(extension);
    bool result = Yul::GetClassesRootDefault(extension) == progId;
    std::wstring value;
    // Version codes below 13 look at the Explorer key's own Progid, the others at its UserChoice
    // subkey. The same threshold picks the XP or Vista rules in ApplyExtensionAssociation.
    const std::wstring key =
        GetWindowsVersionCode() < 13 ? ExplorerKeyOf(extension) : ExplorerKeyOf(extension) + L"\\UserChoice";
    if (ReadString(HKEY_CURRENT_USER, key, L"Progid", value)) result = value == progId;
    return result;
}

std::wstring ProgIdOf(const std::wstring& extension) {
    return kPrefix + extension;
}

std::wstring ExplorerKeyOf(const std::wstring& extension) {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + extension;
}

// Uses the shell's "file,index" form for icons. The index is kept as text in the table, so ".avi"
// with "2" simply gets ",2" appended to the DLL's path.
std::wstring IconTextOf(const AssociationEntry& entry) {
    return FindAssociationIconDll() + L"," + entry.iconIndex;
}

std::wstring ProgramPath() {
    return vek::ProgramFilePath();
}

// An empty list selects every row, which is how RegisterAllAssociations asks for the whole table.
// Otherwise the list is extensions strung together with their dots, such as ".avi.mkv", the form
// ListExtensionsWithOwner returns.
bool IsSelected(const std::wstring& list, const std::wstring& extension) {
    return list.empty() || list.find(extension) != std::wstring::npos;
}

} // namespace file_assoc

using file_assoc::ExplorerKeyOf;
using file_assoc::ProgIdOf;

const std::vector<AssociationEntry>& BuildAssociationTable() {
    // Built on the first call and kept for the life of the process, so callers may hold the
    // reference. The translated texts are looked up at that moment too, and a later language
    // change does not reach them.
    static const std::vector<AssociationEntry> table = [] {
        struct Row {
            const wchar_t* extension;
            const wchar_t* icon;
            const wchar_t* key;
        };
        // Extension, icon index and text key. An extension may occur twice, as ".tp" does, so code
        // that needs each one once has to filter, as SyncDesktopAssociations does.
        static const Row kRows[] = {
            {L".vek", L"1", L"lang_FileType_vek"},         {L".avi", L"2", L"lang_FileType_video"},
            {L".svi", L"2", L"lang_FileType_video"},       {L".divx", L"3", L"lang_FileType_video"},
            {L".asx", L"4", L"lang_FileType_windowsmedia"}, {L".asf", L"5", L"lang_FileType_windowsmedia"},
            {L".wmx", L"6", L"lang_FileType_windowsmedia"}, {L".wmv", L"7", L"lang_FileType_windowsmedia"},
            {L".wvx", L"9", L"lang_FileType_windowsmedia"}, {L".wm", L"10", L"lang_FileType_windowsmedia"},
            {L".wmp", L"10", L"lang_FileType_windowsmedia"}, {L".mpg", L"11", L"lang_FileType_mpeg"},
            {L".mpe", L"11", L"lang_FileType_mpeg"},        {L".dat", L"12", L"lang_FileType_mpeg"},
            {L".ifo", L"13", L"lang_FileType_mpeg"},        {L".vob", L"14", L"lang_FileType_mpeg"},
            {L".m1v", L"15", L"lang_FileType_mpeg"},        {L".m2v", L"16", L"lang_FileType_mpeg"},
            {L".dvd", L"17", L"lang_FileType_mpeg"},        {L".tp", L"18", L"lang_FileType_mpeg"},
            {L".dmb", L"19", L"lang_FileType_dmb"},         {L".mp4", L"20", L"lang_FileType_mp4"},
            {L".m4v", L"31", L"lang_FileType_mp4"},         {L".k3g", L"21", L"lang_FileType_k3g"},
            {L".3gp", L"22", L"lang_FileType_k3g"},         {L".skm", L"23", L"lang_FileType_k3g"},
            {L".dmskm", L"24", L"lang_FileType_k3g"},       {L".lmp4", L"25", L"lang_FileType_k3g"},
            {L".rm", L"26", L"lang_FileType_rmvb"},         {L".rmvb", L"27", L"lang_FileType_rmvb"},
            {L".mkv", L"28", L"lang_FileType_mkv"},         {L".ogm", L"29", L"lang_FileType_ogm"},
            {L".ogv", L"29", L"lang_FileType_ogm"},         {L".swf", L"32", L"lang_FileType_swf"},
            {L".flv", L"33", L"lang_FileType_flv"},         {L".mqv", L"34", L"lang_FileType_mqv"},
            {L".mov", L"35", L"lang_FileType_mov"},         {L".mpeg", L"11", L"lang_FileType_mpeg"},
            {L".tp", L"18", L"lang_FileType_mpeg"},         {L".trp", L"18", L"lang_FileType_mpeg"},
            {L".ts", L"18", L"lang_FileType_mpeg"},         {L".mts", L"18", L"lang_FileType_mpeg"},
            {L".m2ts", L"18", L"lang_FileType_mpeg"},       {L".m2t", L"18", L"lang_FileType_mpeg"},
        };
        std::vector<AssociationEntry> rows;
        for (const Row& row : kRows)
            rows.push_back({row.extension, row.icon, file_assoc::UiText(row.key)});
        return rows;
    }();
    return table;
}

// Returns a borrowed pointer or null; callers that need it for several steps wrap it in
// ServiceRef. The object is created on the first call only, and a failure is remembered, so a
// refused elevation is not asked for again. Later calls only query the stored object for the
// interface.
IRegistryService* GetRegistryService() {
    static bool tried = false;
    static bool failed = false;
    if (!tried) {
        tried = true;
        if (GetWindowsVersionCode() < 13) {
            IUnknown* object = nullptr;
            if (SUCCEEDED(CoCreateInstance(CLSID_RegistryService, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                           reinterpret_cast<void**>(&object))) &&
                object) {
                // The object held so far is released before the global is overwritten, or its
                // reference would be lost. The new reference passes to the global.
                ReleaseElevatedAssocObject();
                g_pElevatedAssocObject = object;
            } else {
                failed = true;
            }
        } else {
            // The main window becomes the owner of any elevation prompt. When no main window
            // exists yet, null is passed.
            CWnd* main = AfxGetMainWnd();
            failed = FAILED(CreateElevatedAssocObject(main ? main->m_hWnd : nullptr));
        }
    }
    // Tested on each call and not only after creation, because the global object can be released
    // by others between calls.
    if (failed || !g_pElevatedAssocObject) return nullptr;
    IRegistryService* service = nullptr;
    if (FAILED(g_pElevatedAssocObject->QueryInterface(IID_IRegistryService, reinterpret_cast<void**>(&service))) ||
        !service)
        return nullptr;
    // The application's pointer keeps the object alive.
    service->Release();
    return service;
}

int AddOpenWithProgid(const std::wstring& key, const std::wstring& progId) {
    // The key is created if missing and opened if present. OpenWithProgids carries its meaning in
    // the value names, so the value is written with type REG_NONE and no data. Returns 1 on
    // success and 0 if either step fails.
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    const LSTATUS status = RegSetValueExW(handle, progId.c_str(), 0, REG_NONE, nullptr, 0);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? 1 : 0;
}

void UpdateOpenWithList(const std::wstring& key, int mode) {
    // Keeps the player in Explorer's list of programs, whose values are named by single letters
    // from "a" on. Mode 1 adds the player if it is absent, mode 0 removes it if present, and other
    // modes change nothing.
    bool present = false;
    wchar_t presentLetter = 0;
    wchar_t letter = L'a';
    std::wstring value;
    // The scan ends at the first letter that can't be read, and that letter is the free slot for
    // an addition. With "a" and "b" in use, `letter` stops at "c" and the player is written there.
    while (letter <= L'z' && file_assoc::ReadString(HKEY_CURRENT_USER, key, std::wstring(1, letter), value)) {
        if (file_assoc::EqualsNoCase(value, file_assoc::kPlayerExe)) {
            present = true;
            presentLetter = letter;
        }
        ++letter;
    }
    // All 26 letters are in use, so there is no free slot, and the list is left as it is in both
    // modes.
    if (letter > L'z') return;
    if (mode == 1 && !present)
        Yul::RegWriteString(HKEY_CURRENT_USER, key, std::wstring(1, letter), file_assoc::kPlayerExe);
    else if (mode == 0 && present)
        Yul::RegDeleteValueByName(HKEY_CURRENT_USER, key, std::wstring(1, presentLetter));
}

void RegisterOpenWith(const std::wstring& extension, const std::wstring& iconText, const std::wstring& programPath,
                      IRegistryService* service) {
    // Offers the player under "Open with" without making it the default: neither the user's choice
    // nor the extension's owner is set here. RegisterFileAssociations adds the take-over after
    // this call.
    if (!service) return;
    const std::wstring progId = ProgIdOf(extension);
    AddOpenWithProgid(ExplorerKeyOf(extension) + L"\\OpenWithProgids", progId);
    UpdateOpenWithList(ExplorerKeyOf(extension) + L"\\OpenWithList", 1);
    service->RegisterProgId(file_assoc::kPrefix, extension.c_str(), file_assoc::TypeDescription(extension).c_str(),
                            iconText.c_str(), file_assoc::OpenCommand(programPath).c_str(), 0);
    service->RegisterVerb(file_assoc::kPrefix, extension.c_str(), L"Enqueue",
                          file_assoc::UiText(L"IDS_ADD_TO_PLAYLIST").c_str(),
                          file_assoc::EnqueueCommand(programPath).c_str());
    file_assoc::WriteDropTargets(progId, service);
}

void SetExtensionOwnerXP(const std::wstring& extension, const std::wstring& iconText,
                         const std::wstring& programPath, IRegistryService* service, int mode) {
    const std::wstring progId = ProgIdOf(extension);
    const std::wstring explorer = ExplorerKeyOf(extension);
    // Mode 1 takes the extension over, other values give it back. The user's keys are written
    // directly in either case; `service` is used only for the class registration and may be null,
    // in which case the Yul functions do that part.
    if (mode == 1) {
        // The two user-side steps run in this order because they share one backup value.
        file_assoc::TakeUserChoice(extension, progId, false);
        file_assoc::TakeExplorerProgid(extension, progId);
        const std::wstring description = file_assoc::TypeDescription(extension);
        const std::wstring open = file_assoc::OpenCommand(programPath);
        const std::wstring enqueue = file_assoc::EnqueueCommand(programPath);
        const std::wstring verbText = file_assoc::UiText(L"IDS_ADD_TO_PLAYLIST");
        if (service) {
            service->RegisterProgId(file_assoc::kPrefix, extension.c_str(), description.c_str(), iconText.c_str(),
                                    open.c_str(), 0);
            service->RegisterVerb(file_assoc::kPrefix, extension.c_str(), L"Enqueue", verbText.c_str(),
                                  enqueue.c_str());
            service->AssociateExtension(file_assoc::kPrefix, extension.c_str());
        } else {
            Yul::RegisterProgId(extension, description, iconText, open);
            Yul::RegisterEnqueueVerb(extension, verbText, enqueue);
            Yul::AssociateExtension(extension);
        }
        file_assoc::WriteDropTargets(progId, service);
        return;
    }
    const std::wstring userChoice = explorer + L"\\UserChoice";
    std::wstring value, backup;
    // Only an exact match with our ProgID is undone, so a foreign choice survives. Without a
    // usable backup the deleted key is not written again, and the decision falls to the remaining
    // places.
    if (file_assoc::ReadString(HKEY_CURRENT_USER, userChoice, L"Progid", value) && value == progId) {
        SHDeleteKeyW(HKEY_CURRENT_USER, userChoice.c_str());
        if (file_assoc::UsableBackup(extension, backup))
            Yul::RegWriteString(HKEY_CURRENT_USER, userChoice, L"Progid", backup);
    }
    // Handled apart from UserChoice because either place can name the player without the other.
    // Both are restored from the same backup value, which stays in the registry afterwards.
    if (file_assoc::ReadString(HKEY_CURRENT_USER, explorer, L"Progid", value) && value == progId) {
        Yul::RegDeleteValueByName(HKEY_CURRENT_USER, explorer, L"Progid");
        if (file_assoc::UsableBackup(extension, backup))
            Yul::RegWriteString(HKEY_CURRENT_USER, explorer, L"Progid", backup);
    }
    if (service)
        service->UnassociateExtension(file_assoc::kPrefix, extension.c_str());
    else
        Yul::UnassociateExtension(extension);
}

void SetExtensionOwnerVista(const std::wstring& extension, const std::wstring& iconText,
                            const std::wstring& programPath, int mode) {
    const std::wstring progId = ProgIdOf(extension);
    const std::wstring explorer = ExplorerKeyOf(extension);
    const std::wstring userChoice = explorer + L"\\UserChoice";
    // Same take-over as SetExtensionOwnerXP with two differences: a missing UserChoice is created,
    // and the class registration is always written directly, hence the null service for the drop
    // targets.
    if (mode == 1) {
        file_assoc::TakeUserChoice(extension, progId, true);
        file_assoc::TakeExplorerProgid(extension, progId);
        Yul::RegisterProgId(extension, file_assoc::TypeDescription(extension), iconText,
                            file_assoc::OpenCommand(programPath));
        Yul::RegisterEnqueueVerb(extension, file_assoc::UiText(L"IDS_ADD_TO_PLAYLIST"),
                                 file_assoc::EnqueueCommand(programPath));
        Yul::AssociateExtension(extension);
        file_assoc::WriteDropTargets(progId, nullptr);
        return;
    }
    std::wstring value;
    // Name of a value under the extension's HKCR key, used as a second source for the previous
    // owner when the backup key has none.
    const std::wstring bakName = std::wstring(file_assoc::kPrefix) + L"_bak";
    if (file_assoc::ReadString(HKEY_CURRENT_USER, userChoice, L"Progid", value)) {
        if (value == progId) {
            SHDeleteKeyW(HKEY_CURRENT_USER, userChoice.c_str());
            // A backup entry takes precedence, and if its ProgID is gone from HKCR nothing is
            // chosen; the "_bak" value is consulted only when there is no entry at all. The result
            // is written even when empty, leaving a UserChoice with an empty Progid.
            // TakeUserChoice allows for that by not backing up empty choices.
            std::wstring chosen, backup;
            if (file_assoc::ReadString(HKEY_CURRENT_USER, file_assoc::kBackupKey, extension, backup)) {
                std::wstring ignored;
                if (Yul::ReadClassesRootString(backup, L"", ignored)) chosen = backup;
            } else if (!Yul::ReadClassesRootString(extension, bakName, chosen)) {
                chosen.clear();
            }
            Yul::RegWriteString(HKEY_CURRENT_USER, userChoice, L"Progid", chosen);
        }
    } else {
        // No readable user choice, so the HKCR default decides whether the player owns the
        // extension. It has to be read before the UnassociateExtension call at the end, which
        // gives that ownership up.
        std::wstring owner = Yul::GetClassesRootDefault(extension);
        if (file_assoc::EqualsNoCase(owner, progId)) {
            std::wstring bak;
            if (!Yul::ReadClassesRootString(extension, bakName, bak)) bak.clear();
            Yul::RegWriteString(HKEY_CURRENT_USER, userChoice, L"Progid", bak);
        }
    }
    // Here the Explorer key's Progid is only removed, with no restore from the backup as under the
    // XP rule; the previous owner goes into UserChoice instead.
    if (file_assoc::ReadString(HKEY_CURRENT_USER, explorer, L"Progid", value) && value == progId)
        Yul::RegDeleteValueByName(HKEY_CURRENT_USER, explorer, L"Progid");
    Yul::UnassociateExtension(extension);
}

void AssociateExtensionsForXP(const std::wstring& list) {
    // A null service is acceptable here, since SetExtensionOwnerXP then falls back to direct
    // registry calls. RegisterFileAssociations, by contrast, gives up without one.
    IRegistryService* service = file_assoc::CreateServiceInstance();
    const std::wstring program = file_assoc::ProgramPath();
    for (const AssociationEntry& row : BuildAssociationTable())
        if (file_assoc::IsSelected(list, row.extension))
            SetExtensionOwnerXP(row.extension, file_assoc::IconTextOf(row), program, service, 1);
    if (service) service->Release();
}

void AssociateExtensionsForVista(const std::wstring& list) {
    const std::wstring program = file_assoc::ProgramPath();
    for (const AssociationEntry& row : BuildAssociationTable())
        if (file_assoc::IsSelected(list, row.extension))
            SetExtensionOwnerVista(row.extension, file_assoc::IconTextOf(row), program, 1);
}

void ApplyExtensionAssociation(const std::wstring& list) {
    // Declared first so that it is destroyed last: the hold covers the registry writes and also
    // any made during the desktop sync. Extensions missing from a non-empty list are not given
    // back, as both branches only take over.
    const file_assoc::SavesHeld together;
    if (GetWindowsVersionCode() < 13)
        AssociateExtensionsForXP(list);
    else
        AssociateExtensionsForVista(list);
    SyncDesktopAssociations();
}

void RegisterFileAssociations(const std::wstring& list) {
    const file_assoc::SavesHeld together;
    IRegistryService* service = file_assoc::CreateServiceInstance();
    if (!service) return;
    const std::wstring program = file_assoc::ProgramPath();
    for (const AssociationEntry& row : BuildAssociationTable()) {
        if (!file_assoc::IsSelected(list, row.extension)) continue;
        const std::wstring icon = file_assoc::IconTextOf(row);
        // Registers the "Open with" side first, then takes ownership with the XP rule whatever the
        // Windows version, so an extension without a UserChoice does not gain one here.
        RegisterOpenWith(row.extension, icon, program, service);
        SetExtensionOwnerXP(row.extension, icon, program, service, 1);
    }
    // AutoPlay is registered once for the player, not per extension, and regardless of what `list`
    // selects.
    if (GetWindowsVersionCode() >= 11) file_assoc::AutoPlayRegistration(service, program);
    service->Release();
    SyncDesktopAssociations();
}

bool IsExtensionAssociated(const std::wstring& extension) {
    // The registry is asked first, so the desktop is queried only for extensions the registry
    // already credits to the player. Both must agree while the desktop side is on.
    bool result = file_assoc::RegistryOwnsExtension(extension);
    // The desktop decides what a double click opens: a default the user
    // changed there (or never given to us) counts as not associated.
    if (result && file_assoc::g_desktopSide)
        result = vek::shell::IsMediaExtensionDefault(vek::PathToNative(extension));
    return result;
}

// Stops at the first selected extension that isn't ours. An empty list therefore requires the
// whole table, and a list that matches no row gives true.
bool AreExtensionsAssociated(const std::wstring& list) {
    for (const AssociationEntry& row : BuildAssociationTable())
        if (file_assoc::IsSelected(list, row.extension) && !IsExtensionAssociated(row.extension)) return false;
    return true;
}

std::wstring ListExtensionsWithOwner() {
    std::wstring out;
    // Any owner counts, not just the player: an extension is listed as soon as its HKCR default is
    // not empty. The results are joined without a separator, as the leading dots mark the
    // boundaries.
    for (const AssociationEntry& row : BuildAssociationTable())
        if (!Yul::GetClassesRootDefault(row.extension).empty()) out += row.extension;
    return out;
}

void UnregisterFileAssociations() {
    const file_assoc::SavesHeld together;
    IRegistryService* service = file_assoc::CreateServiceInstance();
    if (!service) return;
    file_assoc::GiveBackAll(service, true);
    service->Release();
    SyncDesktopAssociations();
}

void ReleaseFileAssociations() {
    const file_assoc::SavesHeld together;
    IRegistryService* service = file_assoc::CreateServiceInstance();
    if (!service) return;
    file_assoc::GiveBackAll(service, false);
    service->Release();
    SyncDesktopAssociations();
}

void RegisterOpenWithForAll() {
    const file_assoc::SavesHeld together;
    IRegistryService* service = file_assoc::CreateServiceInstance();
    if (!service) return;
    const std::wstring program = file_assoc::ProgramPath();
    for (const AssociationEntry& row : BuildAssociationTable())
        RegisterOpenWith(row.extension, file_assoc::IconTextOf(row), program, service);
    service->Release();
    SyncDesktopAssociations();
}

void RegisterDefaultPrograms() {
    const file_assoc::SavesHeld together;
    // The reference from GetRegistryService is borrowed, so it is held here for the many writes
    // that follow and dropped by the destructor, also on the early return.
    file_assoc::ServiceRef ref(GetRegistryService());
    IRegistryService* service = ref.get();
    if (!service) return;
    const std::wstring program = file_assoc::ProgramPath();
    const std::wstring client = file_assoc::kClientKey;
    const int hklm = kRegistryRootMachine;
    using file_assoc::ServiceSetString;
    // The entry through which Windows finds the registration: its data is the path of the
    // Capabilities key relative to HKLM, which must match where the values below are written.
    ServiceSetString(service, hklm, L"SOFTWARE\\RegisteredApplications", file_assoc::kPrefix,
                     client + L"\\Capabilities");
    ServiceSetString(service, hklm, client, L"", L"VEK Player");
    ServiceSetString(service, hklm, client, L"LocalizedString", GetProductDisplayName());
    ServiceSetString(service, hklm, client + L"\\Capabilities", L"ApplicationDescription",
                     file_assoc::UiText(L"Lang_Hkey_Capabilities_Desc"));
    ServiceSetString(service, hklm, client + L"\\Capabilities", L"ApplicationName", GetProductDisplayName());
    // Maps each extension to its ProgID for the Default Programs page. These entries only declare
    // what the player can open; they take nothing over.
    for (const AssociationEntry& row : BuildAssociationTable())
        ServiceSetString(service, hklm, client + L"\\Capabilities\\FileAssociations", row.extension,
                         ProgIdOf(row.extension));
    const std::wstring quoted = L"\"" + program + L"\"";
    ServiceSetString(service, hklm, client + L"\\InstallInfo", L"OCName", file_assoc::kPrefix);
    ServiceSetString(service, hklm, client + L"\\InstallInfo", L"ShowIconsCommand", quoted + L" /showicon");
    ServiceSetString(service, hklm, client + L"\\InstallInfo", L"HideIconsCommand", quoted + L" /hideicon");
    ServiceSetString(service, hklm, client + L"\\InstallInfo", L"ReinstallCommand", quoted + L" /reinstall");
    // Marks the icons as shown, which the sync at the end picks up as `iconsVisible`.
    service->SetDword(hklm, (client + L"\\InstallInfo").c_str(), L"IconsVisible", 1);
    ServiceSetString(service, hklm, client + L"\\InstallName", L"OCName", file_assoc::kPrefix);
    ServiceSetString(service, hklm, client + L"\\shell\\open\\command", L"", program);
    SyncDesktopAssociations();
}

void UnregisterDefaultPrograms() {
    const file_assoc::SavesHeld together;
    file_assoc::ServiceRef ref(GetRegistryService());
    IRegistryService* service = ref.get();
    if (!service) return;
    // The pointer in RegisteredApplications goes before the key it refers to, so Windows is not
    // left with an entry leading to a deleted key.
    service->DeleteValue(kRegistryRootMachine, L"SOFTWARE\\RegisteredApplications", file_assoc::kPrefix);
    service->DeleteKey(kRegistryRootMachine, file_assoc::kClientKey);
    SyncDesktopAssociations();
}

void ShowAppIcons() {
    if (GetWindowsVersionCode() <= 10) return;
    // Restores the "Open with" entries but does not take back the extensions that HideAppIcons
    // released; that needs a separate association call.
    RegisterOpenWithForAll();
    file_assoc::ServiceRef ref(GetRegistryService());
    if (ref.get()) {
        ref.get()->SetDword(kRegistryRootMachine, (std::wstring(file_assoc::kClientKey) + L"\\InstallInfo").c_str(),
                            L"IconsVisible", 1);
        // A second sync is needed although RegisterOpenWithForAll already ran one, because
        // IconsVisible changed only after it. HideAppIcons repeats its sync for the same reason.
        SyncDesktopAssociations();
    }
}

void HideAppIcons() {
    if (GetWindowsVersionCode() <= 10) return;
    // Ownership is given back but the ProgIDs stay registered, so hiding is a lighter step than
    // UnregisterFileAssociations.
    ReleaseFileAssociations();
    file_assoc::ServiceRef ref(GetRegistryService());
    if (ref.get()) {
        ref.get()->SetDword(kRegistryRootMachine, (std::wstring(file_assoc::kClientKey) + L"\\InstallInfo").c_str(),
                            L"IconsVisible", 0);
        SyncDesktopAssociations();
    }
}

void RegisterAllAssociations() {
    // The two calls below open holds of their own inside this one, so HoldSaves and EndHeldSaves
    // must tolerate nesting.
    const file_assoc::SavesHeld together;
    RegisterFileAssociations(L"");
    RegisterDefaultPrograms();
}

void SetDesktopSideEnabled(bool enabled) {
    file_assoc::g_desktopSide = enabled;
}

void SyncDesktopAssociations() {
    if (!file_assoc::g_desktopSide) return;
    // Collects a full picture of the registry and hands it over in one call, so it doesn't matter
    // which operation came before. Paths and texts are converted to the native narrow form on the
    // way.
    vek::shell::MediaDesktopState state;
    state.program = vek::PathToNative(file_assoc::ProgramPath());
    state.name = vek::PathToNative(GetProductDisplayName());
    state.comment = vek::PathToNative(file_assoc::UiText(L"lang_FileTypeMedia"));
    state.enqueueText = vek::PathToNative(file_assoc::UiText(L"IDS_ADD_TO_PLAYLIST"));
    // Starts at 0 with 0 as the default, so a missing IconsVisible counts as hidden. Only the
    // exact value 1 shows the icons.
    int visible = 0;
    Yul::RegReadDword(HKEY_LOCAL_MACHINE, std::wstring(file_assoc::kClientKey) + L"\\InstallInfo", L"IconsVisible",
                      &visible, 0);
    state.iconsVisible = visible == 1;
    std::wstring ignored;
    state.dvdHandler =
        file_assoc::ReadString(HKEY_LOCAL_MACHINE, file_assoc::kDvdEventList, L"VEKPlayDVDOnArrival", ignored);
    for (const AssociationEntry& row : BuildAssociationTable()) {
        const std::string ext = vek::PathToNative(row.extension);
        // Skips an extension that is already in the state, so the second ".tp" row adds nothing.
        // The linear search is cheap for a table of this size.
        bool seen = false;
        for (const auto& e : state.extensions)
            seen = seen || e.extension == ext;
        if (seen) continue;
        vek::shell::MediaExtension e;
        e.extension = ext;
        const std::wstring progId = ProgIdOf(row.extension);
        // Two separate facts: `registered` means the ProgID exists, `takenOver` that the player is
        // also the owner. After ReleaseFileAssociations the first can hold without the second.
        // RegistryOwnsExtension is used instead of IsExtensionAssociated, because the latter asks
        // the desktop, whose state is what this call is about to set.
        e.registered = file_assoc::KeyExists(HKEY_CLASSES_ROOT, progId);
        e.takenOver = file_assoc::RegistryOwnsExtension(row.extension);
        state.extensions.push_back(e);
    }
    // Lets the desktop code keep the defaults it replaces in the player's own registry key without
    // knowing about the registry. The value name is the MIME type and the text is the desktop id,
    // converted both ways by the path functions.
    vek::shell::DefaultAppBackup backup;
    backup.read = [](const std::string& type, std::string& desktopId) {
        std::wstring value;
        if (!file_assoc::ReadString(HKEY_CURRENT_USER, file_assoc::kDesktopBackupKey, vek::PathFromNative(type),
                                    value))
            return false;
        desktopId = vek::PathToNative(value);
        return true;
    };
    backup.write = [](const std::string& type, const std::string& desktopId) {
        Yul::RegWriteString(HKEY_CURRENT_USER, file_assoc::kDesktopBackupKey, vek::PathFromNative(type),
                            vek::PathFromNative(desktopId));
    };
    vek::shell::SyncMediaAssociations(state, backup);
}

void InstallAssociationServices() {
    // Comes before the hooks because the operations behind them create the service by its class
    // id, which has to be registered by then.
    RegisterRegistryServiceClass();
    vek::app::AppSeams& s = vek::app::Seams();
    // The rest of the program reaches these functions through the seams, so calls made before this
    // installation do not arrive here.
    s.registerFileAssociations = [](const std::wstring& list) { RegisterFileAssociations(list); };
    s.unregisterFileAssociations = [] { UnregisterFileAssociations(); };
    s.listExtensionsWithOwner = [] { return ListExtensionsWithOwner(); };
    s.showAppIcons = [] { ShowAppIcons(); };
    s.hideAppIcons = [] { HideAppIcons(); };
    s.registerAllAssociations = [] { RegisterAllAssociations(); };
    s.registerDefaultPrograms = [] { RegisterDefaultPrograms(); };
    s.unregisterDefaultPrograms = [] { UnregisterDefaultPrograms(); };
    s.areExtensionsAssociated = [](const std::wstring& list) { return AreExtensionsAssociated(list); };
    s.applyExtensionAssociation = [](const std::wstring& list) { ApplyExtensionAssociation(list); };
    // The service writes only the user's own hives here: it is made in
    // process, with no elevation to ask for.
    s.createAssociationObject = [](HWND, IUnknown** object) -> HRESULT {
        // The output is set to null before creation, so a failed call leaves no stale pointer
        // behind. On success the caller owns the reference. The window parameter has no name
        // because no prompt is shown.
        if (!object) return E_POINTER;
        *object = nullptr;
        return CoCreateInstance(CLSID_RegistryService, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(object));
    };
}
