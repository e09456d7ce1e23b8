#include "app/StartupSwitches.h"

#include "common/TextConversions.h"
#include "platform/text/Compare.h"

int g_nLaunchMode = 0;

namespace {

bool Contains(std::wstring_view text, std::wstring_view word) {
    return text.find(word) != std::wstring_view::npos;
}

} // namespace

int DecideLaunchMode(std::wstring_view commandLine) {
    if (commandLine.empty()) return 1;
    if (vek::text::CompareNoCase(commandLine, L"-embedding") == 0) return 2;
    if (commandLine == L"/introlnk") return 3;
    if (commandLine == L"/nosetup") return 4;
    if (Contains(commandLine, L"/vekpicker")) return 10;
    if (Contains(commandLine, L"/vekbridge")) return 9;
    if (Contains(commandLine, L"/downloadmanager")) return 8;
    return 0;
}

StartupSwitch FindRegistrationSwitch(std::wstring_view commandLine) {
    if (commandLine == L"-RegServer" || commandLine == L"/RegServer") return StartupSwitch::RegServer;
    if (commandLine == L"-UnregServer" || commandLine == L"/UnregServer") return StartupSwitch::UnregServer;
    return StartupSwitch::None;
}

StartupSwitch FindAssociationSwitch(std::wstring_view commandLine) {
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
    for (const auto& s : kSwitches)
        if (commandLine == s.text) return s.which;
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

bool IsFromVekTray(std::wstring_view commandLine) {
    return commandLine == L"/fromvektray";
}

bool IsJamakHandOff(std::wstring_view commandLine) {
    if (commandLine.size() < 9) return false;
    return vek::text::CompareLocale(commandLine.substr(0, 9), L"\"jamak://", NORM_IGNORECASE) == CSTR_EQUAL;
}

bool IsHandOffAdd(DWORD lastHandOffTick, DWORD now) {
    return lastHandOffTick != 0 && static_cast<DWORD>(lastHandOffTick + 500u) > now;
}

std::wstring MakeHandOffText(std::wstring_view commandLine, bool add) {
    std::wstring text = std::wstring(add ? L"/add" : L"") + L" " + std::wstring(commandLine);
    if (add) text = Yul::ReplaceAll(text, L" /open", L" ");
    return text;
}
