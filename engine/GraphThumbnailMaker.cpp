// The seek-bar thumbnail graph: a private copy of the playing graph's source
// and video decoder filter ending in a Null Renderer, and single-frame grabs
// from the decoder copy.

#include "engine/GraphThumbnailMaker.h"

#include "app/GlobalSetting.h"
#include "common/ClipboardFunctions.h"
#include "common/DibImage.h"
#include "engine/SuiteFilters.h"
#include "filters/yvf/IYvf.h"
#include "platform/dshow/Streams.h"
#include "platform/gdi/WinGdi.h"
#include "siblings/feedmill/FeedmillInterfaces.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using vek::ComPtr;

namespace {

// Builds a second DirectShow graph beside the playing one and takes small pictures from it at
// requested times. Start recreates the filters on the video path, loads the same file and lets the
// graph connect them; RebuildVideoOutput then replaces whatever follows the decoder. GrabFrame
// seeks this graph, has the decoder fill m_frameBuffer, and watches the buffer's first word to
// learn that a frame has arrived. Start must have succeeded before a grab can work, and
// RefreshVideoFilter carries changed orientation settings into the running copy.
constexpr uint32_t kFrameBufferMinimum = 10;
constexpr int kThumbnailWidth = 200;

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> list;
    if (!filter || FAILED(filter->EnumPins(&list)) || !list) return pins;
    ComPtr<IPin> pin;
    while (list->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        // Pins whose direction cannot be read are left out, and a null filter gives an empty list.
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) pins.push_back(pin);
        pin = nullptr;
    }
    return pins;
}

bool IsConnectedTm(IPin* pin) {
    ComPtr<IPin> peer;
    return pin && SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
}

bool CarriesVideo(IPin* pin) {
    return pin && ConnectionMajorType(pin) == MEDIATYPE_Video;
}

// The frame buffer's size for an output of w x h: room for the time and a DIB
// of up to six bytes a pixel, in 64 bits.
uint64_t FrameBufferSize(int width, int height) {
    // Widening before abs keeps every int valid, and a negative height counts like a positive one.
    // 1920 x 1080 gives 2,073,600 * 6 + 44 = 12,441,644 bytes; 0 x 0 still gives 44, enough for
    // the leading word and a BITMAPINFOHEADER.
    return static_cast<uint64_t>(std::abs(static_cast<int64_t>(width))) *
               static_cast<uint64_t>(std::abs(static_cast<int64_t>(height))) * 6 +
           44;
}

uint32_t LoadFirstWord(uint8_t* buffer) {
    // Acquire order keeps the reads of the frame from moving ahead of this word, which GrabFrame
    // uses as its sign of arrival.
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(buffer)).load(std::memory_order_acquire);
}

void StoreFirstWord(uint8_t* buffer, uint32_t value) {
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(buffer)).store(value, std::memory_order_release);
}

} // namespace

GraphThumbnailMaker::GraphThumbnailMaker(CGlobalSetting* settings) : m_pThumbSetting(settings) {}

GraphThumbnailMaker::~GraphThumbnailMaker() {
    Stop();
}

bool GraphThumbnailMaker::IsThumbnailReady() const {
    // The buffer size alone proves nothing, because Stop leaves it unchanged. Seeking is not
    // required: without it a grab takes the frame where the graph stands.
    return m_thumbGraph && m_thumbControl && m_thumbVideoFilter && m_frameBufferSize >= kFrameBufferMinimum;
}

void GraphThumbnailMaker::Stop() {
    // The graph is stopped before its interfaces are dropped, so that nothing is streaming when
    // the filters are released.
    if (m_thumbControl) m_thumbControl->Stop();
    m_thumbSeeking = nullptr;
    m_thumbControl = nullptr;
    m_thumbVideoFilter = nullptr;
    m_thumbGraph = nullptr;
    // -1 means that no video output has been found, and makes Start skip rendering.
    m_thumbVideoPin = -1;
    // The decoder copy and its streaming threads are gone with the graph: no
    // capture request can reach these buffers any more.
    m_retiredFrameBuffers.clear();
}

void GraphThumbnailMaker::ApplyOrientation() {
    if (!m_thumbVideoFilter || !m_pThumbSetting) return;
    IYvf* yvf = m_thumbVideoFilter.Get();
    const CGlobalSetting& s = *m_pThumbSetting;
    // Cleared first, so an angle outside 90, 180 and 270 leaves the picture unrotated.
    yvf->setRotateSrc(0);
    // While rotation is on, flip and mirror serve to build the turn and the user's own flip and
    // mirror settings are not applied. 180 is flip plus mirror; 270 is the quarter turn with both
    // added.
    if (s.bRotate && s.nRotateAngle != 0) {
        switch (s.nRotateAngle) {
        case 90:
            yvf->setRotateSrc(1);
            yvf->setFlipSrc(0);
            yvf->setMirrorSrc(0);
            break;
        case 180:
            yvf->setFlipSrc(1);
            yvf->setMirrorSrc(1);
            break;
        case 270:
            yvf->setFlipSrc(1);
            yvf->setMirrorSrc(1);
            yvf->setRotateSrc(1);
            break;
        default:
            break;
        }
    } else {
        yvf->setFlipSrc(s.bFlipSrc);
        yvf->setFlipDst(s.bFlipDst);
        yvf->setMirrorSrc(s.bMirrorSrc);
        yvf->setMirrorDst(s.bMirrorDst);
    }
}

void GraphThumbnailMaker::RenewFrameBuffer() {
    SVideoStreamInfo info{};
    // If the decoder cannot tell its size, zeros are used and the buffer shrinks to the 44-byte
    // minimum.
    if (!m_thumbVideoFilter || FAILED(m_thumbVideoFilter->getVideoInfo(&info))) info = SVideoStreamInfo{};
    m_thumbOutputWidth = info.outputWidth;
    m_thumbOutputHeight = std::abs(info.outputHeight);
    const uint64_t size = FrameBufferSize(info.outputWidth, info.outputHeight);
    // The old buffer is set aside rather than freed, because an earlier capture request may still
    // write to it.
    if (m_frameBuffer) m_retiredFrameBuffers.push_back(std::move(m_frameBuffer));
    // A failed allocation gives null instead of throwing. The size then becomes 0, which the
    // minimum checks elsewhere reject.
    m_frameBuffer.reset(new (std::nothrow) uint8_t[size]());
    m_frameBufferSize = m_frameBuffer ? size : 0;
}

bool GraphThumbnailMaker::EnsureFrameBufferFits() {
    // The decoder writes the frame at its output size of the moment, which can
    // change while the file plays: ask before every request.
    SVideoStreamInfo info{};
    if (FAILED(m_thumbVideoFilter->getVideoInfo(&info))) return false;
    m_thumbOutputWidth = info.outputWidth;
    m_thumbOutputHeight = std::abs(info.outputHeight);
    // A larger buffer is kept when the picture shrinks. Going from 1280 x 720 (5,529,644 bytes) to
    // 1920 x 1080 (12,441,644) needs a new one.
    if (FrameBufferSize(info.outputWidth, info.outputHeight) <= m_frameBufferSize) return true;
    RenewFrameBuffer();
    // Tested again because the allocation may have failed and left the size at 0.
    return m_frameBufferSize >= FrameBufferSize(info.outputWidth, info.outputHeight);
}

bool GraphThumbnailMaker::RebuildVideoOutput() {
    if (!m_thumbGraph || !m_thumbVideoFilter) return false;
    ComPtr<IBaseFilter> filter;
    if (FAILED(m_thumbVideoFilter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || !filter)
        return false;
    // Frees the decoder's output pin; the first time this removes what Start's Render attached,
    // later the previous Null Renderer.
    DisconnectDownstream(filter.Get(), m_thumbGraph.Get(), true);
    ComPtr<IBaseFilter> nullRenderer;
    // The renderer has to be in the graph before Render runs, since the graph tries filters it
    // already holds before looking for registered ones.
    if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&nullRenderer))) ||
        !nullRenderer || FAILED(m_thumbGraph->AddFilter(nullRenderer.Get(), nullptr)))
        return false;
    ComPtr<IPin> output;
    if (FAILED(FindFilterPin(filter.Get(), PINDIR_OUTPUT, 0, &output)) || !output) return false;
    if (FAILED(m_thumbGraph->Render(output.Get()))) return false;
    // Done after the connection, so that the size asked for belongs to the new output.
    RenewFrameBuffer();
    return m_frameBufferSize >= kFrameBufferMinimum;
}

void GraphThumbnailMaker::Start(IFilterGraph* playingGraph) {
    // Any earlier copy goes first, so a null graph simply means stop.
    Stop();
    if (!playingGraph) return;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_thumbGraph))) ||
        !m_thumbGraph)
        return;
    m_thumbGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_thumbControl));
    m_thumbGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_thumbSeeking));

    // Copies of the playing graph's filters on the video path, in its order.
    std::vector<ComPtr<IBaseFilter>> playing;
    {
        ComPtr<IEnumFilters> list;
        if (SUCCEEDED(playingGraph->EnumFilters(&list)) && list) {
            ComPtr<IBaseFilter> f;
            while (list->Next(1, &f, nullptr) == S_OK) {
                playing.push_back(f);
                f = nullptr;
            }
        }
    }
    for (const ComPtr<IBaseFilter>& original : playing) {
        const std::vector<ComPtr<IPin>> inputs = PinsOf(original.Get(), PINDIR_INPUT);
        const std::vector<ComPtr<IPin>> outputs = PinsOf(original.Get(), PINDIR_OUTPUT);
        bool inputConnected = false;
        for (const auto& pin : inputs)
            inputConnected = inputConnected || IsConnectedTm(pin.Get());
        // A splitter counts here even with a connected input, as long as it has more than one
        // output.
        const bool sourceLike = !inputConnected || outputs.size() > 1;
        // Only the first pin on each side is examined. An audio decoder with one connected input
        // and one output meets none of the three tests and is skipped.
        const bool videoThrough =
            !inputs.empty() && !outputs.empty() && CarriesVideo(inputs[0].Get()) && CarriesVideo(outputs[0].Get());
        const bool videoRenderer = !inputs.empty() && outputs.empty() && CarriesVideo(inputs[0].Get());
        if (!sourceLike && !videoThrough && !videoRenderer) continue;

        const CLSID clsid = FilterClassId(original.Get());
        ComPtr<IBaseFilter> copy;
        if (clsid == CLSID_FeedmillSource) {
            if (!CreateSuiteFilter(&copy, SuiteFeedmill) || !copy) continue;
            ComPtr<IFeedmillControl> control;
            if (SUCCEEDED(copy->QueryInterface(IID_IFeedmillControl, reinterpret_cast<void**>(&control))) && control)
                control->SetSeekMode(1);
        } else if (clsid == CLSID_QuindleVideoFilter) {
            if (!CreateSuiteFilter(&copy, SuiteVideoFilter) || !copy) continue;
            ComPtr<IYvf> yvf;
            if (SUCCEEDED(copy->QueryInterface(IID_IYvf, reinterpret_cast<void**>(&yvf))) && yvf) {
                // Must be set before ApplyOrientation, which works through this member.
                m_thumbVideoFilter = yvf;
                ApplyOrientation();
            }
        } else if (sourceLike) {
            if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void**>(&copy))) ||
                !copy)
                continue;
        } else {
            // Other video filters and renderers are not copied; Render can bring in what the
            // connection needs.
            continue;
        }
        if (sourceLike) {
            // The copy opens the same file as the original.
            ComPtr<IFileSourceFilter> from, to;
            // A source-like copy without a file interface, or whose file will not load, is dropped
            // before it joins the graph.
            if (FAILED(original->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&from))) || !from ||
                FAILED(copy->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&to))) || !to)
                continue;
            LPOLESTR name = nullptr;
            AM_MEDIA_TYPE type{};
            const HRESULT got = from->GetCurFile(&name, &type);
            // Only the name is needed. The caller owns both the format block and the name, and the
            // name must live until Load has used it.
            FreeMediaType(type);
            const HRESULT loaded = SUCCEEDED(got) && name ? to->Load(name, nullptr) : E_FAIL;
            if (name) CoTaskMemFree(name);
            if (FAILED(loaded)) continue;
            for (size_t i = 0; i < outputs.size(); ++i) {
                if (CarriesVideo(outputs[i].Get())) {
                    // The index counts output pins of the original and is later applied to the
                    // copy, which relies on both listing their outputs in the same order.
                    m_thumbVideoPin = static_cast<int>(i);
                    break;
                }
            }
        }
        m_thumbGraph->AddFilter(copy.Get(), nullptr);
    }

    // The first filter of the copy with outputs and no inputs is its source.
    bool rendered = false;
    if (m_thumbVideoPin >= 0) {
        ComPtr<IEnumFilters> list;
        if (SUCCEEDED(m_thumbGraph->EnumFilters(&list)) && list) {
            ComPtr<IBaseFilter> f;
            while (list->Next(1, &f, nullptr) == S_OK) {
                if (PinsOf(f.Get(), PINDIR_INPUT).empty() && !PinsOf(f.Get(), PINDIR_OUTPUT).empty()) {
                    ComPtr<IPin> pin;
                    // Connects the chain from the source's video pin, using the decoder copy
                    // already in the graph.
                    rendered = SUCCEEDED(FindFilterPin(f.Get(), PINDIR_OUTPUT, m_thumbVideoPin, &pin)) && pin &&
                               SUCCEEDED(m_thumbGraph->Render(pin.Get()));
                    break;
                }
                f = nullptr;
            }
        }
    }
    // The order matters: the output can be rebuilt only once the decoder has been connected and
    // found.
    bool ready = rendered && m_thumbVideoFilter && RebuildVideoOutput();
    // Pausing cues the graph, so the first grab need not start it from a stop.
    if (ready && m_thumbControl) ready = SUCCEEDED(m_thumbControl->Pause());
    if (!ready) {
        // Unusable until the next start: every grab fails.
        m_thumbSeeking = nullptr;
        m_thumbControl = nullptr;
        m_thumbVideoFilter = nullptr;
        m_thumbGraph = nullptr;
    }
}

void GraphThumbnailMaker::RefreshVideoFilter() {
    if (!m_thumbVideoFilter || !m_thumbGraph) return;
    if (m_thumbControl) {
        // Pins cannot be reconnected while the graph streams, so it is stopped first and given up
        // to a second to finish the change.
        m_thumbControl->Stop();
        OAFilterState state;
        m_thumbControl->GetState(1000, &state);
    }
    ApplyOrientation();
    RebuildVideoOutput();
    if (m_thumbControl) m_thumbControl->Run();
}

bool GraphThumbnailMaker::GrabFrame(LONGLONG time, std::unique_ptr<CDibImage>& picture) {
    // Cleared at once, so every failure leaves the caller with an empty picture.
    picture.reset();
    if (!m_thumbVideoFilter || m_frameBufferSize < kFrameBufferMinimum || !m_thumbControl) return false;
    OAFilterState state = State_Stopped;
    // Waits up to half a second for a pending state change. Paused is good enough; a stopped graph
    // is run once and checked again before giving up.
    if (FAILED(m_thumbControl->GetState(500, &state)) || state == State_Stopped) {
        m_thumbControl->Run();
        if (FAILED(m_thumbControl->GetState(500, &state)) || state == State_Stopped) return false;
    }
    if (m_thumbSeeking) {
        DWORD flags = AM_SEEKING_AbsolutePositioning;
        // Seeking to a key frame is quicker, but the picture may then come from a somewhat
        // different time than the one asked for.
        if (m_pThumbSetting && m_pThumbSetting->bSeekKeyframe) flags |= AM_SEEKING_SeekToKeyFrame;
        LONGLONG position = time;
        m_thumbSeeking->SetPositions(&position, flags, nullptr, AM_SEEKING_NoPositioning);
    }
    bool captured = false;
    if (EnsureFrameBufferFits()) {
        // Without this reset the word left by the previous grab would pass for a new frame.
        StoreFirstWord(m_frameBuffer.get(), 0);
        // Each round repeats the request. There are at most nine pauses of 50 ms, 450 ms in all,
        // with none after the last try.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (FAILED(m_thumbVideoFilter->captureToBuffer(m_frameBuffer.get(),
                                                           static_cast<size_t>(m_frameBufferSize))))
                break;
            if (LoadFirstWord(m_frameBuffer.get()) != 0) {
                captured = true;
                break;
            }
            if (attempt < 9) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Both sizes must be positive, because the height below is found by dividing by the width.
    if (captured && m_thumbOutputWidth > 0 && m_thumbOutputHeight > 0) {
        const auto* frame = reinterpret_cast<const BITMAPINFOHEADER*>(m_frameBuffer.get() + 4);
        // The frame must lie inside the buffer before it is read.
        const uint64_t frameBytes = static_cast<uint64_t>(frame->biSize) + frame->biSizeImage;
        // The first four bytes hold the arrival word, so the frame may use only the rest. The sum
        // is made in 64 bits, so two large header values cannot wrap around and pass.
        if (frame->biSize >= sizeof(BITMAPINFOHEADER) && frameBytes <= m_frameBufferSize - 4) {
            // Keeps the picture's proportions: 1920 x 1080 gives 1080 / 1920 * 200 = 112.5, cut to
            // 112.
            const int height = static_cast<int>(static_cast<float>(m_thumbOutputHeight) /
                                                static_cast<float>(m_thumbOutputWidth) * kThumbnailWidth);
            picture = Yul::CreateDibFromFrame(frame, kThumbnailWidth, height);
        }
        if (picture) {
            if (HDC dc = picture->GetDC()) {
                HBRUSH border = CreateSolidBrush(RGB(73, 71, 69));
                const int w = static_cast<int>(picture->width), h = static_cast<int>(picture->height);
                // Four strips two pixels wide, painted over the picture's own edges: top, bottom,
                // left, right. For 200 x 112 the bottom strip covers rows 110 and 111.
                const RECT edges[] = {{0, 0, w, 2}, {0, h - 2, w, h}, {0, 0, 2, h}, {w - 2, 0, w, h}};
                for (const RECT& edge : edges)
                    FillRect(dc, &edge, border);
                DeleteObject(border);
                picture->ReleaseDC();
            }
        }
    }
    // Runs whether or not a picture was made, and leaves the graph paused so that the next grab
    // finds it ready.
    m_thumbControl->Pause();
    return picture != nullptr;
}
