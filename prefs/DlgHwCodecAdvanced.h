#pragma once
// The hardware decoder options: automatic (a set of enabled decoder kinds)
// or one decoder per codec. Only decoders that the machine offers are shown;
// the probes for NVIDIA CUDA and an Intel hardware session run once per
// process. Every choice is stored in the settings at once.

#include "platform/ui/Afx.h"

#include <bitset>

class DlgHwCodecAdvanced : public CDialog {
public:
    enum { IDD = 2855 };
    explicit DlgHwCodecAdvanced(CWnd* parent);
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

    // Decoder ids 0-6 that the machine offers.
    const std::bitset<7>& Available() const { return m_available; }
    // The probes, each run at most once per process; the count of runs is
    // for tests.
    static bool CudaUsable();
    static bool IntelSessionUsable();
    static int ProbeRuns();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    void OnAuto();
    void OnManually();
    void OnDxva2Box();
    void SetBits(int mask, bool on);

    std::bitset<7> m_available;
    DECLARE_MESSAGE_MAP()
};
