/*
 * Checks how a path is sorted into a media kind, how files belonging to a media file are found,
 * how a key is made from a file's head, and how converter programs are run. The subtitle, key and
 * converter tests work on real files in a Scratch folder, since their results depend on what lies
 * on disk and on its file type. Tests that change process-wide state, the seams or g_setting, set
 * it back at their end.
 */
#include "AppTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "common/PathFunctions.h"
#include "platform/core/Folders.h"

#include <csignal>
#include <fstream>

#include <signal.h>

using namespace apptest;

TEST(MediaKinds, ByLinkAndExtension) {
    const struct {
        const wchar_t* path;
        int kind;
    } cases[] = {
        {L"JAMAK://123", 5},     {L"jamak:", 0},      {L"jamak:x.smi", 3}, {L"VekLogo://a", 6},
        {L"avis://stream", 1},   {L"/m/a.ASX", 1},    {L"/m/a.wma", 2},    {L"/m/a.Mkv", 1},
        {L"/m/a.srt", 3},        {L"/m/skin.VPS", 4}, {L"/m/mark.vbm", 8}, {L"/m/mark.vbmx", 8},
        {L"/m/mark.vbm.bak", 0}, {L"/m/noext", 0},    {L"/m/a.mp", 0},     {L"", 0},
        {L"/m/a.pls", 2},        {L"/m/a.txt", 3},    {L"/m/a.ts", 1},     {L"/m/a.t", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMediaFileKind(c.path), c.kind) << Native(c.path);
}

TEST(MediaKinds, ShortcutsAreFollowed) {
    // The seam answers in place of the system's shortcut lookup. The kind then comes from the
    // target film.avi, not from .lnk.
    vek::app::Seams().resolveShellShortcut = [](const std::wstring& path, std::wstring& target) {
        if (path != L"/desk/film.lnk") return false;
        target = L"/m/film.avi";
        return true;
    };
    EXPECT_EQ(GetMediaFileKind(L"/desk/film.lnk"), 1);
    vek::app::ResetSeams();
    EXPECT_EQ(GetMediaFileKind(L"/desk/film.lnk"), 0);
}

class CompanionFilesTest : public ::testing::Test {
protected:
    void Touch(const std::string& name) { ASSERT_TRUE(WriteFile(dir_.Native(name), "x")); }
    std::wstring P(const std::wstring& name) { return dir_.Path(name); }
    Scratch dir_;
};

TEST_F(CompanionFilesTest, SubtitleBesideTheMedia) {
    Touch("Movie.SMI");
    EXPECT_EQ(FindSubtitleForMedia(P(L"Movie.avi")), P(L"Movie.SMI"));
    Touch("Movie.rt");
    // Movie.SMI is still in the folder, so this also settles which of two candidates is taken: the
    // .rt file wins.
    EXPECT_EQ(FindSubtitleForMedia(P(L"Movie.avi")), P(L"Movie.rt"));
    EXPECT_EQ(FindSubtitleForMedia(P(L"Nothing.avi")), L"");
}

TEST_F(CompanionFilesTest, SubtitleFoundThroughTheLowerCasedNameWithoutTumo) {
    Touch("episode.srt");
    // The leading "Tumo." is dropped and the rest lower-cased, so Tumo.Episode.mkv finds
    // episode.srt.
    EXPECT_EQ(FindSubtitleForMedia(P(L"Tumo.Episode.mkv")), P(L"episode.srt"));
    Touch("Show-01.avi");
    Touch("show_01.smi");
    EXPECT_EQ(FindSubtitleForMedia(P(L"Show-01.avi")), P(L"show_01.smi"));
    Touch("a_b-c.smi");
    // Dashes and underscores may stand for each other, but not in every mixture: a_b-c.smi is not
    // found for A_B_C, while x-y-z.smi, with one separator throughout, is found for X_Y-Z.
    EXPECT_EQ(FindSubtitleForMedia(P(L"A_B_C.avi")), L"");
    Touch("x-y-z.smi");
    EXPECT_EQ(FindSubtitleForMedia(P(L"X_Y-Z.avi")), P(L"x-y-z.smi"));
    ::mkdir(dir_.Native("folder.smi").c_str(), 0700);
    EXPECT_EQ(FindSubtitleForMedia(P(L"folder.avi")), L"");
}

// A subtitle beside the media is read without the user naming it: a FIFO
// (whose open waits for a writer) or a socket of that name is passed over.
TEST_F(CompanionFilesTest, OnlyRegularFilesAreSubtitlesBesideTheMedia) {
    ASSERT_EQ(::mkfifo(dir_.Native("Film.smi").c_str(), 0600), 0);
    EXPECT_EQ(FindSubtitleForMedia(P(L"Film.avi")), L"");
    // The FIFO does not end the search: the next candidate, with a lower-cased name and another
    // extension, is still found.
    Touch("film.srt");
    EXPECT_EQ(FindSubtitleForMedia(P(L"Film.avi")), P(L"film.srt"));
    ASSERT_EQ(::mkfifo(dir_.Native("Song.srt").c_str(), 0600), 0);
    EXPECT_EQ(FindSubtitleForMedia(P(L"Song.mp3")), L"");
}

TEST_F(CompanionFilesTest, VideoWithTheSameTitle) {
    Touch("Clip.smi");
    // The subtitle itself has the right title but is no video, so the result stays empty until
    // clip.MKV appears.
    EXPECT_EQ(FindVideoWithSameTitle(P(L"Clip.smi")), L"");
    Touch("clip.MKV");
    EXPECT_EQ(FindVideoWithSameTitle(P(L"Clip.smi")), P(L"clip.MKV"));
}

TEST(CompanionFiles, SimilarNames) {
    // Both files must be in the same folder. Series-Name and series_name count as the same
    // beginning despite case and separator, whereas abcdefg1 and abcdefg2-longer-name are not
    // similar although their first seven characters agree.
    const struct {
        const wchar_t *a, *b;
        bool similar;
    } cases[] = {
        {L"/tv/ep01.mkv", L"/tv/ep02.mkv", true},
        {L"/tv/ep01.mkv", L"/tv/other.avi", false},
        {L"/tv/ep01.mkv", L"/radio/ep02.mkv", false},
        {L"/tv/Series-Name.E01.mkv", L"/tv/series_name.completely.different", true},
        {L"/tv/Series.S01E01.mkv", L"/tv/Series.S01E02.mkv", true},
        {L"/tv/abcdefg1.mkv", L"/tv/abcdefg2-longer-name.mkv", false},
        {L"/tv/a.mkv", L"/tv/abcd.mkv", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSimilarFileName(c.a, c.b), c.similar) << Native(c.a) << " " << Native(c.b);
    StringList list = {L"/tv/ep01.mkv", L"/tv/ep02.mkv", L"/tv/other.avi", L"/tv/ep03.mkv"};
    KeepSimilarFiles(list, L"/tv/ep01.mkv");
    EXPECT_EQ(list, (StringList{L"/tv/ep01.mkv", L"/tv/ep02.mkv", L"/tv/ep03.mkv"}));
    // The result is a zero-based index, or -1 when nothing matches. The comparison is exact, so
    // /TV/ does not match /tv/.
    EXPECT_EQ(FindInStringList(list, L"/tv/ep02.mkv"), 1);
    EXPECT_EQ(FindInStringList(list, L"/TV/ep02.mkv"), -1);
}

TEST(CompanionFiles, FileHeadKey) {
    Scratch dir;
    std::string head(1048576, '\0');
    for (size_t i = 0; i < head.size(); ++i)
        head[i] = static_cast<char>(i * 31 + 7);
    ASSERT_TRUE(WriteFile(dir.Native("exact"), head));
    // This file repeats the 1048576 bytes of "exact" and adds 951424 more. Equal keys show that
    // only the first 1 MiB is hashed.
    ASSERT_TRUE(WriteFile(dir.Native("longer"), head + std::string(2000000 - head.size(), 'z')));
    ASSERT_TRUE(WriteFile(dir.Native("small"), "abc"));
    std::wstring a, b, c;
    ASSERT_TRUE(HashFileHead(dir.Path(L"exact"), a));
    ASSERT_TRUE(HashFileHead(dir.Path(L"longer"), b));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(HashFileHead(dir.Path(L"small"), c));
    // This is the MD5 of "abc" in lower-case hex: a file shorter than 1 MiB is hashed over the
    // bytes it has, without padding.
    EXPECT_EQ(c, L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(HashFileHead(dir.Path(L"missing"), c));
}

// ------------------------------------------------------------ converters

class ConverterTest : public ::testing::Test {
protected:
    std::wstring Script(const std::string& name, const std::string& body) {
        const std::string path = dir_.Native(name);
        // EXPECT is needed here, as the ASSERT macros return without a value and do not compile in
        // a function that returns one. The name is widened character by character below, so it
        // must be ASCII.
        EXPECT_TRUE(WriteFile(path, "#!/bin/sh\n" + body));
        ::chmod(path.c_str(), 0700);
        return dir_.Path(std::wstring(name.begin(), name.end()));
    }
    Scratch dir_;
};

TEST_F(ConverterTest, SuccessOnlyWithExitCodeZero) {
    EXPECT_TRUE(vek::app::RunConverterProgram(Script("ok", "exit 0\n"), {}));
    EXPECT_FALSE(vek::app::RunConverterProgram(Script("fail", "exit 3\n"), {}));
    EXPECT_FALSE(vek::app::RunConverterProgram(dir_.Path(L"missing"), {}));
}

TEST_F(ConverterTest, ArgumentsArePassedAsTheyAreWithoutAShell) {
    // The script writes each argument on its own line into "seen" beside itself, so an argument
    // split at its space or expanded would show up in the text.
    const std::wstring script =
        Script("args", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/seen\"\n");
    ASSERT_TRUE(vek::app::RunConverterProgram(script, {L"a b.srt", L"$(touch pwned)", L"-1"}));
    EXPECT_EQ(ReadFile(dir_.Native("seen")), "a b.srt\n$(touch pwned)\n-1\n");
    struct stat st;
    EXPECT_NE(::stat("pwned", &st), 0);
}

TEST_F(ConverterTest, AConverterThatRunsTooLongIsKilled) {
    // With exec, sleep takes over the shell's process number, so the number in "pid" is that of
    // the very process that outlives the 500 ms limit.
    const std::wstring script = Script("slow", "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 30\n");
    EXPECT_FALSE(vek::app::RunConverterProgram(script, {}, 500));
    const int pid = std::atoi(ReadFile(dir_.Native("pid")).c_str());
    ASSERT_GT(pid, 0);
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // Gone, or at most a zombie waiting to be reaped.
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
}

TEST_F(ConverterTest, SubRipConversionIntoAPrivateTemporaryFile) {
    const std::string program = Native(Yul::GetProgramFolder()) + "quillconv";
    ASSERT_TRUE(WriteFile(program, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$2\"\n"));
    ::chmod(program.c_str(), 0700);
    g_setting.nForceSubCodePage = 949;
    const std::wstring out = ConvertSrtToSami(L"/subs/a b.srt");
    ::unlink(program.c_str());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.rfind(Yul::GetTempFolder(), 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 4), L".smi");
    EXPECT_EQ(ReadFile(Native(out)), "/subs/a b.srt|" + Native(out) + "|949|");
    EXPECT_EQ(ConvertRealTextToSami(L"/subs/a.rt"), L""); // no Tesselink here
    EXPECT_FALSE(ConvertRealTextToSamiFile(L"/subs/a.rt", dir_.Path(L"out.smi")));
    g_setting.nForceSubCodePage = -1;
}
