// ysfu.so: the sibling source module (see YsfInterfaces.h). Its classes are
// the built-in source under other identifiers, with the interface the file
// graph asks each of them for.

#include "platform/dshow/Streams.h"
#include "siblings/feedmill/FeedmillSource.h"
#include "siblings/ysf/YsfInterfaces.h"

#include <new>

namespace {

// The behaviour all the sibling interfaces share.
class YsfSource : public CFeedmillSource {
public:
    // The class id is handed down to the base, so that each source carries its own identifier.
    YsfSource(LPCTSTR name, LPUNKNOWN pUnk, REFCLSID clsid) : CFeedmillSource(name, pUnk, clsid) {}

protected:
    // These helpers have names of their own and sit below the interface classes. The call here is
    // looked up in the base classes, so it can't run into the interface method of the same name
    // that the derived classes add.
    HRESULT SetKeyFrames(int enable) {
        SetKeyFrameSeeking(enable != 0);
        return S_OK;
    }
    // CheckPointer returns E_POINTER from the method for a null argument, before anything is
    // written.
    HRESULT GetKeyFrames(int* enabled) {
        CheckPointer(enabled, E_POINTER);
        *enabled = KeyFrameSeeking() ? 1 : 0;
        return S_OK;
    }
    // Asks the base source anew on each call, so a caller can poll it while a file is still
    // growing.
    HRESULT Available(LONGLONG* duration) {
        CheckPointer(duration, E_POINTER);
        *duration = AvailableDuration();
        return S_OK;
    }
};

// The pattern for the sources below: the shared base does the work, and a second base adds the COM
// interface whose methods forward to the helpers. Both bases bring in IUnknown, which
// DECLARE_IUNKNOWN implements once for the two. The using line makes the base's SetKeyFrameSeeking
// visible again, as the override of the same name would otherwise hide it.
class AviSource final : public YsfSource, public IYsfAviSource {
public:
    AviSource(LPUNKNOWN pUnk) : YsfSource(NAME("Quindle Avi Source"), pUnk, CLSID_YsfAviSource) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        // The cast selects the interface's own part of the object, whose address differs from that
        // of the filter; handing out plain this would give the caller the wrong method table.
        if (riid == IID_IYsfAviSource) return GetInterface(static_cast<IYsfAviSource*>(this), ppv);
        // Other identifiers go to the built-in source, which keeps its interfaces reachable
        // through this class.
        return YsfSource::NonDelegatingQueryInterface(riid, ppv);
    }
    // Unlike the key-frame switch, the value is passed on as it is, and the caller gets the base's
    // own result.
    STDMETHODIMP SetIndexRebuilding(int enable) override { return SetCachedIndexRebuilding(enable); }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailableDuration(LONGLONG* duration) override { return Available(duration); }
    STDMETHODIMP SetKeyFrameSeeking(int enable) override { return SetKeyFrames(enable); }
    STDMETHODIMP GetKeyFrameSeeking(int* enabled) override { return GetKeyFrames(enabled); }
    STDMETHODIMP SetSourceParam(int) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourceParam(int) override { return E_NOTIMPL; }
    using CDemuxFilter::SetKeyFrameSeeking;
};

// Offers only the key-frame pair. The available duration isn't part of this interface, though the
// helper for it is inherited.
class OggSource final : public YsfSource, public IYsfOggSource {
public:
    OggSource(LPUNKNOWN pUnk) : YsfSource(NAME("Quindle Ogg Source"), pUnk, CLSID_YsfOggSource) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IYsfOggSource) return GetInterface(static_cast<IYsfOggSource*>(this), ppv);
        return YsfSource::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP SetKeyFrameSeeking(int enable) override { return SetKeyFrames(enable); }
    STDMETHODIMP GetKeyFrameSeeking(int* enabled) override { return GetKeyFrames(enabled); }
    using CDemuxFilter::SetKeyFrameSeeking;
};

// A separate class from OggSource because its interface has another identifier and more methods;
// the behaviour behind both is the same.
class OggSource2 final : public YsfSource, public IYsfOggSource2 {
public:
    OggSource2(LPUNKNOWN pUnk) : YsfSource(NAME("Quindle Ogg Source 2"), pUnk, CLSID_YsfOggSource2) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IYsfOggSource2) return GetInterface(static_cast<IYsfOggSource2*>(this), ppv);
        return YsfSource::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP SetKeyFrameSeeking(int enable) override { return SetKeyFrames(enable); }
    STDMETHODIMP GetKeyFrameSeeking(int* enabled) override { return GetKeyFrames(enabled); }
    STDMETHODIMP GetAvailableDuration(LONGLONG* duration) override { return Available(duration); }
    STDMETHODIMP SetSourceParam(int) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourceParam(int) override { return E_NOTIMPL; }
    using CDemuxFilter::SetKeyFrameSeeking;
};

// Has the source-parameter pair but no duration query, unlike the second Ogg interface.
class MatroskaSource final : public YsfSource, public IYsfMatroskaSource {
public:
    MatroskaSource(LPUNKNOWN pUnk) : YsfSource(NAME("Quindle Matroska Source"), pUnk, CLSID_YsfMatroskaSource) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IYsfMatroskaSource) return GetInterface(static_cast<IYsfMatroskaSource*>(this), ppv);
        return YsfSource::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP SetKeyFrameSeeking(int enable) override { return SetKeyFrames(enable); }
    STDMETHODIMP GetKeyFrameSeeking(int* enabled) override { return GetKeyFrames(enabled); }
    STDMETHODIMP SetSourceParam(int) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourceParam(int) override { return E_NOTIMPL; }
    using CDemuxFilter::SetKeyFrameSeeking;
};

// Its interface has no key-frame methods, so nothing hides the base's SetKeyFrameSeeking and no
// using line is needed.
class Mp4Source final : public YsfSource, public IYsfMp4Source {
public:
    Mp4Source(LPUNKNOWN pUnk) : YsfSource(NAME("Quindle MP4 Source"), pUnk, CLSID_YsfMp4Source) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IYsfMp4Source) return GetInterface(static_cast<IYsfMp4Source*>(this), ppv);
        return YsfSource::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    // The request isn't remembered. If the filter is still running or has a connected pin, nothing
    // happens and nothing is closed later on its account, yet the answer is S_OK all the same.
    STDMETHODIMP SetClosing(int closing) override {
        if (!closing) return S_OK;
        // Held until the method returns, so that the two checks and the closing form one step
        // under the filter's lock.
        CAutoLock lock(FilterLock());
        if (IsStopped() && !AnyPinConnected()) CloseSource();
        return S_OK;
    }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP SetSourceParam(int) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourceParam(int) override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailableDuration(LONGLONG* duration) override { return Available(duration); }
};

// FLV and MP3: the file graph calls nothing on them but the file source interface.
class PlainSource final : public YsfSource {
public:
    // Name and class id come from the caller, which lets one class serve both identifiers.
    PlainSource(LPCTSTR name, LPUNKNOWN pUnk, REFCLSID clsid) : YsfSource(name, pUnk, clsid) {}
};

// Creates sources whose constructor takes just the outer unknown; T must derive from CUnknown.
template <typename T>
CUnknown* CALLBACK Make(LPUNKNOWN pUnk, HRESULT* phr) {
    // The nothrow form yields null instead of throwing, so no exception leaves through the factory
    // call. On success phr isn't touched.
    auto* filter = new (std::nothrow) T(pUnk);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

// PlainSource needs three constructor arguments, so Make can't build it and each of its
// identifiers has a function of its own.
CUnknown* CALLBACK MakeFlv(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) PlainSource(NAME("Quindle Flv Source"), pUnk, CLSID_YsfFlvSource);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

CUnknown* CALLBACK MakeMp3(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) PlainSource(NAME("Quindle MP3 Source"), pUnk, CLSID_YsfMp3Source);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

} // namespace

// The DirectShow class factory code finds this table and its count by these exact names, so both
// must stay outside the unnamed namespace. A class can be created only if it's listed here. The
// two null fields mean that an entry has no init routine and no filter registration data.
CFactoryTemplate g_Templates[] = {
    {L"Quindle Avi Source", &CLSID_YsfAviSource, Make<AviSource>, nullptr, nullptr},
    {L"Quindle Ogg Source", &CLSID_YsfOggSource, Make<OggSource>, nullptr, nullptr},
    {L"Quindle Ogg Source 2", &CLSID_YsfOggSource2, Make<OggSource2>, nullptr, nullptr},
    {L"Quindle Matroska Source", &CLSID_YsfMatroskaSource, Make<MatroskaSource>, nullptr, nullptr},
    {L"Quindle MP4 Source", &CLSID_YsfMp4Source, Make<Mp4Source>, nullptr, nullptr},
    {L"Quindle Flv Source", &CLSID_YsfFlvSource, MakeFlv, nullptr, nullptr},
    {L"Quindle MP3 Source", &CLSID_YsfMp3Source, MakeMp3, nullptr, nullptr},
};
// Computed from the array, so a new entry is counted without a change here.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
