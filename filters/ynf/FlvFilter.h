#pragma once
// The FLV network source: one pin for the audio stream and one for the video
// stream of an FLV file on an HTTP server; the worker walks the tags and
// queues each tag's payload on the pin of its stream.

#include "filters/ynf/FlvReader.h"
#include "filters/ynf/YSourceFilter.h"
#include "filters/ynf/YnfGuids.h"

#include <memory>
#include <string>

namespace vek::ynf {

class CFLV_Filter final : public IFileSourceFilter, public YSourceFilter {
public:
    static constexpr int32_t kQueueBytes = 0x100000;
    static constexpr int32_t kQueuePackets = 10000;

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN owner, HRESULT* phr);
    CFLV_Filter(LPUNKNOWN owner, HRESULT* phr);
    ~CFLV_Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

    // Loads from an open file in place of a URL (tests).
    HRESULT LoadFile(std::unique_ptr<YFileBase> file, const wchar_t* name);

    FlvHandler& Reader() { return m_reader; }

protected:
    HRESULT OnStartStreaming() override;
    void SeekSource(REFERENCE_TIME start) override;
    void DeliverSource() override;
    void OnWorkerRequest(DWORD command) override;

private:
    HRESULT MakePins();

    std::wstring m_fileName;
    bool m_loaded = false;
    FlvHandler m_reader;
    bool m_audioPin = false;
    bool m_videoPin = false;
};

} // namespace vek::ynf
