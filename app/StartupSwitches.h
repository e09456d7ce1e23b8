#pragma once
// The command-line switches the application object looks at before any
// window exists: those that end the run at once, the launch mode reported to
// the maker's services, and the text a second instance hands over.
//
// Linux hands the program an argument vector, not one text. Switches are
// recognised by whole arguments, never by text inside an argument: a dropped
// file "/home/u/regassoc/film.mkv" or a folder named "vekbridge" is a path,
// and a switch that must be the whole command line is a single argument.
// Where a text is needed (the main window's parser, the hand-off) the
// arguments are joined with blanks, an argument that holds a blank in double
// quotes.

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

// The arguments after the program name.
using StartupArgs = std::vector<std::wstring>;

// How the program was started: 0 none of the cases below, 1 no command line,
// 2 as a COM local server ("-embedding"), 3 "/introlnk", 4 "/nosetup",
// 8 "/downloadmanager", 9 "/vekbridge", 10 "/vekpicker".
extern int g_nLaunchMode;

int DecideLaunchMode(const StartupArgs& args);

enum class StartupSwitch {
    None,
    RegServer,      // "-RegServer" or "/RegServer"
    UnregServer,    // "-UnregServer" or "/UnregServer"
    RegAssocDef,    // "/regassocdef"
    RegAssocChsDef, // "/regassocchsdef"
    RegAssocChtDef, // "/regassocchtdef"
    RegAssoc,       // "/regassoc"
    UnregAssoc,     // "/unregassoc"
    HideIcon,       // "/hideicon"
    ShowIcon,       // "/showicon"
    Reinstall,      // "/reinstall"
};

// The registration switches, tested before the language and the settings are
// loaded (the only argument, case-sensitive).
StartupSwitch FindRegistrationSwitch(const StartupArgs& args);
// The association and icon switches, tested after both are loaded.
StartupSwitch FindAssociationSwitch(const StartupArgs& args);
// The fixed extension list that "/regassocdef" and its Chinese forms put in
// front of the extensions that already have an owner; null for other switches.
const wchar_t* DefaultAssociationList(StartupSwitch which);

// "/fromvektray" as the only argument: only probe and raise the running instance.
bool IsFromVekTray(const StartupArgs& args);
// "/restoresettings" and the path of a settings backup, the whole command
// line: the run merges the backup into the settings and ends.
bool FindRestoreSettingsSwitch(const StartupArgs& args, std::wstring& path);
// A first argument beginning with "jamak://" in any letter case.
bool IsJamakHandOff(const StartupArgs& args);
// A hand-off within 500 ms of the previous one (ticks, unsigned arithmetic) is an add.
bool IsHandOffAdd(DWORD lastHandOffTick, DWORD now);

// An argument holding a double quote cannot pass the parser's quoting, so it
// is refused: the arguments without them, the refused ones in `refused`.
StartupArgs AcceptedArguments(const StartupArgs& args, StartupArgs* refused = nullptr);
// The command line of the arguments: joined by one blank; an argument that is
// empty or holds a blank, tab or line break stands in double quotes.
std::wstring JoinCommandLine(const StartupArgs& args);
// The arguments handed over: for an add, "/add" first and every "/open" dropped.
StartupArgs MakeHandOffArguments(const StartupArgs& args, bool add);
// The hand-off text: "/add" (or nothing), a blank, then the command line of
// the arguments handed over.
std::wstring MakeHandOffText(const StartupArgs& args, bool add);
