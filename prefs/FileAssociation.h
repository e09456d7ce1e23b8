#pragma once
// File association: the player's media file types in the registry (its
// ProgIDs, the per-user Explorer choices and their backups, the open-with
// lists), the Default Programs and AutoPlay entries, and the desktop side that
// follows the registry (platform/shell/MediaAssociations.h): every operation
// here that changes associations ends with one desktop sync.
//
// Extension lists are one text of extensions run together (".vek.avi.divx");
// a table row is selected when its extension occurs anywhere in the text (so
// ".m2ts" also selects ".m2t"), and the empty list selects every row.

#include "prefs/RegistryService.h"

#include <string>
#include <vector>

struct AssociationEntry {
    std::wstring extension;   // ".avi"
    std::wstring iconIndex;   // "2"
    std::wstring description; // the row's language text
};

// The 44 rows (".tp" twice), built on the first call with the language of
// that moment.
const std::vector<AssociationEntry>& BuildAssociationTable();

// The process-wide registry service, or null. The first call makes the only
// attempt (through the application's elevated creation); a failure is
// remembered. No reference is added: callers AddRef/Release their own.
IRegistryService* GetRegistryService();

void RegisterFileAssociations(const std::wstring& list);
void ApplyExtensionAssociation(const std::wstring& list);
bool AreExtensionsAssociated(const std::wstring& list);
bool IsExtensionAssociated(const std::wstring& extension);
std::wstring ListExtensionsWithOwner();
void UnregisterFileAssociations();
void ReleaseFileAssociations();
void RegisterOpenWithForAll();
void SetExtensionOwnerXP(const std::wstring& extension, const std::wstring& iconText,
                         const std::wstring& programPath, IRegistryService* service, int mode);
void SetExtensionOwnerVista(const std::wstring& extension, const std::wstring& iconText,
                            const std::wstring& programPath, int mode);
void RegisterOpenWith(const std::wstring& extension, const std::wstring& iconText, const std::wstring& programPath,
                      IRegistryService* service);
void UpdateOpenWithList(const std::wstring& key, int mode);
int AddOpenWithProgid(const std::wstring& key, const std::wstring& progId);
void AssociateExtensionsForXP(const std::wstring& list);
void AssociateExtensionsForVista(const std::wstring& list);

// Default Programs and AutoPlay.
void RegisterDefaultPrograms();
void UnregisterDefaultPrograms();
void ShowAppIcons();
void HideAppIcons();
void RegisterAllAssociations();

// Makes the desktop agree with the registry (see platform/shell).
void SyncDesktopAssociations();
// The desktop side is on unless switched off (tests of the registry rules
// alone); off, IsExtensionAssociated looks at the registry only.
void SetDesktopSideEnabled(bool enabled);

// Helpers shared with the File Types page.
namespace file_assoc {
std::wstring ProgIdOf(const std::wstring& extension);        // "VekPlayer" + extension
std::wstring ExplorerKeyOf(const std::wstring& extension);   // HKCU FileExts key
std::wstring IconTextOf(const AssociationEntry& entry);      // icon library + "," + index
std::wstring ProgramPath();                                  // the running program file
bool IsSelected(const std::wstring& list, const std::wstring& extension);
// HKCR names the ProgID as owner and no readable user choice says otherwise.
bool RegistryOwnsExtension(const std::wstring& extension);
extern const wchar_t kBackupKey[];                           // "...\\OPTION\\FileExtsBak"
extern const wchar_t kClientKey[];                           // "SOFTWARE\\Clients\\Media\\VekPlayer"
extern const wchar_t kDvdEventList[];
extern const wchar_t kVideoEventList[];
extern const wchar_t kDvdHandlerKey[];
extern const wchar_t kMediaHandlerKey[];
} // namespace file_assoc

// Fills the application's association seams with the operations above and
// the registry service's creation (bound in process: no rights are needed
// here, so there is no elevation).
void InstallAssociationServices();
