// Commands that run a modal dialog and act on its answer: the open-URL dialog
// (open one address, or a list of them), the About sheet, the section-skip
// settings, the pan-and-scan preset editor, the shutdown countdown after
// playback, and the render-error dialogs.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "dialogs/AboutSheet.h"
#include "dialogs/DlgErrorMedia.h"
#include "dialogs/DlgOpenURL.h"
#include "dialogs/DlgPanScanPreset.h"
#include "dialogs/SmallDialogs.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinResources.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <atomic>
#include <memory>

namespace mainwnd::dialog_hooks {

// Longest address the player keeps or opens.
constexpr size_t kDialogHookMaxUrl = 2084;
// The program's version string resource.
constexpr UINT kDialogHookVersionString = 101;

// The version resource's numbers ("2, 2, 72, 5234") as a person reads a
// version: "2.2.72.5234". A text that is not a list of numbers stays as it is.
std::wstring ReadableVersion(const std::wstring& text) {
    std::wstring out, part;
    auto flush = [&] {
        if (part.empty()) return false;
        if (!out.empty()) out += L'.';
        out += part;
        part.clear();
        return true;
    };
    for (wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            part += c;
        } else if (c == L',') {
            if (!flush()) return text;
        } else if (c != L' ') {
            return text;
        }
    }
    return flush() ? out : text;
}

} // namespace mainwnd::dialog_hooks

INT_PTR CBaseWnd::RunModalDialog(CDialog& dialog) {
    return dialog.DoModal();
}

INT_PTR CBaseWnd::RunModalSheet(CPropertySheet& sheet) {
    return sheet.DoModal();
}

bool CBaseWnd::AskOpenUrl(std::wstring& url, std::wstring& title) {
    CdlgOpenURL dialog(g_setting, this);
    dialog.m_strURL = url;
    if (RunModalDialog(dialog) != IDOK) return false;
    url = dialog.m_strURL;
    title = dialog.m_strTitle;
    return true;
}

void CBaseWnd::OnOpenUrl() {
    using mainwnd::dialog_hooks::kDialogHookMaxUrl;
    if (GraphPlaybackState() == 1) return;
    if (g_setting.sRecentURL.size() > kDialogHookMaxUrl) g_setting.sRecentURL.resize(kDialogHookMaxUrl);
    std::wstring url = g_setting.sRecentURL;
    std::wstring title;
    if (!AskOpenUrl(url, title) || url.empty()) return;
    if (url.find(L'\n') != std::wstring::npos) {
        ClearPlaylist();
        AddUrlLines(url);
        PlayFirstPlaylistItem(0);
        return;
    }
    if (url.size() > kDialogHookMaxUrl) url.resize(kDialogHookMaxUrl);
    OpenYouTubeLink(url, title);
}

void CBaseWnd::OnPlaylistAddUrl() {
    const bool wasEmpty = GetPlaylistCount() == 0;
    std::wstring url = g_setting.sRecentURL;
    std::wstring title;
    // An empty answer adds nothing: a row without an address cannot play.
    if (!AskOpenUrl(url, title) || url.empty()) return;
    if (url.find(L'\n') != std::wstring::npos)
        AddUrlLines(url);
    else if (IsYouTubeUrl(url))
        AddToPlaylist(url, url, L"", TRUE, L"", L"", L"", FALSE, 1);
    else
        AddToPlaylist(title, url, L"", FALSE, L"", L"", L"", FALSE, 2);
    if (wasEmpty) PlayFirstPlaylistItem(0);
}

std::wstring CBaseWnd::AboutCaption() {
    std::wstring caption = GetProductDisplayName();
    wchar_t version[256] = {};
    if (LoadStringW(nullptr, mainwnd::dialog_hooks::kDialogHookVersionString, version, 256) > 0) {
        caption += L' ';
        caption += mainwnd::dialog_hooks::ReadableVersion(version);
    }
    return caption;
}

void CBaseWnd::OnAbout() {
    // The main window keeps its own title (the media's name): the caption is
    // the About box's, not a title for the player's window on the desktop.
    const std::wstring caption = AboutCaption();
    CAboutSheet sheet(caption, g_setting, this);
    RunModalSheet(sheet);
}

void CBaseWnd::OnSectionSkipSettings() {
    CDlgSectionSkip dialog(g_setting, this);
    RunModalDialog(dialog);
    // Whatever the answer, the range follows the settings as they are now
    // (as the on/off switch does).
    if (!g_setting.bSectionSkip && !m_bPlaySection) m_nPlayRangeStart = m_nPlayRangeEnd = -1;
    UpdateSectionSkipRange(-1);
}

void CBaseWnd::OnPanScanPresetEdit() {
    CDlgPanScanPreset dialog(g_setting, this);
    RunModalDialog(dialog);
}

namespace {

// The login manager's PowerOff, waited for; false with the reason. Any thread.
bool CallPowerOff(const std::string& busAddress, std::wstring& error) {
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("vek-login-%1").arg(++serial);
    QDBusConnection bus = busAddress.empty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
    bool ok = false;
    if (!bus.isConnected()) {
        error = vek::text::Utf8ToWide(bus.lastError().message().toStdString());
        if (error.empty()) error = L"The system bus cannot be reached.";
    } else {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
        // Interactive: the policy agent may ask the user instead of refusing.
        call << true;
        const QDBusMessage reply = bus.call(call);
        ok = reply.type() != QDBusMessage::ErrorMessage;
        if (!ok) {
            error = vek::text::Utf8ToWide(reply.errorMessage().toStdString());
            if (error.empty()) error = vek::text::Utf8ToWide(reply.errorName().toStdString());
        }
    }
    if (!busAddress.empty()) QDBusConnection::disconnectFromBus(name);
    return ok;
}

struct PowerOffAnswer {
    bool ok = false;
    std::wstring error;
};

} // namespace

void CBaseWnd::RequestSystemPowerOff(std::function<void(const std::wstring& reason)> refused) {
    if (m_powerOffRequest) m_powerOffRequest->Cancel();
    const std::string address = m_loginBusAddress;
    m_powerOffRequest = Yul::BackgroundWork::Start<PowerOffAnswer>(
        [address] {
            PowerOffAnswer answer;
            answer.ok = CallPowerOff(address, answer.error);
            return answer;
        },
        [this, refused = std::move(refused)](PowerOffAnswer& answer) {
            m_powerOffRequest.reset();
            if (!answer.ok && refused) refused(answer.error);
        });
}

void CBaseWnd::RunShutdownCountdown() {
    CDlgShutdown dialog(this);
    if (RunModalDialog(dialog) != CDlgShutdown::kResultShutdown) return;
    g_setting.Save();
    // A refused power-off is told, not ignored: the user expects the machine off.
    RequestSystemPowerOff([this](const std::wstring& reason) { ShowModelessErrorBox(reason); });
}

void CBaseWnd::ShowRenderErrorDialog(LPARAM dialog) {
    std::unique_ptr<CDlgErrorMediaType> owned(AsMediaTypeErrorDialog(dialog));
    if (!owned) return;
    if (RunModalDialog(*owned) == CDlgErrorMedia::kResultCodecPageOpened) RequestCloseMedia(TRUE);
}

void CBaseWnd::ShowMediaFileError(const std::wstring& path, const std::wstring& text) {
    CDlgErrorMediaFile dialog(path, this);
    dialog.SetMessage(text);
    RunModalDialog(dialog);
}

namespace mainwnd {

std::span<const CommandRow> DialogHookCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_OPEN_URL, ID_OPEN_URL, &Self::OnOpenUrl, nullptr},
        {ID_PL_ADDURL, ID_PL_ADDURL, &Self::OnPlaylistAddUrl, nullptr},
        {ID_ABOUT, ID_ABOUT, &Self::OnAbout, nullptr},
        {ID_SECTIONSKIPSET, ID_SECTIONSKIPSET, &Self::OnSectionSkipSettings, nullptr},
        {ID_PSPRESET_EDIT, ID_PSPRESET_EDIT, &Self::OnPanScanPresetEdit, nullptr},
    };
    return rows;
}

} // namespace mainwnd
