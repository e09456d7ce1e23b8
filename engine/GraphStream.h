#pragma once
// CGraphStream: the graph object of network streams (GraphKind 8). It makes
// the network source for the stream's media-format code, hands it the user's
// cache and proxy settings, waits on the graph thread until the source can
// deliver, renders it, and answers the stream questions of the main window
// (display title with quality level, the service stream's subtitle file, the
// downloaded range, the server's text).
//
// A close on the UI thread may come while the open waits for the reader: the
// close bumps a generation counter and drops the held source; the wait keeps
// its own counted reference and ends at its next poll when the generation
// moved.

#include "engine/GraphMain.h"

#include <atomic>
#include <mutex>

class CGraphBuilder;
struct IYnf;

class CGraphStream : public CGraphMain {
public:
    CGraphStream(IGraphHost* mainWnd, CGlobalSetting* setting);
    ~CGraphStream() override;

    std::wstring GetDisplayTitle(const wchar_t* path) override;
    std::wstring GetMediaSubtitle(const wchar_t* path) override;
    bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) override;
    void CloseGraph() override;
    HRESULT OpenMedia(const wchar_t* path, int option) override;
    bool GetAvailableRange(LONGLONG* first, LONGLONG* last) override;
    bool IsOpen() override;
    // The server's text (IYnf::GetStreamText).
    std::wstring GetSourceErrorText() override;

    HRESULT OpenByFormat(const wchar_t* path, int option);
    // 1: given up (reader state 1, the source gone, nothing rendered); else
    // the HRESULT of the set-up and render.
    HRESULT SetUpNetworkSource(const wchar_t* path, int formatCode, CGraphBuilder* builder);
    HRESULT SetUpServiceSource(const wchar_t* path) { return SetUpNetworkSource(path, 0, nullptr); }
    void ConfigureNetworkSource(IUnknown* source);
    // Posts the error number of a service-route result and ID_CLOSE_ALL;
    // the number, or 0 when the result has none.
    int ReportStreamResult(HRESULT result);

    vek::ComPtr<IBaseFilter> GetNetworkSource() const;

    // The blocks handed to IYnf, as the source receives them.
    static void FillConnectionBlock(const CGlobalSetting& setting, BYTE block[528]);
    static void FillRequestBlock(const CGlobalSetting& setting, BYTE block[204]);
    // The language key of a quality level (nullptr outside 0-9).
    static const wchar_t* QualityLevelKey(int level);

private:
    vek::ComPtr<IYnf> QueryYnf() const;
    void ReleaseNetworkSource();
    HRESULT RenderServiceOutputs(IBaseFilter* source);

    mutable std::mutex m_sourceLock;
    vek::ComPtr<IBaseFilter> m_pNetSource;
    std::atomic<uint64_t> m_closeGeneration{0};
};

// Counts the filter's pins by direction (a pin whose direction cannot be read
// counts as an output). E_POINTER for a missing argument, E_FAIL when the
// filter has no pins or cannot enumerate them, else the last QueryDirection result.
HRESULT CountPinsByDirection(IBaseFilter* filter, int* inputs, int* outputs);
// Counts the pins and the connected ones by direction; inputs plus outputs.
int CountFilterPins(IBaseFilter* filter, int* inputs, int* connectedInputs, int* outputs, int* connectedOutputs);
