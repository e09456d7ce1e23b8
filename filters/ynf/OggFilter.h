#pragma once
// The Ogg network source: an Ogg file on an HTTP server. Loading reads the
// stream headers into the page buffer, finds the duration from the file's
// last pages and makes one pin per logical stream with a media type; the
// worker's pass reads the file in 2 KiB chunks and routes the packets to the
// pins. The in-band metadata stream goes to the player's window as message
// 9997. A seek looks for the byte offset of the time by interpolation.

#include "filters/ynf/IYnf.h"
#include "filters/ynf/OggStreamBuffer.h"
#include "filters/ynf/YHttpAsyncFile.h"
#include "filters/ynf/YSourceFilter.h"
#include "filters/ynf/YnfGuids.h"

#include <memory>
#include <string>
#include <vector>

namespace vek::ynf {

// Posted to the notify window with (byte count, heap block of one metadata packet).
inline constexpr UINT YNF_MSG_OGG_METADATA = 9997;

class COGG_Filter final : public IYnfOgg, public IFileSourceFilter, public YSourceFilter {
public:
    static constexpr REFERENCE_TIME kMaxBuffered = 1000000000; // 100 s
    static constexpr int kHeaderReads = 101;

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN owner, HRESULT* phr);
    COGG_Filter(LPUNKNOWN owner, HRESULT* phr);
    ~COGG_Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IYnfOgg
    STDMETHODIMP SetUserAgent(const wchar_t* agent) override;
    STDMETHODIMP SetNotifyWindow(HWND window) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) override;

    // Loads from an open file in place of a URL (tests and fuzzers).
    HRESULT LoadFile(std::unique_ptr<YFileBase> file, const wchar_t* name);
    YOggStreamBuffer* Buffer() { return m_buffer.get(); }
    // The byte offset a seek to the time reads from.
    uint64_t FindOffsetForTime(REFERENCE_TIME t);

protected:
    HRESULT OnStartStreaming() override;
    void SeekSource(REFERENCE_TIME start) override;
    void DeliverSource() override;
    void OnWorkerRequest(DWORD command) override;

private:
    HRESULT OpenOgg();
    void PostMetadata(const uint8_t* data, int32_t size);

    std::unique_ptr<YFileBase> m_file;
    YHttpAsyncFile* m_http = nullptr; // m_file when it is the HTTP reader
    std::wstring m_url;
    bool m_loaded = false;
    OggBufferPtr m_buffer;
    std::vector<uint8_t> m_read;
    HWND m_window = nullptr;
};

} // namespace vek::ynf
