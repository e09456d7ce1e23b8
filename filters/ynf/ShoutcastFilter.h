#pragma once
// The SHOUTcast radio source: MPEG audio frames from an ICY stream, stamped
// with a running clock and delivered from one pin; the stream's title and
// URL through IYSHOUTcast, and an event for every metadata block.

#include "filters/ynf/ShoutcastFile.h"
#include "filters/ynf/YSourceFilter.h"
#include "filters/ynf/YnfGuids.h"

#include <atomic>
#include <memory>
#include <string>

struct IYSHOUTcast : public IUnknown {
    // A CoTaskMemAlloc'ed NUL-terminated narrow copy (the caller frees it).
    virtual HRESULT STDMETHODCALLTYPE GetStreamTitle(char** text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamUrl(char** text) = 0;
};

namespace vek::ynf {

class CSHOUTcast_Filter;

class CSHOUTcast_OPin final : public YSourcePin {
public:
    CSHOUTcast_OPin(HRESULT* phr, CSHOUTcast_Filter* filter, const SourcePinInfo& info);
    // No IMediaSeeking: a radio stream cannot be positioned.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

protected:
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
};

class CSHOUTcast_Filter final : public IFileSourceFilter, public YSourceFilter, public IYSHOUTcast {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN owner, HRESULT* phr);
    CSHOUTcast_Filter(LPUNKNOWN owner, HRESULT* phr);
    ~CSHOUTcast_Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Stop() override;

    // IYSHOUTcast
    HRESULT STDMETHODCALLTYPE GetStreamTitle(char** text) override;
    HRESULT STDMETHODCALLTYPE GetStreamUrl(char** text) override;

protected:
    HRESULT OnStartStreaming() override;
    void SeekSource(REFERENCE_TIME) override {}
    void DeliverSource() override;

private:
    void OnMetadata();
    bool Reconnect();
    // Waits the back-off between reconnects; false when a command came.
    bool PauseForReconnect(DWORD ms);
    HRESULT CopyMetadataText(bool title, char** text);

    std::wstring m_url;
    std::string m_urlText;
    std::unique_ptr<CSHOUTcastFile> m_file;
    std::unique_ptr<MpegFrameFinder> m_finder;
    MpegFrameInfo m_firstFrame;
    bool m_firstFrameFound = false;
    REFERENCE_TIME m_clock = 0;
    std::atomic<bool> m_metadataPending{false};
};

} // namespace vek::ynf
