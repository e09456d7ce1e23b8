#pragma once
// The preferences window: a column of seven category buttons drawn by a skin
// window (the program folder's "SettingSkin"), and one property sheet per
// category whose tabs are that category's pages.
//
// Pages read CGlobalSetting directly and store a value either at once (often
// through the main window, which passes it on to what is playing) or in their
// Apply. Nothing is undone: every way of closing keeps what the pages stored,
// and the opener then saves the settings.

#include "skin/YXWindowMain.h"
#include "skin/controls/YPropertyPage.h"

#include "platform/ui/AfxWin.h"

#include <array>
#include <memory>
#include <vector>

class YXConButton;

inline constexpr int kSettingCategoryCount = 7;
// Result codes of the modal run that the opener acts on.
inline constexpr int kSettingResultResetKeepBookmarks = 256;
inline constexpr int kSettingResultWizard = 257;
inline constexpr int kSettingResultResetRemoveBookmarks = 258;

// One category's sheet: it keeps its own list of pages in insertion order and
// owns them; destroying it destroys (and so applies) and deletes every page.
class CSettingPropertySheet : public YPropertySheet {
public:
    CSettingPropertySheet(LPCWSTR caption, CWnd* parent);
    ~CSettingPropertySheet() override;
    void AddPage(CPropertyPage* page);
    BOOL DestroyWindow() override;
    BOOL OnInitDialog() override;
    const std::vector<CPropertyPage*>& Pages() const { return m_settingPages; }

protected:
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);

private:
    std::vector<CPropertyPage*> m_settingPages;
    DECLARE_MESSAGE_MAP()
};

class CSettingDlgMain : public CDialog {
public:
    enum { IDD = 225 };
    explicit CSettingDlgMain(CWnd* owner);
    ~CSettingDlgMain() override;

    // The category and page to open with; -1 for those current when the
    // window last closed. The opener sets them before the dialog runs.
    int m_nRequestCategory = -1;
    int m_nRequestPage = -1;

    BOOL OnInitDialog() override;
    // Shows category `index` (0-6; anything else is refused and answers false).
    bool SelectCategory(int index);
    // Apply on every page that has a window, then the settings are saved.
    void ApplyAllPages();
    // The backup of the settings key to a registry script; always 0.
    int ExportSettingsToReg();

    int CurrentCategory() const { return m_nCurCategory; }
    CSettingPropertySheet* Sheet(int index) const;
    YXConButton* CategoryButton(int index) const;
    YXWindowMain& CategorySkin() { return m_skinWnd; }

    // The pages of a category in tab order, newly made (owned by the caller).
    static std::vector<CPropertyPage*> MakeCategoryPages(int index);
    // The command ids of the category buttons, in category order.
    static const std::array<int, kSettingCategoryCount>& CategoryCommandIds();
    // Registers the dialog templates of the frame and of every page.
    static void RegisterTemplates();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg LRESULT OnLanguageChanged(WPARAM, LPARAM);
    void OnResetSettings();
    void OnSettingWizard();

private:
    void LoadCategorySkin();
    void RefreshCategoryTexts();
    void CreateCategorySheet(int index);
    RECT ChildRect(int controlId) const;

    YXWindowMain m_skinWnd;
    std::array<std::unique_ptr<CSettingPropertySheet>, kSettingCategoryCount> m_sheets;
    int m_nCurCategory = 0;
    std::array<YXConButton*, kSettingCategoryCount> m_buttons{};
    DECLARE_MESSAGE_MAP()
};

// The open preferences window, null while none is open.
inline CSettingDlgMain* g_pSettingDlgMain = nullptr;

// The caption of the frame's message boxes: the product name in the
// language in effect.
std::wstring SettingMessageCaption();

// Merges a settings backup (a script the backup command wrote) into the
// settings key, which the next start loads; nothing changes when the file is
// no such backup. `message` tells the user the outcome.
bool RestoreSettingsBackup(const std::wstring& path, std::wstring& message);

// After a language load: the open preferences window, its sheets and pages
// are translated again, and each of them and the main window get
// WM_LANGUAGECHANGED to refill their lists.
void BroadcastLanguageChange();
