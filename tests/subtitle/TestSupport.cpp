#include "TestSupport.h"

#include "platform/text/TextConv.h"

#include <QGuiApplication>

#include <cstdlib>
#include <random>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace subtitle_test {

TempDir::TempDir() {
    std::random_device rd;
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
    for (;;) {
        path_ = base / ("vek-subtitle-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempDir::Write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

fs::path TestData(const std::string& relative) {
    const char* dir = std::getenv("VEK_TESTDATA_DIR");
    fs::path base = dir ? fs::path(dir) : fs::path("/work/shared/testdata");
    const fs::path p = base / relative;
    std::error_code ec;
    return fs::exists(p, ec) ? p : fs::path();
}

void EnsureGuiApp() {
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_subtitle";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

int RunTool(const std::vector<std::string>& args, std::string* output) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFd[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFd[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(pipeFd[0]);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Utf16Le(const std::wstring& text, bool bom) {
    std::vector<uint8_t> b = vek::text::WideToUtf16Le(text);
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    out.append(b.begin(), b.end());
    return out;
}

std::string Utf16Be(const std::wstring& text, bool bom) {
    std::string le = Utf16Le(text, false);
    for (size_t i = 0; i + 1 < le.size(); i += 2)
        std::swap(le[i], le[i + 1]);
    return (bom ? std::string("\xFE\xFF", 2) : std::string()) + le;
}

std::string Utf8(const std::wstring& text) {
    return vek::text::WideToUtf8(text);
}
std::string Cp949(const std::wstring& text) {
    return vek::text::WideToCodePage(949, text);
}
std::string CodePageBytes(unsigned codePage, const std::wstring& text) {
    return vek::text::WideToCodePage(codePage, text);
}

std::vector<ExpectedCue> ReadExpected(const fs::path& tsv) {
    std::vector<ExpectedCue> cues;
    std::ifstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string a, b, text;
        if (!std::getline(fields, a, '\t') || !std::getline(fields, b, '\t')) continue;
        std::getline(fields, text);
        cues.push_back(ExpectedCue{std::stol(a), std::stol(b), text});
    }
    return cues;
}

} // namespace subtitle_test
