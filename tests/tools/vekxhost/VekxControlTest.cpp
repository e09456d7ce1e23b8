// The player control as a page sees it, through the container: registration,
// the safety handshake, the dispatch interface, persistence, playback with its
// events, the engine's notifications, playlists behind Url, captures, and
// hostile input.

#include "tools/vekxhost/VekxHost.h"

#include "platform/com/ComRuntime.h"
#include "platform/com/TypeInfo.h"
#include "vekx/VekXLib.h"
#include "platform/core/Folders.h"
#include "platform/core/Module.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/ui/WinDialogs.h"
#include "platform/user/WinUser.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <unistd.h>

namespace vekxcontroltest {

// {632CC9D6-5602-4854-AFD2-6EFC59177DE5}
VEK_GUID(kControl, 0x632CC9D6, 0x5602, 0x4854, 0xAF, 0xD2, 0x6E, 0xFC, 0x59, 0x17, 0x7D, 0xE5);
// The same class id as kControl, in the spelling of the registry. The two have to change together.
constexpr wchar_t kControlKey[] = L"CLSID\\{632CC9D6-5602-4854-AFD2-6EFC59177DE5}";

std::string ProgramFolder() {
    char path[4096] = {};
    // readlink does not terminate its result, so the length it returns is used. When it fails, the
    // folder is empty.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::filesystem::path(std::string(path, n > 0 ? static_cast<size_t>(n) : 0)).parent_path().string();
}

// The module is expected beside the test program. Registration tests compare this exact text with
// what the module wrote about itself.
std::wstring ModulePath() {
    return vek::text::Utf8ToWide(ProgramFolder() + "/vekx.so");
}

// The module stays mapped for the whole run, so that every container's
// unload only drops its own reference.
HMODULE KeepModule() {
    // Loaded by the first call and never freed. A failed load is remembered as null too, and SetUp
    // stops on it.
    static HMODULE module = LoadLibraryW(ModulePath().c_str());
    return module;
}

std::wstring RegString(const std::wstring& key, const wchar_t* name = nullptr) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return L"<none>";
    wchar_t text[4096] = {};
    // One character is held back from the query, so the zero-filled buffer still ends in a zero
    // when the stored text lacks its own.
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? std::wstring(text) : L"<none>";
}

bool KeyExists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// The string is allocated by length, not up to the first zero, so a text with a zero inside
// reaches the control whole. The caller owns it; Put releases it after the call.
VARIANT Text(const std::wstring& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}
VARIANT Long(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
VARIANT Double(double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}
// True is VARIANT_TRUE, which is -1 and not 1; GetLong turns it back into 1.
VARIANT Bool(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// The media made once, a while ago (a file written moments before counts as
// still growing).
std::string Media(const std::string& name, const std::vector<std::string>& args) {
    // The path is empty when the file could not be made; callers then skip the test or leave the
    // file out.
    const std::string path = mediatest::MakeMedia(name, args);
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

// Inputs only: a generated 160x120 picture at 25 frames a second and a 440 Hz tone, of equal
// length. The caller appends the codecs, and the sizes here are the ones the playback test expects
// back.
std::vector<std::string> AvInput(double seconds) {
    const std::string d = std::to_string(seconds);
    return {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + d,
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d};
}

std::string ShortMp4() {
    // One second is 25 frames, and a key frame comes at least every 12, so the file holds several.
    std::vector<std::string> args = AvInput(1.0);
    for (const char* a : {"-c:v", "libx264", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac"})
        args.push_back(a);
    return Media("vekx-short.mp4", args);
}

std::wstring Wide(const std::string& text) {
    return vek::text::Utf8ToWide(text);
}

// Loads the module for each test but creates no control, since some tests register, unload or pass
// parameters first; the others call Make. Helpers report a failed call and still return a value
// that the test's own comparison rejects.
class VekxControl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(KeepModule(), nullptr) << vek::text::WideToUtf8(ModulePath());
        ASSERT_TRUE(host.LoadModule(ModulePath(), false));
    }
    void TearDown() override {
        // The control goes before the module, because its code lives there. Tests may have
        // destroyed it already.
        host.Destroy();
        host.UnloadModule();
    }
    void Make(const std::vector<std::pair<std::wstring, std::wstring>>& params = {}) {
        ASSERT_EQ(host.Create(kControl, params), S_OK);
        ASSERT_TRUE(host.Scriptable());
    }
    // The caller owns the result and has to clear it when it can hold a text. It is initialised
    // first, so it is a valid empty variant if the call stores nothing.
    VARIANT Get(const std::wstring& name) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(host.Get(name, &v), S_OK) << vek::text::WideToUtf8(name);
        return v;
    }
    std::wstring GetText(const std::wstring& name) {
        VARIANT v = Get(name);
        // Anything but a text reads as "?". The stored length is used, so zeros inside the text
        // are kept; CallText below stops at the first one.
        std::wstring text = v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"?";
        VariantClear(&v);
        return text;
    }
    double GetDouble(const std::wstring& name) {
        VARIANT v = Get(name);
        // NaN equals nothing, itself included, so a value of the wrong type fails the comparison
        // that follows.
        return v.vt == VT_R8 ? v.dblVal : std::nan("");
    }
    long GetLong(const std::wstring& name) {
        VARIANT v = Get(name);
        // Numbers and booleans are both accepted, a true boolean as 1. The odd negative number
        // marks other types and must not be expected by a test.
        return v.vt == VT_I4 ? v.lVal : v.vt == VT_BOOL ? (v.boolVal ? 1 : 0) : -99999;
    }
    long CallLong(const std::wstring& name, std::vector<VARIANT> args = {}) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(host.Call(name, std::move(args), &v), S_OK) << vek::text::WideToUtf8(name);
        // Stricter than GetLong: only a VT_I4 result counts, so a method answering with a boolean
        // would be noticed.
        const long value = v.vt == VT_I4 ? v.lVal : -99999;
        VariantClear(&v);
        return value;
    }
    std::wstring CallText(const std::wstring& name) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(host.Call(name, {}, &v), S_OK);
        std::wstring text = v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal) : L"?";
        VariantClear(&v);
        return text;
    }
    void Put(const std::wstring& name, VARIANT value) {
        EXPECT_EQ(host.Put(name, value), S_OK) << vek::text::WideToUtf8(name);
        // Put takes over the value, so that Text(...) can be written in the call without a leak.
        VariantClear(&value);
    }
    // Null when there is no control, when it has no IOleWindow or when it has no window yet. The
    // interface is released at once; the handle does not depend on it.
    HWND ControlWindow() {
        HWND hwnd = nullptr;
        IOleWindow* window = nullptr;
        if (host.Control() &&
            SUCCEEDED(host.Control()->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) {
            window->GetWindow(&hwnd);
            window->Release();
        }
        return hwnd;
    }
    // Opens and plays the file; true once the control reports playing.
    bool PlayFile(const std::string& path) {
        Put(L"Url", Text(Wide(path)));
        // The events are counted before play is called, so that the state 4 of an earlier file
        // cannot be taken for this one.
        const size_t from = host.events.size();
        EXPECT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        return host.WaitForEvent(L"VekxState", std::vector<LONG>{4}, 15000, from);
    }
    // Gives an event as its name and its numbers, for example "VekxState 4", starting at the index
    // given. Tests note the number of events first to see only the new ones.
    std::vector<std::wstring> EventTexts(size_t from = 0) const {
        std::vector<std::wstring> out;
        for (size_t i = from; i < host.events.size(); ++i) {
            std::wstring text = host.events[i].name;
            for (LONG a : host.events[i].args)
                text += L" " + std::to_wstring(a);
            out.push_back(text);
        }
        return out;
    }

    vekxhost::Host host;
};

// ------------------------------------------------------------ registration

TEST_F(VekxControl, RegistrationWritesTheClassKeysAndTheCategories) {
    // The category manager is registered as a class object just for the call of RegisterModule,
    // which looks for it to write the categories. The next test leaves it out and gets none.
    IClassFactory* manager = vek::com::CreateCategoryManagerFactory();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_StdComponentCategoriesMgr, manager, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    ASSERT_EQ(host.RegisterModule(), S_OK);
    // The registration is taken back first, then the test's own reference is dropped.
    CoRevokeClassObject(cookie);
    manager->Release();

    const std::wstring key = kControlKey;
    EXPECT_EQ(RegString(key), L"VekPlayerX Control");
    EXPECT_EQ(RegString(key + L"\\InprocServer32"), ModulePath());
    EXPECT_EQ(RegString(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(RegString(key + L"\\ProgID"), L"VEKX.VekXCtrl.1");
    EXPECT_EQ(RegString(key + L"\\MiscStatus\\1"), L"131473");
    EXPECT_EQ(RegString(key + L"\\TypeLib"), L"{819278E9-A7DE-4D55-83E7-E7FDD1A183FE}");
    EXPECT_EQ(RegString(key + L"\\Version"), L"1.0");
    EXPECT_TRUE(KeyExists(key + L"\\Control"));
    EXPECT_EQ(RegString(L"VEKX.VekXCtrl.1\\CLSID"), L"{632CC9D6-5602-4854-AFD2-6EFC59177DE5}");
    const std::wstring scripting = L"{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
    const std::wstring initialising = L"{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
    EXPECT_EQ(RegString(L"Component Categories\\" + scripting, L"409"), L"Controls that are safely scriptable");
    EXPECT_EQ(RegString(L"Component Categories\\" + initialising, L"409"),
              L"Controls safely initializable from persistent data");
    EXPECT_TRUE(KeyExists(key + L"\\Implemented Categories\\" + scripting));
    EXPECT_TRUE(KeyExists(key + L"\\Implemented Categories\\" + initialising));

    // A container finds the module by ProgID.
    host.UnloadModule();
    // The module was unloaded above, so this load has to go through the keys just written, from
    // the ProgID over the class id to the module's path. It must come before the unregistering
    // below.
    ASSERT_TRUE(host.LoadByProgId(L"VEKX.VekXCtrl.1"));
    ASSERT_EQ(host.Create(kControl), S_OK);
    host.Destroy();

    // Unregistering removes the class and the ProgID; the categories stay.
    ASSERT_EQ(host.UnregisterModule(), S_OK);
    EXPECT_FALSE(KeyExists(key));
    EXPECT_FALSE(KeyExists(L"VEKX.VekXCtrl.1"));
    EXPECT_TRUE(KeyExists(L"Component Categories\\" + scripting));
}

TEST_F(VekxControl, RegistrationWithoutACategoryManagerStillSucceeds) {
    // Removes what an earlier registration may have left. Otherwise old categories could be found
    // below and fail the test.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kControlKey);
    ASSERT_EQ(host.RegisterModule(), S_OK);
    EXPECT_EQ(RegString(std::wstring(kControlKey) + L"\\InprocServer32"), ModulePath());
    // The missing manager costs only the categories; the class itself is registered in full.
    EXPECT_FALSE(KeyExists(std::wstring(kControlKey) + L"\\Implemented Categories"));
    host.UnregisterModule();
}

TEST_F(VekxControl, ClassObjectsAndUnload) {
    IClassFactory* factory = nullptr;
    // {11111111-2222-3333-4444-555555555555}
    const GUID foreign = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    // An unknown class is refused, and the pointer stays null so that nobody releases it.
    EXPECT_EQ(host.GetClassObject(foreign, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    auto get = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(KeepModule(), "DllGetClassObject"));
    auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(KeepModule(), "DllCanUnloadNow"));
    ASSERT_TRUE(get && canUnload);
    EXPECT_EQ(get(kControl, IID_IClassFactory, nullptr), E_POINTER);
    // The count belongs to the module, which stays mapped between tests. A control or factory left
    // over by another test would already show here.
    EXPECT_EQ(canUnload(), S_OK);
    ASSERT_EQ(host.GetClassObject(kControl, &factory), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE); // a factory held keeps the module
    // The lock is counted by the module, not by this factory, so it outlives the release on the
    // next line.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE); // so does a lock
    // A second factory takes the lock off, which works because the lock is not bound to the object
    // that set it.
    ASSERT_EQ(host.GetClassObject(kControl, &factory), S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    EXPECT_EQ(canUnload(), S_OK);
    Make();
    // Now the living control alone keeps the module.
    EXPECT_EQ(canUnload(), S_FALSE);
    EXPECT_EQ(host.Destroy(), S_OK);
}

TEST_F(VekxControl, ObjectSafetyAnswers) {
    Make();
    IObjectSafety* safety = nullptr;
    ASSERT_EQ(host.Control()->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
    struct Case {
        const GUID* iid;
        DWORD mask, enabled;
        HRESULT expected;
    };
    const GUID unknownIid = {0x12345678, 0x1, 0x2, {0, 0, 0, 0, 0, 0, 0, 1}};
    // The mask says which bits are meant, the second number how they shall stand. Only bits 1 and
    // 2 are supported, and they can only be asked on: 1/0 wants one off, 4/4 names a foreign bit,
    // 3/1 leaves bit 2 off, and all three fail. An interface the control lacks is refused before
    // the bits matter.
    const Case cases[] = {
        {&IID_IDispatch, 3, 3, S_OK},          {&IID_IDispatch, 1, 1, S_OK},
        {&IID_IDispatch, 1, 0, E_FAIL},        {&IID_IDispatch, 4, 4, E_FAIL},
        {&IID_IDispatch, 3, 1, E_FAIL},        {&IID_IPersistPropertyBag, 2, 2, S_OK},
        {&unknownIid, 3, 3, E_NOINTERFACE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, c.mask, c.enabled), c.expected)
            << c.mask << "/" << c.enabled;
    // Both start at 0, so the 3 found afterwards was written by the call, although it answers
    // E_NOINTERFACE.
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(unknownIid, &supported, &enabled), E_NOINTERFACE);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 3u);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistStreamInit, &supported, &enabled), S_OK);
    safety->Release();
}

// ------------------------------------------------------------ dispatch

TEST_F(VekxControl, PropertiesAsAPageSeesThem) {
    Make();
    EXPECT_EQ(GetText(L"Version"), L"1, 2, 0, 451");
    EXPECT_EQ(GetText(L"UiMode"), L"-mode:normal");
    EXPECT_EQ(GetLong(L"Enabled"), 1);
    EXPECT_EQ(GetLong(L"Balance"), 50);
    // With nothing open the sizes are -1, the format is empty and the state is 0. Other tests use
    // these values to tell that nothing was opened or that everything was closed.
    EXPECT_EQ(CallLong(L"GetVideoWidth"), -1);
    EXPECT_EQ(CallLong(L"GetVideoHeight"), -1);
    EXPECT_EQ(CallText(L"GetMediaFormat"), L"");
    EXPECT_EQ(CallLong(L"GetPlayState"), 0);
    EXPECT_EQ(GetText(L"CurrentPositionString"), L"00:00:00");
    EXPECT_EQ(CallLong(L"Command", {Text(L"anything")}), 0);
    EXPECT_EQ(CallLong(L"CapImageFile", {Text(L"a.jpg")}), static_cast<long>(E_FAIL)); // nothing plays

    // Read-only ones change nothing.
    for (const wchar_t* name : {L"Version", L"Duration", L"DurationString", L"CurrentPositionString"}) {
        VARIANT before = Get(name);
        // The put itself reports success, which Put checks; only the value must not move.
        Put(name, Text(L"12"));
        VARIANT after = Get(name);
        EXPECT_EQ(before.vt, after.vt);
        // Compared by type, since the four properties are texts and numbers, and a text has to be
        // compared by content and not by pointer.
        if (before.vt == VT_BSTR) { EXPECT_EQ(std::wstring(before.bstrVal), std::wstring(after.bstrVal)); }
        if (before.vt == VT_R8) { EXPECT_EQ(before.dblVal, after.dblVal); }
        VariantClear(&before);
        VariantClear(&after);
    }
    // Sizes: 0, 1, 2 only.
    Put(L"SubtitleSize", Long(1));
    EXPECT_EQ(GetLong(L"SubtitleSize"), 1);
    Put(L"SubtitleSize", Long(3));
    // Still 1 after the 3: the value is refused, not cut down to the largest size, which would
    // give 2.
    EXPECT_EQ(GetLong(L"SubtitleSize"), 1);
    Put(L"SubtitleSize", Long(2));
    EXPECT_EQ(GetLong(L"SubtitleSize"), 2);
    Put(L"Balance", Long(7));
    EXPECT_EQ(GetLong(L"Balance"), 7);
    // The speaker mode starts as the settings' and takes no negative value.
    EXPECT_EQ(GetLong(L"SpeakerMode"), 2);
    Put(L"SpeakerMode", Long(5));
    EXPECT_EQ(GetLong(L"SpeakerMode"), 5);
    Put(L"SpeakerMode", Long(-1));
    // The -1 leaves the 5 stored before it.
    EXPECT_EQ(GetLong(L"SpeakerMode"), 5);
    // A rate or a position that is no number changes nothing.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0, 0.0}) {
        // Zero and negative rates are refused like the ones that are no numbers. The put succeeds
        // all the same, so a script sees no error.
        Put(L"Rate", Double(bad));
        EXPECT_EQ(GetDouble(L"Rate"), 1.0) << bad;
    }
    for (double bad : {std::nan(""), -std::numeric_limits<double>::infinity(), 1e300, 9.3e11}) {
        // Too large counts as no position either. In units of 100 nanoseconds 9.3e11 seconds are
        // 9.3e18, just above the largest signed 64-bit number, about 9.22e18.
        Put(L"CurrentPosition", Double(bad));
        EXPECT_EQ(GetDouble(L"CurrentPosition"), 0.0) << bad;
    }
    Put(L"Rate", Double(1.5)); // stored although nothing plays
    EXPECT_EQ(GetDouble(L"Rate"), 1.5);
    // Script callers pass texts for numbers and numbers for booleans.
    Put(L"Volume", Text(L"30"));
    // The text was converted when it was stored: GetLong would give -99999 for a value that is
    // still a text.
    EXPECT_EQ(GetLong(L"Volume"), 30);
    Put(L"Mute", Long(1));
    EXPECT_EQ(GetLong(L"Mute"), 1);
}

TEST_F(VekxControl, ParamsAndPersistence) {
    // Parameters are texts, as in a page. The control converts them to the number and boolean
    // types of its properties.
    Make({{L"Url", L"/nowhere/x.mp4"}, {L"Volume", L"20"}, {L"StretchToFit", L"true"}, {L"Balance", L"9"}});
    EXPECT_EQ(GetText(L"Url"), L"/nowhere/x.mp4");
    EXPECT_EQ(GetLong(L"Volume"), 20);
    EXPECT_EQ(GetLong(L"StretchToFit"), 1);
    EXPECT_EQ(GetLong(L"Balance"), 9);

    IPersistStreamInit* persist = nullptr;
    ASSERT_EQ(host.Control()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    IStream* stream = nullptr;
    // The memory behind the stream belongs to it and goes with its last reference.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    STATSTG stat{};
    // The flag asks for no name, which would otherwise have to be freed here.
    stream->Stat(&stat, 1);
    const ULONG size = static_cast<ULONG>(stat.cbSize.QuadPart);
    std::vector<BYTE> bytes(size);
    LARGE_INTEGER zero{};
    // Saving left the position at the end, so reading without this step would give nothing.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(bytes.data(), size, &got);
    stream->Release();
    persist->Release();

    // A fresh control takes the saved state back; every shortened copy is
    // refused and leaves the defaults.
    host.Destroy();
    Make();
    ASSERT_EQ(host.Control()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    // Cut to nothing, within the first bytes, in the middle and one byte short. Even the last one,
    // where nearly all values are present, must leave Volume and Url at their defaults, so a load
    // must not apply a part of the state.
    for (ULONG cut : {0u, 3u, 8u, size / 2, size - 1}) {
        IStream* part = SHCreateMemStream(bytes.data(), cut);
        EXPECT_EQ(persist->Load(part), STG_E_READFAULT) << cut;
        part->Release();
        EXPECT_EQ(GetLong(L"Volume"), 50) << cut;
        EXPECT_EQ(GetText(L"Url"), L"") << cut;
    }
    IStream* whole = SHCreateMemStream(bytes.data(), size);
    // The same control that refused the shortened copies takes the whole one.
    EXPECT_EQ(persist->Load(whole), S_OK);
    whole->Release();
    persist->Release();
    EXPECT_EQ(GetText(L"Url"), L"/nowhere/x.mp4");
    EXPECT_EQ(GetLong(L"Volume"), 20);
    EXPECT_EQ(GetLong(L"Balance"), 9);
    EXPECT_EQ(GetLong(L"StretchToFit"), 1);
}

// ------------------------------------------------------------ playback

TEST_F(VekxControl, PlaysToTheEndWithItsEvents) {
    const std::string path = ShortMp4();
    if (path.empty()) GTEST_SKIP() << "ffmpeg";
    Make();
    ASSERT_TRUE(PlayFile(path));
    EXPECT_EQ(CallLong(L"GetVideoWidth"), 160);
    EXPECT_EQ(CallLong(L"GetVideoHeight"), 120);
    EXPECT_EQ(CallText(L"GetMediaFormat"), L"mp4");
    // The length is that of the encoded streams, whose frames need not end exactly at one second.
    EXPECT_NEAR(GetDouble(L"Duration"), 1.0, 0.1);
    EXPECT_EQ(GetText(L"DurationString"), L"00:00:01");
    // The engine's end message raises EndOfStream and then VekxState 0, see
    // EngineNotificationsBecomeEvents; both belong to the expected list.
    ASSERT_TRUE(host.WaitForEvent(L"EndOfStream", 20000));
    const std::vector<std::wstring> events = EventTexts();
    const std::vector<std::wstring> expected = {L"VekxState 1", L"VekxState 2", L"VekxState 4", L"EndOfStream 0",
                                                L"VekxState 0"};
    // Only the first five events are compared. The smaller of the two counts keeps the range
    // within the list when fewer came, and the comparison then fails.
    EXPECT_EQ(std::vector<std::wstring>(events.begin(), events.begin() + std::min(events.size(), expected.size())),
              expected);
    // stop, pause and play through the same graph.
    EXPECT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
    // The media is still open after its end: stop leads to state 2 and pause to state 3, not back
    // to 0.
    EXPECT_EQ(CallLong(L"GetPlayState"), 2);
    EXPECT_EQ(host.Call(L"pause", {}, nullptr), S_OK);
    EXPECT_EQ(CallLong(L"GetPlayState"), 3);
}

TEST_F(VekxControl, AutoStartPlaysTheParamUrl) {
    const std::string path = ShortMp4();
    if (path.empty()) GTEST_SKIP() << "ffmpeg";
    Make({{L"Url", Wide(path)}, {L"AutoStart", L"true"}});
    EXPECT_EQ(CallLong(L"GetPlayState"), 0); // not before the page has loaded
    ASSERT_TRUE(host.WaitForEvent(L"VekxState", 10000));
    // The file lasts a second and may be over between two looks at the state, so a last event of
    // EndOfStream counts as having played.
    ASSERT_TRUE(host.PumpUntil([&] { return CallLong(L"GetPlayState") >= 4 || !host.events.empty() &&
                                            host.events.back().name == L"EndOfStream"; },
                               10000));
}

TEST_F(VekxControl, KeysDriveThePlayer) {
    const std::string path = ShortMp4();
    if (path.empty()) GTEST_SKIP() << "ffmpeg";
    Make();
    // A known start for the volume keys below, which move it in steps of 5: one up gives 55, two
    // down from there give 45.
    Put(L"Volume", Long(50));
    Put(L"Url", Text(Wide(path)));
    host.Key(VK_SPACE); // opens and plays the Url
    ASSERT_TRUE(host.PumpUntil([&] { return CallLong(L"GetPlayState") == 4; }, 10000));
    // With media open the same key pauses instead of opening.
    host.Key(VK_SPACE);
    EXPECT_EQ(CallLong(L"GetPlayState"), 3);
    host.Key('M');
    EXPECT_EQ(GetLong(L"Mute"), 1);
    host.Key('M');
    EXPECT_EQ(GetLong(L"Mute"), 0);
    host.Key(VK_UP);
    EXPECT_EQ(GetLong(L"Volume"), 55);
    host.Key(VK_DOWN);
    host.Key(VK_DOWN);
    EXPECT_EQ(GetLong(L"Volume"), 45);
    HWND window = ControlWindow();
    SendMessageW(window, WM_COMMAND, 32782, 0); // close all
    // A width of -1 is what a control with nothing open answers, so the command has closed the
    // file.
    EXPECT_EQ(CallLong(L"GetVideoWidth"), -1);
    EXPECT_EQ(SendMessageW(window, WM_MOUSEWHEEL, 0, 0), TRUE);
}

// A click into the control gives it the keyboard: a key typed after it reaches
// the control, not the page. Over the video the click lands on the control (the
// video window takes no mouse); over the control panel, on the skin window,
// which passes a click on its plain parts to the control and keeps a click on
// one of its buttons.
TEST_F(VekxControl, AClickIntoTheControlGivesItTheKeys) {
    Make();
    HWND window = ControlWindow();
    ASSERT_TRUE(window);
    RECT rect{};
    GetWindowRect(window, &rect);
    // The points are screen coordinates measured from the control's edges. For a control from
    // (0,0) to (320,240) they are (160,80) for the video, (160,234) for the panel and (62,224) for
    // the button.
    const LONG x = (rect.left + rect.right) / 2;
    struct Case {
        const char* name;
        POINT point;
        bool onChild;
    };
    const Case cases[] = {{"video", {x, rect.top + (rect.bottom - rect.top) / 3}, false},
                          {"control panel", {x, rect.bottom - 6}, true},
                          {"stop button", {rect.left + 62, rect.bottom - 16}, true}};
    long mute = GetLong(L"Mute");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The focus is put on the page first; the check below makes sure that a focus found on the
        // control later comes from the click.
        SetFocus(host.Window());
        host.Pump(50);
        ASSERT_NE(GetFocus(), window);
        HWND under = WindowFromPoint(c.point);
        // Confirms which window the click will hit: the control itself over the video, a child
        // window of it over the panel and its button.
        EXPECT_EQ(under != window && IsChild(window, under), c.onChild);
        INPUT click[3] = {};
        click[0].type = click[1].type = click[2].type = INPUT_MOUSE;
        // Absolute positions run over 65536 steps for the screen's width. The division rounds
        // down, and the added 1 keeps the way back from landing a pixel short: on a screen 1000
        // wide, x = 100 gives 6553, which maps back to 99, while 6554 maps to 100.
        click[0].mi.dx = static_cast<LONG>(c.point.x * 65536LL / GetSystemMetrics(SM_CXSCREEN)) + 1;
        click[0].mi.dy = static_cast<LONG>(c.point.y * 65536LL / GetSystemMetrics(SM_CYSCREEN)) + 1;
        click[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        // The button events carry no position; they act where the move before them left the
        // pointer.
        click[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        click[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        ASSERT_EQ(SendInput(3, click, sizeof(INPUT)), 3u);
        host.Pump(100);
        // The focus must be on the control itself, also when the click landed on its child window.
        EXPECT_EQ(GetFocus(), window);
        INPUT key[2] = {};
        key[0].type = key[1].type = INPUT_KEYBOARD;
        key[0].ki.wVk = key[1].ki.wVk = 'M';
        key[1].ki.dwFlags = KEYEVENTF_KEYUP;
        ASSERT_EQ(SendInput(2, key, sizeof(INPUT)), 2u);
        host.Pump(100);
        // M switches the mute over, so the expected value is the opposite of the one before the
        // click. It is read again afterwards, and the next case starts from what is really set.
        EXPECT_EQ(GetLong(L"Mute"), 1 - mute) << "the key after the click did not reach the control";
        mute = GetLong(L"Mute");
    }
}

// The About box is modal: the call returns once the box is closed.
HWND g_aboutSeen = nullptr;
// Runs from the box's own message loop, while the test still waits in the AboutBox call. It does
// nothing until the box exists, then stops its timer and posts the OK, so that the box closes
// after this callback has returned.
void CALLBACK CloseAboutBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = FindWindowW(nullptr, L"About VekX...");
    if (!box) return;
    KillTimer(nullptr, id);
    g_aboutSeen = box;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(VekxControl, AboutBoxIsModal) {
    Make();
    g_aboutSeen = nullptr;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseAboutBox);
    EXPECT_EQ(host.Call(L"AboutBox", {}, nullptr), S_OK);
    // Needed when the box never came up and the callback did not stop the timer itself.
    KillTimer(nullptr, timer);
    ASSERT_NE(g_aboutSeen, nullptr);
    // The box was seen and is gone by the time the call has returned, which is what makes it
    // modal.
    EXPECT_FALSE(IsWindow(g_aboutSeen));
}

TEST_F(VekxControl, ContextMenuOnlyWhenThePageAllowsIt) {
    Make();
    HWND window = ControlWindow();
    // The record of menus shown runs on, so the test compares with the count at its start.
    const size_t before = vek::ui::testing::MenusShown().size();
    Put(L"EnableContextMenu", Bool(false));
    SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(10, 10));
    EXPECT_EQ(vek::ui::testing::MenusShown().size(), before);
    Put(L"EnableContextMenu", Bool(true));
    // The choice has to be queued before the message: SendMessageW returns only after the menu has
    // been handled.
    vek::ui::testing::QueueMenuChoice(32773); // Mute
    SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(10, 10));
    const auto shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), before + 1);
    const std::vector<std::wstring> items = shown.back().items;
    ASSERT_EQ(items.size(), 9u);
    // Only the beginning is compared, because an item's text goes on after its label, with its
    // state behind the last bar.
    EXPECT_EQ(items.front().substr(0, 10), L"Play/Pause");
    EXPECT_EQ(items.back().substr(0, 13), L"About VekX...");
    EXPECT_EQ(GetLong(L"Mute"), 1);
    // The next one shows "Mute" checked, "Full Screen" not.
    const auto state = [](const std::wstring& item) { return item.substr(item.rfind(L'|') + 1); };
    ASSERT_NE(items[5].find(L"Mute"), std::wstring::npos);
    // The items were recorded before the choice took effect, so this first menu shows Mute without
    // the C that marks a checked item.
    EXPECT_EQ(state(items[5]).find(L'C'), std::wstring::npos);
    vek::ui::testing::QueueMenuChoice(0);
    SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(10, 10));
    const std::vector<std::wstring> again = vek::ui::testing::MenusShown().back().items;
    ASSERT_EQ(again.size(), 9u);
    // Mute was switched on by the first menu, and the second one has to reflect it. Item 6 is
    // "Full Screen", which was never switched on.
    EXPECT_NE(state(again[5]).find(L'C'), std::wstring::npos) << vek::text::WideToUtf8(again[5]);
    EXPECT_EQ(state(again[6]).find(L'C'), std::wstring::npos) << vek::text::WideToUtf8(again[6]);
}

TEST_F(VekxControl, FullScreenBeforeTheControlIsPlacedStaysOff) {
    // The last argument leaves the control created but not placed in the page. The put still
    // succeeds, and the property must read 0 afterwards.
    ASSERT_EQ(host.Create(kControl, {}, false), S_OK);
    Put(L"FullScreen", Long(1));
    EXPECT_EQ(GetLong(L"FullScreen"), 0) << "flagged full screen with no window to show";
}

TEST_F(VekxControl, FullScreenLeavesThePageAndComesBack) {
    Make();
    HWND window = ControlWindow();
    ASSERT_EQ(GetParent(window), host.Window());
    RECT before{};
    GetWindowRect(window, &before);
    Put(L"FullScreen", Long(1));
    EXPECT_EQ(GetLong(L"FullScreen"), 1);
    // In full screen the control is no longer a child of the page but a topmost window of its own;
    // everything changed here is checked again after the way back.
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT full{};
    GetWindowRect(window, &full);
    EXPECT_GT(full.right - full.left, before.right - before.left);
    SendMessageW(window, WM_CLOSE, 0, 0); // goes back, never closes
    EXPECT_EQ(GetLong(L"FullScreen"), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), host.Window());
    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Outside full screen Escape switches it on, so the control is full screen when it is
    // destroyed below.
    host.Key(VK_ESCAPE);
    EXPECT_EQ(GetLong(L"FullScreen"), 1);
    // A page that drops the control in full screen leaves no pop-up behind.
    host.Destroy();
    // The page's window is no longer its parent at this point, so the control has to destroy its
    // window itself.
    EXPECT_FALSE(IsWindow(window));
}

// The control keeps a private settings copy: a control's life, playing
// included, leaves the user's and the machine's registry as they were.
TEST_F(VekxControl, AControlsLifeChangesNoHive) {
    const std::string path = ShortMp4();
    if (path.empty()) GTEST_SKIP() << "ffmpeg";
    auto snapshot = [] {
        std::map<std::string, std::string> files;
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
            // Changes still held in memory are written out first, otherwise the file would not
            // show them.
            RegFlushKey(root);
            const std::filesystem::path file = vek::registry::HiveFile(root);
            // A hive without a file reads as an empty text. Should one be created during the
            // control's life, the snapshots differ.
            std::ifstream in(file, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The first line is the save's generation token.
            files[file.string()] = text.substr(std::min(text.size(), text.find('\n') + 1));
        }
        return files;
    };
    const auto before = snapshot();
    Make({{L"Volume", L"30"}, {L"Mute", L"true"}});
    ASSERT_TRUE(PlayFile(path));
    Put(L"Volume", Long(70));
    Put(L"RenderMode", Long(2));
    // The control is gone before the second snapshot, so anything it stores on its way out is
    // noticed as well.
    host.Destroy();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(VekxControl, MediaFormatNames) {
    struct Case {
        const char* file;
        std::vector<std::string> codec;
        const wchar_t* name;
    };
    // The name follows the content and not the file's ending: an .ogg with sound only is "ogg" and
    // one with video has no name, and a .wmv is reported as "asf".
    const Case cases[] = {
        {"vekx-f.avi", {"-c:v", "mpeg4", "-c:a", "mp2"}, L"avi"},
        {"vekx-f.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, L"mp4"},
        {"vekx-f.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, L"mkv"},
        {"vekx-f.ogg", {"-vn", "-c:a", "libvorbis"}, L"ogg"},
        {"vekx-f.wmv", {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"}, L"asf"},
        {"vekx-f.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, L"ts"},
        // Kinds the page has no name for.
        {"vekx-t.ogg", {"-c:v", "libtheora", "-c:a", "libvorbis"}, L""},
        {"vekx-f.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, L""},
    };
    Make();
    std::vector<std::pair<std::string, const wchar_t*>> files;
    for (const Case& c : cases) {
        std::vector<std::string> args = AvInput(0.5);
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        const std::string path = Media(c.file, args);
        // A format that could not be made here is left out, and the others are still tested.
        if (!path.empty()) files.emplace_back(path, c.name);
    }
    // An AVI whose index is cut short.
    if (!files.empty() && files[0].second == std::wstring(L"avi")) {
        // The AVI is the first entry only if it could be made, which the condition above checks.
        // The last 64 bytes are taken off a copy, so the intact file keeps its own case.
        const std::string cut = files[0].first + ".cut.avi";
        std::filesystem::copy_file(files[0].first, cut, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 64);
        // The copy has just been written and would count as still growing, so it is given an older
        // time as in Media.
        std::filesystem::last_write_time(cut, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        files.emplace_back(cut, L"avix");
    }
    for (const auto& [path, name] : files) {
        Put(L"Url", Text(Wide(path)));
        EXPECT_EQ(host.Call(L"pause", {}, nullptr), S_OK);
        EXPECT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        // The result of the wait is not checked: if the file does not open in time, the format
        // name on the next line is wrong and names the file.
        host.PumpUntil([&] { return CallLong(L"GetPlayState") >= 2; }, 10000);
        EXPECT_EQ(CallText(L"GetMediaFormat"), name) << path;
        EXPECT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
    }
}

TEST_F(VekxControl, EngineNotificationsBecomeEvents) {
    Make();
    HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);
    // Registering the same text gives the same message number everywhere in the session, so the
    // test can send the engine's messages to the control without an engine.
    const UINT state = RegisterWindowMessageW(L"WM_VEK_PBSTATE");
    const UINT eof = RegisterWindowMessageW(L"WM_VEK_PBEOF");
    const UINT error = RegisterWindowMessageW(L"WM_VEK_PBERROR");
    const UINT network = RegisterWindowMessageW(L"WM_YNF_ERROR");
    const UINT errorMessage = RegisterWindowMessageW(L"WM_VEK_ERRORMSG");
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::vector<std::wstring> events;
    };
    const Case cases[] = {
        {state, 5, 0, {L"VekxState 5"}},    // buffering at 0 %: no text, still the event
        {state, 5, 40, {L"VekxState 5"}},
        {state, 3, 0, {L"VekxState 3"}},
        {state, 9, 0, {L"VekxState 9"}},
        {eof, 0, 0, {L"EndOfStream 0", L"VekxState 0"}},
        {error, 0x1234, 0, {L"VekxError 4660"}},
        {network, 4355, 0, {}},             // no box, media stays
        {errorMessage, 257, 0, {}},         // no dialog given: nothing
        {errorMessage, 0, 0, {}},
    };
    // SendMessageW returns when the control has handled the message, so the events can be compared
    // without pumping. The first parameter becomes the event's number, 0x1234 as 4660; the
    // percentage in the second one does not appear.
    for (const Case& c : cases) {
        const size_t from = host.events.size();
        SendMessageW(window, c.message, c.wParam, c.lParam);
        EXPECT_EQ(EventTexts(from), c.events) << c.message << " " << c.wParam;
    }
}

TEST_F(VekxControl, HandlersMayReleaseTheControl) {
    const std::string path = ShortMp4();
    if (path.empty()) GTEST_SKIP() << "ffmpeg";
    Make();
    // The page drops the control from inside its first state event.
    host.onEvent = [&](const vekxhost::Event& event) {
        if (event.name == L"VekxState") {
            host.onEvent = nullptr;
            host.Destroy();
        }
    };
    Put(L"Url", Text(Wide(path)));
    // The result is not checked, because the control may be gone when the call returns.
    host.Call(L"play", {}, nullptr);
    host.PumpUntil([&] { return host.Control() == nullptr; }, 10000);
    EXPECT_EQ(host.Control(), nullptr);
    // Messages still on their way to the destroyed control are handled here, within the test.
    host.Pump(200);
}

TEST_F(VekxControl, TwoControlsInOneContainerProcess) {
    const std::string path = ShortMp4();
    if (path.empty()) GTEST_SKIP() << "ffmpeg";
    vekxhost::Host second;
    // The second container takes its own reference on the same module, so both controls share its
    // code and its global data.
    ASSERT_TRUE(second.LoadModule(ModulePath(), false));
    ASSERT_EQ(second.Create(kControl), S_OK);
    Make();
    ASSERT_TRUE(PlayFile(path));
    VARIANT state;
    VariantInit(&state);
    ASSERT_EQ(second.Call(L"GetPlayState", {}, &state), S_OK);
    // The second control stays at 0 and hears no event while the first one plays: state and events
    // belong to one control.
    EXPECT_EQ(state.lVal, 0);
    EXPECT_TRUE(second.events.empty());
    second.Destroy();
    // Destroying the other control must not close this one's media.
    EXPECT_EQ(CallText(L"GetMediaFormat"), L"mp4");
}

// ------------------------------------------------------------ playlists

class VekxPlaylists : public VekxControl {
protected:
    std::wstring Write(const std::string& name, const std::string& text) {
        const std::string path = (std::filesystem::temp_directory_path() / name).string();
        // The stream is a temporary that is closed at the end of the statement, so the file is
        // complete before its path is used. Binary mode keeps the line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return Wide(path);
    }
};

TEST_F(VekxPlaylists, UrlTakesTheFirstEntry) {
    Make();
    struct Case {
        const char* file;
        std::string text;
        std::wstring expected; // empty: Url stays as set
    };
    // Tags and attributes are found in any case. An entry without an address is passed over, and
    // one inside a repeat counts, so the second list gives x.wmv. The INI form gives Ref1. The
    // last three keep the list's own address: one has only a Ref2, one is an .m3u, one has no
    // entry.
    const Case cases[] = {
        {"vekx-a.asx", "<ASX version=\"3.0\"><Entry><ref HREF=\"http://h/one.wmv\"/></Entry>"
                       "<entry><ref href=\"http://h/two.wmv\"/></entry></ASX>",
         L"http://h/one.wmv"},
        {"vekx-b.asx", "<asx><entry><ref/></entry><repeat><entry><ref Href=\"x.wmv\"/></entry></repeat>"
                       "<entry><ref href=\"never.wmv\"/></entry></asx>",
         L"x.wmv"},
        {"vekx-c.asx", "[Reference]\r\nRef1=mms://h/a.asf\r\nRef3=mms://h/c.asf\r\n", L"mms://h/a.asf"},
        {"vekx-d.asf", "  [reference]\nRef2=http://h/b\n", L""},
        {"vekx-e.m3u", "http://h/a.mp3\n", L""},
        {"vekx-f.asx", "<asx></asx>", L""},
    };
    for (const Case& c : cases) {
        const std::wstring path = Write(c.file, c.text);
        Put(L"Url", Text(path));
        // A local list is read during the put, so the new address is there at once; a remote one
        // needs the pumping of the next test.
        EXPECT_EQ(GetText(L"Url"), c.expected.empty() ? path : c.expected) << c.file;
    }
}

TEST_F(VekxPlaylists, RemoteListsAreReadInTheBackground) {
    nettest::HttpServer server([](const nettest::HttpRequest& request, nettest::Peer& peer) {
        if (request.target == "/list.asx")
            peer.Respond(200, "<asx><entry><ref href=\"http://h/remote.wmv\"/></entry></asx>");
        else if (request.target == "/big.asx")
            peer.Respond(200, "<asx>" + std::string(5 * 1024 * 1024, ' ') + "</asx>");
        else
            peer.Respond(200, std::string(4096, '\x47'));
    });
    Make();
    // The list is read in the background: the address is taken when it is in.
    Put(L"Url", Text(server.WideUrl("/list.asx")));
    EXPECT_TRUE(host.PumpUntil([&] { return GetText(L"Url") == L"http://h/remote.wmv"; }, 20000));
    // What stays as put: the control's own test (tests/vekx), which sees when the check has ended.
}

// ------------------------------------------------------------ hostile pages

TEST_F(VekxControl, HostileUrlsOpenNothing) {
    Make();
    // The zero is added as a character of its own, since a literal would end there. Cut at the
    // zero, the text would name another file than the one its ending suggests.
    const std::wstring withNul = std::wstring(L"/etc/passwd") + L'\0' + L".mp4";
    const std::wstring huge(1024 * 1024, L'a');
    for (const std::wstring& url : {withNul, huge}) {
        Put(L"Url", Text(url));
        // The address is kept whole, zero included, because GetText goes by the stored length.
        EXPECT_EQ(GetText(L"Url"), url);
        // The call reports success although nothing opens; state and format tell that nothing did.
        EXPECT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        EXPECT_EQ(CallLong(L"GetPlayState"), 0);
        EXPECT_EQ(CallText(L"GetMediaFormat"), L"");
    }
}

TEST_F(VekxControl, CapturesGoOnlyToNewFilesInThePicturesFolder) {
    const std::string path = ShortMp4();
    if (path.empty()) GTEST_SKIP() << "ffmpeg";
    wchar_t pictures[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES | CSIDL_FLAG_CREATE, nullptr, 0, pictures), S_OK);
    const std::filesystem::path folder = std::filesystem::path(std::wstring(pictures)) / L"VekX";
    std::filesystem::create_directories(folder);
    // A file of the user's that is already there under the name asked for later.
    std::ofstream(folder / "keep.jpg") << "mine";
    Make();
    const std::wstring source = Wide(path);
    // An absolute path, a way upwards, a subfolder, a hidden name, endings that are not taken and
    // an empty name. The call answers 0 for each, while an accepted capture answers 1.
    for (const wchar_t* bad : {L"/home/x/.bashrc", L"../a.jpg", L"sub/a.jpg", L".hidden.jpg", L"a.txt", L"a.bmp", L""}) {
        EXPECT_EQ(CallLong(L"AsyncCapture", {Text(source), Text(bad), Long(0)}), 0) << vek::text::WideToUtf8(bad);
    }
    EXPECT_FALSE(std::filesystem::exists("/home/x/.bashrc"));
    EXPECT_EQ(CallLong(L"AsyncCapture", {Text(source), Text(L"keep.jpg"), Long(0)}), 1);
    // The capture is made in the background. The name is taken, so the picture goes to a numbered
    // one beside it.
    host.PumpUntil([&] { return std::filesystem::exists(folder / "keep (2).jpg"); }, 10000);
    std::ifstream kept(folder / "keep.jpg");
    std::string content;
    std::getline(kept, content);
    // The old file still has its own content, so the capture did not write over it.
    EXPECT_EQ(content, "mine");
    EXPECT_TRUE(std::filesystem::exists(folder / "keep (2).jpg"));
    // The other media stays open, muted and paused.
    EXPECT_EQ(CallLong(L"GetPlayState"), 3);
    EXPECT_EQ(GetLong(L"Mute"), 1);
    // Media is open now, so unlike in PropertiesAsAPageSeesThem the failure is due to the name.
    // The result is a signed number, hence the cast: E_FAIL is 0x80004005, or -2147467259.
    EXPECT_EQ(CallLong(L"CapImageFile", {Text(L"../../x.jpg")}), static_cast<long>(E_FAIL));
}

} // namespace vekxcontroltest

namespace vekxcontroltest {
// Threads the engine started for the controls (graph, reader, decoder pools)
// wind down after the last control is gone; the run ends once they have.
class SettleEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        // At most 100 rounds of up to 20 ms, about two seconds. From the twelfth round on, a round
        // in which the number of threads does not change ends the wait, so a thread that stays for
        // good does not cost the full time.
        for (int i = 0; i < 100 && ThreadCount() > 1; ++i) {
            const int before = ThreadCount();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            if (ThreadCount() == before && i > 10) break;
        }
    }
    static int ThreadCount() {
        std::error_code error;
        int count = 0;
        // The folder has one entry for each thread of the process. An error ends the count with
        // what was found so far.
        for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            ++count;
        return count;
    }
};
// The environment has to be registered before the tests run, and initialising this constant does
// that before main. The test framework owns the object and deletes it.
const auto* const g_settle = ::testing::AddGlobalTestEnvironment(new SettleEnvironment);
} // namespace vekxcontroltest

namespace vekxcontroltest {

TEST_F(VekxControl, RegistrationWritesTheTypeLibraryKeys) {
    ASSERT_EQ(host.RegisterModule(), S_OK);
    const std::wstring lib = L"TypeLib\\{819278E9-A7DE-4D55-83E7-E7FDD1A183FE}";
    const std::wstring version = lib + L"\\1.0";
    EXPECT_EQ(RegString(version), L"VekX ActiveX Control module");
    EXPECT_EQ(RegString(version + L"\\FLAGS"), L"0");
    EXPECT_EQ(RegString(version + L"\\409\\win32"), ModulePath());
    const std::wstring path = ModulePath();
    // The help folder is the module's path up to its last slash, without the slash.
    EXPECT_EQ(RegString(version + L"\\HELPDIR"), path.substr(0, path.find_last_of(L'/')));
    struct Iface {
        const wchar_t* iid;
        const wchar_t* name;
    } interfaces[] = {{L"{64230EB9-9ADF-488F-8C59-522FD604A814}", L"_DVekX"},
                      {L"{46899D92-473E-413E-9F47-8D0765860AE9}", L"_DVekXEvents"}};
    for (const Iface& i : interfaces) {
        const std::wstring key = std::wstring(L"Interface\\") + i.iid;
        EXPECT_EQ(RegString(key), i.name);
        // The system's own marshaller for dispatch interfaces, so the module needs no proxy of its
        // own.
        EXPECT_EQ(RegString(key + L"\\ProxyStubClsid32"), L"{00020420-0000-0000-C000-000000000046}");
        EXPECT_EQ(RegString(key + L"\\TypeLib"), L"{819278E9-A7DE-4D55-83E7-E7FDD1A183FE}");
        EXPECT_EQ(RegString(key + L"\\TypeLib", L"Version"), L"1.0");
    }
    ASSERT_EQ(host.UnregisterModule(), S_OK);
    // The library and both interfaces go with the unregistering, unlike the component categories,
    // which stay.
    EXPECT_FALSE(KeyExists(lib));
    EXPECT_FALSE(KeyExists(std::wstring(L"Interface\\") + interfaces[0].iid));
    EXPECT_FALSE(KeyExists(std::wstring(L"Interface\\") + interfaces[1].iid));
}

TEST_F(VekxControl, TypeInformationAgreesWithTheDispatchInterface) {
    Make();
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(host.Control()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    UINT count = 0;
    ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    // There is a single type information, so index 0 is the only valid one.
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0x0409, &info), S_OK);
    ASSERT_TRUE(info);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, vekx::DIID__DVekX);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE);
    EXPECT_EQ(attr->cVars, 24);
    EXPECT_EQ(attr->cFuncs, 13);
    // The counts are copied because the attributes are released before the loops use them.
    const WORD vars = attr->cVars, funcs = attr->cFuncs;
    info->ReleaseTypeAttr(attr);

    // Every member the type information names is the dispatch interface's, by the same id.
    auto check = [&](MEMBERID id) {
        BSTR name = nullptr;
        UINT got = 0;
        // Room for one name only: a method's parameter names would follow its own, and only the
        // member's is wanted.
        ASSERT_EQ(info->GetNames(id, &name, 1, &got), S_OK);
        ASSERT_EQ(got, 1u);
        LPOLESTR names[] = {name};
        // Both ids start as -1, so a lookup that fails cannot pass for a match with a member.
        DISPID fromDispatch = DISPID_UNKNOWN;
        MEMBERID fromInfo = MEMBERID_NIL;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &fromDispatch), S_OK) << name;
        EXPECT_EQ(info->GetIDsOfNames(names, 1, &fromInfo), S_OK) << name;
        EXPECT_EQ(fromDispatch, id) << name;
        EXPECT_EQ(fromInfo, id) << name;
        SysFreeString(name);
    };
    for (UINT i = 0; i < vars; ++i) {
        VARDESC* var = nullptr;
        ASSERT_EQ(info->GetVarDesc(i, &var), S_OK);
        check(var->memid);
        // The type information declares Enabled as VT_I1, although reading it through the dispatch
        // interface gives a number or boolean variant that GetLong accepts.
        if (var->memid == vekx::kDispEnabled) EXPECT_EQ(var->elemdescVar.tdesc.vt, VT_I1);
        info->ReleaseVarDesc(var);
    }
    for (UINT i = 0; i < funcs; ++i) {
        FUNCDESC* func = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &func), S_OK);
        check(func->memid);
        if (func->memid == vekx::kDispAsyncCapture) {
            // The source, the file name and a number, with a number as the answer, as the capture
            // test calls it.
            EXPECT_EQ(func->cParams, 3);
            EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_I4);
        }
        info->ReleaseFuncDesc(func);
    }
    BSTR doc = nullptr;
    // MEMBERID_NIL asks about the interface itself and not about one of its members.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(doc), L"Dispatch interface for VekPlayerX Control");
    SysFreeString(doc);

    // Invoke goes to the control: nothing is open, so the width is -1.
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The type information calls the object it is given, so the answer has to be the one CallLong
    // gets for a control with nothing open.
    ASSERT_EQ(info->Invoke(dispatch, vekx::kDispGetVideoWidth, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, -1);
    // Both references are dropped before TearDown destroys the control and unloads the module.
    info->Release();
    dispatch->Release();
}

} // namespace vekxcontroltest
