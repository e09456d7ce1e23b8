// DVD Subpicture Mixer (see DvdSubpictureMixer.h).

#include "platform/dshow/DvdSubpictureMixer.h"

#include "platform/dshow/MediaTypeBuilder.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace vek::dshow {

namespace dvdsubpicturemixer {

using vek::media::PictureFormat;

// The largest time there is, so the test against a unit's stop never ends a unit that carries no
// stop command.
constexpr REFERENCE_TIME kNever = std::numeric_limits<REFERENCE_TIME>::max();
// A unit keeps a bounded queue: the navigator reads ahead of the picture,
// but never by more than a few dozen subtitles.
constexpr size_t kMaxQueuedUnits = 64;

// Sample times count in 100 ns units, so a tick is 10,000,000 / 90,000 = 1000 / 9 of them.
// Multiplying first keeps the precision: 1024 ticks give 113,777, where dividing first would give
// 113,000.
inline REFERENCE_TIME From90k(int64_t ticks) {
    return ticks * 1000 / 9;
}

// A decoded unit with its delays turned into stream times. It is shown from start up to, but not
// including, stop.
struct TimedUnit {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = kNever;
    DvdSpuImage image;
};

// The picture layout of a video type; false for types the mixer cannot draw into.
bool PictureLayoutOf(const AM_MEDIA_TYPE& type, DvdPictureView& view) {
    if (type.majortype != MEDIATYPE_Video) return false;
    if (type.formattype != FORMAT_VideoInfo && type.formattype != FORMAT_VideoInfo2) return false;
    // From here on a false result can leave the view partly filled, so callers must keep the
    // result next to the layout and test it.
    if (!PictureFormatFromSubtype(type.subtype, view.format)) return false;
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(type);
    constexpr LONG kMaxSide = 16384;
    // The height is checked against both bounds before its sign is dropped, so the negation below
    // cannot overflow.
    if (!bmi || bmi->biWidth <= 0 || bmi->biHeight == 0 || bmi->biWidth > kMaxSide || bmi->biHeight > kMaxSide ||
        bmi->biHeight < -kMaxSide)
        return false;
    // The picture sits at the top left of the buffer; rcTarget may narrow it.
    const RECT* target = reinterpret_cast<const RECT*>(type.pbFormat + sizeof(RECT));
    // Both video header structures begin with rcSource and then rcTarget, so one cast serves
    // either format type. Only the rectangle's width is used.
    const LONG targetWidth = target->right - target->left;
    // The stride still comes from biWidth: with biWidth 768 and a target 720 wide, drawing stops
    // at pixel 720 while rows stay 768 pixels apart. An empty or too wide target falls back to
    // biWidth.
    view.width = targetWidth > 0 && targetWidth <= bmi->biWidth ? targetWidth : bmi->biWidth;
    view.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    switch (view.format) {
    case PictureFormat::RGB32:
        view.stride = bmi->biWidth * 4;
        break;
    case PictureFormat::RGB24:
        // RGB24 rows are padded to four bytes: 718 pixels take 2154 bytes and are stored in 2156.
        view.stride = (bmi->biWidth * 3 + 3) & ~3;
        break;
    case PictureFormat::YUY2:
        view.stride = bmi->biWidth * 2;
        break;
    default:
        // The planar formats have one luma byte per pixel; the blend derives the chroma strides
        // from this one.
        view.stride = bmi->biWidth;
        break;
    }
    // A positive height means bottom-up rows for RGB only; for the YUV formats the sign has no
    // meaning and is dropped.
    view.bottomUp = (view.format == PictureFormat::RGB32 || view.format == PictureFormat::RGB24) && bmi->biHeight > 0;
    return true;
}

class CDvdSubpictureMixer;

// The pin decodes units on the thread that delivers them and passes the results, like the control
// calls, to the mixer, which holds all the state and its lock.
class CSubpictureInputPin final : public CBaseInputPin, public IDvdSubpictureControl {
public:
    CSubpictureInputPin(CDvdSubpictureMixer* mixer, CCritSec* lock, HRESULT* phr);

    // Both base classes bring in IUnknown; this gives them one implementation, which passes calls
    // to the pin's owner.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IDvdSubpictureControl) return GetInterface(static_cast<IDvdSubpictureControl*>(this), ppv);
        return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
    }

    // Either major type will do as long as the subtype is DVD subpicture; GetMediaType offers only
    // the first of them.
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        if ((*pmt->Type() == MEDIATYPE_DVD_ENCRYPTED_PACK || *pmt->Type() == MEDIATYPE_MPEG2_PES) &&
            *pmt->Subtype() == MEDIASUBTYPE_DVD_SUBPICTURE)
            return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_DVD_ENCRYPTED_PACK);
        pmt->SetSubtype(&MEDIASUBTYPE_DVD_SUBPICTURE);
        return S_OK;
    }
    HRESULT CheckConnect(IPin* pin) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndOfStream() override { return S_OK; } // the picture's own end ends the stream

    STDMETHODIMP SetPalette(const DvdSpuPalette* palette) override;
    STDMETHODIMP SetHighlight(const DvdSpuHighlight* highlight) override;
    STDMETHODIMP SetDisplay(BOOL on) override;
    STDMETHODIMP ClearSubpictures() override;
    STDMETHODIMP Redraw() override;

private:
    // Not counted: the pin is a member of the mixer and cannot outlive it.
    CDvdSubpictureMixer* m_mixer;
};

// Pictures pass through Transform, which keeps a clean copy and then draws the unit due at that
// time. Units and control calls arrive on other threads and only change state under m_lock. The
// redraw thread sends the clean copy again with the current state. Where both locks are held,
// m_csReceive is taken before m_lock; m_redrawLock is released before either is taken by the
// redraw thread.
class CDvdSubpictureMixer final : public CTransInPlaceFilter {
public:
    // The final true tells the base class that samples are written to, so it must not settle for a
    // read-only allocator.
    explicit CDvdSubpictureMixer(LPUNKNOWN outer, HRESULT* phr)
        : CTransInPlaceFilter(L"DVD Subpicture Mixer", outer, CLSID_VekDvdSubpictureMixer, phr, true),
          m_subpicturePin(this, &m_csFilter, phr) {}
    // The filter may be released without a Stop, and destroying a std::thread that is still
    // joinable ends the process.
    ~CDvdSubpictureMixer() override { StopRedrawThread(); }

    // The base class has the picture's input and output as pins 0 and 1; the subpicture input
    // follows as pin 2.
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override {
        if (n == 2) return &m_subpicturePin;
        return CTransInPlaceFilter::GetPin(n);
    }

    HRESULT CheckInputType(const CMediaType* mt) override {
        DvdPictureView view;
        return PictureLayoutOf(*mt, view) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override {
        // Only the input's type sets the layout here; a change that travels with a sample replaces
        // it in Transform.
        if (direction == PINDIR_INPUT) {
            std::lock_guard lock(m_lock);
            m_layoutValid = PictureLayoutOf(*mt, m_layout);
        }
        return CTransInPlaceFilter::SetMediaType(direction, mt);
    }
    HRESULT StartStreaming() override {
        StartRedrawThread();
        m_streaming = true; // under the receive lock, as the redraw reads it
        return CTransInPlaceFilter::StartStreaming();
    }
    HRESULT StopStreaming() override {
        // Comes before the lock below, because ClearUnits takes m_lock itself and a std::mutex
        // cannot be locked twice by one thread.
        ClearUnits();
        m_streaming = false;
        std::lock_guard lock(m_lock);
        m_haveClean = false;
        return CTransInPlaceFilter::StopStreaming();
    }
    STDMETHODIMP Stop() override {
        // The redraw thread may wait for the receive lock that stopping takes.
        StopRedrawThread();
        return CTransInPlaceFilter::Stop();
    }
    HRESULT BeginFlush() override {
        {
            // The queued units stay: the subpicture pin drops them on its own flush.
            std::lock_guard lock(m_lock);
            m_haveClean = false; // the picture kept belongs to the place left
        }
        return CTransInPlaceFilter::BeginFlush();
    }

    HRESULT Transform(IMediaSample* sample) override {
        // A new layout travels with the sample when the renderer asked for another stride.
        AM_MEDIA_TYPE* changed = nullptr;
        // S_OK hands over a copy of the type that must be freed here; without a change the call
        // returns S_FALSE.
        if (sample->GetMediaType(&changed) == S_OK && changed) {
            std::lock_guard lock(m_lock);
            m_layoutValid = PictureLayoutOf(*changed, m_layout);
            DeleteMediaType(changed);
        }
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) return S_OK; // untimed: nothing known to show
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
        std::lock_guard lock(m_lock);
        if (!m_layoutValid) return S_OK;
        const size_t size = static_cast<size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
        // The picture as decoded is kept for a redraw while a menu stands still.
        m_clean.assign(data, data + size);
        m_cleanStart = start;
        m_cleanStop = stop;
        m_haveClean = true;
        // Must follow the copy above. Drawing changes the buffer, and a copy taken afterwards
        // would carry the old highlight into each redraw.
        DrawLocked(data, size, start);
        // The base class delivers the sample on S_OK and would drop it on S_FALSE, so pictures
        // that cannot be drawn into return S_OK as well.
        return S_OK;
    }

    // Subpicture pin side.
    void AddUnit(REFERENCE_TIME sampleStart, DvdSpuImage&& image) {
        if (image.startDelay90k < 0) return; // never shown
        TimedUnit unit;
        unit.start = sampleStart + From90k(image.startDelay90k);
        // For a sample at 50,000,000 (5 s) and a stop delay of 270,336 ticks, the unit stops at
        // 50,000,000 + 30,037,333 = 80,037,333, about 8 s.
        unit.stop = image.stopDelay90k >= 0 ? sampleStart + From90k(image.stopDelay90k) : kNever;
        unit.image = std::move(image);
        std::lock_guard lock(m_lock);
        // A unit starting no later than one queued replaces the queued ones from there on.
        while (!m_units.empty() && m_units.back().start >= unit.start) m_units.pop_back();
        // The queue stays in strictly rising order of start, which UnitAtLocked relies on. With
        // starts at 10, 20 and 30 s queued, a new unit at 20 s removes the last two and leaves 10
        // and the new 20. Past the limit the oldest go first.
        m_units.push_back(std::move(unit));
        while (m_units.size() > kMaxQueuedUnits) m_units.pop_front();
    }
    void ClearUnits() {
        std::lock_guard lock(m_lock);
        m_units.clear();
    }
    // Like the other setters, this only stores the state; it shows with the next picture or after
    // RequestRedraw.
    void SetPalette(const DvdSpuPalette& palette) {
        std::lock_guard lock(m_lock);
        m_palette = palette;
    }
    void SetHighlight(const DvdSpuHighlight* highlight) {
        std::lock_guard lock(m_lock);
        // Null becomes a default highlight, whose `on` is false.
        m_highlight = highlight ? *highlight : DvdSpuHighlight{};
    }
    void SetDisplay(bool on) {
        std::lock_guard lock(m_lock);
        m_display = on;
    }
    // The input pin may not have been created yet, hence the null test.
    bool VideoConnected() { return InputPin() && InputPin()->IsConnected(); }
    // Returns without waiting for the drawing. Requests made before the thread wakes merge into
    // one redraw.
    void RequestRedraw() {
        {
            std::lock_guard lock(m_redrawLock);
            m_redrawWanted = true;
        }
        m_redrawWake.notify_all();
    }

private:
    // The caller holds m_lock. The buffer goes into a copy of the layout, so m_layout never points
    // at a sample. If the view does not fit the buffer, the blend leaves the picture as it was.
    void DrawLocked(BYTE* data, size_t size, REFERENCE_TIME time) {
        const TimedUnit* shown = UnitAtLocked(time);
        if (!shown) return;
        DvdPictureView view = m_layout;
        view.data = data;
        view.size = size;
        BlendDvdSpu(shown->image, m_palette, m_highlight.on ? &m_highlight : nullptr, view);
    }

    void StartRedrawThread() {
        // A thread already running is kept. The flags are reset before a new one starts, since a
        // quit flag left from the last stop would end it at once.
        if (m_redrawThread.joinable()) return;
        {
            std::lock_guard lock(m_redrawLock);
            m_redrawQuit = false;
            m_redrawWanted = false;
        }
        m_redrawThread = std::thread([this] { RedrawLoop(); });
    }
    // The flag is set under the lock so that the thread cannot miss it between testing the
    // condition and going to sleep. A second call, as from the destructor after Stop, finds
    // nothing to join.
    void StopRedrawThread() {
        {
            std::lock_guard lock(m_redrawLock);
            m_redrawQuit = true;
        }
        m_redrawWake.notify_all();
        if (m_redrawThread.joinable()) m_redrawThread.join();
    }
    void RedrawLoop() {
        for (;;) {
            {
                std::unique_lock lock(m_redrawLock);
                m_redrawWake.wait(lock, [&] { return m_redrawQuit || m_redrawWanted; });
                if (m_redrawQuit) return;
                // Cleared before drawing, so a request that arrives during the redraw causes
                // another one.
                m_redrawWanted = false;
            }
            RedrawOnce();
        }
    }
    // Delivers the kept picture again, drawn anew, in the stream's order (under
    // the receive lock). Without a free buffer at once the redraw is skipped:
    // it never waits on the renderer.
    void RedrawOnce() {
        CAutoLock receive(&m_csReceive);
        // Tested under the receive lock, so a redraw cannot slip in after streaming has stopped or
        // the end of the stream was delivered.
        if (!m_streaming || m_bEOSDelivered || !m_pOutput || !m_pOutput->IsConnected()) return;
        IMediaSample* out = nullptr;
        if (FAILED(m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, AM_GBF_NOWAIT)) || !out) return;
        bool ready = false;
        REFERENCE_TIME start = 0, stop = 0;
        {
            AM_MEDIA_TYPE* changed = nullptr;
            const bool typeChanged = out->GetMediaType(&changed) == S_OK && changed;
            if (changed) DeleteMediaType(changed);
            std::lock_guard lock(m_lock);
            BYTE* data = nullptr;
            if (!typeChanged && m_haveClean && m_layoutValid && SUCCEEDED(out->GetPointer(&data)) && data &&
                static_cast<size_t>(std::max<LONG>(out->GetSize(), 0)) >= m_clean.size()) {
                std::memcpy(data, m_clean.data(), m_clean.size());
                out->SetActualDataLength(static_cast<LONG>(m_clean.size()));
                start = m_cleanStart;
                stop = m_cleanStop;
                // The kept picture's own start time selects the unit, looked up among the current
                // units and drawn with the current colours, highlight and display state.
                DrawLocked(data, m_clean.size(), start);
                ready = true;
            }
        }
        // Delivery happens after m_lock is released, so units and control calls need not wait for
        // the renderer.
        if (ready) {
            out->SetTime(&start, &stop);
            out->SetSyncPoint(TRUE);
            m_pOutput->Deliver(out);
        }
        // Reached whether or not the picture was delivered; otherwise the buffer would never
        // return to its allocator.
        out->Release();
    }

    // The unit for a picture at `time`: the latest started at or before it,
    // when not stopped and allowed by the display state. Older units are done.
    const TimedUnit* UnitAtLocked(REFERENCE_TIME time) {
        while (m_units.size() > 1 && m_units[1].start <= time) m_units.pop_front();
        // With starts at 10, 20 and 30 s and a picture at 25 s, the loop removes the first and
        // leaves 20 s in front. Removed units do not come back, so a jump backwards needs the
        // queue cleared and filled again.
        if (m_units.empty()) return nullptr;
        const TimedUnit& unit = m_units.front();
        // The loop keeps at least one unit, so the front may still lie in the future. A stopped
        // unit stays queued until a later one starts.
        if (unit.start > time || time >= unit.stop) return nullptr;
        if (!m_display && !unit.image.forced) return nullptr;
        // Points into m_units, so it is valid only while the caller keeps m_lock.
        return &unit;
    }

    CSubpictureInputPin m_subpicturePin;
    std::mutex m_lock; // the units, colours, highlight, display state and layout
    std::deque<TimedUnit> m_units;
    DvdSpuPalette m_palette;
    DvdSpuHighlight m_highlight;
    bool m_display = true;
    // Its data and size stay unset; DrawLocked fills them in its copy.
    DvdPictureView m_layout;
    bool m_layoutValid = false;
    std::vector<uint8_t> m_clean; // the last picture as decoded
    REFERENCE_TIME m_cleanStart = 0, m_cleanStop = 0;
    bool m_haveClean = false;
    bool m_streaming = false; // under m_csReceive

    std::mutex m_redrawLock;
    std::condition_variable m_redrawWake;
    bool m_redrawWanted = false;
    bool m_redrawQuit = false;
    std::thread m_redrawThread;
};

CSubpictureInputPin::CSubpictureInputPin(CDvdSubpictureMixer* mixer, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"DVD subpicture input", mixer, lock, phr, L"SubPicture"), m_mixer(mixer) {}

HRESULT CSubpictureInputPin::CheckConnect(IPin* pin) {
    // Without the picture passing through, there is nothing to draw into.
    if (!m_mixer->VideoConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseInputPin::CheckConnect(pin);
}

STDMETHODIMP CSubpictureInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // The base class refuses samples while the pin is flushing or stopped; its answer goes back to
    // the sender.
    if (hr != S_OK) return hr;
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) return S_OK; // a unit needs its time
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    const LONG length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    // Decoding runs before m_lock is taken, so a large unit does not hold up the picture thread.
    // Each sample must hold a whole unit from its first byte.
    DvdSpuImage image;
    if (!DecodeDvdSpu(data, static_cast<size_t>(length), image)) return S_OK; // a damaged unit is dropped
    m_mixer->AddUnit(start, std::move(image));
    return S_OK;
}

STDMETHODIMP CSubpictureInputPin::BeginFlush() {
    // The base class first marks the pin as flushing, so that new samples are refused before the
    // queue is emptied.
    HRESULT hr = CBaseInputPin::BeginFlush();
    m_mixer->ClearUnits();
    return hr;
}

STDMETHODIMP CSubpictureInputPin::SetPalette(const DvdSpuPalette* palette) {
    CheckPointer(palette, E_POINTER);
    m_mixer->SetPalette(*palette);
    return S_OK;
}

// Unlike SetPalette, null is allowed here and turns the highlight off.
STDMETHODIMP CSubpictureInputPin::SetHighlight(const DvdSpuHighlight* highlight) {
    m_mixer->SetHighlight(highlight);
    return S_OK;
}

STDMETHODIMP CSubpictureInputPin::SetDisplay(BOOL on) {
    m_mixer->SetDisplay(on != FALSE);
    return S_OK;
}

STDMETHODIMP CSubpictureInputPin::ClearSubpictures() {
    m_mixer->ClearUnits();
    return S_OK;
}

STDMETHODIMP CSubpictureInputPin::Redraw() {
    // S_OK means only that the redraw was requested; it may still be skipped.
    m_mixer->RequestRedraw();
    return S_OK;
}

} // namespace dvdsubpicturemixer

HRESULT CreateDvdSubpictureMixer(IUnknown* outer, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // COM lets an aggregating owner ask for nothing but IUnknown at creation.
    if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    auto* mixer = new (std::nothrow) dvdsubpicturemixer::CDvdSubpictureMixer(outer, &hr);
    if (!mixer) return E_OUTOFMEMORY;
    // Constructors report failure only through hr, so the object exists and must be deleted here.
    if (FAILED(hr)) {
        delete mixer;
        return hr;
    }
    // The object starts with a count of zero. This reference holds it through the query; the
    // release then leaves the caller's reference, or destroys the object when the interface is not
    // supported.
    mixer->NonDelegatingAddRef();
    hr = mixer->NonDelegatingQueryInterface(riid, ppv);
    mixer->NonDelegatingRelease();
    return hr;
}

} // namespace vek::dshow
