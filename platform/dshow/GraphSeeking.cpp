// The filter graph manager's IMediaSeeking and IMediaPosition.

#include "platform/dshow/FilterGraphImpl.h"

#include <cmath>

namespace vek::dshow {

namespace {

// Answers position, duration, stop and rate requests for the whole graph in media time. The
// IMediaPosition methods convert seconds and call their IMediaSeeking counterparts, which ask or
// set the objects that SeekingTargets finds. The current position is computed from the clock, the
// segment start and the rate. SetPositions and SetRate therefore pause a running graph, pass the
// change on, reset the segment start and stream time together, and run the graph again.
// SeekingTargets and CurrentPosition take no lock themselves and rely on the caller holding
// m_lock.
LONGLONG SecondsToUnits(REFTIME seconds) {
    // UNITS is 10,000,000 per second, so 1.5 s gives 15,000,000. Rounding to the nearest unit
    // keeps a product that lands just below a whole number from losing a unit, as a plain cast
    // would.
    return static_cast<LONGLONG>(std::llround(seconds * static_cast<double>(UNITS)));
}

REFTIME UnitsToSeconds(LONGLONG units) {
    // Both sides are made double before dividing, so 25,000,000 gives 2.5. Integer division would
    // give 2.
    return static_cast<double>(units) / static_cast<double>(UNITS);
}

// Tells sources from other filters for SeekingTargets. A filter whose pins cannot be listed gives
// false and so is treated as a source.
bool HasConnectedInput(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins) return false;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        // Next returns S_FALSE once the pins run out, which counts as success, so the test must be
        // against S_OK for the loop to end.
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK || !pin) return false;
        PIN_DIRECTION dir;
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT &&
            SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer)
            return true;
    }
}

} // namespace

std::vector<ComPtr<IMediaSeeking>> FilterGraph::SeekingTargets() const {
    // The renderers, which pass the calls upstream to the sources.
    std::vector<ComPtr<IMediaSeeking>> targets;
    // Renderers come first because a seek that enters there passes through the whole branch. The
    // second pass runs only if this one finds nothing, so the two kinds of target are never mixed.
    for (const FilterEntry& entry : m_filters) {
        if (!IsCountedRenderer(entry.filter.Get())) continue;
        ComPtr<IMediaSeeking> seeking;
        if (SUCCEEDED(entry.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf()))))
            targets.push_back(seeking);
    }
    if (!targets.empty()) return targets;
    // Without such renderers: the sources themselves, or their output pins.
    for (const FilterEntry& entry : m_filters) {
        if (HasConnectedInput(entry.filter.Get())) continue;
        ComPtr<IMediaSeeking> seeking;
        if (SUCCEEDED(entry.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf())))) {
            targets.push_back(seeking);
            // A source that seeks as a filter is not also asked through its pins, otherwise it
            // would get each seek twice.
            continue;
        }
        ComPtr<IEnumPins> pins;
        if (FAILED(entry.filter->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins) continue;
        for (;;) {
            ComPtr<IPin> pin;
            ULONG fetched = 0;
            if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK || !pin) break;
            ComPtr<IPin> peer;
            // The direction need not be tested: the filter has no connected input, so a connected
            // pin must be an output.
            if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) continue;
            if (SUCCEEDED(pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf())))) {
                targets.push_back(seeking);
                // One pin per source is enough. Adding its other outputs would send the same seek
                // to the source several times.
                break;
            }
        }
    }
    return targets;
}

REFERENCE_TIME FilterGraph::CurrentPosition() {
    const auto targets = SeekingTargets();
    // MAX_TIME stands for no limit and remains if no target can name a stop position or a
    // duration.
    REFERENCE_TIME stop = MAX_TIME;
    if (!targets.empty()) {
        LONGLONG value = 0;
        if (SUCCEEDED(targets.front()->GetStopPosition(&value))) stop = value;
        // A duration of zero or less is ignored, as it would clamp every position to the start.
        // Otherwise the smaller of stop position and duration is the limit.
        if (SUCCEEDED(targets.front()->GetDuration(&value)) && value > 0 && value < stop) stop = value;
    }
    REFERENCE_TIME position = m_segmentStart;
    if (m_state != State_Stopped) {
        if (m_clock) {
            // While running, the stream time grows with the clock; while paused, it is the value
            // kept in m_pausedStreamTime. It is negative when m_tStart still lies ahead, and then
            // counts as zero.
            REFERENCE_TIME streamTime = m_state == State_Running ? ClockNow() - m_tStart : m_pausedStreamTime;
            if (streamTime < 0) streamTime = 0;
            // Stream time passes at clock speed and is scaled by the rate. With a segment start of
            // 20,000,000, a stream time of 30,000,000 and rate 2.0, the position is 80,000,000, or
            // 8 s.
            position = m_segmentStart + static_cast<REFERENCE_TIME>(static_cast<double>(streamTime) * m_rate);
        } else {
            // Without a clock the renderers know how far the stream has come.
            for (const auto& target : targets) {
                LONGLONG value = 0;
                if (SUCCEEDED(target->GetCurrentPosition(&value))) {
                    position = value;
                    break;
                }
            }
        }
    }
    if (position > stop) position = stop;
    if (position < 0) position = 0;
    return position;
}

STDMETHODIMP FilterGraph::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    CAutoLock lock(&m_lock);
    const auto targets = SeekingTargets();
    if (targets.empty()) {
        *pCapabilities = 0;
        return E_NOTIMPL;
    }
    // What every renderer that can answer supports (a renderer whose branch
    // does not seek, such as the tee's further outputs, is left out).
    DWORD caps = ~0u;
    // Without this flag, a graph in which every target fails would report the initial value with
    // all bits set.
    bool answered = false;
    for (const auto& target : targets) {
        DWORD c = 0;
        if (FAILED(target->GetCapabilities(&c))) continue;
        // Starting from all ones, the first answer passes unchanged and each later one can only
        // remove bits: 0x0F and then 0x3B leave 0x0B.
        caps &= c;
        answered = true;
    }
    if (!answered) {
        *pCapabilities = 0;
        return E_NOTIMPL;
    }
    // The graph itself knows the current position.
    *pCapabilities = caps | AM_SEEKING_CanGetCurrentPos;
    return S_OK;
}

// The argument goes in as the wanted bits and comes out as those available. Wanted 0x3 with only
// 0x1 present gives 0x1 and S_FALSE; if none are present the result is 0 and E_FAIL.
STDMETHODIMP FilterGraph::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    DWORD have = 0;
    HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr)) return hr;
    // Saved before the mask overwrites the argument, since the comparison needs the original
    // request.
    const DWORD wanted = *pCapabilities;
    *pCapabilities &= have;
    if (*pCapabilities == wanted) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP FilterGraph::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP FilterGraph::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP FilterGraph::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP FilterGraph::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

// Accepts the one format in use and stores nothing, which is why GetTimeFormat can return a
// constant.
STDMETHODIMP FilterGraph::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP FilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                            const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    // A null format means the current one, which here is media time, so every accepted conversion
    // is a plain copy.
    if ((!pTargetFormat || *pTargetFormat == TIME_FORMAT_MEDIA_TIME) &&
        (!pSourceFormat || *pSourceFormat == TIME_FORMAT_MEDIA_TIME)) {
        *pTarget = Source;
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP FilterGraph::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(&m_lock);
    HRESULT result = E_NOTIMPL;
    LONGLONG longest = 0;
    for (const auto& target : SeekingTargets()) {
        LONGLONG duration = 0;
        if (SUCCEEDED(target->GetDuration(&duration))) {
            // FAILED(result) holds until the first answer, which is taken whatever its value.
            // After that only a longer one replaces it: 50,000,000 and 80,000,000 give 80,000,000.
            if (FAILED(result) || duration > longest) longest = duration;
            result = S_OK;
        }
    }
    if (SUCCEEDED(result)) *pDuration = longest;
    return result;
}

STDMETHODIMP FilterGraph::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(&m_lock);
    for (const auto& target : SeekingTargets())
        if (SUCCEEDED(target->GetStopPosition(pStop))) return S_OK;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    // CurrentPosition reads state, clock and segment fields that must belong together, so the lock
    // spans the whole calculation.
    CAutoLock lock(&m_lock);
    *pCurrent = CurrentPosition();
    return S_OK;
}

STDMETHODIMP FilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                       DWORD dwStopFlags) {
    // Separates how a position is meant from modifiers such as AM_SEEKING_ReturnTime. Zero bits
    // mean that this end stays put, and its pointer may then be null.
    const DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if (startBits && !pCurrent) return E_POINTER;
    if (stopBits && !pStop) return E_POINTER;
    CAutoLock lock(&m_lock);
    NewGeneration();
    const auto targets = SeekingTargets();
    if (targets.empty()) return E_NOTIMPL;
    // A run that is still pending counts as running, so a seek in that phase does not leave the
    // graph paused.
    const FILTER_STATE previous = m_runPending ? State_Running : m_state;
    // A running graph is paused for the seek and run again afterwards.
    if (previous == State_Running) PauseInternal();

    LONGLONG start = 0;
    // A relative move is worked out once against the graph's own position and sent on as absolute.
    // From 50,000,000 an offset of -20,000,000 asks every target for 30,000,000.
    if (startBits == AM_SEEKING_RelativePositioning)
        start = CurrentPosition() + *pCurrent;
    else if (startBits)
        start = *pCurrent;
    // The sources are always asked where they really start (a key-frame seek,
    // asked by the caller or set on the source itself, starts at the key frame
    // before the target): the stream time counts from there, not from the
    // position asked.
    const DWORD forwardedStart = startBits ? ((dwCurrentFlags & ~AM_SEEKING_PositioningBitsMask) |
                                              AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime)
                                           : dwCurrentFlags;
    HRESULT result = E_NOTIMPL;
    for (const auto& target : targets) {
        // Targets write the real start back into what they are given, so each gets a copy and the
        // caller's variable changes only if it asked for that.
        LONGLONG startCopy = start;
        LONGLONG stopCopy = pStop ? *pStop : 0;
        HRESULT hr = target->SetPositions(startBits ? &startCopy : nullptr, forwardedStart,
                                          stopBits ? &stopCopy : nullptr, dwStopFlags);
        if (SUCCEEDED(hr)) {
            if (FAILED(result)) {
                // The first renderer's answer counts; the further renderers are
                // asked for that start, which their source has taken already.
                if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent) *pCurrent = startCopy;
                if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop) *pStop = stopCopy;
                // If 100,000,000 was asked and the first target reports 96,000,000, the others are
                // asked for 96,000,000 and the segment starts there too.
                start = startBits ? startCopy : start;
            }
            result = S_OK;
        } else if (FAILED(result)) {
            // Until a target succeeds, the latest error is kept. One success is enough for S_OK,
            // and later failures do not undo it.
            result = hr;
        }
    }
    // Segment start and stream time are reset together, or the old stream time would be added to
    // the new start. Moving only the stop leaves both alone.
    if (SUCCEEDED(result) && startBits) {
        m_segmentStart = start;
        m_pausedStreamTime = 0;
        ResetCompletion();
    }
    // Also reached when every target refused, so a failed seek does not stop playback.
    if (previous == State_Running) RunInternal(false, 0);
    return result;
}

// Either pointer may be null. The stop is set to 0 first, so it is defined even if no target
// answers.
STDMETHODIMP FilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    CAutoLock lock(&m_lock);
    if (pCurrent) *pCurrent = CurrentPosition();
    if (pStop) {
        *pStop = 0;
        for (const auto& target : SeekingTargets())
            if (SUCCEEDED(target->GetStopPosition(pStop))) break;
    }
    return S_OK;
}

STDMETHODIMP FilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    CAutoLock lock(&m_lock);
    for (const auto& target : SeekingTargets())
        if (SUCCEEDED(target->GetAvailable(pEarliest, pLatest))) return S_OK;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::SetRate(double dRate) {
    if (dRate <= 0.0) return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    NewGeneration();
    const auto targets = SeekingTargets();
    if (targets.empty()) return E_NOTIMPL;
    const FILTER_STATE previous = m_runPending ? State_Running : m_state;
    // A rate change restarts the stream at the position reached, in a new
    // segment that carries the rate.
    const REFERENCE_TIME position = CurrentPosition();
    if (previous == State_Running) PauseInternal();
    HRESULT result = E_NOTIMPL;
    for (const auto& target : targets) {
        HRESULT hr = target->SetRate(dRate);
        if (SUCCEEDED(hr))
            result = S_OK;
        else if (FAILED(result))
            result = hr;
    }
    if (SUCCEEDED(result)) {
        // The position was read before this line on purpose, as CurrentPosition multiplies by
        // m_rate. With 40,000,000 of stream time, going from rate 1 to 2 first would turn position
        // 40,000,000 into 80,000,000.
        m_rate = dRate;
        // A stopped graph has no stream under way, so it needs no new segment and keeps its start.
        if (previous != State_Stopped) {
            // The segment starts where the source starts it again (a source
            // that seeks to key frames goes back to one).
            REFERENCE_TIME segmentStart = position;
            bool answered = false;
            for (const auto& target : targets) {
                // Until one target has answered, each is asked for the position reached;
                // afterwards the rest are asked for the start that the first one reported. If none
                // answers, the segment starts at the position reached.
                LONGLONG start = answered ? segmentStart : position;
                if (SUCCEEDED(target->SetPositions(&start, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime,
                                                   nullptr, AM_SEEKING_NoPositioning)) &&
                    !answered) {
                    segmentStart = start;
                    answered = true;
                }
            }
            m_segmentStart = segmentStart;
            m_pausedStreamTime = 0;
            ResetCompletion();
        }
    }
    if (previous == State_Running) RunInternal(false, 0);
    return result;
}

STDMETHODIMP FilterGraph::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(&m_lock);
    *pdRate = m_rate;
    return S_OK;
}

// A missing preroll is not an error: if no target answers, the result is 0 with S_OK.
STDMETHODIMP FilterGraph::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    CAutoLock lock(&m_lock);
    for (const auto& target : SeekingTargets())
        if (SUCCEEDED(target->GetPreroll(pllPreroll))) return S_OK;
    *pllPreroll = 0;
    return S_OK;
}

// ------------------------------------------------------------------ IMediaPosition

STDMETHODIMP FilterGraph::get_Duration(REFTIME* plength) {
    CheckPointer(plength, E_POINTER);
    LONGLONG duration = 0;
    HRESULT hr = GetDuration(&duration);
    // The output is written only on success, so after a failure the caller's variable keeps its
    // old value.
    if (SUCCEEDED(hr)) *plength = UnitsToSeconds(duration);
    return hr;
}

STDMETHODIMP FilterGraph::put_CurrentPosition(REFTIME llTime) {
    LONGLONG position = SecondsToUnits(llTime);
    // Without AM_SEEKING_ReturnTime the real start is not written back, but SetPositions still
    // uses it as the segment start.
    return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

STDMETHODIMP FilterGraph::get_CurrentPosition(REFTIME* pllTime) {
    CheckPointer(pllTime, E_POINTER);
    LONGLONG position = 0;
    HRESULT hr = GetCurrentPosition(&position);
    if (SUCCEEDED(hr)) *pllTime = UnitsToSeconds(position);
    return hr;
}

STDMETHODIMP FilterGraph::get_StopTime(REFTIME* pllTime) {
    CheckPointer(pllTime, E_POINTER);
    LONGLONG stop = 0;
    HRESULT hr = GetStopPosition(&stop);
    if (SUCCEEDED(hr)) *pllTime = UnitsToSeconds(stop);
    return hr;
}

STDMETHODIMP FilterGraph::put_StopTime(REFTIME llTime) {
    LONGLONG stop = SecondsToUnits(llTime);
    // Only the stop moves, so the position goes on from where it was. A running graph is still
    // paused and run again around the change.
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
}

STDMETHODIMP FilterGraph::get_PrerollTime(REFTIME* pllTime) {
    CheckPointer(pllTime, E_POINTER);
    LONGLONG preroll = 0;
    HRESULT hr = GetPreroll(&preroll);
    if (SUCCEEDED(hr)) *pllTime = UnitsToSeconds(preroll);
    return hr;
}

STDMETHODIMP FilterGraph::put_PrerollTime(REFTIME /*llTime*/) {
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::put_Rate(double dRate) {
    return SetRate(dRate);
}

STDMETHODIMP FilterGraph::get_Rate(double* pdRate) {
    return GetRate(pdRate);
}

STDMETHODIMP FilterGraph::CanSeekForward(LONG* pCanSeekForward) {
    CheckPointer(pCanSeekForward, E_POINTER);
    DWORD caps = AM_SEEKING_CanSeekForwards;
    // One bit is asked for, so S_FALSE cannot occur. A graph that cannot seek gives an error code,
    // which becomes OAFALSE while the method itself still succeeds.
    HRESULT hr = CheckCapabilities(&caps);
    *pCanSeekForward = hr == S_OK ? OATRUE : OAFALSE;
    return S_OK;
}

STDMETHODIMP FilterGraph::CanSeekBackward(LONG* pCanSeekBackward) {
    CheckPointer(pCanSeekBackward, E_POINTER);
    // Asked separately from the forward direction, since a target may offer one without the other.
    DWORD caps = AM_SEEKING_CanSeekBackwards;
    HRESULT hr = CheckCapabilities(&caps);
    *pCanSeekBackward = hr == S_OK ? OATRUE : OAFALSE;
    return S_OK;
}

} // namespace vek::dshow
