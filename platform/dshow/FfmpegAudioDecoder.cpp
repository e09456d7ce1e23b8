// FFmpeg Audio Decoder (see MediaFilters.h).

#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/Transform.h"
#include "platform/media/AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vek::dshow {

using vek::media::AudioFormat;
using vek::media::MediaResult;
using vek::media::SampleType;

namespace {

// The speaker bits of the usual layout for a channel count.
DWORD DefaultChannelMask(int channels) {
    // Each mask sets exactly as many bits as there are channels, for example 0x3F has six bits for
    // six channels. A count outside 1 to 8 gives 0, which assigns no speakers.
    switch (channels) {
    case 1:
        return 0x4; // centre
    case 2:
        return 0x3;
    case 3:
        return 0x7;
    case 4:
        return 0x33;
    case 5:
        return 0x37;
    case 6:
        return 0x3F;
    case 7:
        return 0x13F;
    case 8:
        return 0x63F;
    default:
        return 0;
    }
}

// Builds the type GetMediaType offers. If the format block cannot be allocated, the type comes
// back without one, so a caller must test Format() before using it.
CMediaType PcmType(const AudioFormat& format) {
    CMediaType mt(&MEDIATYPE_Audio);
    const bool isFloat = format.sampleType == SampleType::F32;
    const GUID subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    // WAVEFORMATEX has no room for a speaker mask, so anything above stereo takes the extensible
    // form.
    const bool extensible = format.channels > 2;
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(
        mt.AllocFormatBuffer(extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX)));
    if (!wfx) return mt;
    wfx->wFormatTag = static_cast<WORD>(extensible ? WAVE_FORMAT_EXTENSIBLE
                                                   : (isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM));
    wfx->nChannels = static_cast<WORD>(format.channels);
    wfx->nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
    wfx->wBitsPerSample = static_cast<WORD>(vek::media::BytesPerSample(format.sampleType) * 8);
    // For six channels of 16-bit samples at 48000 Hz this gives 12 bytes per frame, and 576000
    // bytes per second on the next line.
    wfx->nBlockAlign = static_cast<WORD>(format.BytesPerFrame());
    wfx->nAvgBytesPerSec = wfx->nSamplesPerSec * wfx->nBlockAlign;
    if (extensible) {
        auto* ext = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(wfx);
        // cbSize counts only the bytes after the WAVEFORMATEX part: 40 - 18 = 22.
        wfx->cbSize = 22;
        ext->Samples.wValidBitsPerSample = wfx->wBitsPerSample;
        // A stream without a mask of its own gets the usual one for its channel count, so
        // downstream can still place the channels.
        ext->dwChannelMask = format.channelMask ? static_cast<DWORD>(format.channelMask)
                                                : DefaultChannelMask(format.channels);
        ext->SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    mt.SetSampleSize(wfx->nBlockAlign);
    return mt;
}

// The PCM format of an output type this decoder makes.
bool PcmFormatOf(const AM_MEDIA_TYPE& type, AudioFormat& format) {
    // Accepts only 16-bit integer and 32-bit float samples. When the last check fails the fields
    // are already overwritten, so use the format only after true.
    if (type.majortype != MEDIATYPE_Audio) return false;
    const WAVEFORMATEX* wfx = WaveFormatOf(type);
    if (!wfx) return false;
    GUID sub = type.subtype;
    if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The tag alone does not prove that the longer structure is there, so the size is checked
        // before SubFormat is read. From here SubFormat decides the sample type, not the media
        // type's subtype.
        if (type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return false;
        sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx)->SubFormat;
    }
    if (sub == MEDIASUBTYPE_PCM && wfx->wBitsPerSample == 16)
        format.sampleType = SampleType::S16;
    else if (sub == MEDIASUBTYPE_IEEE_FLOAT && wfx->wBitsPerSample == 32)
        format.sampleType = SampleType::F32;
    else
        return false;
    format.channels = wfx->nChannels;
    format.sampleRate = static_cast<int>(wfx->nSamplesPerSec);
    // A plain WAVEFORMATEX carries no mask; 0 records that none was given.
    format.channelMask = 0;
    if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        format.channelMask = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx)->dwChannelMask;
    // Frames must be packed without padding, for example 4 bytes for 16-bit stereo, because
    // DeliverFrame copies decoder output byte for byte.
    return format.Valid() && wfx->nBlockAlign == format.BytesPerFrame();
}

// The output format for a stream: its own channels and rate (stereo at 48 kHz when unknown).
AudioFormat FormatFor(const vek::media::StreamInfo& stream, SampleType type) {
    AudioFormat format;
    format.sampleType = type;
    // A count above 8 falls back to stereo like an unknown one: ten channels become two.
    format.channels = stream.channels > 0 && stream.channels <= 8 ? stream.channels : 2;
    format.sampleRate = stream.sampleRate > 0 ? stream.sampleRate : 48000;
    // The stream's mask describes its own channels, so it is dropped when the count was replaced.
    format.channelMask = stream.channels == format.channels ? stream.channelMask : 0;
    return format;
}

// Decodes compressed audio into PCM. Receive is overridden as a whole, since one packet can yield
// no frame or several: it sends the packet, then DrainFrames hands each decoded frame to
// DeliverFrame, which fills as many output buffers as needed. The output format is fixed when
// streaming starts, and a new input format is converted to it. Flushes and new segments reset the
// decoder under m_csReceive, the lock the input pin holds during Receive.
class FfmpegAudioDecoder final : public CTransformFilter {
public:
    FfmpegAudioDecoder(LPUNKNOWN pUnk, HRESULT* /*phr*/)
        : CTransformFilter(NAME("FFmpeg Audio Decoder"), pUnk, CLSID_FfmpegAudioDecoder) {}

    HRESULT CheckInputType(const CMediaType* mtIn) override {
        CheckPointer(mtIn, E_POINTER);
        if (*mtIn->Type() != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
        vek::media::StreamInfo stream;
        if (!StreamInfoFromMediaType(*mtIn, stream)) return VFW_E_TYPE_NOT_ACCEPTED;
        // A trial open on a local decoder settles whether the stream can be decoded, and m_decoder
        // stays untouched. S16 merely fills the option here, as no output type has been chosen
        // yet.
        vek::media::AudioDecoder probe;
        return probe.Open(stream, Options(stream, SampleType::S16)) == MediaResult::Ok ? S_OK
                                                                                       : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override {
        vek::media::StreamInfo stream;
        if (!StreamInfoFromMediaType(*mtIn, stream)) return VFW_E_TYPE_NOT_ACCEPTED;
        AudioFormat out;
        if (!PcmFormatOf(*mtOut, out)) return VFW_E_TYPE_NOT_ACCEPTED;
        // Building the expected format with the requested sample type leaves both types open to
        // downstream, while channels and rate must be the stream's own. The speaker mask is not
        // compared.
        const AudioFormat own = FormatFor(stream, out.sampleType);
        return out.channels == own.channels && out.sampleRate == own.sampleRate ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
        CheckPointer(pMediaType, E_POINTER);
        if (iPosition < 0) return E_INVALIDARG;
        // Position 0 is 16-bit integer and 1 is float, so a peer that takes the first acceptable
        // type gets S16.
        if (iPosition > 1) return VFW_S_NO_MORE_ITEMS;
        vek::media::StreamInfo stream;
        if (!StreamInfoFromMediaType(m_pInput->CurrentMediaType(), stream)) return E_UNEXPECTED;
        *pMediaType = PcmType(FormatFor(stream, iPosition == 0 ? SampleType::S16 : SampleType::F32));
        return pMediaType->Format() ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override {
        CheckPointer(pAlloc, E_POINTER);
        CheckPointer(pProp, E_POINTER);
        AudioFormat format;
        if (!PcmFormatOf(m_pOutput->CurrentMediaType(), format)) return E_UNEXPECTED;
        ALLOCATOR_PROPERTIES wanted = *pProp;
        // A tenth of a second per buffer; longer frames are split.
        const LONG size = static_cast<LONG>(std::max(4096, format.sampleRate / 10 * format.BytesPerFrame()));
        // Downstream may ask for more or larger buffers, and its wishes are only ever raised. For
        // 48 kHz 16-bit stereo the size is 4800 * 4 = 19200 bytes, so eight buffers hold 0.8
        // seconds.
        wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 8);
        wanted.cbBuffer = std::max(wanted.cbBuffer, size);
        if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
        if (FAILED(hr)) return hr;
        // The allocator may grant less than was asked. One whole audio frame is enough, because
        // DeliverFrame splits its data; with less it could make no progress.
        return actual.cbBuffer >= format.BytesPerFrame() ? S_OK : E_FAIL;
    }

    HRESULT StartStreaming() override {
        vek::media::StreamInfo stream;
        if (!StreamInfoFromMediaType(m_pInput->CurrentMediaType(), stream)) return VFW_E_TYPE_NOT_ACCEPTED;
        // m_format must be set before OpenDecoder, which takes the decoder's output settings from
        // it.
        if (!PcmFormatOf(m_pOutput->CurrentMediaType(), m_format)) return VFW_E_TYPE_NOT_ACCEPTED;
        return OpenDecoder(stream);
    }

    HRESULT StopStreaming() override {
        m_decoder.Close();
        return S_OK;
    }

    HRESULT Receive(IMediaSample* pSample) override {
        AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
        // Samples of another stream id are not media data and go on untouched.
        if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
        if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) {
            vek::media::StreamInfo stream;
            if (StreamInfoFromMediaType(*props->pMediaType, stream)) OpenDecoder(stream);
        }
        // OpenDecoder closes the old decoder before it tries the new format, so a refused type
        // change ends up here, and so do the samples after it.
        if (!m_decoder.IsOpen()) return VFW_E_WRONG_STATE;
        if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_discontinuity = true;
        BYTE* data = nullptr;
        pSample->GetPointer(&data);
        const LONG length = pSample->GetActualDataLength();
        REFERENCE_TIME start = 0, stop = 0;
        const HRESULT timeResult = pSample->GetTime(&start, &stop);
        // VFW_S_NO_STOP_TIME means that only the start is valid; the packet then goes in with its
        // start and a duration of 0.
        const bool hasStart = timeResult == S_OK || timeResult == VFW_S_NO_STOP_TIME;
        // Again means the decoder wants its finished frames taken before it accepts more, so they
        // are drained and the same packet is sent again. The limit keeps a decoder that never
        // accepts from holding the streaming thread forever.
        for (int attempt = 0; attempt < 64; ++attempt) {
            const MediaResult r =
                m_decoder.SendPacket(data, static_cast<size_t>(std::max<LONG>(0, length)),
                                     hasStart ? start : vek::media::kNoTime, timeResult == S_OK ? stop - start : 0);
            if (r != MediaResult::Again) break;
            HRESULT hr = DrainFrames();
            // Anything but S_OK from downstream, S_FALSE included, goes back upstream and ends the
            // work on this packet.
            if (hr != S_OK) return hr;
        }
        return DrainFrames();
    }

    HRESULT EndOfStream() override {
        if (m_decoder.IsOpen()) {
            // Frames the decoder still holds must go out before the base class passes the end of
            // stream on, since downstream expects no samples after it. A delivery failure here
            // does not hold back that notice.
            m_decoder.SendEndOfStream();
            DrainFrames();
        }
        return CTransformFilter::EndOfStream();
    }

    HRESULT EndFlush() override {
        {
            // The scope ends the lock before the base class call. Clearing m_nextTime keeps an
            // untimed frame after the flush from continuing the old position.
            CAutoLock lock(&m_csReceive);
            if (m_decoder.IsOpen()) m_decoder.Flush();
            m_discontinuity = true;
            m_nextTime = vek::media::kNoTime;
        }
        return CTransformFilter::EndFlush();
    }

    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
        // A Stop on another thread closes the decoder under the receive lock.
        {
            CAutoLock lock(&m_csReceive);
            if (m_decoder.IsOpen()) m_decoder.Flush();
            m_discontinuity = true;
            m_nextTime = vek::media::kNoTime;
            // Scaled divides by the rate, so a zero or negative rate is replaced by normal speed.
            m_rate = dRate > 0 ? dRate : 1.0;
        }
        return CTransformFilter::NewSegment(tStart, tStop, dRate);
    }

private:
    static vek::media::AudioDecoderOptions Options(const vek::media::StreamInfo& stream, SampleType type) {
        const AudioFormat format = FormatFor(stream, type);
        vek::media::AudioDecoderOptions options;
        options.sampleType = type;
        options.channels = format.channels;
        options.channelMask = format.channelMask;
        options.sampleRate = format.sampleRate;
        return options;
    }

    // Needs m_format to be set. On failure the decoder stays closed, which Receive checks through
    // IsOpen.
    HRESULT OpenDecoder(const vek::media::StreamInfo& stream) {
        m_decoder.Close();
        vek::media::AudioDecoderOptions options = Options(stream, m_format.sampleType);
        // The connected format stays, whatever the new stream has.
        options.channels = m_format.channels;
        options.sampleRate = m_format.sampleRate;
        options.channelMask = m_format.channelMask;
        if (m_decoder.Open(stream, options) != MediaResult::Ok) return VFW_E_TYPE_NOT_ACCEPTED;
        // The new decoder's first buffer is marked as a break, and untimed frames get no time
        // until a timed one arrives.
        m_discontinuity = true;
        m_nextTime = vek::media::kNoTime;
        return S_OK;
    }

    // Running out of frames is the normal end and returns S_OK; any other result comes from
    // delivery.
    HRESULT DrainFrames() {
        // A broken frame is skipped; a decoder that keeps failing waits for the next packet.
        int failures = 0;
        for (;;) {
            vek::media::AudioFrame frame;
            const MediaResult r = m_decoder.ReceiveFrame(frame);
            // The count covers the whole drain and good frames do not reset it: 63 broken frames
            // are skipped and the 64th ends the loop.
            if (r == MediaResult::InvalidData && ++failures < 64) continue;
            if (r != MediaResult::Ok) return S_OK;
            HRESULT hr = DeliverFrame(frame);
            if (hr != S_OK) return hr;
        }
    }

    // Turns a length of audio into the time it takes at the current rate: at rate 2.0, 1000000
    // units (0.1 s) last 500000.
    REFERENCE_TIME Scaled(vek::media::MediaTime t) const {
        return static_cast<REFERENCE_TIME>(std::llround(static_cast<double>(t) / m_rate));
    }

    HRESULT DeliverFrame(const vek::media::AudioFrame& frame) {
        const int frameBytes = m_format.BytesPerFrame();
        const uint8_t* data = frame.data.data();
        // Drops an incomplete audio frame at the end; copying it would shift the channels of what
        // follows.
        size_t size = frame.data.size() - frame.data.size() % static_cast<size_t>(frameBytes);
        // An untimed frame starts where the previous one ended, if that is known.
        vek::media::MediaTime t = frame.pts != vek::media::kNoTime ? frame.pts : m_nextTime;
        if (t != vek::media::kNoTime && t < 0) {
            // Decoded only to reach the segment start (an exact seek): cut what lies before it.
            const int64_t skip = std::min<int64_t>(static_cast<int64_t>(size),
                                                   vek::media::TimeToBytes(m_format, static_cast<vek::media::MediaTime>(-t * m_rate)));
            // The time was multiplied by the rate to get back to audio length. At rate 2.0 a frame
            // starting 50 ms early loses 100 ms of audio, 19200 bytes for 48 kHz 16-bit stereo.
            // The cut is capped at the frame's size.
            data += skip;
            size -= static_cast<size_t>(skip);
            t = 0;
        }
        if (size == 0) return S_OK;
        while (size > 0) {
            IMediaSample* out = nullptr;
            // Waits for a free buffer, and fails once the allocator is decommitted, which ends the
            // delivery.
            HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            BYTE* buffer = nullptr;
            out->GetPointer(&buffer);
            size_t chunk = std::min<size_t>(size, static_cast<size_t>(std::max<LONG>(0, out->GetSize())));
            // Cuts only between audio frames. With 19200-byte buffers, 50000 bytes of 16-bit
            // stereo go out as 19200, 19200 and 11600.
            chunk -= chunk % static_cast<size_t>(frameBytes);
            // A buffer too small for one audio frame would make the loop run forever.
            if (chunk == 0) {
                out->Release();
                return E_FAIL;
            }
            std::memcpy(buffer, data, chunk);
            out->SetActualDataLength(static_cast<LONG>(chunk));
            if (t != vek::media::kNoTime) {
                REFERENCE_TIME start = t;
                const vek::media::MediaTime length = vek::media::BytesToTime(m_format, static_cast<int64_t>(chunk));
                REFERENCE_TIME stop = start + Scaled(length);
                out->SetTime(&start, &stop);
                // Advances by the same rounded length that gave the stop time, so consecutive
                // buffers meet without gap or overlap.
                t += Scaled(length);
            } else {
                out->SetTime(nullptr, nullptr);
            }
            out->SetSyncPoint(TRUE);
            out->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
            // Only the first buffer after a break carries the mark.
            m_discontinuity = false;
            hr = m_pOutput->Deliver(out);
            // Drops this method's reference whatever Deliver returned; a downstream filter that
            // keeps the sample holds its own.
            out->Release();
            if (hr != S_OK) return hr;
            data += chunk;
            size -= chunk;
        }
        m_nextTime = t;
        return S_OK;
    }

    vek::media::AudioDecoder m_decoder;
    // The connected output format, read when streaming starts and kept across input format
    // changes.
    AudioFormat m_format;
    bool m_discontinuity = true;
    // End of the last delivered frame, in rate-scaled time; kNoTime when unknown.
    vek::media::MediaTime m_nextTime = vek::media::kNoTime;
    double m_rate = 1.0;
};

} // namespace

CUnknown* CALLBACK CreateFfmpegAudioDecoder(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) FfmpegAudioDecoder(pUnk, phr);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

} // namespace vek::dshow
