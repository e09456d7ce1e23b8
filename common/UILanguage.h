#pragma once
// The one UI-language object of the player: every text shown to the user is
// looked up here by key, dialogs are captioned and their controls labelled by
// the symbolic names of their identifiers, and menus are relabelled by the
// text their resource items hold.
//
// A language is either a pair of INI-form language files (the chosen language
// and a fall-back, usually "english.ini") or the built-in English tables. Texts
// answered by GetText are cached by key alone, whatever section was asked for.
//
// Texts are used as printf-style formats by many callers, and a language file
// is outside input: a file text whose conversions differ from the built-in
// English text of the same section and key is answered with the English text.
//
// Loads and translations belong on the UI thread. The object guards its own
// state, but a text it returned stays valid only until the next load, and the
// result of LookupBuiltIn only until the next LookupBuiltIn that ends in its
// default.

#include "common/IniTextTable.h"
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "platform/core/WinTypes.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CMenu;

class CUILanguage {
public:
    // The one object, made on first use and destroyed at exit.
    static CUILanguage& GetInstance();

    CUILanguage();
    ~CUILanguage();
    CUILanguage(const CUILanguage&) = delete;
    CUILanguage& operator=(const CUILanguage&) = delete;

    // Answered by GetText while no language is loaded.
    static const wchar_t* const kNotLoadedText;

    // Reads the language file and, when its path is not empty, the fall-back
    // file (paths inside the program folder are read from the per-user mirror
    // first). 1 when at least one of them was read and the language applied;
    // 0 leaves the object unloaded. The caller keeps ownership of `idMap`.
    int Load(const std::wstring& primaryPath, const std::wstring& fallbackPath, ControlIdMap* idMap);
    // As Load, with the identifier map read from a resource header's
    // "#define NAME VALUE" lines into the object's own map. 0, and the object
    // left unloaded, when the header is named but can't be opened.
    int LoadWithIdHeader(const std::wstring& primaryPath, const std::wstring& fallbackPath,
                         const std::wstring& headerPath);
    // Makes the built-in tables the language (the start-up does this when the
    // chosen language has no file). The tables and the map stay the caller's.
    void UseBuiltInTables(BuiltInTableIndex* primary, BuiltInTableIndex* fallback, ControlIdMap* idMap);
    int Apply();
    void FreeTextCache();

    // The text of `key` in `section`: from the cache when the key was answered
    // before (in any section), "Can't load language file" while unloaded, empty
    // when no table has it. "\n", "\r" and "\t" in the text are turned into
    // line feed, carriage return and tab. The text belongs to the object.
    const wchar_t* GetText(const std::wstring& key, const std::wstring& section);
    // The text of (section, key) in the built-in primary table, then (when
    // `useFallback`) in the built-in fall-back table; else `defaultText`, copied
    // into one string that the next such call overwrites.
    const std::wstring& LookupBuiltIn(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultText, BOOL useFallback);
    // The text of a control of the dialog being translated, by the names its
    // identifier maps to; a name whose text is empty gives one blank. Empty
    // when no name has a text.
    std::wstring GetControlText(int id);

    // Captions the dialog and labels its direct children from the tables; a
    // property sheet gets its tab captions instead. Sets the dialog font on
    // every descendant first, when one was made.
    void TranslateDialog(HWND dialog, int dialogId);
    // Relabels every item (and, depth first, every submenu) whose resource text
    // has a [MENU] text.
    void TranslateMenu(HMENU menu);
    // Loads the menu resource into `menu` and translates it when that worked;
    // the load's result.
    int LoadTranslatedMenu(CMenu& menu, UINT resourceId);
    // Replaces the dialog font by a 12-unit normal font of `face`.
    void CreateDialogFont(const std::wstring& face);

    int CodePage() const;
    BOOL IsLoaded() const;
    HFONT DialogFont() const;

private:
    void ResetForLoad();
    int LoadFiles(const std::wstring& primaryPath, const std::wstring& fallbackPath);
    void DestroyDialogFont();
    std::wstring SectionOf(const std::wstring& idText) const;
    static bool IsPropertySheet(HWND window);
    std::wstring MenuText(const std::wstring& itemText);
    void TranslateTabs(HWND sheet);

    mutable std::recursive_mutex mutex_;
    ControlIdMap ownIdMap_;
    ControlIdMap* idMap_ = nullptr;
    std::unordered_map<std::wstring, std::wstring> textCache_;
    BuiltInTableIndex* builtInPrimary_ = nullptr;
    BuiltInTableIndex* builtInFallback_ = nullptr;
    int codePage_ = 0;
    HWND currentDialog_ = nullptr;
    CIniTextTable primaryFile_;
    CIniTextTable fallbackFile_;
    BOOL loaded_ = 0;
    std::wstring currentSection_;
    HFONT dialogFont_ = nullptr;
    std::wstring builtInDefault_;
};
