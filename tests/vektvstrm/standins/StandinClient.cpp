// A stand-in for the streaming client (test use only, never shipped). It
// reads "standin-client.ini" beside itself:
//   Class=<window class>  DelayMs=<n> or never  LogFile=<path>  PidFile=<path>
// logs its arguments like the launcher stand-in, then opens a top-level
// window of that class after the delay (or never) and runs until killed.

#include "platform/core/Time.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <fstream>
#include <map>
#include <string>

#include <cstdlib>
#include <unistd.h>

namespace {

std::string StandinFolder(const char* argv0) {
    char* real = realpath(argv0, nullptr);
    std::string path = real ? real : argv0;
    std::free(real);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> settings;
    {
        std::ifstream in(StandinFolder(argv[0]) + "standin-client.ini");
        std::string line;
        while (std::getline(in, line)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    if (!settings["PidFile"].empty()) std::ofstream(settings["PidFile"]) << getpid() << "\n";
    if (!settings["LogFile"].empty()) {
        std::ofstream log(settings["LogFile"], std::ios::app);
        log << "ARGC=" << argc << "\n";
        for (int i = 1; i < argc; ++i) log << argv[i] << "\n";
        log << "END\n";
    }
    if (settings["DelayMs"] == "never") {
        for (;;) pause();
    }
    Sleep(static_cast<DWORD>(std::atoi(settings["DelayMs"].c_str())));
    const std::wstring className = vek::text::Utf8ToWide(settings["Class"]);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = className.c_str();
    RegisterClassW(&wc);
    CreateWindowExW(0, className.c_str(), L"stand-in client", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                    nullptr, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
