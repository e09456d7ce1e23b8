/*
 * Checks protocol registration on two levels: the library functions run in this process on plain
 * strings and an in-memory registry, and the built program runs from a temporary folder with home
 * folders of its own. Both levels compare the registry with one table, built for a player path by
 * ExpectedValues and walked by ExpectRegistered. The program tests install a copy, run it, and
 * only then call UseItsRegistry, which points this process at the hive the program wrote; TearDown
 * goes back to the in-memory registry. The desktop entry and mimeapps.list are read as plain
 * files, and where the desktop tools are installed they are asked for their opinion too.
 */
#include "tools/protoreg/ProtocolRegistrar.h"
#include "tests/tools/ToolTestSupport.h"

#include "platform/core/Files.h"
#include "platform/registry/RegistryControl.h"

#include <gtest/gtest.h>

#include <map>

using namespace protoreg;
using tooltest::TempFolder;

namespace {

// A REG_SZ value as stored, or nullopt.
std::optional<std::wstring> ReadString(const std::wstring& subKey, const wchar_t* valueName) {
    HKEY key = nullptr;
    // A missing key, a missing value, another type and a badly stored text all come back as
    // nullopt, so a caller learns that the value is not usable but not why.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, bytes = 0;
    std::optional<std::wstring> text;
    // The first query has no buffer and only fetches the type and the size. The size is in bytes
    // and counts the stored terminator.
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // One element more than the value needs, filled with zeros, so the text ends inside the
        // buffer whatever was stored. "URL:VEK JAMAK" has 13 characters, is stored as 14 elements
        // and gets a buffer of 15.
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        // The value counts only when its size is a whole number of characters, at least one, and
        // the last stored one is zero. An empty text stored as a lone terminator passes, which the
        // "URL Protocol" value relies on; a value of no bytes gives nullopt.
        if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &bytes) == ERROR_SUCCESS &&
            bytes % sizeof(wchar_t) == 0 && bytes >= sizeof(wchar_t) &&
            buffer[bytes / sizeof(wchar_t) - 1] == 0)
            text = std::wstring(buffer.data());
    }
    RegCloseKey(key);
    return text;
}

// One registry value as it must read afterwards. An empty name means the default value of the key;
// the names are string literals, so the bare pointer stays valid.
struct ExpectedValue {
    std::wstring key;
    const wchar_t* name;
    std::wstring text;
};

// Every value the registrar writes, for a player path, as the Windows shell
// would run it: the path quoted, "%1" quoted except for vekcmd.
std::vector<ExpectedValue> ExpectedValues(const std::wstring& player) {
    // The quotes keep a path with blanks together as one word of the command: /opt/VEK
    // Player/VEK.exe becomes "/opt/VEK Player/VEK.exe" with its quotes stored in the registry.
    const std::wstring quoted = L"\"" + player + L"\"";
    const std::pair<const wchar_t*, const wchar_t*> descriptions[] = {
        {L"jamak", L"URL:VEK JAMAK"},        {L"veklogo", L"URL:VEK LOGO"},
        {L"vekcmd", L"URL:VEK COMMAND"},     {L"avis", L"URL:VEK AVI STREAMING"},
        {L"ogms", L"URL:VEK OGM STREAMING"},
    };
    std::vector<ExpectedValue> values;
    for (auto [scheme, description] : descriptions) {
        const std::wstring s = scheme;
        // Four values for a scheme, twenty in all. This one is empty, but it has to exist: its
        // presence is what marks the key as a link scheme for the Windows shell.
        values.push_back({s, L"URL Protocol", L""});
        values.push_back({s + L"\\DefaultIcon", L"", quoted + L",0"});
        values.push_back({s, L"", description});
        // For the player /p/VEK.exe the command of jamak is "/p/VEK.exe" "%1", while that of
        // vekcmd is "/p/VEK.exe" %1, with the link unquoted.
        values.push_back(
            {s + L"\\shell\\open\\command", L"", s == L"vekcmd" ? quoted + L" %1" : quoted + L" \"%1\""});
    }
    return values;
}

// The ASSERT leaves this function only, not the calling test: a missing value ends the comparison
// here, while a wrong text is reported and the remaining values are still compared.
void ExpectRegistered(const std::wstring& player) {
    for (const ExpectedValue& v : ExpectedValues(player)) {
        const auto got = ReadString(v.key, v.name);
        ASSERT_TRUE(got.has_value()) << vek::PathToNative(v.key) << " " << vek::PathToNative(v.name);
        EXPECT_EQ(*got, v.text) << vek::PathToNative(v.key) << " " << vek::PathToNative(v.name);
    }
}

// Both hooks select the in-memory registry, so tests of this fixture can create and overwrite keys
// under HKEY_CLASSES_ROOT without a hive file, and the next test starts with the same backend.
class RegistryInMemory : public ::testing::Test {
protected:
    void SetUp() override { vek::registry::UseMemoryBackend(true); }
    void TearDown() override { vek::registry::UseMemoryBackend(true); }
};

} // namespace

TEST_F(RegistryInMemory, WritesTheFiveSchemesForAPlayerPathWithBlanks) {
    // The folder is passed with its closing slash, and the player's file name is put straight
    // behind it.
    const std::wstring player = PlayerPath(L"/opt/VEK Player/");
    EXPECT_EQ(player, L"/opt/VEK Player/VEK.exe");
    RegisterProtocols(player);
    ExpectRegistered(player);

    // REG_SZ with the terminator counted.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"jamak", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, bytes = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // ReadString hides the stored size, so the raw value is queried here: 13 characters and the
    // terminator make 14 elements.
    EXPECT_EQ(bytes, (std::wstring(L"URL:VEK JAMAK").size() + 1) * sizeof(wchar_t));
    RegCloseKey(key);
}

TEST_F(RegistryInMemory, ExistingKeysAreReusedAndTheirOtherValuesKept) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"jamak", &key), ERROR_SUCCESS);
    const wchar_t old[] = L"old text";
    // The size of the array includes the terminator, nine elements for "old text"; without it
    // ReadString would refuse the value further down.
    ASSERT_EQ(RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"EditFlags", 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old),
              ERROR_SUCCESS);
    RegCloseKey(key);

    RegisterProtocols(L"/usr/lib/vek/VEK.exe");
    // The default value of jamak held "old text" and must now be the scheme's description, while
    // EditFlags, which the registrar does not write, keeps its text.
    ExpectRegistered(L"/usr/lib/vek/VEK.exe");
    EXPECT_EQ(ReadString(L"jamak", L"EditFlags"), std::wstring(L"old text"));
}

TEST(ProtocolFormats, FillLikeTheShellFormatter) {
    // %s takes the path and %% becomes a single percent sign, so the shell's own placeholder %1
    // arrives in the registry unharmed.
    EXPECT_EQ(FillFormat(L"\"%s\" \"%%1\"", L"/a b/VEK.exe"), L"\"/a b/VEK.exe\" \"%1\"");
    EXPECT_EQ(FillFormat(L"\"%s\" %%1", L"/p/VEK.exe"), L"\"/p/VEK.exe\" %1");
    // The percent sign of the path is copied as it is: text put in for %s is not searched for
    // placeholders again.
    EXPECT_EQ(FillFormat(L"\"%s\",0", L"/100%/VEK.exe"), L"\"/100%/VEK.exe\",0");
}

TEST(DesktopEntry, ExecArgumentsAreQuotedOnlyWhenNeeded) {
    // A blank, a quote, an apostrophe, a dollar sign or a backslash brings the quotes; inside them
    // the dollar sign, the double quote and the backslash get a backslash in front, the apostrophe
    // does not. A percent sign is doubled and needs no quotes by itself.
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/lib/vek/vek", "/usr/lib/vek/vek"},
        {"/opt/VEK Player/vek", "\"/opt/VEK Player/vek\""},
        {"/opt/a$b/vek", "\"/opt/a\\$b/vek\""},
        {"/opt/say \"hi\"/vek", "\"/opt/say \\\"hi\\\"/vek\""},
        {"/opt/back\\slash/vek", "\"/opt/back\\\\slash/vek\""},
        {"/opt/100%/vek", "/opt/100%%/vek"},
        {"/opt/it's/vek", "\"/opt/it's/vek\""},
    };
    for (const auto& [path, quoted] : cases)
        EXPECT_EQ(QuoteExecArgument(path), quoted) << path;
    // Escaping a value is a step apart from quoting an argument: backslash, line feed and tab each
    // turn into two visible characters, so the value stays on one line of the entry.
    EXPECT_EQ(EscapeDesktopValue("a\\b\nc\td"), "a\\\\b\\nc\\td");
}

// Whatever the folder is called, the entry is valid and hands the link over
// as one argument (%u).
TEST(DesktopEntry, IsValidForAwkwardFolders) {
    const std::string validator = tooltest::FindInPath("desktop-file-validate");
    if (validator.empty())
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    TempFolder folder;
    for (const std::string path : {"/usr/lib/vek/vek", "/opt/VEK Player/vek", "/opt/a$b \"c\"/vek",
                                   "/opt/back\\slash/vek", "/opt/100%/vek", "/opt/세계/vek"}) {
        const std::string text = DesktopEntryText(path);
        EXPECT_NE(
            text.find("MimeType=x-scheme-handler/jamak;x-scheme-handler/veklogo;x-scheme-handler/vekcmd;"
                      "x-scheme-handler/avis;x-scheme-handler/ogms;\n"),
            std::string::npos);
        // The field code stands outside the quotes and closes the Exec line; within a quoted
        // argument its expansion is not defined.
        EXPECT_NE(text.find(" %u\n"), std::string::npos);
        const std::string file = folder / kDesktopEntryName;
        tooltest::WriteFile(file, text);
        const auto r = tooltest::Run({validator, file}, tooltest::EnvironmentWith({}));
        EXPECT_EQ(r.exitCode, 0) << path << "\n" << r.out << r.err;
    }
}

TEST(MimeAppsList, SetsTheDefaultsAndKeepsEverythingElse) {
    // The order of these types matters, because missing lines are added in it; the expected texts
    // below depend on that.
    const std::vector<std::string> types = SchemeMimeTypes();
    const std::string all = "x-scheme-handler/jamak=vek-protocols.desktop\n"
                            "x-scheme-handler/veklogo=vek-protocols.desktop\n"
                            "x-scheme-handler/vekcmd=vek-protocols.desktop\n"
                            "x-scheme-handler/avis=vek-protocols.desktop\n"
                            "x-scheme-handler/ogms=vek-protocols.desktop\n";
    struct Case {
        std::string before, after;
    } cases[] = {
        {"", "[Default Applications]\n" + all},
        {"[Added Associations]\nimage/png=eog.desktop;\n",
         "[Added Associations]\nimage/png=eog.desktop;\n\n[Default Applications]\n" + all},
        {"[Default Applications]\ntext/plain=gedit.desktop\nx-scheme-handler/avis=other.desktop\n\n"
         "[Added Associations]\nimage/png=eog.desktop;\n",
         "[Default Applications]\ntext/plain=gedit.desktop\nx-scheme-handler/avis=vek-protocols.desktop\n"
         "x-scheme-handler/jamak=vek-protocols.desktop\nx-scheme-handler/veklogo=vek-protocols.desktop\n"
         "x-scheme-handler/vekcmd=vek-protocols.desktop\nx-scheme-handler/ogms=vek-protocols.desktop\n\n"
         "[Added Associations]\nimage/png=eog.desktop;\n"},
    };
    // An empty list gets the section, and a list without it gets the section at the end after a
    // blank line. Where the section exists, the avis line is replaced in its place and the four
    // other types follow the section's last line, which is why avis comes before jamak in the
    // third result.
    for (const Case& c : cases) {
        const std::string once = SetDefaultApplications(c.before, kDesktopEntryName, types);
        EXPECT_EQ(once, c.after);
        // Applied to its own result the function changes nothing, which a repeated registration
        // depends on.
        EXPECT_EQ(SetDefaultApplications(once, kDesktopEntryName, types), once);
    }
}

namespace {

// Runs the built registrar from a folder of our choosing with its own home folders.
class RegistrarProgram : public ::testing::Test {
protected:
    // Only the paths are chosen here. The folders do not exist yet, so the registrar has to create
    // them unless a test does so first.
    void SetUp() override {
        configHome = work / "home/config";
        dataHome = work / "home/data";
    }
    void TearDown() override {
        // Back to this test program's own registry.
        if (!savedConfigHome.empty()) setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
        vek::registry::UseMemoryBackend(true);
    }

    // Only the registrar is copied. The paths it writes for the player lie in its own folder, so
    // the folder given here decides what the tests expect, and the player itself need not be
    // there.
    std::string Install(const std::string& folder) {
        const std::string program = folder + "/protoreg";
        tooltest::CopyProgram(tooltest::BinDir() + "/protoreg", program);
        return program;
    }
    std::vector<std::string> Environment(const std::map<std::string, std::string>& more = {}) const {
        std::map<std::string, std::string> changes = {{"HOME", work / "home"},
                                                      {"XDG_CONFIG_HOME", configHome},
                                                      {"XDG_DATA_HOME", dataHome},
                                                      {"LD_LIBRARY_PATH", tooltest::BinDir()}};
        // Entries given by the test are written last and so replace the defaults of the same name.
        // LD_LIBRARY_PATH is among the defaults because the copy runs outside the folder it was
        // built in.
        for (const auto& [name, value] : more)
            changes[name] = value;
        return tooltest::EnvironmentWith(changes);
    }
    // Reads the registry the registrar wrote.
    void UseItsRegistry() {
        if (savedConfigHome.empty()) {
            const char* own = std::getenv("XDG_CONFIG_HOME");
            savedConfigHome = own ? own : "";
        }
        // The hive lies below XDG_CONFIG_HOME, so the variable has to point at the registrar's
        // folder before the backend is switched to files.
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        vek::registry::UseMemoryBackend(false);
    }
    std::string HiveWithoutToken() const {
        const std::string hive = tooltest::ReadFile(configHome + "/vek/registry/HKEY_CLASSES_ROOT.hive");
        // The first line differs from one save to the next and is cut off, so that two saves of
        // equal content compare equal. In a text without a line feed, npos + 1 wraps to 0 and the
        // whole text is returned.
        return hive.substr(hive.find('\n') + 1);
    }
    std::string DesktopFile() const { return dataHome + "/applications/" + kDesktopEntryName; }

    TempFolder work;
    std::string configHome, dataHome, savedConfigHome;
};

// The environment must be the registrar's, otherwise the answer is that of the user running the
// tests. The tool ends its answer with a line feed, which is removed for the comparison.
std::string DefaultFor(const std::vector<std::string>& env, const std::string& type) {
    auto r = tooltest::Run({"xdg-mime", "query", "default", type}, env);
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' '))
        r.out.pop_back();
    return r.out;
}

} // namespace

// Run from a folder whose path holds blanks: the registry names the player in
// quotes, the desktop entry is valid, and a second run changes nothing.
TEST_F(RegistrarProgram, RegistersFromAFolderWithBlanksAndASecondRunChangesNothing) {
    const std::string folder = work / "Program Files/VEK Player";
    const std::string program = Install(folder);
    const auto first = tooltest::Run({program}, Environment());
    ASSERT_TRUE(first.exited);
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, "");

    UseItsRegistry();
    ExpectRegistered(vek::PathFromNative(folder + "/VEK.exe"));

    const std::string entry = tooltest::ReadFile(DesktopFile());
    // The two registrations name different programs of the same folder: VEK.exe in the registry,
    // vek in the desktop entry.
    EXPECT_NE(entry.find("\nExec=\"" + folder + "/vek\" %u\n"), std::string::npos) << entry;
    const std::string validator = tooltest::FindInPath("desktop-file-validate");
    // Without the validator only this step is left out; the rest of the test does not need it.
    if (!validator.empty()) {
        const auto valid = tooltest::Run({validator, DesktopFile()}, Environment());
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    }
    const std::string list = tooltest::ReadFile(configHome + "/mimeapps.list");
    for (const std::string& type : SchemeMimeTypes())
        EXPECT_NE(list.find(type + "=" + kDesktopEntryName), std::string::npos) << list;

    // Everything is recorded between the two runs, so what is compared below is the effect of the
    // second run alone.
    const std::string hive = HiveWithoutToken();
    struct stat before {};
    ASSERT_EQ(stat(DesktopFile().c_str(), &before), 0);
    const auto second = tooltest::Run({program}, Environment());
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(HiveWithoutToken(), hive);
    EXPECT_EQ(tooltest::ReadFile(DesktopFile()), entry);
    EXPECT_EQ(tooltest::ReadFile(configHome + "/mimeapps.list"), list);
    struct stat after {};
    ASSERT_EQ(stat(DesktopFile().c_str(), &after), 0);
    // Writing the file in place would move its time stamp, and replacing it by a new file would
    // change the inode. Both unchanged means that the second run left the file alone.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// The desktop's own lookup names our entry for every scheme. (xdg-mime's
// fallback lookup cannot read a quoted Exec program, so this runs from a
// folder without blanks, beside a player program.)
TEST_F(RegistrarProgram, XdgMimeAnswersWithOurEntry) {
    if (tooltest::FindInPath("xdg-mime").empty())
        GTEST_SKIP() << "xdg-mime is not installed (package xdg-utils)";
    const std::string folder = work / "vek";
    const std::string program = Install(folder);
    // A program that ends at once stands in for the player, so the entry's Exec line names an
    // executable that exists.
    tooltest::CopyProgram(tooltest::FindInPath("true"), folder + "/vek");
    ASSERT_EQ(tooltest::Run({program}, Environment()).exitCode, 0);
    for (const std::string& type : SchemeMimeTypes())
        EXPECT_EQ(DefaultFor(Environment(), type), kDesktopEntryName);
}

// Without xdg-mime the registrar writes mimeapps.list itself, keeping what the
// user had there.
TEST_F(RegistrarProgram, WithoutXdgMimeTheListIsWrittenDirectly) {
    const std::string folder = work / "vek";
    const std::string program = Install(folder);
    tooltest::CopyProgram(tooltest::FindInPath("true"), folder + "/vek");
    std::filesystem::create_directories(configHome);
    tooltest::WriteFile(configHome + "/mimeapps.list",
                        "[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\n"
                        "image/png=eog.desktop;\n");
    // With an empty folder as its whole PATH the registrar finds no xdg-mime. It is started by its
    // full path and does not need PATH itself.
    const std::string emptyPath = work / "no-tools";
    std::filesystem::create_directories(emptyPath);
    const auto run = tooltest::Run({program}, Environment({{"PATH", emptyPath}}));
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);

    const std::string list = tooltest::ReadFile(configHome + "/mimeapps.list");
    EXPECT_NE(list.find("text/plain=gedit.desktop\n"), std::string::npos) << list;
    EXPECT_NE(list.find("[Added Associations]\nimage/png=eog.desktop;\n"), std::string::npos) << list;
    for (const std::string& type : SchemeMimeTypes())
        EXPECT_NE(list.find(type + "=" + kDesktopEntryName + "\n"), std::string::npos) << list;
    // The list written by hand is also put to the real tool, this time with the usual PATH.
    if (!tooltest::FindInPath("xdg-mime").empty()) {
        EXPECT_EQ(DefaultFor(Environment(), "x-scheme-handler/vekcmd"), kDesktopEntryName);
    }
}

// Nothing can be stored: nothing is reported and the exit code stays 0.
TEST_F(RegistrarProgram, WhenNothingCanBeWrittenItStillEndsWithZero) {
    const std::string program = Install(work / "vek");
    // /dev/null is a device and not a folder, so nothing can be created below it, not even by
    // root, whom missing write permission would not stop.
    const auto run = tooltest::Run({program}, Environment({{"XDG_CONFIG_HOME", "/dev/null/config"},
                                                           {"XDG_DATA_HOME", "/dev/null/data"}}));
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
}
