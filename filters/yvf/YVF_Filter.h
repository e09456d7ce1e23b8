#pragma once
// The video decoder filter: a transform filter that decodes its input through
// a frame source, runs the pictures through the image chain, converts them to
// the output format and delivers them. The host creates it through the
// module's class factory, connects it itself and drives it through IYvf.

#include "filters/yvf/ColorConverter.h"
#include "filters/yvf/FrameSource/YFrameSource.h"
#include "filters/yvf/IYvf.h"
#include "filters/yvf/VideoFilterSettings.h"
#include "filters/yvf/YVimgFilters.h"
#include "subtitle/ISubPicProvider.h"

#include "platform/dshow/Streams.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

struct AVPacket;

namespace yvf {

class CYVF_Filter;

class CYVF_OutputPin : public CTransformOutputPin {
public:
    CYVF_OutputPin(CYVF_Filter* filter, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT InitAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;

    std::atomic<int32_t> forceConnection{0};

private:
    CYVF_Filter* owner;
};

// The output table: 16 entries, each offered as VIDEOINFOHEADER2 and VIDEOINFOHEADER.
struct OutputFormatEntry {
    const GUID* subtype;
    WORD bitCount;
    DWORD compression;
    DWORD masks[3]; // BI_BITFIELDS rows only
};
constexpr int kOutputFormatCount = 16;
extern const OutputFormatEntry kOutputFormats[kOutputFormatCount];
// PictureFormat code of an output subtype, 0 when it cannot be delivered.
int PictureFormatOfSubtype(const GUID& subtype);

class CYVF_Filter : public CTransformFilter, public IYvf, public ISpecifyPropertyPages {
    friend class CYVF_OutputPin;

public:
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr);

    CYVF_Filter(LPUNKNOWN outer, HRESULT* phr);
    ~CYVF_Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // CTransformFilter
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    AMOVIESETUP_FILTER* GetSetupData() override { return nullptr; }
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // S_OK: out holds a finished picture to deliver; S_FALSE: nothing to deliver.
    virtual HRESULT TransformFrame(IMediaSample* in, IMediaSample** out);

#include "filters/yvf/IYvfMethods.inc"

    // Read-only views for the property page and tests.
    YFrameSource* FrameSource() { return frameSource.get(); }
    VideoFilterSettings& Settings() { return settings; }
    YVimgFilters& Chain() { return chain; }

private:
    using WriteLock = std::unique_lock<std::shared_mutex>;
    using ReadLock = std::shared_lock<std::shared_mutex>;

    // Media types.
    bool ReadHeader(const AM_MEDIA_TYPE* type, VIDEOINFOHEADER2& out) const;
    void OutputSizeFor(int inputWidth, int inputHeight, int& width, int& height, bool storeCropped);
    HRESULT ApplyOutputType(const AM_MEDIA_TYPE* type);
    void UpdateInputNames();
    void PostVideoInfo(const GUID& subtype);
    static void SubtypeName(const GUID& subtype, char (&out)[128], bool fourccFallback);
    int PreferredOutputIndex();
    void RecomputeCrop();

    // Streaming.
    void SampleToPacket(IMediaSample* sample);
    bool ShouldDropLateFrame(int64_t tolerance);
    bool CopyToOutput(VideoPicture& picture, BYTE* buffer, LONG bufferSize);
    void UpdateOverlays(int64_t start);
    void RenderSubtitle(int64_t time);
    // The in-process provider's entry for the time, under subtitleLock.
    void RenderSubPicEntry(int64_t time);
    void NotifyFrameRate(int64_t mediaTime, int64_t streamTime, int64_t duration);
    int32_t FrameNumberFromTime(int64_t time, int64_t duration);
    HRESULT EnsureFrameSource();
    HRESULT ReceiveLoop(IMediaSample* sample);
    void SetOwnedText(std::unique_ptr<wchar_t[]>& slot, const wchar_t* text, bool brackets);

    CYVF_OutputPin* OutputPin() { return static_cast<CYVF_OutputPin*>(m_pOutput); }

    // Fields of the filter (see the notes in the implementation).
    int32_t croppedWidth = 0, croppedHeight = 0;
    int32_t outputStride = 0;
    std::shared_mutex lock; // writers: setters and NewSegment; readers: type changes while streaming
    std::unique_ptr<YFrameSource> frameSource;
    VideoFilterSettings settings;
    BITMAPINFOHEADER inputHeader{}, outputHeader{};
    int64_t frameDuration = 166666;
    int64_t previousSegmentStart = 0, segmentStart = 0;
    int64_t lastSampleStart = kNoTime, lastSampleStop = kNoTime;
    double inputFrameRate = 0.0;
    // Written by the streaming thread as types and frames come, copied out by
    // getVideoInfo on the host's: guarded by infoLock.
    SVideoStreamInfo videoInfo{};
    mutable std::mutex infoLock;
    int32_t lastRateClock = 0;
    YVimgFilters chain;
    std::atomic<int32_t> pictureAspectX{0}, pictureAspectY{0};
    RECT targetRect{};
    int64_t frameInterval = 0;
    int64_t nextFrameTime = kNoTime;
    // The subtitle object; the read side is held while a frame renders it, so
    // that a setter waits for the frame in flight.
    std::shared_mutex subtitleLock;
    ISubtitle* subtitle = nullptr;
    std::atomic<int64_t> subtitleClock{kNoTime};
    // An in-process subtitle provider, used when no subtitle object is set. Not
    // owned: the host keeps it alive until it hands null or another one. The
    // entry last drawn is kept with it (0: none drawn yet).
    ISubPicProvider* subPicProvider = nullptr;
    SUBPOSITION subPicEntry = 0;
    // Owned texts. The chain takes copies; getMsgText hands out these.
    std::mutex textLock;
    std::unique_ptr<wchar_t[]> messageText, waterMarkText;
    int32_t inputFormatIndex = -1;
    std::atomic<int32_t> outputFormatIndex{0};
    uint8_t draining = 0;
    int32_t minFrameDuration = INT32_MAX, maxFrameDuration = INT32_MIN;
    int64_t mediaTime = -1;
    uint32_t frameCounter = 0;
    std::unique_ptr<ConverterFromYV12> converter;
    int32_t outputFormat = 0;
    AVPacket* packet = nullptr;
    std::vector<uint8_t> packetData; // the sample's bytes with the decoder's padding
    int32_t chainSourceWidth = 0, chainSourceHeight = 0;
    int32_t outputWidth = 0, outputHeight = 0;
    int64_t previousFrameEnd = 0;
    float pixelScale = 1.0f;
    std::atomic<int64_t> hostStreamTime{0};
    std::atomic<int64_t> hostPresentationTime{0};
    uint8_t dropping = 0;
    std::atomic<uint8_t> resync{0};
    std::atomic<uint32_t> resyncCount{0};
    CMediaType inputType;
    bool packetHasTime = false;
    bool packetKeyFrame = false;
    bool pictureDecoded = false; // the last TransformFrame took a picture out of the decoder
    // Seeks ahead without a decoder reset (see NewSegment): the packets given to
    // the decoder since its reset, from the last key frame but one, on the
    // decoder's clock (the segment start at its reset is its zero).
    struct FedPacket {
        int64_t time;
        bool key;
    };
    std::deque<FedPacket> fedPackets;
    int64_t decoderEpoch = 0;
    int64_t latestTakenOut = kNoTime; // the latest picture start out of the decoder, on its clock
    double segmentRate = 1.0;
    enum class Resume { None, Armed, Skipping, ToKeyFrame } resume = Resume::None;
    size_t resumeCursor = 0;
    void ResetDecoder();
    void ForgetDecoderHistory();
    void NoteFedPacket();
    bool ResumeTakesPacket();
    std::atomic<bool> cancelWaits{false}; // a flush or stop is under way
};

} // namespace yvf
