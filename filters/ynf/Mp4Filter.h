#pragma once
// The MP4 network source: opens an MP4 or QuickTime file on an HTTP server
// while it downloads, makes one pin per audio or video track whose codec it
// can describe, and demultiplexes the tracks in decoding-time order, a tenth
// of a second of movie time at a time.

#include "filters/ynf/Mp4Reader.h"
#include "filters/ynf/YSourceFilter.h"
#include "filters/ynf/YnfGuids.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vek::ynf {

class CMP4_Filter;

class CMP4_OutputPin final : public YSourcePin {
public:
    CMP4_OutputPin(HRESULT* phr, CMP4_Filter* filter, const SourcePinInfo& info);
    STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

protected:
    // Holds the running graph paused while the download has too little.
    bool HoldWhileBuffering(Command* command) override;
    HRESULT ChangeStart() override;

private:
    CMP4_Filter* m_mp4;
};

class CMP4_Filter final : public IFileSourceFilter, public YSourceFilter {
public:
    // Bytes and packets a pin's queue may hold before the demultiplexer waits.
    static constexpr int32_t kQueueBytes = 0x1000000;
    static constexpr int32_t kQueuePackets = 10000;

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN owner, HRESULT* phr);
    CMP4_Filter(LPUNKNOWN owner, HRESULT* phr);
    ~CMP4_Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP Stop() override;

    // Loads from an open file in place of a URL (tests, local files).
    HRESULT LoadFile(std::unique_ptr<YFileBase> file, const wchar_t* name);

    // A pin's new start: one pass serves every pin that asks for the same
    // time; the same pin asking again makes a new one.
    void RequestSeek(YSourcePin* pin, REFERENCE_TIME start);

    YMp4ReadHandler& Reader() { return m_reader; }
    IMediaControl* GraphControl() const { return m_control; }

protected:
    HRESULT OnStartStreaming() override;
    void SeekSource(REFERENCE_TIME start) override;
    void DeliverSource() override;
    void OnWorkerRequest(DWORD command) override;

private:
    HRESULT MakePins();
    // Waits until the sample's bytes can be read; the file position, or a value other than offset.
    int64_t WaitForSampleBytes(uint64_t offset, uint32_t size);

    std::wstring m_fileName;
    bool m_loaded = false;
    YMp4ReadHandler m_reader;
    IMediaControl* m_control = nullptr; // weak: the graph owns the filter
    // The last requested seek time and the pins that asked for it.
    std::mutex m_seekRequestLock;
    REFERENCE_TIME m_lastSeek = INT64_MIN;
    std::vector<YSourcePin*> m_seekPins;
};

// The media type of a track's pin; false when its codec has no row.
bool MakeMp4MediaType(const YMp4ReadHandler& reader, const Mp4Track& track, CMediaType& type);

} // namespace vek::ynf
