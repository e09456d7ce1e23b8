#include "common/ShellHelpers.h"

#include "platform/gdi/Cursors.h"
#include "platform/net/WinInet.h"
#include "platform/registry/Registry.h"
#include "platform/ui/WinShell.h"

#include "UtilityTestSupport.h"
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Puts a program named xdg-open first on PATH that writes each argument it
// gets on a line of its own into a file.
class RecordingOpener {
public:
    // The scratch member is already built when this body runs, so its folder can hold both the
    // script and the recorded output.
    RecordingOpener() {
        // The script writes to args.tmp and renames it when done. The reader waits for the name
        // args to appear, so it cannot pick up a half-written list.
        const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                   scratch.Native("args.tmp") + "\"\nmv \"" + scratch.Native("args.tmp") +
                                   "\" \"" + scratch.Native("args") + "\"\n";
        utiltest::WriteBytes(scratch.Native("xdg-open"), script);
        ::chmod(scratch.Native("xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer getenv returned.
        oldPath_ = path ? path : "";
        ::setenv("PATH", (scratch.Native() + ":" + oldPath_).c_str(), 1);
    }
    ~RecordingOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }
    // The arguments of the one run (empty when it did not run within the bound).
    std::vector<std::string> Arguments() {
        // The opener may still be running when the helper returns, so the file is polled for: up
        // to 1000 rounds of 10 ms, about ten seconds.
        for (int i = 0; i < 1000 && !std::filesystem::exists(scratch.Native("args")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto bytes = utiltest::ReadBytes(scratch.Native("args"));
        std::vector<std::string> lines;
        std::string line;
        // Every line feed ends one argument, so an argument that itself contains a line feed would
        // show up as two entries.
        for (uint8_t b : bytes) {
            if (b == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(b);
            }
        }
        ::unlink(scratch.Native("args").c_str());
        // The record has been deleted by now, so the next Arguments or Ran call sees only a later
        // launch.
        return lines;
    }
    // Looks once without waiting; a caller expecting false must first give a wrongly started
    // opener time to finish.
    bool Ran() { return std::filesystem::exists(scratch.Native("args")); }
    utiltest::Scratch scratch;

private:
    std::string oldPath_;
};

TEST(ShellHelpers, WebUrls) {
    struct Case {
        const wchar_t* text;
        bool web;
    } cases[] = {
        {L"http://example.org/", true},
        {L"HTTPS://example.org/a b?c=\"d\"", true},
        {L"https://", false},
        {L"http:///etc/passwd", false},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L"-h", false},
        {L"http://a/\nb", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Yul::IsWebUrl(c.text), c.web) << vek::PathToNative(c.text);
}

TEST(ShellHelpers, BrowserGetsTheUrlAsOneArgument) {
    RecordingOpener opener;
    // The quotes, the space and $(id) would be split or expanded if the URL passed through a
    // shell. Getting it back as one unchanged entry shows that it did not.
    const std::wstring url = L"https://example.org/search?q=\"a b\"&x=$(id)";
    EXPECT_EQ(Yul::OpenUrlInBrowser(url), 1);
    EXPECT_EQ(opener.Arguments(), (std::vector<std::string>{vek::PathToNative(url)}));
    EXPECT_EQ(Yul::OpenInInternetExplorer(L"http://example.org/"), 1);
    EXPECT_EQ(opener.Arguments(), (std::vector<std::string>{"http://example.org/"}));
    for (const wchar_t* refused : {L"file:///etc/passwd", L"--help", L"C:\\Windows", L""}) {
        EXPECT_EQ(Yul::OpenUrlInBrowser(refused), 0);
        EXPECT_EQ(Yul::OpenUrlWithHttpHandler(refused), 0);
    }
    // Ran does not wait, so this pause gives an opener launched by mistake a chance to leave its
    // record.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opener.Ran());
}

TEST(ShellHelpers, ExplorerOpensExistingFilesAndFolders) {
    RecordingOpener opener;
    // The leading dash, the space and the semicolon would each cause trouble if the name were
    // taken as an option or as shell text.
    const std::string odd = opener.scratch.Native("-dash name;x");
    utiltest::WriteBytes(odd, "x");
    // relative names become absolute, so that none reads as an option
    const auto cwd = std::filesystem::current_path();
    // Entering the folder lets the bare name be passed; the expected argument is the full path,
    // which starts with a slash and not a dash.
    std::filesystem::current_path(opener.scratch.Native());
    EXPECT_EQ(Yul::RunExplorer(L"-dash name;x"), 1);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(opener.Arguments(), (std::vector<std::string>{odd}));
    EXPECT_EQ(Yul::RunExplorer(opener.scratch.Path()), 1);
    EXPECT_EQ(opener.Arguments(), (std::vector<std::string>{opener.scratch.Native()}));
    // Web URLs are handed on unchanged, while a path must exist: the missing one below gives 0.
    EXPECT_EQ(Yul::RunExplorer(L"https://example.org/"), 1);
    EXPECT_EQ(opener.Arguments(), (std::vector<std::string>{"https://example.org/"}));
    EXPECT_EQ(Yul::RunExplorer(opener.scratch.Path(L"missing")), 0);
}

TEST(ShellHelpers, OpenerMissingAnswersZero) {
    // With PATH reduced to one empty folder no opener can be found, and the call has to report
    // that and not claim success.
    utiltest::Scratch empty;
    const char* path = std::getenv("PATH");
    const std::string old = path ? path : "";
    ::setenv("PATH", empty.Native().c_str(), 1);
    EXPECT_EQ(Yul::OpenUrlInBrowser(L"https://example.org/"), 0);
    ::setenv("PATH", old.c_str(), 1);
}

TEST(ShellHelpers, SplitArgumentsToList) {
    // The stale entry shows that the list is replaced and not appended to.
    std::list<std::wstring> tokens{L"stale"};
    // Quotes group "b c" into one token and are dropped; tab and CR LF separate tokens just as
    // spaces do, and the pair yields no empty token. That makes four.
    EXPECT_EQ(Yul::SplitArgumentsToList(L"a \"b c\"\td\r\ne", tokens), 4);
    EXPECT_EQ(tokens, (std::list<std::wstring>{L"a", L"b c", L"d", L"e"}));
    // An unclosed quote fails the whole split: the "a" already complete is discarded too, and -1
    // sets this apart from the 0 of empty input.
    EXPECT_EQ(Yul::SplitArgumentsToList(L"a \"unclosed", tokens), -1);
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(Yul::SplitArgumentsToList(L"", tokens), 0);
    EXPECT_TRUE(tokens.empty());
}

TEST(ShellHelpers, SystemIdentity) {
    EXPECT_EQ(GetWindowsVersionCode(), 14);
    // Only root has a level known beforehand here; other users are covered by
    // PrivilegeLevelOfTheUser.
    if (geteuid() == 0) EXPECT_EQ(Yul::GetUserPrivilegeLevel(), 3);
    const int connected = Yul::IsInternetConnected();
    DWORD flags = 0;
    // Compares with the platform call and not a fixed answer, since the machine may or may not
    // have a network.
    EXPECT_EQ(connected, InternetGetConnectedState(&flags, 0) ? 1 : 0);
    const std::wstring year = Yul::FormatLocalTime("%Y");
    EXPECT_EQ(year.size(), 4u);
    EXPECT_EQ(Yul::FormatLocalTime(nullptr), L"");
}

TEST(ShellHelpers, DefaultUiFontFollowsTheLanguage) {
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    // LC_ALL takes precedence over the other locale variables, so setting it alone decides the
    // language for each row.
    struct Case {
        const char* locale;
        const wchar_t* face;
    } cases[] = {{"ko_KR.UTF-8", L"굴림"}, {"ja_JP.UTF-8", L"MS UI Gothic"}, {"de_DE.UTF-8", L"Arial"}};
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(Yul::GetDefaultUiFontFace(), c.face) << c.locale;
    }
    // The old pointer serves only as a flag for whether the variable was set; its text was copied
    // earlier because setenv may invalidate it. An unset variable is removed again, not left
    // empty.
    if (old) {
        ::setenv("LC_ALL", saved.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}

TEST(ShellHelpers, DocumentsSubfolder) {
    const std::wstring documents = Yul::GetMyDocumentsFolder();
    if (documents.empty()) {
        // no documents folder: the application-data or temporary folder stands in
        EXPECT_FALSE(Yul::GetDocumentsSubfolder(L"", TRUE).empty());
        // The remaining checks compare against the documents path and mean nothing without one.
        return;
    }
    EXPECT_EQ(Yul::GetDocumentsSubfolder(L"", FALSE), documents + L"/");
    // The second argument TRUE asks for the path only, which is why the folder must not exist
    // afterwards. FALSE creates it and returns the same path, trailing slash included.
    const std::wstring folder = Yul::GetDocumentsSubfolder(L"VekCommon3Test", TRUE);
    EXPECT_EQ(folder, documents + L"/VekCommon3Test/");
    EXPECT_FALSE(std::filesystem::exists(vek::PathToNative(folder)));
    EXPECT_EQ(Yul::GetDocumentsSubfolder(L"VekCommon3Test", FALSE), folder);
    EXPECT_TRUE(std::filesystem::is_directory(vek::PathToNative(folder)));
    // This removes a folder only if it is empty, so files already present in the user's documents
    // are not deleted along with it.
    std::filesystem::remove(vek::PathToNative(folder));
}

TEST(ShellHelpers, FilesAndShortcuts) {
    utiltest::Scratch scratch;
    utiltest::WriteBytes(scratch.Native("a.lnk"), "L\0\0\0");
    EXPECT_TRUE(Yul::CanOpenForReading(scratch.Path(L"a.lnk")));
    EXPECT_FALSE(Yul::CanOpenForReading(scratch.Path(L"none")));
    // A folder does not count as readable, although a plain POSIX open for reading would succeed
    // on it.
    EXPECT_FALSE(Yul::CanOpenForReading(scratch.Path()));
    // The extension alone does not make a file a shortcut, in either spelling.
    EXPECT_FALSE(Yul::IsShellShortcut(scratch.Path(L"a.Lnk")));
    EXPECT_FALSE(Yul::IsShellShortcut(scratch.Path(L"a.lnk")));
    EXPECT_EQ(Yul::GetShortcutTarget(scratch.Path(L"a.lnk")), L"");
}

// Runs the lookup against the registry fixture, in three states: no key, default value only, then
// both names present.
class ClsidNameTest : public utiltest::MemoryRegistryTest {};

TEST_F(ClsidNameTest, FriendlyNameThenDefaultValue) {
    const CLSID clsid{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(Yul::GetClsidFriendlyName(clsid), L"");
    HKEY key = nullptr;
    const std::wstring path = L"CLSID\\" + GuidToString(clsid);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const std::wstring fallback = L"Default name";
    // A null name selects the default value. The size is in bytes and includes the terminator: 12
    // characters become 13 wide ones.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(fallback.c_str()),
                   static_cast<DWORD>((fallback.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(Yul::GetClsidFriendlyName(clsid), fallback);
    const std::wstring friendly = L"Friendly";
    RegSetValueExW(key, L"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(friendly.c_str()),
                   static_cast<DWORD>((friendly.size() + 1) * sizeof(wchar_t)));
    // The default value is still present, so this shows that FriendlyName takes precedence and
    // that the default is only a fallback.
    EXPECT_EQ(Yul::GetClsidFriendlyName(clsid), friendly);
    RegCloseKey(key);
}

TEST(ShellHelpers, TextMeasures) {
    HDC dc = CreateCompatibleDC(nullptr);
    // A negative height asks for a character height of 16 units, so the line height is taken from
    // the metrics and not assumed to be 16.
    HFONT font = CreateFontW(-16, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    EXPECT_EQ(Yul::GetTextBlockHeight(dc, L"a\nb\nc"), 3 * metrics.tmHeight);
    EXPECT_EQ(Yul::GetTextBlockHeight(dc, L"a"), metrics.tmHeight);
    const int longer = Yul::GetTextWidth(dc, L"a longer line");
    EXPECT_GT(longer, Yul::GetTextWidth(dc, L"short"));
    // The widest line decides, here the third; the empty line between adds nothing and the line
    // feeds are not measured.
    EXPECT_EQ(Yul::GetWidestLineWidth(dc, L"short\n\na longer line\nx"), longer);
    EXPECT_EQ(Yul::GetWidestLineWidth(dc, L"\n\n"), 0);
    EXPECT_EQ(Yul::GetWidestLineWidth(dc, nullptr), 0);
    EXPECT_EQ(Yul::GetTextWidth(dc, nullptr), 0);
    // The font must be deselected before it is deleted, since a device context should not hold a
    // deleted object.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}

TEST(ShellHelpers, TrayIconTakesTheIcon) {
    // There is no tray without a Qt application; the icon handed over is still destroyed.
    HBITMAP color = CreateBitmap(16, 16, 1, 32, nullptr);
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    // The icon keeps its own copies of both bitmaps, so the originals can go at once.
    DeleteObject(color);
    DeleteObject(mask);
    ASSERT_NE(icon, nullptr);
    // Longer than the 128 characters a notification tip can hold, terminator included, so the tip
    // has to be cut.
    const std::wstring tip(200, L'x');
    // The window value is just a non-null number, not a real window. The test does not destroy the
    // icon afterwards, because the call takes it over even when it fails.
    EXPECT_FALSE(Yul::SetTrayIcon(reinterpret_cast<HWND>(1), NIM_ADD, icon, tip.c_str()));
    EXPECT_FALSE(Yul::SetTrayIcon(reinterpret_cast<HWND>(1), NIM_DELETE, nullptr, nullptr));
}

TEST(ShellHelpers, DesktopHelpersRunWithoutEffect) {
    EXPECT_EQ(Yul::AllowCopyDataMessage(), 1);
    // the screen-saver and power settings are not readable here
    EXPECT_EQ(Yul::ResetIdleTimers(), FALSE);
    Yul::ForceForegroundWindow(nullptr);
}

} // namespace

namespace {

// The privilege level a process of `uid` with `home` as its home sees
// (-1 when the user could not be taken on). Needs root.
int PrivilegeLevelAs(uid_t uid, const std::string& home) {
    // Identity changes are irreversible for an ordinary user, so they happen in a child, and the
    // level travels back as its exit status.
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", home.c_str(), 1);
        // Groups are dropped before the user id: once setuid has given up root, the other two
        // calls would be refused. Status 100 marks failure and lies outside the levels 0 to 3.
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(uid) != 0)
            _exit(100);
        // Leaves without running exit handlers or flushing buffers inherited from the test
        // process.
        _exit(Yul::GetUserPrivilegeLevel());
    }
    int status = 0;
    // The order matters: status is meaningful only after waitpid has returned this child, and the
    // exit code only after a normal exit.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 100)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(ShellHelpers, PrivilegeLevelOfTheUser) {
    using Yul::detail::PrivilegeFacts;
    struct Row {
        const char* name;
        PrivilegeFacts facts;
        int level;
    };
    // In these rows the first or third fact alone is enough for 3. Without them the fourth
    // separates 2 from 1, and the second brings the level down to 0.
    const Row rows[] = {
        {"root", {true, false, false, true}, 3},
        {"an administrator", {false, false, true, true}, 3},
        {"a desktop user", {false, false, false, true}, 2},
        {"an account without a home of its own", {false, false, false, false}, 1},
        {"nobody", {false, true, false, false}, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Yul::detail::PrivilegeLevelOf(r.facts), r.level) << r.name;

    if (geteuid() != 0) {
        // An ordinary user running the tests: at least a user, never a guest.
        EXPECT_GE(Yul::GetUserPrivilegeLevel(), 1);
        return;
    }
    // Real processes of other users.
    const uid_t user = 54321;
    // A writable array is required because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vek-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    ASSERT_EQ(chown(home.c_str(), user, user), 0);
    EXPECT_EQ(PrivilegeLevelAs(user, home), 2) << "a desktop user installs for themselves";
    // The folder belongs to 54321 while the child runs as 54322, so the home is not its own and
    // the level drops from 2 to 1.
    EXPECT_EQ(PrivilegeLevelAs(user + 1, home), 1) << "someone else's home";
    // Skipped on systems without such an account, where the lookup returns null.
    if (const passwd* nobody = getpwnam("nobody"))
        EXPECT_EQ(PrivilegeLevelAs(nobody->pw_uid, "/nonexistent"), 0);
    rmdir(home.c_str());
}
