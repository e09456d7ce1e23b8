/*
 * Checks how the argument vector becomes a launch mode, a registration or association command, or
 * the text handed to another instance, and how names, version texts and file paths are derived.
 * The switch functions are given their arguments directly and run from tables. The identity tests
 * steer their results through the globals g_setting and g_nLaunchMode and through real files in
 * the program and mirror folders. Those places are shared, so files a test adds there are removed
 * again before they can change another lookup.
 */
#include "AppTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/StartupSwitches.h"
#include "common/PathFunctions.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"

using namespace apptest;

// Switches are whole arguments: text inside a path (a folder "vekbridge", a
// file in "/home/u/regassoc/") is never a switch.
TEST(StartupSwitches, LaunchModes) {
    // No arguments give mode 1, unrecognised ones 0. "-embedding" is matched in any case but must
    // stand alone, as must "/introlnk". "/downloadmanager", "/vekbridge" and "/vekpicker" count at
    // any position; when several are present, "/vekpicker" wins over "/vekbridge", which wins over
    // "/downloadmanager". "/VEKPICKER" gives 0, so case matters there.
    const struct {
        StartupArgs args;
        int mode;
    } cases[] = {
        {{}, 1},
        {{L"-embedding"}, 2},
        {{L"-EMBEDDING"}, 2},
        {{L"-embedding", L"/tmp/a.avi"}, 0},
        {{L"/introlnk"}, 3},
        {{L"/introlnk", L"x"}, 0},
        {{L"/nosetup"}, 4},
        {{L"a", L"/downloadmanager", L"b"}, 8},
        {{L"/vekbridge"}, 9},
        {{L"movie.avi", L"/vekpicker", L"now"}, 10},
        {{L"/vekbridge", L"/vekpicker"}, 10},
        {{L"/vekbridge", L"/downloadmanager"}, 9},
        {{L"/VEKPICKER"}, 0},
        {{L"movie.avi"}, 0},
        {{L"/home/u/vekbridge/film.mkv"}, 0},
        {{L"/media/x /vekpicker/y.avi"}, 0},
        {{L"/home/u/-embedding"}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideLaunchMode(c.args), c.mode) << JoinCommandLine(c.args).size() << " " << c.mode;
}

TEST(StartupSwitches, WholeLineSwitches) {
    // These switches must be the sole argument in their exact case. A trailing space, or even an
    // empty second argument, is enough to make them None.
    const struct {
        StartupArgs args;
        StartupSwitch registration, association;
    } cases[] = {
        {{L"/RegServer"}, StartupSwitch::RegServer, StartupSwitch::None},
        {{L"-RegServer"}, StartupSwitch::RegServer, StartupSwitch::None},
        {{L"-UnregServer"}, StartupSwitch::UnregServer, StartupSwitch::None},
        {{L"/regserver"}, StartupSwitch::None, StartupSwitch::None},
        {{L"/RegServer", L"x"}, StartupSwitch::None, StartupSwitch::None},
        {{L"/regassoc"}, StartupSwitch::None, StartupSwitch::RegAssoc},
        {{L"/regassoc "}, StartupSwitch::None, StartupSwitch::None},
        {{L"/regassoc", L""}, StartupSwitch::None, StartupSwitch::None},
        {{L"/home/u/regassoc/film.mkv"}, StartupSwitch::None, StartupSwitch::None},
        {{L"/regassocdef"}, StartupSwitch::None, StartupSwitch::RegAssocDef},
        {{L"/regassocchtdef"}, StartupSwitch::None, StartupSwitch::RegAssocChtDef},
        {{L"/unregassoc"}, StartupSwitch::None, StartupSwitch::UnregAssoc},
        {{L"/hideicon"}, StartupSwitch::None, StartupSwitch::HideIcon},
        {{L"/showicon"}, StartupSwitch::None, StartupSwitch::ShowIcon},
        {{L"/reinstall"}, StartupSwitch::None, StartupSwitch::Reinstall},
        {{L"/REINSTALL"}, StartupSwitch::None, StartupSwitch::None},
    };
    for (const auto& c : cases) {
        // The joined line serves only to name the row in a failure message; the finders get the
        // argument vector.
        const std::wstring line = JoinCommandLine(c.args);
        // Both finders run on every row, so a switch of one family must also be None for the
        // other.
        EXPECT_EQ(FindRegistrationSwitch(c.args), c.registration) << vek::text::WideToUtf8(line);
        EXPECT_EQ(FindAssociationSwitch(c.args), c.association) << vek::text::WideToUtf8(line);
    }
    // STREQ compares the text of the two lists, so they may be separate arrays.
    EXPECT_STREQ(DefaultAssociationList(StartupSwitch::RegAssocChtDef),
                 DefaultAssociationList(StartupSwitch::RegAssocChsDef));
    EXPECT_NE(std::wstring(DefaultAssociationList(StartupSwitch::RegAssocDef)).find(L".dmb"),
              std::wstring::npos);
    // Plain RegAssoc has no default list, and the null must be checked for before a string is
    // built from it.
    EXPECT_EQ(DefaultAssociationList(StartupSwitch::RegAssoc), nullptr);
}

// Argument vector -> tray switch, link hand-off, and the text handed over
// (first plain, then as an add).
TEST(StartupSwitches, HandOffArguments) {
    const struct {
        StartupArgs args;
        bool tray, jamak;
        const wchar_t* text;
        const wchar_t* addText;
    } cases[] = {
        {{L"/fromvektray"}, true, false, L" /fromvektray", L"/add /fromvektray"},
        {{L"/FromVekTray"}, false, false, L" /FromVekTray", L"/add /FromVekTray"},
        {{L"/fromvektray", L"a.avi"}, false, false, L" /fromvektray a.avi", L"/add /fromvektray a.avi"},
        {{L"/open", L"/home/u/a b.avi"}, false, false, L" /open \"/home/u/a b.avi\"", L"/add \"/home/u/a b.avi\""},
        {{L"x", L"/open", L"a.avi", L"/open", L"b.avi"}, false, false, L" x /open a.avi /open b.avi",
         L"/add x a.avi b.avi"},
        // A path holding " /open" keeps it: only whole arguments are dropped.
        {{L"/media/x /open/a.avi"}, false, false, L" \"/media/x /open/a.avi\"", L"/add \"/media/x /open/a.avi\""},
        {{L"/home/u/vekbridge/c.mkv"}, false, false, L" /home/u/vekbridge/c.mkv", L"/add /home/u/vekbridge/c.mkv"},
        {{L"JAMAK://abc"}, false, true, L" JAMAK://abc", L"/add JAMAK://abc"},
        {{L"jamak://"}, false, true, L" jamak://", L"/add jamak://"},
        {{L"jamak:/"}, false, false, L" jamak:/", L"/add jamak:/"},
        {{L"/x/jamak://y"}, false, false, L" /x/jamak://y", L"/add /x/jamak://y"},
        {{L"tab\there", L""}, false, false, L" \"tab\there\" \"\"", L"/add \"tab\there\" \"\""},
    };
    for (const auto& c : cases) {
        const std::string name = vek::text::WideToUtf8(c.text);
        EXPECT_EQ(IsFromVekTray(c.args), c.tray) << name;
        EXPECT_EQ(IsJamakHandOff(c.args), c.jamak) << name;
        EXPECT_EQ(MakeHandOffText(c.args, false), c.text) << name;
        EXPECT_EQ(MakeHandOffText(c.args, true), c.addText) << name;
    }
    // The ticks are only 100 apart, yet the answer is no: a first tick of 0 means there was no
    // earlier hand-off.
    EXPECT_FALSE(IsHandOffAdd(0, 100));
    // The window is 500 ticks, end excluded: 499 is still an add, 500 is not.
    EXPECT_TRUE(IsHandOffAdd(1000, 1499));
    EXPECT_FALSE(IsHandOffAdd(1000, 1500));
    // In unsigned 32-bit arithmetic 0x10 - 0xFFFFFF00 is 0x110, or 272, which lies inside the
    // window.
    EXPECT_TRUE(IsHandOffAdd(0xFFFFFF00u, 0x10u)) << "the tick wraps";
}

// An argument holding a double quote cannot be quoted for the parser: it is
// refused, the others stay in order.
TEST(StartupSwitches, ArgumentsWithQuotesAreRefused) {
    StartupArgs refused;
    // Put in quotes, the middle argument would end the quoting at its own quote, and /regassoc
    // would be read as a separate argument.
    const StartupArgs accepted = AcceptedArguments({L"a.avi", L"evil\" /regassoc \"", L"b c.avi"}, &refused);
    EXPECT_EQ(accepted, (StartupArgs{L"a.avi", L"b c.avi"}));
    EXPECT_EQ(refused, (StartupArgs{L"evil\" /regassoc \""}));
    EXPECT_EQ(JoinCommandLine(accepted), L"a.avi \"b c.avi\"");
}

TEST(ProgramIdentity, SystemCodes) {
    const struct {
        int major, minor, sp;
        bool wide;
        int launch;
        const wchar_t *letter, *digit, *code;
    } cases[] = {
        {6, 3, 0, true, 1, L"N", L"0", L"1"},  {10, 0, 0, false, 0, L"M", L"0", L"X"},
        {6, 2, 0, true, 2, L"L", L"0", L"2"},  {6, 1, 1, true, 1, L"J", L"1", L"1"},
        {6, 1, 0, false, 2, L"I", L"0", L"2"}, {6, 0, 2, false, 3, L"G", L"2", L"3"},
        {6, 0, 1, true, 4, L"H", L"1", L"4"},  {5, 1, 3, false, 8, L"E", L"3", L"8"},
        {5, 2, 0, true, 9, L"F", L"0", L"9"},  {5, 0, 4, false, 10, L"", L"X", L"10"},
        {4, 0, 0, false, 7, L"", L"X", L"X"},
    };
    for (const auto& c : cases) {
        std::wstring letter, digit, code;
        SystemCodesFor(c.major, c.minor, c.sp, c.wide, c.launch, letter, digit, code);
        EXPECT_EQ(letter, c.letter) << c.major << "." << c.minor;
        EXPECT_EQ(digit, c.digit) << c.major << "." << c.minor;
        EXPECT_EQ(code, c.code) << c.launch;
    }
    // This system presents itself as Windows 7 with service pack 1.
    g_nLaunchMode = 1;
    const std::wstring os = GetOsInfoText();
    // An assertion, because substr(2) throws on a text shorter than two characters.
    ASSERT_EQ(os.size(), 4u);
    // The last two characters are the service pack digit 1 and the code of launch mode 1, set
    // above.
    EXPECT_EQ(os.substr(2), L"11");
    // The launch mode is global, so it is put back for whatever runs next.
    g_nLaunchMode = 0;
}

TEST(ProgramIdentity, NamesAndLanguageFiles) {
    // Name and version text are worked out from the setting at each call, so changing it between
    // calls is enough to switch language.
    g_setting.nSettingLanguage = 0;
    EXPECT_STREQ(GetProductDisplayName(), L"벡플레이어");
    EXPECT_EQ(GetVersionText(), L"VekPlayer 2, 2, 72, 5234 (KOR)");
    g_setting.nSettingLanguage = 1;
    EXPECT_STREQ(GetProductDisplayName(), L"VEK Player");
    EXPECT_EQ(GetVersionText(), L"VekPlayer 2, 2, 72, 5234 (ENG)");
    EXPECT_STREQ(LanguageCodeOf(6), L"ESP");
    EXPECT_STREQ(LanguageCodeOf(7), L"THA");
    // Index 9 gets the English code and file, the same as language 1.
    EXPECT_STREQ(LanguageCodeOf(9), L"ENG");
    EXPECT_EQ(GetLanguageFilePath(9), Yul::GetProgramFolder() + L"lang/english.ini");
    EXPECT_EQ(GetLanguageFilePath(2), Yul::GetProgramFolder() + L"lang/japan.ini");
    g_setting.nBuiltLanguage = 1;
    EXPECT_EQ(GetControlIdFilePath(), Yul::GetProgramFolder() + L"lang/ControlIDENG2.XML");
}

TEST(ProgramIdentity, ProgramFilesAreFoundWithoutRegardToCase) {
    const std::string mirror = Native(vek::UserMirrorFolder());
    // The mirror folder must exist first, since mkdir creates just the last level of a path.
    MakeFolders(mirror);
    ::mkdir((mirror + "LANG").c_str(), 0700);
    ASSERT_TRUE(WriteFile(mirror + "LANG/English.INI", "[x]\n"));
    // The lookup is for lang/english.ini, but the path returned keeps the spelling found on disk,
    // which a case-sensitive file system needs to open it.
    EXPECT_EQ(GetLanguageFilePath(1), vek::UserMirrorFolder() + L"LANG/English.INI");
    // Left in place, this file would be found by other lookups of the English language file.
    Scratch::RemoveTree(mirror + "LANG");
}

TEST(ProgramIdentity, IconLibraryIsTheFirstListedFile) {
    const std::string folder = Native(Yul::GetProgramFolder());
    // Asked before the test adds files of its own, to fix the name given without them.
    EXPECT_EQ(FindAssociationIconDll(), Yul::GetProgramFolder() + L"icon_5311CB.dll");
    ::mkdir((folder + "icon0.dll").c_str(), 0700); // a folder is skipped
    // iconB.dll is made before ICONa.DLL, so the order of creation cannot explain the answer.
    // Ignoring case, icon0.dll would come ahead of both if folders counted.
    ASSERT_TRUE(WriteFile(folder + "iconB.dll", ""));
    ASSERT_TRUE(WriteFile(folder + "ICONa.DLL", ""));
    EXPECT_EQ(FindAssociationIconDll(), Yul::GetProgramFolder() + L"ICONa.DLL");
    ::rmdir((folder + "icon0.dll").c_str());
    ::unlink((folder + "iconB.dll").c_str());
    ::unlink((folder + "ICONa.DLL").c_str());
}

TEST(ProgramIdentity, LogoListTakesBitmapsAndJpegsOnly) {
    const std::string mirror = Native(vek::UserMirrorFolder());
    MakeFolders(mirror);
    std::list<std::wstring> list;
    // Without a LOGOS folder the result is false, yet the list still receives the default entry.
    EXPECT_FALSE(GetLogoList(list));
    EXPECT_EQ(list, std::list<std::wstring>{L"(Default Skin Logo)"});
    ::mkdir((mirror + "LOGOS").c_str(), 0700);
    // The extension is matched in any case; b.png is the one that must be left out.
    for (const char* name : {"a.BMP", "b.png", "c.jpeg", "d.JPG"})
        ASSERT_TRUE(WriteFile(mirror + "LOGOS/" + name, "x"));
    // Emptied so that the second call is judged by its own entries alone.
    list.clear();
    EXPECT_TRUE(GetLogoList(list));
    // The default entry stays first and the files follow by name.
    EXPECT_EQ(list, (std::list<std::wstring>{L"(Default Skin Logo)", L"a.BMP", L"c.jpeg", L"d.JPG"}));
    // The check for false at the top needs the folder to be absent, also when the test is
    // repeated.
    Scratch::RemoveTree(mirror + "LOGOS");
}

TEST(ProgramIdentity, DocumentsFolderIsCreated) {
    const std::wstring folder = GetDocumentsVekFolder();
    // An assertion, because on an empty text size() - 10 would wrap round and substr would throw.
    ASSERT_FALSE(folder.empty());
    // "VekPlayer/" is ten characters: nine letters and the closing slash.
    EXPECT_EQ(folder.substr(folder.size() - 10), L"VekPlayer/");
    struct stat st;
    // Asking for the path must itself have made the folder; the test never creates it.
    EXPECT_EQ(::stat(Native(folder).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}
