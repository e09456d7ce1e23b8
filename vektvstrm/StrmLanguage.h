#pragma once
// The helper's language texts: the chosen language file, a fall-back file,
// the control-identifier names of "controlid.data" and a cache of texts
// handed out. One instance for the module, guarded by the module's lock.

#include "vektvstrm/StrmIniTable.h"

#include "platform/core/WinTypes.h"

#include <map>
#include <mutex>
#include <string>

namespace vektvstrm {

// The lock of the module-wide state (texts, text cache, folder cache).
std::recursive_mutex& StrmModuleLock();

class CStrmLanguage {
public:
    // Replaces all texts and the control-identifier map. False when the ID
    // file cannot be opened (the two tables are loaded all the same).
    bool Load(const std::wstring& languagePath, const std::wstring& fallbackPath, const std::wstring& idFilePath);
    // The text of section "TEXT", from the language file, else the fall-back
    // file, else empty; "\n" pairs become line feeds. Cached by exact key.
    std::wstring GetText(const std::wstring& key);
    // Sets the captions of the dialog's direct children and of the dialog
    // itself from section "DLGTEXT" of the language file.
    void TranslateDialog(HWND dialog, int dialogId);

    // For tests: the name the ID file gave a value, empty when none.
    std::wstring ControlName(const std::wstring& value) const;
    size_t CachedTextCount() const;

private:
    void ReadIdFile(FILE* file);

    std::map<std::wstring, std::wstring> controlIds_;
    std::map<std::wstring, std::wstring> textCache_;
    HWND currentDialog_ = nullptr;
    CStrmIniTable language_;
    CStrmIniTable fallback_;
};

extern CStrmLanguage theStrmLanguage;

// "\n" pairs to line feeds; other backslash pairs stay.
std::wstring ExpandLineBreaks(const std::wstring& text);

} // namespace vektvstrm
