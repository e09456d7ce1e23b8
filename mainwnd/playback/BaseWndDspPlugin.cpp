// The audio DSP plug-in the preferences choose: one plug-in file at a time,
// its chosen module handed to the playback graph.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "dialogs/PluginDsp.h"
#include "engine/GraphMain.h"

namespace {

// Every graph object lets go of the module before its library goes: each
// keeps the module for the audio filters it builds.
void DspPluginReleaseFromGraphs(CGraphMain* const (&graphs)[12]) {
    for (CGraphMain* graph : graphs)
        if (graph) graph->SetDspPlugin(nullptr);
}

} // namespace

CPlugin_dsp* CBaseWnd::LoadDspPlugin(const std::wstring& path, int moduleIndex) {
    if (m_pDspPlugin && m_pDspPlugin->GetPath() != path) {
        if (CGraphMain* graph = m_pGraph) graph->SetDspPlugin(nullptr);
        DspPluginReleaseFromGraphs(m_pGraphs);
        delete m_pDspPlugin;
        m_pDspPlugin = nullptr;
    }
    if (!m_pDspPlugin) {
        auto* plugin = new CPlugin_dsp(path);
        if (!plugin->IsLoaded() || !plugin->GetHeader()) {
            g_setting.sCurDSPPath.clear();
            g_setting.iCurDSPMod = 0;
            delete plugin;
            return nullptr;
        }
        m_pDspPlugin = plugin;
    }
    g_setting.sCurDSPPath = path;
    // Choosing another module quits the one in use: the audio filters let go
    // of it first (which waits for a buffer it is working on), as when the
    // file changes.
    winampDSPModule* active = m_pDspPlugin->GetActiveModule();
    if (active && m_pDspPlugin->GetHeader()->getModule(moduleIndex) != active) {
        if (CGraphMain* graph = m_pGraph) graph->SetDspPlugin(nullptr);
        DspPluginReleaseFromGraphs(m_pGraphs);
    }
    if (winampDSPModule* module = m_pDspPlugin->SelectModule(moduleIndex)) {
        g_setting.iCurDSPMod = moduleIndex;
        if (CGraphMain* graph = m_pGraph) graph->SetDspPlugin(module);
    }
    return m_pDspPlugin;
}

void CBaseWnd::FreeDspPlugin() {
    if (!m_pDspPlugin) return;
    if (CGraphMain* graph = m_pGraph) graph->SetDspPlugin(nullptr);
    DspPluginReleaseFromGraphs(m_pGraphs);
    delete m_pDspPlugin;
    m_pDspPlugin = nullptr;
}
