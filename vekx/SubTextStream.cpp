/*
 * Presents a set of text subtitle tracks as one subtitle provider: position, text and time queries
 * go to the track picked by SetStream, while GetStreamCount and GetStreamInfo describe the list.
 * Selected turns selected_ into a track or null, and position queries without a valid choice
 * answer 0. lock_ guards the list, the choice and the delay. Entry queries hold it through the
 * track's own call, so a track must not call back into this object from there: the mutex is not
 * recursive.
 */
#include "vekx/SubPicProviders.h"

#include "platform/core/WinError.h"

#include <limits>

namespace vek::vekx {

ISubPicProvider* CreateSubTextStream() {
    return new (std::nothrow) CSubTextStream();
}

CSubTextStream::~CSubTextStream() {
    RemoveAllStreams();
}

STDMETHODIMP CSubTextStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ISubStream) return GetInterface(static_cast<ISubStream*>(this), ppv);
    return ISubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

// The list owns one reference per slot. A stream added twice takes two slots and two references,
// which RemoveAllStreams gives back one by one.
BOOL CSubTextStream::AddTextStream(ISubTextStream* stream) {
    if (!stream) return FALSE;
    std::lock_guard<std::mutex> guard(lock_);
    stream->AddRef();
    streams_.push_back(stream);
    return TRUE;
}

void CSubTextStream::RemoveAllStreams() {
    // The list is swapped out under the lock and released after it, so a track's teardown never
    // runs while lock_ is held. selected_ keeps its value; Selected checks it against the new
    // size.
    std::vector<ISubTextStream*> streams;
    {
        std::lock_guard<std::mutex> guard(lock_);
        streams.swap(streams_);
    }
    for (ISubTextStream* s : streams)
        s->Release();
}

// The caller must hold lock_. The pointer comes without a reference of its own, so it is good just
// as long as the lock is held.
ISubTextStream* CSubTextStream::Selected() const {
    return selected_ >= 0 && static_cast<size_t>(selected_) < streams_.size()
               ? streams_[static_cast<size_t>(selected_)]
               : nullptr;
}

STDMETHODIMP_(SUBPOSITION) CSubTextStream::GetFirstEntry() {
    std::lock_guard<std::mutex> guard(lock_);
    ISubTextStream* s = Selected();
    return s ? s->GetFirstEntry() : 0;
}

STDMETHODIMP_(SUBPOSITION) CSubTextStream::GetLastEntry() {
    std::lock_guard<std::mutex> guard(lock_);
    ISubTextStream* s = Selected();
    return s ? s->GetLastEntry() : 0;
}

STDMETHODIMP_(SUBPOSITION) CSubTextStream::GetNextEntry(SUBPOSITION pos) {
    std::lock_guard<std::mutex> guard(lock_);
    ISubTextStream* s = Selected();
    return s ? s->GetNextEntry(pos) : 0;
}

STDMETHODIMP_(SUBPOSITION) CSubTextStream::GetPrevEntry(SUBPOSITION pos) {
    std::lock_guard<std::mutex> guard(lock_);
    ISubTextStream* s = Selected();
    return s ? s->GetPrevEntry(pos) : 0;
}

STDMETHODIMP_(SUBPOSITION) CSubTextStream::FindEntryAt(SUBPOSITION hint, int64_t time) {
    std::lock_guard<std::mutex> guard(lock_);
    ISubTextStream* s = Selected();
    // The delay is added to the time asked for: with a delay of 5000000, a query for 20000000
    // looks up 25000000. The sum saturates, so extreme values do not wrap around.
    return s ? s->FindEntryAt(hint, SaturatingAdd(time, delay_)) : 0;
}

STDMETHODIMP CSubTextStream::GetEntryText(SUBPOSITION pos, wchar_t** text) {
    std::lock_guard<std::mutex> guard(lock_);
    ISubTextStream* s = Selected();
    return s ? s->GetEntryText(pos, text) : S_OK;
}

STDMETHODIMP CSubTextStream::GetEntryStart(SUBPOSITION pos, int64_t* start) {
    std::lock_guard<std::mutex> guard(lock_);
    ISubTextStream* s = Selected();
    return s ? s->GetEntryStart(pos, start) : S_OK;
}

STDMETHODIMP CSubTextStream::GetEntryDuration(SUBPOSITION pos, int64_t* duration) {
    std::lock_guard<std::mutex> guard(lock_);
    ISubTextStream* s = Selected();
    return s ? s->GetEntryDuration(pos, duration) : S_OK;
}

STDMETHODIMP CSubTextStream::SetDelay(int64_t delay) {
    std::lock_guard<std::mutex> guard(lock_);
    delay_ = delay;
    return S_OK;
}

STDMETHODIMP_(int64_t) CSubTextStream::GetDelay() {
    std::lock_guard<std::mutex> guard(lock_);
    return delay_;
}

// The stream array grows while the graph is built and the control reads it from
// its UI thread, so these take the lock too.
STDMETHODIMP_(int) CSubTextStream::GetStreamCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(streams_.size());
}

STDMETHODIMP CSubTextStream::GetStreamInfo(int index, wchar_t** name, LCID* lcid) {
    ISubTextStream* s = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index < 0 || static_cast<size_t>(index) >= streams_.size()) return E_FAIL;
        s = streams_[static_cast<size_t>(index)];
        // This reference keeps the track alive for GetTrackName, which runs outside the lock while
        // RemoveAllStreams may empty the list.
        s->AddRef();
    }
    if (lcid) *lcid = 0;
    const HRESULT hr = s->GetTrackName(name);
    s->Release();
    return hr;
}

STDMETHODIMP_(int) CSubTextStream::GetStream() {
    std::lock_guard<std::mutex> guard(lock_);
    return selected_;
}

STDMETHODIMP CSubTextStream::SetStream(int index) {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || static_cast<size_t>(index) >= streams_.size()) return E_FAIL;
    selected_ = index;
    return S_OK;
}

} // namespace vek::vekx
