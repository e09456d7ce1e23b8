// The desktop wallpaper through SystemParametersInfoW, with a recording
// stand-in for gsettings on PATH.

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks how a path becomes a file URI, and which gsettings commands SystemParametersInfoW runs to
// set, remove or reset the wallpaper. The fixture puts a fake gsettings first on PATH; it appends
// its arguments to a log, which Calls turns back into one list per command. Desktop settings are
// written to a registry held in memory. A test therefore prepares the style or the fake's exit
// status, applies a path, and then looks at the calls or the last error.
TEST(WallpaperUri, IsAbsoluteAndPercentEncoded) {
    // Needed for the relative row: "shot.bmp" is joined to the working folder, with no second
    // slash when that folder is "/".
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    struct Case {
        std::wstring path;
        std::string uri;
    } cases[] = {
        {L"/home/u/VEK_Wallpaper.bmp", "file:///home/u/VEK_Wallpaper.bmp"},
        {L"/home/u/my shot.bmp", "file:///home/u/my%20shot.bmp"},
        {L"/tmp/it's $(x) \\ \".bmp", "file:///tmp/it%27s%20%24%28x%29%20%5C%20%22.bmp"},
        {L"/tmp/\uBC30\uACBD.bmp", "file:///tmp/%EB%B0%B0%EA%B2%BD.bmp"},
        {L"shot.bmp", "file://" + std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "shot.bmp"},
        {L"", ""},
        {std::wstring(L"/tmp/a\0b.bmp", 12), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vek::user::WallpaperUri(c.path), c.uri) << std::string(c.path.begin(), c.path.end());
}

class Wallpaper : public ::testing::Test {
protected:
    void SetUp() override {
        vek::registry::UseMemoryBackend(true);
        std::string tmpl = (std::filesystem::temp_directory_path() / "wallpaper-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the writable buffer of tmpl.
        dir = mkdtemp(tmpl.data());
        bin = dir / "bin";
        std::filesystem::create_directory(bin);
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        log = dir / "calls.log";
        WriteFake(0);
        // The fake's folder goes in front, so it is found before an installed gsettings.
        setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        vek::registry::UseMemoryBackend(false);
        std::error_code ec;
        // The error_code form does not throw, so a failed clean-up does not fail the test.
        std::filesystem::remove_all(dir, ec);
    }
    // A gsettings that records its arguments, one a line, and exits with `status`
    // (for the key picture-uri-dark with `darkStatus`).
    void WriteFake(int status, int darkStatus = 0) {
        auto script = bin / "gsettings";
        std::ofstream f(script);
        // The arguments are logged before the exit status is chosen, so failing calls are recorded
        // too. The third argument is the key, both in "set schema key value" and in "reset schema
        // key".
        f << "#!/bin/sh\n"
          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log.string() << "'\n"
          << "echo --- >> '" << log.string() << "'\n"
          << "[ \"$3\" = picture-uri-dark ] && exit " << darkStatus << "\n"
          << "exit " << status << "\n";
        // Closing writes out the buffered text before the script can be run; chmod follows because
        // a file made by ofstream has no execute bit.
        f.close();
        chmod(script.c_str(), 0755);
    }
    std::vector<std::vector<std::string>> Calls() {
        // Starts with one open list. Each "---" ends a call and opens the next list, so the last
        // one is left empty and is dropped: "set", "---" gives {{"set"}, {}} and then {{"set"}}.
        // Without a log the result is empty.
        std::vector<std::vector<std::string>> calls(1);
        std::ifstream f(log);
        for (std::string line; std::getline(f, line);) {
            if (line == "---")
                calls.emplace_back();
            else
                calls.back().push_back(line);
        }
        calls.pop_back();
        // With the log gone, the next Calls reports just what ran since this one.
        std::filesystem::remove(log);
        return calls;
    }
    static std::vector<std::string> Set(const std::string& key, const std::string& value) {
        return {"set", "org.gnome.desktop.background", key, value};
    }
    // A null argument leaves that value unwritten, which is not the same as writing "0".
    static void Style(const char* tile, const char* style) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size includes the closing null, as REG_SZ data expects: "10" takes 3 bytes.
        if (tile)
            RegSetValueExA(key, "TileWallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(tile),
                           static_cast<DWORD>(std::strlen(tile) + 1));
        if (style)
            RegSetValueExA(key, "WallpaperStyle", 0, REG_SZ, reinterpret_cast<const BYTE*>(style),
                           static_cast<DWORD>(std::strlen(style) + 1));
        RegCloseKey(key);
    }
    static BOOL Apply(const std::wstring& path) {
        return SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(path.c_str()),
                                     SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
    }
    // The quotes belong to the value, since gsettings reads it as GVariant text. `name` must be
    // percent-encoded already, and the folder is inserted as it is, so the temporary path must
    // need no encoding.
    std::string Uri(const std::string& name) const { return "'file://" + dir.string() + "/" + name + "'"; }
    std::wstring Wide(const std::string& name) const {
        std::string s = (dir / name).string();
        // Widens byte by byte, which is right for ASCII paths only.
        return std::wstring(s.begin(), s.end());
    }
    std::filesystem::path dir, bin, log;
    std::string oldPath;
};

TEST_F(Wallpaper, StyleComesFromTheDesktopKey) {
    // Rows two and three share style "0"; the tile value alone turns 'centered' into 'wallpaper'.
    struct Case {
        const char* tile;
        const char* style;
        const char* option; // null: the desktop keeps its own
    } cases[] = {{nullptr, nullptr, nullptr}, {"0", "0", "'centered'"}, {"1", "0", "'wallpaper'"},
                 {"0", "2", "'stretched'"},   {"0", "6", "'scaled'"},   {"0", "10", "'zoom'"},
                 {"0", "22", "'spanned'"}};
    for (const Case& c : cases) {
        vek::registry::UseMemoryBackend(true);
        if (c.tile || c.style) Style(c.tile, c.style);
        ASSERT_TRUE(Apply(Wide("my shot.bmp")));
        std::vector<std::vector<std::string>> expected;
        // The lists are compared in order, so picture-options must be set before the two picture
        // keys.
        if (c.option) expected.push_back(Set("picture-options", c.option));
        expected.push_back(Set("picture-uri", Uri("my%20shot.bmp")));
        expected.push_back(Set("picture-uri-dark", Uri("my%20shot.bmp")));
        EXPECT_EQ(Calls(), expected) << (c.style ? c.style : "none");
    }
}

TEST_F(Wallpaper, EmptyRemovesAndNullRestoresTheDefault) {
    // Empty and null differ: an empty path sets both picture keys to a quoted empty string, while
    // null resets them and picture-options as well. No style was written, so the first call sets
    // no option.
    ASSERT_TRUE(Apply(L""));
    EXPECT_EQ(Calls(), (std::vector<std::vector<std::string>>{Set("picture-uri", "''"),
                                                              Set("picture-uri-dark", "''")}));
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, nullptr, 0));
    const std::string schema = "org.gnome.desktop.background";
    EXPECT_EQ(Calls(), (std::vector<std::vector<std::string>>{{"reset", schema, "picture-uri"},
                                                              {"reset", schema, "picture-uri-dark"},
                                                              {"reset", schema, "picture-options"}}));
}

TEST_F(Wallpaper, HostilePathStaysOneArgument) {
    // Pasted into a shell command, the quote in this name would end the string and `touch` would
    // run. Instead it must arrive inside one argument, with ' as %27 and ; as %3B.
    ASSERT_TRUE(Apply(Wide("a'; touch pwned; echo '.bmp")));
    auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], Set("picture-uri", Uri("a%27%3B%20touch%20pwned%3B%20echo%20%27.bmp")));
    // `touch pwned` would create the file in the working folder, which is where this relative name
    // looks.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(bin / "pwned"));
}

TEST_F(Wallpaper, MissingFacilityIsReportedNotAvailable) {
    Style("1", "0");
    // A desktop without the dark-style key is still a desktop.
    WriteFake(0, 1);
    // Cleared first, so the check below shows that the failed picture-uri-dark call left no error
    // behind.
    SetLastError(0);
    EXPECT_TRUE(Apply(Wide("w.bmp")));
    EXPECT_EQ(GetLastError(), 0u);
    // No such schema (or no desktop settings at all): gsettings fails.
    WriteFake(1);
    EXPECT_FALSE(Apply(Wide("w.bmp")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    // No gsettings at all.
    std::filesystem::remove(bin / "gsettings");
    // PATH is cut down to the fake's now empty folder, or an installed gsettings could be found
    // and run.
    setenv("PATH", bin.c_str(), 1);
    EXPECT_FALSE(Apply(Wide("w.bmp")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

} // namespace
