#pragma once
// The modal image-output dialog: a gallery of single frames (first page) or
// one thumbnail sheet (second page) of the media open in the player, made by
// the two makers on a graph wrapper that borrows the player's graph. The
// makers report on their worker thread; the dialog posts those reports to
// itself and updates its controls on its own thread. It asks the
// existing-files question on its own thread too, while the worker waits. The
// dialog ends only when no job runs (a close during a job cancels it and
// closes when the job has ended).

#include "common/BackgroundWork.h"
#include "dialogs/GalleryMaker.h"
#include "dialogs/SnapshotMaker.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/MultiTabCtrl.h"
#include "skin/controls/YFontCombo.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CGraphMain;
class CGlobalSetting;

// What the dialog asks of the main window; by default its control interface.
struct GalleryDialogHost {
    std::function<std::wstring()> currentMediaPath;
    // The SAMI file of the media's subtitle, answered at once or later on the
    // dialog's thread (see IBaseWndControl::GetSubtitlePathForMediaLater).
    std::function<std::shared_ptr<Yul::BackgroundWork>(std::function<void(const std::wstring&)> answer)>
        currentSubtitlePath;
    std::function<SIZE()> videoSize;
    std::function<std::wstring(HWND owner, const std::wstring& start, const std::wstring& title)> browseForFolder;
    std::function<void(const std::wstring& folder)> openFolder;
};
GalleryDialogHost& TheGalleryDialogHost();
void ResetGalleryDialogHost();

// Media-format codes that give no image output.
bool GalleryFormatSupported(int code);
// The label text of a file name that must fit `fits`: "head...tail", losing
// characters from the middle.
std::wstring ShortenForLabel(const std::wstring& text, const std::function<bool(const std::wstring&)>& fits);

class DlgTabGallery : public CDialog {
public:
    enum { IDD = 253 };
    explicit DlgTabGallery(CGlobalSetting& setting, CWnd* parent = nullptr);
    static void RegisterTemplate();
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnModeClicked();
    void OnNumberChanged();
    void OnRatioChanged();
    int CheckedMode() const;
    void Store();
    void Lock(bool lock);
    DECLARE_MESSAGE_MAP()

private:
    CGlobalSetting& m_setting;
    std::vector<std::pair<int, BOOL>> m_saved;
    bool m_updating = false;
};

class DlgTabSnapshot : public CDialog {
public:
    enum { IDD = 254 };
    explicit DlgTabSnapshot(CGlobalSetting& setting, CWnd* parent = nullptr);
    static void RegisterTemplate();
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnPerRowChanged();
    void OnRowsChanged();
    void OnTotalChanged();
    void OnWidthChanged();
    void OnWidthLeft();
    void OnFontSizeChanged();
    void OnSizeStep();
    void ApplyWidthRule();
    void DeriveFontSize();
    int Number(int id) const;
    void SetNumber(int id, int value);
    void Store();
    void Lock(bool lock);
    YFontCombo m_fontList;
    int m_maxPerRow = 15;
    DECLARE_MESSAGE_MAP()

private:
    bool Empty(int id) const;
    void SetSpin(int spinId, int value);
    CGlobalSetting& m_setting;
    std::vector<std::pair<int, BOOL>> m_saved;
    bool m_fontsFilled = false;
    int m_guard = 0;
};

class DlgGalleryAndSnapshot : public CDialog, public GalleryMakerListener {
public:
    enum { IDD = 252 };
    // Both makers borrow `graph` (the player's current graph object).
    DlgGalleryAndSnapshot(CGraphMain* graph, CWnd* parent = nullptr);
    DlgGalleryAndSnapshot(CGraphMain* graph, CGlobalSetting& setting, CWnd* parent);
    ~DlgGalleryAndSnapshot() override;
    static void RegisterTemplate();

    // The player's media as the dialog's item. A network address is probed
    // once the dialog shows, on a thread of its own (the probe downloads a
    // copy): the pages come when it answers, and closing the dialog drops it.
    void LoadMediaInfo();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnClose();
    void OnStart();
    void OnCloseButton();
    void OnSaveLocation();
    void OnChooseFolder();
    void OnOpenFolder();
    void OnTabChanging(NMHDR*, LRESULT* result);
    void OnTabChanged(NMHDR*, LRESULT* result);
    LRESULT OnMakerReport(WPARAM kind, LPARAM value);
    LRESULT OnAsk(WPARAM, LPARAM request);
    LRESULT OnCloseSnapshotDialog(WPARAM, LPARAM);

    // Listener: called on the worker thread; posts to the dialog.
    void OnPrepare(int total) override;
    void OnProgress(int count, bool itemStarted) override;
    void OnFinish(int result) override;

    bool Running() const;
    void AddMediaItem(const std::wstring& path, int formatCode);
    // The item's subtitle, once its SAMI file is known.
    void OnSubtitlePath(const std::wstring& subtitle);
    // The rest of the dialog's set-up once it has its item.
    void ShowMediaItems();
    GalleryBase* CurrentMaker() const { return m_current; }
    void StoreSettings();

    std::list<GalleryMediaItem> items;
    // The network media still to probe, and the probe under way.
    std::wstring m_pendingMediaPath;
    std::shared_ptr<Yul::BackgroundWork> m_mediaCheck;
    // The subtitle's SAMI file still being made for the item.
    std::shared_ptr<Yul::BackgroundWork> m_subtitleLookup;
    int initialTab = 0;
    bool closeWhenFinished = false;
    CMultiTabCtrl m_tab;
    CComboBox m_format;
    CProgressCtrl m_progress;
    DlgTabGallery m_gallery;
    DlgTabSnapshot m_snapshot;
    std::unique_ptr<SnapshotMaker> m_sheetMaker;
    std::unique_ptr<GalleryMaker> m_galleryMaker;
    DECLARE_MESSAGE_MAP()

private:
    void Lock(bool lock);
    void SelectMaker(int tab);
    CGlobalSetting& m_setting;
    GalleryBase* m_current = nullptr;
    std::vector<std::pair<int, BOOL>> m_saved;
    bool m_pagesMade = false;
    // The window the workers report to; cleared before the makers are ended.
    std::atomic<HWND> m_reportWindow{nullptr};
};
