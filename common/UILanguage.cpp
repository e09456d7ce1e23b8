/*
 * Looks up user-interface texts by section and key and puts them into dialogs, menus and
 * property-sheet tabs. A load resets the state, selects language files or built-in tables as the
 * source, sets the map from control numbers to identifier names and ends in Apply, which marks the
 * language loaded. Control texts also depend on a current section, which must be set under the
 * same lock hold as the lookups that use it. Methods call each other while holding mutex_, so it
 * must be re-entrant.
 */
#include "common/UILanguage.h"

#include "common/TextConversions.h"

#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "platform/gdi/WinGdi.h"
#include "platform/ui/AfxDlgs.h"
#include "platform/ui/WinMenus.h"
#include "platform/user/WinUser.h"

#include <cstring>
#include <cwchar>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const wchar_t kGeneral[] = L"GENERAL";
const wchar_t kCodePage[] = L"CODEPAGE";
const wchar_t kDialog[] = L"DIALOG";
const wchar_t kMenu[] = L"MENU";

// A file text that a caller formats must take the arguments the English text
// takes. An English text that is no valid format ("100%)") is never formatted
// with arguments, so any translation of it will do.
bool ConversionsFit(const std::wstring& fileText, std::wstring_view englishText) {
    if (!vek::text::FormatSpecsMatch(englishText, englishText)) return true;
    return vek::text::FormatSpecsMatch(fileText, englishText);
}

std::wstring Unescape(std::wstring text, bool lineBreaks, bool tabs) {
    if (lineBreaks) {
        text = Yul::ReplaceAll(text, L"\\n", L"\n");
        text = Yul::ReplaceAll(text, L"\\r", L"\r");
    }
    if (tabs) text = Yul::ReplaceAll(text, L"\\t", L"\t");
    return text;
}

// fgets with a 1024-character buffer: a longer line comes in pieces of 1023.
std::vector<std::string> HeaderLines(std::istream& in) {
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            lines.emplace_back();
            continue;
        }
        // A line of 2500 characters gives pieces of 1023, 1023 and 454, and the caller parses each
        // piece as a line of its own.
        for (size_t at = 0; at < line.size(); at += 1023)
            lines.push_back(line.substr(at, 1023));
    }
    return lines;
}

} // namespace

const wchar_t* const CUILanguage::kNotLoadedText = L"Can't load language file";

CUILanguage& CUILanguage::GetInstance() {
    static CUILanguage instance;
    return instance;
}

CUILanguage::CUILanguage() = default;

CUILanguage::~CUILanguage() {
    FreeTextCache();
    DestroyDialogFont();
}

// Runs before the files are read, so a load that fails leaves the object unloaded and without the
// old tables.
void CUILanguage::ResetForLoad() {
    builtInPrimary_ = nullptr;
    builtInFallback_ = nullptr;
    FreeTextCache();
    ownIdMap_.clear();
    loaded_ = 0;
}

int CUILanguage::LoadFiles(const std::wstring& primaryPath, const std::wstring& fallbackPath) {
    ResetForLoad();
    const int primary = primaryFile_.LoadFile(vek::ProgramFileForReading(primaryPath));
    int fallback = 0;
    // A fall-back left from an earlier language would answer for this one.
    if (fallbackPath.empty())
        fallbackFile_.Clear();
    else
        fallback = fallbackFile_.LoadFile(vek::ProgramFileForReading(fallbackPath));
    // One loaded file is enough: when the primary fails and the fall-back loads, the load still
    // succeeds.
    return primary || fallback;
}

int CUILanguage::Load(const std::wstring& primaryPath, const std::wstring& fallbackPath,
                      ControlIdMap* idMap) {
    std::lock_guard lock(mutex_);
    if (!LoadFiles(primaryPath, fallbackPath)) return 0;
    // The map is kept by pointer and Apply writes to it, so it must live as long as lookups use
    // it. Null is accepted.
    idMap_ = idMap;
    return Apply();
}

int CUILanguage::LoadWithIdHeader(const std::wstring& primaryPath, const std::wstring& fallbackPath,
                                  const std::wstring& headerPath) {
    std::lock_guard lock(mutex_);
    if (!LoadFiles(primaryPath, fallbackPath)) return 0;
    if (!headerPath.empty()) {
        std::ifstream in(vek::PathToNative(vek::ProgramFileForReading(headerPath)), std::ios::binary);
        if (!in) return 0;
        for (const std::string& raw : HeaderLines(in)) {
            std::istringstream words(raw);
            std::string define, name, value;
            // A "#define" without a value names no identifier.
            if (!(words >> define >> name >> value)) continue;
            if (define.compare(0, 7, "#define") != 0 || name[0] == '_') continue;
            const std::wstring key = vek::text::CodePageToWide(CP_ACP, value);
            const std::wstring wideName = vek::text::CodePageToWide(CP_ACP, name);
            // Names with one value are joined in file order: IDC_A and IDC_B both defined as 100
            // give the entry 100 -> IDC_A,IDC_B, which GetControlText splits and tries in turn.
            auto [entry, added] = ownIdMap_.try_emplace(key, wideName);
            if (!added) entry->second += L"," + wideName;
        }
    }
    idMap_ = &ownIdMap_;
    return Apply();
}

void CUILanguage::UseBuiltInTables(BuiltInTableIndex* primary, BuiltInTableIndex* fallback,
                                   ControlIdMap* idMap) {
    std::lock_guard lock(mutex_);
    FreeTextCache();
    ownIdMap_.clear();
    loaded_ = 0;
    // Control texts consult the fall-back file even with built-in tables: no
    // file of an earlier language may answer for them.
    primaryFile_.Clear();
    fallbackFile_.Clear();
    idMap_ = idMap;
    builtInPrimary_ = primary;
    builtInFallback_ = fallback;
    Apply();
}

// Final step of the three load methods. It replaces whatever a header gave for 1 and 2 with the
// standard button names, then reads the code page from the primary source alone.
int CUILanguage::Apply() {
    std::lock_guard lock(mutex_);
    if (idMap_) {
        (*idMap_)[L"1"] = L"IDOK";
        (*idMap_)[L"2"] = L"IDCANCEL";
    }
    if (builtInPrimary_) {
        const std::wstring& text = LookupBuiltIn(kGeneral, kCodePage, L"", FALSE);
        codePage_ = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
    } else {
        codePage_ = primaryFile_.GetInt(kGeneral, kCodePage);
    }
    loaded_ = 1;
    return 1;
}

// Ends the life of the pointers GetText has handed out from the cache, so no caller may keep one
// across a load.
void CUILanguage::FreeTextCache() {
    std::lock_guard lock(mutex_);
    textCache_.clear();
}

// The result points into the cache and lasts until the next FreeTextCache. The cache is indexed by
// key alone, so a key must mean the same text in whichever section it is asked for.
const wchar_t* CUILanguage::GetText(const std::wstring& key, const std::wstring& section) {
    std::lock_guard lock(mutex_);
    if (!loaded_) return kNotLoadedText;
    if (const auto cached = textCache_.find(key); cached != textCache_.end()) return cached->second.c_str();
    std::wstring text;
    if (builtInPrimary_) {
        text = LookupBuiltIn(section, key, L"", TRUE);
    } else {
        std::wstring value;
        // An empty entry in the primary file counts as missing and the fall-back file is asked; in
        // the built-in tables an empty entry is an answer.
        if (!primaryFile_.GetString(section, key, value) || value.empty()) {
            value.clear();
            fallbackFile_.GetString(section, key, value);
        }
        if (const std::wstring_view* english = FindShippedEnglishText(section, key))
            if (!ConversionsFit(value, *english)) value = *english;
        text = std::move(value);
    }
    text = Unescape(std::move(text), true, true);
    return textCache_.insert_or_assign(key, std::move(text)).first->second.c_str();
}

// Returns a reference into a table or to builtInDefault_, which the next miss overwrites, so
// callers must copy or use it before another lookup.
const std::wstring& CUILanguage::LookupBuiltIn(const std::wstring& section, const std::wstring& key,
                                               const std::wstring& defaultText, BOOL useFallback) {
    std::lock_guard lock(mutex_);
    if (builtInPrimary_)
        if (const std::wstring* text = FindBuiltInText(*builtInPrimary_, section, key)) return *text;
    if (useFallback && builtInFallback_)
        if (const std::wstring* text = FindBuiltInText(*builtInFallback_, section, key)) return *text;
    builtInDefault_ = defaultText;
    return builtInDefault_;
}

// Goes from the number to its names, then from a name to a text. currentSection_ must already be
// that of the dialog or page, set under the caller's lock. An empty result means no translation.
std::wstring CUILanguage::GetControlText(int id) {
    std::lock_guard lock(mutex_);
    const std::wstring idText = std::to_wstring(id);
    std::wstring names;
    if (idMap_) {
        const auto entry = idMap_->find(idText);
        if (entry == idMap_->end()) return {};
        names = entry->second;
    }
    const std::wstring& section = currentSection_;
    for (const std::wstring& name : Yul::SplitText(names, L",")) {
        std::wstring value;
        // Asks the primary source, then the fall-back file, for one section. The fall-back's text
        // in the dialog's own section therefore wins over the primary's shared DIALOG text.
        const auto lookIn = [&](const std::wstring& s) {
            if (builtInPrimary_) {
                if (const std::wstring* text = FindBuiltInText(*builtInPrimary_, s, name)) {
                    value = *text;
                    return true;
                }
            } else if (primaryFile_.GetString(s, name, value)) {
                return true;
            }
            return fallbackFile_.GetString(s, name, value) != 0;
        };
        // The dialog's own section, then the texts all dialogs share.
        if (lookIn(section) || (!section.empty() && lookIn(kDialog))) {
            // A blank instead of nothing: TranslateDialog skips empty texts, so an entry that is
            // present but empty still clears the control's visible text.
            if (value.empty()) value = L" ";
            return Unescape(std::move(value), true, false);
        }
    }
    return {};
}

namespace {

std::vector<HWND> Descendants(HWND window) {
    std::vector<HWND> windows;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

} // namespace

void CUILanguage::TranslateDialog(HWND dialog, int dialogId) {
    if (!IsWindow(dialog)) return;
    const std::vector<HWND> descendants = Descendants(dialog);
    if (const HFONT font = DialogFont())
        for (HWND child : descendants)
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (IsPropertySheet(dialog)) {
        TranslateTabs(dialog);
        return;
    }
    // Texts are gathered under the lock and set outside it: setting a text
    // sends a message, which may wait on another thread.
    std::wstring caption;
    std::vector<std::pair<HWND, std::wstring>> texts;
    {
        // Held from setting currentSection_ to the last lookup, so another thread's translation
        // cannot switch the section halfway.
        std::lock_guard lock(mutex_);
        currentDialog_ = dialog;
        currentSection_ = SectionOf(std::to_wstring(dialogId));
        // The caption is filed under the dialog's own name: if 130 maps to IDD_A, the key IDD_A is
        // read from section IDD_A.
        caption = GetControlText(dialogId);
        for (HWND child : descendants)
            if (GetParent(child) == currentDialog_)
                texts.emplace_back(child, GetControlText(GetDlgCtrlID(child)));
    }
    if (!caption.empty()) SetWindowTextW(dialog, caption.c_str());
    for (const auto& [child, text] : texts)
        if (!text.empty()) SetWindowTextW(child, text.c_str());
}

// Takes no lock of its own; the callers hold it. An unknown number gives an empty section, for
// which GetControlText does not go on to DIALOG.
std::wstring CUILanguage::SectionOf(const std::wstring& idText) const {
    if (!idMap_) return {};
    const auto entry = idMap_->find(idText);
    return entry == idMap_->end() ? std::wstring() : entry->second;
}

// The item's present text is the key, so a menu must still carry its untranslated texts. An empty
// result tells TranslateMenu to leave the item alone.
std::wstring CUILanguage::MenuText(const std::wstring& itemText) {
    std::wstring text;
    if (builtInPrimary_)
        text = LookupBuiltIn(kMenu, itemText, L"", TRUE);
    else
        text = primaryFile_.GetString(kMenu, itemText, L"");
    if (text.empty()) text = fallbackFile_.GetString(kMenu, itemText, L"");
    text = Yul::ReplaceAll(text, L"\\t", L"\t");
    return Yul::ReplaceAll(text, L"\\\\", L"\\");
}

void CUILanguage::TranslateMenu(HMENU menu) {
    std::lock_guard lock(mutex_);
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        wchar_t itemText[1024] = {};
        GetMenuStringW(menu, static_cast<UINT>(position), itemText, 1024, MF_BYPOSITION);
        const std::wstring text = MenuText(itemText);
        // Only the text changes: identifier, submenu, check and grey state stay.
        if (!text.empty()) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STRING;
            info.dwTypeData = const_cast<wchar_t*>(text.c_str());
            SetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
        }
        if (HMENU submenu = GetSubMenu(menu, position)) TranslateMenu(submenu);
    }
}

int CUILanguage::CodePage() const {
    std::lock_guard lock(mutex_);
    return codePage_;
}

BOOL CUILanguage::IsLoaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

HFONT CUILanguage::DialogFont() const {
    std::lock_guard lock(mutex_);
    return dialogFont_;
}

// The old font is deleted first, so controls still using it must be given the new one. The
// positive 12 asks for a cell height, not a character height.
void CUILanguage::CreateDialogFont(const std::wstring& face) {
    std::lock_guard lock(mutex_);
    DestroyDialogFont();
    dialogFont_ =
        CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
}

void CUILanguage::DestroyDialogFont() {
    if (dialogFont_) DeleteObject(dialogFont_);
    dialogFont_ = nullptr;
}

int CUILanguage::LoadTranslatedMenu(CMenu& menu, UINT resourceId) {
    const int loaded = menu.LoadMenu(resourceId);
    if (loaded == 1) TranslateMenu(menu.GetSafeHmenu());
    return loaded;
}

namespace {

// The preference pages' base class; the language object knows it by its
// run-time class, and its dialog number is the page's template identifier.
bool IsPreferencePage(const CPropertyPage* page) {
    // Climbs from the page's class to its bases until the name matches; a null page gives false.
    // The class is known by this string alone, so renaming it must change the string too.
    for (const CRuntimeClass* cls = page ? page->GetRuntimeClass() : nullptr; cls;
         cls = cls->m_pfnGetBaseClass ? cls->m_pfnGetBaseClass() : nullptr)
        if (std::strcmp(cls->m_lpszClassName, "YPropertyPage") == 0) return true;
    return false;
}

bool PageDialogId(const CPropertyPage* page, UINT& id) {
    const auto value = reinterpret_cast<uintptr_t>(page->m_psp.pszTemplate);
    // Win32 stores a numeric resource identifier in the pointer itself: 130 is accepted as 130, a
    // value above 0xFFFF is a pointer to a name, and 0 means no template.
    if (value == 0 || value > 0xFFFF) return false;
    id = static_cast<UINT>(value);
    return true;
}

} // namespace

bool CUILanguage::IsPropertySheet(HWND window) {
    return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(window)) != nullptr;
}

void CUILanguage::TranslateTabs(HWND window) {
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(window));
    CTabCtrl* tab = sheet ? sheet->GetTabControl() : nullptr;
    std::vector<std::pair<int, std::wstring>> captions;
    {
        std::lock_guard lock(mutex_);
        if (!tab || !idMap_) return;
        for (int index = 0; index < sheet->GetPageCount(); ++index) {
            const CPropertyPage* page = sheet->GetPage(index);
            UINT id = 0;
            // The order matters: IsPreferencePage rejects a null page before PageDialogId
            // dereferences it. Skipped pages keep their tabs, since each caption carries its
            // index: with page 1 of three skipped, 0 and 2 are set.
            if (!IsPreferencePage(page) || !PageDialogId(page, id)) continue;
            currentSection_ = SectionOf(std::to_wstring(id));
            captions.emplace_back(index, GetControlText(static_cast<int>(id)));
        }
    }
    for (auto& [index, caption] : captions) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = caption.data();
        tab->SetItem(index, &item);
    }
}
