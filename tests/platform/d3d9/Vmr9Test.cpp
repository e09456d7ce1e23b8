// The stock VMR-9: registration, rendering modes, the renderless contract
// with an allocator-presenter driven through a running graph, and the
// windowed mode's video window.

#include "D3D9TestSupport.h"

#include "platform/com/ComRuntime.h"
#include "platform/d3d9/Vmr9.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/VideoRenderer.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

using namespace d3d9test;

namespace {

// ------------------------------------------------------------------ a source of numbered frames

struct FrameOptions {
    GUID subtype = MEDIASUBTYPE_YV12;
    int width = 64;
    int height = 48;
    int frames = 8;
    // Counted in REFERENCE_TIME units of 100 ns, so the default eight frames span 1,600,000 units,
    // or 160 ms.
    REFERENCE_TIME duration = 200000; // 20 ms
    int resizeAt = -1;                // from this frame on the pictures are twice as wide, told in the sample
    // Where each frame was written, and the row strides the renderer asked for with a sample's type.
    std::vector<const BYTE*>* written = nullptr;
    // Filled on the streaming thread, as `written` is, so a test reads both after the graph has
    // stopped. Null means not recorded.
    std::vector<int>* offeredStrides = nullptr;
};

// Luma of frame i (video formats) or its grey level (RGB32).
int FrameLevel(int i) {
    // Steps of 20 let a test tell frames apart even where colour conversion is off by a unit or
    // two: frame 0 gives 40, frame 7 gives 180. The value has to fit a byte, which holds up to
    // frame 10 (240); frame 11 would need 260.
    return 40 + 20 * i;
}

// Output pin that paints flat, numbered pictures. The type and buffer size are settled while
// connecting; after that the base class calls FillBuffer on its worker thread. The row layout in
// force (m_stride, m_topDown) is kept between calls, because a sample carries a media type just
// when the layout changes.
class FrameStream : public CSourceStream {
public:
    FrameStream(HRESULT* phr, CSource* source, const FrameOptions& options)
        : CSourceStream(NAME("Frames"), phr, source, L"Out"), m_options(options) {}

    HRESULT GetMediaType(CMediaType* pmt) override { return TypeFor(m_options.width, pmt); }

    // Builds the type for a given width, so that one routine serves both the connection and the
    // change of size in mid-stream. The height is positive, which for RGB means bottom-up rows.
    // For YV12 the first field of the subtype GUID is the FOURCC itself, so it doubles as
    // biCompression.
    HRESULT TypeFor(int width, CMediaType* pmt) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih) return E_OUTOFMEMORY;
        const bool rgb = m_options.subtype == MEDIASUBTYPE_RGB32;
        vih->AvgTimePerFrame = m_options.duration;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = m_options.height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = rgb ? 32 : 12;
        vih->bmiHeader.biCompression = rgb ? BI_RGB : m_options.subtype.Data1;
        vih->bmiHeader.biSizeImage = static_cast<DWORD>(ImageSize(width));
        pmt->SetType(&MEDIATYPE_Video);
        pmt->SetSubtype(&m_options.subtype);
        pmt->SetFormatType(&FORMAT_VideoInfo);
        pmt->SetSampleSize(static_cast<ULONG>(ImageSize(width)));
        return S_OK;
    }

    // Called while the pins connect, before any picture exists. The size has to cover the largest
    // picture of the whole stream, since the buffers are not negotiated again by the source: 64x48
    // YV12 needs 4608 bytes, and with a resize ahead 128x48 needs 9216.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 2;
        // Room for the wider picture of a stream that changes its size.
        request->cbBuffer = static_cast<LONG>(ImageSize(m_options.width * (m_options.resizeAt >= 0 ? 2 : 1)));
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = alloc->SetProperties(request, &actual);
        if (FAILED(hr)) return hr;
        // An allocator may grant something other than what was asked. Larger buffers will do;
        // smaller ones would be overrun by FillBuffer, so the connection fails instead.
        return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
    }

    HRESULT FillBuffer(IMediaSample* sample) override {
        // S_FALSE tells CSourceStream that the stream is over, and it then sends end of stream
        // downstream, which is what lets the graph complete.
        if (m_frame >= m_options.frames) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The renderer's rows may lie further apart than the picture is wide: its type on the sample says so.
        AM_MEDIA_TYPE* offered = nullptr;
        // S_OK comes just with a sample that has a type attached; samples without one keep the
        // layout remembered from earlier. The caller owns the returned type, hence the
        // DeleteMediaType below.
        if (sample->GetMediaType(&offered) == S_OK && offered) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(offered->pbFormat);
            m_stride = vih->bmiHeader.biWidth;
            // A negative height is the DIB convention for top-down rows.
            m_topDown = vih->bmiHeader.biHeight < 0;
            if (m_options.offeredStrides) m_options.offeredStrides->push_back(m_stride);
            DeleteMediaType(offered);
        }
        // Has to follow the block above: on the resizing frame the source's own wider type
        // replaces whatever layout the renderer offered. Rows are then packed, 128 pixels apart
        // for a 64-pixel start, until a later sample brings another type from the renderer.
        if (m_frame == m_options.resizeAt) {
            m_width = m_options.width * 2;
            m_stride = m_width;
            m_topDown = false;
            CMediaType wider;
            TypeFor(m_width, &wider);
            sample->SetMediaType(&wider);
        }
        // Recorded once per frame delivered, so the index in the vector is the frame number and
        // can be compared with the presenter's list.
        if (m_options.written) m_options.written->push_back(data);
        // Sized by the stride and not by the picture's width: a 64-pixel YV12 picture with rows
        // 128 apart occupies 128 * 48 * 3 / 2 = 9216 bytes, and the chroma planes start after 128
        // * 48 bytes.
        const size_t size = ImageSize(m_stride);
        const int level = FrameLevel(m_frame);
        if (m_options.subtype == MEDIASUBTYPE_RGB32) {
            // Bottom-up rows: the picture's upper half (the later rows in memory) is `level`, the lower half
            // dark.
            const size_t row = static_cast<size_t>(m_stride) * 4;
            for (int r = 0; r < m_options.height; ++r) {
                // With 48 rows, the bright half is rows 24 to 47 in a bottom-up buffer and rows 0
                // to 23 in a top-down one. A renderer that mixes up the two directions would
                // therefore show the dark half on top.
                const bool upper = m_topDown ? r < m_options.height / 2 : r >= m_options.height / 2;
                for (size_t i = 0; i < row; i += 4) {
                    BYTE* p = data + static_cast<size_t>(r) * row + i;
                    p[0] = p[1] = p[2] = static_cast<BYTE>(upper ? level : 5);
                    p[3] = 0;
                }
            }
        } else {
            // The luma plane comes first, one byte per pixel; the remaining third of the buffer is
            // the two chroma planes, where 128 is neutral. Padding at the end of the rows is
            // filled too, which does no harm.
            const size_t luma = static_cast<size_t>(m_stride) * m_options.height;
            std::memset(data, level, luma);
            std::memset(data + luma, 128, size - luma); // no colour
        }
        sample->SetActualDataLength(static_cast<LONG>(size));
        // Times follow from the frame number without gaps: frame 3 runs from 600000 to 800000.
        REFERENCE_TIME start = m_frame * m_options.duration, stop = start + m_options.duration;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        // Never set back, so a source plays its frames once; after the last one a further run
        // would end immediately.
        ++m_frame;
        return S_OK;
    }

private:
    // Bytes for a picture of this width, where `width` may also be a stride. RGB32 takes 4 bytes a
    // pixel; the planar format takes 12 bits, so 64x48 gives 12288 or 4608 bytes.
    size_t ImageSize(int width) const {
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(m_options.height);
        return m_options.subtype == MEDIASUBTYPE_RGB32 ? pixels * 4 : pixels * 3 / 2;
    }

    // Must stay declared ahead of m_width and m_stride, whose initialisers read it: members are
    // initialised in the order of declaration.
    FrameOptions m_options;
    int m_frame = 0;
    int m_width = m_options.width;
    int m_stride = m_options.width; // pixels from one row to the next
    bool m_topDown = false;
};

// Filter with a single FrameStream pin. The pin is not stored here, because CSourceStream
// registers itself with the CSource passed to it, and CSource deletes its pins when it is
// destroyed.
class FrameSource : public CSource {
public:
    FrameSource(HRESULT* phr, const FrameOptions& options)
        : CSource(NAME("Frame source"), nullptr, GUID_NULL, phr) {
        new FrameStream(phr, this, options); // the pin joins the filter
    }
    static ComPtr<IBaseFilter> Make(const FrameOptions& options) {
        HRESULT hr = S_OK;
        auto* source = new FrameSource(&hr, options);
        ComPtr<IBaseFilter> filter;
        // A base-class object starts with a reference count of zero, so this query supplies the
        // first reference. The returned pointer owns it, and the filter is deleted when the last
        // holder lets go.
        source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        return filter;
    }
};

// ------------------------------------------------------------------ a test allocator-presenter

struct Presented {
    // What PresentImage saw of one picture. The pixel values are copied out during the call,
    // because the surface is reused for later pictures; the pointers kept here serve for
    // comparison and must not be dereferenced.
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    DWORD flags = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // Stays -1 if the surface could not be locked, which no real pixel value can equal.
    int level = -1;                     // luma (video formats) or blue (RGB) of the picture's centre
    int top = -1;                       // the same a quarter down the picture
    IDirect3DDevice9* device = nullptr; // identity only
    REFERENCE_TIME clock = 0;
    const BYTE* bits = nullptr; // the surface's memory (identity only)
};

// Stands in for a player's presenter and records what the renderer does with it. AdviseNotify
// supplies the notify interface and hands over the device, InitializeDevice allocates surfaces
// through it, GetSurface lends them out and PresentImage logs each picture. The streaming thread
// and the test thread both come here, so the shared state is guarded by m_mutex. That mutex is not
// recursive: nothing called while it is held may come back into a locking method on the same
// thread.
class TestPresenter final : public IVMRSurfaceAllocator9, public IVMRImagePresenter9 {
public:
    explicit TestPresenter(IDirect3DDevice9* device) : m_device(device) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Both interfaces live in one object with one count. IUnknown is answered through the
        // allocator side each time, since COM compares objects by their IUnknown pointer; the two
        // bases make a plain cast to it ambiguous.
        if (riid == IID_IUnknown || riid == IID_IVMRSurfaceAllocator9)
            *ppv = static_cast<IVMRSurfaceAllocator9*>(this);
        else if (riid == IID_IVMRImagePresenter9)
            *ppv = static_cast<IVMRImagePresenter9*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }

    // Fails with E_FAIL until AdviseNotify has been called, as the helper that allocates belongs
    // to the notify interface.
    STDMETHODIMP InitializeDevice(DWORD_PTR id, VMR9AllocationInfo* info, DWORD* count) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!info || !count) return E_POINTER;
        if (!m_notify) return E_FAIL;
        lastUserId = id;
        // Logged ahead of the refusal check, so `tried` lists refused formats as well, in the
        // order the renderer offered them. lastInfo likewise holds the request as it came in,
        // before the helper can alter it.
        tried.push_back(info->Format);
        lastInfo = *info;
        for (D3DFORMAT refused : refusedFormats)
            if (info->Format == refused) return E_FAIL;
        // Overwrites the raw pointers without releasing them, so earlier surfaces must have gone
        // through TerminateDevice or FreeSurfaces before a new round starts.
        m_surfaces.assign(*count, nullptr);
        HRESULT hr = m_notify->AllocateSurfaceHelper(info, count, m_surfaces.data());
        if (FAILED(hr)) return hr;
        // Counts successes alone: a refused YV12 followed by an accepted RGB format makes two
        // entries in `tried` but one initialization.
        ++initializations;
        return S_OK;
    }
    // The vector keeps its length and its entries become null, so a GetSurface that arrives
    // afterwards gets E_FAIL and no stale pointer.
    STDMETHODIMP TerminateDevice(DWORD_PTR) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        FreeSurfaces();
        ++terminations;
        return S_OK;
    }
    STDMETHODIMP GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** out) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!out) return E_POINTER;
        // Covers an index past the end as well as a slot whose surface has been freed. On success
        // the caller receives its own reference and has to release it.
        if (index >= m_surfaces.size() || !m_surfaces[index]) return E_FAIL;
        *out = m_surfaces[index];
        (*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Stored before the device is passed on, because from here on InitializeDevice and
        // PresentImage depend on it. The device has to be set before surfaces can be allocated:
        // without one the helper answers E_FAIL.
        m_notify = notify;
        return notify->SetD3DDevice(m_device, MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
    }
    STDMETHODIMP StartPresenting(DWORD_PTR) override {
        // The counters for starting and stopping are atomic because these two methods do not take
        // the mutex.
        ++starts;
        return S_OK;
    }
    STDMETHODIMP StopPresenting(DWORD_PTR) override {
        ++stops;
        return S_OK;
    }
    // Runs on the renderer's presenting thread. The picture is measured and logged first; the
    // simulated loss of the device and the event come after, so both already count the current
    // picture.
    STDMETHODIMP PresentImage(DWORD_PTR, VMR9PresentationInfo* info) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!info || !info->lpSurf) return E_POINTER;
        Presented p;
        p.start = info->rtStart;
        p.stop = info->rtEnd;
        p.flags = info->dwFlags;
        D3DSURFACE_DESC desc{};
        info->lpSurf->GetDesc(&desc);
        p.format = desc.Format;
        IDirect3DDevice9* device = nullptr;
        // GetDevice adds a reference, given back at once; the bare address is enough to tell one
        // device from another.
        info->lpSurf->GetDevice(&device);
        p.device = device;
        device->Release();
        D3DLOCKED_RECT lr{};
        if (info->lpSurf->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            p.bits = static_cast<const BYTE*>(lr.pBits);
            // Samples the middle column at half and at a quarter of the height: rows 24 and 12,
            // column 32, for 64x48. YV12 begins with its luma plane, so one byte is one pixel
            // there, while X8R8G8B8 needs the factor 4 and yields the blue byte. Rows are stepped
            // by the pitch, which may exceed the width.
            const auto* row =
                static_cast<const BYTE*>(lr.pBits) + static_cast<size_t>(desc.Height / 2) * lr.Pitch;
            const auto* upper =
                static_cast<const BYTE*>(lr.pBits) + static_cast<size_t>(desc.Height / 4) * lr.Pitch;
            const bool rgb = desc.Format == D3DFMT_X8R8G8B8;
            p.level = rgb ? row[(desc.Width / 2) * 4] : row[desc.Width / 2];
            p.top = rgb ? upper[(desc.Width / 2) * 4] : upper[desc.Width / 2];
            info->lpSurf->UnlockRect();
        }
        // Zero stays in the record when no clock has been set.
        if (clock) clock->GetTime(&p.clock);
        presented.push_back(p);
        // As a presenter does when its device is lost: free the surfaces, tell the filter of the new device.
        if (replaceDeviceAfter && presented.size() == replaceDeviceAfter && replacement) {
            FreeSurfaces();
            m_device = replacement;
            m_notify->ChangeD3DDevice(replacement, MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
        }
        // The numbers are arbitrary markers that PresenterEventsReachTheGraph looks for at the
        // other end of the event queue.
        if (eventAfter && presented.size() == eventAfter) m_notify->NotifyEvent(EC_USER + 7, 11, 22);
        return S_OK;
    }

    // Returns a copy made under the lock, so the caller can walk it while the streaming thread may
    // still be appending.
    std::vector<Presented> Snapshot() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return presented;
    }

    // Plain fields without a lock: a test sets the controls before connecting or running, and
    // reads the results after the graph has stopped.
    std::vector<D3DFORMAT> refusedFormats;
    std::vector<D3DFORMAT> tried;
    VMR9AllocationInfo lastInfo{};
    DWORD_PTR lastUserId = 0;
    int initializations = 0;
    int terminations = 0;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    // Number of pictures after which `replacement` takes over; 0 means never.
    size_t replaceDeviceAfter = 0;
    ComPtr<IDirect3DDevice9> replacement;
    size_t eventAfter = 0;
    // Locked because the graph is already paused when RunToCompletion calls this, and the first
    // picture may be on its way through PresentImage.
    void SetClock(const ComPtr<IReferenceClock>& c) {
        std::lock_guard<std::mutex> guard(m_mutex);
        clock = c;
    }

private:
    ComPtr<IReferenceClock> clock; // guarded by m_mutex

    // Private, so the object can neither live on the stack nor be deleted directly; the last
    // Release ends it.
    ~TestPresenter() { FreeSurfaces(); }
    // Takes no lock itself: the methods that call it hold m_mutex, and the destructor runs when no
    // one else has a reference. Clearing the entries makes a second call harmless.
    void FreeSurfaces() {
        for (IDirect3DSurface9*& s : m_surfaces) {
            if (s) s->Release();
            s = nullptr;
        }
    }

    // Starts at one, so whoever creates the presenter owns a reference and has to release it.
    std::atomic<ULONG> m_ref{1};
    std::mutex m_mutex;
    ComPtr<IDirect3DDevice9> m_device;
    ComPtr<IVMRSurfaceAllocatorNotify9> m_notify;
    // Each non-null entry owns a reference. They are raw pointers because AllocateSurfaceHelper
    // writes into the array directly.
    std::vector<IDirect3DSurface9*> m_surfaces;
    std::vector<Presented> presented;
};

// The check does not stop the test, so on failure the caller gets a null pointer back.
ComPtr<IBaseFilter> MakeVmr9() {
    ComPtr<IBaseFilter> vmr;
    EXPECT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&vmr)),
              S_OK);
    return vmr;
}

// The pin comes with the reference that Next added, and the caller releases it. Pins of the other
// direction are released on the way; null means there is none of the wanted direction.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction) return pin;
        pin->Release();
    }
    return nullptr;
}

// Gives each test a headless window, a device on it and an empty filter graph. Tests without a
// presenter of their own build call RenderlessVmr, then ConnectSource, then RunToCompletion; the
// windowed ones leave `presenter` null.
class Vmr9 : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before the first window is made, since the window, the device and the renderer's
        // own window all rest on it.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        window = std::make_unique<TestWindow>(320, 240);
        d3d = Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        device = MakeDevice(d3d, window->hwnd(), 320, 240);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
    }
    // Stopping comes first so that no picture is on its way while the graph and then the presenter
    // are let go. Both pointers are cleared and tested, so a second call does nothing;
    // SamplesAreTheSurfacesTheyAreShownFrom relies on that, as it calls this itself before the
    // framework does.
    void TearDown() override {
        if (graph) {
            ComPtr<IMediaControl> control;
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
            if (control) control->Stop();
        }
        graph = nullptr;
        if (presenter) presenter->Release();
        presenter = nullptr;
    }

    // A renderless VMR-9 in the graph, with the test presenter advised as the presenters do it.
    ComPtr<IBaseFilter> RenderlessVmr() {
        auto vmr = MakeVmr9();
        ComPtr<IVMRFilterConfig9> config;
        vmr->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
        // The mode has to be set before the presenter is advised: in the default windowed mode
        // AdviseSurfaceAllocator answers VFW_E_WRONG_STATE.
        EXPECT_EQ(config->SetRenderingMode(VMR9Mode_Renderless), S_OK);
        ComPtr<IVMRSurfaceAllocatorNotify9> notify;
        vmr->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify));
        presenter = new TestPresenter(device);
        // The id is handed back with the presenter's callbacks, and PresentsEveryFrameAtItsTime
        // checks that it arrives unchanged.
        EXPECT_EQ(notify->AdviseSurfaceAllocator(0xAB028A, presenter), S_OK);
        // The other half of the introduction: the renderer now knows the presenter, and here the
        // presenter learns the notify interface and gives it the device. Without it, connecting
        // would find no way to allocate surfaces.
        EXPECT_EQ(presenter->AdviseNotify(notify), S_OK);
        EXPECT_EQ(graph->AddFilter(vmr, L"VMR9 - Renderless mode"), S_OK);
        return vmr;
    }

    HRESULT ConnectSource(IBaseFilter* vmr, const FrameOptions& options) {
        auto source = FrameSource::Make(options);
        EXPECT_EQ(graph->AddFilter(source, L"Frames"), S_OK);
        IPin* out = FirstPin(source, PINDIR_OUTPUT);
        IPin* in = FirstPin(vmr, PINDIR_INPUT);
        // ConnectDirect puts no filter in between, so any conversion or change of stride that a
        // test sees is the renderer's doing. The result is returned unchecked because one test
        // expects it to fail.
        HRESULT hr = graph->ConnectDirect(out, in, nullptr);
        out->Release();
        in->Release();
        return hr;
    }

    // Returns the completion event's code, or 0 if the time ran out first. The graph is stopped on
    // return, so nothing is streaming while a test looks at the presenter's fields.
    LONG RunToCompletion(DWORD timeoutMs = 20000) {
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        // Pausing before Run gives a moment at which the clock exists but the stream time has not
        // begun. The reading taken then is a lower bound for the start of the stream, against
        // which presentation times are measured. Windowed tests have no presenter and go straight
        // to Run.
        if (presenter) {
            ComPtr<IMediaFilter> mediaFilter;
            graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter));
            control->Pause(); // the graph chooses its clock here
            // The first frame is presented on the streaming thread while this one asks.
            ComPtr<IReferenceClock> graphClock;
            mediaFilter->GetSyncSource(&graphClock);
            if (graphClock) graphClock->GetTime(&runClock);
            presenter->SetClock(graphClock);
        }
        EXPECT_TRUE(SUCCEEDED(control->Run()));
        LONG code = 0;
        events->WaitForCompletion(static_cast<LONG>(timeoutMs), &code);
        control->Stop();
        return code;
    }

    std::unique_ptr<TestWindow> window;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IGraphBuilder> graph;
    // Owns the reference from its creation, released in TearDown. Raw, so that tests can reach the
    // recording fields of the concrete class.
    TestPresenter* presenter = nullptr;
    REFERENCE_TIME runClock = 0; // the graph's clock just before it ran
};

TEST_F(Vmr9, OnlyTheVmr9IsThere) {
    auto vmr = MakeVmr9();
    ASSERT_TRUE(vmr);
    CLSID clsid{};
    vmr->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VideoMixingRenderer9);
    IPin* in = FirstPin(vmr, PINDIR_INPUT);
    ASSERT_NE(in, nullptr);
    PIN_INFO info{};
    in->QueryPinInfo(&info);
    EXPECT_STREQ(info.achName, L"VMR Input0");
    // QueryPinInfo returns the owning filter with a reference added, which has to be given back or
    // the filter would never go.
    info.pFilter->Release();
    in->Release();
    // The other renderers the player may ask for do not exist here: their fallbacks run.
    for (const CLSID& absent : {CLSID_VideoMixingRenderer, CLSID_EnhancedVideoRenderer, CLSID_OverlayMixer}) {
        // Starts as a non-null dummy, so the check below proves that a failed creation really
        // writes null.
        IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
        EXPECT_EQ(
            CoCreateInstance(absent, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
            REGDB_E_CLASSNOTREG);
        EXPECT_EQ(filter, nullptr);
    }
}

TEST_F(Vmr9, RenderingModesAndTheirInterfaces) {
    auto vmr = MakeVmr9();
    ComPtr<IVMRFilterConfig9> config;
    ASSERT_EQ(vmr->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config)), S_OK);
    DWORD mode = 0;
    ASSERT_EQ(config->GetRenderingMode(&mode), S_OK);
    EXPECT_EQ(mode, static_cast<DWORD>(VMR9Mode_Windowed));
    ComPtr<IVideoWindow> videoWindow;
    EXPECT_EQ(vmr->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow)), S_OK);
    ComPtr<IVMRSurfaceAllocatorNotify9> notify;
    ASSERT_EQ(vmr->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify)), S_OK);
    // Kept apart from the fixture's `presenter`, so TearDown does not know it and the test
    // releases it on its last line.
    auto* ap = new TestPresenter(device);
    EXPECT_EQ(notify->AdviseSurfaceAllocator(1, ap), VFW_E_WRONG_STATE); // windowed mode has its own
    EXPECT_EQ(config->SetRenderingMode(3), E_INVALIDARG);
    EXPECT_EQ(config->SetRenderingMode(VMR9Mode_Windowless), E_NOTIMPL);
    ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Renderless), S_OK);
    ComPtr<IBasicVideo> basic;
    EXPECT_EQ(vmr->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic)), E_NOINTERFACE);
    EXPECT_EQ(notify->AdviseSurfaceAllocator(1, ap), S_OK);
    DWORD streams = 5;
    EXPECT_EQ(config->GetNumberOfStreams(&streams), VFW_E_VMR_NOT_IN_MIXER_MODE);
    EXPECT_EQ(config->SetNumberOfStreams(4), E_NOTIMPL);
    // Helpers of the notify interface need a device first and check their arguments.
    VMR9AllocationInfo info{
        VMR9AllocFlag_OffscreenSurface, 16, 16, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, 1, {16, 16}, {16, 16}};
    DWORD count = 2;
    IDirect3DSurface9* surfaces[2] = {};
    EXPECT_EQ(notify->AllocateSurfaceHelper(&info, &count, surfaces), E_FAIL);
    EXPECT_EQ(notify->SetD3DDevice(nullptr, nullptr), E_POINTER);
    ASSERT_EQ(notify->SetD3DDevice(device, nullptr), S_OK);
    ASSERT_EQ(notify->AllocateSurfaceHelper(&info, &count, surfaces), S_OK);
    for (IDirect3DSurface9* s : surfaces) {
        ASSERT_NE(s, nullptr);
        // The helper hands over one reference per surface. They are dropped here because the next
        // calls write into the same array.
        s->Release();
    }
    // Asked for as a texture, the surface must be a level of one, which GetContainer shows by
    // returning the texture that owns it.
    info.dwFlags = VMR9AllocFlag_TextureSurface | VMR9AllocFlag_3DRenderTarget;
    count = 1;
    ASSERT_EQ(notify->AllocateSurfaceHelper(&info, &count, surfaces), S_OK);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(surfaces[0]->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture)), S_OK);
    texture->Release();
    surfaces[0]->Release();
    count = 0;
    EXPECT_EQ(notify->AllocateSurfaceHelper(&info, &count, surfaces), E_INVALIDARG);
    // The presenter's hold on the notify interface does not keep the filter alive.
    ap->AdviseNotify(notify);
    notify = nullptr;
    config = nullptr;
    videoWindow = nullptr;
    vmr = nullptr; // the filter goes; the presenter it held with it
    ap->Release();
}

TEST_F(Vmr9, RenderlessWithoutPresenterRefusesToConnect) {
    auto vmr = MakeVmr9();
    ComPtr<IVMRFilterConfig9> config;
    vmr->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
    ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Renderless), S_OK);
    ASSERT_EQ(graph->AddFilter(vmr, L"VMR9"), S_OK);
    // Renderless surfaces come from the presenter alone, so with none advised there is nothing to
    // connect to.
    EXPECT_TRUE(FAILED(ConnectSource(vmr, FrameOptions{})));
}

// Follows the default eight frames from the negotiation to the presenter and checks their times,
// content and pace, then the release of the surfaces.
TEST_F(Vmr9, PresentsEveryFrameAtItsTime) {
    auto vmr = RenderlessVmr();
    FrameOptions options;
    ASSERT_EQ(ConnectSource(vmr, options), S_OK);
    // Connecting asks for surfaces of the stream's format and size.
    ASSERT_EQ(presenter->tried.size(), 1u);
    EXPECT_EQ(presenter->tried[0], D3DFMT_YV12);
    EXPECT_EQ(presenter->lastInfo.dwWidth, 64u);
    EXPECT_EQ(presenter->lastInfo.dwHeight, 48u);
    EXPECT_EQ(presenter->lastUserId, static_cast<DWORD_PTR>(0xAB028A));
    ComPtr<IVMRFilterConfig9> config;
    vmr->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
    EXPECT_EQ(config->SetRenderingMode(VMR9Mode_Windowed), VFW_E_WRONG_STATE); // connected

    EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
    const auto shown = presenter->Snapshot();
    ASSERT_EQ(shown.size(), static_cast<size_t>(options.frames));
    for (size_t i = 0; i < shown.size(); ++i) {
        // Frame 7, for example, must carry 1400000 to 1600000, exactly as the source stamped it.
        EXPECT_EQ(shown[i].start, static_cast<REFERENCE_TIME>(i) * options.duration) << i;
        EXPECT_EQ(shown[i].stop, shown[i].start + options.duration) << i;
        EXPECT_TRUE(shown[i].flags & VMR9Sample_TimeValid);
        EXPECT_EQ(shown[i].level, FrameLevel(static_cast<int>(i))) << i;
        EXPECT_EQ(shown[i].format, D3DFMT_YV12);
    }
    // Not before their time on the graph's clock, which starts the stream no earlier than the
    // moment before Run (the first is shown while the graph is still paused).
    ASSERT_NE(runClock, 0);
    // Allows 20000 units, or 2 ms, of earliness: frame 1 is due at 200000 and may not appear
    // before 180000 after runClock. Lateness is not checked, since a busy machine can cause it.
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE(shown[i].clock - runClock, shown[i].start - 20000) << i;
    EXPECT_GE(presenter->starts.load(), 1);
    EXPECT_GE(presenter->stops.load(), 1);
    graph->RemoveFilter(vmr);
    EXPECT_GE(presenter->terminations, 1); // disconnecting frees the surfaces
}

TEST_F(Vmr9, FallsBackToRgbSurfacesWhenThePresenterRefusesTheFormat) {
    auto vmr = RenderlessVmr();
    // Set before connecting, because it is the connection that calls InitializeDevice and so tries
    // the formats.
    presenter->refusedFormats = {D3DFMT_YV12};
    FrameOptions options;
    options.frames = 3;
    ASSERT_EQ(ConnectSource(vmr, options), S_OK);
    ASSERT_EQ(presenter->tried.size(), 2u);
    EXPECT_EQ(presenter->tried[1], D3DFMT_X8R8G8B8);
    EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
    const auto shown = presenter->Snapshot();
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].format, D3DFMT_X8R8G8B8);
        // A grey of luma Y comes out as (Y - 16) * 255 / 219.
        const int expected =
            static_cast<int>(std::lround((FrameLevel(static_cast<int>(i)) - 16) * 255.0 / 219.0));
        EXPECT_NEAR(shown[i].level, expected, 2) << i;
    }
}

TEST_F(Vmr9, RgbStreamsAreShownUpright) {
    auto vmr = RenderlessVmr();
    FrameOptions options;
    options.subtype = MEDIASUBTYPE_RGB32;
    options.frames = 2;
    ASSERT_EQ(ConnectSource(vmr, options), S_OK);
    EXPECT_EQ(presenter->tried[0], D3DFMT_X8R8G8B8);
    EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
    const auto shown = presenter->Snapshot();
    ASSERT_EQ(shown.size(), 2u);
    // Row 12 of 48 lies in the bright half and must hold 60 for frame 1; row 24 is the first of
    // the dark half and holds 5. Had the rows been shown in stream order, the two would be
    // swapped.
    EXPECT_EQ(shown[1].top, FrameLevel(1)); // the picture's upper half on top
    EXPECT_EQ(shown[1].level, 5);           // from the middle down the dark half
}

TEST_F(Vmr9, ANewDeviceGetsNewSurfacesBeforeTheNextPicture) {
    auto vmr = RenderlessVmr();
    auto second = MakeDevice(d3d, window->hwnd(), 320, 240);
    presenter->replacement = second;
    // The swap happens while the third picture is being presented, leaving five of the eight for
    // the new device.
    presenter->replaceDeviceAfter = 3;
    FrameOptions options;
    ASSERT_EQ(ConnectSource(vmr, options), S_OK);
    EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
    const auto shown = presenter->Snapshot();
    ASSERT_EQ(shown.size(), static_cast<size_t>(options.frames));
    // Once for the connection and once for the new device. A higher count would mean the surfaces
    // were rebuilt for no reason.
    EXPECT_EQ(presenter->initializations, 2);
    EXPECT_EQ(shown[2].device, device.Get());
    for (size_t i = 3; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].device, second.Get()) << i;
        EXPECT_EQ(shown[i].level, FrameLevel(static_cast<int>(i))) << i;
    }
}

TEST_F(Vmr9, AFormatChangeInTheStreamGetsSurfacesOfTheNewSize) {
    auto vmr = RenderlessVmr();
    FrameOptions options;
    options.frames = 5;
    // Frame 2 is the first wide one. Its 128 * 48 * 3 / 2 = 9216 bytes go into a buffer obtained
    // before the change, which is why DecideBufferSize asks for the larger size from the
    // beginning.
    options.resizeAt = 2;
    std::vector<const BYTE*> written;
    options.written = &written;
    ASSERT_EQ(ConnectSource(vmr, options), S_OK);
    EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
    const auto shown = presenter->Snapshot();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(presenter->initializations, 2);
    EXPECT_EQ(presenter->lastInfo.dwWidth, 128u);
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].level, FrameLevel(static_cast<int>(i))) << i;
    // After the change the pictures are written into surfaces of the new size again.
    ASSERT_EQ(written.size(), shown.size());
    EXPECT_NE(shown[2].bits, written[2]); // into a surface of the old size, copied
    for (size_t i = 3; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].bits, written[i]) << i;
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    bool resized = false;
    LONG code;
    LONG_PTR p1, p2;
    // A timeout of 0 empties the queue without waiting. Parameters are freed for each event,
    // wanted or not, since some codes carry allocated ones.
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        // The event packs the new size into its first parameter, with the width in the low word
        // and the height in the high word.
        if (code == EC_VIDEO_SIZE_CHANGED) resized = LOWORD(p1) == 128 && HIWORD(p1) == 48;
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(resized);
}

// The renderer's input pin hands out its video surfaces as samples: the source
// writes each picture straight into the surface that is shown, never into the
// one shown at the time, and with the surface's row pitch when that is not the
// picture's width (told with the sample's media type).
TEST_F(Vmr9, SamplesAreTheSurfacesTheyAreShownFrom) {
    struct Case {
        GUID subtype;
        int width;
        int stride; // surface rows apart, in pixels
    };
    const Case cases[] = {
        {MEDIASUBTYPE_YV12, 64, 128}, // planar rows of 128-byte multiples
        {MEDIASUBTYPE_YV12, 256, 256},
        {MEDIASUBTYPE_RGB32, 64, 64}, // bottom-up in the stream, top-down in a surface
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Each case needs its own graph and presenter, so the fixture is set up anew here and
        // taken down at the end of the pass.
        SetUp();
        auto vmr = RenderlessVmr();
        std::vector<const BYTE*> written;
        std::vector<int> offered;
        FrameOptions options;
        options.subtype = c.subtype;
        options.width = c.width;
        options.frames = 6;
        options.written = &written;
        options.offeredStrides = &offered;
        ASSERT_EQ(ConnectSource(vmr, options), S_OK);
        EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
        const auto shown = presenter->Snapshot();
        ASSERT_EQ(shown.size(), static_cast<size_t>(options.frames));
        ASSERT_EQ(written.size(), shown.size());
        std::set<const BYTE*> surfaces;
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].bits, written[i]) << i; // shown where it was written: no copy
            // Compares with the picture before it: with two surfaces in turn, writing to the same
            // one twice running would alter what is on display.
            if (i > 0) EXPECT_NE(written[i], shown[i - 1].bits) << i; // not over the picture on screen
            surfaces.insert(shown[i].bits);
            if (c.subtype == MEDIASUBTYPE_RGB32) {
                EXPECT_EQ(shown[i].top, FrameLevel(static_cast<int>(i))) << i;
                EXPECT_EQ(shown[i].level, 5) << i;
            } else {
                EXPECT_EQ(shown[i].level, FrameLevel(static_cast<int>(i))) << i;
            }
        }
        EXPECT_EQ(surfaces.size(), 2u); // one on screen, one being written
        // A type has to be offered either when rows are spaced wider than the picture or when
        // their direction changes. So 64-pixel YV12 is told 128, 256-pixel YV12 is told nothing,
        // and RGB32 is told its own 64, with top-down rows.
        const bool retyped = c.stride != c.width || c.subtype == MEDIASUBTYPE_RGB32;
        // Told once: the renderer takes the type with the first sample.
        ASSERT_EQ(offered.size(), retyped ? 1u : 0u);
        if (retyped) EXPECT_EQ(offered[0], c.stride);
        // Ends the source while `written` and `offered`, which it points to, still exist. After
        // the last pass the framework's own call finds the pointers null.
        TearDown();
    }
}

// A sample the source still holds when the renderer goes stays its memory.
TEST_F(Vmr9, ASampleOutlivesTheRendererThatGaveIt) {
    auto vmr = RenderlessVmr();
    ASSERT_EQ(ConnectSource(vmr, FrameOptions{}), S_OK);
    IPin* in = FirstPin(vmr, PINDIR_INPUT);
    ComPtr<IMemInputPin> memInput;
    ASSERT_EQ(in->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput)), S_OK);
    in->Release();
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(memInput->GetAllocator(&allocator), S_OK);
    // From here the test holds just the allocator, without an interface of the pin.
    memInput = nullptr;
    // An allocator gives out no buffers until it is committed. The graph would do this on pausing,
    // but it never runs here.
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* first = nullptr;
    IMediaSample* second = nullptr;
    // Both samples are held at the same time, which is what forces them to have separate memory.
    ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
    BYTE* a = nullptr;
    BYTE* b = nullptr;
    first->GetPointer(&a);
    second->GetPointer(&b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_GE(first->GetSize(), 64 * 48 * 3 / 2);
    // The surfaces go when the renderer leaves the graph and is released.
    ASSERT_EQ(graph->RemoveFilter(vmr), S_OK);
    vmr = nullptr;
    // Writes to the full length of both buffers after the filter has been let go; memory that went
    // with the renderer's surfaces would fail here.
    std::memset(a, 1, static_cast<size_t>(first->GetSize()));
    std::memset(b, 2, static_cast<size_t>(second->GetSize()));
    // One sample goes back before Decommit and the other after it, so both orders of returning a
    // buffer are covered.
    first->Release();
    allocator->Decommit();
    second->Release();
    allocator = nullptr;
}

TEST_F(Vmr9, PresenterEventsReachTheGraph) {
    auto vmr = RenderlessVmr();
    // The second of four pictures raises the event, so it has to travel to the graph while the
    // stream is still running.
    presenter->eventAfter = 2;
    FrameOptions options;
    options.frames = 4;
    ASSERT_EQ(ConnectSource(vmr, options), S_OK);
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
    bool seen = false;
    LONG code;
    LONG_PTR p1, p2;
    // Events other than the completion must still be queued after RunToCompletion. The loop goes
    // through whatever is there, as the renderer and the graph may add their own.
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (code == EC_USER + 7) {
            seen = true;
            EXPECT_EQ(p1, 11);
            EXPECT_EQ(p2, 22);
        }
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(seen);
}

TEST_F(Vmr9, WindowedModeShowsTheVideoInItsOwnWindow) {
    auto vmr = MakeVmr9();
    ASSERT_EQ(graph->AddFilter(vmr, L"VMR9 - Windowed mode"), S_OK);
    FrameOptions options;
    options.frames = 3;
    ASSERT_EQ(ConnectSource(vmr, options), S_OK);
    ComPtr<IVideoWindow> videoWindow;
    ComPtr<IBasicVideo> basic;
    // Asked of the graph and not of the filter, so the test also covers the graph finding its
    // renderer's window interfaces.
    ASSERT_EQ(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow)), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic)), S_OK);
    LONG w = 0, h = 0;
    ASSERT_EQ(basic->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // Placed in the test window as a child, as the player places it.
    ASSERT_EQ(videoWindow->put_Owner(reinterpret_cast<OAHWND>(window->hwnd())), S_OK);
    ASSERT_EQ(videoWindow->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN), S_OK);
    ASSERT_EQ(videoWindow->SetWindowPosition(10, 20, 128, 96), S_OK);
    LONG l = 0, t = 0;
    ASSERT_EQ(videoWindow->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(t, 20);
    EXPECT_EQ(w, 128);
    // Looked up among the test window's children, which proves that put_Owner really moved it
    // there.
    HWND video = FindWindowExW(window->hwnd(), nullptr, nullptr, L"ActiveMovie Window");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
    LONG visible = OAFALSE;
    videoWindow->get_Visible(&visible);
    EXPECT_EQ(visible, OATRUE); // shown when the graph ran
    // The last frame fills the window's client area.
    RECT client{};
    GetClientRect(video, &client);
    auto surface = vek::user::GetWindowSurface(video);
    ASSERT_TRUE(surface);
    ASSERT_GT(surface->width, 0);
    // Pixels are stored row by row, so the index is row * width + column. The centre lies well
    // inside the stretched picture, away from its edges.
    const uint32_t centre =
        surface->pixels[static_cast<size_t>(surface->height / 2) * surface->width + surface->width / 2];
    // The last of three frames is number 2 with luma 80, which becomes 75 in RGB.
    const int expected = static_cast<int>(std::lround((FrameLevel(2) - 16) * 255.0 / 219.0));
    EXPECT_NEAR(Channel(centre, 0), expected, 3);
    // The picture as a DIB.
    LONG size = 0;
    // A null buffer asks for the size alone: a 40-byte header and 64 * 48 * 4 bytes of pixels make
    // 12328.
    ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
    EXPECT_EQ(size, static_cast<LONG>(sizeof(BITMAPINFOHEADER) + 64 * 48 * 4));
    // LONG elements give the header its alignment, and the extra one makes up for the division
    // rounding down.
    std::vector<LONG> dib(static_cast<size_t>(size) / sizeof(LONG) + 1);
    ASSERT_EQ(basic->GetCurrentImage(&size, dib.data()), S_OK);
    // A destination inside the window leaves the border colour around it.
    ASSERT_EQ(videoWindow->put_BorderColor(RGB(0, 0, 255)), S_OK);
    // The graph is stopped by now, so the window has to repaint the last picture by itself. The
    // destination covers columns 32 to 95 and rows 24 to 71.
    ASSERT_EQ(basic->SetDestinationPosition(32, 24, 64, 48), S_OK);
    EXPECT_EQ(basic->IsUsingDefaultDestination(), S_FALSE);
    surface = vek::user::GetWindowSurface(video);
    // Pixel (5, 5) lies outside the destination and must be the border colour. A COLORREF keeps
    // blue in its high byte and the surface in its low one, so RGB(0, 0, 255) has to arrive as
    // 0x0000FF. Pixel (64, 48), checked next, is the middle of the picture.
    EXPECT_EQ(surface->pixels[5 * surface->width + 5] & 0xFFFFFF, 0x0000FFu);
    EXPECT_NEAR(Channel(surface->pixels[48 * surface->width + 64], 0), expected, 3);
    EXPECT_EQ(basic->SetSourcePosition(0, 0, 100, 48), E_INVALIDARG); // wider than the video
    // Taken out of the test window before that window goes, since destroying a parent destroys its
    // children too.
    videoWindow->put_Owner(0);
    videoWindow->put_Visible(OAFALSE);
}

// The stock Video Renderer and the VMR-9 share their window class: each
// one's window must work whichever of them made its window first.
TEST_F(Vmr9, AVideoRendererWindowBesideTheVmr9Window) {
    vek::dshow::SetVideoRendererMemoryMode(false);
    ComPtr<IBaseFilter> videoRenderer;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&videoRenderer)),
              S_OK);
    vek::dshow::SetVideoRendererMemoryMode(true);
    // Searched for before the VMR-9 makes its window, because both start with the same class and
    // title and could not be told apart afterwards.
    HWND first = FindWindowW(L"VideoRenderer", L"ActiveMovie Window");
    ASSERT_NE(first, nullptr);

    auto vmr = MakeVmr9();
    ASSERT_EQ(graph->AddFilter(vmr, L"VMR9 - Windowed mode"), S_OK);
    FrameOptions options;
    options.frames = 1;
    ASSERT_EQ(ConnectSource(vmr, options), S_OK);
    ComPtr<IVideoWindow> videoWindow;
    ASSERT_EQ(vmr->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow)), S_OK);
    // A caption of its own lets FindWindowW pick out the second window by title.
    ASSERT_EQ(videoWindow->put_Caption(const_cast<BSTR>(L"Second")), S_OK);
    HWND second = FindWindowW(L"VideoRenderer", L"Second");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);

    // Closing either window hides it and leaves it to its renderer.
    for (HWND hwnd : {first, second}) {
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        // SendMessageW returns after the window has handled the message, so the state can be
        // checked right away. The default handling of WM_CLOSE would destroy the window, so each
        // renderer has to answer it itself.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_FALSE(IsWindowVisible(hwnd));
    }
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The VMR-9 is the one renderer in this graph, so the abort comes from closing its window. The
    // wait of up to five seconds allows for delivery from another thread.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 5000), S_OK);
    EXPECT_EQ(code, EC_USERABORT);
    events->FreeEventParams(code, p1, p2);
    // Both renderers end their windows when they go.
    videoRenderer = nullptr;
    EXPECT_FALSE(IsWindow(first));
}

// A file made by the ffmpeg tool, rendered by the graph through its splitter
// and decoder into the VMR-9 placed in the graph beforehand.
TEST_F(Vmr9, RendersAGeneratedVideoFile) {
    // The shell's exit status tells whether the tool is installed; without it the test is skipped,
    // not failed.
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg tool";
    const char* home = std::getenv("HOME");
    const std::filesystem::path dir = std::filesystem::path(home ? home : "/tmp") / "vmr9";
    std::filesystem::create_directories(dir);
    // The process id keeps test runs going on side by side from overwriting each other's file.
    const std::filesystem::path file = dir / ("frames-" + std::to_string(getpid()) + ".mkv");
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 "
                                "-frames:v 12 -pix_fmt yuv420p -c:v mpeg4 '" +
                                file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // In the graph before RenderFile, which tries filters already present before it creates
    // others. This way the video ends at the test presenter and not in a default renderer's
    // window.
    auto vmr = RenderlessVmr();
    const std::wstring path = file.wstring();
    HRESULT hr = graph->RenderFile(path.c_str(), nullptr);
    // Depends on which splitters and decoders are installed, so failing here says nothing about
    // the renderer. The file is removed on this path too.
    if (FAILED(hr)) {
        std::filesystem::remove(file);
        GTEST_SKIP() << "no splitter and decoder for the file (" << std::hex << hr << ")";
    }
    IPin* in = FirstPin(vmr, PINDIR_INPUT);
    IPin* peer = nullptr;
    ASSERT_EQ(in->ConnectedTo(&peer), S_OK); // the video went to our renderer
    peer->Release();
    in->Release();
    EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
    const auto shown = presenter->Snapshot();
    EXPECT_EQ(shown.size(), 12u);
    // Checks the order alone, since the exact times come from the container and the decoder and
    // not from FrameStream.
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i].start, shown[i - 1].start) << i;
    EXPECT_EQ(presenter->lastInfo.dwWidth, 160u);
    EXPECT_EQ(presenter->lastInfo.dwHeight, 120u);
    std::filesystem::remove(file);
}

} // namespace
