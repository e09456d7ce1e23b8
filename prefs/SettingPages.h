#pragma once
// The preference pages. Each page translates itself by its dialog number,
// fills its controls from CGlobalSetting and stores what the user changes,
// at once (mostly through the main window, skipped while there is none) or in
// Apply. Helpers shared by the pages are in the namespace prefs_page.

#include "common/FontStyle.h"
#include "prefs/FontStylePage.h"
#include "skin/controls/HexEdit.h"
#include "skin/controls/YColorStatic.h"
#include "skin/controls/YFontCombo.h"
#include "skin/controls/YNumEdit.h"
#include "skin/controls/YPropertyPage.h"
#include "skin/SkinTypes.h"

#include "platform/ui/Afx.h"

#include <array>
#include <list>
#include <memory>
#include <string>
#include <vector>

class IBaseWndControl;

// The pages of category `index` (0-6) in tab order, newly made; empty for
// another index.
std::vector<CPropertyPage*> MakeSettingCategoryPages(int index);
// The dialog templates of every page.
void RegisterPageTemplates();

namespace prefs_page {
// The main window, or null while there is none.
IBaseWndControl* MainWnd();
void SetCheck(CWnd* page, int id, int value);
int GetCheck(CWnd* page, int id);
void Enable(CWnd* page, int id, bool on);
// Empties a drop-down list and fills it with the texts of `keys` (section
// "STRINGTABLE"), then selects `selection` (none when it is out of range).
void FillList(CWnd* page, int id, const std::vector<const wchar_t*>& keys, int selection);
int GetSelection(CWnd* page, int id);
void SetSelection(CWnd* page, int id, int index);
std::wstring Text(const wchar_t* key);
} // namespace prefs_page

// ---- General ----
class CPageSetGen : public YPropertyPage {
public:
    CPageSetGen();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    BOOL DestroyWindow() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnOnTop();
    afx_msg void OnOnTopInPlay();
    afx_msg void OnSeekbarThumbnail();
    afx_msg void OnHideRecentFolder();
    afx_msg void OnLanguageSelected();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void FillFromSettings();
    void FillLanguageList();
    void OnTopClicked(bool alwaysOnTop);

    int m_bOnTop = 0;
    int m_bOnTopInPlay = 0;
    DECLARE_DYNCREATE(CPageSetGen)
    DECLARE_MESSAGE_MAP()
};

// ---- Playback ----
class CPageSetPlayback : public YPropertyPage {
public:
    CPageSetPlayback();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // Whether the system shows progress on taskbar buttons (Windows 6.1 or later).
    static bool SystemHasTaskbarProgress();

protected:
    afx_msg void OnPriority();
    afx_msg void OnMultimediaKeyboard();
    afx_msg void OnChangeWindowSize();
    afx_msg void OnChangeWindowSizeOpt();
    afx_msg void OnThreadForOpen();
    afx_msg void OnBluetooth();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void FillLists();
    void UpdateEnabling();
    DECLARE_DYNCREATE(CPageSetPlayback)
    DECLARE_MESSAGE_MAP()
};

// ---- Video ----
class CPageSetVideo : public YPropertyPage {
public:
    struct SDisplayMode {
        int32_t width, height, bitsPerPixel, frequency;
    };
    CPageSetVideo();
    ~CPageSetVideo() override;
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // Whether the enhanced renderer could be made (asked once per process).
    static bool EnhancedRendererAvailable();
    const std::vector<SDisplayMode>& DisplayModes() const { return m_modes; }

protected:
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    afx_msg void OnCropMethod();
    afx_msg void OnRatio();
    afx_msg void OnCenter();
    afx_msg void OnResetBright();
    afx_msg void OnResetContrast();
    afx_msg void OnResetSaturation();
    afx_msg void OnResetHue();
    afx_msg void OnPixelChanged();
    afx_msg void OnMarginColor();
    afx_msg void OnColorKeyCloseUp();
    afx_msg void OnFlipInput();
    afx_msg void OnFlipOutput();
    afx_msg void OnMirrorInput();
    afx_msg void OnMirrorOutput();
    afx_msg void OnRotate();
    afx_msg void OnFullScreen();
    afx_msg void OnRenderer();
    afx_msg void OnLimitedRange();

private:
    void FillLists();
    void UpdateControlState();
    void ReadFlags();
    void SliderMoved(int id, int pos);
    void FlipBoxClicked(int id);
    bool PickColor(COLORREF& color);

    std::vector<SDisplayMode> m_modes;
    int m_flipInput = 0, m_flipOutput = 0, m_mirrorInput = 0, m_mirrorOutput = 0;
    int m_rotate = 0;
    YColorStatic m_cropColor;
    YColorStatic m_colorKey;
    YNumEdit m_pixelH, m_pixelV;
    YNumSpinCtrl m_spinH, m_spinV;
    bool m_initialised = false;
    DECLARE_DYNCREATE(CPageSetVideo)
    DECLARE_MESSAGE_MAP()
};

// ---- Audio ----
class CPageSetAudio : public YPropertyPage {
public:
    CPageSetAudio();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The display names of the listed devices (the first, the system default, empty).
    const std::vector<std::wstring>& DeviceNames() const { return m_deviceNames; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    afx_msg void OnDevice();
    afx_msg void OnChannel();
    afx_msg void OnSpdif();
    afx_msg void OnEqActive();
    afx_msg void OnNmActive();
    afx_msg void OnNmBoost();
    afx_msg void OnVolumeLimit();
    afx_msg void OnEqReset();
    afx_msg void OnEqPresetChosen();
    afx_msg void OnEqPresetMenu();

private:
    void FillDevices();
    void FillPresets();
    void UpdateEnabling();
    int BandValue(int band) const;
    void SetBand(int band, int value);
    void AddPreset();
    void SaveSelectedPreset();
    void DeleteSelectedPreset();
    void RestorePresets();
    void PostAudioSetting(WPARAM kind, LPARAM value);

    std::vector<std::wstring> m_deviceNames;
    DECLARE_DYNCREATE(CPageSetAudio)
    DECLARE_MESSAGE_MAP()
};

// ---- Subtitles ----
class CPageSetSubtitle : public CFontStylePage {
public:
    CPageSetSubtitle();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void ApplyStyle(const SFontStyle& style) override;
    void SetRenderMode(int mode) override;
    void AutoSize(BOOL on) override;
    bool AlphaAdjustable() const override;
    void EditChanged(int id) override;

private:
    DECLARE_DYNCREATE(CPageSetSubtitle)
};

namespace prefs_page {
// Check boxes show one line here: a long text moves into a word-wrapping
// label beside the box, which toggles the box when clicked.
void WrapCheckText(CWnd* page, int checkId, int labelId);
// The label id WrapCheckText gives the text of a check box.
inline constexpr int WrappedLabelId(int checkId) {
    return 0x6000 + checkId;
}
} // namespace prefs_page

// ---- Update ----
class CPageSetUpdate : public YPropertyPage {
public:
    CPageSetUpdate();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnBoxClicked();
    afx_msg void OnUpdateNow();
    afx_msg void OnDestroy();

private:
    void UpdateEnabling();
    DECLARE_DYNCREATE(CPageSetUpdate)
    DECLARE_MESSAGE_MAP()
};

// ---- Touch ----
class CPageSetTouch : public YPropertyPage {
public:
    CPageSetTouch();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // Whether the system has the touch-gesture function.
    static bool SystemHasGestures();

protected:
    afx_msg void OnUseTouch();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void UpdateEnabling();
    DECLARE_DYNCREATE(CPageSetTouch)
    DECLARE_MESSAGE_MAP()
};

// ---- Music ----
class CPageSetMusic : public YPropertyPage {
public:
    CPageSetMusic();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    DECLARE_DYNCREATE(CPageSetMusic)
    DECLARE_MESSAGE_MAP()
};

// ---- Time Jump ----
class CPageSetSeekTime : public YPropertyPage {
public:
    CPageSetSeekTime();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnDefault();
    afx_msg void OnDestroy();

private:
    YNumEdit m_edits[3];
    YNumSpinCtrl m_spins[3];
    DECLARE_DYNCREATE(CPageSetSeekTime)
    DECLARE_MESSAGE_MAP()
};

// ---- Video sub-pages: effects, screen size, output offsets and colour space, aspect ratio ----
class CPageSetVideoEffect : public YPropertyPage {
public:
    CPageSetVideoEffect();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The deblocking condition row a stored maximum size selects.
    static int DeblockRowOf(SIZE size);

protected:
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    afx_msg void OnDeblock();
    afx_msg void OnDefaultDeblock();
    afx_msg void OnDeinterlace();
    afx_msg void OnSoften();
    afx_msg void OnSharpen();
    afx_msg void OnNoise();
    afx_msg void OnDefaultSoften();
    afx_msg void OnDefaultSharpen();
    afx_msg void OnDefaultNoise();

private:
    void FillLists();
    void UpdateEnabling();
    void SendDeblocking();
    void SendSoften();
    void SendSharpen();
    void SendNoise();
    DECLARE_DYNCREATE(CPageSetVideoEffect)
    DECLARE_MESSAGE_MAP()
};

class CPageSetVideoResize : public YPropertyPage {
public:
    CPageSetVideoResize();
    ~CPageSetVideoResize() override;
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    afx_msg void OnDestroy();

private:
    void FillConditionList();
    void UpdateEnabling();
    void Store();
    void ShowResolutionMenu(int buttonId);
    void ResolutionChosen(int commandId);

    YNumEdit m_edits[5];
    YNumSpinCtrl m_spins[5];
    bool m_initialised = false;
    DECLARE_DYNCREATE(CPageSetVideoResize)
    DECLARE_MESSAGE_MAP()
};

class CPageSetVideoOutput : public YPropertyPage {
public:
    CPageSetVideoOutput();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The names of the output formats the video decoder offers, in its order.
    static const std::array<const wchar_t*, 16>& FormatNames();

protected:
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnOffset();
    afx_msg void OnResetOffset(UINT id);
    afx_msg void OnModeSpeed();
    afx_msg void OnModeQuality();
    afx_msg void OnModeUser();
    afx_msg void OnFormat();
    afx_msg void OnDestroy();

private:
    void UpdateEnabling();
    void OffsetChanged(int row, int offset);
    void ShowOffset(int row);
    void ModeChosen(int mode);
    int m_mode = 0;
    DECLARE_DYNCREATE(CPageSetVideoOutput)
    DECLARE_MESSAGE_MAP()
};

class CPageSetVidRatio : public YPropertyPage {
public:
    CPageSetVidRatio();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The forced ratios; the last is the user's, set with the slider and kept
    // for the life of the process only.
    static SIZE& RatioPair(int index);
    // The user's ratio a slider position (0-200) stands for.
    static SIZE UserRatioOfSlider(int pos);

protected:
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    afx_msg void OnKeepChosen();
    afx_msg void OnOutputType();
    afx_msg void OnRatio();
    afx_msg void OnDestroy();

private:
    void FillLists();
    void UpdateControls();
    int KeepMode() const;
    DECLARE_DYNCREATE(CPageSetVidRatio)
    DECLARE_MESSAGE_MAP()
};

// ---- Audio sub-page: voice filter, reverb and 3D stereo ----
class CPageSetAudioEffect : public YPropertyPage {
public:
    CPageSetAudioEffect();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);

private:
    void UpdateEnabling();
    void SendReverb();
    void SendSurround();
    DECLARE_DYNCREATE(CPageSetAudioEffect)
    DECLARE_MESSAGE_MAP()
};

// ---- Subtitle sub-page: code page, sync step, priority and preferred languages ----
class CPageSetSubEtc : public YPropertyPage {
public:
    struct SCodePage {
        const wchar_t* name;
        int codePage;
    };
    CPageSetSubEtc();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The code pages offered after the automatic choice, in list order.
    static const std::array<SCodePage, 17>& CodePages();

protected:
    afx_msg void OnSyncChanged();
    afx_msg void OnSyncSave();
    afx_msg void OnSubType();
    afx_msg void OnPrefer();
    afx_msg void OnPrefer2();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void SelectStoredCodePage();
    YNumEdit m_syncEdit;
    YNumSpinCtrl m_syncSpin;
    bool m_initialised = false;
    DECLARE_DYNCREATE(CPageSetSubEtc)
    DECLARE_MESSAGE_MAP()
};

// ---- Subtitle sub-page: how on-screen messages look and how long they stay ----
class CPageSetMessage : public CFontStylePage {
public:
    CPageSetMessage();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    void ApplyStyle(const SFontStyle& style) override;
    void SetRenderMode(int mode) override;
    void AutoSize(BOOL on) override;
    bool AlphaAdjustable() const override;
    void EditChanged(int id) override;

private:
    DECLARE_DYNCREATE(CPageSetMessage)
};

// ---- Subtitle sub-page: the folders searched for subtitle files ----
class CPageSetSubfolder : public YPropertyPage {
public:
    CPageSetSubfolder();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnAdd();
    afx_msg void OnDelete();
    afx_msg void OnDestroy();

private:
    void ShowFolders();
    std::wstring m_lastFolder;
    DECLARE_DYNCREATE(CPageSetSubfolder)
    DECLARE_MESSAGE_MAP()
};

// ---- Playback sub-page: DVD starting point and languages ----
class CPageSetDVD : public YPropertyPage {
public:
    struct SLanguage {
        int32_t id;
        const wchar_t* name;
    };
    CPageSetDVD();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The language rows in list order, English names.
    static const std::array<SLanguage, 140>& Languages();
    // The name of row `index` in the program's language: Korean names are
    // the system's display names of the languages (the English name where it
    // has none).
    static std::wstring LanguageName(size_t index, bool korean);

protected:
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void FillLists();
    DECLARE_DYNCREATE(CPageSetDVD)
    DECLARE_MESSAGE_MAP()
};

// ---- Filter sub-page: the formats the built-in decoders take, decoding options ----
struct SupCodecList_Element;
class CPageSetCodec : public YPropertyPage {
public:
    CPageSetCodec();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The description of overall row `row` (audio rows first), empty past the table.
    static std::wstring CodecDescription(size_t row);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnSelectAll();
    afx_msg void OnSelectNone();
    afx_msg void OnHelp();
    afx_msg void OnSingleThread();
    afx_msg void OnFrameSkip();
    afx_msg void OnHwDecoding();
    afx_msg void OnHwAdvanced();

private:
    void FillList();
    void CheckAll(bool on);
    SupCodecList_Element* ElementOfRow(int row);
    CListCtrl m_list;
    DECLARE_DYNCREATE(CPageSetCodec)
    DECLARE_MESSAGE_MAP()
};

// ---- Others sub-pages: the playback log, the uninstall guide ----
class CPageSetLog : public YPropertyPage {
public:
    CPageSetLog();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnMakeLog();
    afx_msg void OnDeleteWhenStart();
    afx_msg void OnOpenFolder();
    afx_msg void OnDeleteAll();
    DECLARE_DYNCREATE(CPageSetLog)
    DECLARE_MESSAGE_MAP()
};

class CPageSetUninstall : public YPropertyPage {
public:
    CPageSetUninstall();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The uninstall guide's address from the program's "setting.ini" (key
    // "UNINSTALL_GUIDE" of the language's "URL" section); empty without a
    // web address there.
    static std::wstring GuideAddress();

protected:
    afx_msg void OnGuide();
    DECLARE_DYNCREATE(CPageSetUninstall)
    DECLARE_MESSAGE_MAP()
};

// ---- Others sub-page: the stream cache and the SOCKS proxy of online video ----
class CPageSetOnline : public YPropertyPage {
public:
    // A place the cache file can go: a folder and its free space.
    struct SDriveInfo {
        std::wstring drive; // a folder without the trailing '/' (the cache folder, or a mount point)
        int32_t freeKilobytes;
    };
    CPageSetOnline();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The places offered: the per-user cache folder first, then the local
    // file systems the user can write, each with its free space.
    static std::vector<SDriveInfo> FindDrives();
    const std::vector<SDriveInfo>& Drives() const { return m_drives; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnSelectionChanged();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void FillLists();
    void UpdateControls();
    // Writes the exchanged members into the settings.
    void Store();
    std::vector<SDriveInfo> m_drives;
    // The data-exchange members: the rows of the five lists (-1 for none) and
    // the four proxy fields.
    int m_cacheTypeRow = -1;
    int m_memoryRow = -1;
    int m_fileRow = -1;
    int m_driveRow = -1;
    int m_proxyRow = 0;
    std::wstring m_server;
    int m_port = 0;
    std::wstring m_user;
    std::wstring m_password;
    DECLARE_DYNCREATE(CPageSetOnline)
    DECLARE_MESSAGE_MAP()
};

// ---- Others sub-page: subtitles read aloud ----
class CTextToSpeech;
class CPageSetAccessibility : public YPropertyPage {
public:
    CPageSetAccessibility();
    ~CPageSetAccessibility() override;
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);

private:
    void UpdateEnabling();
    std::unique_ptr<CTextToSpeech> m_speech;
    DECLARE_DYNCREATE(CPageSetAccessibility)
    DECLARE_MESSAGE_MAP()
};

// ---- Audio sub-page: the DSP plug-in and its module ----
class CPlugin_dsp;
class CPageSetAudioPlugin : public YPropertyPage {
public:
    CPageSetAudioPlugin();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The full paths of the listed plug-ins; the first, "(Disable)", is empty.
    const std::vector<std::wstring>& PluginPaths() const { return m_paths; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void Scan(const std::wstring& currentPath);
    void FillModules(int selection);
    void LoadSelected(int module);
    void Browse();
    void Configure();
    std::vector<std::wstring> m_paths;
    int m_foreignPlugins = 0; // plug-ins the last scan found outside the plug-in folder
    CPlugin_dsp* m_plugin = nullptr; // the main window's
    DECLARE_DYNCREATE(CPageSetAudioPlugin)
    DECLARE_MESSAGE_MAP()
};

// ==== Association, input and filter pages ====
// Their dialog templates.
void RegisterAssociationInputFilterTemplates();
// A check box whose text is longer than a line shows it in a wrapping label
// beside it: the translated text moves from the box to the label.
void MoveCheckTextToLabel(CWnd* page, int boxId, int labelId);

// ---- File Types ----
class CPageSetAssoc : public YPropertyPage {
public:
    CPageSetAssoc();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    bool Changed() const { return m_bChanged; }

protected:
    afx_msg void OnDestroy();
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnSelectAll();
    afx_msg void OnSelectNone();
    afx_msg void OnAssocUpdate();
    afx_msg void OnNotUseJumpingList();
    afx_msg void OnDeleteJumpingList();
    afx_msg void OnAssocUi();

private:
    void CheckAll(bool on);
    CListCtrl m_list;
    std::wstring m_programPath;
    bool m_bChanged = false;
    DECLARE_DYNCREATE(CPageSetAssoc)
    DECLARE_MESSAGE_MAP()
};

// ---- Mouse ----
class CPageSetMouseCustom : public YPropertyPage {
public:
    CPageSetMouseCustom();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnNoDoubleClick();
    afx_msg void OnHideCursorAlways();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void FillBoxes();
    DECLARE_DYNCREATE(CPageSetMouseCustom)
    DECLARE_MESSAGE_MAP()
};

// ---- Keyboard ----
class CCustomKeySet;
namespace Yul {
class YXmp;
class YXmpData;
} // namespace Yul

// The editor of one shortcut (a modal dialog).
class CDlgCustomAdd : public CDialog {
public:
    explicit CDlgCustomAdd(CWnd* parent);
    ~CDlgCustomAdd() override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    static void RegisterTemplate();

    CCustomKeySet* m_pKeySet = nullptr;
    bool m_bEditMode = false;
    WORD m_wVirtualKey = 0;
    WORD m_wModifiers = 0;
    std::wstring m_sKeyText;
    std::wstring m_sCommandName;
    std::wstring m_sDescription;

protected:
    afx_msg void OnCommandChosen();
    afx_msg void OnSpecialKeyChosen();
    afx_msg void OnTimer(UINT_PTR id);

private:
    std::unique_ptr<Yul::YXmp> m_document;
    Yul::YXmpData* m_commands = nullptr;
    std::vector<std::pair<std::wstring, std::wstring>> m_descToCommand;
    DECLARE_MESSAGE_MAP()
};

class CPageSetKeyboardCustom : public YPropertyPage {
public:
    CPageSetKeyboardCustom();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    CCustomKeySet* KeySet() const { return m_pKeySet; }

protected:
    afx_msg void OnAdd();
    afx_msg void OnModify();
    afx_msg void OnDelete();
    afx_msg void OnOpenFolder();
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void FillColumns();
    void FillRows();
    int SelectedRow() const;
    CListCtrl m_list;
    CCustomKeySet* m_pKeySet = nullptr;
    DECLARE_DYNCREATE(CPageSetKeyboardCustom)
    DECLARE_MESSAGE_MAP()
};

// ---- Disable Filters ----
class CPageSetFilterBlacklist : public YPropertyPage {
public:
    CPageSetFilterBlacklist();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnBlockYvf();
    afx_msg void OnBlockYaf();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void FillList();
    CListCtrl m_list;
    DECLARE_DYNCREATE(CPageSetFilterBlacklist)
    DECLARE_MESSAGE_MAP()
};

// ---- Source Filter ----
class CPageSetFilter : public YPropertyPage {
public:
    CPageSetFilter();
    int GetDialogId() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnIndexRebuild();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    void FillList();
    CListCtrl m_list;
    DECLARE_DYNCREATE(CPageSetFilter)
    DECLARE_MESSAGE_MAP()
};

// ---- Advanced Settings (the user's filter list) ----
struct SFilter;
class CPageSetFilterAdvance : public YPropertyPage {
public:
    CPageSetFilterAdvance();
    ~CPageSetFilterAdvance() override;
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnAddFilter();
    afx_msg void OnDeleteFilter();
    afx_msg void OnUp();
    afx_msg void OnDown();
    afx_msg void OnLoadType(UINT id);
    afx_msg void OnRender(UINT id);
    afx_msg void OnSelChange();
    afx_msg void OnDoubleClick();
    afx_msg void OnMeritChanged();
    afx_msg void OnDropFiles(HDROP drop);
    afx_msg void OnDestroy();

private:
    void AddOwnedRecord(std::unique_ptr<SFilter> record);
    SFilter* RecordOfRow(int row) const;
    void MoveRow(int from, int to);
    void ReadRadios();
    void WriteRadios();
    void RefreshEnabled();

    CCheckListBox m_list;
    CHexEdit m_merit;
    std::vector<std::unique_ptr<SFilter>> m_records; // the working list; rows carry positions here
    int m_renderChoice = -1;
    int m_loadTypeChoice = -1;
    SFilter* m_current = nullptr;
    DECLARE_DYNCREATE(CPageSetFilterAdvance)
    DECLARE_MESSAGE_MAP()
};


// ---- General: skin, logo and easy-browser pages ----

// Skins and logos: the shipped ones are in the program folder, the user's own
// in the per-user mirror, whose copy of a name is the one the player loads.
namespace prefs_skin_logo {
// The folders ("SKINS", "LOGOS") with a trailing '/': in the program folder
// (as spelled on disk when it exists) and in the mirror (not created).
std::wstring ProgramFolderOf(const std::wstring& name);
std::wstring UserFolderOf(const std::wstring& name);
// The folder a file of that name is read from: the mirror's when it has the
// name (any case), else the program folder's; with the name's spelling on disk.
std::wstring ReadPathOf(const std::wstring& folderName, const std::wstring& fileName);
// A name that stays inside its folder: not empty, no '/', not "." or "..".
bool IsPlainName(const std::wstring& name);
// Copies `source` into the mirror's folder as `name`, replacing a file of that
// name through a temporary file and a rename (a failed copy leaves the old
// file whole). False for a name that is not plain or when the copy fails.
bool CopyIntoUserFolder(const std::wstring& source, const std::wstring& folderName, const std::wstring& name);
// Deletes the user's copy of `name`; false when the mirror has no such file
// (a shipped file, a folder) or the deletion fails.
bool DeleteUserFile(const std::wstring& folderName, const std::wstring& name);
// "This skin / logo cannot be deleted.": no buttons, gone after a second.
void ShowCannotDelete(HWND owner);
// Selects, focuses and shows row `row` of a list view (the last row when past
// the end; nothing for an empty list).
void SelectRowAtOrLast(CListCtrl& list, int row);
} // namespace prefs_skin_logo

class CPageSetSkin : public YPropertyPage {
public:
    // The configured address of the skin site (setting.ini), empty when none.
    static std::wstring SkinPageAddress();
    CPageSetSkin();
    ~CPageSetSkin() override;
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnAddSkin();
    afx_msg void OnDeleteSkin();
    afx_msg void OnRandomSkin();
    afx_msg void OnBorderless();
    afx_msg void OnOpenSkinFolder();
    afx_msg void OnOpenSkinPage();
    afx_msg void OnColorThemeChosen();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    afx_msg void OnDestroy();

private:
    // A listed skin and the folder it was found in.
    struct SSkinRow {
        SSkinListItem item;
        std::wstring folder;
    };
    void BuildColumns();
    void FillSkinList();
    void FillColorThemes();
    void ShowSkinInfo(const std::wstring& path, const std::wstring& descriptionFile);
    void ShowCurrentSkinInfo();
    SSkinRow* RowData(int row) const;
    bool IsCurrentSkin(const SSkinListItem& item) const;

    CListCtrl m_list;
    std::list<SSkinRow> m_skins;
    bool m_initialised = false;
    DECLARE_DYNCREATE(CPageSetSkin)
    DECLARE_MESSAGE_MAP()
};

class CPageSetLogo : public YPropertyPage {
public:
    CPageSetLogo();
    ~CPageSetLogo() override;
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();
    // The drawing mode the main window gets for a layout and the smoothing switch.
    static int DrawingMode(int logoType, int interpolation);

protected:
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnAddLogo();
    afx_msg void OnDeleteLogo();
    afx_msg void OnLayout();
    afx_msg void OnAutoColor();
    afx_msg void OnApplyAndShow();
    afx_msg void OnColorSwatch();
    afx_msg void OnOpenLogoFolder();
    afx_msg void OnOpenLogoPage();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    afx_msg void OnDestroy();

private:
    void BuildColumn();
    void FillLogoList();
    void SetControlsFromSettings();
    void UpdateEnabling();
    void ApplyLogo();
    int LayoutIndex() const;

    CListCtrl m_list;
    YColorStatic m_swatch;
    bool m_initialised = false;
    DECLARE_DYNCREATE(CPageSetLogo)
    DECLARE_MESSAGE_MAP()
};

class CPageSetNavigator : public YPropertyPage {
public:
    CPageSetNavigator();
    int GetDialogId() override;
    void Apply() override;
    BOOL OnInitDialog() override;
    static void RegisterTemplate();

protected:
    afx_msg void OnStartFolder();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    afx_msg void OnDestroy();

private:
    void FillListsFromSettings();
    std::wstring m_startFolder;
    DECLARE_DYNCREATE(CPageSetNavigator)
    DECLARE_MESSAGE_MAP()
};
