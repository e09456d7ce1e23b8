// The FLV network source filter: loading, the pins' media types and the tag walk.

#include "filters/ynf/FlvFilter.h"

#include "filters/ynf/YnfCommon.h"

#include "platform/dshow/Guids.h"

#include <cstring>

namespace vek::ynf {

// Turns an FLV resource into a DirectShow source. Loading opens it through m_reader, and MakePins
// builds up to two output pins from the stream headers the reader found. During a run, SeekSource
// leaves the reader on a loaded tag and DeliverSource walks on from there, queuing one packet for
// each tag that has both a payload and a pin. OnWorkerRequest touches the reader only to break off
// a read, and SeekSource has to resume it before it can read again.
CUnknown* WINAPI CFLV_Filter::CreateInstance(LPUNKNOWN owner, HRESULT* phr) {
    auto* filter = new (std::nothrow) CFLV_Filter(owner, phr);
    if (!filter) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return static_cast<YSourceFilter*>(filter);
}

CFLV_Filter::CFLV_Filter(LPUNKNOWN owner, HRESULT* phr)
    : YSourceFilter(NAME("Quindle Network(FLV) Filter"), owner, CLSID_YnfFlvFilter, phr) {}

// The worker runs this class's overrides and reads through m_reader, so it has to end here: by the
// time the base destructor runs, those members no longer exist.
CFLV_Filter::~CFLV_Filter() {
    if (ThreadExists()) {
        SendWorkerCommand(kCmdExit);
        Close();
    }
}

STDMETHODIMP CFLV_Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return YSourceFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFLV_Filter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* /*type*/) {
    // MakePins sets m_loaded only on success, so a failed attempt does not use up the single load.
    if (m_loaded) return E_FAIL;
    if (!fileName) return E_POINTER;
    CAutoLock lock(pStateLock());
    const std::string url = WideToAnsi(fileName);
    if (!m_reader.OpenFlvStream(url.c_str())) return E_FAIL;
    const HRESULT hr = MakePins();
    if (SUCCEEDED(hr)) m_fileName = fileName;
    return hr;
}

// The file belongs to this call from the start, so a refused load also destroys it.
HRESULT CFLV_Filter::LoadFile(std::unique_ptr<YFileBase> file, const wchar_t* name) {
    if (m_loaded) return E_FAIL;
    CAutoLock lock(pStateLock());
    if (!m_reader.OpenFlvFile(std::move(file))) return E_FAIL;
    const HRESULT hr = MakePins();
    if (SUCCEEDED(hr)) m_fileName = name ? name : L"";
    return hr;
}

// Needs an open reader. Streams are taken audio first, because the video pin's id depends on
// whether an audio pin was made.
HRESULT CFLV_Filter::MakePins() {
    m_position = -1;
    m_pendingStart = -1;
    m_duration = m_reader.Duration();
    const std::vector<uint8_t>& audio = m_reader.AudioHeader();
    if (audio.size() >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wfx;
        std::memcpy(&wfx, audio.data(), sizeof wfx);
        SourcePinInfo info;
        info.name = L"Audio Pin";
        info.streamId = 0;
        info.maxBytes = kQueueBytes;
        info.maxPackets = kQueuePackets;
        // Only these four format tags get a media type. For another tag, such as 0xA100, the pin
        // is created with an empty type list.
        if (wfx.wFormatTag == 1 || wfx.wFormatTag == 2 || wfx.wFormatTag == 0x55 || wfx.wFormatTag == 0xFF) {
            CMediaType type;
            type.SetType(&MEDIATYPE_Audio);
            const GUID subtype = vek::dshow::FourccGuid(wfx.wFormatTag);
            type.SetSubtype(&subtype);
            type.SetFormatType(&FORMAT_WaveFormatEx);
            type.SetSampleSize(1);
            // The whole block goes in, so codec bytes stored behind the WAVEFORMATEX travel with
            // it.
            type.SetFormat(audio.data(), ULONG(audio.size()));
            info.mediaTypes.push_back(type);
        }
        HRESULT hr = S_OK;
        auto* pin = new (std::nothrow) YSourcePin(&hr, this, info);
        // A pin that reports failure through hr is deleted and its flag stays false, which makes
        // DeliverSource pass over that stream's tags.
        if (pin && FAILED(hr)) delete pin;
        else if (pin) m_audioPin = true;
    }
    if (const BITMAPINFOHEADER* video = m_reader.VideoHeader()) {
        SourcePinInfo info;
        info.name = L"Video Pin";
        // Must agree with DeliverSource: video is stream 1 beside an audio pin and stream 0 alone.
        info.streamId = m_audioPin ? 1 : 0;
        info.maxBytes = kQueueBytes;
        info.maxPackets = kQueuePackets;
        CMediaType type;
        type.SetType(&MEDIATYPE_Video);
        type.SetSampleSize(1);
        if (video->biCompression == Fourcc("FLV1") || video->biCompression == Fourcc("FLV4")) {
            const GUID subtype = vek::dshow::FourccGuid(video->biCompression);
            type.SetSubtype(&subtype);
            type.SetFormatType(&FORMAT_VideoInfo);
            VIDEOINFOHEADER vih{};
            vih.bmiHeader = *video;
            type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
            info.mediaTypes.push_back(type);
        } else if (video->biCompression == Fourcc("AVC1")) {
            const FlvAvcConfig& avc = m_reader.AvcConfig();
            // One zero-filled block holds the fixed structure and the sequence header behind it,
            // so fields not set below read as 0.
            std::vector<uint8_t> block(136 + avc.sequenceHeader.size(), 0);
            auto* info2 = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
            // The picture size doubles as the aspect ratio, which means square pixels: 1920x1080
            // is given as 1920:1080.
            info2->hdr.dwPictAspectRatioX = DWORD(video->biWidth);
            info2->hdr.dwPictAspectRatioY = DWORD(video->biHeight);
            info2->hdr.bmiHeader.biSize = 40;
            info2->hdr.bmiHeader.biWidth = video->biWidth;
            info2->hdr.bmiHeader.biHeight = video->biHeight;
            info2->hdr.bmiHeader.biPlanes = 1;
            info2->hdr.bmiHeader.biBitCount = 24;
            info2->hdr.bmiHeader.biCompression = Fourcc("AVC1");
            info2->cbSequenceHeader = DWORD(avc.sequenceHeader.size());
            if (!avc.sequenceHeader.empty())
                std::memcpy(info2->dwSequenceHeader, avc.sequenceHeader.data(), avc.sequenceHeader.size());
            info2->dwProfile = avc.profile;
            info2->dwLevel = avc.level;
            // For AVC1 this field carries the byte count of the NAL length prefixes, 1 to 4.
            // Payloads are queued with those prefixes in place, so a decoder needs it to split
            // them.
            info2->dwFlags = avc.nalLengthSize;
            const GUID subtype = vek::dshow::FourccGuid(Fourcc("AVC1"));
            type.SetSubtype(&subtype);
            type.SetFormatType(&FORMAT_MPEG2Video);
            type.SetFormat(block.data(), ULONG(block.size()));
            info.mediaTypes.push_back(type);
        }
        HRESULT hr = S_OK;
        auto* pin = new (std::nothrow) YSourcePin(&hr, this, info);
        if (pin && FAILED(hr)) delete pin;
        else if (pin) m_videoPin = true;
    }
    // Without a pin the reader is closed again and m_loaded stays false.
    if (m_iPins == 0) {
        m_reader.Close();
        return E_FAIL;
    }
    m_loaded = true;
    return S_OK;
}

// Before a load this succeeds with a null name. Otherwise the caller gets its own copy in task
// memory.
STDMETHODIMP CFLV_Filter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* /*type*/) {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    if (!m_loaded) return S_OK;
    return CopyToTaskMemory(m_fileName, fileName);
}

HRESULT CFLV_Filter::OnStartStreaming() {
    BeginFlushAllPins(-1);
    EndFlushAllPins();
    return S_OK;
}

void CFLV_Filter::SeekSource(REFERENCE_TIME start) {
    // A pass that a seek or Stop cut short left the reader inside a tag with
    // no request: it reads again from a tag's start.
    const bool cut = m_reader.ResumeAfterInterrupt();
    // A command sent since its Interrupt may have come before the resume: the
    // reader stays cut for it, and this pass gives way.
    if (WorkerRequestPending()) {
        m_reader.Interrupt();
        return;
    }
    // SeekFlvTag(0) returns at once when the first tag is the current one, which after a cut would
    // leave the reader in the middle of it. A cut pass starting at 0 therefore rereads from
    // DataOffset. With no duration there is no seeking: a cut pass rereads its current tag, an
    // uncut one carries on.
    if (m_duration != 0 && (start > 0 || !cut))
        m_reader.SeekFlvTag(start < 0 ? 0 : start);
    else if (cut)
        m_reader.ReadTagAt(m_duration != 0 ? m_reader.DataOffset() : m_reader.TagPosition());
}

void CFLV_Filter::OnWorkerRequest(DWORD command) {
    // A worker waiting for a payload from a stalled server would hold the
    // caller until the connection's time-out. A stream that cannot seek
    // carries on where it is after a seek, so only Stop cuts its read.
    if (command == kCmdExit || m_duration != 0) m_reader.Interrupt();
}

// Expects a tag to be loaded already, so each round handles the current tag first and then moves
// on.
void CFLV_Filter::DeliverSource() {
    for (;;) {
        uint32_t size = 0;
        int32_t stream = -1;
        bool sync = true;
        if (m_reader.IsAudioTag(&size) && size && m_audioPin) {
            stream = 0;
        } else if (m_reader.IsVideoTag(&size) && size && m_videoPin) {
            stream = m_iPins > 1 ? 1 : 0;
            // The frame type sits in the upper four bits of the flags: 0x17 gives 0x10, a sync
            // point, while 0x27 gives 0x20 and is not.
            sync = (m_reader.TagFlags() & 0x30) == 0x10;
        }
        if (stream >= 0) {
            auto packet = std::make_unique<YPacket>();
            packet->streamId = stream;
            packet->syncPoint = sync ? 1 : 0;
            int64_t time = 0;
            m_reader.GetTagTime(&time);
            packet->start = time;
            // A tag carries no duration, so the stop time is just one unit after the start.
            packet->stop = time + 1;
            packet->data.resize(size);
            // A payload cut short by the network ends the run like the end of the file.
            if (!m_reader.ReadTagData(packet->data.data())) return;
            // release() gives the packet away, so it is not freed here whatever the result.
            if (FAILED(DeliverPacket(packet.release()))) return;
        }
        if (!m_reader.GotoNextTag() || !m_reader.FillFlvTag()) return;
        // Checked only once the next tag is loaded, so a stream that cannot seek continues from
        // that tag without losing it.
        if (WorkerRequestPending()) return;
    }
}

} // namespace vek::ynf
