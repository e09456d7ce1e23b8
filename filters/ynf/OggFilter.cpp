// The Ogg network source filter: loading, the offset search and the delivery pass.

#include "filters/ynf/OggFilter.h"

#include "filters/ynf/BitReader.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/core/Memory.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/media/MediaTypesInfo.h"
#include "platform/user/WinUser.h"

#include <cstring>
#include <new>

namespace vek::ynf {

namespace oggfilter_detail {

// The numbers the code below depends on: the delivery pass and the offset search read kChunk bytes
// at a time and the header load kHeaderChunk, both well inside the 0x4000 bytes of m_read. The
// search stops once its range is no wider than kBracket, which is twice kStep. That ratio is what
// keeps every later probe strictly inside the range, so change the two together.
constexpr DWORD kChunk = 0x800;
constexpr DWORD kHeaderChunk = 0x1000;
constexpr DWORD kTailProbe = 0x4000;
constexpr uint64_t kBracket = 8192;
constexpr uint64_t kStep = 4096;

// The Vorbis stream as the layer's FFmpeg decoder takes it: a wave format
// whose extra bytes are the three header packets in Xiph lacing. The pin
// offers it after the stream's own type.
bool VorbisDecoderType(const YOggStreamBuffer::Stream& s, CMediaType& type) {
    // Only a stream with all three saved header packets (identification, comment, setup) can be
    // described this way; the caller then offers just the stream's own type.
    if (s.savedCount != 3) return false;
    // The first byte is the packet count less one, so 2 stands for three packets. Only the first
    // two lengths are written, since the third packet takes whatever remains.
    std::vector<uint8_t> extra{2};
    for (int i = 0; i < 2; ++i) {
        size_t n = s.saved[i].data.size();
        // A length is a run of 255s ended by a byte below 255: 600 becomes 255, 255, 90. An exact
        // multiple still needs its closing zero, so 510 becomes 255, 255, 0.
        for (; n >= 255; n -= 255) extra.push_back(255);
        extra.push_back(uint8_t(n));
    }
    for (int i = 0; i < 3; ++i) extra.insert(extra.end(), s.saved[i].data.begin(), s.saved[i].data.end());
    // cbSize is 16 bits wide, so a longer block would have its size cut off there and no longer
    // match the bytes that follow.
    if (extra.size() > 0xFFFF) return false;
    std::vector<uint8_t> block(sizeof(WAVEFORMATEX) + extra.size(), 0);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = 0x674F; // Vorbis among the wave format tags
    wfx.nChannels = WORD(s.info.channels);
    wfx.nSamplesPerSec = DWORD(s.info.rate);
    wfx.nAvgBytesPerSec = DWORD(s.info.bitrate_nominal > 0 ? s.info.bitrate_nominal / 8 : 0);
    wfx.nBlockAlign = 1;
    wfx.cbSize = WORD(extra.size());
    std::memcpy(block.data(), &wfx, sizeof wfx);
    std::memcpy(block.data() + sizeof wfx, extra.data(), extra.size());
    const GUID subtype = vek::dshow::FfmpegCodecSubtype(vek::media::CodecIdFromName("vorbis"));
    type.InitMediaType();
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetFormat(block.data(), ULONG(block.size()));
    return true;
}

// Reads up to count bytes, as many as the file gives.
DWORD ReadFully(YFileBase& file, uint8_t* into, DWORD count) {
    // A short read is not taken as the end; only a read of 0 bytes stops the loop. The caller
    // therefore has to use the returned count, which may be below the one asked for.
    DWORD got = 0;
    while (got < count) {
        const DWORD n = file.Read(into + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

} // namespace oggfilter_detail

CUnknown* WINAPI COGG_Filter::CreateInstance(LPUNKNOWN owner, HRESULT* phr) {
    auto* filter = new (std::nothrow) COGG_Filter(owner, phr);
    if (!filter) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return static_cast<YSourceFilter*>(filter);
}

COGG_Filter::COGG_Filter(LPUNKNOWN owner, HRESULT* phr)
    : YSourceFilter(NAME("Quindle Network(OGG) Filter"), owner, CLSID_YnfOggFilter, phr) {
    auto http = std::make_unique<YHttpAsyncFile>(10000, "YHttpAsyncFile");
    http->SetUserAgent("OGG Network Filter");
    // m_http points at the object m_file owns. It gives access to the HTTP-only calls and must
    // never be deleted through this pointer.
    m_http = http.get();
    m_file = std::move(http);
}

COGG_Filter::~COGG_Filter() {
    // The worker has to be gone before the file is closed and the members are destroyed, because
    // its pass reads m_file and m_buffer. Leaving this to the base destructor would be too late:
    // by then this class's members no longer exist.
    if (ThreadExists()) {
        SendWorkerCommand(kCmdExit);
        Close();
    }
    if (m_file) m_file->Close();
}

STDMETHODIMP COGG_Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IYnfOgg) return GetInterface(static_cast<IYnfOgg*>(this), ppv);
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return YSourceFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP COGG_Filter::SetUserAgent(const wchar_t* agent) {
    // m_http is also null after LoadFile has put another kind of file in place, so the agent can
    // be set only while the HTTP reader is in use.
    if (!agent || !m_http) return E_POINTER;
    const std::string narrow = WideToAnsi(agent);
    m_http->SetUserAgent(narrow.c_str());
    // The setter's outcome is judged by reading the agent back: a stored text that differs from
    // the one given is reported as lack of memory.
    return m_http->UserAgent() == narrow ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP COGG_Filter::SetNotifyWindow(HWND window) {
    m_window = window;
    return S_OK;
}

STDMETHODIMP COGG_Filter::Load(LPCOLESTR url, const AM_MEDIA_TYPE* /*type*/) {
    if (m_loaded) return E_FAIL;
    if (!url) return E_POINTER;
    const std::string narrow = WideToAnsi(url);
    CAutoLock lock(pStateLock());
    if (!m_file || !m_file->Open(narrow.c_str())) return E_FAIL;
    if (FAILED(OpenOgg())) return E_FAIL;
    m_url = url;
    m_loaded = true;
    return S_OK;
}

HRESULT COGG_Filter::LoadFile(std::unique_ptr<YFileBase> file, const wchar_t* name) {
    if (m_loaded) return E_FAIL;
    if (!file) return E_POINTER;
    CAutoLock lock(pStateLock());
    // The assignment destroys the HTTP reader, so m_http has to be cleared with it. Every later
    // use tests m_http first, which turns interrupting and resuming off for such a file.
    m_file = std::move(file);
    m_http = nullptr;
    if (FAILED(OpenOgg())) return E_FAIL;
    m_url = name ? name : L"";
    m_loaded = true;
    return S_OK;
}

STDMETHODIMP COGG_Filter::GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* /*type*/) {
    if (!url) return E_POINTER;
    *url = nullptr;
    // Before a successful load this still succeeds, with a null name, so callers have to test the
    // pointer as well as the result.
    if (!m_loaded) return S_OK;
    return CopyToTaskMemory(m_url, url);
}

HRESULT COGG_Filter::OpenOgg() {
    using namespace oggfilter_detail;
    m_buffer = YOggStreamBuffer::Create(kMaxBuffered);
    // The worker drains the queue itself: a feed waiting on it gives way to a command.
    m_buffer->SetStopWaiting([this] { return WorkerRequestPending(); });
    m_read.assign(0x4000, 0);
    int reads = 0;
    while (!m_buffer->GetHeaders()) {
        // Allows 101 reads of at most 4096 bytes, 413,696 bytes in all. A read of 0 bytes is fed
        // and counted too, so a file that ends inside its headers cannot keep the loop going.
        if (reads++ >= kHeaderReads) {
            m_file->Close();
            return E_FAIL;
        }
        const DWORD got = m_file->Read(m_read.data(), kHeaderChunk);
        if (FAILED(m_buffer->Feed(m_read.data(), int32_t(got)))) {
            m_file->Close();
            return E_FAIL;
        }
    }
    // A duration of 0 stays in force for a file that cannot seek. SeekSource then skips the offset
    // search, and OnWorkerRequest cuts a read for the exit command only.
    m_duration = 0;
    if (m_file->IsSeekable()) {
        const uint64_t size = m_file->GetSize();
        // A file shorter than the probe is probed from its start.
        const uint64_t at = size > kTailProbe ? size - kTailProbe : 0;
        std::vector<uint8_t> tail(kTailProbe);
        DWORD got = 0;
        if (m_file->Seek(at) == at) got = ReadFully(*m_file, tail.data(), kTailProbe);
        // The bytes fed so far come from the start of the file and must not be joined to the tail.
        // The duration is read before the second Reset, which clears the tail's pages so that they
        // are not delivered as the first data.
        m_buffer->Reset();
        m_buffer->Feed(tail.data(), int32_t(got));
        m_duration = m_buffer->LastPageTime();
        m_buffer->Reset();
        // Puts the file back just behind the headers, which the buffer still holds after a Reset,
        // so the first pass does not begin at the tail.
        m_file->Seek(m_buffer->GetHeaders()->size());
    }
    for (int32_t i = 0; i < m_buffer->GetStreamCount(); ++i) {
        const CMediaType* type = nullptr;
        if (m_buffer->GetStreamMediaType(i, &type) != S_OK || !type) continue;
        if (type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_YnfMetadata) continue;
        SourcePinInfo info;
        info.name = type->majortype == MEDIATYPE_Video   ? L"Video Pin"
                    : type->majortype == MEDIATYPE_Audio ? L"Audio Pin"
                                                         : L"Etc Pin";
        m_buffer->GetStreamSerial(i, &info.streamId);
        info.mediaTypes.push_back(*type);
        CMediaType decodable;
        if (type->subtype == MEDIASUBTYPE_YnfVorbis && VorbisDecoderType(*m_buffer->StreamAt(i), decodable))
            info.mediaTypes.push_back(decodable);
        HRESULT hr = S_OK;
        // A pin that cannot be made costs only its own stream: the loop goes on, and loading
        // succeeds even when no pin results.
        auto* pin = new (std::nothrow) YSourcePin(&hr, this, info);
        if (pin && FAILED(hr)) delete pin;
    }
    return S_OK;
}

HRESULT COGG_Filter::OnStartStreaming() {
    // GetFilterGraph adds no reference, so the graph is not released here, unlike the renderer and
    // the interfaces queried below. Making the audio renderer's clock the graph's clock is
    // optional: any failed step is passed over and streaming starts regardless.
    IFilterGraph* graph = GetFilterGraph();
    IBaseFilter* renderer = nullptr;
    if (graph && SUCCEEDED(FindAudioRenderer(graph, &renderer)) && renderer) {
        IReferenceClock* clock = nullptr;
        if (SUCCEEDED(renderer->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock))) && clock) {
            IMediaFilter* media = nullptr;
            if (SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&media))) && media) {
                media->SetSyncSource(clock);
                media->Release();
            }
            clock->Release();
        }
        renderer->Release();
    }
    BeginFlushAllPins(-1);
    EndFlushAllPins();
    return S_OK;
}

// Narrows a byte range by interpolation: the first page found from lowOffset on is earlier than t,
// while highOffset is at or past it. Each probe moves one end. It uses m_buffer, m_read and the
// file position as working space, so it must not run beside a delivery pass.
uint64_t COGG_Filter::FindOffsetForTime(REFERENCE_TIME t) {
    using namespace oggfilter_detail;
    const uint64_t size = m_file->GetSize();
    if (t <= 0) return 0;
    if (t >= m_duration) return size;
    uint64_t lowOffset = 0, highOffset = size;
    REFERENCE_TIME lowTime = 0, highTime = m_duration;
    for (;;) {
        m_buffer->Reset();
        const REFERENCE_TIME span = highTime - lowTime;
        uint64_t estimate = lowOffset;
        if (span > 0) {
            // For 1,000,000 bytes lasting 100 s, a time of 25 s gives a share of 0.25 and a probe
            // at 250,000. If the page there is timed 30 s, that becomes the upper end and the next
            // guess is 208,333.
            const double share = double(float(t) - float(lowTime)) / double(span);
            const double guess = double(float(lowOffset)) + double(highOffset - lowOffset) * share;
            estimate = guess <= 0 ? 0 : guess >= double(size) ? size : uint64_t(guess);
        }
        // Keeps the probe at least 4096 bytes from both ends. As the loop repeats only while the
        // range exceeds 8192 bytes, each further probe shortens it by 4096 or more, so the search
        // ends even when the guesses are poor.
        if (estimate + kStep > highOffset)
            estimate = highOffset > kStep ? highOffset - kStep : 0;
        else if (estimate < lowOffset + kStep)
            estimate = lowOffset + kStep;
        uint64_t position = estimate;
        bool found = false;
        // A probe may land in the middle of a page, so chunks are fed until a whole page turns up,
        // the data ends or a command arrives.
        while (!WorkerRequestPending()) {
            if (m_buffer->GetPageCount() > 0) {
                found = true;
                break;
            }
            if (position >= size) break;
            if (m_file->Seek(position) != position) break;
            const DWORD got = m_file->Read(m_read.data(), kChunk);
            if (got == 0) break;
            m_buffer->Feed(m_read.data(), int32_t(got));
            position += got;
        }
        if (found) {
            const REFERENCE_TIME p = m_buffer->FirstPageTime();
            if (p >= t) {
                highOffset = estimate;
                highTime = p;
            } else {
                lowOffset = estimate;
                lowTime = p;
            }
        } else if (!WorkerRequestPending()) {
            // No page turned up from here on, so the wanted place is taken to lie before the
            // probe. With no page time to use, the upper end gets the full duration.
            highOffset = estimate;
            highTime = m_duration;
        }
        // A waiting command ends the search early with the lower end reached so far, which is only
        // a rough answer.
        if (WorkerRequestPending() || highOffset <= lowOffset + kBracket) break;
    }
    return lowOffset;
}

void COGG_Filter::SeekSource(REFERENCE_TIME start) {
    // A pass that a seek or Stop cut short left the reader with no request;
    // without a seek it asks again from where the bytes it gave end.
    const bool cut = m_http && m_http->Resume();
    // A command sent since its Interrupt may have come before the resume: the
    // reader stays cut for it, and this pass gives way.
    if (m_http && WorkerRequestPending()) {
        m_http->Interrupt();
        return;
    }
    if (start < 0 || !m_buffer) {
        if (const uint64_t at = m_file->Tell(); cut && at != kBadPosition) m_file->Seek(at);
        return;
    }
    m_buffer->Reset();
    // Whatever the pass before took (perhaps nothing but the headers), the
    // packets at the new place are timed by their own pages only.
    m_buffer->ForgetLastPackets();
    const uint64_t offset = m_duration != 0 ? FindOffsetForTime(start) : 0;
    // For a start of 0, or one at or past the duration, the search returns 0 or the file size
    // without probing. The buffer is then still empty from the Reset and the file has to be moved
    // here.
    if (m_buffer->GetPageCount() == 0) m_file->Seek(offset);
}

void COGG_Filter::OnWorkerRequest(DWORD command) {
    // A worker waiting for a chunk from a stalled server would hold the caller
    // until the connection's time-out. A stream that cannot seek carries on
    // where it is after a seek, so only Stop cuts its read.
    if (m_http && (command == kCmdExit || m_duration != 0)) m_http->Interrupt();
}

void COGG_Filter::PostMetadata(const uint8_t* data, int32_t size) {
    if (!data || !m_window || size < 0) return;
    // PostMessageW returns before the window handles the message, so the packet is copied into a
    // block of its own. The receiver must free it with HeapFree on the process heap, including the
    // block of an empty packet.
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY | HEAP_NO_SERIALIZE, SIZE_T(size));
    if (!block) return;
    if (size > 0) std::memcpy(block, data, size_t(size));
    // The window frees what it receives; a block that was not posted is ours.
    if (!PostMessageW(m_window, YNF_MSG_OGG_METADATA, WPARAM(size), reinterpret_cast<LPARAM>(block)))
        HeapFree(GetProcessHeap(), 0, block);
}

void COGG_Filter::DeliverSource() {
    using namespace oggfilter_detail;
    if (!m_buffer) return;
    // After a seek to a time above 0, the first packet taken from the buffer is dropped, whatever
    // its stream, if a video pin is still waiting for its sync point.
    bool skipFirst = m_pendingStart > 0;
    bool videoReady = true;
    int32_t metadataSerial = -1;
    for (int32_t i = 0; i < m_buffer->GetStreamCount(); ++i) {
        YOggStreamBuffer::Stream* s = m_buffer->StreamAt(i);
        // Drops libogg's partly assembled packets from the pass before, which would otherwise be
        // joined to data from another place in the file.
        ogg_stream_reset(&s->state);
        s->granuleMissing = false;
        if (s->kind == YOggStreamBuffer::kVorbis) {
            // A Vorbis decoder needs its three headers ahead of any audio, so every pass sends
            // them again, without times (-1) and marked as a discontinuity. release() gives the
            // packet away for good: nothing here frees it, even when delivery fails.
            for (int h = 0; h < s->savedCount; ++h) {
                auto packet = std::make_unique<YPacket>();
                packet->streamId = s->serial;
                packet->discontinuity = 1;
                packet->syncPoint = 0;
                packet->start = packet->stop = -1;
                packet->data = s->saved[h].data;
                if (FAILED(DeliverPacket(packet.release()))) return;
            }
        }
        const CMediaType* type = nullptr;
        if (m_buffer->GetStreamMediaType(i, &type) == S_OK && type) {
            if (type->majortype == MEDIATYPE_Video) {
                // Waiting for a sync point makes sense only if a video stream also has a video
                // pin; otherwise videoReady stays true and no packet is held back.
                for (int p = 0; p < m_iPins; ++p) {
                    YSourcePin* pin = SourcePin(p);
                    const CMediaType* first = pin ? pin->FirstMediaType() : nullptr;
                    if (first && first->majortype == MEDIATYPE_Video) videoReady = false;
                }
            }
            if (metadataSerial < 0 && type->subtype == MEDIASUBTYPE_YnfMetadata) metadataSerial = s->serial;
        }
    }
    for (;;) {
        const DWORD got = m_file->Read(m_read.data(), kChunk);
        // A read of 0 bytes ends the pass, whether the file is finished or the read was cut short.
        if (got == 0) return;
        if (FAILED(m_buffer->Feed(m_read.data(), int32_t(got)))) return;
        // Takes out every packet the chunk completed before reading more. A command leaves this
        // loop at the next packet and then ends the pass below.
        while (!WorkerRequestPending()) {
            int32_t serial = 0, size = 0, sync = 0;
            const uint8_t* data = nullptr;
            REFERENCE_TIME start = 0, stop = 0;
            if (m_buffer->GetNextPacket(&serial, &data, &size, &start, &stop, &sync, nullptr) != S_OK) break;
            if (!videoReady) {
                if (skipFirst) {
                    skipFirst = false;
                    continue;
                }
                YSourcePin* pin = FindPinByStreamId(serial);
                const CMediaType* first = pin ? pin->FirstMediaType() : nullptr;
                if (first && first->majortype == MEDIATYPE_Video) {
                    // Video is withheld until its first sync point, because a decoder cannot start
                    // from a dependent frame. Packets of other streams are delivered meanwhile.
                    if (!sync) continue;
                    videoReady = true;
                }
            }
            if (serial == metadataSerial) {
                PostMetadata(data, size);
                continue;
            }
            // Comes after the metadata branch, so an empty metadata packet is still posted while
            // an empty media packet is dropped.
            if (size <= 0) continue;
            auto packet = std::make_unique<YPacket>();
            packet->streamId = serial;
            packet->syncPoint = sync;
            packet->start = start;
            packet->stop = stop;
            packet->data.assign(data, data + size);
            if (FAILED(DeliverPacket(packet.release()))) return;
        }
        if (WorkerRequestPending()) return;
    }
}

} // namespace vek::ynf
