#pragma once
// Helpers shared by the subtitle engine's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace subtitle_test {

namespace fs = std::filesystem;

// A private folder for one test's files, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path Write(const std::string& name, const std::string& bytes) const;
    std::wstring WPath(const std::string& name) const { return (path_ / name).wstring(); }

private:
    fs::path path_;
};

// The shared real-world files, or empty when they are absent.
fs::path TestData(const std::string& relative);
// Makes the GUI application object that text rendering needs (once, offscreen).
void EnsureGuiApp();
// Runs a program with arguments; its exit code (−1 when it cannot start).
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);
bool HaveTool(const std::string& name);
std::string ReadAll(const fs::path& path);

std::string Utf16Le(const std::wstring& text, bool bom);
std::string Utf16Be(const std::wstring& text, bool bom);
std::string Utf8(const std::wstring& text);
std::string Cp949(const std::wstring& text);
std::string CodePageBytes(unsigned codePage, const std::wstring& text);

// Cue lists of the shared files: start ms, end ms, text with "\n" for breaks.
struct ExpectedCue {
    long start;
    long end;
    std::string text;
};
std::vector<ExpectedCue> ReadExpected(const fs::path& tsv);

} // namespace subtitle_test
