#pragma once
// The command-line switches the application object looks at before any
// window exists: those that end the run at once, the launch mode reported to
// the maker's services, and the text a second instance hands over.

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>

// How the program was started: 0 none of the cases below, 1 no command line,
// 2 as a COM local server ("-embedding"), 3 "/introlnk", 4 "/nosetup",
// 8 "/downloadmanager", 9 "/vekbridge", 10 "/vekpicker".
extern int g_nLaunchMode;

int DecideLaunchMode(std::wstring_view commandLine);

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
// loaded (whole command line, case-sensitive).
StartupSwitch FindRegistrationSwitch(std::wstring_view commandLine);
// The association and icon switches, tested after both are loaded.
StartupSwitch FindAssociationSwitch(std::wstring_view commandLine);
// The fixed extension list that "/regassocdef" and its Chinese forms put in
// front of the extensions that already have an owner; null for other switches.
const wchar_t* DefaultAssociationList(StartupSwitch which);

// "/fromvektray", whole and case-sensitive: only probe and restore the running instance.
bool IsFromVekTray(std::wstring_view commandLine);
// A double quote and "jamak://" in the first 9 characters, any case.
bool IsJamakHandOff(std::wstring_view commandLine);
// A hand-off within 500 ms of the previous one (ticks, unsigned arithmetic) is an add.
bool IsHandOffAdd(DWORD lastHandOffTick, DWORD now);
// "%s %s" of "/add" (or nothing) and the command line; an add turns every
// " /open" into " ".
std::wstring MakeHandOffText(std::wstring_view commandLine, bool add);
