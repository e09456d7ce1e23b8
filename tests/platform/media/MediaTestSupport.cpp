/*
 * Builds small media files for tests by running ffmpeg as a child process, and reads them back
 * through ffprobe. A request for a sample kind becomes an ffmpeg argument list, which is run once
 * per file name, with the resulting path, or an empty string on failure, kept in a shared map.
 * Everything generated goes into one temporary folder that lives until static destruction. Child
 * processes are started from argument vectors, either waited for with their output collected or
 * left running for the caller.
 */
#include "MediaTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mediatest {

namespace {

// path stays empty when mkdtemp fails, and that is how users of the folder learn of it. mkdtemp
// overwrites the XXXXXX in pattern's own buffer, hence the mutable data(). The destructor passes
// an error_code so that a failed removal does not throw during exit.
struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/vek-media-XXXXXX";
        if (char* made = mkdtemp(pattern.data())) path = made;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// The result points into the given strings and ends with the null that the spawn calls need. The
// vector must therefore outlive the result and stay unmodified while it is in use.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The key keeps its '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves "PATHEXT=y"
        // alone.
        const std::string key = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& x : extra)
            if (x.compare(0, key.size(), key) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

} // namespace

const std::string& TempDir() {
    static TempFolder folder;
    return folder.path;
}

bool HaveProgram(const char* name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to the two usual system directories.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// exitCode keeps its initial -1 when the pipe or the spawn fails, so a caller can tell that from a
// program that ran and returned a status. Only stdout is collected; stderr is discarded and stdin
// reads as empty.
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    RunResult result;
    int pipeFds[2];
    // Close-on-exec keeps the child from holding the original pipe descriptors; the copy made by
    // dup2 on descriptor 1 does not inherit the flag and survives the exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = Environment(extraEnv);
    auto argp = Pointers(args);
    auto envp = Pointers(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before reading starts, otherwise read would never report
    // end of file.
    close(pipeFds[1]);
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        // The pipe is drained before waitpid, because a child with more output than the pipe holds
        // would block on writing and never exit.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, static_cast<size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by a signal is reported the way shells do it: signal 9 gives 137.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(pipeFds[0]);
    return result;
}

// Returns without waiting, so the caller owns the pid and has to reap it.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // here. Duplicating it makes both streams share one file offset, and neither overwrites the
    // other.
    if (errPath.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = Environment(extraEnv);
    auto argp = Pointers(args);
    auto envp = Pointers(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The name alone is the cache key: a second call with the same name returns the first file even if
// args differ. Failures are cached too, as an empty string, so ffmpeg is not retried.
std::string MakeMedia(const std::string& name, const std::vector<std::string>& args) {
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    // Held while ffmpeg runs, so two threads asking for one name cannot write the same file at
    // once. The mutex is not recursive, so samples built from other samples must obtain those
    // before calling here.
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = made.find(name); it != made.end()) return it->second;
    const std::string path = TempDir() + "/" + name;
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    // Without the folder check, which runs first, path would be "/" plus the name, in the root
    // directory.
    const bool ok = !TempDir().empty() && Run(argv).exitCode == 0;
    made[name] = ok ? path : "";
    return made[name];
}

// An unknown kind gives an empty string, the same result as a failed ffmpeg run.
std::string Sample(const std::string& kind) {
    // 2 s of a 160x120 test picture at 25 fps with a key frame every 12 frames, and a 440 Hz tone.
    const std::vector<std::string> av = {
        "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> args = av;
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    if (kind == "mp4")
        return MakeMedia("a.mp4", with({"-c:v", "libx264", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                        "-b:a", "64k", "-metadata:s:a", "language=eng"}));
    if (kind == "mkv") {
        const std::string srt = TempDir() + "/s.srt";
        const char text[] =
            "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:01,600 --> 00:00:01,900\nWorld\n";
        // The size leaves out the literal's terminating null byte.
        WriteFile(srt, text, sizeof text - 1);
        std::vector<std::string> args = av;
        // The maps take inputs 0, 1 and 2 in order, so the output streams are picture, tone, then
        // subtitles.
        for (const char* a : {"-i",
                              srt.c_str(),
                              "-map",
                              "0",
                              "-map",
                              "1",
                              "-map",
                              "2",
                              "-c:v",
                              "libx264",
                              "-g",
                              "12",
                              "-pix_fmt",
                              "yuv420p",
                              "-c:a",
                              "libvorbis",
                              "-c:s",
                              "ass",
                              "-metadata:s:s",
                              "language=kor",
                              "-metadata:s:v",
                              "title=Main video"})
            args.push_back(a);
        return MakeMedia("b.mkv", args);
    }
    if (kind == "avi")
        return MakeMedia("c.avi", with({"-c:v", "mpeg4", "-g", "12", "-c:a", "libmp3lame", "-b:a", "64k"}));
    if (kind == "ogg")
        return MakeMedia("d.ogg",
                         with({"-c:v", "libtheora", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "libvorbis"}));
    if (kind == "mp3")
        return MakeMedia("e.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                                   "-c:a", "libmp3lame", "-b:a", "64k"});
    if (kind == "wav" || kind == "sine")
        return MakeMedia("f.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                                   "-c:a", "pcm_s16le"});
    if (kind == "flv")
        return MakeMedia("g.flv", with({"-c:v", "flv1", "-g", "12", "-c:a", "libmp3lame", "-ar", "44100"}));
    if (kind == "ts")
        return MakeMedia("h.ts", with({"-c:v", "libx264", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac"}));
    if (kind == "rotated") {
        // The rotate tag takes effect when the stream is copied.
        const std::string plain =
            MakeMedia("r0.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v",
                                 "libx264", "-pix_fmt", "yuv420p"});
        if (plain.empty()) return "";
        return MakeMedia("r.mp4", {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    }
    if (kind == "noindex") {
        // The AVI without its index chunk, as a recording cut short leaves it.
        const std::string avi = Sample("avi");
        if (avi.empty()) return "";
        std::vector<uint8_t> data = ReadFile(avi);
        const std::string tag = "idx1";
        // The last match is used because the same four bytes could also occur earlier, inside the
        // stream data.
        auto it = std::find_end(data.begin(), data.end(), tag.begin(), tag.end());
        if (it == data.end()) return "";
        const std::string path = TempDir() + "/noindex.avi";
        // Drops the tag and everything after it. The bytes before are copied unchanged, so sizes
        // stored in the headers still describe the full file.
        WriteFile(path, data.data(), static_cast<size_t>(it - data.begin()));
        return path;
    }
    if (kind == "cover") {
        const std::string png =
            MakeMedia("cover.png", {"-f", "lavfi", "-i", "color=c=green:size=32x32", "-frames:v", "1"});
        const std::string mp3 = Sample("mp3");
        if (png.empty() || mp3.empty()) return "";
        return MakeMedia("cover.mp3", {"-i", mp3, "-i", png, "-map", "0", "-map", "1", "-c", "copy",
                                       "-id3v2_version", "3", "-metadata:s:v", "comment=Cover (front)"});
    }
    // The box covers rows 24 to 47 of 48, and 0.4 s at 25 fps gives 10 frames. Quantizer 0 makes
    // libx264 lossless, so encoding does not shift the colours further.
    if (kind == "redblue")
        return MakeMedia(
            "rb.mkv",
            {"-f", "lavfi", "-i",
             "color=c=red:size=64x48:rate=25:duration=0.4,drawbox=x=0:y=24:w=64:h=24:color=blue:t=fill",
             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-qp", "0"});
    return "";
}

std::map<int, int64_t> ProbePacketCounts(const std::string& path) {
    const RunResult r = Run({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                             "stream=index,nb_read_packets", "-of", "csv=p=0", path});
    std::map<int, int64_t> counts;
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        int index = -1;
        long long count = -1;
        // A line "0,50" stores 50 under stream 0. Lines without two numbers are skipped, so a
        // failed probe gives an empty map.
        if (std::sscanf(line.c_str(), "%d,%lld", &index, &count) == 2) counts[index] = count;
    }
    return counts;
}

double ProbeDuration(const std::string& path) {
    const RunResult r =
        Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    char* end = nullptr;
    const double value = std::strtod(r.out.c_str(), &end);
    // strtod leaves end at the start when no number was read, as with empty output or "N/A".
    return end != r.out.c_str() ? value : -1.0;
}

// Stream buffer iterators copy raw bytes without skipping whitespace. A file that cannot be opened
// gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream's destructor flushes and closes the file, so the data can be read back once this
// returns.
void WriteFile(const std::string& path, const void* data, size_t size, bool append) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace mediatest
