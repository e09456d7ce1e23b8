/*
 * Tests how the program registers itself as a media player with a freedesktop.org desktop, and how
 * it gives file types back. The first tests check pure text functions: quoting, editing a
 * mimeapps.list and mapping extensions to MIME types. The fixture tests mostly run
 * SyncMediaAssociations against a scratch home, then read the written files and ask tools such as
 * xdg-mime, gio and desktop-file-validate what they see. Earlier defaults go through a global map
 * that stands in for the program's backup storage and is cleared before each fixture test.
 */
#include "platform/shell/DesktopFiles.h"
#include "platform/shell/MediaAssociations.h"
#include "tests/platform/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace {

using shelltest::ReadTextFile;
using shelltest::RunTool;
using shelltest::ScratchHome;
using shelltest::WriteTextFile;

// Keyed by MIME type, not by extension; the value is the desktop file id that was the default
// before.
std::map<std::string, std::string> g_mediaBackups;

// Both callbacks work on the global map, so a backup object made for a second sync finds what the
// first one stored. read returns false for a type without a record and leaves id alone, which
// keeps "no record" apart from a recorded empty id.
vek::shell::DefaultAppBackup MapBackup() {
    vek::shell::DefaultAppBackup backup;
    backup.read = [](const std::string& type, std::string& id) {
        auto it = g_mediaBackups.find(type);
        if (it == g_mediaBackups.end()) return false;
        id = it->second;
        return true;
    };
    backup.write = [](const std::string& type, const std::string& id) { g_mediaBackups[type] = id; };
    return backup;
}

// The flag in each pair says whether the extension is to become ours by default. The fixed true
// registers it in any case: an extension with a false flag is still listed in the entry's MimeType
// line, but its default is not claimed.
vek::shell::MediaDesktopState StateFor(const std::string& program,
                                       const std::vector<std::pair<std::string, bool>>& extensions) {
    vek::shell::MediaDesktopState state;
    state.program = program;
    state.name = "VEK Player";
    state.enqueueText = "Add to VEK Player playlist";
    for (const auto& [ext, taken] : extensions)
        state.extensions.push_back({ext, true, taken});
    return state;
}

// The tool's exit status is dropped, so a failed query shows up only as text that does not match.
std::string QueryDefault(const std::string& type) {
    std::string out;
    RunTool({"xdg-mime", "query", "default", type}, &out);
    return out;
}

// GoogleTest builds a new fixture for each test, so each gets its own home. The backup map
// outlives the fixture and has to be cleared by hand, or one test's records would reach the next.
class MediaAssociations : public ::testing::Test {
protected:
    void SetUp() override { g_mediaBackups.clear(); }
    ScratchHome home;
    std::string EntryPath() const { return home.dataHome() + "/applications/vek-media.desktop"; }
    std::string ListPath() const { return home.configHome() + "/mimeapps.list"; }
};

} // namespace

// A blank, double quote, dollar sign or backtick forces double quotes around the argument, with a
// backslash before the last three. A percent sign is doubled but needs no quotes, since a single
// one would start a field code. The empty argument becomes a quoted pair, because otherwise it
// would vanish from the command line.
TEST(DesktopEntryText, ExecArgumentsAndValuesStayInert) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"/opt/vek/vek", "/opt/vek/vek"},
        {"/opt/VEK Player/vek", "\"/opt/VEK Player/vek\""},
        {"/opt/100%/vek", "/opt/100%%/vek"},
        {"/a \"b\"/$HOME/vek", "\"/a \\\"b\\\"/\\$HOME/vek\""},
        {"/a`b`/vek", "\"/a\\`b\\`/vek\""},
        {"", "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vek::shell::QuoteExecArgument(c.argument), c.quoted) << c.argument;
    // A raw newline would end the value and turn the rest into a key of its own, here Key=b.
    // Newline, tab and backslash therefore come out as two-character escapes.
    EXPECT_EQ(vek::shell::EscapeDesktopValue("a\nKey=b\\c\t"), "a\\nKey=b\\\\c\\t");
}

TEST(MimeAppsList, SettingAndRemovingKeepsForeignLinesByteForByte) {
    const std::string existing = "# my comment\n"
                                 "[Added Associations]\n"
                                 "video/mp4=other.desktop;\n"
                                 "\n"
                                 "[Default Applications]\n"
                                 "image/png=viewer.desktop;\n"
                                 "video/mp4=other.desktop;\n"
                                 "video/mpeg=vek-media.desktop;mpv.desktop;\n"
                                 "\n"
                                 "[Removed Associations]\n"
                                 "text/plain=vek-media.desktop;\n";
    // video/mp4 already has a line in the defaults group, so that line is replaced where it
    // stands. video/x-matroska has none and is added after the group's last entry, before the
    // blank line. video/mpeg was not asked for and keeps its list, and the same video/mp4 key
    // under Added Associations is not touched.
    const std::string set =
        vek::shell::SetDefaultApplications(existing, "vek-media.desktop", {"video/mp4", "video/x-matroska"});
    EXPECT_EQ(set, "# my comment\n"
                   "[Added Associations]\n"
                   "video/mp4=other.desktop;\n"
                   "\n"
                   "[Default Applications]\n"
                   "image/png=viewer.desktop;\n"
                   "video/mp4=vek-media.desktop\n"
                   "video/mpeg=vek-media.desktop;mpv.desktop;\n"
                   "video/x-matroska=vek-media.desktop\n"
                   "\n"
                   "[Removed Associations]\n"
                   "text/plain=vek-media.desktop;\n");
    // Only our id is taken out of a list: video/mpeg keeps mpv.desktop, while the video/mp4 and
    // video/x-matroska lines named nobody else and disappear. text/plain is asked for too, but its
    // line is in another group and must survive.
    const std::string removed = vek::shell::RemoveDefaultApplication(
        set, "vek-media.desktop", {"video/mp4", "video/x-matroska", "video/mpeg", "text/plain"});
    EXPECT_EQ(removed, "# my comment\n"
                       "[Added Associations]\n"
                       "video/mp4=other.desktop;\n"
                       "\n"
                       "[Default Applications]\n"
                       "image/png=viewer.desktop;\n"
                       "video/mpeg=mpv.desktop;\n"
                       "\n"
                       "[Removed Associations]\n"
                       "text/plain=vek-media.desktop;\n");
    // Nothing of ours: the text comes back untouched.
    EXPECT_EQ(vek::shell::RemoveDefaultApplication(existing, "vek-media.desktop", {"image/png"}), existing);
}

// Case does not matter, so .MKV and .mkv give the same type. An extension the MIME database does
// not know gets a type built from its own letters, as .k3g becomes video/x-vek-k3g.
TEST(MimeTypes, GenericTypesAreNeverClaimedAndUnknownExtensionsGetTheirOwn) {
    ScratchHome home;
    struct Case {
        const char* extension;
        std::vector<std::string> types;
    };
    // shared-mime-info also gives ".ts" a text type; ".k3g" has none at all.
    const Case cases[] = {
        {".ts", {"video/mp2t"}},
        {".mkv", {"video/x-matroska"}},
        {".MKV", {"video/x-matroska"}},
        {".k3g", {"video/x-vek-k3g"}},
        {".dmskm", {"video/x-vek-dmskm"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vek::shell::MediaTypesOfExtension(c.extension), c.types) << c.extension;
    // This lookup takes the extension without its dot, unlike the one above. An empty result would
    // pass as well; the loop only demands that no returned type is generic.
    for (const std::string& type : vek::shell::MimeTypesOfExtension("ts"))
        EXPECT_FALSE(vek::shell::IsGenericMimeType(type)) << type;
}

// Walks through the whole cycle on one home: take over two of three extensions, give them back,
// then unregister all three. Each stage relies on the files and backups the one before it left.
TEST_F(MediaAssociations, TakeOverAndGiveBackFollowTheDesktopTools) {
    shelltest::InstallFakeApplication(home.dataHome(), "oldplayer.desktop", "video/x-matroska;video/mp4;");
    // A foreign line the user wrote by hand, and another application's default.
    WriteTextFile(ListPath(), "[Default Applications]\n"
                              "video/x-matroska=oldplayer.desktop;\n"
                              "image/png=viewer.desktop;  \n"
                              "#keep me\n");
    // The desktop offers only entries whose program exists.
    const std::string program = home.root() + "/opt/vek/vek";
    shelltest::InstallFakeProgram(program);
    auto state = StateFor(program, {{".mkv", true}, {".mp4", false}, {".k3g", true}});
    // The line break tries to smuggle a second Exec key into the entry. The check below wants it
    // written as a backslash and an n, inside the Name value.
    state.name = "VEK\nExec=rm -rf /";
    ASSERT_TRUE(vek::shell::SyncMediaAssociations(state, MapBackup()));

    std::string out;
    EXPECT_TRUE(RunTool({"desktop-file-validate", EntryPath()}, &out)) << out;
    const std::string entry = ReadTextFile(EntryPath());
    EXPECT_NE(entry.find("Name=VEK\\nExec=rm -rf /\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=" + program + " /open %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=" + program + " /add %f\n"), std::string::npos) << entry;
    // video/mp4 is listed although its flag is false: the entry offers to open the type without
    // claiming the default. The types follow the order of the extensions in the state.
    EXPECT_NE(entry.find("MimeType=video/x-matroska;video/mp4;video/x-vek-k3g;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("NoDisplay=true"), std::string::npos);

    EXPECT_EQ(QueryDefault("video/x-matroska"), "vek-media.desktop");
    EXPECT_EQ(QueryDefault("video/x-vek-k3g"), "vek-media.desktop");
    EXPECT_NE(QueryDefault("video/mp4"), "vek-media.desktop");
    EXPECT_TRUE(RunTool({"gio", "mime", "video/x-matroska"}, &out));
    EXPECT_NE(out.find("Default application for “video/x-matroska”: vek-media.desktop"), std::string::npos) << out;
    // The user's MIME package gives the unknown extension our type.
    // The MIME cache is rebuilt in the background: wait (a minute at most) for it.
    WriteTextFile(home.root() + "/clip.k3g", std::string(64, 'x'));
    for (int i = 0; i < 600; ++i) {
        EXPECT_TRUE(RunTool({"gio", "info", "-a", "standard::content-type", home.root() + "/clip.k3g"}, &out));
        if (out.find("standard::content-type: video/x-vek-k3g") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The loop also ends when its time runs out, so the last output is checked once more here.
    EXPECT_NE(out.find("standard::content-type: video/x-vek-k3g"), std::string::npos) << out;
    // oldplayer.desktop was the default in the list written above, so it must be on record before
    // its line is replaced. Nothing handled video/x-vek-k3g, which leaves an empty id; a missing
    // record would read the same here, since operator[] creates an empty string.
    EXPECT_EQ(g_mediaBackups["video/x-matroska"], "oldplayer.desktop");
    EXPECT_EQ(g_mediaBackups["video/x-vek-k3g"], "");
    EXPECT_TRUE(vek::shell::IsMediaExtensionDefault(".mkv"));
    EXPECT_FALSE(vek::shell::IsMediaExtensionDefault(".mp4"));
    const std::string list = ReadTextFile(ListPath());
    // The two blanks after the semicolon are part of the comparison: lines of other applications
    // must come back unnormalised.
    EXPECT_NE(list.find("image/png=viewer.desktop;  \n#keep me\n"), std::string::npos) << list;

    // Give everything back: the old player again, our own line gone.
    state = StateFor(program, {{".mkv", false}, {".mp4", false}, {".k3g", false}});
    ASSERT_TRUE(vek::shell::SyncMediaAssociations(state, MapBackup()));
    EXPECT_EQ(QueryDefault("video/x-matroska"), "oldplayer.desktop");
    EXPECT_TRUE(RunTool({"gio", "mime", "video/x-matroska"}, &out));
    EXPECT_NE(out.find("Default application for “video/x-matroska”: oldplayer.desktop"), std::string::npos) << out;
    const std::string after = ReadTextFile(ListPath());
    EXPECT_EQ(after.find("vek-media.desktop"), std::string::npos) << after;
    EXPECT_NE(after.find("image/png=viewer.desktop;  \n#keep me\n"), std::string::npos) << after;

    // Nothing registered any more: the entry and the package go.
    for (auto& e : state.extensions)
        e.registered = false;
    ASSERT_TRUE(vek::shell::SyncMediaAssociations(state, MapBackup()));
    EXPECT_FALSE(std::filesystem::exists(EntryPath()));
    EXPECT_FALSE(std::filesystem::exists(home.dataHome() + "/mime/packages/vek-media.xml"));
}

// xdg-mime cannot read a quoted Exec program, so GLib is the oracle here.
TEST_F(MediaAssociations, AProgramPathWithBlanksQuotesAndDollarsStillOpens) {
    // Blanks, quotes, dollar signs and backticks all need care in an Exec line. GLib skips an
    // entry whose program it cannot parse or find, so being named as the default shows that the
    // path survived the quoting.
    const std::string program = home.root() + "/opt/VEK \"$x\" `y`/vek";
    shelltest::InstallFakeProgram(program);
    auto state = StateFor(program, {{".mkv", true}});
    ASSERT_TRUE(vek::shell::SyncMediaAssociations(state, MapBackup()));
    std::string out;
    EXPECT_TRUE(RunTool({"desktop-file-validate", EntryPath()}, &out)) << out;
    EXPECT_TRUE(RunTool({"gio", "mime", "video/x-matroska"}, &out));
    EXPECT_NE(out.find("Default application for “video/x-matroska”: vek-media.desktop"), std::string::npos) << out;
}

TEST_F(MediaAssociations, AUserChangeMadeElsewhereIsSeen) {
    const std::string program = home.root() + "/vek";
    shelltest::InstallFakeProgram(program);
    auto state = StateFor(program, {{".avi", true}});
    ASSERT_TRUE(vek::shell::SyncMediaAssociations(state, MapBackup()));
    ASSERT_TRUE(vek::shell::IsMediaExtensionDefault(".avi"));
    shelltest::InstallFakeApplication(home.dataHome(), "other.desktop", "video/x-msvideo;");
    // The default changes behind the program's back. The next check can only turn false if the
    // current state is read again, not remembered from the sync.
    ASSERT_TRUE(RunTool({"xdg-mime", "default", "other.desktop", "video/x-msvideo"}, nullptr));
    EXPECT_FALSE(vek::shell::IsMediaExtensionDefault(".avi"));
    // A later sync claims it again and keeps the user's choice as the one to give back.
    ASSERT_TRUE(vek::shell::SyncMediaAssociations(state, MapBackup()));
    EXPECT_TRUE(vek::shell::IsMediaExtensionDefault(".avi"));
    // The second sync has to replace the record of the first, when other.desktop was not yet
    // installed.
    EXPECT_EQ(g_mediaBackups["video/x-msvideo"], "other.desktop");
}

// The desktop's tools rebuild caches that can take their time: the sync (run
// on the window's thread when the user answers) starts them and goes on. Here
// each tool is a stand-in that stays until the test lets it go; the sync must
// return while all of them still run, with the user's list naming us.
TEST_F(MediaAssociations, TheDesktopToolsAreNotWaitedFor) {
    const std::string tools = home.root() + "/tools";
    std::filesystem::create_directories(tools);
    const std::string gate = home.root() + "/gate";
    // A list read before the user's names another player, so that the
    // desktop's own tool is asked too.
    const std::string desktopList = home.configHome() + "/stand-in-mimeapps.list";
    for (const char* tool : {"update-mime-database", "update-desktop-database", "xdg-mime"}) {
        const std::string path = tools + "/" + tool;
        // Each script marks its start, polls for the gate file and marks its end. The poll gives
        // up after 400 rounds of 0.05 seconds, about 20 seconds, so a script cannot linger forever
        // if the gate never appears.
        WriteTextFile(path, "#!/bin/sh\n"
                            "touch \"" + tools + "/" + tool + ".started\"\n"
                            "i=0\n"
                            "while [ ! -e \"" + gate + "\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                            "touch \"" + tools + "/" + tool + ".ended\"\n");
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    const char* oldPath = std::getenv("PATH");
    // Copied into a string because a later setenv may invalidate the pointer getenv returned.
    const std::string savedPath = oldPath ? oldPath : "";
    const char* oldDesktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string savedDesktop = oldDesktop ? oldDesktop : "";
    setenv("PATH", (tools + ":" + savedPath).c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "Stand-In", 1);
    const std::string program = home.root() + "/vek";
    shelltest::InstallFakeProgram(program);
    shelltest::InstallFakeApplication(home.dataHome(), "other.desktop", "video/x-msvideo;");
    WriteTextFile(desktopList, "[Default Applications]\nvideo/x-msvideo=other.desktop;\n");
    // The result is only stored here. An ASSERT would return at once on failure, leaving the
    // scripts blocked and the changed environment in place for later tests.
    const bool synced = vek::shell::SyncMediaAssociations(StateFor(program, {{".avi", true}, {".k3g", true}}),
                                                          MapBackup());
    // What the stand-ins saw when the sync came back.
    std::map<std::string, bool> ended;
    // Has to be sampled before the gate file exists, because afterwards the scripts finish whether
    // or not the sync waited for them.
    for (const char* tool : {"update-mime-database", "update-desktop-database", "xdg-mime"})
        ended[tool] = std::filesystem::exists(tools + "/" + tool + ".ended");
    WriteTextFile(gate, "");
    // Lets the started scripts finish, for up to a minute each, so that they do not write into the
    // scratch home while it is being removed. A tool without a start mark is skipped here and
    // reported below.
    for (const char* tool : {"update-mime-database", "update-desktop-database", "xdg-mime"}) {
        const std::string started = tools + "/" + tool + ".started";
        for (int i = 0; i < 600 && std::filesystem::exists(started) &&
                        !std::filesystem::exists(tools + "/" + tool + ".ended");
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    setenv("PATH", savedPath.c_str(), 1);
    // A variable that was unset before is removed again, since an empty value is not the same as
    // none.
    if (oldDesktop)
        setenv("XDG_CURRENT_DESKTOP", savedDesktop.c_str(), 1);
    else
        unsetenv("XDG_CURRENT_DESKTOP");

    EXPECT_TRUE(synced);
    for (const auto& [tool, hasEnded] : ended) {
        EXPECT_TRUE(std::filesystem::exists(tools + "/" + tool + ".started")) << tool;
        EXPECT_FALSE(hasEnded) << tool << " was waited for";
    }
    const std::string list = ReadTextFile(ListPath());
    EXPECT_NE(list.find("video/x-msvideo=vek-media.desktop"), std::string::npos) << list;
    EXPECT_EQ(g_mediaBackups["video/x-msvideo"], "other.desktop");
}

// Left single, the %f inside the directory name would be replaced by the opened file. It must be
// doubled, while the %f after /open and /add stays a real field code. Only the entry text is built
// here, so the program need not exist.
TEST_F(MediaAssociations, APercentInTheProgramPathIsNoFieldCode) {
    auto state = StateFor("/opt/100%f/vek", {{".avi", true}});
    const std::string text = vek::shell::MediaDesktopEntryText(state);
    EXPECT_NE(text.find("Exec=/opt/100%%f/vek /open %f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Exec=/opt/100%%f/vek /add %f\n"), std::string::npos) << text;
    WriteTextFile(EntryPath(), text);
    std::string out;
    EXPECT_TRUE(RunTool({"desktop-file-validate", EntryPath()}, &out)) << out;
}

// The byte 0xff never occurs in valid UTF-8, and desktop entries are UTF-8 text. The sync has to
// report failure and leave no entry behind.
TEST_F(MediaAssociations, AProgramPathThatIsNotUtf8IsRefused) {
    auto state = StateFor(home.root() + "/bad\xff/vek", {{".avi", true}});
    EXPECT_FALSE(vek::shell::SyncMediaAssociations(state, MapBackup()));
    EXPECT_FALSE(std::filesystem::exists(EntryPath()));
}
