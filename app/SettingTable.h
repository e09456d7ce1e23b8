#pragma once
// The descriptor table of the stored settings: one row per registry value in
// the order Load reads them, with its type, default and field, and marker rows
// for the lists and the steps that need code of their own. Reset, Load and Save
// of CGlobalSetting walk this table; tests walk it too.

#include "app/GlobalSetting.h"

#include <span>
#include <string>

enum class SettingKind { Dword, Text, Special };

enum SettingFlag : unsigned {
    kSettingNoSave = 1u << 0,       // read, never written
    kSettingNoLoad = 1u << 1,       // written, never read
    kSettingNoReset = 1u << 2,      // Reset leaves the field alone
    kSettingComputed = 1u << 3,     // the default comes from the machine (ApplyComputedDefaults)
    kSettingFixedDefault = 1u << 4, // read with the table default, not the field's content
    kSettingSaveNonZero = 1u << 5,  // written only when not 0
    kSettingSaveEmpty = 1u << 6,    // always written as the empty text
    kSettingSecret = 1u << 7,       // stored sealed
    kSettingCutRecentUrl = 1u << 8, // cut to kMaxRecentUrlLength before it is written
};

enum class SettingSpecial {
    None,
    ChannelWndNetCheck, // after bAc3Support (load)
    Favorites,          // the favourites list
    PsPresets,          // the pan & scan presets
    DmbLists,           // ensembles and timed recordings
    Bookmarks,          // the bookmark store
    EqValues,           // sEQValues: ten gains as one text
    EqPresets,          // after nAudioOutCh: gains taken over (load), nVolumeRate = 200 (save), presets
    FilterLists,        // user filters, filter blacklist, supported codecs
    SubFontStyle,
    MsgFontStyle,
    SubFolders,
    SubLanguages,     // bKeepSubLanguage / nSubLanguage and the second subtitle's pair
    SnapshotFontSave, // sSnapshotFont written right after nGalleryFormat
    SkinXmlDefault,   // an empty sSkinXmlFileName becomes "SKIN.XML" (load)
    SkinMigration,    // one-time renaming of the old default skin (load)
    RecentMedia,
    UpdateMigration, // update switches forced on once (load); the old value deleted (save)
    Account,         // bSavePwd and the account values it guards
    Helpers,         // the HELPER subkeys (load only)
    DigestCheck,     // after bUseMiniappsWatchHistory (load)
};

struct SettingStep {
    SettingKind kind;
    const wchar_t* name; // the registry value name (Dword and Text rows)
    int& (*intField)(CGlobalSetting&);
    std::wstring& (*textField)(CGlobalSetting&);
    int intDefault;
    const wchar_t* textDefault; // null for computed texts
    unsigned flags;
    SettingSpecial special;
};

std::span<const SettingStep> SettingSteps();
