// The module as the engine uses it: loaded by file name, its one class made
// through DllGetClassObject, stock renderers by private key, the four
// presenter factories and the limited-range switch.

#include "YrfTestSupport.h"

#include "filters/yrf/YRF.h"
#include "filters/yrf/evr/EVRVideoPresenter.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/Interfaces.h"
#include "platform/d3d9/Vmr9.h"

#include <memory>

namespace module_test {

using yrftest::ComPtr;

class RendererModule : public ::testing::Test {
protected:
    void SetUp() override {
        yrftest::EnsureApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        ASSERT_TRUE(module.Loaded()) << "yrfu.so in " << yrftest::BinDir();
        window = std::make_unique<yrftest::Window>(320, 240);
    }
    yrftest::Module module;
    std::unique_ptr<yrftest::Window> window;
};

TEST_F(RendererModule, ClassFactoryAndIdentifiers) {
    EXPECT_EQ(GuidToString(CLSID_YRF), L"{521BCF17-7FA4-434D-A46B-EC6F17298C64}");
    EXPECT_EQ(GuidToString(IID_IYRF), L"{5AC38EBD-D689-41B9-95BA-213EC2F12698}");
    EXPECT_EQ(GuidToString(IID_IVMRAllocatorPresenter), L"{70425B18-30E3-4008-865C-0ECFE7549BDE}");
    EXPECT_EQ(GuidToString(IID_YRF_VideoRenderer), L"{7A4231ED-47CE-411D-A99B-495416F45B98}");
    EXPECT_EQ(GuidToString(IID_YRF_OverlayMixer), L"{7C0CCEEE-D32E-464E-B8BB-E27AC61331A8}");
    EXPECT_EQ(GuidToString(IID_YRF_VMR7), L"{E6A117CD-A82A-4BF3-9C4F-080886C06344}");
    EXPECT_EQ(GuidToString(IID_YRF_VMR9), L"{4252C190-EB36-4917-9399-65B7F4177B35}");
    EXPECT_EQ(GuidToString(IID_YRF_EVR), L"{76C12089-1AE3-4F2C-9E73-18D2DB367419}");

    // Only the module's own class.
    IClassFactory* factory = reinterpret_cast<IClassFactory*>(1);
    EXPECT_EQ(module.GetClassObject(CLSID_VideoMixingRenderer9, &factory), CLASS_E_CLASSNOTAVAILABLE);
    ComPtr<IClassFactory> ours;
    ASSERT_EQ(module.GetClassObject(CLSID_YRF, &ours), S_OK);
    ComPtr<IUnknown> object;
    ASSERT_EQ(ours->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    ComPtr<IYRF> yrf;
    ASSERT_EQ(object->QueryInterface(IID_IYRF, reinterpret_cast<void**>(&yrf)), S_OK);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IVMRAllocatorPresenter, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IYRF, nullptr), E_POINTER);

    // The module stays needed while an object lives.
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(module.Export("DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);
}

TEST_F(RendererModule, PrivateKeysMakeStockRenderers) {
    auto yrf = module.Create();
    ASSERT_TRUE(yrf);
    // Each query for the VMR-9 key makes a new, independent filter.
    ComPtr<IBaseFilter> first, second;
    ASSERT_EQ(yrf->QueryInterface(IID_YRF_VMR9, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(yrf->QueryInterface(IID_YRF_VMR9, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_NE(first.Get(), second.Get());
    CLSID clsid{};
    first->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VideoMixingRenderer9);
    ComPtr<IBaseFilter> plain;
    ASSERT_EQ(yrf->QueryInterface(IID_YRF_VideoRenderer, reinterpret_cast<void**>(&plain)), S_OK);
    plain->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VideoRenderer);
    first = nullptr; // released independently
    second->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VideoMixingRenderer9);

    // The renderers this system does not have: an ordinary unsupported interface.
    for (const IID& key : {IID_YRF_EVR, IID_YRF_VMR7, IID_YRF_OverlayMixer}) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(yrf->QueryInterface(key, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(RendererModule, PresenterFactories) {
    auto yrf = module.Create();
    ASSERT_TRUE(yrf);
    // The VMR-9 presenter with its renderer: both references are the caller's.
    ComPtr<IBaseFilter> renderer;
    ComPtr<IVMRAllocatorPresenter> presenter;
    ASSERT_EQ(yrf->CreateVmr9Presenter(window->hwnd(), &renderer, &presenter), S_OK);
    ASSERT_TRUE(renderer && presenter);
    CLSID clsid{};
    renderer->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VideoMixingRenderer9);
    ComPtr<IVMRFilterConfig9> config;
    ASSERT_EQ(renderer->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config)), S_OK);
    DWORD mode = 0;
    config->GetRenderingMode(&mode);
    EXPECT_EQ(mode, static_cast<DWORD>(VMR9Mode_Renderless));
    presenter = nullptr; // the host releases the presenter before the renderer
    renderer = nullptr;

    ComPtr<IVMRAllocatorPresenter> third;
    ASSERT_EQ(yrf->CreateYtrPresenter(window->hwnd(), &renderer, &third), S_OK);
    LONGLONG time = -1;
    EXPECT_EQ(third->getPresentationTime(&time), S_OK);
    EXPECT_EQ(time, 0);
    third = nullptr;
    renderer = nullptr;

    // No presenter out-pointer: E_POINTER, nothing made.
    EXPECT_EQ(yrf->CreateVmr9Presenter(window->hwnd(), &renderer, nullptr), E_POINTER);
    // No renderer out-pointer: the presenter's renderer answers E_POINTER and the presenter is released.
    IVMRAllocatorPresenter* released = reinterpret_cast<IVMRAllocatorPresenter*>(1);
    EXPECT_EQ(yrf->CreateVmr9Presenter(window->hwnd(), nullptr, &released), E_POINTER);
    EXPECT_EQ(released, nullptr);

    // Not a window: E_INVALIDARG with the half-built presenter handed back to be released.
    HWND gone = nullptr;
    {
        yrftest::Window w(10, 10);
        gone = w.hwnd();
    }
    IVMRAllocatorPresenter* halfBuilt = nullptr;
    EXPECT_EQ(yrf->CreateVmr9Presenter(gone, &renderer, &halfBuilt), E_INVALIDARG);
    ASSERT_NE(halfBuilt, nullptr);
    EXPECT_EQ(halfBuilt->Release(), 0u);

    // VMR-7: the stock renderer is not there; E_FAIL and the presenter to release.
    IVMRAllocatorPresenter* vmr7 = nullptr;
    EXPECT_EQ(yrf->CreateVmr7Presenter(window->hwnd(), &renderer, &vmr7), E_FAIL);
    ASSERT_NE(vmr7, nullptr);
    EXPECT_EQ(vmr7->present(TRUE), S_FALSE);
    EXPECT_EQ(vmr7->Release(), 0u);

    // EVR: "MF.dll" does not load: E_FAIL, presenter null, renderer untouched.
    IBaseFilter* untouched = reinterpret_cast<IBaseFilter*>(0x1234);
    IVMRAllocatorPresenter* evr = reinterpret_cast<IVMRAllocatorPresenter*>(0x5678);
    EXPECT_EQ(yrf->CreateEvrPresenter(window->hwnd(), &untouched, &evr), E_FAIL);
    EXPECT_EQ(evr, nullptr);
    EXPECT_EQ(untouched, reinterpret_cast<IBaseFilter*>(0x1234));
    EXPECT_EQ(CEVRVideoPresenter::ProbeEvrLibraries(), E_FAIL);
}

TEST_F(RendererModule, LimitedRangeSwitch) {
    auto yrf = module.Create();
    ASSERT_TRUE(yrf);
    EXPECT_EQ(yrf->SetUseLimitedRange(2), S_OK);
    EXPECT_EQ(yrf->SetUseLimitedRange(0), S_OK);
    // The switch the module keeps is its own; the same object built into the
    // tests shows what it stores (the EVR tests show what it changes).
    HRESULT hr = S_OK;
    CUnknown* object = CYRF::CreateInstance(nullptr, &hr);
    ASSERT_NE(object, nullptr);
    ComPtr<IYRF> local;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IYRF, reinterpret_cast<void**>(&local)), S_OK);
    for (BOOL value : {2, 0, -1, 0}) {
        EXPECT_EQ(local->SetUseLimitedRange(value), S_OK);
        EXPECT_EQ(yrf::LimitedRange(), value != 0) << value;
    }
}

// Self-registration (which the player never relies on) makes the class creatable by its id.
TEST_F(RendererModule, RegistrationMakesTheClassCreatable) {
    using Entry = HRESULT (*)();
    auto doRegister = reinterpret_cast<Entry>(module.Export("DllRegisterServer"));
    auto doUnregister = reinterpret_cast<Entry>(module.Export("DllUnregisterServer"));
    ASSERT_TRUE(doRegister && doUnregister);
    ComPtr<IYRF> yrf;
    EXPECT_EQ(CoCreateInstance(CLSID_YRF, nullptr, CLSCTX_INPROC_SERVER, IID_IYRF, reinterpret_cast<void**>(&yrf)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(doRegister(), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_YRF, nullptr, CLSCTX_INPROC_SERVER, IID_IYRF, reinterpret_cast<void**>(&yrf)), S_OK);
    EXPECT_TRUE(yrf);
    yrf = nullptr;
    ASSERT_EQ(doUnregister(), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_YRF, nullptr, CLSCTX_INPROC_SERVER, IID_IYRF, reinterpret_cast<void**>(&yrf)),
              REGDB_E_CLASSNOTREG);
}

} // namespace module_test
