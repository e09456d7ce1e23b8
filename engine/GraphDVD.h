#pragma once
// CGraphDVD: the graph object of DVD-Video (GraphKind 3). The graph is built
// around the DVD Navigator; the play position and title length come from the
// navigator's time-code events; seeks, speed and the DVD commands of the main
// window (menus, titles, chapters, streams, angles, buttons) go through the
// navigator; where each disc was left is kept in "dvdbookmark.bmk" so that
// the next open can resume there.
//
// The bookmark file holds one record per disc key, the navigator's saved
// state; a save rewrites the file beside itself and renames it over the old
// one, under a lock file, so that a crash or a second player never leaves it
// half written.

#include "engine/GraphMain.h"
#include "platform/dshow/DvdInterfaces.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CGraphBuilder;

class CGraphDVD : public CGraphMain {
public:
    CGraphDVD(IGraphHost* mainWnd, CGlobalSetting* setting);
    ~CGraphDVD() override;

    bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) override;
    void CloseGraph() override;
    HRESULT OpenMedia(const wchar_t* path, int option) override;
    HRESULT SetPosition(LONGLONG position, bool keyFrame, int mode) override;
    LONGLONG GetCurrentPosition() override;
    LONGLONG GetDuration() override;
    HRESULT SetRate(double rate) override;
    double GetRate() override;
    HRESULT ProcessGraphEvents() override;
    std::pair<int, int> GetPictureAspectRatio() override;
    STDMETHODIMP SelectedFilter(IMoniker* moniker) override;

    HRESULT OpenWithBuilder(const wchar_t* path, int option);
    HRESULT SetUpNavigator(const wchar_t* path, CGraphBuilder* builder);

    // DVD commands of the main window.
    HRESULT ShowMenu(int menu);
    HRESULT PlayTitle(ULONG title);
    HRESULT PlayChapter(ULONG chapter);
    HRESULT PlayNextChapter();
    HRESULT PlayPrevChapter();
    HRESULT SelectAudioStream(ULONG number);
    HRESULT SelectSubpictureStream(ULONG number);
    HRESULT SelectAngle(ULONG angle);
    HRESULT SetSubpictureState(bool on);
    int SelectRelativeButton(int direction);
    int ActivateButton();
    bool ClickAt(bool activate, int x, int y);
    int GetCurrentAudioStream();
    bool ResumeFromBookmark(bool apply);

    // The disc key of the navigator's directory (MD5 of its VIDEO_TS.IFO, 31
    // hex digits); empty when it cannot be read.
    std::wstring GetDiscKey();
    vek::ComPtr<IBaseFilter> GetNavigator() const;

    // HMSF time codes and 100-ns units.
    static LONGLONG TimecodeToUnits(ULONG timecode, double rate);
    static ULONG UnitsToTimecode(LONGLONG units, double rate);
    static double FrameRateOfFlags(ULONG flags);
    // The point shown at (x, y) of a destination of (dw, dh) in the picture of
    // (w, h) (the navigator's coordinates).
    static POINT MapClickPoint(int x, int y, int w, int h, int dw, int dh);
    // A point that MapClickPoint gave, on the picture of (pw, ph) pixels that
    // the navigator's buttons are placed on.
    static POINT ShownToPicturePoint(POINT shown, int w, int h, int dw, int dh, int pw, int ph);

    // The bookmark file: one record (bytes) per disc key.
    static std::wstring BookmarkFilePath();
    static std::optional<std::vector<BYTE>> ReadBookmark(const std::wstring& file, const std::wstring& key);
    static bool WriteBookmark(const std::wstring& file, const std::wstring& key, const std::vector<BYTE>& record);

private:
    template <class F> HRESULT RunCommand(F&& action);
    void UpdateDisplaySize();
    void RestoreSavedAudioStream();
    void SaveDiscState();

    mutable std::mutex m_navLock;
    vek::ComPtr<IBaseFilter> m_navigator;
    std::atomic<LONGLONG> m_position{0};
    std::atomic<LONGLONG> m_titleLength{0};
    std::atomic<double> m_rate{1.0};
};
