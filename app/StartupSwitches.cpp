/*
 * Classifies the argument vector and builds the text for a hand-off to another instance. The
 * functions keep no state between calls; DecideLaunchMode returns the mode and leaves storing it
 * in g_nLaunchMode to the caller. For a hand-off, MakeHandOffArguments adjusts the list and
 * JoinCommandLine quotes and joins it. That quoting has no escape for a double quote, so arguments
 * must pass AcceptedArguments before they are joined.
 */
#include "app/StartupSwitches.h"

#include "platform/text/Compare.h"

#include <algorithm>

int g_nLaunchMode = 0;

namespace startupswitches {

bool HasArgument(const StartupArgs& args, std::wstring_view word) {
    return std::find(args.begin(), args.end(), word) != args.end();
}

bool IsOnly(const StartupArgs& args, std::wstring_view word) {
    return args.size() == 1 && args[0] == word;
}

// An empty argument needs quotes too: without them it would leave no trace in the joined line.
bool NeedsQuotes(const std::wstring& argument) {
    return argument.empty() || argument.find_first_of(L" \t\r\n") != std::wstring::npos;
}

} // namespace startupswitches

// The first match wins. Modes 2 to 4 need a sole argument, while 10, 9 and 8 may stand among
// others, so "/downloadmanager" together with "/vekpicker" gives 10.
int DecideLaunchMode(const StartupArgs& args) {
    if (args.empty()) return 1;
    if (args.size() == 1 && vek::text::CompareNoCase(args[0], L"-embedding") == 0) return 2;
    if (startupswitches::IsOnly(args, L"/introlnk")) return 3;
    if (startupswitches::IsOnly(args, L"/nosetup")) return 4;
    if (startupswitches::HasArgument(args, L"/vekpicker")) return 10;
    if (startupswitches::HasArgument(args, L"/vekbridge")) return 9;
    if (startupswitches::HasArgument(args, L"/downloadmanager")) return 8;
    return 0;
}

StartupSwitch FindRegistrationSwitch(const StartupArgs& args) {
    if (startupswitches::IsOnly(args, L"-RegServer") || startupswitches::IsOnly(args, L"/RegServer"))
        return StartupSwitch::RegServer;
    if (startupswitches::IsOnly(args, L"-UnregServer") || startupswitches::IsOnly(args, L"/UnregServer"))
        return StartupSwitch::UnregServer;
    return StartupSwitch::None;
}

StartupSwitch FindAssociationSwitch(const StartupArgs& args) {
    static const struct {
        const wchar_t* text;
        StartupSwitch which;
    } kSwitches[] = {
        {L"/regassocdef", StartupSwitch::RegAssocDef},
        {L"/regassocchsdef", StartupSwitch::RegAssocChsDef},
        {L"/regassocchtdef", StartupSwitch::RegAssocChtDef},
        {L"/regassoc", StartupSwitch::RegAssoc},
        {L"/unregassoc", StartupSwitch::UnregAssoc},
        {L"/hideicon", StartupSwitch::HideIcon},
        {L"/showicon", StartupSwitch::ShowIcon},
        {L"/reinstall", StartupSwitch::Reinstall},
    };
    // Equality is tested, not a prefix, so "/regassocdef" can't be taken for "/regassoc" whatever
    // the table order.
    for (const auto& s : kSwitches)
        if (startupswitches::IsOnly(args, s.text)) return s.which;
    return StartupSwitch::None;
}

const wchar_t* DefaultAssociationList(StartupSwitch which) {
    switch (which) {
    case StartupSwitch::RegAssocDef:
        return L".vek.avi.divx.ogm.mkv.ifo.3gp.k3g.mp4.m4v.lmp4.skm.dmskm.flv.swf.dmb";
    case StartupSwitch::RegAssocChsDef:
    case StartupSwitch::RegAssocChtDef:
        return L".vek.avi.divx.ogm.mkv.ifo.3gp.k3g.mp4.m4v.lmp4.skm.dmskm.flv.swf.rmvb.rm";
    default:
        return nullptr;
    }
}

bool IsFromVekTray(const StartupArgs& args) {
    return startupswitches::IsOnly(args, L"/fromvektray");
}

// `path` is written only on success; a missing or empty second argument leaves it as it was.
bool FindRestoreSettingsSwitch(const StartupArgs& args, std::wstring& path) {
    if (args.size() != 2 || args[0] != L"/restoresettings" || args[1].empty()) return false;
    path = args[1];
    return true;
}

bool IsJamakHandOff(const StartupArgs& args) {
    static constexpr std::wstring_view kScheme = L"jamak://";
    // The length test keeps a short argument such as "jamak:" from being compared as a cut-off
    // scheme.
    if (args.empty() || args[0].size() < kScheme.size()) return false;
    return vek::text::CompareLocale(std::wstring_view(args[0]).substr(0, kScheme.size()), kScheme,
                                    NORM_IGNORECASE) == CSTR_EQUAL;
}

// Tick 0 stands for no earlier hand-off. With the last one at 10000, a hand-off at 10499 is an add
// and one at 10500 is not.
bool IsHandOffAdd(DWORD lastHandOffTick, DWORD now) {
    return lastHandOffTick != 0 && static_cast<DWORD>(lastHandOffTick + 500u) > now;
}

// Order is kept, and refused arguments are appended to whatever `refused` already holds.
StartupArgs AcceptedArguments(const StartupArgs& args, StartupArgs* refused) {
    StartupArgs accepted;
    for (const std::wstring& a : args) {
        if (a.find(L'"') == std::wstring::npos)
            accepted.push_back(a);
        else if (refused)
            refused->push_back(a);
    }
    return accepted;
}

std::wstring JoinCommandLine(const StartupArgs& args) {
    std::wstring line;
    for (const std::wstring& a : args) {
        if (!line.empty()) line += L' ';
        if (startupswitches::NeedsQuotes(a))
            line += L'"' + a + L'"';
        else
            line += a;
    }
    return line;
}

// For an add, "/open film.mkv" becomes "/add film.mkv"; otherwise the list is returned unchanged.
StartupArgs MakeHandOffArguments(const StartupArgs& args, bool add) {
    if (!add) return args;
    StartupArgs out{L"/add"};
    for (const std::wstring& a : args)
        if (a != L"/open") out.push_back(a);
    return out;
}

std::wstring MakeHandOffText(const StartupArgs& args, bool add) {
    if (!add) return L" " + JoinCommandLine(args);
    return JoinCommandLine(MakeHandOffArguments(args, true));
}
