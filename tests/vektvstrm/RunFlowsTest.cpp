// The client start, the launcher commands and the run flows, against stand-ins
// of the launcher and the client.

#include "vektvstrm/StreamerClient.h"
#include "vektvstrm/StreamerLauncher.h"
#include "vektvstrm/StreamerRuntime.h"
#include "vektvstrm/StreamerUtil.h"

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/Sync.h"
#include "platform/net/WinInet.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace run_flows_test {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// The present for every test. Update times are written relative to it, so the age limits can be
// tested to the second.
constexpr long long kNow = 1700000000;
// WriteRecord spells out the same key in its PATH_REG text, so the two have to change together.
const wchar_t kRegistryKey[] = L"Software\\VekTVStrmTest";

std::string Narrow(const std::wstring& text) {
    return vek::text::WideToUtf8(text);
}

// A fake monotonic clock: every sleep and wait moves it on at once.
struct FakeClock {
    // Milliseconds, moved on only by the sleep and wait replacements in UseFakeClock.
    ULONGLONG now = 5000;
};

class StreamerFixture : public uitest::HeadlessFixture {
protected:
    void SetUp() override {
        uitest::HeadlessFixture::SetUp();
        // Has to come before the seams are set below, as it would wipe them.
        vektvstrm::ResetSeams();
        scratch_ = fs::temp_directory_path() / ("strm-run-" + std::to_string(getpid()));
        fs::remove_all(scratch_);
        fs::create_directories(scratch_ / "module");
        fs::create_directories(scratch_ / "client");
        vektvstrm::Seams().moduleFolder = vek::text::Utf8ToWide((scratch_ / "module").string() + "/");
        vektvstrm::Seams().unixNow = [] { return kNow; };
        // Records each dialog and answers it at once with dialogAnswer_. A real dialog would wait
        // for a user.
        vektvstrm::Seams().runDialog = [this](int kind, HWND, int exitOnCancel) {
            dialogs_.push_back({kind, exitOnCancel});
            return dialogAnswer_;
        };
        dataFolder_ = fs::path(Narrow(vektvstrm::GetClientDataFolder()));
        // The client data folder isn't under scratch_, so removing the scratch folder doesn't
        // clear it. A record or launcher from an earlier test would change the outcome of this
        // one.
        for (const char* name : {"YrVersion.ini", "yrlauncher", "YrLauncher.ini"}) fs::remove(dataFolder_ / name);
        // Tests start online and pass 0 to go offline, so the result doesn't depend on the
        // machine's network.
        vek::net::SetConnectedStateForTest(1);
        // The counter gives every test its own window class. A client window still open from
        // another test is then not taken for this one's.
        static int serial = 0;
        windowClass_ = "StrmTestClient" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    }

    void TearDown() override {
        for (const char* pidFile : {"launcher.pid", "client.pid"}) {
            std::ifstream in(scratch_ / pidFile);
            pid_t pid = 0;
            // Only a positive id may be passed on: kill with 0 would hit the test's own process
            // group.
            if (in >> pid && pid > 0) kill(pid, SIGKILL);
        }
        vek::net::SetConnectedStateForTest(-1);
        vektvstrm::ResetSeams();
        fs::remove_all(scratch_);
        uitest::HeadlessFixture::TearDown();
    }

    // The launcher beside the module, with its settings.
    void SetLauncher(const std::string& exitCode, const std::string& installExitCode = "") {
        // Overwriting lets one test call this twice to change the exit codes between two steps.
        fs::copy_file(VEKTVSTRM_STANDIN_LAUNCHER, scratch_ / "module" / "yrlauncher",
                      fs::copy_options::overwrite_existing);
        // Written beside the module under this longer name. The product copies it to the data
        // folder as YrLauncher.ini, which the offline test checks.
        std::ofstream ini(scratch_ / "module" / "VekTVStreamer_YrLauncher.ini");
        ini << "[STANDIN]\nExitCode=" << exitCode << "\nLogFile=" << (scratch_ / "launcher.log").string()
            << "\nPidFile=" << (scratch_ / "launcher.pid").string() << "\n";
        // A separate code for install commands lets the check report an update while the install
        // that follows succeeds or fails.
        if (!installExitCode.empty()) ini << "InstallExitCode=" << installExitCode << "\n";
    }

    // The client program, its folder in the registry.
    void InstallClient(const std::string& delayMs = "0") {
        fs::copy_file(VEKTVSTRM_STANDIN_CLIENT, scratch_ / "client" / "VekTVStreamer",
                      fs::copy_options::overwrite_existing);
        std::ofstream(scratch_ / "client" / "standin-client.ini")
            << "Class=" << windowClass_ << "\nDelayMs=" << delayMs << "\nLogFile=" << (scratch_ / "client.log").string()
            << "\nPidFile=" << (scratch_ / "client.pid").string() << "\n";
        HKEY key = nullptr;
        // A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        const std::wstring folder = vek::text::Utf8ToWide((scratch_ / "client").string());
        // The size is in bytes and includes the terminator, as a REG_SZ value requires.
        RegSetValueExW(key, L"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    // The version record; a last update relative to kNow, or none.
    void WriteRecord(const std::string& id, std::optional<long long> lastUpdateOffset = 0, bool withSection = true) {
        // Opening the stream empties the file, so each call replaces the whole record. PATH_REG
        // names root, key and, as its last part, the value "Folder" that InstallClient writes.
        std::ofstream record(dataFolder_ / "YrVersion.ini");
        if (withSection)
            record << "[" << id << "]\nPATH_REG=HKEY_CURRENT_USER\\Software\\VekTVStrmTest\\Folder\nEXE_NAME=VekTVStreamer\n";
        // An offset of -600 writes 1699999400. Without an offset the time entry is left out.
        if (lastUpdateOffset) record << "[GENERAL]\nLASTUPDATETIME=" << kNow + *lastUpdateOffset << "\n";
    }

    static Calls ReadCalls(const fs::path& log) {
        Calls calls;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("ARGC=", 0) == 0) {
                calls.emplace_back();
            } else if (line == "END") {
                continue;
            } else if (!calls.empty()) {
                // Lines before the first "ARGC=" belong to no call and are dropped.
                calls.back().push_back(line);
            }
        }
        return calls;
    }
    Calls LauncherCalls() const { return ReadCalls(scratch_ / "launcher.log"); }
    Calls ClientCalls() const { return ReadCalls(scratch_ / "client.log"); }

    // Builds a valid link to this test's own window class. The extra text has to bring its own
    // leading blank, since it is appended as it is.
    std::wstring Link(const std::string& extra = "") const {
        return vek::text::Utf8ToWide("vekp2p://ID=tvprog CLASS=" + windowClass_ + " http://a/1.mp4" + extra);
    }

    void UseFakeClock() {
        // Shared by the three lambdas, which stay in the seams after this function returns. The
        // last of them keeps the clock alive.
        auto clock = std::make_shared<FakeClock>();
        vektvstrm::Seams().tickMs = [clock] { return clock->now; };
        vektvstrm::Seams().sleepMs = [clock](DWORD ms) { clock->now += ms; };
        vektvstrm::Seams().waitProcess = [clock](HANDLE process, DWORD ms) {
            // Asks about the real process without waiting, then lets the whole wait pass on the
            // fake clock. Long time-outs are used up at once, but a process that has ended is
            // still noticed.
            const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
            clock->now += ms;
            return ended;
        };
    }

    // The exact text that a version check must hand to the launcher. The leading blank and the two
    // blanks after the command are part of it.
    std::string CheckElement(int forceCheck) const {
        const std::string data = Narrow(vektvstrm::GetClientDataFolder());
        return " <YRLAUNCHER_PARAM Command='checkversion'  AgentName='tvprog' ProgramID='tvprog' ForceCheck='" +
               std::to_string(forceCheck) + "' CheckMinorVersion='1' IniFileName='" + data +
               "YrLauncher.ini' LocalVersionFilePath='" + data + "YrVersion.ini' />";
    }

    fs::path scratch_;
    fs::path dataFolder_;
    std::string windowClass_;
    // Dialogs in the order they were asked for, as (kind, exitOnCancel).
    std::vector<std::pair<int, int>> dialogs_;
    // Consent by default; a test that wants a refusal sets IDCANCEL.
    INT_PTR dialogAnswer_ = IDOK;
};

// ---- nothing installed: what users meet on a system without the service ----

TEST_F(StreamerFixture, NothingInstalled) {
    vektvstrm::StreamerUtil util;
    // -7 marks a value that was not written, so an expected 0 proves that the call set it.
    int result = -7, kind = -7;
    // Start on, check off: the flow goes straight to the client, finds no record of it and asks
    // the user nothing.
    EXPECT_EQ(util.RunWithInstallCheck(nullptr, Link().c_str(), 1, 0, 0, nullptr, &result), E_FAIL);
    EXPECT_EQ(result, vektvstrm::kClientNoPathEntry);
    EXPECT_TRUE(dialogs_.empty());

    int code = -7;
    EXPECT_EQ(util.IsStreamerInstalled(Link().c_str(), &code), E_FAIL);
    EXPECT_EQ(code, vektvstrm::kClientNoPathEntry);
    EXPECT_EQ(util.IsStreamerRunning(Link().c_str()), E_FAIL);

    // Online: no launcher to copy or start.
    EXPECT_EQ(util.CheckStreamerVersion(Link().c_str(), &kind, &code), E_FAIL);
    EXPECT_EQ(code, vektvstrm::kCheckStartFailed);
    EXPECT_EQ(kind, 0);
    // A failed copy must not leave a file behind in the data folder.
    EXPECT_FALSE(fs::exists(dataFolder_ / "yrlauncher"));

    vek::net::SetConnectedStateForTest(0);
    EXPECT_EQ(util.CheckStreamerVersion(Link().c_str(), &kind, &code), E_FAIL);
    EXPECT_EQ(code, vektvstrm::kCheckOffline);
    EXPECT_EQ(kind, 0);
    result = -7;
    // With the check on and start off, RunByPolicy returns S_OK although the result says the check
    // was offline. Callers have to read the result code as well as the HRESULT.
    EXPECT_EQ(util.RunByPolicy(nullptr, Link().c_str(), 0, 1, 0, &kind, &result), S_OK);
    EXPECT_EQ(result, vektvstrm::kCheckOffline);

    result = -7;
    // Neither start nor check is set, which RunByPolicy refuses before the network matters.
    EXPECT_EQ(util.RunByPolicy(nullptr, Link().c_str(), 0, 0, 0, &kind, &result), E_FAIL);
    EXPECT_EQ(result, vektvstrm::kRunNoCheck);
    EXPECT_EQ(util.InstallStreamer(Link().c_str(), 0, 0, &code), E_FAIL);
    EXPECT_EQ(code, vektvstrm::kInstallStartFailed);
}

TEST_F(StreamerFixture, OfflineCheckStillCopiesTheLauncher) {
    SetLauncher("0");
    vek::net::SetConnectedStateForTest(0);
    int kind = -7, code = -7;
    // Shows the order inside RunLauncherCheck: the launcher and its settings are copied first,
    // then the connection is tested, and without one nothing is started.
    EXPECT_FALSE(vektvstrm::RunLauncherCheck(L"tvprog", L"x", &kind, &code));
    EXPECT_EQ(code, vektvstrm::kCheckOffline);
    EXPECT_EQ(kind, 0);
    EXPECT_TRUE(LauncherCalls().empty());
    EXPECT_TRUE(fs::exists(dataFolder_ / "yrlauncher"));
    EXPECT_TRUE(fs::exists(dataFolder_ / "YrLauncher.ini"));
    // The copy keeps the executable bit.
    EXPECT_EQ(access((dataFolder_ / "yrlauncher").c_str(), X_OK), 0);
}

// ---- the launcher check ----

struct ForceCheckCase {
    std::optional<long long> lastUpdateOffset; // none: no version record at all
    int forceCheck;
};

class ForceCheck : public StreamerFixture, public ::testing::WithParamInterface<ForceCheckCase> {};

// The check is forced when the last update lies more than 21600 seconds (six hours) away from now,
// in either direction, or when there is no record. Exactly 21600 is still recent.
TEST_P(ForceCheck, FollowsTheLastUpdate) {
    SetLauncher("0");
    InstallClient();
    // Without an offset no file is written at all. That differs from a record that lacks the
    // program's section, which ends the check before the launcher is started.
    if (GetParam().lastUpdateOffset) WriteRecord("tvprog", GetParam().lastUpdateOffset);
    int kind = -7, code = -7;
    EXPECT_TRUE(vektvstrm::RunLauncherCheck(L"tvprog", vek::text::Utf8ToWide(windowClass_), &kind, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(kind, 0);
    const Calls calls = LauncherCalls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 1u); // the element is one argument
    EXPECT_EQ(calls[0][0], CheckElement(GetParam().forceCheck));
}

// The limit is tested on both sides, and for times in the future too, as a clock that was set back
// would produce them.
INSTANTIATE_TEST_SUITE_P(Cases, ForceCheck,
                         ::testing::Values(ForceCheckCase{0, 0}, ForceCheckCase{-21600, 0},
                                           ForceCheckCase{-21601, 1}, ForceCheckCase{21600, 0},
                                           ForceCheckCase{21601, 1}, ForceCheckCase{std::nullopt, 1}));

struct ExitCase {
    const char* exitCode;
    int kind;
};

class CheckExitCodes : public StreamerFixture, public ::testing::WithParamInterface<ExitCase> {};

// Exit codes 40, 41 and 42 become update kinds 1, 2 and 3. Any other code, such as 7, means kind
// 0, yet the call succeeds and passes the code on.
TEST_P(CheckExitCodes, GiveTheUpdateKind) {
    SetLauncher(GetParam().exitCode);
    int kind = -7, code = -7;
    EXPECT_TRUE(vektvstrm::RunLauncherCheck(L"tvprog", L"x", &kind, &code));
    EXPECT_EQ(code, std::atoi(GetParam().exitCode));
    EXPECT_EQ(kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckExitCodes,
                         ::testing::Values(ExitCase{"0", 0}, ExitCase{"40", 1}, ExitCase{"41", 2}, ExitCase{"42", 3},
                                           ExitCase{"7", 0}));

TEST_F(StreamerFixture, CheckOfAClientNotInstalledRunsNoLauncher) {
    SetLauncher("0");
    // The record exists but has no section for the program. That already counts as "not
    // installed", so kind 1 comes back without a launcher start, and the code tells the reason.
    WriteRecord("tvprog", 0, false);
    int kind = -7, code = -7;
    EXPECT_TRUE(vektvstrm::RunLauncherCheck(L"tvprog", L"x", &kind, &code));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(code, vektvstrm::kClientNoPathEntry);
    EXPECT_TRUE(LauncherCalls().empty());

    // A PATH_REG naming a missing registry value.
    std::ofstream(dataFolder_ / "YrVersion.ini") << "[tvprog]\nPATH_REG=HKEY_CURRENT_USER\\Software\\NoSuchKey\\V\n";
    EXPECT_TRUE(vektvstrm::RunLauncherCheck(L"tvprog", L"x", &kind, &code));
    EXPECT_EQ(code, vektvstrm::kClientNoFolder);
}

TEST_F(StreamerFixture, LauncherThatNeverEndsTimesOutAndIsLeftRunning) {
    SetLauncher("never");
    // The time-out passes on the fake clock, so the test doesn't wait for it in real time.
    UseFakeClock();
    int kind = -7, code = -7;
    EXPECT_FALSE(vektvstrm::RunLauncherCheck(L"tvprog", L"x", &kind, &code));
    EXPECT_EQ(code, vektvstrm::kCheckTimedOut);
    EXPECT_EQ(kind, 0);
    pid_t pid = 0;
    ASSERT_TRUE(uitest::PumpUntil([&] {
        std::ifstream in(scratch_ / "launcher.pid");
        return static_cast<bool>(in >> pid);
    }));
    // Signal 0 sends nothing and only asks whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0); // still running (the fixture ends it)
}

// The element is XML with values in single quotes, so a quote, "&" or "<" in an id or a path would
// break it if it were not escaped. The arguments are command, program id, force flag, settings
// file and version record.
TEST_F(StreamerFixture, CommandElementsEscapeEveryInsertedText) {
    const std::wstring check = vektvstrm::FormatLauncherElement(vektvstrm::LauncherCommand::Check, L"a'b&<c>\"",
                                                                1, L"/x/it's&me/YrLauncher.ini", L"/v'<>.ini");
    EXPECT_EQ(check, L" <YRLAUNCHER_PARAM Command='checkversion'  AgentName='a&apos;b&amp;&lt;c&gt;&quot;' "
                     L"ProgramID='a&apos;b&amp;&lt;c&gt;&quot;' ForceCheck='1' CheckMinorVersion='1' "
                     L"IniFileName='/x/it&apos;s&amp;me/YrLauncher.ini' LocalVersionFilePath='/v&apos;&lt;&gt;.ini' />");
    EXPECT_EQ(vektvstrm::FormatLauncherElement(vektvstrm::LauncherCommand::Install, L"p", 0, L"s", L"r"),
              L"<YRLAUNCHER_PARAM Command='install'  AgentName='p' ProgramID='p' ForceCheck='0' SilentMessage='1' "
              L"AutoInstall='0' CheckMinorVersion='1' IniFileName='s' LocalVersionFilePath='r' />");
    // The force flag is 1 here but has no effect: this command has no ForceCheck attribute.
    EXPECT_EQ(vektvstrm::FormatLauncherElement(vektvstrm::LauncherCommand::ForceInstall, L"p", 1, L"s", L"r"),
              L"<YRLAUNCHER_PARAM Command='forceinstall'  AgentName='p' ProgramID='p' SilentMessage='1' "
              L"AutoInstall='0' CheckMinorVersion='1' IniFileName='s' LocalVersionFilePath='r' />");
}

// The second argument of InstallStreamer picks "forceinstall" over "install". The third becomes
// ForceCheck, which only the plain install carries.
TEST_F(StreamerFixture, InstallCommandsAndTheirCodes) {
    vektvstrm::StreamerUtil util;
    SetLauncher("0");
    int code = -7;
    EXPECT_EQ(util.InstallStreamer(Link().c_str(), 1, 1, &code), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(util.InstallStreamer(Link().c_str(), 0, 1, &code), S_OK);
    // From here on the launcher ends install commands with 3. The caller gets kInstallFailed, not
    // the launcher's own number.
    SetLauncher("0", "3");
    EXPECT_EQ(util.InstallStreamer(Link().c_str(), 0, 0, &code), E_FAIL);
    EXPECT_EQ(code, vektvstrm::kInstallFailed);
    // Setting up the launcher again doesn't clear its log, so all three starts are in it, in
    // order.
    const Calls calls = LauncherCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0][0].find("Command='forceinstall'"), std::string::npos);
    EXPECT_EQ(calls[0][0].find("ForceCheck"), std::string::npos);
    EXPECT_NE(calls[1][0].find("Command='install'  AgentName='tvprog' ProgramID='tvprog' ForceCheck='1'"),
              std::string::npos);
    EXPECT_NE(calls[2][0].find("ForceCheck='0'"), std::string::npos);
}

// ---- the client ----

struct ParamCase {
    std::string linkParam; // as written in the link ("" = no PARAM item)
    // What the client must receive after the program name; an empty list means no argument at all.
    std::vector<std::string> arguments;
};

class ClientArguments : public StreamerFixture, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ClientArguments, AreTheProgramAndOneParameter) {
    InstallClient();
    WriteRecord("tvprog");
    vektvstrm::StreamerUtil util;
    int result = -7;
    // Start without check, so no launcher is needed and only the client start is under test.
    ASSERT_EQ(util.RunWithInstallCheck(nullptr, Link(GetParam().linkParam).c_str(), 1, 0, 0, nullptr, &result), S_OK);
    EXPECT_EQ(result, 0);
    // A successful run returns only after the client's window is up, so the client can be found at
    // once.
    EXPECT_EQ(util.IsStreamerRunning(Link().c_str()), S_OK);
    const Calls calls = ClientCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], GetParam().arguments);
}

// An empty PARAM adds no argument, just like a missing one. Blanks and a single quote arrive
// unchanged in one argument, so nothing splits or interprets the text on the way. A backslash
// doesn't escape a quote in a link: PARAM=\" ends at that quote and leaves a single backslash.
INSTANTIATE_TEST_SUITE_P(Cases, ClientArguments,
                         ::testing::Values(ParamCase{"", {}}, ParamCase{" PARAM=", {}},
                                           ParamCase{" PARAM=channel=7", {"channel=7"}},
                                           ParamCase{" \"PARAM=two words\"", {"two words"}},
                                           ParamCase{" \"PARAM=\\\" --x \\\"\"", {"\\"}},
                                           ParamCase{" \"PARAM= --x \"", {" --x "}},
                                           ParamCase{" PARAM=a'b\\c", {"a'b\\c"}}));

TEST_F(StreamerFixture, ClientWithoutWindowGivesUpAndIsLeftRunning) {
    InstallClient("never");
    WriteRecord("tvprog");
    // The client never opens a window, and the fake clock uses up the wait for it at once.
    UseFakeClock();
    vektvstrm::StreamerUtil util;
    int result = -7;
    EXPECT_EQ(util.RunWithInstallCheck(nullptr, Link().c_str(), 1, 0, 0, nullptr, &result), E_FAIL);
    EXPECT_EQ(result, vektvstrm::kClientNoWindow);
    // The client runs on; the fixture ends it once it has told its id.
    EXPECT_TRUE(uitest::PumpUntil([&] { return fs::exists(scratch_ / "client.pid") && !ClientCalls().empty(); }));
}

// The client's folder is known in all three steps; the record changes from no EXE_NAME, to a name
// without a file, to a complete entry. Each stage has its own code, so a caller can tell them
// apart.
TEST_F(StreamerFixture, ClientFileMissingOrNoExeName) {
    InstallClient();
    vektvstrm::StreamerUtil util;
    int code = -7;
    // The unnamed stream empties the old file and closes at the end of the statement, so the next
    // call reads the complete new record.
    std::ofstream(dataFolder_ / "YrVersion.ini")
        << "[tvprog]\nPATH_REG=HKEY_CURRENT_USER\\Software\\VekTVStrmTest\\Folder\n";
    EXPECT_EQ(util.IsStreamerInstalled(Link().c_str(), &code), E_FAIL);
    EXPECT_EQ(code, vektvstrm::kClientNoExeName);
    std::ofstream(dataFolder_ / "YrVersion.ini")
        << "[tvprog]\nPATH_REG=HKEY_CURRENT_USER\\Software\\VekTVStrmTest\\Folder\nEXE_NAME=missing\n";
    EXPECT_EQ(util.IsStreamerInstalled(Link().c_str(), &code), E_FAIL);
    EXPECT_EQ(code, vektvstrm::kClientFileMissing);
    WriteRecord("tvprog");
    EXPECT_EQ(util.IsStreamerInstalled(Link().c_str(), &code), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ClientCalls().empty()); // the check starts nothing
}

TEST_F(StreamerFixture, ARunningClientCountsAsInstalled) {
    const std::wstring cls = vek::text::Utf8ToWide(windowClass_);
    // Nothing is installed and no record exists. A window of the link's class on its own is enough
    // for both questions.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = cls.c_str();
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, cls.c_str(), L"client", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    vektvstrm::StreamerUtil util;
    int code = -7;
    EXPECT_EQ(util.IsStreamerInstalled(Link().c_str(), &code), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(util.IsStreamerRunning(Link().c_str()), S_OK);
    // An invalid link is refused even with the window open.
    EXPECT_EQ(util.IsStreamerRunning(vek::text::Utf8ToWide("vekp2p://CLASS=" + windowClass_ + " http://x").c_str()),
              E_FAIL);
    DestroyWindow(window);
}

// ---- the run flows ----

enum class Flow { WithInstallCheck, ByPolicy };

// One run: the switches, how the launcher and the user answer, and everything that must follow. A
// result of -7 means that the flow must leave the caller's variable alone.
struct FlowCase {
    const char* name;
    Flow flow;
    std::string linkExtra;
    int start, check, silent;
    const char* checkExit;
    const char* installExit;
    // Age of the last update, which decides whether a minor update is offered.
    std::optional<long long> lastUpdateOffset;
    INT_PTR dialogAnswer;
    HRESULT hr;
    int result;
    std::vector<std::pair<int, int>> dialogs; // (kind, exitOnCancel)
    bool installs;
    bool startsClient;
};

// Runs both flows through one body, so that rows for the two can be compared directly.
class RunFlowTable : public StreamerFixture, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(RunFlowTable, FollowsTheRules) {
    const FlowCase& c = GetParam();
    // The client is installed in every row. "Not installed" therefore comes from the launcher's
    // exit code 40, not from a missing file.
    SetLauncher(c.checkExit, c.installExit);
    InstallClient();
    WriteRecord("tvprog", c.lastUpdateOffset);
    dialogAnswer_ = c.dialogAnswer;
    vektvstrm::StreamerUtil util;
    int result = -7, kind = -7;
    const std::wstring link = Link(c.linkExtra);
    const HRESULT hr = c.flow == Flow::ByPolicy
                           ? util.RunByPolicy(nullptr, link.c_str(), c.start, c.check, c.silent, &kind, &result)
                           : util.RunWithInstallCheck(nullptr, link.c_str(), c.start, c.check, c.silent, &kind, &result);
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dialogs_, c.dialogs);
    // Looks for the plain install command in all launcher starts, since the version check before
    // it is logged as well.
    bool installed = false;
    for (const auto& call : LauncherCalls())
        if (!call.empty() && call[0].find("Command='install'") != std::string::npos) installed = true;
    EXPECT_EQ(installed, c.installs);
    EXPECT_EQ(!ClientCalls().empty(), c.startsClient);
}

// Gives each row its own name in the test list. GoogleTest accepts only letters, digits and
// underscores here, and no name twice.
std::string FlowName(const ::testing::TestParamInfo<FlowCase>& info) {
    return info.param.name;
}

// Offsets on either side of the age limit for minor updates: exit code 42 leads to a dialog at
// -30000 seconds and to none at -600.
constexpr long long kLongAgo = -30000, kTenMinutesAgo = -600;

// The policy rows each clear one bit of the default 0x437. 55 is 0x37: a refused minor update no
// longer starts the client. 1078 is 0x436: a needed install isn't offered and the run fails with
// 10105. 1063 is 0x427: refusing the install gives S_OK with 10306, and the dialog gets
// exitOnCancel 0. A dialog that fails with -1 counts as a refusal. Silent runs install without a
// dialog.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunFlowTable,
    ::testing::Values(
        // RunByPolicy
        FlowCase{"DefaultInstallRefused", Flow::ByPolicy, "", 1, 1, 0, "40", "0", kLongAgo, IDCANCEL, E_FAIL, 10102,
                 {{1, 1}}, false, false},
        FlowCase{"DefaultInstallAccepted", Flow::ByPolicy, "", 1, 1, 0, "40", "0", kLongAgo, IDOK, S_OK, 0,
                 {{1, 1}}, true, true},
        FlowCase{"DialogThatFailsIsNoConsent", Flow::ByPolicy, "", 1, 1, 0, "40", "0", kLongAgo, -1, E_FAIL, 10102,
                 {{1, 1}}, false, false},
        FlowCase{"RecentMinorNotOfferedNoStart", Flow::ByPolicy, "", 0, 1, 0, "42", "0", kTenMinutesAgo, IDOK, S_OK,
                 0, {}, false, false},
        FlowCase{"RecentMinorNotOfferedStarts", Flow::ByPolicy, "", 1, 1, 0, "42", "0", kTenMinutesAgo, IDOK, S_OK, 0,
                 {}, false, true},
        FlowCase{"MinorRefusedWithoutRunAnyway", Flow::ByPolicy, " RUNPOLICY=55", 1, 1, 0, "42", "0", kLongAgo,
                 IDCANCEL, S_OK, 10306, {{3, 0}}, false, false},
        FlowCase{"MinorRefusedRunsAnyway", Flow::ByPolicy, "", 1, 1, 0, "42", "0", kLongAgo, IDCANCEL, S_OK, 0,
                 {{3, 0}}, false, true},
        FlowCase{"RequiredInstallNotAsked", Flow::ByPolicy, " RUNPOLICY=1078", 1, 1, 0, "40", "0", kLongAgo, IDOK,
                 E_FAIL, 10105, {}, false, false},
        FlowCase{"OptionalInstallRefused", Flow::ByPolicy, " RUNPOLICY=1063", 1, 1, 0, "40", "0", kLongAgo, IDCANCEL,
                 S_OK, 10306, {{1, 0}}, false, false},
        FlowCase{"SilentMajorInstallFails", Flow::ByPolicy, "", 1, 1, 1, "41", "3", kLongAgo, IDOK, E_FAIL, 6, {},
                 true, false},
        FlowCase{"SilentMajorInstalls", Flow::ByPolicy, "", 0, 1, 1, "41", "0", kLongAgo, IDOK, S_OK, 0, {}, true,
                 false},
        FlowCase{"NothingToDoStarts", Flow::ByPolicy, "", 1, 1, 0, "0", "0", kLongAgo, IDOK, S_OK, 0, {}, false, true},
        FlowCase{"NothingToDoNoStartKeepsTheCheckCode", Flow::ByPolicy, "", 0, 1, 0, "7", "0", kLongAgo, IDOK, S_OK,
                 7, {}, false, false},
        // RunWithInstallCheck
        FlowCase{"StartOnly", Flow::WithInstallCheck, "", 1, 0, 0, "40", "0", kLongAgo, IDOK, S_OK, 0, {}, false,
                 true},
        FlowCase{"NeitherSwitch", Flow::WithInstallCheck, "", 0, 0, 0, "40", "0", kLongAgo, IDOK, E_FAIL, -7, {},
                 false, false},
        FlowCase{"CheckNothingToInstallNoStart", Flow::WithInstallCheck, "", 0, 1, 0, "0", "0", kLongAgo, IDOK,
                 E_FAIL, 0, {}, false, false},
        FlowCase{"InstallRefused", Flow::WithInstallCheck, "", 1, 1, 0, "40", "0", kLongAgo, IDCANCEL, E_FAIL, 10102,
                 {{1, 1}}, false, false},
        FlowCase{"MajorAcceptedInstallsAndStarts", Flow::WithInstallCheck, "", 1, 1, 0, "41", "0", kLongAgo, IDOK,
                 S_OK, 0, {{2, 1}}, true, true},
        FlowCase{"RecentMinorNotOffered", Flow::WithInstallCheck, "", 0, 1, 0, "42", "0", kTenMinutesAgo, IDOK,
                 E_FAIL, 10103, {}, false, false},
        FlowCase{"MinorRefusedStillStarts", Flow::WithInstallCheck, "", 1, 1, 0, "42", "0", kLongAgo, IDCANCEL, S_OK,
                 0, {{3, 1}}, false, true},
        FlowCase{"InstallFails", Flow::WithInstallCheck, "", 1, 1, 0, "40", "3", kLongAgo, IDOK, E_FAIL, 6,
                 {{1, 1}}, true, false}),
    FlowName);

} // namespace run_flows_test
