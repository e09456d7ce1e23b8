#pragma once
// CFeedmillSource: the built-in source. The demuxing filter of the
// DirectShow layer (the stock splitter's core) opened on a file or URL by
// IFileSourceFilter::Load instead of through an input pin, with the control
// interface of FeedmillInterfaces.h. The sibling source module's classes are
// this filter under other class identifiers with interfaces of their own.
//
// Load takes a local path, a file:// URL, or an http(s) URL (read through
// FFmpeg with the peer's certificate checked; a body that ends before its
// announced length is asked for again or is an error, never the end). A local file that was written
// to in the last moments counts as still growing: at its end the source
// waits for more data instead of ending the streams, until the file has been
// left alone for a while; a file cut short ends where its data ends. Errors:
// the Win32 error of opening the file (HRESULT_FROM_WIN32), VFW_E_INVALID_FILE_FORMAT
// for data no demuxer reads or that holds no sound or picture, E_UNEXPECTED while output pins are connected.

#include "platform/dshow/DemuxFilter.h"
#include "siblings/feedmill/FeedmillInterfaces.h"

#include <string>

class CFeedmillSource : public CDemuxFilter, public IFileSourceFilter, public IFeedmillControl {
public:
    CFeedmillSource(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CFeedmillSource() override;

    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // IFeedmillControl
    STDMETHODIMP SetSeekMode(int mode) override;
    STDMETHODIMP SetCachedIndexRebuilding(int enable) override;
    STDMETHODIMP GetRotation(int stream, int* degrees) override;
    STDMETHODIMP SetAlbumArtDisabled(int disable) override;

protected:
    bool AnyPinConnected();

private:
    std::wstring m_path;
    CMediaType m_loadType; // the type given to Load (the format type only, for the sibling sources)
    bool m_haveLoadType = false;
};
