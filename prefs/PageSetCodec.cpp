// The Codec page: which formats the program's own decoders take (stored at
// once per row) and three decoding options.

#include "prefs/SettingPages.h"

#include "prefs/DlgHwCodecAdvanced.h"
#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// Descriptions by overall row: the audio codecs, then the video codecs, in
// the order of the settings' codec lists.
constexpr const wchar_t* kCodecDescriptions[57] = {
    L"Ogg-Vorbis Audio", // Vorbis
    L"FLAC Audio", // FLAC
    L"ADPCM Audio", // ADPCM
    L"AMR Audio", // AMR
    L"Nellymoser Audio", // Nellymoser
    L"mu-Law Audio (G.711)", // mu-Law
    L"XviD MPEG-4 Video", // XVID
    L"DivX MPEG-4 Video V3.x", // DIV1
    L"DivX MPEG-4 Video V3.x", // DIV2
    L"DivX MPEG-4 Video V3.x", // DIV3
    L"DivX MPEG-4 Video V3.x", // DIV4
    L"DivX MPEG-4 Video V3.x", // DIV5
    L"DivX MPEG-4 Video V3.x", // DIV6
    L"DivX MPEG-4 Video V4.x", // DIVX
    L"DivX MPEG-4 Video V5.x", // DX50
    L"Microsoft MPEG-4 Video V1", // MP41
    L"Microsoft MPEG-4 Video V2", // MP42
    L"Microsoft MPEG-4 Video V3", // MP43
    L"H.263 Video", // H263
    L"AngelPotion Definitive", // AP41
    L"Microsoft MPEG-4 Video V1", // MPG4
    L"ISO MPEG-4 Video V1", // MP4S
    L"ISO MPEG-4 Video V2", // M4S2
    L"Apple QuickTime MPEG-4 native", // MP4V
    L"DivX for Blizzard", // BLZ0
    L"Motion JPEG DIB Format", // MJPG
    L"REALmagic MPEG-4 Video", // RMP4
    L"DivX for Electronic Arts", // DXGM
    L"H.264 Video", // H264
    L"DVSD Video", // DVSD
    L"Theora Video", // THEO
    L"VP8 Video", // VP8
    L"VC-1 Video", // VC1
    L"MPEG 1 Video", // MPEG1
    L"MPEG 2 Video", // MPEG2
    L"On2 VP6 Video", // VP6
    L"Fraps Video", // FPS1
    L"Indeo 5 Video", // IV50
    L"Indeo 4 Video", // IV40
    L"Sorenson Media Video 3 (Apple QuickTime 5)", // SVQ3
    L"H.265 Video (High Efficiency Video Coding)", // H265
    L"QuickTime Video", // RPZA
    L"Apple ProRes (APCS, APCH, ...)", // PRORES
    L"LCL (LossLess Codec Library) MSZH", // MSZH
    L"TechSmith Screen Capture Codec", // TSCC
    L"TechSmith Screen Capture Codec 2", // TSCC2
    L"Cinepak", // CINEPAK
    L"Sorenson Media Video 1", // SVQ1
    L"Go2Meeting", // G2M4
    L"Lagarith lossless", // LAGARITH
    L"Duck TrueMotion 2.0", // TRUEMOTION2
    L"Dxtory", // DXTORY
    L"DV (PAL)", // DVCP
    L"DVCPro (PAL)", // DVPP
    L"QuickTime Animation (RLE) video", // QTRLE
    L"VP9 Video", // VP9
    L"V210 Video", // V210
};

} // namespace

// MFC builds the page through its default constructor, which therefore has to stay. The handlers
// below write straight into g_setting, so closing the page has nothing left to save.
IMPLEMENT_DYNCREATE(CPageSetCodec, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetCodec, YPropertyPage)
ON_WM_SHOWWINDOW()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST_TYPE, OnItemChanged)
ON_BN_CLICKED(IDC_SEL_ALL, OnSelectAll)
ON_BN_CLICKED(IDC_SEL_NONE, OnSelectNone)
ON_BN_CLICKED(IDC_CODEC_HELP, OnHelp)
ON_BN_CLICKED(IDC_CK_ACTIVESINGLE, OnSingleThread)
ON_BN_CLICKED(IDC_CK_USE_FRAME_SKIP, OnFrameSkip)
ON_BN_CLICKED(IDC_CK_USE_HW_DECODING, OnHwDecoding)
ON_BN_CLICKED(IDC_BTN_HW_ADVANCED, OnHwAdvanced)
END_MESSAGE_MAP()

void CPageSetCodec::RegisterTemplate() {
    // Two options are built from a box 12 units wide and a separate two-line label beside it. Each
    // label needs SS_NOTIFY: without that style a static control sends no STN_CLICKED, and
    // OnCommand could not toggle the box for a click on the text. The hardware option is wide
    // enough to carry its own text.
    prefs_layout::Builder b(IDD_PAGE_CODEC, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_303);
    b.Group(IDC_STATIC_305, 5, 20, 320, 116);
    b.Add(WC_LISTVIEWW, IDC_LIST_TYPE, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 12,
          32, 306, 80)
        .text.clear();
    b.Push(IDC_CODEC_HELP, 12, 116, 50, 14);
    b.Push(IDC_SEL_ALL, 196, 116, 58, 14);
    b.Push(IDC_SEL_NONE, 260, 116, 58, 14);
    b.Group(IDC_STATIC_304, 5, 140, 320, 84);
    b.Check(IDC_CK_ACTIVESINGLE, 12, 152, 12);
    b.Label(prefs_page::WrappedLabelId(IDC_CK_ACTIVESINGLE), 26, 153, 292, 18).style |= SS_NOTIFY;
    b.Check(IDC_CK_USE_FRAME_SKIP, 12, 174, 12);
    b.Label(prefs_page::WrappedLabelId(IDC_CK_USE_FRAME_SKIP), 26, 175, 292, 18).style |= SS_NOTIFY;
    b.Check(IDC_CK_USE_HW_DECODING, 12, 199, 220);
    b.Push(IDC_BTN_HW_ADVANCED, 250, 197, 68, 14);
    b.Register();
}

CPageSetCodec::CPageSetCodec() : YPropertyPage(static_cast<UINT>(IDD_PAGE_CODEC)) {}

int CPageSetCodec::GetDialogId() {
    return IDD_PAGE_CODEC;
}

// Looks the text up by overall row, not by the codec's name, so the table has to keep the order of
// the audio list followed by the video list. A row past the table, 57 or higher, gets an empty
// description.
std::wstring CPageSetCodec::CodecDescription(size_t row) {
    return row < std::size(kCodecDescriptions) ? std::wstring(kCodecDescriptions[row]) : std::wstring();
}

// Maps a list row to the settings entry behind it, audio entries first. With six audio entries,
// row 2 is audio[2] and row 8 is video[2]. The pointer leads into g_setting itself, so writing
// through it changes the stored setting. Negative rows and rows past both lists give null, which
// callers must check.
SupCodecList_Element* CPageSetCodec::ElementOfRow(int row) {
    auto& audio = g_setting.supCodecList.Audio();
    auto& video = g_setting.supCodecList.Video();
    if (row < 0) return nullptr;
    const auto index = static_cast<size_t>(row);
    if (index < audio.size()) return &audio[index];
    // The subtraction is unsigned but cannot wrap, because the line above has already returned for
    // indexes below audio.size().
    if (index - audio.size() < video.size()) return &video[index - audio.size()];
    return nullptr;
}

void CPageSetCodec::FillList() {
    m_list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    m_list.DeleteAllItems();
    // Deleting column 0 moves the next one into its place, so the loop runs until there is no
    // column left to delete. A refill would otherwise add a second pair of columns.
    while (m_list.DeleteColumn(0)) {
    }
    RECT area{};
    m_list.GetClientRect(&area);
    m_list.InsertColumn(0, prefs_page::Text(L"lang_CodecType").c_str(), LVCFMT_LEFT, 100);
    // The description takes what the first column leaves, less a scroll bar's size and 5 spare
    // pixels, so that no horizontal scroll bar is needed. In a client area 450 wide with a metric
    // of 17 it gets 450 - 17 - 105 = 328.
    m_list.InsertColumn(1, prefs_page::Text(L"lang_CodecDesc").c_str(), LVCFMT_LEFT,
                        (area.right - area.left) - ::GetSystemMetrics(SM_CXHSCROLL) - 105);
    // The row counter runs on across both lists. CodecDescription and ElementOfRow rely on this
    // numbering, so sorting the rows or leaving one out would pair them with the wrong codec.
    int row = 0;
    for (auto* list : {&g_setting.supCodecList.Audio(), &g_setting.supCodecList.Video()})
        for (const SupCodecList_Element& element : *list) {
            const int item = m_list.InsertItem(row, element.sName.c_str());
            m_list.SetItemText(item, 1, CodecDescription(static_cast<size_t>(row)).c_str());
            // Mode 1 shows as a tick; any other value shows as an empty box.
            m_list.SetCheck(item, element.nMode == 1);
            ++row;
        }
    SetCheck(this, IDC_CK_ACTIVESINGLE, g_setting.bYVFSingleThread);
}

BOOL CPageSetCodec::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    // Translation comes before the wrapping below, so that the labels receive the translated
    // wording.
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_CODEC);
    for (int id : {IDC_CK_ACTIVESINGLE, IDC_CK_USE_FRAME_SKIP})
        prefs_page::WrapCheckText(this, id, prefs_page::WrappedLabelId(id));
    // m_list has to be attached to the control before FillList, which works entirely through it.
    m_list.SubclassDlgItem(IDC_LIST_TYPE, this);
    FillList();
    SetCheck(this, IDC_CK_ACTIVESINGLE, g_setting.bYVFSingleThread);
    SetCheck(this, IDC_CK_USE_HW_DECODING, g_setting.bUseHwDecoding);
    g_setting.bUseHwDecoding = GetCheck(this, IDC_CK_USE_HW_DECODING);
    // The advanced button follows the hardware box from the start; OnHwDecoding keeps the two in
    // step afterwards.
    Enable(this, IDC_BTN_HW_ADVANCED, g_setting.bUseHwDecoding != 0);
    SetCheck(this, IDC_CK_USE_FRAME_SKIP, g_setting.bUseFrameSkip);
    return TRUE;
}

BOOL CPageSetCodec::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A click on a box's label toggles the box, as a click on the box would.
    for (int id : {IDC_CK_ACTIVESINGLE, IDC_CK_USE_FRAME_SKIP})
        if (LOWORD(wParam) == prefs_page::WrappedLabelId(id) && HIWORD(wParam) == STN_CLICKED) {
            // Setting a check from code sends no BN_CLICKED, so the matching handler is called by
            // hand; otherwise the box would change and the setting would not.
            SetCheck(this, id, !GetCheck(this, id));
            if (id == IDC_CK_ACTIVESINGLE)
                OnSingleThread();
            else
                OnFrameSkip();
            return TRUE;
        }
    // Everything else must reach the base class, since MFC dispatches the message map's button
    // handlers from there.
    return YPropertyPage::OnCommand(wParam, lParam);
}

void CPageSetCodec::OnItemChanged(NMHDR* header, LRESULT* result) {
    if (result) *result = 0;
    // The list is filled while the page is hidden; only the user's ticks count.
    if (!::IsWindowVisible(m_hWnd)) return;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // A tick is kept as the item's state image, so it arrives as a state change. Selecting a row
    // arrives the same way, which is why the handler reads the box itself instead of assuming it
    // was toggled.
    if (!(change->uChanged & LVIF_STATE)) return;
    if (SupCodecList_Element* element = ElementOfRow(change->iItem))
        element->nMode = m_list.GetCheck(change->iItem) ? 1 : 0;
}

// Sets the boxes again from g_setting each time the page is shown, so they match values changed
// while it was hidden. The handle test covers a show message that comes before OnInitDialog has
// attached the list.
void CPageSetCodec::OnShowWindow(BOOL show, UINT status) {
    YPropertyPage::OnShowWindow(show, status);
    if (!show || !m_list.m_hWnd) return;
    const int count = m_list.GetItemCount();
    for (int row = 0; row < count; ++row)
        if (SupCodecList_Element* element = ElementOfRow(row)) m_list.SetCheck(row, element->nMode == 1);
}

// Stores nothing itself. Each box that really changes makes the list send LVN_ITEMCHANGED, and
// OnItemChanged then writes that row's mode, as it does for a tick by the user.
void CPageSetCodec::CheckAll(bool on) {
    const int count = m_list.GetItemCount();
    for (int row = 0; row < count; ++row) m_list.SetCheck(row, on);
}

void CPageSetCodec::OnSelectAll() {
    CheckAll(true);
}

void CPageSetCodec::OnSelectNone() {
    CheckAll(false);
}

void CPageSetCodec::OnHelp() {
    MessageDlg(m_hWnd, prefs_page::Text(L"IDS_CODEC_HELP"), prefs_page::Text(L"lang_CodecHelp"), MB_OK, 0);
}

void CPageSetCodec::OnSingleThread() {
    g_setting.bYVFSingleThread = GetCheck(this, IDC_CK_ACTIVESINGLE);
}

void CPageSetCodec::OnFrameSkip() {
    g_setting.bUseFrameSkip = GetCheck(this, IDC_CK_USE_FRAME_SKIP);
    // The new value is stored before the refresh is asked for, so that the refresh can see it.
    // With no main window the setting is still saved.
    if (IBaseWndControl* main = MainWnd()) main->RefreshVideoFilter();
}

void CPageSetCodec::OnHwDecoding() {
    g_setting.bUseHwDecoding = GetCheck(this, IDC_CK_USE_HW_DECODING);
    Enable(this, IDC_BTN_HW_ADVANCED, g_setting.bUseHwDecoding != 0);
}

void CPageSetCodec::OnHwAdvanced() {
    DlgHwCodecAdvanced dialog(this);
    dialog.DoModal();
}

LRESULT CPageSetCodec::OnLanguageChanged(WPARAM, LPARAM) {
    for (int id : {IDC_CK_ACTIVESINGLE, IDC_CK_USE_FRAME_SKIP})
        prefs_page::WrapCheckText(this, id, prefs_page::WrappedLabelId(id));
    FillList();
    return 0;
}
