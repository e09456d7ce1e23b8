// kILLvEK: ends the running processes named on the command line. The exit
// code is always 0.

#include "tools/killvek/ProcessKiller.h"

#include "platform/text/TextConv.h"
#include "platform/ui/WinDialogs.h"
#include "platform/user/UserLayer.h"

#include <cstdio>

namespace {

int g_argc = 0;
char** g_argv = nullptr;

// The usage in its message box; without a desktop to show it on, on the
// standard error stream.
void ShowUsageBox() {
    if (vek::user::StartGui(g_argc, g_argv) &&
        MessageBoxW(nullptr, vek::text::Utf8ToWide(killvek::kUsageText).c_str(),
                    vek::text::Utf8ToWide(killvek::kUsageCaption).c_str(), MB_ICONINFORMATION | MB_OK) != 0)
        return;
    std::fputs(killvek::kUsageText, stderr);
}

} // namespace

int main(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
    try {
        return killvek::ProcessKillerMain(killvek::CommandLineText(argc, argv), &ShowUsageBox);
    } catch (...) {
        return 0; // nothing is reported
    }
}
