#pragma once
// A scratch home for one test: HOME and the XDG folders point into a fresh
// temporary folder (removed afterwards), so that nothing touches the user's
// own desktop settings.

#include <string>
#include <vector>

namespace shelltest {

class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::string& root() const { return m_root; }
    std::string dataHome() const { return m_root + "/data"; }
    std::string configHome() const { return m_root + "/config"; }

private:
    std::string m_root;
    std::string m_saved[6];
    bool m_had[6] = {};
};

// Writes a file, creating its folders.
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
// Runs a program with an argument vector; its standard output (trailing line
// breaks removed) and whether it exited with 0.
bool RunTool(const std::vector<std::string>& argv, std::string* output);
// A minimal installed application entry "<id>" for the MIME types.
// An executable file at `path` (folders created).
void InstallFakeProgram(const std::string& path);
void InstallFakeApplication(const std::string& dataHome, const std::string& id, const std::string& mimeTypes);

} // namespace shelltest
