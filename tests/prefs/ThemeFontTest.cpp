// Theme fonts from a language file naming 31 fonts and their addresses: the
// list, the file paths derived from the addresses, registration without the
// outside font library (it does not exist here) and with functions standing
// in for it that read and add real font files through the drawing layer.

#include "tests/common/FixtureTools.h"
#include "tests/prefs/PrefsTestSupport.h"

#include "common/PathFunctions.h"
#include "common/UILanguage.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/text/TextConv.h"
#include "prefs/ThemeFontManager.h"

#include <filesystem>

namespace theme_font_test {

using namespace prefs_test;
namespace fs = std::filesystem;

// The two files hold different families, DejaVu Sans and DejaVu Serif, so the face name an entry
// reports tells which file was read.
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// ---- the stand-in library ----
int g_faceQuestions = 0;
// Paths passed to FakeUnregistForGdi32, in call order. SetUp empties it and zeroes g_faceQuestions
// because globals outlive a fixture object.
std::vector<std::string> g_unregistered;
// Storage behind the pointer FakeGetFontFaceName returns. The next call overwrites it, so a caller
// must copy the name before asking again.
std::string g_faceAnswer;

// Reads the family name out of the file through a collection that lives only for this call. The
// question is counted before the file is tried, so failed questions count too. A file that cannot
// be added gives an empty string, not null.
const char* FakeGetFontFaceName(const char* path) {
    ++g_faceQuestions;
    g_faceAnswer.clear();
    Gdiplus::PrivateFontCollection collection;
    if (collection.AddFontFile(vek::text::Utf8ToWide(path).c_str()) != Gdiplus::Ok) return g_faceAnswer.c_str();
    Gdiplus::FontFamily family;
    INT found = 0;
    // Room is given for one family. A count other than 1 means family was not filled in, so its
    // name is not read.
    if (collection.GetFamilies(1, &family, &found) != Gdiplus::Ok || found != 1) return g_faceAnswer.c_str();
    WCHAR name[LF_FACESIZE] = {};
    family.GetFamilyName(name);
    g_faceAnswer = vek::text::WideToUtf8(name);
    return g_faceAnswer.c_str();
}

// Adds the file to the caller's collection, which has to outlive the call. A missing or unreadable
// file becomes FALSE.
BOOL FakeRegistForGdiPlus(Gdiplus::PrivateFontCollection* collection, const char* path) {
    return collection->AddFontFile(vek::text::Utf8ToWide(path).c_str()) == Gdiplus::Ok;
}

// Accepts any path without touching the system, so this step is never the reason a face fails to
// register.
BOOL FakeRegistForGdi32(const char*) {
    return TRUE;
}

// Records the path without checking that it was ever registered, so the list counts calls and not
// fonts.
void FakeUnregistForGdi32(const char* path) {
    g_unregistered.emplace_back(path);
}

// The members are filled by position: face name, GDI+, GDI32, unregister. The object is static, so
// the pointer given to UseLibrary stays valid after the test body, until TearDown clears it.
const theme_font_testing::Library kFakeLibrary{&FakeGetFontFaceName, &FakeRegistForGdiPlus, &FakeRegistForGdi32,
                                               &FakeUnregistForGdi32};

// Gives each test an empty font folder and a freshly loaded language file with 31 names and 27
// addresses. Tests then place fonts with PutFont.
class ThemeFonts : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        // The program starts the drawing layer's GDI+ at start-up.
        Gdiplus::GdiplusStartupInput input;
        // GDI+ has to run before any font collection is made. The token stays 0 if the start
        // fails, and TearDown then skips the shutdown.
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr), Gdiplus::Ok);
        if (!fixture::Exists(kSans) || !fixture::Exists(kSerif)) GTEST_SKIP() << "DejaVu fonts are not installed";
        fonts = vek::text::WideToUtf8(Yul::GetMakerAppDataFolder(L"VekPlayer/fonts"));
        std::error_code ignored;
        // A font left from an earlier run would let a face register where a test expects none. The
        // error_code form reports a failure without throwing.
        fs::remove_all(fonts, ignored);
        const std::wstring file = ScratchFolder(L"theme-fonts") + L"language.ini";
        std::string text = "[GENERAL]\r\nCODEPAGE=1252\r\n[STRINGTABLE]\r\n";
        for (int n = 1; n <= 31; ++n)
            text += "IDS_THEME_FONT_DISPLAYED_NAME_" + std::to_string(n) + "=Shown " + std::to_string(n) + "\r\n";
        // Addresses stop at 27 although names go to 31, so entries 28 to 31 can only use another
        // number's address. Two are malformed on purpose: number 5 is no URL at all, and number 6
        // ends in "..", which would lead out of the font folder.
        for (int n = 1; n <= 27; ++n) {
            std::string address = "https://fonts.example/dl/font" + std::to_string(n) + ".ttf";
            if (n == 5) address = "no address";
            if (n == 6) address = "https://fonts.example/..";
            text += "IDS_THEME_FONT_URL_" + std::to_string(n) + "=" + address + "\r\n";
        }
        ASSERT_TRUE(fixture::WriteText(vek::text::WideToUtf8(file), text));
        ASSERT_EQ(CUILanguage::GetInstance().Load(file, L"", &idMap), 1);
        g_faceQuestions = 0;
        g_unregistered.clear();
    }
    // The order matters: the manager is released while GDI+ still runs, because its collections
    // are GDI+ objects and must be gone before the shutdown.
    void TearDown() override {
        theme_font_testing::UseLibrary(nullptr);
        if (ThemeFontManager* manager = BuildThemeFontList()) manager->Release();
        std::error_code ignored;
        fs::remove_all(fonts, ignored);
        if (gdiplus) Gdiplus::GdiplusShutdown(gdiplus);
        PrefsFixture::TearDown();
    }
    // Copies a real font under the file name that address n ends in: n = 3 gives font3.ttf, the
    // file entries 3 and 25 both look for.
    void PutFont(const char* source, int n) {
        fs::create_directories(fonts);
        fs::copy_file(source, fonts + "font" + std::to_string(n) + ".ttf", fs::copy_options::overwrite_existing);
    }
    std::string fonts;
    ControlIdMap idMap;
    ULONG_PTR gdiplus = 0;
};

TEST_F(ThemeFonts, ListsTheEntriesWithTheirSharedAddresses) {
    ThemeFontManager* manager = BuildThemeFontList();
    ASSERT_NE(manager, nullptr);
    auto& entries = manager->Entries();
    ASSERT_EQ(entries.size(), 31u);
    // Entries 25-31 take the addresses of other numbers.
    const std::pair<int, int> shared[] = {{1, 1}, {24, 24}, {25, 3}, {26, 13}, {27, 9}, {28, 25}, {29, 26},
                                          {30, 27}, {31, 7}};
    // Entry numbers start at 1 and the vector at 0, so entry 25 is element 24 and is expected to
    // carry address 3.
    for (const auto& [entry, address] : shared) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(entries[static_cast<size_t>(entry - 1)].shownName, L"Shown " + std::to_wstring(entry));
        EXPECT_EQ(entries[static_cast<size_t>(entry - 1)].address,
                  L"https://fonts.example/dl/font" + std::to_wstring(address) + L".ttf");
    }
    EXPECT_EQ(entries[2].GetFilePath(), entries[24].GetFilePath());
    EXPECT_EQ(vek::text::WideToUtf8(entries[2].GetFilePath()), fonts + "font3.ttf");
    // Addresses that name no file of the folder give no path.
    EXPECT_EQ(entries[4].GetFilePath(), L"");
    // Entry 6, whose address ends in "..".
    EXPECT_EQ(entries[5].GetFilePath(), L"");
    ThemeFontEntry empty;
    EXPECT_EQ(empty.GetFilePath(), L"");
    empty.address = L"https://fonts.example/dl/";
    EXPECT_EQ(empty.GetFilePath(), L"");
}

// A real font is in place for entry 3, so the failures come from the absent library and not from
// an absent file.
TEST_F(ThemeFonts, WithoutTheLibraryNothingRegisters) {
    PutFont(kSans, 3);
    ThemeFontManager* manager = BuildThemeFontList();
    EXPECT_FALSE(manager->HasLibrary()) << "the font library does not exist on this system";
    for (const auto& entry : manager->Entries()) EXPECT_EQ(const_cast<ThemeFontEntry&>(entry).GetFaceName(), L"");
    EXPECT_FALSE(RegisterThemeFont(L"DejaVu Sans"));
    EXPECT_FALSE(RegisterThemeFont(L""));
}

TEST_F(ThemeFonts, RegistersRealFontFilesThroughTheLibrary) {
    theme_font_testing::UseLibrary(&kFakeLibrary);
    // With the library and no font files, nothing registers.
    ThemeFontManager* manager = BuildThemeFontList();
    EXPECT_FALSE(RegisterThemeFont(L"DejaVu Sans"));
    EXPECT_EQ(manager->Collection(L"DejaVu Sans"), nullptr);
    // An empty answer is asked again next time.
    const int asked = g_faceQuestions;
    EXPECT_FALSE(RegisterThemeFont(L"DejaVu Sans"));
    // The counter started at 0, so the second attempt must ask exactly as many questions as the
    // first. Had the empty answers been remembered, the count would have stayed at asked.
    EXPECT_EQ(g_faceQuestions, 2 * asked);

    PutFont(kSans, 3);
    PutFont(kSerif, 9);
    manager = BuildThemeFontList();
    ASSERT_TRUE(RegisterThemeFont(L"DejaVu Sans"));
    Gdiplus::PrivateFontCollection* first = manager->Collection(L"DejaVu Sans");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetFamilyCount(), 1);
    // Entry 3 was taken: entry 25, which shares its file, was never asked.
    EXPECT_EQ(manager->Entries()[2].faceName, L"DejaVu Sans");
    EXPECT_EQ(manager->Entries()[24].faceName, L"");
    // Registering again replaces the collection.
    ASSERT_TRUE(RegisterThemeFont(L"DejaVu Sans"));
    EXPECT_NE(manager->Collection(L"DejaVu Sans"), first);
    EXPECT_TRUE(RegisterThemeFont(L"DejaVu Serif"));
    // The search for the serif face ended at entry 9, so this call is what makes entry 27 ask the
    // library, and it reads font9.ttf.
    EXPECT_EQ(manager->Entries()[26].GetFaceName(), L"DejaVu Serif") << "entry 27 shares entry 9's file";
    EXPECT_FALSE(RegisterThemeFont(L"No Such Face"));
    // Release unregisters every entry's file.
    manager->Release();
    // One call per entry, not per file: entries without a usable path, such as 5 and 6, are
    // counted, and so are those sharing a file.
    EXPECT_EQ(g_unregistered.size(), 31u);
    EXPECT_EQ(manager->Collection(L"DejaVu Sans"), nullptr);
}

} // namespace theme_font_test
