// The update check. No launcher ships with the player, so the failure paths
// run; a stand-in script in a scratch program folder (the one thing here that
// cannot be the real launcher) records the arguments it was started with and
// exits with the code a test gives it.

#include "AppTestSupport.h"

#include "app/ProgramIdentity.h"
#include "app/UpdateCheck.h"
#include "common/MessageDlg.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "tests/common/TestWaitScale.h"
#include "tests/platform/user/TestSupport.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>

using namespace apptest;

namespace {

// A message box answer no box of these tests gives: a box that should not be
// shown would take it.
constexpr int kUnusedAnswer = 4242;

struct LauncherRun {
    int argc = 0;
    std::string element;
    std::string program;
};

class UpdateCheckTest : public MemoryRegistryTest {
protected:
    Scratch scratch;
    std::string programFolder, dataRoot;
    std::vector<std::wstring> notices;
    std::vector<std::pair<int, int>> preferencesShown;
    int noticeAnswer = -1;

    void SetUp() override {
        MemoryRegistryTest::SetUp();
        ClearMessageDlgScript();
        programFolder = scratch.Native("program");
        // The data folder lies under a name with an apostrophe and an ampersand,
        // which must reach the launcher escaped.
        dataRoot = scratch.Native("data 'x' & y");
        MakeFolders(programFolder);
        MakeFolders(dataRoot);
        WriteText(L"Common AppData", vek::PathFromNative(dataRoot),
                  L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
        auto& s = vek::app::Seams();
        const std::wstring folder = vek::PathFromNative(programFolder) + L"/";
        s.launcherFolder = [folder] { return folder; };
        s.showUpdateNotice = [this](HWND, const std::wstring& page, bool minor) {
            notices.push_back(page + (minor ? L"|minor" : L"|plain"));
            return noticeAnswer;
        };
        s.showPreferences = [this](int tab, int page) { preferencesShown.emplace_back(tab, page); };
    }
    void TearDown() override {
        ClearMessageDlgScript();
        MemoryRegistryTest::TearDown();
    }

    std::string DataFolder() const { return dataRoot + "/QUINDLE/VekPlayer/"; }

    // The stand-in launcher: one record per run (argument count, first
    // argument, its own path), then the exit code of the file "code"; told to
    // hold, it ends only once the file "go" is there.
    void InstallLauncher(int exitCode, bool hold = false) {
        const std::string wait =
            hold ? "while [ ! -e '" + scratch.Native("go") + "' ]; do sleep 0.02; done\n" : std::string();
        const std::string script = "#!/bin/sh\n"
                                   "printf '%s\\n' \"$#\" \"$1\" \"$0\" >> '" +
                                   scratch.Native("runs") + "'\n" + wait + "exit $(cat '" + scratch.Native("code") +
                                   "')\n";
        ASSERT_TRUE(WriteFile(programFolder + "/yrlauncher", script));
        ASSERT_EQ(::chmod((programFolder + "/yrlauncher").c_str(), 0755), 0);
        ASSERT_TRUE(WriteFile(programFolder + "/YrLauncher.ini", "[x]\n"));
        ASSERT_TRUE(WriteFile(scratch.Native("code"), std::to_string(exitCode)));
    }

    std::vector<LauncherRun> Runs() const {
        std::vector<LauncherRun> runs;
        std::istringstream in(ReadFile(scratch.Native("runs")));
        LauncherRun run;
        std::string count;
        while (std::getline(in, count) && std::getline(in, run.element) && std::getline(in, run.program)) {
            run.argc = std::stoi(count);
            runs.push_back(run);
        }
        return runs;
    }

    // The install runs are not waited for: their records come when they come.
    std::vector<LauncherRun> WaitForRuns(size_t count) const {
        for (int i = 0; i < 500 && Runs().size() < count; ++i) ::usleep(20000);
        return Runs();
    }

    // A waited check as a command starts it, then its answer: the result the
    // caller is handed, none when no answer came.
    static std::optional<int> CheckAndAnswer(int automatic, int compareMinor, int compareBuild) {
        std::optional<int> answered;
        EXPECT_EQ(CheckForUpdate(nullptr, automatic, 0, 0, 0, compareMinor, compareBuild,
                                 [&](int result) { answered = result; }),
                  0);
        usertest::PumpUntil([&] { return answered.has_value(); }, vektest::ScaledWaitMs(20000));
        return answered;
    }

    static std::vector<std::wstring> BoxTexts() {
        std::vector<std::wstring> texts;
        for (const MessageDlgShown& shown : MessageDlgsShown()) texts.push_back(shown.text);
        return texts;
    }

    static std::wstring Text(const wchar_t* key) { return vek::app::StringTableText(key); }

    void SetRecordTime(long long offsetSeconds) {
        const std::string record = DataFolder() + "YrVersion.ini";
        MakeFolders(DataFolder().substr(0, DataFolder().size() - 1));
        ASSERT_TRUE(WriteFile(record, "[v]\n"));
        const time_t when = std::time(nullptr) + offsetSeconds;
        struct timeval times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimes(record.c_str(), times), 0);
    }
};

} // namespace

TEST(UpdateCheckElements, AreExactAndEscapeEveryAttribute) {
    using namespace vek::app;
    EXPECT_EQ(MakeVersionCheckElement(L"VekPlayer 2 (ENG).N14", 0, 1, 0, 0, L"/c/YrVersion.ini"),
              L"<YRLAUNCHER_PARAM Command='checkversion'  AgentName='VekPlayer 2 (ENG).N14' ProgramID='VEKPLAYER2' "
              L"ForceCheck='0' CheckMinorVersion='1' CheckBuildVersion='0' LocalVersionFilePath='/c/YrVersion.ini' />");
    EXPECT_EQ(MakeVersionCheckElement(L"a", 1, 0, 1, 4660, L"/it's/Yr.ini"),
              L"<YRLAUNCHER_PARAM Command='checkversion'  AgentName='a' ProgramID='VEKPLAYER2' ForceCheck='1' "
              L"CheckMinorVersion='0' CheckBuildVersion='1' RetWindowHandle='4660' "
              L"LocalVersionFilePath='/it&apos;s/Yr.ini' />");
    EXPECT_EQ(MakeUpdateInstallElement(L"run", L"v", 1, 1, L"/r&d/Yr.ini", L""),
              L"<YRLAUNCHER_PARAM Command='run'  AgentName='v' ProgramID='VEKPLAYER2' SilentMessage='1' "
              L"AutoInstall='0' CheckMinorVersion='1' CheckBuildVersion='1' LocalVersionFilePath='/r&amp;d/Yr.ini' />");
    // A media path cannot add attributes of its own.
    EXPECT_EQ(MakeUpdateInstallElement(L"run", L"v", 0, 0, L"/Yr.ini", L"/m/x' Command='forceinstall.mkv"),
              L"<YRLAUNCHER_PARAM Command='run'  AgentName='v' ProgramID='VEKPLAYER2' SilentMessage='1' "
              L"AutoInstall='0' CheckMinorVersion='0' CheckBuildVersion='0' LocalVersionFilePath='/Yr.ini' "
              L"CurrentMoviePath='/m/x&apos; Command=&apos;forceinstall.mkv'/>");
    EXPECT_EQ(MakeBridgeInstallElement(L"v", L"/p/<b>.ini"),
              L"<YRLAUNCHER_PARAM Command='forceinstall'  AgentName='v' ProgramID='VEKBRIDGE' SilentMessage='1' "
              L"AutoInstall='0' ForceCheck='1' IniFileName='/p/&lt;b&gt;.ini' />");
}

TEST(UpdateCheckDue, SixHoursEitherWay) {
    const long long now = 1700000000;
    const struct {
        long long modified;
        bool due;
    } cases[] = {
        {now - 5 * 3600, false}, {now - 7 * 3600, true}, {now + 7 * 3600, true}, {now + 5 * 3600, false},
        {now - 21600, false},    {now - 21601, true},    {0, true},
    };
    for (const auto& c : cases) EXPECT_EQ(vek::app::IsUpdateCheckDueAt(c.modified, now), c.due) << c.modified;
}

TEST_F(UpdateCheckTest, TheVersionRecordsTimeDecidesWhetherACheckIsDue) {
    EXPECT_TRUE(IsUpdateCheckDue()) << "no record";
    const struct {
        long long offset;
        bool due;
    } cases[] = {{-5 * 3600, false}, {-7 * 3600, true}, {7 * 3600, true}};
    for (const auto& c : cases) {
        SetRecordTime(c.offset);
        EXPECT_EQ(IsUpdateCheckDue(), c.due) << c.offset;
    }
}

TEST_F(UpdateCheckTest, WithoutTheLauncherAutomaticChecksAreSilent) {
    QueueMessageDlgAnswer(kUnusedAnswer);
    EXPECT_EQ(CheckForUpdate(nullptr, 1, 1, 1, 0, 1, 0), 0);
    EXPECT_EQ(CheckForUpdate(nullptr, 1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(InstallBridgeProgram(nullptr, L"/p/VekBridge_YrLauncher.ini"), 0);
    EXPECT_TRUE(MessageDlgsShown().empty());
}

TEST_F(UpdateCheckTest, WithoutTheLauncherTheCommandSaysWhatFailed) {
    QueueMessageDlgAnswer(IDOK);
    EXPECT_EQ(CheckForUpdate(nullptr, 0, 0, 0, 0, 0, 0), 0);
    const std::vector<MessageDlgShown> shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u);
    const std::wstring launcher = vek::PathFromNative(programFolder) + L"/yrlauncher";
    const std::wstring element = vek::app::MakeVersionCheckElement(
        GetVersionText() + GetOsInfoText(), 0, 0, 0, 0, vek::PathFromNative(DataFolder()) + L"YrVersion.ini");
    EXPECT_EQ(shown[0].text,
              vek::text::FormatPrintf(Text(L"lang_FailToCheck_ErrorCode"), {2, L"\"" + launcher + L"\"", element}));
    EXPECT_NE(shown[0].text.find(L"Error code: 0x2"), std::wstring::npos);
    EXPECT_EQ(shown[0].caption, GetProductDisplayName());

    // An offered update that cannot be installed says so.
    noticeAnswer = IDYES;
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDOK);
    EXPECT_EQ(HandleUpdateResult(nullptr, 44, 1), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{Text(L"lang_LaunchUpdaterFailed")});
}

// Exit codes of the stand-in launcher, checked and waited for as the update
// command does: the message shown (none for an automatic check) and the result.
TEST_F(UpdateCheckTest, LauncherAnswersBecomeMessages) {
    const struct {
        int code;
        int automatic;
        bool record;
        const wchar_t* key; // null: no box
        int argument;       // formatted into the text when not -1
    } cases[] = {
        {0, 0, false, L"lang_CurrentVersionIsLastVersion", -1},
        {0, 1, false, nullptr, -1},
        {5, 0, false, L"lang_VersionCheckFailed", -1},
        {5, 1, false, nullptr, -1},
        {17, 0, false, L"lang_CheckVersionFailed_Wait", 17},
        {17, 1, true, nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code * 10 + c.automatic);
        ::remove(scratch.Native("runs").c_str());
        ::remove((DataFolder() + "YrVersion.ini").c_str());
        if (c.record) SetRecordTime(-3600 * 24);
        InstallLauncher(c.code);
        ClearMessageDlgScript();
        QueueMessageDlgAnswer(c.key ? IDOK : kUnusedAnswer);
        EXPECT_EQ(CheckAndAnswer(c.automatic, 1, 1), std::optional<int>(0));
        if (c.key) {
            const std::wstring text = Text(c.key);
            EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{c.argument == -1
                                                                 ? text
                                                                 : vek::text::FormatPrintf(text, {c.argument})});
        } else {
            EXPECT_TRUE(MessageDlgsShown().empty());
        }
        const std::vector<LauncherRun> runs = Runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].argc, 1) << "one argument: the element";
        EXPECT_EQ(runs[0].program, programFolder + "/yrlauncher");
        EXPECT_EQ(runs[0].element,
                  vek::text::WideToUtf8(vek::app::MakeVersionCheckElement(
                      GetVersionText() + GetOsInfoText(), 0, 1, 1, 0,
                      vek::PathFromNative(DataFolder()) + L"YrVersion.ini")));
        EXPECT_NE(runs[0].element.find("data &apos;x&apos; &amp; y"), std::string::npos);
    }
}

// Result 42 shows the notice even for an automatic check; agreeing installs
// with the launcher copied into the data folder, comparing minor versions.
TEST_F(UpdateCheckTest, AMinorUpdateIsOfferedAndInstalled) {
    InstallLauncher(42);
    noticeAnswer = IDYES;
    auto& s = vek::app::Seams();
    s.mainWindowScreenMode = [] { return 1; };
    s.currentMediaPath = [] { return std::wstring(L"/films/it's <new>.mkv"); };
    QueueMessageDlgAnswer(kUnusedAnswer);
    EXPECT_EQ(CheckAndAnswer(1, 0, 0), std::optional<int>(1)) << "the caller is told an installer runs";
    EXPECT_TRUE(MessageDlgsShown().empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], L"|minor") << "no update page is configured";
    const std::vector<LauncherRun> runs = WaitForRuns(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].program, DataFolder() + "yrlauncher");
    EXPECT_EQ(ReadFile(DataFolder() + "YrLauncher.ini"), "[x]\n");
    EXPECT_EQ(runs[1].argc, 1);
    EXPECT_EQ(runs[1].element, vek::text::WideToUtf8(vek::app::MakeUpdateInstallElement(
                                   L"run", GetVersionText(), 1, 1,
                                   vek::PathFromNative(DataFolder()) + L"YrVersion.ini",
                                   L"/films/it's <new>.mkv")));

    // Outside screen modes 1 and 2 the media path is not sent.
    s.mainWindowScreenMode = [] { return 0; };
    EXPECT_EQ(RunUpdateInstaller(nullptr, 0, L"run", 0), 1);
    ASSERT_EQ(WaitForRuns(3).size(), 3u);
    EXPECT_EQ(Runs()[2].element.find("CurrentMoviePath"), std::string::npos);
}

TEST_F(UpdateCheckTest, NoticeAnswersAndForcedInstalls) {
    InstallLauncher(0);
    // Settings: the preferences open at the update page.
    noticeAnswer = IDCANCEL;
    QueueMessageDlgAnswer(kUnusedAnswer);
    EXPECT_EQ(HandleUpdateResult(nullptr, 41, 0), 0);
    EXPECT_EQ(notices, std::vector<std::wstring>{L"|plain"});
    EXPECT_EQ(preferencesShown, (std::vector<std::pair<int, int>>{{0, 7}}));
    // An open preferences sheet is focused instead.
    vek::app::Seams().focusPreferencesSheet = [] { return true; };
    EXPECT_EQ(HandleUpdateResult(nullptr, 43, 0), 0);
    EXPECT_EQ(preferencesShown.size(), 1u);
    EXPECT_TRUE(MessageDlgsShown().empty());

    // A failed check with a version record offers a forced install; only the
    // low 16 bits of the result count.
    SetRecordTime(-3600);
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDYES);
    EXPECT_EQ(HandleUpdateResult(nullptr, 0x7FFF0011, 0), 1);
    const std::vector<MessageDlgShown> shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, vek::text::FormatPrintf(Text(L"lang_CheckVersionFailed_AskForceUpdate"), {17}));
    EXPECT_EQ(shown[0].buttonSet, 4);
    ASSERT_EQ(WaitForRuns(1).size(), 1u);
    EXPECT_NE(Runs()[0].element.find("CheckMinorVersion='0' CheckBuildVersion='0'"), std::string::npos);
}

// The launcher is waited for on a thread of its own: the command returns at
// once, a second command meanwhile starts no second launcher, and the answer
// is handled when the launcher ends; a window that asked and has gone by then
// gets no answer.
TEST_F(UpdateCheckTest, TheCallingThreadDoesNotWaitForTheLauncher) {
    InstallLauncher(0, true);
    QueueMessageDlgAnswer(IDOK);
    std::optional<int> answered;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CheckForUpdate(nullptr, 0, 0, 0, 0, 0, 0, [&](int result) { answered = result; }), 0);
    EXPECT_EQ(CheckForUpdate(nullptr, 0, 0, 0, 0, 0, 0, [&](int) { ADD_FAILURE() << "a second check answered"; }), 0);
    EXPECT_LE(std::chrono::steady_clock::now() - start, vektest::ScaledWait(std::chrono::seconds(1)));
    ASSERT_EQ(WaitForRuns(1).size(), 1u);
    EXPECT_TRUE(MessageDlgsShown().empty());
    EXPECT_FALSE(answered.has_value());
    ASSERT_TRUE(WriteFile(scratch.Native("go"), ""));
    ASSERT_TRUE(usertest::PumpUntil([&] { return answered.has_value(); }, vektest::ScaledWaitMs(20000)));
    EXPECT_EQ(*answered, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{Text(L"lang_CurrentVersionIsLastVersion")});
    EXPECT_EQ(Runs().size(), 1u);

    // The asking window goes before the launcher answers.
    ::remove(scratch.Native("go").c_str());
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(kUnusedAnswer);
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    bool droppedAnswered = false;
    EXPECT_EQ(CheckForUpdate(window, 0, 0, 0, 0, 0, 0, [&](int) { droppedAnswered = true; }), 0);
    ASSERT_EQ(WaitForRuns(2).size(), 2u);
    DestroyWindow(window);
    ASSERT_TRUE(WriteFile(scratch.Native("go"), ""));
    // Once its answer has been dropped, a new check is taken (and answered).
    std::optional<int> next;
    ASSERT_TRUE(usertest::PumpUntil(
        [&] {
            if (!next.has_value())
                CheckForUpdate(nullptr, 1, 0, 0, 0, 0, 0, [&](int result) { next = result; });
            return next.has_value();
        },
        vektest::ScaledWaitMs(20000)));
    EXPECT_FALSE(droppedAnswered);
    EXPECT_TRUE(MessageDlgsShown().empty());
}
