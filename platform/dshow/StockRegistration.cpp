// Registration of the layer's classes, categories and stock filters, and the
// registry seeds that describe them (class keys, filter registrations and the
// check-byte table of stream types).

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/DeviceMoniker.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/RefClock.h"
#include "platform/dshow/Setup.h"
#include "platform/dshow/StockFilters.h"
#include "platform/registry/RegistryControl.h"

#include <mutex>

namespace vek::dshow {

namespace {

// RegisterStockClasses walks this table twice, once for the COM class table and once for the class
// keys, so a new entry gets both. The setup records are null: a filter that the mapper should list
// also needs an entry in RegisterStockFilters. The filter graph and the mappers are absent because
// their creators have a different signature, taking the outer object, the interface id and the
// result pointer.
const CFactoryTemplate kStockTemplates[] = {
    {L"System Clock", &CLSID_SystemClock, CSystemClock::CreateInstance, nullptr, nullptr},
    {L"Memory Allocator", &CLSID_MemoryAllocator, CMemAllocator::CreateInstance, nullptr, nullptr},
    {L"System Device Enumerator", &CLSID_SystemDeviceEnum, CreateSystemDeviceEnum, nullptr, nullptr},
    {L"File Source (Async)", &CLSID_AsyncReader, CreateFileSourceAsync, nullptr, nullptr},
    {L"Null Renderer", &CLSID_NullRenderer, CreateNullRenderer, nullptr, nullptr},
    {L"Infinite Pin Tee Filter", &CLSID_InfTee, CreateInfTee, nullptr, nullptr},
};

// Creator for CLSID_FilterMapper2. The capture is looked up on each call, so a capture that starts
// or ends takes effect with the next creation, without registering the class again.
HRESULT CreateMapper2(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // During a registration capture every request for the mapper gets the
    // capture mapper.
    ComPtr<IFilterMapper2> capture;
    // GetRegistrationCapture has already added a reference. Attach takes it over without adding
    // another, and the smart pointer releases it on every return path.
    capture.Attach(GetRegistrationCapture());
    if (capture) {
        if (outer) return CLASS_E_NOAGGREGATION;
        if (riid != IID_IUnknown && riid != IID_IFilterMapper2) return E_NOINTERFACE;
        // QueryInterface gives the caller a reference of its own, independent of the one released
        // here.
        return capture->QueryInterface(riid, ppv);
    }
    return CreateFilterMapper(outer, riid, ppv);
}

// Creator for CLSID_FilterMapper. It refuses during a capture because a module that registered
// through the older interface would otherwise reach the real mapper unobserved.
HRESULT CreateMapper1(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsRegistrationCaptureActive()) return REGDB_E_CLASSNOTREG;
    return CreateFilterMapper(outer, riid, ppv);
}

// Only describes a class in the registry. What makes it creatable is its entry in the COM class
// table, so RegisterStockClasses has to do both for each class.
void SeedClassKey(const CLSID& clsid, const wchar_t* name, const std::wstring& modulePath) {
    const std::wstring key = L"CLSID\\" + GuidToString(clsid);
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"", name);
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"", modulePath);
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", L"Both");
}

// Builds a pin description with exactly one media type. In filter registrations GUID_NULL as major
// type or subtype matches anything, which is how the callers below describe pins without a fixed
// type.
FilterPin MakePin(DWORD flags, const GUID& major, const GUID& minor, const wchar_t* name) {
    FilterPin pin;
    pin.name = name;
    pin.flags = flags;
    pin.types.push_back({major, minor});
    return pin;
}

// One stream type with up to three alternative patterns; a match of any one is enough. Unused
// places must be null and come last, because SeedCheckBytes stops at the first null. A pattern is
// a list of offset, length, mask and value groups that must all match, and an omitted mask
// compares every bit. For example "0,2,FFE0,FFE0" reads two bytes at offset 0: FF FB masked with
// FFE0 gives FFE0, a match.
struct CheckBytesEntry {
    const GUID* subtype;
    const wchar_t* values[3];
};

// The stream types the file source recognises, with their check bytes.
const CheckBytesEntry kCheckBytes[] = {
    {&MEDIASUBTYPE_Avi, {L"0,4,,52494646,8,4,,41564920", L"0,4,,52494646,8,4,,41564958", nullptr}},
    {&MEDIASUBTYPE_WAVE, {L"0,4,,52494646,8,4,,57415645", nullptr, nullptr}},
    {&MEDIASUBTYPE_AIFF, {L"0,4,,464F524D,8,4,,41494646", L"0,4,,464F524D,8,4,,41494643", nullptr}},
    {&MEDIASUBTYPE_AU, {L"0,4,,2E736E64", nullptr, nullptr}},
    {&MEDIASUBTYPE_MPEG1System, {L"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB",
                                 nullptr, nullptr}},
    {&MEDIASUBTYPE_MPEG2_PROGRAM, {L"0,5,FFFFFFFFC0,000001BA40", nullptr, nullptr}},
    {&MEDIASUBTYPE_MPEG2_TRANSPORT, {L"0,1,,47,188,1,,47,376,1,,47", nullptr, nullptr}},
    {&MEDIASUBTYPE_MPEG1Video, {L"0,4,,000001B3", nullptr, nullptr}},
    {&MEDIASUBTYPE_MPEG1Audio, {L"0,3,,494433", L"0,2,FFE0,FFE0", nullptr}},
    {&MEDIASUBTYPE_Asf, {L"0,16,,3026B2758E66CF11A6D900AA0062CE6C", nullptr, nullptr}},
    {&MEDIASUBTYPE_QTMovie, {L"4,4,,66747970", L"4,4,,6D6F6F76", L"4,4,,6D646174"}},
    {&MEDIASUBTYPE_Ogg, {L"0,4,,4F676753", nullptr, nullptr}},
    {&MEDIASUBTYPE_Matroska, {L"0,4,,1A45DFA3", nullptr, nullptr}},
    {&MEDIASUBTYPE_RealMedia, {L"0,4,,2E524D46", nullptr, nullptr}},
};

void SeedCheckBytes() {
    const std::wstring base = L"Media Type\\" + GuidToString(MEDIATYPE_Stream) + L"\\";
    for (const CheckBytesEntry& entry : kCheckBytes) {
        const std::wstring key = base + GuidToString(*entry.subtype);
        // The patterns become values named by their index, so a type with two patterns gets "0"
        // and "1".
        for (int i = 0; i < 3 && entry.values[i]; ++i)
            vek::registry::SeedString(HKEY_CLASSES_ROOT, key, std::to_wstring(i), entry.values[i]);
        // Names the filter that is to open a file of this type, here the layer's own file source
        // for each of them.
        vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"Source Filter", GuidToString(CLSID_AsyncReader));
    }
    // Only the key itself is created; no file extension is mapped to a filter here.
    vek::registry::SeedKey(HKEY_CLASSES_ROOT, L"Media Type\\Extensions");
}

// Creates the filter categories. A category's merit decides whether a search by merit looks into
// it at all, so only the three with MERIT_NORMAL take part in automatic graph building, while the
// others are there to be enumerated by name. The kind selects the sort of moniker used for the
// category's entries.
void RegisterCategories() {
    struct Category {
        const CLSID* clsid;
        DWORD merit;
        const wchar_t* name;
        MonikerKind kind;
    };
    static const Category kCategories[] = {
        {&CLSID_LegacyAmFilterCategory, MERIT_NORMAL, L"DirectShow Filters", MonikerKind::Software},
        {&CLSID_AudioRendererCategory, MERIT_NORMAL, L"Audio Renderers", MonikerKind::ClassManager},
        {&CLSID_MidiRendererCategory, MERIT_NORMAL, L"Midi Renderers", MonikerKind::ClassManager},
        {&CLSID_VideoInputDeviceCategory, MERIT_DO_NOT_USE, L"Video Capture Sources", MonikerKind::ClassManager},
        {&CLSID_AudioInputDeviceCategory, MERIT_DO_NOT_USE, L"Audio Capture Sources", MonikerKind::ClassManager},
        {&CLSID_VideoCompressorCategory, MERIT_DO_NOT_USE, L"Video Compressors", MonikerKind::ClassManager},
        {&CLSID_AudioCompressorCategory, MERIT_DO_NOT_USE, L"Audio Compressors", MonikerKind::ClassManager},
        {&KSCATEGORY_CAPTURE, MERIT_DO_NOT_USE, L"WDM Streaming Capture Devices", MonikerKind::ClassManager},
        {&KSCATEGORY_TVTUNER, MERIT_DO_NOT_USE, L"WDM Streaming Tuner Devices", MonikerKind::ClassManager},
        {&KSCATEGORY_BDA_NETWORK_TUNER, MERIT_DO_NOT_USE, L"BDA Source Filters", MonikerKind::ClassManager},
        {&KSCATEGORY_BDA_RECEIVER_COMPONENT, MERIT_DO_NOT_USE, L"BDA Receiver Components", MonikerKind::ClassManager},
        {&KSCATEGORY_BDA_NETWORK_PROVIDER, MERIT_DO_NOT_USE, L"BDA Network Providers", MonikerKind::Software},
        {&KSCATEGORY_BDA_TRANSPORT_INFORMATION, MERIT_DO_NOT_USE, L"BDA Transport Information Renderers",
         MonikerKind::Software},
        {&DMOCATEGORY_AUDIO_DECODER, MERIT_DO_NOT_USE, L"DMO Audio Decoders", MonikerKind::Dmo},
        {&DMOCATEGORY_VIDEO_DECODER, MERIT_DO_NOT_USE, L"DMO Video Decoders", MonikerKind::Dmo},
        {&DMOCATEGORY_AUDIO_EFFECT, MERIT_DO_NOT_USE, L"DMO Audio Effects", MonikerKind::Dmo},
        {&DMOCATEGORY_VIDEO_EFFECT, MERIT_DO_NOT_USE, L"DMO Video Effects", MonikerKind::Dmo},
        {&DMOCATEGORY_AUDIO_CAPTURE_EFFECT, MERIT_DO_NOT_USE, L"DMO Audio Capture Effects", MonikerKind::Dmo},
    };
    for (const Category& category : kCategories)
        FilterRegistry::Get().CreateCategory(*category.clsid, category.merit, category.name, category.kind);
}

// Gives the filter mapper the descriptions of the stock filters. All three go into the DirectShow
// filter category, so RegisterCategories has to run first.
void RegisterStockFilters() {
    FilterRegistration source;
    source.merit = MERIT_UNLIKELY;
    // The subtype is left open because it depends on the file that gets loaded.
    source.pins.push_back(MakePin(REG_PINFLAG_B_OUTPUT, MEDIATYPE_Stream, GUID_NULL, L"Output"));
    FilterRegistry::Get().Register(CLSID_AsyncReader, L"File Source (Async)", CLSID_LegacyAmFilterCategory, L"",
                                   source);

    FilterRegistration null;
    // This filter accepts any type, so an automatic search could choose it in place of a real
    // renderer. MERIT_DO_NOT_USE keeps it out of such searches, and a program has to add it
    // explicitly. The same holds for the tee below.
    null.merit = MERIT_DO_NOT_USE;
    null.pins.push_back(MakePin(REG_PINFLAG_B_RENDERER, GUID_NULL, GUID_NULL, L"In"));
    FilterRegistry::Get().Register(CLSID_NullRenderer, L"Null Renderer", CLSID_LegacyAmFilterCategory, L"", null);

    FilterRegistration tee;
    tee.merit = MERIT_DO_NOT_USE;
    tee.pins.push_back(MakePin(0, GUID_NULL, GUID_NULL, L"Input"));
    // The B_MANY flag says that the filter may have several instances of this pin, as the tee adds
    // outputs while it is being connected.
    tee.pins.push_back(MakePin(REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY, GUID_NULL, GUID_NULL, L"Output"));
    FilterRegistry::Get().Register(CLSID_InfTee, L"Infinite Pin Tee Filter", CLSID_LegacyAmFilterCategory, L"", tee);
}

} // namespace

void RegisterStockClasses() {
    static std::once_flag once;
    // Both the static registrar below and explicit callers may arrive here. The first one does the
    // work, and others that come meanwhile wait until it is finished, so nobody continues with
    // half of the classes registered.
    std::call_once(once, [] {
        // The function's own address identifies the module, so the class keys name the file that
        // really contains this code, whether it is a program or a shared object.
        const std::wstring modulePath = ModulePathOf(reinterpret_cast<const void*>(&RegisterStockClasses));
        // Both graph class ids share one creator.
        vek::com::RegisterClass(CLSID_FilterGraph, CreateFilterGraph);
        vek::com::RegisterClass(CLSID_FilterGraphNoThread, CreateFilterGraph);
        // The mappers are registered through the wrappers above and not with CreateFilterMapper
        // directly; otherwise a registration capture would have no effect on them.
        vek::com::RegisterClass(CLSID_FilterMapper2, CreateMapper2);
        vek::com::RegisterClass(CLSID_FilterMapper, CreateMapper1);
        for (const CFactoryTemplate& factoryTemplate : kStockTemplates) vek::com::RegisterClass(&factoryTemplate);

        SeedClassKey(CLSID_FilterGraph, L"Filter Graph", modulePath);
        SeedClassKey(CLSID_FilterGraphNoThread, L"Filter Graph no thread", modulePath);
        SeedClassKey(CLSID_FilterMapper2, L"Filter Mapper2", modulePath);
        SeedClassKey(CLSID_FilterMapper, L"Filter Mapper", modulePath);
        for (const CFactoryTemplate& factoryTemplate : kStockTemplates)
            SeedClassKey(*factoryTemplate.m_ClsID, factoryTemplate.m_Name, modulePath);

        RegisterCategories();
        RegisterStockFilters();
        SeedCheckBytes();
    });
}

namespace {
// The layer's classes exist as soon as it is loaded.
const struct StockRegistrar {
    // Runs during static initialization, whose order across source files is not fixed, so whatever
    // RegisterStockClasses calls must already work at that point. The object stays below the
    // tables of this file because those are initialized in the order of their definition.
    StockRegistrar() { RegisterStockClasses(); }
} g_stockRegistrar;
} // namespace

} // namespace vek::dshow
