/*
 * Gives a test a private home directory through the environment, with helpers that fill it and run
 * tools. ScratchHome saves six variables, redirects or clears them, and its destructor puts them
 * back by the same index. The fake installers write through WriteTextFile, which creates the
 * folders. The environment belongs to the whole process, so scratch homes that overlap must end in
 * reverse order of creation.
 */
#include "tests/platform/shell/ShellTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace shelltest {
namespace {

const char* const kShellTestVariables[6] = {"HOME",           "XDG_DATA_HOME",  "XDG_CONFIG_HOME",
                                            "XDG_CACHE_HOME", "XDG_DATA_DIRS",  "XDG_CURRENT_DESKTOP"};

} // namespace

ScratchHome::ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vek-shell-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    m_root = pattern;
    for (int i = 0; i < 6; ++i) {
        // The values must be copied before the setenv calls below replace them. m_had keeps an
        // unset variable apart from an empty one, so the destructor knows which to unset.
        const char* value = std::getenv(kShellTestVariables[i]);
        m_had[i] = value != nullptr;
        if (value) m_saved[i] = value;
    }
    std::filesystem::create_directories(dataHome());
    std::filesystem::create_directories(configHome());
    setenv("HOME", m_root.c_str(), 1);
    setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_root + "/cache").c_str(), 1);
    // The system's own MIME database and applications stay visible.
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    unsetenv("XDG_CURRENT_DESKTOP");
}

ScratchHome::~ScratchHome() {
    for (int i = 0; i < 6; ++i) {
        if (m_had[i])
            setenv(kShellTestVariables[i], m_saved[i].c_str(), 1);
        else
            unsetenv(kShellTestVariables[i]);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool RunTool(const std::vector<std::string>& argv, std::string* output) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached when execvp fails; _exit skips the exit handlers and stdio buffers that fork
        // copied from the parent.
        _exit(127);
    }
    // The parent must drop its write end, or the read below would never see end of file.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Waiting comes after draining the pipe: a child with more output than the pipe holds would
    // otherwise block forever.
    waitpid(pid, &status, 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (output) *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void InstallFakeProgram(const std::string& path) {
    WriteTextFile(path, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

void InstallFakeApplication(const std::string& dataHome, const std::string& id, const std::string& mimeTypes) {
    WriteTextFile(dataHome + "/applications/" + id,
                  "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=true %f\nMimeType=" + mimeTypes + "\n");
}

} // namespace shelltest
