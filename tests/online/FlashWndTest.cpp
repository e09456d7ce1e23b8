// The Flash host: without a player (this system) every creation fails and
// the host stays empty; with a stand-in player class registered in-process the
// host's calls, the colour order, the request text and script commands.

#include "online/browser/FlashWnd.h"

#include "online/browser/ShockwaveFlash.h"
#include "tests/online/FakeFlashPlayers.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/core/Folders.h"
#include "platform/user/UserLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using flashtest::FlashUnusedSlots;

// A stand-in player: records the host's calls and fires script commands at
// the one connected event sink.
class FakeFlashPlayer final : public FlashUnusedSlots, public IConnectionPointContainer, public IConnectionPoint {
public:
    // Reference counting and interface queries are not recorded, so the list holds just the player
    // calls, in call order, and one comparison checks both sequence and arguments.
    std::vector<std::wstring> calls;
    // Owns the reference that Advise obtained through QueryInterface, until Unadvise releases it.
    // Null means no connection.
    IDispatch* sink = nullptr;
    // Starts at 1 for the test's own object, so a balanced host brings the count back to 1, not 0.
    LONG refs = 1;

    // Several bases carry IUnknown, so each answer needs a cast to one named base. IUnknown goes
    // through IShockwaveFlash to give one stable identity pointer. The connection point is not
    // offered here; it is reached through FindConnectionPoint.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IShockwaveFlash))
            *object = static_cast<IShockwaveFlash*>(this);
        else if (IsEqualIID(riid, IID_IConnectionPointContainer))
            *object = static_cast<IConnectionPointContainer*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); } // lives on the stack
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // Records before judging, so a refused load still shows in the list. A null BSTR counts as an
    // empty string and is refused too.
    STDMETHOD(LoadMovie)(int layer, BSTR url) override {
        calls.push_back(L"LoadMovie " + std::to_wstring(layer) + L" " + (url ? url : L""));
        return url && url[0] ? S_OK : E_INVALIDARG;
    }
    STDMETHOD(Stop)() override {
        calls.push_back(L"Stop");
        return S_OK;
    }
    STDMETHOD(put_BackgroundColor)(long v) override {
        calls.push_back(L"BackgroundColor " + std::to_wstring(v));
        return S_OK;
    }
    STDMETHOD(put_AllowScriptAccess)(BSTR v) override {
        calls.push_back(std::wstring(L"AllowScriptAccess ") + (v ? v : L""));
        return S_OK;
    }
    // The response is a fresh BSTR that belongs to the caller, which has to free it.
    STDMETHOD(CallFunction)(BSTR request, BSTR* response) override {
        calls.push_back(std::wstring(L"CallFunction ") + (request ? request : L""));
        *response = SysAllocString(L"<string>ok</string>");
        return S_OK;
    }
    // IConnectionPointContainer / IConnectionPoint
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // The same object is container and connection point, so the reference handed out here also
    // counts in refs.
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) override {
        if (!IsEqualIID(riid, DIID_DShockwaveFlashEvents)) return CONNECT_E_NOCONNECTION;
        *point = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD(GetConnectionInterface)(IID*) override { return E_NOTIMPL; }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer**) override { return E_NOTIMPL; }
    // QueryInterface stores the sink together with its reference. A second Advise is refused while
    // one sink is connected.
    STDMETHOD(Advise)(IUnknown* unknown, DWORD* cookie) override {
        if (sink) return CONNECT_E_ADVISELIMIT;
        if (FAILED(unknown->QueryInterface(DIID_DShockwaveFlashEvents, reinterpret_cast<void**>(&sink)))) return E_FAIL;
        *cookie = 7;
        return S_OK;
    }
    // Gives back the reference taken in Advise. It records only a successful disconnect, with the
    // cookie Advise issued.
    STDMETHOD(Unadvise)(DWORD cookie) override {
        if (cookie != 7 || !sink) return CONNECT_E_NOCONNECTION;
        sink->Release();
        sink = nullptr;
        calls.push_back(L"Unadvise");
        return S_OK;
    }
    STDMETHOD(EnumConnections)(IEnumConnections**) override { return E_NOTIMPL; }

    // A sink must be connected, as the pointer is used unchecked. Automation passes arguments in
    // reverse, so command sits at index 1 and arguments at index 0. The strings stay owned here
    // and are freed after the call.
    void FireCommand(const wchar_t* command, const wchar_t* arguments) {
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[1].vt = VT_BSTR; // first argument last
        args[1].bstrVal = SysAllocString(command);
        args[0].vt = VT_BSTR;
        args[0].bstrVal = SysAllocString(arguments);
        DISPPARAMS params{args, nullptr, 2, 0};
        sink->Invoke(kDispIdFSCommand, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        VariantClear(&args[0]);
        VariantClear(&args[1]);
    }
};

// Joins both strings with a bar, so swapped arguments would show up in the comparison.
struct FlashCommandLog : CFlashEventReceive {
    std::vector<std::wstring> commands;
    void OnFSCommand(CFlashWnd*, const std::wstring& c, const std::wstring& a) override {
        commands.push_back(c + L"|" + a);
    }
};

HWND FlashParent() {
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

TEST(FlashHost, WithoutAFlashPlayerEveryCreationFails) {
    HWND parent = FlashParent();
    const RECT rect{0, 0, 50, 50};
    EXPECT_FALSE(IsFlashPlayerInstalled());
    CFlashWnd host;
    EXPECT_FALSE(host.Create(parent, rect));
    EXPECT_EQ(host.m_hWnd, nullptr); // no empty window left behind
    EXPECT_FALSE(host.CreateFromModule(parent, rect, vek::ProgramFolder() + L"flash7.ocx"));
    EXPECT_FALSE(host.CreateFromModule(parent, rect, L"/tmp/flash7.ocx"));
    EXPECT_FALSE(host.m_bCreated);
    EXPECT_FALSE(host.LoadMovie(L"file:///movie.swf"));
    // Returns nothing to check; the point is that the call does no harm on an empty host. The same
    // goes for closing twice below.
    host.SetBackgroundColor(0x112233);
    EXPECT_FALSE(host.CallFlashMainFunction(L"info"));
    host.Close();
    host.Close();
    DestroyWindow(parent);
}

TEST(FlashHost, DrivesAPlayerAndPassesItsScriptCommands) {
    FakeFlashPlayer player;
    DWORD cookie = 0;
    // The factory hands out this stack object, so references the host takes land in player.refs.
    // It captures player by reference, so the class has to be revoked before player goes out of
    // scope.
    ASSERT_EQ(vek::com::RegisterClass(
                  CLSID_ShockwaveFlash,
                  [&](IUnknown*, REFIID riid, void** ppv) { return player.QueryInterface(riid, ppv); }, &cookie),
              S_OK);
    // Kept because CoUninitialize may balance only a successful call.
    const HRESULT init = CoInitialize(nullptr);
    EXPECT_TRUE(IsFlashPlayerInstalled());
    HWND parent = FlashParent();
    FlashCommandLog log;
    {
        // The inner scope destroys the host before the calls and references are compared, so
        // whatever its destructor releases is counted.
        CFlashWnd host;
        host.m_pReceiver = &log;
        ASSERT_TRUE(host.Create(parent, RECT{1, 2, 41, 32}));
        EXPECT_FALSE(host.Create(parent, RECT{1, 2, 41, 32})); // once until closed
        ASSERT_NE(host.m_hWnd, nullptr);
        EXPECT_EQ(GetParent(host.m_hWnd), parent);
        EXPECT_TRUE(GetWindowLongW(host.m_hWnd, GWL_STYLE) & WS_VISIBLE);
        EXPECT_TRUE(host.LoadMovie(L"file:///movie.swf"));
        EXPECT_FALSE(host.LoadMovie(L""));
        // The outer two bytes swap on the way to the player: 0x112233 arrives as 0x332211,
        // recorded as 3351057.
        host.SetBackgroundColor(0x112233);
        // The text contains the CDATA terminator. The request splits it between two sections, the
        // first ending after "]]" and the second starting with ">", so a reader joins them back to
        // the original text.
        EXPECT_TRUE(host.CallFlashMainFunction(L"end]]>info"));
        // An overlong argument is refused before it reaches the player; the expected list holds a
        // single CallFunction.
        EXPECT_FALSE(host.CallFlashMainFunction(std::wstring(1900, L'x')));
        player.FireCommand(L"vekcmd", L"play");
        EXPECT_EQ(log.commands, std::vector<std::wstring>{L"vekcmd|play"});
        host.Close();
        host.Close();
        EXPECT_FALSE(host.m_bCreated);
        EXPECT_EQ(host.m_hWnd, nullptr);
        EXPECT_EQ(player.sink, nullptr);
    }
    // Script access is set before the first load. The refused second Create and the second Close
    // leave no entry.
    const std::vector<std::wstring> expected{
        L"AllowScriptAccess always",
        L"LoadMovie 0 file:///movie.swf",
        L"Stop",
        L"LoadMovie 0 ",
        L"BackgroundColor " + std::to_wstring(0x332211),
        L"CallFunction <invoke name=\"vekMainFlashCall\" returntype=\"xml\"><arguments><string><![CDATA["
        L"VEK_TVENDINFO]]></string><string><![CDATA[end]]]]><![CDATA[>info]]></string></arguments></invoke>",
        L"Unadvise",
    };
    EXPECT_EQ(player.calls, expected);
    EXPECT_EQ(player.refs, 1); // every reference the host took is given back
    EXPECT_EQ(vek::com::RevokeClass(cookie), S_OK);
    // The same question was answered with true above, so the result follows the current
    // registration and is not remembered.
    EXPECT_FALSE(IsFlashPlayerInstalled());
    DestroyWindow(parent);
    if (SUCCEEDED(init)) CoUninitialize();
}

TEST(FlashHost, ModulesComeOnlyFromTheProgramFolder) {
    // Adds a slash only when the folder lacks one, since a doubled slash would itself be refused,
    // as "a//b.so" is below.
    const std::wstring folder = vek::ProgramFolder() + (vek::ProgramFolder().back() == L'/' ? L"" : L"/");
    EXPECT_TRUE(vek::online::IsProgramFolderModule(folder + L"flash7.ocx"));
    EXPECT_TRUE(vek::online::IsProgramFolderModule(folder + L"sub/flash.so"));
    // The folder alone names no module. The "." and "//" forms are refused although they stay
    // inside the folder, so the path has to be plain as well as inside.
    for (const std::wstring& bad : {std::wstring(L"flash7.ocx"), std::wstring(L"/tmp/flash7.ocx"), folder,
                                    folder + L"../flash7.ocx", folder + L"./flash7.ocx", folder + L"a//b.so"})
        EXPECT_FALSE(vek::online::IsProgramFolderModule(bad));
}

} // namespace
