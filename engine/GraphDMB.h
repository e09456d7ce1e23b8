#pragma once
// The mobile-TV graphs. CGraphDMB keeps the channel being played, the running
// recording and the time-shift bookkeeping, prepares opens and reports failed
// ones by code; CGraphDMB_Dvico plays the USB "dvico" receiver (tuner,
// receiver component and the vendor's parser, time-shift, pump and decoder
// filters); CGraphDMB_Ott plays the "ott" receiver, whose one source filter
// tunes, time-shifts and records by itself.
//
// Open codes sent to the message window: 161 failed, 163-165 rendered in part,
// 166 no receiver, 167 channel refused, 168 tuning timed out, 81 a recorded
// file that does not open.
//
// None of the receivers, vendor filters or tuner devices exists on this
// system: every real open fails with its code. The filter references are kept
// under a lock of this object, since a close may come on the UI thread while
// an open runs on the graph thread.

#include "app/DmbLists.h"
#include "engine/GraphMain.h"

#include <array>
#include <mutex>
#include <string>

class CGraphBuilder;
struct IOttDmbControl;

// Open codes of the mobile-TV graphs.
inline constexpr int kDmbOpenFailed = 161;
inline constexpr int kDmbNoAudio = 163;
inline constexpr int kDmbNoVideo = 164;
inline constexpr int kDmbPartial = 165;
inline constexpr int kDmbNoDevice = 166;
inline constexpr int kDmbChannelRefused = 167;
inline constexpr int kDmbTuneTimeout = 168;

namespace vek::engine {
// Joins the first unconnected output pin of `upstream` to the first
// unconnected input pin of `downstream` that the graph's intelligent connect
// accepts. E_POINTER without a filter, E_FAIL when nothing connects.
HRESULT ConnectBroadcastFilters(IGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream);
// The first renderer (inputs, no outputs) whose first input carries audio
// becomes the graph's clock; nothing happens without one.
void UseAudioRendererClock(IGraphBuilder* graph);

// The broadcast graphs' device search. The devices of `category` from the
// system device enumerator, which is made on first use and kept in `cache`
// (guarded by `lock`, as a close may come on another thread). E_UNEXPECTED
// when the category lists no device.
HRESULT EnumerateBroadcastDevices(std::mutex& lock, vek::ComPtr<ICreateDevEnum>& cache, const CLSID& category,
                                  vek::ComPtr<IEnumMoniker>& monikers);
// A text value of a device's property bag; false when missing or not text.
bool ReadDeviceText(IPropertyBag* bag, const wchar_t* name, std::wstring& out);
// Makes the moniker's device and adds it to `graph` under `name`: S_OK with
// `device`, S_FALSE when the moniker gives no device (the search goes on), or
// the graph's failure, traced, when it does not take the device.
HRESULT AddBroadcastDevice(IGraphBuilder* graph, IMoniker* moniker, const std::wstring& name,
                           vek::ComPtr<IBaseFilter>& device);
// Takes back a device that did not connect; the graph's failure, traced.
HRESULT RemoveBroadcastDevice(IGraphBuilder* graph, IBaseFilter* device);
} // namespace vek::engine

class CGraphDMB : public CGraphMain {
public:
    CGraphDMB(IGraphHost* mainWnd, CGlobalSetting* setting);

    std::wstring GetDisplayTitle(const wchar_t* path) override;
    bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) override;
    void CloseGraph() override;

    // ---- mobile-TV operations ----
    virtual int GetSignalStrength() = 0;
    virtual double GetSignalQuality() = 0;
    virtual HRESULT StartRecording(const std::wstring& path) = 0;
    virtual HRESULT StopRecording() = 0;
    virtual HRESULT SetupTimeShift(int on, const std::wstring& folder, int seconds, int bytesPerSecond) = 0;
    virtual int IsTimeShiftOn() = 0;

    // The running recording's path; empty when none runs.
    std::wstring GetRecordFilePath() const;
    SDMB_ChannelInfo GetChannel() const;
    int GetReceiver() const { return m_nReceiver; }
    int GetTimeShiftOffset() const { return m_nTimeShiftOffset; }
    int GetTimeShiftSeconds() const { return m_nTimeShiftSeconds; }
    int GetBytesPerSecond() const { return m_nBytesPerSecond; }
    bool IsTimeShiftPaused() const { return m_bTimeShiftPaused != 0; }

protected:
    // The first steps of every open: the builder's preferred filters and the
    // filter settings, then the path taken as a recorded file (type 0xF000)
    // or parsed as a "ydmb://" URL. 0, or 161 for a URL that does not parse.
    int PrepareOpen(CGraphBuilder& builder, const wchar_t* path);
    // Reports a build result: partial renders (the render-error dialog goes to
    // the main window), missing video or audio, failure. Returns the code.
    int ReportRenderResult(CGraphBuilder& builder, HRESULT result);
    // Ends an open with a code: the message window is told (code, format
    // code) unless the code is 0; the code is returned.
    HRESULT EndOpen(int code);
    void SetRecordPath(const std::wstring& path);

    mutable std::mutex m_dmbLock; // the channel, the record path and the subclasses' filters
    SDMB_ChannelInfo m_channel;   // a recorded file's path in sExtra
    int m_nReceiver = 0;
    std::wstring m_strRecordPath;
    int m_nTimeShiftOffset = 0;
    int m_nTimeShiftSeconds = 1800;
    int m_nBytesPerSecond = 0x10000;
    int m_bTimeShiftPaused = 0;
};

class CGraphDMB_Dvico : public CGraphDMB {
public:
    // The component kinds of the receiver's component list.
    enum ComponentKind : int { ComponentTuner = 3, ComponentReceiver = 5, ComponentCapture = 8 };
    static constexpr int kMaxComponents = 8;

    CGraphDMB_Dvico(IGraphHost* mainWnd, CGlobalSetting* setting);
    ~CGraphDMB_Dvico() override;

    bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) override;
    void CloseGraph() override;
    HRESULT OpenMedia(const wchar_t* path, int option) override;
    HRESULT TogglePlayPause() override;
    HRESULT Play(bool run) override;
    HRESULT SetPosition(LONGLONG position, bool keyFrame, int mode) override;
    LONGLONG GetCurrentPosition() override;
    LONGLONG GetDuration() override;
    LONGLONG GetAvailableDuration() override;

    int GetSignalStrength() override;
    double GetSignalQuality() override;
    HRESULT StartRecording(const std::wstring& path) override;
    HRESULT StopRecording() override;
    HRESULT SetupTimeShift(int on, const std::wstring& folder, int seconds, int bytesPerSecond) override;
    int IsTimeShiftOn() override;

    // The receiver's component list: the device path of each component kind
    // (up to eight entries; an entry of the same kind is replaced). Nothing on
    // this system fills it: without it no device is found.
    bool SetComponentPath(int kind, const std::string& devicePath);
    std::string GetComponentPath(int kind) const;

    // Finds the device of `category` whose "DevicePath" is that of the
    // component `kind`, adds it and, with `next`, connects it there (through
    // the tee that also feeds the file writer). S_OK also when none is kept.
    HRESULT LoadFilter(const CLSID& category, int kind, vek::ComPtr<IBaseFilter>& out, IBaseFilter* next);
    HRESULT ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream);
    HRESULT SetTunerFrequency(int value);

private:
    struct Component {
        int32_t kind = 0;
        std::string path; // at most 1024 characters
    };
    HRESULT BuildVideoGraph(CGraphBuilder& builder);
    HRESULT BuildAudioGraph(CGraphBuilder& builder);
    HRESULT BuildFileGraph(CGraphBuilder& builder);
    // Creates a vendor filter into `slot` when missing and adds it to the graph.
    HRESULT AddVendorFilter(vek::ComPtr<IBaseFilter>& slot, const CLSID& clsid, const wchar_t* name);
    void AddDecoders();
    void ClearWriterName();
    template <class I> vek::ComPtr<I> Query(const vek::ComPtr<IBaseFilter>& filter, REFIID iid) const;
    vek::ComPtr<IBaseFilter> Slot(const vek::ComPtr<IBaseFilter>& field) const;

    vek::ComPtr<ICreateDevEnum> m_pDevEnum;
    vek::ComPtr<IBaseFilter> m_pTuner;
    vek::ComPtr<IBaseFilter> m_pReceiverFilter;
    vek::ComPtr<IBaseFilter> m_pTimeShift;
    vek::ComPtr<IBaseFilter> m_pParser;
    vek::ComPtr<IBaseFilter> m_pPump;
    vek::ComPtr<IBaseFilter> m_pVideoDecoder;
    vek::ComPtr<IBaseFilter> m_pAudioDecoder;
    vek::ComPtr<IBaseFilter> m_pTee;
    vek::ComPtr<IBaseFilter> m_pFileWriter;
    vek::ComPtr<IBaseFilter> m_pRadioCapture;
    vek::ComPtr<IBaseFilter> m_pMusicamDecoder;
    std::array<Component, kMaxComponents> m_components{};
};

class CGraphDMB_Ott : public CGraphDMB {
public:
    CGraphDMB_Ott(IGraphHost* mainWnd, CGlobalSetting* setting);
    ~CGraphDMB_Ott() override;

    bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) override;
    void CloseGraph() override;
    HRESULT OpenMedia(const wchar_t* path, int option) override;
    HRESULT TogglePlayPause() override;
    HRESULT Play(bool run) override;
    HRESULT SetPosition(LONGLONG position, bool keyFrame, int mode) override;
    LONGLONG GetCurrentPosition() override;
    LONGLONG GetDuration() override;
    LONGLONG GetAvailableDuration() override;

    int GetSignalStrength() override;
    double GetSignalQuality() override;
    HRESULT StartRecording(const std::wstring& path) override;
    HRESULT StopRecording() override;
    HRESULT SetupTimeShift(int on, const std::wstring& folder, int seconds, int bytesPerSecond) override;
    int IsTimeShiftOn() override;

private:
    // A new source, added and rendered (the first pin only for video); the
    // render result.
    HRESULT BuildSource(CGraphBuilder& builder);
    vek::ComPtr<IBaseFilter> GetSource() const;
    vek::ComPtr<IOttDmbControl> QueryControl() const;

    vek::ComPtr<IBaseFilter> m_pSource;
    int m_bTimeShiftOn = 0;
};
