#pragma once
// CGraphDTV: the ATSC digital-TV graph (GraphKind 9), opened with "ydtv://"
// URLs. A network provider made from the system's tuning space 3, the
// broadcast tuner and receiver filters, the MPEG-2 demultiplexer and the
// transport-information and IP-sink chains, with the demultiplexer's outputs
// rendered by the filter graph. This system has no broadcast-driver
// framework: the tuning-space container does not exist and every open ends
// with 81 before any component is made.

#include "engine/DmbReceivers.h"
#include "engine/GraphMain.h"

#include <mutex>

struct ITuningSpace;
struct ITuner;

class CGraphDTV : public CGraphMain {
public:
    CGraphDTV(IGraphHost* mainWnd, CGlobalSetting* setting);
    ~CGraphDTV() override;

    bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) override;
    void CloseGraph() override;
    HRESULT OpenMedia(const wchar_t* path, int option) override;

    HRESULT CreateNetworkProvider();
    HRESULT CreateTuneRequest(vek::ComPtr<struct ITuneRequest>& request);
    // Adds the category's devices in turn until one connects from `upstream`
    // (without one, the first that can be added). S_OK also when none is
    // kept; E_UNEXPECTED for an empty category.
    HRESULT LoadFilter(const CLSID& category, vek::ComPtr<IBaseFilter>& out, IBaseFilter* upstream);
    HRESULT ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream);
    HRESULT BuildDemuxChain();

    DtvChannelInfo GetChannel() const;
    bool HasNetworkProvider() const;

private:
    vek::ComPtr<IBaseFilter> Slot(const vek::ComPtr<IBaseFilter>& field) const;
    void SetSlot(vek::ComPtr<IBaseFilter>& field, vek::ComPtr<IBaseFilter> value);

    mutable std::mutex m_dtvLock; // the references and the channel: a close may come on another thread
    vek::ComPtr<ITuningSpace> m_pTuningSpace;
    vek::ComPtr<ITuner> m_pTunerControl;
    vek::ComPtr<ICreateDevEnum> m_pDevEnum;
    vek::ComPtr<IBaseFilter> m_pNetworkProvider;
    vek::ComPtr<IBaseFilter> m_pTuner;
    vek::ComPtr<IBaseFilter> m_pReceiverComponent;
    vek::ComPtr<IBaseFilter> m_pDemux;
    vek::ComPtr<IBaseFilter> m_pTransportInfo;
    vek::ComPtr<IBaseFilter> m_pIpReceiver;
    vek::ComPtr<IBaseFilter> m_pIpSink;
    int m_nMajorChannel = -1;
    int m_nMinorChannel = -1;
    int m_nTuningSpaceIndex = 3;
    DtvChannelInfo m_channel;
};
