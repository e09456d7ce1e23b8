// The player: the application object runs the start-up, the message loop of
// the main window and the shut-down.

#include "program/VekApp.h"
#include "lang/BuiltInTables.h"
#include "platform/core/Process.h"
#include "platform/core/TraceMarks.h"
#include "platform/gdi/FontFaces.h"
#include "platform/user/SessionBus.h"
#include "platform/user/UserLayer.h"

#include <csignal>
#include <thread>

#include <malloc.h>

CVekApp theApp;

int main(int argc, char** argv) {
    vek::core::TraceMark("process_main");
    // This process takes its place among the running players before anything
    // slow, in the order the starts began: of several that begin together the
    // first becomes the player. InitInstance finds the place taken.
    theApp.JoinInStartOrder();
    // Picture-sized buffers (frames, window surfaces, bitmaps) come and go
    // with every resize and every file. glibc would raise its mmap threshold
    // to the size of the first one freed and serve the next ones from heaps it
    // never gives back: a fixed threshold keeps every block from 128 KiB up
    // in a mapping of its own, returned when freed. A few arenas are enough
    // for the player's threads and leave less memory stranded between them.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 4);
    // A peer that closes its end (a server, a pipe to a helper) is an error
    // of that write, never the end of the player.
    std::signal(SIGPIPE, SIG_IGN);
    // No session bus to autolaunch: Qt's first ask for it must not fork.
    vek::user::NameSessionBusWithoutLaunch();
    // The language set-up right after the GUI's start uses the built-in
    // English tables: they are built meanwhile (the set-up's own call waits for
    // them; one that fails here is built again there).
    std::thread tables([] {
        try {
            GetBuiltInEnglishTables();
        } catch (...) {
        }
    });
    // The GUI comes first: the language's dialog font is made during start-up,
    // and without a display connection the window layer would stay headless.
    vek::user::StartGui(argc, argv);
    vek::core::TraceMark("gui_started");
    const std::vector<std::wstring>& arguments = vek::ProgramArguments();
    theApp.SetArguments(StartupArgs(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()));
    InstallApplicationServices();
    const int code = AfxRunApplication(&theApp);
    tables.join();
    vek::gdi::WaitInstalledFontsAhead(); // no reading left behind as the process ends
    return code;
}
