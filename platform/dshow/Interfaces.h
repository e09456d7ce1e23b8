/*
 * Declares the COM contracts between filter graph, filters, pins, allocators and samples as pure
 * virtual structs. A graph holds filters, filters expose pins, and connected pins agree on a media
 * type and an allocator before samples flow through IMemInputPin. Calls are made by vtable
 * position, so reordering, inserting or retyping a method breaks every object built against the
 * Windows layout. The macro after an interface pairs it with its IID. Returned interface pointers
 * normally carry a reference the caller must release.
 */
#pragma once
// The DirectShow COM interfaces with their Windows method order and IIDs,
// and the OLE interfaces they need (monikers, bind contexts, enumerators,
// property pages).

#include "platform/com/Automation.h"
#include "platform/com/OleControl.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Streams.h"
#include "platform/dshow/DShowTypes.h"

struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IBaseFilter;
struct IFilterGraph;
struct IReferenceClock;
struct IMediaSample;
struct IMemAllocator;
struct IMoniker;
struct IBindCtx;
struct IEnumMoniker;
// Used below only as a pointer parameter of IGraphConfig::PushThroughData, for which an incomplete
// type is enough.
struct IPinConnection;
struct MSG;

// ------------------------------------------------------------------ OLE: enumerators, monikers, bind contexts

struct IEnumUnknown : public IUnknown {
    // S_OK means all celt items were delivered and S_FALSE fewer, so a loop must compare with
    // S_OK. The count pointer may be null only when celt is 1.
    STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumUnknown** ppenum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumUnknown, IID_IEnumUnknown);

struct IEnumString : public IUnknown {
    // The strings are allocated for the caller, who frees each with CoTaskMemFree.
    STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumString** ppenum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumString, IID_IEnumString);

struct IEnumMoniker : public IUnknown {
    STDMETHOD(Next)(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    // The clone starts at the current position of the original, and the two then advance
    // separately.
    STDMETHOD(Clone)(IEnumMoniker** ppenum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumMoniker, IID_IEnumMoniker);

struct BIND_OPTS {
    // The caller fills in the structure size before either call on IBindCtx, which is how longer
    // variants of the structure are told apart.
    DWORD cbStruct;
    DWORD grfFlags;
    DWORD grfMode;
    DWORD dwTickCountDeadline;
};
// Stays incomplete here: a pointer can be passed along, but calling its methods needs the full
// declaration.
struct IRunningObjectTable;

struct IBindCtx : public IUnknown {
    // The context keeps a reference until the object is revoked or ReleaseBoundObjects runs, which
    // keeps it alive across several bind operations.
    STDMETHOD(RegisterObjectBound)(IUnknown* punk) = 0;
    STDMETHOD(RevokeObjectBound)(IUnknown* punk) = 0;
    STDMETHOD(ReleaseBoundObjects)() = 0;
    STDMETHOD(SetBindOptions)(BIND_OPTS* pbindopts) = 0;
    STDMETHOD(GetBindOptions)(BIND_OPTS* pbindopts) = 0;
    STDMETHOD(GetRunningObjectTable)(IRunningObjectTable** pprot) = 0;
    STDMETHOD(RegisterObjectParam)(LPOLESTR pszKey, IUnknown* punk) = 0;
    STDMETHOD(GetObjectParam)(LPOLESTR pszKey, IUnknown** ppunk) = 0;
    STDMETHOD(EnumObjectParam)(IEnumString** ppenum) = 0;
    STDMETHOD(RevokeObjectParam)(LPOLESTR pszKey) = 0;
};
using LPBC = IBindCtx*;
VEK_COM_INTERFACE_IID(IBindCtx, IID_IBindCtx);

// The values are fixed because they travel as a plain DWORD through IMoniker::IsSystemMoniker. The
// gap between 5 and 7 must stay.
enum MKSYS {
    MKSYS_NONE = 0,
    MKSYS_GENERICCOMPOSITE = 1,
    MKSYS_FILEMONIKER = 2,
    MKSYS_ANTIMONIKER = 3,
    MKSYS_ITEMMONIKER = 4,
    MKSYS_POINTERMONIKER = 5,
    MKSYS_CLASSMONIKER = 7,
    MKSYS_OBJREFMONIKER = 8,
    MKSYS_SESSIONMONIKER = 9,
    MKSYS_LUAMONIKER = 10
};

// Inherits the slots of IPersistStream: three from IUnknown, one from IPersist and four more, so
// BindToObject sits at index 8 counted from zero.
struct IMoniker : public IPersistStream {
    // pmkToLeft is null when the moniker is not part of a composite. The result is asked for by
    // riidResult, as in QueryInterface.
    STDMETHOD(BindToObject)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
    STDMETHOD(BindToStorage)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
    STDMETHOD(Reduce)
    (IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) = 0;
    STDMETHOD(ComposeWith)(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) = 0;
    STDMETHOD(Enum)(BOOL fForward, IEnumMoniker** ppenumMoniker) = 0;
    // Answers with S_OK or S_FALSE, both of which pass SUCCEEDED, so compare with S_OK.
    STDMETHOD(IsEqual)(IMoniker* pmkOtherMoniker) = 0;
    STDMETHOD(Hash)(DWORD* pdwHash) = 0;
    STDMETHOD(IsRunning)(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) = 0;
    STDMETHOD(GetTimeOfLastChange)(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) = 0;
    STDMETHOD(Inverse)(IMoniker** ppmk) = 0;
    STDMETHOD(CommonPrefixWith)(IMoniker* pmkOther, IMoniker** ppmkPrefix) = 0;
    STDMETHOD(RelativePathTo)(IMoniker* pmkOther, IMoniker** ppmkRelPath) = 0;
    // The name is allocated for the caller, who frees it with CoTaskMemFree.
    STDMETHOD(GetDisplayName)(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
    STDMETHOD(ParseDisplayName)
    (IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) = 0;
    STDMETHOD(IsSystemMoniker)(DWORD* pdwMksys) = 0;
};
using LPMONIKER = IMoniker*;
VEK_COM_INTERFACE_IID(IMoniker, IID_IMoniker);

// IPersistPropertyBag, CAUUID and ISpecifyPropertyPages: platform/com/OleControl.h.

// PROPPAGEINFO, IPropertyPageSite and IPropertyPage: platform/com/OleControl.h.

// ------------------------------------------------------------------ pins and filters

struct IPin : public IUnknown {
    // Called on the output pin, which then calls ReceiveConnection on the other one. The type may
    // be null or partly specified, leaving the pins to settle the rest.
    STDMETHOD(Connect)(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(ReceiveConnection)(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    // Breaks this end only; the graph has to call it on both pins of a connection.
    STDMETHOD(Disconnect)() = 0;
    STDMETHOD(ConnectedTo)(IPin** pPin) = 0;
    // Fills a structure owned by the caller, whose format block must then be freed.
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* pmt) = 0;
    // The filter pointer inside the structure carries a reference, which the caller must release.
    STDMETHOD(QueryPinInfo)(PIN_INFO* pInfo) = 0;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* pPinDir) = 0;
    STDMETHOD(QueryId)(LPWSTR* Id) = 0;
    // S_FALSE means the type is refused, so SUCCEEDED is the wrong test.
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** ppEnum) = 0;
    // nPin is the array size on entry and the number of pins on return. E_NOTIMPL tells the graph
    // that every input feeds every output.
    STDMETHOD(QueryInternalConnections)(IPin** apPin, ULONG* nPin) = 0;
    // Belongs to the data stream and is serialized with samples, whereas BeginFlush may arrive
    // from another thread while a sample is blocked.
    STDMETHOD(EndOfStream)() = 0;
    STDMETHOD(BeginFlush)() = 0;
    STDMETHOD(EndFlush)() = 0;
    // Applies to the samples that follow it, so it must keep its place among them.
    STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};
using PPIN = IPin*;
VEK_COM_INTERFACE_IID(IPin, IID_IPin);

struct IEnumPins : public IUnknown {
    // Fails with VFW_E_ENUM_OUT_OF_SYNC when the filter's pins have changed since enumeration
    // began, as when the tee adds an output; Reset starts over.
    STDMETHOD(Next)(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cPins) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumPins** ppEnum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumPins, IID_IEnumPins);

struct IEnumMediaTypes : public IUnknown {
    // Each type is a separate allocation holding its own format block; the caller frees both with
    // DeleteMediaType.
    STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cMediaTypes) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumMediaTypes** ppEnum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumMediaTypes, IID_IEnumMediaTypes);

struct IFilterGraph : public IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) = 0;
    STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) = 0;
    STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    // Joins exactly these two pins, while IGraphBuilder::Connect may insert filters between them.
    STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(Reconnect)(IPin* ppin) = 0;
    STDMETHOD(Disconnect)(IPin* ppin) = 0;
    STDMETHOD(SetDefaultSyncSource)() = 0;
};
VEK_COM_INTERFACE_IID(IFilterGraph, IID_IFilterGraph);

struct IEnumFilters : public IUnknown {
    STDMETHOD(Next)(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cFilters) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumFilters** ppEnum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumFilters, IID_IEnumFilters);

struct IMediaFilter : public IPersist {
    STDMETHOD(Stop)() = 0;
    STDMETHOD(Pause)() = 0;
    // tStart is the clock time at which stream time is zero, in units of 100 ns. With tStart
    // 50,000,000, a sample stamped 10,000,000 is due when the clock shows 60,000,000.
    STDMETHOD(Run)(REFERENCE_TIME tStart) = 0;
    // A change of state can finish later than the call that asked for it. If the timeout runs out
    // first, the result is VFW_S_STATE_INTERMEDIATE, which is a success code.
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    // A null clock is valid and means running without timing samples against a clock.
    STDMETHOD(SetSyncSource)(IReferenceClock* pClock) = 0;
    STDMETHOD(GetSyncSource)(IReferenceClock** pClock) = 0;
};
VEK_COM_INTERFACE_IID(IMediaFilter, IID_IMediaFilter);

struct IBaseFilter : public IMediaFilter {
    STDMETHOD(EnumPins)(IEnumPins** ppEnum) = 0;
    STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) = 0;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) = 0;
    // The filter keeps pGraph without a reference, because the graph holds references to its
    // filters and a cycle would keep both alive. A null graph means the filter is leaving.
    STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) = 0;
};
using PFILTER = IBaseFilter*;
VEK_COM_INTERFACE_IID(IBaseFilter, IID_IBaseFilter);

struct IReferenceClock : public IUnknown {
    STDMETHOD(GetTime)(REFERENCE_TIME* pTime) = 0;
    // Signals the event once, at baseTime + streamTime: 50,000,000 and 10,000,000 give 60,000,000.
    // The cookie cancels the request through Unadvise.
    STDMETHOD(AdviseTime)
    (REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) = 0;
    STDMETHOD(AdvisePeriodic)
    (REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) = 0;
    STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) = 0;
};
using PREFERENCECLOCK = IReferenceClock*;
VEK_COM_INTERFACE_IID(IReferenceClock, IID_IReferenceClock);

// Adds no methods, so the vtable equals that of IReferenceClock and only the IID differs.
struct IReferenceClock2 : public IReferenceClock {};
VEK_COM_INTERFACE_IID(IReferenceClock2, IID_IReferenceClock2);

struct IMediaSample : public IUnknown {
    STDMETHOD(GetPointer)(BYTE** ppBuffer) = 0;
    // The capacity of the buffer, returned directly rather than as an HRESULT. GetActualDataLength
    // gives the part holding valid data, which cannot exceed it.
    STDMETHOD_(LONG, GetSize)() = 0;
    // Has two successful outcomes: S_OK fills both times, VFW_S_NO_STOP_TIME makes only the start
    // meaningful. A sample without times gives an error.
    STDMETHOD(GetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    STDMETHOD(SetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    STDMETHOD(IsSyncPoint)() = 0;
    STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) = 0;
    STDMETHOD(IsPreroll)() = 0;
    STDMETHOD(SetPreroll)(BOOL bIsPreroll) = 0;
    STDMETHOD_(LONG, GetActualDataLength)() = 0;
    STDMETHOD(SetActualDataLength)(LONG length) = 0;
    // S_FALSE with a null type is the usual case and means the format has not changed. On S_OK the
    // caller frees the type with DeleteMediaType.
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** ppMediaType) = 0;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* pMediaType) = 0;
    STDMETHOD(IsDiscontinuity)() = 0;
    STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) = 0;
    STDMETHOD(GetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    STDMETHOD(SetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};
using PMEDIASAMPLE = IMediaSample*;
VEK_COM_INTERFACE_IID(IMediaSample, IID_IMediaSample);

struct IMediaSample2 : public IMediaSample {
    // cbProperties limits how many bytes are copied, so a caller may ask for just the leading part
    // of the structure.
    STDMETHOD(GetProperties)(DWORD cbProperties, BYTE* pbProperties) = 0;
    STDMETHOD(SetProperties)(DWORD cbProperties, const BYTE* pbProperties) = 0;
};
VEK_COM_INTERFACE_IID(IMediaSample2, IID_IMediaSample2);

// The order is SetProperties, Commit, then GetBuffer. Properties cannot be changed while the
// allocator is committed or buffers are still out.
struct IMemAllocator : public IUnknown {
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* pProps) = 0;
    STDMETHOD(Commit)() = 0;
    // Makes waiting GetBuffer calls fail, which frees a blocked streaming thread. Memory is given
    // back only when the outstanding samples have returned.
    STDMETHOD(Decommit)() = 0;
    STDMETHOD(GetBuffer)
    (IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime, DWORD dwFlags) = 0;
    // Called by a sample as its last reference goes away, not by filters, which simply release the
    // sample.
    STDMETHOD(ReleaseBuffer)(IMediaSample* pBuffer) = 0;
};
using PMEMALLOCATOR = IMemAllocator*;
VEK_COM_INTERFACE_IID(IMemAllocator, IID_IMemAllocator);

struct IMemAllocatorNotifyCallbackTemp : public IUnknown {
    STDMETHOD(NotifyRelease)() = 0;
};
VEK_COM_INTERFACE_IID(IMemAllocatorNotifyCallbackTemp, IID_IMemAllocatorNotifyCallbackTemp);

struct IMemAllocatorCallbackTemp : public IMemAllocator {
    STDMETHOD(SetNotify)(IMemAllocatorNotifyCallbackTemp* pNotify) = 0;
    STDMETHOD(GetFreeCount)(LONG* plBuffersFree) = 0;
};
VEK_COM_INTERFACE_IID(IMemAllocatorCallbackTemp, IID_IMemAllocatorCallbackTemp);

struct IMemInputPin : public IUnknown {
    STDMETHOD(GetAllocator)(IMemAllocator** ppAllocator) = 0;
    // Tells the input pin which allocator was chosen; the pin may refuse. With bReadOnly set, the
    // receiver must not write into the samples.
    STDMETHOD(NotifyAllocator)(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* pProps) = 0;
    // S_FALSE asks the sender to stop although it is a success code. A receiver that keeps the
    // sample beyond the call must add a reference.
    STDMETHOD(Receive)(IMediaSample* pSample) = 0;
    STDMETHOD(ReceiveMultiple)(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) = 0;
    // S_OK means Receive may block and S_FALSE that it won't; senders use the answer to decide
    // whether they need a thread.
    STDMETHOD(ReceiveCanBlock)() = 0;
};
using PMEMINPUTPIN = IMemInputPin*;
VEK_COM_INTERFACE_IID(IMemInputPin, IID_IMemInputPin);

struct IAMovieSetup : public IUnknown {
    STDMETHOD(Register)() = 0;
    STDMETHOD(Unregister)() = 0;
};
VEK_COM_INTERFACE_IID(IAMovieSetup, IID_IAMovieSetup);

struct IMediaSeeking : public IUnknown {
    STDMETHOD(GetCapabilities)(DWORD* pCapabilities) = 0;
    // Takes the wanted flags in and returns the supported ones: S_OK for all of them, S_FALSE for
    // some, an error for none.
    STDMETHOD(CheckCapabilities)(DWORD* pCapabilities) = 0;
    STDMETHOD(IsFormatSupported)(const GUID* pFormat) = 0;
    STDMETHOD(QueryPreferredFormat)(GUID* pFormat) = 0;
    STDMETHOD(GetTimeFormat)(GUID* pFormat) = 0;
    STDMETHOD(IsUsingTimeFormat)(const GUID* pFormat) = 0;
    STDMETHOD(SetTimeFormat)(const GUID* pFormat) = 0;
    STDMETHOD(GetDuration)(LONGLONG* pDuration) = 0;
    STDMETHOD(GetStopPosition)(LONGLONG* pStop) = 0;
    STDMETHOD(GetCurrentPosition)(LONGLONG* pCurrent) = 0;
    STDMETHOD(ConvertTimeFormat)
    (LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat) = 0;
    // Each position has its own flags, so one can be moved while the other is left alone. Flags
    // can also ask for the resulting position to be written back.
    STDMETHOD(SetPositions)(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) = 0;
    STDMETHOD(GetPositions)(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    STDMETHOD(GetAvailable)(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    STDMETHOD(SetRate)(double dRate) = 0;
    STDMETHOD(GetRate)(double* pdRate) = 0;
    STDMETHOD(GetPreroll)(LONGLONG* pllPreroll) = 0;
};
using PMEDIASEEKING = IMediaSeeking*;
VEK_COM_INTERFACE_IID(IMediaSeeking, IID_IMediaSeeking);

struct IEnumRegFilters : public IUnknown {
    STDMETHOD(Next)(ULONG cFilters, REGFILTER** apRegFilter, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cFilters) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumRegFilters** ppEnum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumRegFilters, IID_IEnumRegFilters);

struct IFilterMapper : public IUnknown {
    STDMETHOD(RegisterFilter)(CLSID clsid, LPCWSTR Name, DWORD dwMerit) = 0;
    STDMETHOD(RegisterFilterInstance)(CLSID clsid, LPCWSTR Name, CLSID* MRId) = 0;
    STDMETHOD(RegisterPin)
    (CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero, BOOL bMany, CLSID ConnectsToFilter,
     LPCWSTR ConnectsToPin) = 0;
    STDMETHOD(RegisterPinType)(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType, CLSID clsSubType) = 0;
    STDMETHOD(UnregisterFilter)(CLSID Filter) = 0;
    STDMETHOD(UnregisterFilterInstance)(CLSID MRId) = 0;
    STDMETHOD(UnregisterPin)(CLSID Filter, LPCWSTR Name) = 0;
    STDMETHOD(EnumMatchingFilters)
    (IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded, CLSID clsInMaj, CLSID clsInSub, BOOL bRender,
     BOOL bOututNeeded, CLSID clsOutMaj, CLSID clsOutSub) = 0;
};
VEK_COM_INTERFACE_IID(IFilterMapper, IID_IFilterMapper);

// Not derived from IFilterMapper, although method names repeat. Counted from zero,
// UnregisterFilter is slot 4 here and slot 7 there, so one pointer cannot stand in for the other.
struct IFilterMapper2 : public IUnknown {
    STDMETHOD(CreateCategory)(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) = 0;
    STDMETHOD(UnregisterFilter)(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) = 0;
    STDMETHOD(RegisterFilter)
    (REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory, LPCOLESTR szInstance,
     const REGFILTER2* prf2) = 0;
    STDMETHOD(EnumMatchingFilters)
    (IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
     const GUID* pInputTypes, const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
     BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
     const CLSID* pPinCategoryOut) = 0;
};
VEK_COM_INTERFACE_IID(IFilterMapper2, IID_IFilterMapper2);

enum QualityMessageType { Famine = 0, Flood = 1 };
// Passed by value to IQualityControl::Notify, so its layout is part of the binary contract: two
// 4-byte fields and two 8-byte times, 24 bytes.
struct Quality {
    QualityMessageType Type;
    // A rate in thousandths: 1000 keeps the current rate and 500 asks for half as much data.
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

struct IQualityControl : public IUnknown {
    STDMETHOD(Notify)(IBaseFilter* pSelf, Quality q) = 0;
    STDMETHOD(SetSink)(IQualityControl* piqc) = 0;
};
VEK_COM_INTERFACE_IID(IQualityControl, IID_IQualityControl);

struct IMediaEventSink : public IUnknown {
    // The meaning of both parameters depends on the event code; some codes carry strings or
    // pointers that the receiver must free.
    STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};
VEK_COM_INTERFACE_IID(IMediaEventSink, IID_IMediaEventSink);

struct IFileSourceFilter : public IUnknown {
    STDMETHOD(Load)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};
VEK_COM_INTERFACE_IID(IFileSourceFilter, IID_IFileSourceFilter);

struct IFileSinkFilter : public IUnknown {
    STDMETHOD(SetFileName)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};
VEK_COM_INTERFACE_IID(IFileSinkFilter, IID_IFileSinkFilter);

// Continues the vtable of IFilterGraph: three IUnknown slots and eight of its own put Connect at
// index 11.
struct IGraphBuilder : public IFilterGraph {
    STDMETHOD(Connect)(IPin* ppinOut, IPin* ppinIn) = 0;
    STDMETHOD(Render)(IPin* ppinOut) = 0;
    STDMETHOD(RenderFile)(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    STDMETHOD(AddSourceFilter)(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) = 0;
    STDMETHOD(SetLogFile)(DWORD_PTR hFile) = 0;
    STDMETHOD(Abort)() = 0;
    // S_FALSE means an Abort was requested, so a long operation must compare with S_OK to notice
    // it.
    STDMETHOD(ShouldOperationContinue)() = 0;
};
VEK_COM_INTERFACE_IID(IGraphBuilder, IID_IGraphBuilder);

struct IFilterGraph2 : public IGraphBuilder {
    STDMETHOD(AddSourceFilterForMoniker)
    (IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) = 0;
    STDMETHOD(ReconnectEx)(IPin* ppin, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(RenderEx)(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) = 0;
};
VEK_COM_INTERFACE_IID(IFilterGraph2, IID_IFilterGraph2);

struct IStreamBuilder : public IUnknown {
    STDMETHOD(Render)(IPin* ppinOut, IGraphBuilder* pGraph) = 0;
    STDMETHOD(Backout)(IPin* ppinOut, IGraphBuilder* pGraph) = 0;
};
VEK_COM_INTERFACE_IID(IStreamBuilder, IID_IStreamBuilder);

// Used when the downstream filter pulls data. Queued reads go through Request and WaitForNext,
// while the two SyncRead calls finish before returning.
struct IAsyncReader : public IUnknown {
    STDMETHOD(RequestAllocator)
    (IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) = 0;
    // The byte range is encoded in the sample's times as byte offset times 10,000,000. Bytes 2048
    // to 4096 are thus written as 20,480,000,000 and 40,960,000,000.
    STDMETHOD(Request)(IMediaSample* pSample, DWORD_PTR dwUser) = 0;
    STDMETHOD(WaitForNext)(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) = 0;
    STDMETHOD(SyncReadAligned)(IMediaSample* pSample) = 0;
    STDMETHOD(SyncRead)(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) = 0;
    STDMETHOD(Length)(LONGLONG* pTotal, LONGLONG* pAvailable) = 0;
    // Makes pending requests come back through WaitForNext without waiting for their data.
    STDMETHOD(BeginFlush)() = 0;
    STDMETHOD(EndFlush)() = 0;
};
VEK_COM_INTERFACE_IID(IAsyncReader, IID_IAsyncReader);

struct IGraphVersion : public IUnknown {
    STDMETHOD(QueryVersion)(LONG* pVersion) = 0;
};
VEK_COM_INTERFACE_IID(IGraphVersion, IID_IGraphVersion);

struct ISeekingPassThru : public IUnknown {
    STDMETHOD(Init)(BOOL bSupportRendering, IPin* pPin) = 0;
};
VEK_COM_INTERFACE_IID(ISeekingPassThru, IID_ISeekingPassThru);

struct IAMFilterMiscFlags : public IUnknown {
    // Returns the flags themselves rather than an HRESULT, so the value must not be tested with
    // SUCCEEDED.
    STDMETHOD_(ULONG, GetMiscFlags)() = 0;
};
VEK_COM_INTERFACE_IID(IAMFilterMiscFlags, IID_IAMFilterMiscFlags);

struct IGraphConfigCallback : public IUnknown {
    // Runs inside IGraphConfig::Reconfigure with the graph locked; pvContext and dwFlags are
    // handed through from that call.
    STDMETHOD(Reconfigure)(PVOID pvContext, DWORD dwFlags) = 0;
};
VEK_COM_INTERFACE_IID(IGraphConfigCallback, IID_IGraphConfigCallback);

struct IGraphConfig : public IUnknown {
    STDMETHOD(Reconnect)
    (IPin* pOutputPin, IPin* pInputPin, const AM_MEDIA_TYPE* pmtFirstConnection, IBaseFilter* pUsingFilter,
     HANDLE hAbortEvent, DWORD dwFlags) = 0;
    STDMETHOD(Reconfigure)
    (IGraphConfigCallback* pCallback, PVOID pvContext, DWORD dwFlags, HANDLE hAbortEvent) = 0;
    STDMETHOD(AddFilterToCache)(IBaseFilter* pFilter) = 0;
    STDMETHOD(EnumCacheFilter)(IEnumFilters** pEnum) = 0;
    STDMETHOD(RemoveFilterFromCache)(IBaseFilter* pFilter) = 0;
    STDMETHOD(GetStartTime)(REFERENCE_TIME* prtStart) = 0;
    STDMETHOD(PushThroughData)(IPin* pOutputPin, IPinConnection* pConnection, HANDLE hEventAbort) = 0;
    STDMETHOD(SetFilterFlags)(IBaseFilter* pFilter, DWORD dwFlags) = 0;
    STDMETHOD(GetFilterFlags)(IBaseFilter* pFilter, DWORD* pdwFlags) = 0;
    STDMETHOD(RemoveFilterEx)(IBaseFilter* pFilter, DWORD Flags) = 0;
};
VEK_COM_INTERFACE_IID(IGraphConfig, IID_IGraphConfig);

struct IAMGraphBuilderCallback : public IUnknown {
    // Asked before the filter is created, and CreatedFilter after it; a failure code makes the
    // graph builder reject that candidate.
    STDMETHOD(SelectedFilter)(IMoniker* pMon) = 0;
    STDMETHOD(CreatedFilter)(IBaseFilter* pFil) = 0;
};
VEK_COM_INTERFACE_IID(IAMGraphBuilderCallback, IID_IAMGraphBuilderCallback);

struct IAMFilterData : public IUnknown {
    // *prgbRegFilter2 receives the address of a REGFILTER2 pointer; the caller
    // frees the REGFILTER2 (one block) with CoTaskMemFree.
    STDMETHOD(ParseFilterData)(BYTE* rgbFilterData, ULONG cb, BYTE** prgbRegFilter2) = 0;
    // The returned block has *pcb bytes and is freed by the caller with CoTaskMemFree.
    STDMETHOD(CreateFilterData)(REGFILTER2* prf2, BYTE** prgbFilterData, ULONG* pcb) = 0;
};
VEK_COM_INTERFACE_IID(IAMFilterData, IID_IAMFilterData);

struct ICreateDevEnum : public IUnknown {
    // An empty category returns S_FALSE with a null enumerator. A caller testing only SUCCEEDED
    // would then use a null pointer.
    STDMETHOD(CreateClassEnumerator)(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) = 0;
};
VEK_COM_INTERFACE_IID(ICreateDevEnum, IID_ICreateDevEnum);
#define CDEF_CLASS_DEFAULT 0x0001
#define CDEF_BYPASS_CLASS_MANAGER 0x0002
#define CDEF_MERIT_ABOVE_DO_NOT_USE 0x0008
#define CDEF_DEVMON_CMGR_DEVICE 0x0010
#define CDEF_DEVMON_DMO 0x0020
#define CDEF_DEVMON_PNP_DEVICE 0x0040
#define CDEF_DEVMON_FILTER 0x0080
// The union of the four device kinds above: 0x10 | 0x20 | 0x40 | 0x80 = 0xF0. A new kind would
// have to be added here as well.
#define CDEF_DEVMON_SELECTIVE_MASK 0x00F0

struct IVideoFrameStep : public IUnknown {
    STDMETHOD(Step)(DWORD dwFrames, IUnknown* pStepObject) = 0;
    // A nonzero bMultiple asks about stepping several frames at once. The answer is S_OK or
    // S_FALSE, so compare with S_OK.
    STDMETHOD(CanStep)(LONG bMultiple, IUnknown* pStepObject) = 0;
    STDMETHOD(CancelStep)() = 0;
};
VEK_COM_INTERFACE_IID(IVideoFrameStep, IID_IVideoFrameStep);

#define AMSTREAMSELECTINFO_ENABLED 0x01
#define AMSTREAMSELECTINFO_EXCLUSIVE 0x02
#define AMSTREAMSELECTENABLE_ENABLE 0x01
#define AMSTREAMSELECTENABLE_ENABLEALL 0x02

struct IAMStreamSelect : public IUnknown {
    STDMETHOD(Count)(DWORD* pcStreams) = 0;
    // lIndex counts from 0 to one less than Count. Output pointers the caller does not need may be
    // null; a returned type and name are the caller's to free.
    STDMETHOD(Info)
    (LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup, WCHAR** ppszName,
     IUnknown** ppObject, IUnknown** ppUnk) = 0;
    STDMETHOD(Enable)(LONG lIndex, DWORD dwFlags) = 0;
};
VEK_COM_INTERFACE_IID(IAMStreamSelect, IID_IAMStreamSelect);

struct IAMOpenProgress : public IUnknown {
    // Both values share one unit, so only their ratio gives the progress; a total of zero must be
    // ruled out before dividing.
    STDMETHOD(QueryProgress)(LONGLONG* pllTotal, LONGLONG* pllCurrent) = 0;
    STDMETHOD(AbortOperation)() = 0;
};
VEK_COM_INTERFACE_IID(IAMOpenProgress, IID_IAMOpenProgress);
