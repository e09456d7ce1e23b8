#pragma once
// Media files for the tests, made once per run with the ffmpeg tool into a
// private temporary folder, and the helpers to run ffmpeg/ffprobe.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mediatest {

// The run's private folder (made on first use, removed at exit).
const std::string& TempDir();
bool HaveProgram(const char* name);

struct RunResult {
    int exitCode = -1;
    std::string out;
};
// Runs a program with an argument vector (no shell) and collects its output.
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
// Starts a program in the background; stdout goes to `outPath`, stderr to
// `errPath` (or to the same file when empty). -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& outPath, const std::string& errPath = {});

// The file made by `ffmpeg -y <args> <path>` (made once; empty string when ffmpeg fails).
std::string MakeMedia(const std::string& name, const std::vector<std::string>& args);
// Named sample files: "mp4", "mkv", "avi", "ogg", "mp3", "wav", "flv", "ts", "rotated", "cover",
// "noindex" (the AVI without its idx1 chunk), "redblue" (H.264 picture: top half red, bottom half blue),
// "sine" (2 s of 440 Hz, WAV).
std::string Sample(const std::string& kind);

// Per-stream packet counts as ffprobe reads them.
std::map<int, int64_t> ProbePacketCounts(const std::string& path);
// ffprobe's format duration in seconds; < 0 when unknown.
double ProbeDuration(const std::string& path);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const void* data, size_t size, bool append = false);

} // namespace mediatest
