#pragma once
// Theme fonts: 31 decorative subtitle fonts kept as files in the maker's
// application-data folder ("VekPlayer/fonts"), each known by a shown name
// and the address it is published at. Reading a file's face name and making
// the font drawable is the job of an outside font library loaded by name at
// run time; without it no theme font can be registered. One manager per
// process, used on the UI thread only.

#include "platform/core/WinTypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {
class PrivateFontCollection;
}

// The outside library's exports; paths are narrow strings in the ANSI code page.
using PFN_GetFontFaceName = const char* (*)(const char* fontPath);
using PFN_RegistFontForGDIPlus = BOOL (*)(Gdiplus::PrivateFontCollection* collection, const char* fontPath);
using PFN_RegistFontForGDI32 = BOOL (*)(const char* fontPath);
using PFN_UnregistFontForGDI32 = void (*)(const char* fontPath);

struct ThemeFontEntry {
    std::wstring shownName;
    std::wstring address;
    std::wstring filePath; // found on first use
    std::wstring faceName; // asked of the library until it answers
    PFN_GetFontFaceName getFontFaceName = nullptr;

    // The font file: the fonts folder and the address's last part. Empty when
    // the address has no '/' or its last part is no plain file name.
    const std::wstring& GetFilePath();
    const std::wstring& GetFaceName();
};

class ThemeFontManager {
public:
    static constexpr int kEntryCount = 31;

    ThemeFontManager() = default;
    ~ThemeFontManager();
    ThemeFontManager(const ThemeFontManager&) = delete;
    ThemeFontManager& operator=(const ThemeFontManager&) = delete;

    // Empties the list, loads the library again and lists the entries from
    // the texts of the language in effect.
    void Build();
    // Makes the theme font of that face name drawable: false when no entry
    // has the name, its file cannot be read or the library fails.
    bool RegisterThemeFont(const std::wstring& faceName);
    // Unregisters every entry's file, drops the collections and the library.
    void Release();

    std::vector<ThemeFontEntry>& Entries() { return entries_; }
    // The collection registered under the face name, or null.
    Gdiplus::PrivateFontCollection* Collection(const std::wstring& faceName) const;
    bool HasLibrary() const { return getFontFaceName_ || registForGdiPlus_ || registForGdi32_ || unregistForGdi32_; }

private:
    void LoadFontLibrary();
    void FreeFontLibrary();

    std::vector<ThemeFontEntry> entries_;
    HMODULE module_ = nullptr;
    PFN_GetFontFaceName getFontFaceName_ = nullptr;
    PFN_RegistFontForGDIPlus registForGdiPlus_ = nullptr;
    PFN_RegistFontForGDI32 registForGdi32_ = nullptr;
    PFN_UnregistFontForGDI32 unregistForGdi32_ = nullptr;
    std::map<std::wstring, std::unique_ptr<Gdiplus::PrivateFontCollection>> collections_;
};

// Builds the process's manager (again, when called again) and returns it; it
// is released at exit.
ThemeFontManager* BuildThemeFontList();
// The process's manager, null until BuildThemeFontList made it.
ThemeFontManager* CurrentThemeFontList();
// RegisterThemeFont of the process's manager; false before it is built.
bool RegisterThemeFont(const std::wstring& faceName);

namespace theme_font_testing {
// The library's functions for tests (the library does not exist on this
// system); null puts back loading it by name.
struct Library {
    PFN_GetFontFaceName getFontFaceName = nullptr;
    PFN_RegistFontForGDIPlus registForGdiPlus = nullptr;
    PFN_RegistFontForGDI32 registForGdi32 = nullptr;
    PFN_UnregistFontForGDI32 unregistForGdi32 = nullptr;
};
void UseLibrary(const Library* library);
} // namespace theme_font_testing
