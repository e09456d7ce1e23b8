// The install and update dialogs.

#include "vektvstrm/StrmDialogs.h"

#include "vektvstrm/StreamerRuntime.h"
#include "vektvstrm/StrmLanguage.h"
#include "vektvstrm/StrmMessageDlg.h"
#include "vektvstrm/StrmPictures.h"

#include "online/browser/WebBrowserWnd.h"
#include "platform/com/ComRuntime.h"
#include "platform/gdi/WinGdi.h"
#include "platform/ui/WinControls.h"

#include <cwchar>
#include <map>
#include <mutex>

namespace vektvstrm {

namespace strm_dialogs {

// Asks the user whether to install or update, with one shared dialog body and three descriptions
// of control IDs and text keys. RunStreamerDialog picks the class for an update kind and runs it
// modally; the constructor hands over an in-code template, and OnInitDialog then adds translated
// texts, a picture and an embedded page. The title control is subclassed so that it draws itself
// in its own font and colour. The title and placeholder IDs in a description must match the first
// and last IDs of its template.
constexpr StrmDialogKind kInstallKind{kDlgInstallTemplate,
                                      1007,
                                      1012,
                                      L"TEXT_URL_INFO_INSTALL",
                                      L"TEXT_MESSAGE_INSTALL_CANCEL",
                                      L"TEXT_MESSAGE_INSTALL_CANCEL_EXIT"};
constexpr StrmDialogKind kMajorKind{kDlgUpdateMajorTemplate,
                                    1013,
                                    1018,
                                    L"TEXT_URL_INFO_UPDATE_MAJOR",
                                    L"TEXT_MESSAGE_UPDATE_MAJOR_CANCEL",
                                    L"TEXT_MESSAGE_UPDATE_MAJOR_CANCEL_EXIT"};
constexpr StrmDialogKind kMinorKind{kDlgUpdateMinorTemplate,
                                    1006,
                                    1001,
                                    L"TEXT_URL_INFO_UPDATE_MINOR",
                                    L"TEXT_MESSAGE_UPDATE_MINOR_CANCEL",
                                    L"TEXT_MESSAGE_UPDATE_MINOR_CANCEL_EXIT"};

// Both arrays follow the order of the items in MakeTemplate, not the order on screen: the fourth
// text sits at y 81, below the fifth at y 64.
struct TemplateTexts {
    int ids[6]; // title, line 1, line 2, line 4, line 3, placeholder
    const wchar_t* texts[5];
};

const wchar_t kCaption[] = L"벡TV 스트리머";
const wchar_t kInstallTitle[] = L"벡TV 스트리머 프로그램 설치 안내";
const wchar_t kLineAsk[] = L"프로그램을 설치하시겠습니까?";
const wchar_t kLineViewing[] = L"시청을 위해서는 벡TV 스트리머 프로그램을";
const wchar_t kLineMust[] = L"설치하셔야 합니다.";

DialogTemplate MakeTemplate(const TemplateTexts& t) {
    DialogTemplate d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    d.cx = 326;
    d.cy = 213;
    d.caption = kCaption;
    d.fontFace = L"MS Shell Dlg";
    d.pointSize = 8;
    const DWORD child = WS_CHILD | WS_VISIBLE;
    d.items = {
        {WC_BUTTONW, L"예(&Y)", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 215, 192, 50, 14, 0},
        {WC_BUTTONW, L"아니요(&N)", IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 0, 271, 192, 50, 14, 0},
        {WC_STATICW, L"", -1, child | SS_BITMAP, 0, 6, 5, 127, 178, 0},
        {WC_BUTTONW, L"", -1, child | BS_GROUPBOX, 0, 139, 1, 181, 183, 0},
        {WC_STATICW, t.texts[0], t.ids[0], child | SS_LEFT, 0, 151, 14, 161, 15, 0},
        {WC_STATICW, t.texts[1], t.ids[1], child | SS_LEFT, 0, 150, 36, 159, 11, 0},
        {WC_STATICW, t.texts[2], t.ids[2], child | SS_LEFT, 0, 150, 50, 159, 11, 0},
        {WC_STATICW, t.texts[3], t.ids[3], child | SS_LEFT, 0, 150, 81, 159, 11, 0},
        {WC_STATICW, t.texts[4], t.ids[4], child | SS_LEFT, 0, 150, 64, 159, 12, 0},
        {WC_STATICW, L"", t.ids[5], WS_CHILD | SS_SUNKEN, 0, 147, 96, 166, 80, 0},
    };
    return d;
}

const std::map<int, DialogTemplate>& Templates() {
    // Built on first use and not changed afterwards, so the pointers that StrmDialogTemplate
    // returns stay valid while the program runs.
    static const std::map<int, DialogTemplate> templates = {
        {kDlgInstallTemplate,
         MakeTemplate({{1007, 1008, 1009, 1011, 1010, 1012},
                       {kInstallTitle, L"벡TV의 일부 서비스나 HQ+이상의 영상", kLineViewing, kLineAsk, kLineMust}})},
        {kDlgUpdateMinorTemplate,
         MakeTemplate({{1006, 1002, 1003, 1005, 1004, 1001},
                       {kInstallTitle, L"벡TV 스트리머 프로그램 업데이트", kLineViewing, kLineAsk, kLineMust}})},
        {kDlgUpdateMajorTemplate,
         MakeTemplate({{1013, 1014, 1015, 1017, 1016, 1018},
                       {L"벡TV 스트리머 프로그램 업데이트", L"벡TV 스트리머 프로그램이 새로 업데이트", L"되었습니다.",
                        kLineAsk, L""}})},
    };
    return templates;
}

// The picture shares ID -1 with the group box, so it is found by style instead. The window class
// is not looked at; this works because the button types in the template have other values in the
// masked bits than SS_BITMAP.
HWND FindPictureControl(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) return child;
    return nullptr;
}

} // namespace strm_dialogs

const DialogTemplate* StrmDialogTemplate(int templateId) {
    const auto& templates = strm_dialogs::Templates();
    auto it = templates.find(templateId);
    return it == templates.end() ? nullptr : &it->second;
}

// ---- CTitleStatic ----

BEGIN_MESSAGE_MAP(CTitleStatic, CStatic)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CTitleStatic::CTitleStatic() = default;
CTitleStatic::~CTitleStatic() = default;

// Runs when the dialog attaches the control. The new font starts as a copy of the current one and
// differs in face, height and weight; if a step fails, the control keeps the font it had.
void CTitleStatic::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    HFONT current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (!current) return;
    LOGFONTW description{};
    if (!GetObjectW(current, sizeof description, &description)) return;
    std::wcsncpy(description.lfFaceName, L"돋움", LF_FACESIZE - 1);
    description.lfHeight = 15;
    description.lfWeight = 600;
    if (!m_font.CreateFontIndirect(&description)) return;
    // Remembered so that OnDestroy can hand it back; WM_SETFONT passes a handle and leaves its
    // ownership where it was.
    m_previousFont = current;
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_font)), TRUE);
}

BOOL CTitleStatic::OnEraseBkgnd(CDC*) {
    return TRUE; // the dialog's background shows through
}

void CTitleStatic::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    if (!dc) return;
    std::wstring text;
    GetWindowText(text);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    RECT area{client.left, 0, client.right, client.bottom - client.top};
    // Each window has its own surface here: what lies behind the title is the
    // dialog's background, which its static-colour brush gives.
    if (HWND parent = ::GetParent(m_hWnd)) {
        // The parent may change colours and modes of the device context while it answers, so this
        // has to come before the text mode and colour are set.
        HBRUSH brush = reinterpret_cast<HBRUSH>(
            ::SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(m_hWnd)));
        ::FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    }
    // Without this the text would paint its own background box over the fill.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(234, 124, 29));
    HGDIOBJ old = m_font.m_hObject ? SelectObject(dc, m_font.m_hObject) : nullptr;
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &area, 0);
    // The font is taken out of the device context so that OnDestroy can delete it later.
    if (old) SelectObject(dc, old);
    EndPaint(m_hWnd, &paint);
}

void CTitleStatic::OnDestroy() {
    // The control must stop using m_font before that font is deleted, so the earlier one goes back
    // first.
    if (m_previousFont) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_previousFont), TRUE);
    m_previousFont = nullptr;
    m_font.DeleteObject();
    CStatic::OnDestroy();
}

// ---- the dialogs ----

BEGIN_MESSAGE_MAP(CStrmInfoDialog, CDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CStrmInfoDialog::CStrmInfoDialog(const StrmDialogKind& kind, CWnd* parent, int exitOnCancel)
    : m_kind(kind), m_exitOnCancel(exitOnCancel) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InitModalIndirect(StrmDialogTemplate(kind.templateId), parent);
}

CStrmInfoDialog::~CStrmInfoDialog() {
    // STM_SETIMAGE leaves the bitmap with the sender, so the dialog frees it itself.
    if (m_picture) DeleteObject(m_picture);
}

bool CStrmInfoDialog::HasBrowser() const {
    // Both tests are needed: m_browser is set before Create is tried, so the object alone does not
    // prove that there is a window.
    return m_browser && m_browser->m_hWnd;
}

void CStrmInfoDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, m_kind.titleId, m_title);
}

BOOL CStrmInfoDialog::OnInitDialog() {
    // The base call comes first because it runs the data exchange, which attaches m_title to its
    // control.
    CDialog::OnInitDialog();
    theStrmLanguage.TranslateDialog(m_hWnd, m_kind.templateId);
    m_page = theStrmLanguage.GetText(m_kind.pageKey);

    if (HWND picture = strm_dialogs::FindPictureControl(m_hWnd)) {
        // 127 by 178 dialog units is the size of the picture item in MakeTemplate. MapDialogRect
        // turns them into pixels for the dialog's font, so the bitmap is made to fit the control.
        RECT size{0, 0, 127, 178};
        ::MapDialogRect(m_hWnd, &size);
        m_picture = CreateStrmDialogPicture(size.right, size.bottom);
        if (m_picture) ::SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_picture));
    }

    if (!HasBrowser()) {
        m_browser = std::make_unique<CWebBrowserWnd>();
        // The placeholder is created without WS_VISIBLE and only marks where the page goes. Its
        // client rectangle is converted to dialog coordinates as two corner points.
        HWND placeholder = ::GetDlgItem(m_hWnd, m_kind.placeholderId);
        RECT area{};
        ::GetClientRect(placeholder, &area);
        ::MapWindowPoints(placeholder, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
        // Without a browser (no display, no engine) the dialog works without its page.
        if (placeholder && m_browser->Create(m_hWnd)) {
            // The host is then placed right behind the No button in the z-order, which is also the
            // tab order of a dialog. The zero position and size in that call are ignored because
            // of its flags.
            m_browser->MoveTo(area, FALSE);
            ::SetWindowPos(m_browser->m_hWnd, ::GetDlgItem(m_hWnd, IDCANCEL), 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            ::InvalidateRect(m_browser->m_hWnd, nullptr, TRUE);
            // The host is made hidden; the page is shown where the placeholder stands.
            ::ShowWindow(m_browser->m_hWnd, SW_SHOWNA);
            // The blank page remains when m_page is empty.
            m_browser->Navigate(L"about:blank", false);
            if (!m_page.empty()) m_browser->Navigate(m_page, false);
        }
    }
    // Called last, so that a callback finds the texts, the picture and the browser, if there is
    // one, already in place.
    if (Seams().shown) Seams().shown(m_hWnd, m_kind.templateId);
    return TRUE;
}

// The close box and the Esc key arrive here as well as the No button. The dialog ends with
// IDCANCEL only if the question is answered Yes, and otherwise stays open. m_exitOnCancel selects
// the wording of the question and nothing else.
void CStrmInfoDialog::OnCancel() {
    const std::wstring text = theStrmLanguage.GetText(m_exitOnCancel ? m_kind.cancelExitKey : m_kind.cancelKey);
    const std::wstring caption = theStrmLanguage.GetText(L"TEXT_APP_NAME");
    if (StrmMessageDlg(m_hWnd, text, caption, 4, STRMDLG_NOICON) == IDYES) CDialog::OnCancel();
}

void CStrmInfoDialog::OnDestroy() {
    CDialog::OnDestroy();
    // A parent gets WM_DESTROY before its children are destroyed, so the browser is released while
    // its window still exists.
    m_browser.reset();
}

CDlgInstall::CDlgInstall(CWnd* parent, int exitOnCancel)
    : CStrmInfoDialog(strm_dialogs::kInstallKind, parent, exitOnCancel) {}
CDlgUpdateMajor::CDlgUpdateMajor(CWnd* parent, int exitOnCancel)
    : CStrmInfoDialog(strm_dialogs::kMajorKind, parent, exitOnCancel) {}
CDlgUpdateMinor::CDlgUpdateMinor(CWnd* parent, int exitOnCancel)
    : CStrmInfoDialog(strm_dialogs::kMinorKind, parent, exitOnCancel) {}

// Kinds and templates are numbered in a different order: kind 2, major, uses template 103, and
// kind 3, minor, uses 102. An unknown kind shows nothing and gives -1, which the run flows treat
// as not accepted.
INT_PTR RunStreamerDialog(int kind, HWND owner, int exitOnCancel) {
    CWnd* parent = owner ? CWnd::FromHandle(owner) : nullptr;
    switch (kind) {
    case 1: {
        CDlgInstall dialog(parent, exitOnCancel);
        return dialog.DoModal();
    }
    case 2: {
        CDlgUpdateMajor dialog(parent, exitOnCancel);
        return dialog.DoModal();
    }
    case 3: {
        CDlgUpdateMinor dialog(parent, exitOnCancel);
        return dialog.DoModal();
    }
    default:
        return -1;
    }
}

} // namespace vektvstrm
