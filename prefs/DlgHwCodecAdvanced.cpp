// The hardware decoder options dialog and its machine probes.

#include "prefs/DlgHwCodecAdvanced.h"

#include "prefs/PrefsLayout.h"
#include "prefs/SettingPages.h"

#include "app/GlobalSetting.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/core/Module.h"
#include "platform/core/SystemInfo.h"

#include <mfxvideo.h>

#include <mutex>

namespace {

// The index is the decoder id, 0 to 6. The same numbering serves the `allowed` bits, m_available,
// the list entries' item data and the values in g_setting.hwDecoderSupportedCodecs, so reordering
// these keys would change what stored choices mean.
constexpr const wchar_t* kHwDecoderKeys[7] = {
    L"IDS_HWDECODER_SW",         L"IDS_HWDECODER_CUVID",         L"IDS_HWDECODER_DXVA2",
    L"IDS_HWDECODER_DXVA2_COPYBACK", L"IDS_HWDECODER_INTEL_QUICKSYNC", L"IDS_HWDECODER_INTEL_HEVC_SW",
    L"IDS_HWDECODER_INTEL_HEVC_HW"};

// One codec's line in the dialog. Bit n of `allowed` says whether decoder id n may be offered for
// the codec; m_available must agree before it is listed.
struct HwCodecRow {
    int list, label;
    const wchar_t* text;
    int codec;
    std::bitset<7> allowed;
};
// Read the masks from the right: 0b0011111 allows ids 0 to 4, 0b1100001 allows 0, 5 and 6, and
// 0b0000011 allows 0 and 1. Bit 0 is set in each row, so no list ends up empty. The order also
// places the rows: even indexes go in the left column, odd ones in the right.
const HwCodecRow kHwCodecRows[8] = {
    {IDC_CB_H264, 0, L"H.264 : ", HwCodec::H264, 0b0011111}, {IDC_CB_HEVC, 0, L"HEVC : ", HwCodec::HEVC, 0b1100001},
    {IDC_CB_MPEG2, 0, L"MPEG2 : ", HwCodec::MPEG2, 0b0011111}, {IDC_CB_MPEG4, 0, L"MPEG4 : ", HwCodec::MPEG4, 0b0011111},
    {IDC_CB_VC1, 0, L"VC-1 : ", HwCodec::VC1, 0b0011111},    {IDC_CB_DIVX, 0, L"DIVX : ", HwCodec::DIVX, 0b0000011},
    {IDC_CB_XVID, 0, L"XVID : ", HwCodec::XVID, 0b0000011},  {IDC_CB_MPEG1, 0, L"MPEG1 : ", HwCodec::MPEG1, 0b0011111},
};

// Each probe runs once per process and its answer is kept, failures included, so a driver
// installed while the program runs is not noticed until the next start.
std::once_flag g_hwCudaOnce, g_hwIntelOnce;
bool g_hwCudaUsable = false, g_hwIntelUsable = false;
int g_hwProbeRuns = 0;

} // namespace

// Command messages have no entries here; OnCommand handles them.
BEGIN_MESSAGE_MAP(DlgHwCodecAdvanced, CDialog)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

bool DlgHwCodecAdvanced::CudaUsable() {
    // Both libraries must load and cuInit must return 0, its success code. Any earlier exit leaves
    // the flag at false.
    std::call_once(g_hwCudaOnce, [] {
        ++g_hwProbeRuns;
        HMODULE cuda = ::LoadLibraryW(L"nvcuda.dll");
        if (!cuda) return;
        HMODULE cuvid = ::LoadLibraryW(L"nvcuvid.dll");
        if (!cuvid) {
            ::FreeLibrary(cuda);
            return;
        }
        using CuInit = int (*)(unsigned int);
        // A library without the cuInit export counts as unusable too.
        if (auto init = reinterpret_cast<CuInit>(::GetProcAddress(cuda, "cuInit"))) g_hwCudaUsable = init(0) == 0;
        ::FreeLibrary(cuvid);
        ::FreeLibrary(cuda);
    });
    return g_hwCudaUsable;
}

bool DlgHwCodecAdvanced::IntelSessionUsable() {
    std::call_once(g_hwIntelOnce, [] {
        ++g_hwProbeRuns;
        mfxVersion version{};
        version.Major = 1;
        version.Minor = 1;
        mfxSession session = nullptr;
        // Media SDK errors are negative and warnings positive, so a session opened with a warning
        // still counts as usable. Only an opened session has to be closed.
        if (MFXInit(MFX_IMPL_HARDWARE_ANY, &version, &session) >= MFX_ERR_NONE) {
            g_hwIntelUsable = true;
            MFXClose(session);
        }
    });
    return g_hwIntelUsable;
}

// Goes no higher than 2, one for each probe, however many dialogs are opened.
int DlgHwCodecAdvanced::ProbeRuns() {
    return g_hwProbeRuns;
}

// Every constructor calls this, but only the first call builds and registers the template.
void DlgHwCodecAdvanced::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Wide enough for two columns of decoder lists that show their
        // longest names ("DXVA 2.0 Decoder(Copy-back)") whole.
        prefs_layout::Builder b(IDD, 384, 236, true);
        b.Label(IDC_ST_DESC, 8, 8, 284);
        // The long text of the automatic choice wraps in a label beside its button.
        b.Radio(IDC_RD_AUTO, 8, 24, 12, true);
        // SS_NOTIFY makes the label send STN_CLICKED, which OnCommand treats as a click on the
        // radio button itself. Without it the text beside the button would be dead.
        b.Label(prefs_page::WrappedLabelId(IDC_RD_AUTO), 22, 25, 270, 18).style |= SS_NOTIFY;
        b.Check(IDC_CK_DXVA2, 20, 46, 80).text = L"DXVA 2.0";
        b.DropList(IDC_CB_DXVA2, 104, 44, 130, 60);
        b.Check(IDC_CK_CUVID, 20, 62, 130).text = L"Nvidia CUVID";
        b.Check(IDC_CK_INTELQUICKSYNC, 156, 62, 130).text = L"Intel QuickSync";
        b.Check(IDC_CK_INTELHEVC, 20, 76, 200).text = L"Intel HEVC Software Pack";
        // These five start disabled; OnAuto later enables the ones the machine supports.
        for (int id : {IDC_CK_DXVA2, IDC_CB_DXVA2, IDC_CK_CUVID, IDC_CK_INTELQUICKSYNC, IDC_CK_INTELHEVC})
            for (auto& item : b.tmpl.items)
                if (item.id == id) item.style |= WS_DISABLED;
        b.Radio(IDC_RD_MANUALLY, 8, 94, 284, false);
        // Fills the grid two codecs to a line, 18 units apart. Row 5, for example, gets x = 198
        // and y = 110 + 2 * 18 = 146, with its list starting at x = 236.
        for (int i = 0; i < 8; ++i) {
            const short x = static_cast<short>(i % 2 == 0 ? 16 : 198);
            const short y = static_cast<short>(110 + (i / 2) * 18);
            b.Label(0xFFFF, x, y + 2, 36).text = kHwCodecRows[i].text;
            b.DropList(kHwCodecRows[i].list, x + 38, y, 140, 90);
        }
        b.Push(IDOK, 166, 214, 52, 15).style |= BS_DEFPUSHBUTTON;
        b.Register();
    });
}

// Works out which decoder ids the machine can offer, before the window exists. The first dialog of
// a run pays for the two hardware probes; later ones get the remembered answers.
DlgHwCodecAdvanced::DlgHwCodecAdvanced(CWnd* parent) : CDialog(static_cast<UINT>(IDD), parent) {
    RegisterTemplate();
    m_available.set(0);
    m_available.set(1, CudaUsable());
    // Ids 2 and 3 hang on the same test, so the two DXVA2 decoders are offered or left out
    // together. OnAuto and OnDxva2Box therefore test bit 2 alone.
    const bool windows7 = GetWindowsVersionCode() >= 14;
    m_available.set(3, windows7);
    m_available.set(2, windows7);
    m_available.set(4, IntelSessionUsable());
    m_available.set(5, __builtin_cpu_supports("sse3") != 0);
    // Id 6 is never offered, although the HEVC row allows it.
    m_available.reset(6);
}

// Sets or clears all the bits of the mask and keeps the rest: with HWDecoders at 0x5, mask 0x8
// turned on gives 0xD.
void DlgHwCodecAdvanced::SetBits(int mask, bool on) {
    if (on)
        g_setting.HWDecoders |= mask;
    else
        g_setting.HWDecoders &= ~mask;
}

BOOL DlgHwCodecAdvanced::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    prefs_page::WrapCheckText(this, IDC_RD_AUTO, prefs_page::WrappedLabelId(IDC_RD_AUTO));
    prefs_page::FillList(this, IDC_CB_DXVA2, {L"IDS_DXVA_NATIVE", L"IDS_DXVA_COPYBACK"}, g_setting.iDxvaMode);
    // The boxes are ticked from the stored bits first, since the calls below write the bits back
    // from the boxes.
    prefs_page::SetCheck(this, IDC_CK_DXVA2, (g_setting.HWDecoders & 0x3) != 0);
    prefs_page::SetCheck(this, IDC_CK_CUVID, (g_setting.HWDecoders & 0x4) != 0);
    prefs_page::SetCheck(this, IDC_CK_INTELQUICKSYNC, (g_setting.HWDecoders & 0x8) != 0);
    prefs_page::SetCheck(this, IDC_CK_INTELHEVC, (g_setting.HWDecoders & 0x30) != 0);
    // Reduces the two DXVA2 bits to the one that matches iDxvaMode: a stored 0x3 with mode 1
    // becomes 0x2.
    OnDxva2Box();
    SetBits(0x4, prefs_page::GetCheck(this, IDC_CK_CUVID));
    SetBits(0x8, prefs_page::GetCheck(this, IDC_CK_INTELQUICKSYNC));
    // The box stands for two bits, so a stored 0x10 or 0x20 alone comes back as 0x30.
    SetBits(0x30, prefs_page::GetCheck(this, IDC_CK_INTELHEVC));
    // Comes after OnDxva2Box, which may enable the mode list: OnManually has to have the last word
    // and disable it again.
    if (g_setting.hwDecodingMode) {
        prefs_page::SetCheck(this, IDC_RD_MANUALLY, 1);
        OnManually();
    } else {
        prefs_page::SetCheck(this, IDC_RD_AUTO, 1);
        OnAuto();
    }
    CUILanguage& language = CUILanguage::GetInstance();
    for (const HwCodecRow& row : kHwCodecRows) {
        HWND list = ::GetDlgItem(m_hWnd, row.list);
        ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
        int selection = 0;
        for (int id = 0; id < 7; ++id) {
            // Skipped ids make list positions differ from decoder ids, hence the id kept as item
            // data. For HEVC on a processor with SSE3, ids 0 and 5 land at positions 0 and 1.
            if (!row.allowed.test(id) || !m_available.test(id)) continue;
            const std::wstring text = language.GetText(kHwDecoderKeys[id], L"STRINGTABLE");
            const auto index = ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            ::SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), id);
            if (id == g_setting.hwDecoderSupportedCodecs[row.codec]) selection = static_cast<int>(index);
        }
        // A stored decoder that is not offered shows the first entry but stays stored.
        ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    }
    // TRUE lets Windows give the focus to the first control that can take it.
    return TRUE;
}

// Takes effect in g_setting at once. The codec lists are only disabled, so their stored choices
// are still there when the user returns to manual mode.
void DlgHwCodecAdvanced::OnAuto() {
    g_setting.hwDecodingMode = 0;
    prefs_page::Enable(this, IDC_CB_DXVA2, m_available.test(2));
    prefs_page::Enable(this, IDC_CK_DXVA2, m_available.test(2));
    prefs_page::Enable(this, IDC_CK_CUVID, m_available.test(1));
    prefs_page::Enable(this, IDC_CK_INTELQUICKSYNC, m_available.test(4));
    prefs_page::Enable(this, IDC_CK_INTELHEVC, m_available.test(5));
    for (const HwCodecRow& row : kHwCodecRows) prefs_page::Enable(this, row.list, false);
}

// The reverse of OnAuto: the bits in HWDecoders stay as they are while their boxes are disabled.
void DlgHwCodecAdvanced::OnManually() {
    g_setting.hwDecodingMode = 1;
    for (int id : {IDC_CB_DXVA2, IDC_CK_DXVA2, IDC_CK_CUVID, IDC_CK_INTELQUICKSYNC, IDC_CK_INTELHEVC})
        prefs_page::Enable(this, id, false);
    for (const HwCodecRow& row : kHwCodecRows) prefs_page::Enable(this, row.list, true);
}

// Clears both DXVA2 bits before setting at most one, so they are never both on afterwards. Mode 1
// gives 0x2, any other mode 0x1.
void DlgHwCodecAdvanced::OnDxva2Box() {
    g_setting.HWDecoders &= ~0x3;
    if (prefs_page::GetCheck(this, IDC_CK_DXVA2)) {
        g_setting.HWDecoders |= g_setting.iDxvaMode == 1 ? 0x2 : 0x1;
        if (m_available.test(2)) prefs_page::Enable(this, IDC_CB_DXVA2, true);
    } else {
        prefs_page::Enable(this, IDC_CB_DXVA2, false);
    }
}

// Choices are written to g_setting as they are made, not when the dialog closes.
BOOL DlgHwCodecAdvanced::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (code == CBN_SELCHANGE) {
        const int row = prefs_page::GetSelection(this, id);
        if (id == IDC_CB_DXVA2 && row >= 0) {
            g_setting.iDxvaMode = row;
            // Swaps the pair of bits in one step and leaves the others: 0xD with row 1 selected
            // becomes 0xE.
            g_setting.HWDecoders = (g_setting.HWDecoders & ~0x3) | (row == 1 ? 0x2 : 0x1);
            return TRUE;
        }
        for (const HwCodecRow& codec : kHwCodecRows)
            if (codec.list == id && row >= 0) {
                // Stores the decoder id from the item data, not the row: row 1 of the HEVC list
                // may stand for id 5.
                g_setting.hwDecoderSupportedCodecs[codec.codec] =
                    static_cast<int>(::SendDlgItemMessageW(m_hWnd, id, CB_GETITEMDATA, static_cast<WPARAM>(row), 0));
                return TRUE;
            }
    }
    // STN_CLICKED and BN_CLICKED are both 0, so only the id tells the label from a button.
    if (code == STN_CLICKED && id == prefs_page::WrappedLabelId(IDC_RD_AUTO)) {
        // A click on the label does not move the radio mark by itself, so both buttons are set
        // here and OnAuto is called directly.
        prefs_page::SetCheck(this, IDC_RD_AUTO, 1);
        prefs_page::SetCheck(this, IDC_RD_MANUALLY, 0);
        OnAuto();
        return TRUE;
    }
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_RD_AUTO:
            OnAuto();
            return TRUE;
        case IDC_RD_MANUALLY:
            OnManually();
            return TRUE;
        case IDC_CK_DXVA2:
            OnDxva2Box();
            return TRUE;
        case IDC_CK_CUVID:
            SetBits(0x4, prefs_page::GetCheck(this, id));
            return TRUE;
        case IDC_CK_INTELQUICKSYNC:
            SetBits(0x8, prefs_page::GetCheck(this, id));
            return TRUE;
        case IDC_CK_INTELHEVC:
            SetBits(0x30, prefs_page::GetCheck(this, id));
            return TRUE;
        default:
            break;
        }
    }
    // The OK button, and whatever else was not handled above, goes on to the base class.
    return CDialog::OnCommand(wParam, lParam);
}

BOOL DlgHwCodecAdvanced::OnEraseBkgnd(CDC* dc) {
    RECT r{};
    ::GetClientRect(m_hWnd, &r);
    ::FillRect(dc->m_hDC, &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    // Tells Windows the background is done, so it is not erased again with the class brush.
    return TRUE;
}

HBRUSH DlgHwCodecAdvanced::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
    if (kind == CTLCOLOR_STATIC) {
        ::SetBkMode(dc->m_hDC, TRANSPARENT);
        // Matches the white background painted in OnEraseBkgnd; otherwise labels would show as
        // grey boxes. A stock brush does not have to be deleted.
        return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    }
    return CDialog::OnCtlColor(dc, control, kind);
}
