// The player: the application object runs the start-up, the message loop of
// the main window and the shut-down.

#include "program/VekApp.h"
#include "platform/core/Process.h"
#include "platform/user/UserLayer.h"

#include <csignal>

CVekApp theApp;

int main(int argc, char** argv) {
    // A peer that closes its end (a server, a pipe to a helper) is an error
    // of that write, never the end of the player.
    std::signal(SIGPIPE, SIG_IGN);
    // The GUI comes first: the language's dialog font is made during start-up,
    // and without a display connection the window layer would stay headless.
    vek::user::StartGui(argc, argv);
    const std::vector<std::wstring>& arguments = vek::ProgramArguments();
    theApp.SetArguments(StartupArgs(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()));
    InstallApplicationServices();
    return AfxRunApplication(&theApp);
}
