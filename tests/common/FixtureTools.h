/*
 * Supports tests that work with real files and outside programs. A test makes a ScratchDir, builds
 * paths in it with the / operator, fills files through the write helpers or RunTool and reads the
 * results back as Bytes. The Put and Append functions lay out little-endian fields for fixtures
 * built by hand. Failures come back as false, -1 or empty results rather than exceptions from
 * these helpers' own checks, so callers have to look at them.
 */
#pragma once
// Helpers of the image, archive and AVI tests: scratch folders, outside tools
// (run without a shell, skipped when absent) and whole-file reads and writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fixture {

using Bytes = std::vector<uint8_t>;

// A fresh folder for one test, removed at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/') base += '/';
        std::string pattern = base + "vekfix-XXXXXX";
        // mkdtemp rewrites the X characters in place, so it needs a writable buffer with a closing
        // zero. If it fails, path_ stays empty and the destructor removes nothing.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) path_ = buffer.data();
    }
    ~ScratchDir() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder while the other object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Looks for an executable in each PATH folder, as the later spawn does; empty entries are skipped.
inline bool ToolAvailable(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a program with its arguments; returns its exit status (-1 when it could
// not run). Standard output goes to `output` when given; the working folder is
// `workDir` when given.
inline int RunTool(const std::vector<std::string>& args, std::string* output = nullptr,
                   const std::string& workDir = {}) {
    int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0) return -1;
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or the read loop would never see the end of the
    // output.
    close(pipeFds[1]);
    std::string collected;
    char buffer[4096];
    ssize_t n;
    // The pipe is drained before the wait: a tool that writes more than the pipe holds would
    // otherwise block and never exit.
    while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        collected.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = collected;
    // A program ended by a signal also gives -1, though its output has been handed over by then.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The real ImageMagick, not a stand-in that only knows a few conversions.
inline bool ImageMagickAvailable() {
    std::string out;
    return ToolAvailable("convert") && RunTool({"convert", "-version"}, &out) == 0 &&
           out.find("ImageMagick") != std::string::npos;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline bool WriteText(const std::string& path, const std::string& text) {
    return WriteBytes(path, Bytes(text.begin(), text.end()));
}

// lstat does not follow links, so a dangling link counts as existing.
inline bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Unlike Exists, this follows links, so a link to a folder counts as one.
inline bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline std::wstring Wide(const std::string& s) {
    std::wstring w;
    for (unsigned char c : s)
        w += static_cast<wchar_t>(c); // test paths are ASCII
    return w;
}

// Overwrites bytes already there; at + 1 must lie within the vector.
inline void PutU16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first, so 0x01020304 is stored as 04 03 02 01. Four bytes from at must exist.
inline void PutU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void AppendU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void AppendU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Append(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}
inline void Append(Bytes& b, const Bytes& s) {
    b.insert(b.end(), s.begin(), s.end());
}

} // namespace fixture
