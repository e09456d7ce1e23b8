// The common dialogs: open and save file names, the folder browser and the
// colour chooser, over Qt's dialogs (or a test's scripted answers), with the
// Windows structures' conventions for filters, multiple selections, buffer
// sizes and errors.

#include "platform/ui/Scripting.h"
#include "platform/ui/UiInternal.h"
#include "platform/ui/WinCommonDialogs.h"
#include "platform/user/QtBackend.h"

#include "platform/com/ComRuntime.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include <cstring>

namespace vek::ui::detail {
namespace {

thread_local DWORD t_error = 0;

// The size a file dialog asks for: room for the names and the size, type and
// date columns of its detail view.
constexpr int kFileDialogWidth = 860;
constexpr int kFileDialogHeight = 540;

std::vector<std::pair<std::wstring, std::wstring>> ParseFilter(LPCWSTR filter) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    if (!filter) return out;
    const wchar_t* p = filter;
    while (*p) {
        std::wstring desc = p;
        p += desc.size() + 1;
        if (!*p) break;
        std::wstring pat = p;
        p += pat.size() + 1;
        out.emplace_back(desc, pat);
    }
    return out;
}

QWidget* OwnerWidget(HWND owner) {
    return owner ? HostWidget(GetAncestor(owner, GA_ROOT)) : nullptr;
}

// A common dialog opens centred on its owner's window (on the screen's work
// area without an owner) at a size that shows its contents (a file list with
// its size, type and date columns), kept on the screen: Qt's own choice put a
// small dialog at the top edge of the screen, over the title bar.
void PlaceCommonDialog(QDialog& dialog, HWND owner, QSize wanted) {
    QRect over;
    RECT r{};
    if (owner && GetWindowRect(GetAncestor(owner, GA_ROOT), &r) && r.right > r.left && r.bottom > r.top)
        over = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    QScreen* screen = over.isValid() ? QGuiApplication::screenAt(over.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (!over.isValid()) over = area;
    QSize size = wanted.expandedTo(dialog.sizeHint());
    // room for the frame the desktop puts round it
    if (area.isValid()) size = size.boundedTo(area.size() * 0.9);
    dialog.resize(size);
    QRect placed(QPoint(0, 0), dialog.size());
    placed.moveCenter(over.center());
    if (area.isValid()) {
        placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() + 1 - placed.width())));
        placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - placed.height())));
    }
    dialog.move(placed.topLeft());
}

// The detail view of a file dialog sizes its size, type and date columns to
// what they hold and gives the names the rest, so that no column is cut.
void ShowFileColumns(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || !tree->header() || tree->header()->count() < 2) return;
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos) return L"";
    return slash == 0 ? L"/" : path.substr(0, slash);
}

// Writes the chosen names into the caller's structure; false with FNERR_BUFFERTOOSMALL.
bool WriteResult(OPENFILENAMEW* ofn, const std::vector<std::wstring>& paths, DWORD filterIndex) {
    std::wstring out;
    WORD offset = 0, ext = 0;
    bool multi = paths.size() > 1 && (ofn->Flags & OFN_ALLOWMULTISELECT);
    if (multi) {
        std::wstring dir = FolderOf(paths[0]);
        out = dir;
        out.push_back(L'\0');
        for (const std::wstring& p : paths) {
            std::wstring name = FolderOf(p) == dir ? p.substr(dir.size() + (dir == L"/" ? 0 : 1)) : p;
            out += name;
            out.push_back(L'\0');
        }
        offset = static_cast<WORD>(std::min<size_t>(dir.size() + 1, 0xFFFF));
    } else {
        out = paths[0];
        size_t slash = out.find_last_of(L'/');
        offset = static_cast<WORD>(slash == std::wstring::npos ? 0 : std::min<size_t>(slash + 1, 0xFFFF));
        size_t dot = out.find_last_of(L'.');
        ext = static_cast<WORD>(dot != std::wstring::npos && dot >= offset ? std::min<size_t>(dot + 1, 0xFFFF)
                                                                             : std::min<size_t>(out.size(), 0xFFFF));
    }
    out.push_back(L'\0');
    // a list that may hold several names always ends with an empty one
    if ((ofn->Flags & OFN_ALLOWMULTISELECT) && !multi) out.push_back(L'\0');
    if (!ofn->lpstrFile || out.size() > ofn->nMaxFile) {
        // the first word tells the size the buffer needs
        if (ofn->lpstrFile && ofn->nMaxFile >= 1)
            ofn->lpstrFile[0] = static_cast<wchar_t>(std::min<size_t>(out.size(), 0xFFFF));
        t_error = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::wmemcpy(ofn->lpstrFile, out.data(), out.size());
    ofn->nFileOffset = offset;
    ofn->nFileExtension = ext;
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::wstring title = multi ? std::wstring() : paths[0].substr(offset);
        CopyOut(title, ofn->lpstrFileTitle, static_cast<int>(ofn->nMaxFileTitle));
    }
    if (filterIndex) ofn->nFilterIndex = filterIndex;
    return true;
}

// A dialog whose caller names no folder opens in the user's home folder, as
// Windows opens the user's own files folder then, and not in the process's
// working folder (which the player keeps at its program folder).
std::wstring UserStartFolder() {
    return QDir::homePath().toStdWString();
}

// The folder a file dialog opens in: the folder of a path given as the
// initial name, else the initial folder, else the user's.
std::wstring FileDialogStartFolder(const vek::ui::testing::FileDialogShown& shown) {
    if (shown.initialName.find(L'/') != std::wstring::npos) return FolderOf(shown.initialName);
    if (!shown.initialDir.empty()) return shown.initialDir;
    return UserStartFolder();
}

// The default extension of a save: added when the name has none.
std::wstring WithDefaultExtension(const std::wstring& path, const OPENFILENAMEW* ofn) {
    if (!ofn->lpstrDefExt || !*ofn->lpstrDefExt) return path;
    size_t slash = path.find_last_of(L'/');
    size_t dot = path.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) return path;
    return path + L"." + ofn->lpstrDefExt;
}

BOOL FileDialog(OPENFILENAMEW* ofn, bool save) {
    t_error = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
        t_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    vek::ui::testing::FileDialogShown shown;
    shown.save = save;
    shown.owner = ofn->hwndOwner;
    shown.title = ofn->lpstrTitle ? ofn->lpstrTitle : L"";
    shown.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : L"";
    shown.initialName = ofn->lpstrFile ? std::wstring(ofn->lpstrFile, wcsnlen(ofn->lpstrFile, ofn->nMaxFile)) : L"";
    shown.filters = ParseFilter(ofn->lpstrFilter);
    shown.filterIndex = ofn->nFilterIndex;
    shown.flags = ofn->Flags;
    shown.startFolder = FileDialogStartFolder(shown);
    std::vector<std::wstring> paths;
    DWORD filterIndex = 0;
    if (auto answer = ScriptedFileDialog(shown)) {
        if (!answer->ok || answer->paths.empty()) return FALSE;
        paths = answer->paths;
        filterIndex = answer->filterIndex;
    } else if (ScriptedOnly() || !IsGuiThreadWithQt()) {
        t_error = CDERR_DIALOGFAILURE;
        return FALSE;
    } else {
        QFileDialog dlg(OwnerWidget(ofn->hwndOwner), QString::fromStdWString(shown.title));
        dlg.setOption(QFileDialog::DontUseNativeDialog, QGuiApplication::platformName() == QLatin1String("offscreen"));
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        if (save)
            dlg.setFileMode(QFileDialog::AnyFile);
        else
            dlg.setFileMode((ofn->Flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !(ofn->Flags & OFN_OVERWRITEPROMPT));
        if (ofn->Flags & OFN_FORCESHOWHIDDEN) dlg.setFilter(dlg.filter() | QDir::Hidden);
        QStringList names;
        for (auto& [desc, pat] : shown.filters) {
            QString p = QString::fromStdWString(pat);
            p.replace(QLatin1Char(';'), QLatin1Char(' '));
            names << QString::fromStdWString(desc) + QStringLiteral(" (") + p + QStringLiteral(")");
        }
        if (!names.isEmpty()) {
            dlg.setNameFilters(names);
            int idx = ofn->nFilterIndex > 0 ? static_cast<int>(ofn->nFilterIndex) - 1 : 0;
            if (idx < names.size()) dlg.selectNameFilter(names[idx]);
        }
        const std::wstring& start = shown.initialName;
        dlg.setDirectory(QString::fromStdWString(shown.startFolder));
        if (!start.empty()) dlg.selectFile(QString::fromStdWString(start.substr(start.find_last_of(L'/') + 1)));
        if (ofn->lpstrDefExt) dlg.setDefaultSuffix(QString::fromStdWString(ofn->lpstrDefExt));
        ShowFileColumns(dlg);
        PlaceCommonDialog(dlg, ofn->hwndOwner, QSize(kFileDialogWidth, kFileDialogHeight));
        int r = 0;
        {
            QtModalScope modal(ofn->hwndOwner);
            r = dlg.exec();
        }
        if (r != QDialog::Accepted) return FALSE;
        for (const QString& f : dlg.selectedFiles()) paths.push_back(f.toStdWString());
        if (paths.empty()) return FALSE;
        filterIndex = static_cast<DWORD>(names.indexOf(dlg.selectedNameFilter()) + 1);
    }
    if (save) paths[0] = WithDefaultExtension(paths[0], ofn);
    if ((ofn->Flags & OFN_FILEMUSTEXIST) && !save) {
        for (const std::wstring& p : paths)
            if (!QFileInfo::exists(QString::fromStdWString(p))) {
                t_error = FNERR_INVALIDFILENAME;
                return FALSE;
            }
    }
    if (!(ofn->Flags & OFN_ALLOWMULTISELECT)) paths.resize(1);
    return WriteResult(ofn, paths, filterIndex) ? TRUE : FALSE;
}

// ---- folder browser ----
struct PathList {
    char magic[4];
    wchar_t path[1];
};

PIDLIST_ABSOLUTE MakePidl(const std::wstring& path) {
    size_t bytes = offsetof(PathList, path) + (path.size() + 1) * sizeof(wchar_t);
    auto* p = static_cast<PathList*>(CoTaskMemAlloc(bytes));
    if (!p) return nullptr;
    std::memcpy(p->magic, "VKID", 4);
    std::wmemcpy(p->path, path.c_str(), path.size() + 1);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(p);
}

const wchar_t* PidlPath(PCIDLIST_ABSOLUTE pidl) {
    auto* p = reinterpret_cast<const PathList*>(pidl);
    if (!p || std::memcmp(p->magic, "VKID", 4) != 0) return nullptr;
    return p->path;
}

// The window the browser's callback talks to.
struct Browser {
    QPointer<QFileDialog> dialog;
    std::wstring selected;
    std::wstring status;
    bool okEnabled = true;
};
thread_local Browser* t_browser = nullptr;

LRESULT CALLBACK BrowserProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Browser* b = t_browser;
    switch (msg) {
    case BFFM_SETSELECTIONW:
        if (b && lParam) {
            std::wstring path = wParam ? reinterpret_cast<LPCWSTR>(lParam)
                                       : (PidlPath(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam))
                                              ? PidlPath(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam))
                                              : L"");
            b->selected = path;
            if (b->dialog) b->dialog->setDirectory(QString::fromStdWString(path));
        }
        return 0;
    case BFFM_SETSTATUSTEXTW:
        if (b && lParam) b->status = reinterpret_cast<LPCWSTR>(lParam);
        return 0;
    case BFFM_ENABLEOK:
        if (b) b->okEnabled = lParam != 0;
        if (b && b->dialog)
            if (auto* box = b->dialog->findChild<QDialogButtonBox*>())
                if (QPushButton* ok = box->button(QDialogButtonBox::Open)) ok->setEnabled(lParam != 0);
        return 0;
    case BFFM_SETOKTEXT:
    case BFFM_SETEXPANDED:
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// The window the callback is handed. Beside a Qt dialog it is a real window
// (not a message-only one), so that the controls the callback makes in it can
// be shown in the dialog (ShowCallbackControls).
HWND MakeBrowserWindow(bool withDialog) {
    static const wchar_t kClass[] = L"VekFolderBrowser";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BrowserProc;
    wc.lpszClassName = kClass;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassExW(&wc);
    return CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, withDialog ? kFileDialogWidth : 0, 0,
                           withDialog ? nullptr : HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Puts the controls the callback made in the browser window (an option check
// box) in a row of the dialog under its file list: the window is sized to
// hold them and its widget goes into the dialog's layout. False when it made none.
bool ShowCallbackControls(HWND browser, QFileDialog& dialog) {
    RECT extent{0, 0, 0, 0};
    bool any = false;
    for (HWND child = GetWindow(browser, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue; // shown once the browser is
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, browser, reinterpret_cast<POINT*>(&r), 2);
        extent.right = std::max(extent.right, r.right);
        extent.bottom = std::max(extent.bottom, r.bottom);
        any = true;
    }
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!any || !grid) return false;
    const int height = extent.bottom + 2;
    MoveWindow(browser, 0, 0, std::max<LONG>(extent.right, kFileDialogWidth / 2), height, FALSE);
    QWidget* widget = vek::user::WidgetForWindow(browser);
    if (!widget || !vek::user::HoldWindowInWidget(browser, &dialog)) return false;
    ShowWindow(browser, SW_SHOWNA);
    widget->setMinimumWidth(extent.right);
    widget->setFixedHeight(height);
    grid->addWidget(widget, grid->rowCount(), 0, 1, grid->columnCount());
    return true;
}

std::wstring DisplayName(const std::wstring& path) {
    if (path == L"/") return path;
    std::wstring p = path;
    while (p.size() > 1 && p.back() == L'/') p.pop_back();
    size_t slash = p.find_last_of(L'/');
    return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

} // namespace

void SetCommDlgError(DWORD error) {
    t_error = error;
}

} // namespace vek::ui::detail

using namespace vek::ui::detail;

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    return FileDialog(ofn, false);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) {
    return FileDialog(ofn, true);
}

DWORD CommDlgExtendedError() {
    return t_error;
}

BOOL ChooseColorW(LPCHOOSECOLORW cc) {
    t_error = 0;
    if (!cc || cc->lStructSize != sizeof(CHOOSECOLORW)) {
        t_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    COLORREF initial = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0);
    vek::ui::testing::ColorShown shown{cc->hwndOwner, initial, cc->Flags};
    if (auto answer = ScriptedColor(shown)) {
        if (!*answer) return FALSE;
        cc->rgbResult = **answer & 0xFFFFFF;
        return TRUE;
    }
    if (ScriptedOnly() || !IsGuiThreadWithQt()) {
        t_error = CDERR_DIALOGFAILURE;
        return FALSE;
    }
    if (cc->lpCustColors)
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) {
            COLORREF c = cc->lpCustColors[i];
            QColorDialog::setCustomColor(i, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    QColorDialog dlg(QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)), OwnerWidget(cc->hwndOwner));
    dlg.setOption(QColorDialog::DontUseNativeDialog, QGuiApplication::platformName() == QLatin1String("offscreen"));
    PlaceCommonDialog(dlg, cc->hwndOwner, QSize());
    int r = 0;
    {
        QtModalScope modal(cc->hwndOwner);
        r = dlg.exec();
    }
    if (cc->lpCustColors)
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) {
            QColor c = QColorDialog::customColor(i);
            cc->lpCustColors[i] = RGB(c.red(), c.green(), c.blue());
        }
    if (r != QDialog::Accepted) return FALSE;
    QColor c = dlg.selectedColor();
    cc->rgbResult = RGB(c.red(), c.green(), c.blue());
    return TRUE;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (!info) return nullptr;
    Browser browser;
    Browser* outer = t_browser;
    t_browser = &browser;
    const auto answer = ScriptedFolder();
    const bool withDialog = !answer && !ScriptedOnly() && IsGuiThreadWithQt();
    HWND helper = info->lpfn ? MakeBrowserWindow(withDialog) : nullptr;
    vek::ui::testing::FolderShown shown{info->hwndOwner, info->lpszTitle ? info->lpszTitle : L"", L"", L"", L""};
    // The root folder, or the user's; the callback may select another at its start.
    const wchar_t* rootPath = info->pidlRoot ? PidlPath(info->pidlRoot) : nullptr;
    shown.startFolder = rootPath ? rootPath : UserStartFolder();
    std::optional<std::wstring> result;
    if (answer) {
        if (helper) info->lpfn(helper, BFFM_INITIALIZED, 0, info->lParam);
        shown.selectedByCallback = browser.selected;
        if (*answer) {
            PIDLIST_ABSOLUTE sel = MakePidl(**answer);
            if (helper) info->lpfn(helper, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(sel), info->lParam);
            CoTaskMemFree(sel);
            if (browser.okEnabled) result = **answer;
        }
    } else if (withDialog) {
        QFileDialog dlg(OwnerWidget(info->hwndOwner), QString::fromStdWString(shown.title));
        dlg.setOption(QFileDialog::DontUseNativeDialog, true); // the callback drives the dialog
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, !(info->ulFlags & BIF_BROWSEINCLUDEFILES));
        browser.dialog = &dlg;
        dlg.setDirectory(QString::fromStdWString(shown.startFolder));
        if (helper) {
            info->lpfn(helper, BFFM_INITIALIZED, 0, info->lParam);
            QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg, [&](const QString& path) {
                PIDLIST_ABSOLUTE sel = MakePidl(path.toStdWString());
                info->lpfn(helper, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(sel), info->lParam);
                CoTaskMemFree(sel);
            });
        }
        shown.selectedByCallback = browser.selected;
        if (helper) ShowCallbackControls(helper, dlg);
        ShowFileColumns(dlg);
        PlaceCommonDialog(dlg, info->hwndOwner, QSize(kFileDialogWidth, kFileDialogHeight));
        int r = 0;
        {
            QtModalScope modal(info->hwndOwner);
            r = dlg.exec();
        }
        if (r == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) result = dlg.selectedFiles().first().toStdWString();
        // The window and its controls go before the dialog that holds their widgets.
        if (helper) DestroyWindow(helper);
        helper = nullptr;
    }
    shown.statusText = browser.status;
    RecordFolder(shown);
    t_browser = outer;
    if (helper) DestroyWindow(helper);
    if (!result) return nullptr;
    if (info->pszDisplayName) CopyOut(DisplayName(*result), info->pszDisplayName, MAX_PATH);
    return MakePidl(*result);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path) {
    const wchar_t* p = PidlPath(pidl);
    if (!p || !path) return FALSE;
    size_t n = wcslen(p);
    if (n >= MAX_PATH) {
        path[0] = 0;
        return FALSE;
    }
    std::wmemcpy(path, p, n + 1);
    return TRUE;
}

PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path) {
    if (!path || !*path) return nullptr;
    return MakePidl(path);
}

void ILFree(PIDLIST_ABSOLUTE pidl) {
    if (pidl) CoTaskMemFree(pidl);
}
