/*
 * Turns numbered language texts into a list of font entries and makes a chosen font drawable
 * through a library loaded at run time. BuildThemeFontList creates and fills the single manager;
 * registration then finds an entry by face name, checks its file and hands the path to the library
 * for GDI+ and GDI. Entries work out path and face name on demand through a copied library
 * function pointer, so library and entries have to be replaced together.
 */
#include "prefs/ThemeFontManager.h"

#include "common/PathFunctions.h"
#include "common/UILanguage.h"
#include "platform/core/Files.h"
#include "platform/core/Module.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/text/TextConv.h"

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

namespace theme_font_manager {

// The address key of each entry (1-based): entries 25-31 share the files of
// earlier ones under other shown names.
int AddressNumber(int entry) {
    // The result is a text key and is not mapped again: entry 28 reads key 25, while entry 25
    // itself reads key 3.
    switch (entry) {
    case 25:
        return 3;
    case 26:
        return 13;
    case 27:
        return 9;
    case 28:
        return 25;
    case 29:
        return 26;
    case 30:
        return 27;
    case 31:
        return 7;
    default:
        return entry;
    }
}

std::wstring Text(const std::wstring& key) {
    return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE");
}

std::string Ansi(const std::wstring& text) {
    return vek::text::WideToCodePage(CP_ACP, text);
}

bool IsReadableFile(const std::wstring& path) {
    if (path.empty()) return false;
    const std::string native = vek::PathToNative(path);
    struct stat st {};
    // Folders have to be ruled out here, because opening one for reading can succeed on POSIX
    // systems.
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream file(native, std::ios::binary);
    return static_cast<bool>(file);
}

const theme_font_testing::Library* g_testLibrary = nullptr;
std::unique_ptr<ThemeFontManager> g_manager;
bool g_releaseRegistered = false;

void ReleaseAtExit() {
    if (g_manager) g_manager->Release();
    g_manager.reset();
}

} // namespace theme_font_manager

// An address ending in "/a.ttf" gives the name "a.ttf"; one ending in '/' gives an empty name and
// is refused. A refusal is not remembered, so the next call tries again.
const std::wstring& ThemeFontEntry::GetFilePath() {
    if (!filePath.empty() || address.empty()) return filePath;
    const size_t slash = address.rfind(L'/');
    if (slash == std::wstring::npos) return filePath;
    const std::wstring name = address.substr(slash + 1);
    // The address is outside text: its last part must stay a file of the fonts folder.
    if (name.empty() || name == L"." || name == L".." || name.find(L'\\') != std::wstring::npos) return filePath;
    // No separator is added, so the folder text has to end in one.
    filePath = Yul::GetMakerAppDataFolder(L"VekPlayer/fonts") + name;
    return filePath;
}

const std::wstring& ThemeFontEntry::GetFaceName() {
    if (!faceName.empty() || !getFontFaceName) return faceName;
    const char* answer = getFontFaceName(theme_font_manager::Ansi(GetFilePath()).c_str());
    if (answer) faceName = vek::text::CodePageToWide(CP_ACP, answer);
    return faceName;
}

ThemeFontManager::~ThemeFontManager() {
    Release();
}

// With no module every pointer stays null, and a missing export leaves just its own pointer null,
// so callers test each one before use. The test table leaves module_ null, so there is nothing to
// unload later.
void ThemeFontManager::LoadFontLibrary() {
    FreeFontLibrary();
    if (const theme_font_testing::Library* test = theme_font_manager::g_testLibrary) {
        getFontFaceName_ = test->getFontFaceName;
        registForGdiPlus_ = test->registForGdiPlus;
        registForGdi32_ = test->registForGdi32;
        unregistForGdi32_ = test->unregistForGdi32;
        return;
    }
    module_ = LoadLibraryW(L"SandollFontApi.dll");
    if (!module_) return;
    getFontFaceName_ = reinterpret_cast<PFN_GetFontFaceName>(GetProcAddress(module_, "GetFontFaceName"));
    registForGdiPlus_ = reinterpret_cast<PFN_RegistFontForGDIPlus>(GetProcAddress(module_, "RegistFontForGDIPlus"));
    registForGdi32_ = reinterpret_cast<PFN_RegistFontForGDI32>(GetProcAddress(module_, "RegistFontForGDI32"));
    unregistForGdi32_ = reinterpret_cast<PFN_UnregistFontForGDI32>(GetProcAddress(module_, "UnregistFontForGDI32"));
}

void ThemeFontManager::FreeFontLibrary() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    getFontFaceName_ = nullptr;
    registForGdiPlus_ = nullptr;
    registForGdi32_ = nullptr;
    unregistForGdi32_ = nullptr;
}

void ThemeFontManager::Build() {
    entries_.clear();
    collections_.clear();
    LoadFontLibrary();
    entries_.reserve(kEntryCount);
    for (int n = 1; n <= kEntryCount; ++n) {
        ThemeFontEntry entry;
        entry.shownName = theme_font_manager::Text(L"IDS_THEME_FONT_DISPLAYED_NAME_" + std::to_wstring(n));
        entry.address =
            theme_font_manager::Text(L"IDS_THEME_FONT_URL_" + std::to_wstring(theme_font_manager::AddressNumber(n)));
        // Needs LoadFontLibrary to have run: the entry keeps this copy and does not see a later
        // reload.
        entry.getFontFaceName = getFontFaceName_;
        entries_.push_back(std::move(entry));
    }
}

bool ThemeFontManager::RegisterThemeFont(const std::wstring& faceName) {
    ThemeFontEntry* found = nullptr;
    // The first match wins: entries 3 and 25 have the same path, so 3 is found. The walk asks the
    // library for each face name not yet known, up to the match.
    for (ThemeFontEntry& entry : entries_)
        if (entry.GetFaceName() == faceName) {
            found = &entry;
            break;
        }
    if (!found) return false;
    const std::wstring path = found->GetFilePath();
    if (!theme_font_manager::IsReadableFile(path)) return false;
    auto collection = std::make_unique<Gdiplus::PrivateFontCollection>();
    // The raw pointer is taken before the move below empties the unique_ptr.
    Gdiplus::PrivateFontCollection* added = collection.get();
    // Registering a name again destroys its earlier collection, and pointers Collection gave out
    // for it end there.
    collections_[faceName] = std::move(collection);
    if (!registForGdiPlus_ || !registForGdi32_ || path.empty() || !added) return false;
    const std::string ansi = theme_font_manager::Ansi(path);
    if (!registForGdiPlus_(added, ansi.c_str()) || !registForGdi32_(ansi.c_str())) return false;
    // The library's success answer is not enough: the collection must really hold a family.
    return added->GetFamilyCount() >= 1;
}

Gdiplus::PrivateFontCollection* ThemeFontManager::Collection(const std::wstring& faceName) const {
    const auto found = collections_.find(faceName);
    return found == collections_.end() ? nullptr : found->second.get();
}

void ThemeFontManager::Release() {
    // Runs first because it needs both the library and the entries' paths. On a second Release the
    // pointer is null and the loop is skipped.
    if (unregistForGdi32_)
        for (ThemeFontEntry& entry : entries_) unregistForGdi32_(theme_font_manager::Ansi(entry.GetFilePath()).c_str());
    // The drawing layer outlives this manager here, so the collections can be
    // deleted rather than abandoned.
    collections_.clear();
    FreeFontLibrary();
    entries_.clear();
}

ThemeFontManager* BuildThemeFontList() {
    using namespace theme_font_manager;
    if (!g_manager) g_manager = std::make_unique<ThemeFontManager>();
    g_manager->Build();
    // A rebuild keeps the same manager object, so the exit handler is registered once only.
    if (!g_releaseRegistered) {
        g_releaseRegistered = true;
        std::atexit(&ReleaseAtExit);
    }
    return g_manager.get();
}

ThemeFontManager* CurrentThemeFontList() {
    return theme_font_manager::g_manager.get();
}

bool RegisterThemeFont(const std::wstring& faceName) {
    return theme_font_manager::g_manager && theme_font_manager::g_manager->RegisterThemeFont(faceName);
}

namespace theme_font_testing {
// Only the pointer is kept, so the table must outlive its use; it takes effect at the next Build.
void UseLibrary(const Library* library) {
    theme_font_manager::g_testLibrary = library;
}
} // namespace theme_font_testing
