// A stand-in for the maker's launcher (test use only, never shipped). It reads
// "YrLauncher.ini" beside itself:
//   [STANDIN]
//   ExitCode=<n> or never   InstallExitCode=<n>   LogFile=<path>   PidFile=<path>
//   Record=<path>
// appends its argument count and arguments to the log (one per line, between
// "ARGC=" and "END"), copies Record to "YrVersion.ini" beside itself when the
// command is an install, and ends with the exit code (InstallExitCode for an
// install when given), or never.

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

std::string FolderOf(const char* argv0) {
    char* real = realpath(argv0, nullptr);
    std::string path = real ? real : argv0;
    std::free(real);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::map<std::string, std::string> ReadSettings(const std::string& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos || line[0] == '[') continue;
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = FolderOf(argv[0]);
    auto settings = ReadSettings(folder + "YrLauncher.ini");
    if (!settings["PidFile"].empty()) std::ofstream(settings["PidFile"]) << getpid() << "\n";
    if (!settings["LogFile"].empty()) {
        std::ofstream log(settings["LogFile"], std::ios::app);
        log << "ARGC=" << argc << "\n";
        for (int i = 1; i < argc; ++i) log << argv[i] << "\n";
        log << "END\n";
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (!settings["Record"].empty() && command.find("install'") != std::string::npos) {
        std::ifstream from(settings["Record"], std::ios::binary);
        std::ofstream to(folder + "YrVersion.ini", std::ios::binary | std::ios::trunc);
        to << from.rdbuf();
    }
    const bool install = command.find("install'") != std::string::npos;
    if (install && !settings["InstallExitCode"].empty()) return std::atoi(settings["InstallExitCode"].c_str());
    if (settings["ExitCode"] == "never") {
        for (;;) pause();
    }
    return std::atoi(settings["ExitCode"].c_str());
}
