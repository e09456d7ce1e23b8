#pragma once
// The system's own and sibling filters, created from their module files in
// the program folder through the module's class factory (with COM creation as
// the fallback), and the filter and pin utilities the engine shares.
//
// Modules that delivered an object stay loaded, in a process-wide cache, until
// FreeFilterModules at the program's end.

#include "platform/com/ComPtr.h"
#include "platform/dshow/Streams.h"

#include <string>

// SuiteFilterType: the type codes of CreateSuiteFilter.
enum SuiteFilterType : int {
    SuiteVideoFilter = 0,    // "yvf.ax"
    SuiteAudioFilter = 1,    // "yaf.ax"
    SuiteFeedmill = 2,       // "Feedmill.ax"
    SuiteRendererModule = 3, // "yrfu.ax", IYRF
    SuiteYsfFirst = 4,       // "ysfu.ax", types 4-14
    SuiteYsfAvi = 6,
    SuiteYsfOgg = 7,
    SuiteYsfOgg2 = 8,
    SuiteYsfMatroska = 11,
    SuiteYsfMp4 = 12,
    SuiteYsfFlv = 13,
    SuiteYsfMp3 = 14,
    SuiteYnfFirst = 15, // "ynf.ax", types 15-20
    SuiteYnfStream = 15,
    SuiteYnfOgg = 16,
    SuiteYnfFlv = 17,
    SuiteYnfMp4 = 18,
    SuiteYnfAvi = 19,
    SuiteYnfShoutcast = 20,
    SuiteCaptionMixer = 21, // "CaptionMixer.dll"
    SuiteFilterTypeCount = 22
};

// {4248B616-E69E-446D-B060-74DE04FC6E51}: the video decoder filter.
VEK_GUID(CLSID_QuindleVideoFilter, 0x4248B616, 0xE69E, 0x446D, 0xB0, 0x60, 0x74, 0xDE, 0x04, 0xFC, 0x6E,
         0x51);
// {521BCF17-7FA4-434D-A46B-EC6F17298C64}: the renderer module's object.
VEK_GUID(CLSID_RendererModule, 0x521BCF17, 0x7FA4, 0x434D, 0xA4, 0x6B, 0xEC, 0x6F, 0x17, 0x29, 0x8C, 0x64);
// {5AC38EBD-D689-41B9-95BA-213EC2F12698}: the renderer module's interface (IYRF).
VEK_GUID(IID_RendererModule, 0x5AC38EBD, 0xD689, 0x41B9, 0x95, 0xBA, 0x21, 0x3E, 0xC2, 0xF1, 0x26, 0x98);
// {37578ECC-3514-41B2-9B91-C74F87E67FE0}: the subtitle pass-through filter.
VEK_GUID(CLSID_TextPassThru, 0x37578ECC, 0x3514, 0x41B2, 0x9B, 0x91, 0xC7, 0x4F, 0x87, 0xE6, 0x7F, 0xE0);

struct SuiteFilterInfo {
    const wchar_t* moduleFile;
    GUID clsid;
    GUID iid;
    bool comFallback;
};
// The table row of a type; null for a type out of range.
const SuiteFilterInfo* GetSuiteFilterInfo(int type);

// Makes the filter (or object) of the type into *out. Nothing is created
// when *out already holds an object (true). True only when *out holds an
// object afterwards.
bool CreateSuiteFilter(void** out, int type);
template <class T> bool CreateSuiteFilter(T** out, int type) {
    return CreateSuiteFilter(reinterpret_cast<void**>(out), type);
}
// The program folder (with its trailing '/') followed by the module file.
std::wstring SuiteModulePath(const wchar_t* moduleFile);

// Loads the module by path (once: a cached module is reused, paths compared
// without case), asks its DllGetClassObject for the object and caches the
// module when it delivered. E_POINTER for a null out pointer, E_FAIL when the
// module or its DllGetClassObject is missing, the factory's error otherwise.
HRESULT CreateObjectFromModule(const std::wstring& path, REFCLSID clsid, REFIID riid, void** out);
// Frees every cached module; once, at the program's end.
void FreeFilterModules();
// Number of modules in the cache (for diagnostics and tests).
size_t CachedFilterModuleCount();
// The property page class of a filter made from a cached module.
HRESULT GetModulePathOfFilter(IPersist* filter, REFCLSID pageClsid, void** out);
// Binds a moniker display name to a filter; its "FriendlyName" into name.
bool CreateFilterFromDisplayName(const std::wstring& displayName, IBaseFilter** filter, std::wstring* name);

// ---- filter and pin utilities ----
// The index-th pin of the direction with one reference; E_FAIL when none.
HRESULT FindFilterPin(IBaseFilter* filter, PIN_DIRECTION direction, int index, IPin** pin);
// The first pin of the direction without a reference of its own, or null.
IPin* GetFirstPin(IBaseFilter* filter, PIN_DIRECTION direction);
// The output pin connected to the input pin (null: the first connected input
// pin), without a reference of its own, or null.
IPin* GetUpstreamPin(IBaseFilter* filter, IPin* pin);
bool IsFilterUnconnected(IBaseFilter* filter);
bool HasConnectedMajorTypes(IBaseFilter* filter, const GUID* inputMajor, const GUID* outputMajor);
bool IsRendererOfMajorType(IBaseFilter* filter, const GUID* major);
HRESULT FindRendererByMajorType(IGraphBuilder* graph, const GUID* major, IBaseFilter** filter);
HRESULT FindSourceFilter(IFilterGraph* graph, IBaseFilter** filter);
HRESULT FindSplitterFilter(IFilterGraph* graph, IBaseFilter** filter);
bool IsSourceOrSplitter(IBaseFilter* filter);
void DisconnectDownstream(IBaseFilter* filter, IFilterGraph* graph, bool remove);
// Pins of the filter in the direction (both directions for a negative count request).
int CountPinsByDirection(IBaseFilter* filter, PIN_DIRECTION direction);
// The connection major type of a pin; GUID_NULL when it is not connected.
GUID ConnectionMajorType(IPin* pin);
// The class of a filter; GUID_NULL when it cannot be read.
CLSID FilterClassId(IBaseFilter* filter);
// The filter's name in its graph; empty when it cannot be read.
std::wstring FilterName(IBaseFilter* filter);
