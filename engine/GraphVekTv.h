#pragma once
// GraphVekTv: the graph object of the streaming service (GraphKind 11). It
// plays through the built-in source of the sibling source module and always
// through the player's own video and audio filters, rendering with the
// engine's graph builder and a fixed list of preferred filters and the
// system's audio renderers.
//
// The own filters are forced through a property of this variant that the
// creation tasks read, not by rewriting the user's settings for the length of
// the creation (the UI thread may read or save them meanwhile).

#include "engine/GraphBuilder.h"
#include "engine/GraphMain.h"

#include <mutex>

class GraphVekTv : public CGraphMain {
public:
    GraphVekTv(IGraphHost* mainWnd, CGlobalSetting* setting);
    ~GraphVekTv() override;

    bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) override;
    void CloseGraph() override;
    HRESULT OpenMedia(const wchar_t* path, int option) override;
    LONGLONG GetAvailableDuration() override;
    bool CanSeekKeyframe() override;

    HRESULT SetUpSource(const wchar_t* path);
    // A copy of the preferred-filter list (for the information dialogs and tests).
    GraphFilterList PreferredFilters() const;
    vek::ComPtr<IBaseFilter> GetSource() const;

    // The 64-bit merit of a (low, high) pair.
    static uint64_t MeritOf(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }

protected:
    bool AlwaysCreatesOwnFilters() const override { return true; }

private:
    void FillPreferredFilters();

    mutable std::mutex m_lock;
    vek::ComPtr<IBaseFilter> m_source;
    GraphFilterList m_preferred;
};
