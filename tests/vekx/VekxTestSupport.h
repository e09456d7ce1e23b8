#pragma once
// Helpers shared by the control's tests.

#include <filesystem>
#include <string>
#include <vector>

namespace vekx_test {

namespace fs = std::filesystem;

// A private folder for one test's files, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path Write(const std::string& name, const std::string& bytes) const;
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A real-world file of the shared test data, or empty when it is absent.
fs::path TestData(const std::string& relative);
std::string ReadAll(const fs::path& path);
std::string Utf8(const std::wstring& text);
// Runs a program (no shell); its exit code, -1 when it cannot start.
int RunProgram(const std::vector<std::string>& argv);
bool HaveProgram(const std::string& name);
// The folder of the running test program.
fs::path ProgramFolder();

} // namespace vekx_test
