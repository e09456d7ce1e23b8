// The class library's file and colour dialogs over the common dialogs.
#include "platform/ui/AfxDlgs.h"

#include <algorithm>
#include <cwchar>

namespace {

// Room for 1040 characters, terminator included. A multiple selection has to fit as well, with the
// folder and each chosen name sharing the one buffer.
constexpr DWORD kFileBufferChars = 260 * 4;

// The slash is dropped unless it is the root: "/home/a.txt" gives "/home", "/a.txt" gives "/", and
// a bare "a.txt" gives an empty string.
std::wstring FolderPart(const std::wstring& path) {
    size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos) return L"";
    return slash == 0 ? L"/" : path.substr(0, slash);
}

// An absolute name wins over the folder, and an empty part leaves the other unchanged. A slash is
// added only where dir lacks one, so "/" and "a" give "/a", not "//a".
std::wstring JoinPath(const std::wstring& dir, const std::wstring& name) {
    if (dir.empty() || name.empty() || name[0] == L'/') return name.empty() ? dir : name;
    return dir.back() == L'/' ? dir + name : dir + L"/" + name;
}

} // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog) {
    m_fileBuffer.assign(kFileBufferChars, L'\0');
    if (lpszFileName) {
        // A longer initial name is cut to 1039 characters, so the last zero of the buffer stays as
        // its terminator.
        size_t n = std::min<size_t>(std::wcslen(lpszFileName), m_fileBuffer.size() - 1);
        std::wmemcpy(m_fileBuffer.data(), lpszFileName, n);
    }
    if (lpszDefExt) m_defExt = lpszDefExt;
    if (lpszFilter) {
        // "Text|*.txt|All|*.*||": the bars become the structure's separators
        m_filter = lpszFilter;
        std::replace(m_filter.begin(), m_filter.end(), L'|', L'\0');
        // The filter list must end in two zeros. This one and the terminator behind c_str() supply
        // them even if the caller left out the closing bars.
        m_filter.push_back(L'\0');
    }
    m_fileTitle.assign(260, L'\0');
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    // The structure points straight into this object's strings, so they are filled first and must
    // not be resized or replaced while m_ofn is in use.
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileBuffer.size());
    m_ofn.lpstrFileTitle = m_fileTitle.data();
    m_ofn.nMaxFileTitle = static_cast<DWORD>(m_fileTitle.size());
    m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The owner has to be a top-level window, so a parent that is a child control is swapped for
    // its root.
    m_ofn.hwndOwner = parent ? ::GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    // a caller may have set its own buffer (for a long multiple selection)
    BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    // The system call returns zero for a failure as well as for a cancel, so both arrive as
    // IDCANCEL.
    return ok ? IDOK : IDCANCEL;
}

std::wstring CFileDialog::GetPathName() const {
    if (!m_ofn.lpstrFile) return L"";
    std::wstring first = m_ofn.lpstrFile;
    // a multiple selection starts with the folder: the first file's path then
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.nFileOffset > first.size()) {
        // Files a and b in /d are stored as "/d", zero, "a", zero, "b". The offset 3 then exceeds
        // the folder's length 2, and the first name starts one past its terminator. A single
        // "/d/a" has offset 3 but length 4 and skips this branch.
        const wchar_t* name = m_ofn.lpstrFile + first.size() + 1;
        return *name ? JoinPath(first, name) : first;
    }
    return first;
}

std::wstring CFileDialog::GetFileName() const {
    std::wstring path = GetPathName();
    size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Only the last dot counts and it is not returned: "a.tar.gz" gives "gz" here and "a.tar" from
// GetFileTitle.
std::wstring CFileDialog::GetFileExt() const {
    std::wstring name = GetFileName();
    size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? L"" : name.substr(dot + 1);
}

std::wstring CFileDialog::GetFileTitle() const {
    std::wstring name = GetFileName();
    size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring CFileDialog::GetFolderPath() const {
    if (!m_ofn.lpstrFile) return L"";
    std::wstring first = m_ofn.lpstrFile;
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.nFileOffset > first.size()) return first;
    return FolderPart(first);
}

CFileDialog::POSITION CFileDialog::GetStartPosition() const {
    if (!m_ofn.lpstrFile || !*m_ofn.lpstrFile) return 0;
    // A position is the address of a string inside the buffer, so it loses its meaning once the
    // buffer is replaced or refilled.
    return reinterpret_cast<POSITION>(m_ofn.lpstrFile);
}

// Returns one path per call and moves pos on, to 0 after the last. With "/d", "a", "b" in the
// buffer, the first call skips the folder and returns "/d/a", the second returns "/d/b" and ends
// the walk.
std::wstring CFileDialog::GetNextPathName(POSITION& pos) const {
    const wchar_t* at = reinterpret_cast<const wchar_t*>(pos);
    if (!at || !m_ofn.lpstrFile) {
        pos = 0;
        return L"";
    }
    const wchar_t* buffer = m_ofn.lpstrFile;
    const wchar_t* end = buffer + m_ofn.nMaxFile;
    if (at == buffer) {
        size_t first = std::wcslen(buffer);
        // one file: the buffer holds its whole path
        if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) || buffer + first + 1 >= end || buffer[first + 1] == L'\0') {
            pos = 0;
            return buffer;
        }
        at = buffer + first + 1;
    }
    std::wstring name = at;
    const wchar_t* next = at + name.size() + 1;
    pos = (next < end && *next) ? reinterpret_cast<POSITION>(next) : 0;
    return JoinPath(buffer, name);
}

// ---- colour dialog ----

COLORREF* CColorDialog::GetSavedCustomColors() {
    // One array serves all colour dialogs in the process, so custom colours picked in one are
    // offered again in the next. It starts out white.
    static COLORREF colors[16] = {RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                  RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                  RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                  RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
    return colors;
}

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd) : CCommonDialog(pParentWnd) {
    m_cc.lStructSize = sizeof(CHOOSECOLORW);
    m_cc.lpCustColors = GetSavedCustomColors();
    m_cc.Flags = dwFlags;
    m_cc.rgbResult = clrInit;
    // Black is 0 and therefore does not set the flag; the caller's own flags then decide.
    if (clrInit != 0) m_cc.Flags |= CC_RGBINIT;
}

INT_PTR CColorDialog::DoModal() {
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    m_cc.hwndOwner = parent ? ::GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    return ::ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
}
