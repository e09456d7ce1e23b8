/*
 * Describes the control's dispatch and event interfaces in memory and writes or removes the
 * registry entries that lead to its type library. The descriptions and the registry keys are built
 * from the same identifiers and version constants, so a changed constant reaches both. Registering
 * stops at the first write that fails, while unregistering tries every key and reports at the end
 * whether all are gone.
 */
#include "vekx/VekXTypeLib.h"

#include "platform/registry/Registry.h"
#include "platform/ui/AfxCtl.h"
#include "vekx/VekXLib.h"

namespace vekx {

namespace vekxtypelib_impl {

using Member = vek::com::TypeMember;

using vek::ui::SetClassesRootString;


// A key that was not there counts as removed, so unregistering twice, or after an incomplete
// registration, still succeeds.
bool Gone(LSTATUS status) {
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// "1.0"
std::wstring VersionText() {
    // Names the version key under TypeLib and fills the Version value of each interface; the two
    // have to agree for the library to be found from an interface.
    return std::to_wstring(kLibVersionMajor) + L"." + std::to_wstring(kLibVersionMinor);
}

// The proxy of every dispatch-only interface (PSDispatch).
constexpr wchar_t kDispatchProxy[] = L"{00020420-0000-0000-C000-000000000046}";

// A null value name writes the key's default value. The TypeLib subkey leads from the interface to
// the library key that RegisterTypeLibrary writes.
bool RegisterInterface(REFIID iid, const wchar_t* name) {
    const std::wstring key = L"Interface\\" + vek::ui::RegistryGuidText(iid);
    return SetClassesRootString(key, nullptr, name) && SetClassesRootString(key + L"\\ProxyStubClsid", nullptr, kDispatchProxy) &&
           SetClassesRootString(key + L"\\ProxyStubClsid32", nullptr, kDispatchProxy) &&
           SetClassesRootString(key + L"\\TypeLib", nullptr, vek::ui::RegistryGuidText(LIBID_VEKXLib)) &&
           SetClassesRootString(key + L"\\TypeLib", L"Version", VersionText());
}

} // namespace vekxtypelib_impl

vek::com::DispInterfaceDesc DispatchInterfaceDesc() {
    using vekxtypelib_impl::Member;
    vek::com::DispInterfaceDesc d;
    d.iid = DIID__DVekX;
    d.name = L"_DVekX";
    d.help = L"Dispatch interface for VekPlayerX Control";
    d.typeFlags = TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE;
    d.lcid = kLibLocale;
    d.versionMajor = kLibVersionMajor;
    d.versionMinor = kLibVersionMinor;
    d.helpFile = kLibHelpFile;
    // The true marks a property, which has a value type and no parameters; method passes false,
    // and its type is that of the result.
    auto property = [&](const wchar_t* name, DISPID id, VARTYPE type) {
        d.members.push_back(Member{name, id, true, type, {}, {}});
    };
    auto method = [&](const wchar_t* name, DISPID id, VARTYPE result, std::vector<Member::Param> params = {}) {
        d.members.push_back(Member{name, id, false, result, std::move(params), {}});
    };
    // Clients may have the ids and types compiled in, so an existing entry has to keep both. The
    // on/off properties are declared as VT_I1, not as VT_BOOL.
    property(L"Url", kDispUrl, VT_BSTR);
    property(L"SubUrl", kDispSubUrl, VT_BSTR);
    property(L"Enabled", kDispEnabled, VT_I1);
    property(L"EnableContextMenu", kDispEnableContextMenu, VT_I1);
    property(L"UiMode", kDispUiMode, VT_BSTR);
    property(L"StretchToFit", kDispStretchToFit, VT_I1);
    property(L"CurrentPosition", kDispCurrentPosition, VT_R8);
    property(L"CurrentPositionString", kDispCurrentPositionString, VT_BSTR);
    property(L"Duration", kDispDuration, VT_R8);
    property(L"DurationString", kDispDurationString, VT_BSTR);
    property(L"AutoStart", kDispAutoStart, VT_I1);
    property(L"Mute", kDispMute, VT_I1);
    property(L"Rate", kDispRate, VT_R8);
    property(L"Balance", kDispBalance, VT_I4);
    property(L"Volume", kDispVolume, VT_I4);
    property(L"Version", kDispVersion, VT_BSTR);
    property(L"FullScreen", kDispFullScreen, VT_I4);
    property(L"RenderMode", kDispRenderMode, VT_I4);
    property(L"EnableSubtitle", kDispEnableSubtitle, VT_I1);
    property(L"SubtitleSize", kDispSubtitleSize, VT_I4);
    property(L"SubtitleMode", kDispSubtitleMode, VT_I4);
    property(L"EnableMessage", kDispEnableMessage, VT_I1);
    property(L"SpeakerMode", kDispSpeakerMode, VT_I4);
    property(L"LogoUrl", kDispLogoUrl, VT_BSTR);
    method(L"GetPlayState", kDispGetPlayState, VT_I4);
    method(L"GetVideoWidth", kDispGetVideoWidth, VT_I4);
    method(L"GetVideoHeight", kDispGetVideoHeight, VT_I4);
    method(L"GetMediaFormat", kDispGetMediaFormat, VT_BSTR);
    method(L"play", kDispPlay, VT_VOID);
    method(L"stop", kDispStop, VT_VOID);
    method(L"pause", kDispPause, VT_VOID);
    method(L"fastForward", kDispFastForward, VT_VOID);
    method(L"fastRewind", kDispFastRewind, VT_VOID);
    // Parameters are listed in the order in which the caller passes them.
    method(L"AsyncCapture", kDispAsyncCapture, VT_I4,
           {{L"sSrcPath", VT_BSTR}, {L"sDstPath", VT_BSTR}, {L"dSec", VT_I4}});
    method(L"CapImageFile", kDispCapImageFile, VT_I4, {{L"sFilePath", VT_BSTR}});
    method(L"Command", kDispCommand, VT_I4, {{L"sCmd", VT_BSTR}});
    method(L"AboutBox", kDispAboutBox, VT_VOID);
    return d;
}

vek::com::DispInterfaceDesc EventInterfaceDesc() {
    using vekxtypelib_impl::Member;
    vek::com::DispInterfaceDesc d;
    d.iid = DIID__DVekXEvents;
    d.name = L"_DVekXEvents";
    d.help = L"Event interface for VekPlayerX Control";
    d.typeFlags = TYPEFLAG_FDISPATCHABLE;
    d.lcid = kLibLocale;
    d.versionMajor = kLibVersionMajor;
    d.versionMinor = kLibVersionMinor;
    d.helpFile = kLibHelpFile;
    // Matched to kEvents by position, one VT_I4 argument per event. The table may not hold more
    // events than there are names here, so a new event needs its name added in the same place.
    const wchar_t* arguments[] = {L"Result", L"ErrorCode", L"State"};
    size_t i = 0;
    for (const EventEntry& e : kEvents)
        d.members.push_back(Member{std::wstring(e.name), e.id, false, VT_VOID, {{arguments[i++], VT_I4}}, {}});
    return d;
}

bool RegisterTypeLibrary(const std::wstring& modulePath) {
    using namespace vekxtypelib_impl;
    if (modulePath.empty()) return false;
    const std::wstring key = L"TypeLib\\" + vek::ui::RegistryGuidText(LIBID_VEKXLib) + L"\\" + VersionText();
    // The help folder is the module's own: "/opt/x/m.so" gives "/opt/x". A path without a slash
    // gives an empty folder.
    const size_t slash = modulePath.find_last_of(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : modulePath.substr(0, slash);
    wchar_t locale[16] = {};
    // The locale subkey is written in hexadecimal without leading zeros, so a locale of 1033 would
    // become "409".
    swprintf(locale, 16, L"%x", static_cast<unsigned>(kLibLocale));
    // Entries written before a failure stay in place; UnregisterTypeLibrary can clear them, as it
    // accepts missing keys.
    return SetClassesRootString(key, nullptr, kLibHelp) && SetClassesRootString(key + L"\\FLAGS", nullptr, L"0") &&
           SetClassesRootString(key + L"\\HELPDIR", nullptr, folder) &&
           SetClassesRootString(key + L"\\" + locale + L"\\win32", nullptr, modulePath) &&
           RegisterInterface(DIID__DVekX, L"_DVekX") && RegisterInterface(DIID__DVekXEvents, L"_DVekXEvents");
}

bool UnregisterTypeLibrary() {
    using namespace vekxtypelib_impl;
    const std::wstring lib = L"TypeLib\\" + vek::ui::RegistryGuidText(LIBID_VEKXLib);
    // Deletes this version's branch and leaves other versions under the same library id alone.
    bool ok = Gone(RegDeleteTreeW(HKEY_CLASSES_ROOT, (lib + L"\\" + VersionText()).c_str()));
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, lib.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS) {
        DWORD subKeys = 0;
        // The shared parent key goes only when no subkey is left in it. If the query fails it
        // counts as not empty, so the key stays and the result is unchanged.
        const bool empty = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                           subKeys == 0;
        RegCloseKey(handle);
        if (empty) ok = Gone(RegDeleteKeyW(HKEY_CLASSES_ROOT, lib.c_str())) && ok;
    }
    // The deletion stands to the left of "&& ok" so that it runs even after an earlier failure;
    // the other way round it would be skipped.
    ok = Gone(RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"Interface\\" + vek::ui::RegistryGuidText(DIID__DVekX)).c_str())) && ok;
    ok = Gone(RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"Interface\\" + vek::ui::RegistryGuidText(DIID__DVekXEvents)).c_str())) && ok;
    return ok;
}

} // namespace vekx
