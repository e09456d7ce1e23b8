// The player's web pages: the maker's page addresses, the start pages of the
// skin's browsers, the hidden control page, the browsers' share of key
// pre-translation, new-window requests, the intro link, the web-movie frame
// over the video, the subtitle browser window and the playlist search.

#include "mainwnd/BaseWnd.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/MediaFiles.h"
#include "common/DebugTrace.h"
#include "common/PathFunctions.h"
#include "common/PercentEncoding.h"
#include "common/ShellHelpers.h"
#include "common/TextConversions.h"
#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "online/MediaInfo.h"
#include "online/PlayListMain.h"
#include "online/SubBrowserWnd.h"
#include "online/browser/WebBrowserWnd.h"
#include "platform/text/Compare.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConEdit.h"
#include "skin/YXConListBox.h"

#include <algorithm>
#include <cwctype>

namespace web_pages {

// Both the wanted text and each title pass through this in OnSearch, which makes the match blind
// to case. It works one wchar_t at a time, so the length never changes.
std::wstring UpperText(const std::wstring& text) {
    std::wstring upper = text;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    return upper;
}

} // namespace web_pages

// Defined where the full class is included: deleting a type that is only declared would not run
// its destructor.
void CBaseWnd::OwnedPartDeleter::operator()(CWebBrowserWnd* p) const {
    delete p;
}

std::wstring CBaseWnd::MakerPageAddress(const std::wstring& page) {
    // Only a host that setting.ini names gets the player's page requests.
    const std::wstring host = MakerServiceHost(L"MINIAPP_HOST");
    if (host.empty()) return {};
    const size_t start = page.find_first_not_of(L'/');
    return L"https://" + host + L"/" + (start == std::wstring::npos ? std::wstring() : page.substr(start));
}

void CBaseWnd::SetMediaKeyCookie(const std::wstring& path) {
    // Runs on the thread that closes (the graph thread too): the jar is the process's.
    if (!Yul::FileExistsAtPath(path)) return;
    std::vector<std::wstring> pages;
    if (const std::wstring tv = MakerServiceHost(L"TVSERVICE_HOST"); !tv.empty())
        pages.push_back(L"https://" + tv + L"/");
    if (std::wstring mini = MakerPageAddress(L"mini/"); !mini.empty()) pages.push_back(std::move(mini));
    // The hosts are settled before the file is hashed, so without a configured host the file is
    // not read at all.
    if (pages.empty()) return;
    std::wstring key;
    if (!HashFileHead(path, key)) return;
    // The key tells which file was watched: it goes only over TLS, and is never traced.
    auto& setCookie = vek::app::Seams().setCookie;
    if (!setCookie) return;
    for (const std::wstring& page : pages)
        setCookie(page, L"mkey", key);
}

void CBaseWnd::OpenLocalContentPage(const std::wstring& path) {
    if (!IsSkinControlVisible(mainwnd::kSkinBrowser2)) return;
    auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinBrowser2);
    if (!browser) return;
    Yul::TraceToReceiver(L"MINIWEB 2 OPEN");
    const std::wstring host = MakerServiceHost(L"LOCALCONTENT_HOST");
    if (host.empty() || !Yul::FileExistsAtPath(path)) return;
    std::wstring key;
    if (!HashFileHead(path, key)) return;
    // Only the name after the last slash is sent, never the folders: "/films/a/b.mkv" gives
    // "b.mkv".
    const size_t slash = path.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::wstring page = L"https://" + host + L"/local/index.vek";
    // The name goes through UTF-8 first because the encoder works on bytes, then back to wide text
    // for the address.
    const std::wstring fileName = Yul::WideFromUtf8(Yul::PercentEncodeAscii(Yul::Utf8FromWide(name)));
    // The trace leaves the key out: it names the file watched.
    Yul::TraceToReceiver(L"MINIWEB 2 URL : %s?fn2=%s", page, fileName);
    NavigateBrowserControl(browser, page + L"?key=" + key + L"&fn2=" + fileName);
}

void CBaseWnd::StartWebPages() {
    // The web-movie browser starts on the play-information page.
    if (SkinControl(mainwnd::kSkinWebMovie)) NavigateSkinBrowser(mainwnd::kSkinWebMovie, MakerPageAddress(L"eng.html"));
    // The mini browser gets the maker's mini page when its skin gives it none,
    // the channel window shows and no command line opens something.
    auto* mini = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
    const std::wstring skinStart = mini ? mini->GetURL() : std::wstring();
    // Any one of these conditions leaves the mini browser as it is, and the timer below is then
    // not started either.
    if (!g_setting.bShowChannelWnd || !mini || !skinStart.empty() || g_setting.nChannelShowMode != 0 ||
        !StartupCommandLine().empty())
        return;
    std::wstring address = MakerPageAddress(L"mini");
    if (address.empty()) return;
    if (address.back() != L'/') address += L'/';
    address += g_setting.nScreenMode != 0 ? L"?state=full&open=previous" : L"?state=window&open=previous";
    mini->Navigate(address);
    SetTimer(mainwnd::kTimerShowMiniBrowser, 2000);
}

// The shown flag makes every call after the first successful one do nothing. A control without a
// window yet is left unmarked, so a later call can still show it. SW_SHOWNA keeps the activation
// where it is.
void CBaseWnd::ShowMiniBrowserOnce() {
    auto* mini = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
    if (!mini || mini->shown || !mini->m_hWnd) return;
    ::ShowWindow(mini->m_hWnd, SW_SHOWNA);
    mini->shown = mini->covering = 1;
}

void CBaseWnd::RefreshWebMoviePage() {
    auto* web = SkinControlAs<YXConBrowser>(mainwnd::kSkinWebMovie);
    if (!web) return;
    // The order matters: each test guards the pointer that the next one uses. No video window, no
    // graph or a visible logo all count as having no picture.
    const bool noPicture = !m_wndVideo || !m_wndVideo->GetGraph() || m_wndVideo->IsLogoShown();
    web->RequestUpdate(noPicture ? 1 : 0);
}

void CBaseWnd::PrepareSearchBox() {
    if (YXConBase* search = SkinControl(mainwnd::kSkinSearchBox)) PostSkinRefresh(search);
}

// The hidden window is made on the first accepted address and reused afterwards. A nonzero
// doNotRemember still navigates but leaves the remembered address untouched.
void CBaseWnd::NavigateControlPage(const std::wstring& url, int doNotRemember) {
    // The page comes from a command line or a maker address: only web pages.
    if (!Yul::IsWebUrl(url)) return;
    if (!m_pControlPageWnd) {
        m_controlPageOwner.reset(new CWebBrowserWnd());
        if (!m_controlPageOwner->Create(m_hWnd)) {
            m_controlPageOwner.reset();
            return;
        }
        if (m_controlPageOwner->m_hWnd) ::ShowWindow(m_controlPageOwner->m_hWnd, SW_HIDE);
        // Set only after Create has succeeded, so a non-null pointer means a created window. After
        // a failure it stays null and the next call tries again.
        m_pControlPageWnd = m_controlPageOwner.get();
    }
    m_pControlPageWnd->Navigate(url);
    if (doNotRemember == 0) m_strControlPageUrl = url;
}

void CBaseWnd::RefreshControlPage() {
    if (!m_pControlPageWnd) return;
    const std::wstring current = m_pControlPageWnd->LocationURL();
    if (current.empty() || vek::text::CompareNoCase(current, L"about:blank") == 0) return;
    m_pControlPageWnd->Navigate(current, false);
}

// The browsers are asked in order and the first one that takes the message ends the search; false
// leaves it to the caller.
bool CBaseWnd::PreTranslateForBrowsers(MSG* pMsg) {
    if (!pMsg) return false;
    for (UINT id : {mainwnd::kSkinMiniBrowser, mainwnd::kSkinBrowser2}) {
        auto* browser = SkinControlAs<YXConBrowser>(id);
        if (browser && browser->PreTranslateMessage(pMsg)) return true;
    }
    return false;
}

HWND CBaseWnd::SubtitleBrowserWindow() {
    return m_pSubBrowserWnd ? m_pSubBrowserWnd->m_hWnd : nullptr;
}

// Works as a toggle: an open subtitle browser is closed, otherwise a new one is made.
void CBaseWnd::OnSubBrowser() {
    if (m_pSubBrowserWnd) {
        // The frame deletes itself with its window.
        CSubBrowserWnd* browser = m_pSubBrowserWnd;
        // Cleared before the window is destroyed, because the object is gone afterwards and
        // SubtitleBrowserWindow would otherwise read a dead pointer.
        m_pSubBrowserWnd = nullptr;
        if (browser->m_hWnd) browser->DestroyWindow();
        return;
    }
    auto* browser = new CSubBrowserWnd();
    // A failed creation lets the frame go with its window (or before it is made).
    m_pSubBrowserWnd = browser->CreateBrowser(this) ? browser : nullptr;
}

void CBaseWnd::OnSearchBox() {
    auto* box = SkinControlAs<YXConEdit>(ID_SEARCHBOX);
    auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
    if (!box || !browser) return;
    // This comes before the text is looked at, so even an empty search opens a hidden channel
    // window.
    if ((SkinChildWindow(mainwnd::kSkinChannelWindow) || SkinStatic(mainwnd::kSkinChannelWindow)) &&
        !IsChannelWindowVisible())
        ToggleChannelPanel(1, 0, 0);
    // An empty box, or one that shows only its placeholder, asks for nothing.
    const std::wstring text = box->GetText();
    if (text.empty() || text == box->GetCueText()) return;
    const std::wstring url = MakeVideoSearchUrl(text);
    if (url.empty()) return; // no search host configured
    // Putting the placeholder back makes a second call without new typing stop at the test above.
    // The text was copied and the address built already, so neither is affected.
    box->SetText(box->GetCueText());
    ::SetFocus(m_hWnd);
    browser->Navigate(url);
}

void CBaseWnd::OnBrowserNewWindow(const std::wstring&) {
    if (g_setting.nOnTopMode != 0) SetOnTopMode(0, FALSE);
}

HWND CBaseWnd::GetHostWindow() {
    return m_hWnd;
}

void CBaseWnd::HandleIntroLink(int) {
    // This path returns before the handled flag is set, so a later call can still start the timer.
    if (HasGraphObject() && GraphPlaybackState() == 3) {
        GraphPlay(true);
        return;
    }
    if (m_bIntroLinkHandled) return;
    m_bIntroLinkHandled = true;
    if (StartupCommandLine() == L"/introlnk") {
        KillTimer(mainwnd::kTimerIntroLink);
        SetTimer(mainwnd::kTimerIntroLink, 1000);
    }
}

void CBaseWnd::PlaceWebMovieFrameOnVideo() {
    YXConBase* frame = SkinControl(mainwnd::kSkinWebMovieWrapper);
    if (!frame || !m_wndVideo || !m_wndVideo->m_hWnd || !frame->host) return;
    RECT r{};
    ::GetWindowRect(m_wndVideo->m_hWnd, &r);
    // GetWindowRect gives screen coordinates while the frame is placed in its host's client area.
    // A video at 300,200 to 940,560 over a client origin of 100,50 gives position 200,150 and size
    // 640 by 360.
    POINT topLeft{r.left, r.top};
    ::ScreenToClient(frame->host, &topLeft);
    frame->SetRect(topLeft.x, topLeft.y, r.right - r.left, r.bottom - r.top, 1);
}

// m_nSearchIndex is the row where the next search begins, so repeated calls step through the
// matches. With matches at rows 1 and 3 of 5, the calls find 1, then 3, then wrap round to 1.
void CBaseWnd::OnSearch(const std::wstring& text, BOOL restart) {
    if (text.empty()) {
        m_nSearchIndex = 0;
        return;
    }
    if (restart) m_nSearchIndex = 0;
    if (!m_pPlayList) return;
    const std::wstring wanted = web_pages::UpperText(text);
    auto searchFrom = [&](int from) {
        const int count = m_pPlayList->GetCount();
        for (int i = std::max(from, 0); i < count; ++i) {
            const CMediaInfo* entry = m_pPlayList->m_arrItems[static_cast<size_t>(i)].get();
            if (entry && web_pages::UpperText(entry->m_strTitle).find(wanted) != std::wstring::npos) return i;
        }
        return -1;
    };
    const int started = m_nSearchIndex;
    int match = searchFrom(started);
    // A search that began at row 0 has already seen the whole list, so only a later start is worth
    // wrapping. If the second pass fails too, the index stays 0.
    if (match < 0 && started != 0) {
        m_nSearchIndex = 0;
        match = searchFrom(0);
    }
    if (match < 0) return;
    // The list box may hold fewer rows than the playlist; the selection is then skipped, but the
    // index still moves on.
    if (YXConListBox* list = m_pPlaylistBox; list && match < list->ItemCount()) {
        list->ClearSelection(false);
        list->SetItemSelected(match, true, false);
        list->anchorRow = match;
        list->focusRow = match;
        // Makes the match the first visible row; the scroll bar is synchronised after this so that
        // it follows the new top.
        list->topRow = std::min(match, list->ItemCount() - 1);
        list->SyncScrollBar();
        PostSkinRefresh(list);
        InvalidateSkinControl(list);
    }
    m_nSearchIndex = match + 1;
}

namespace mainwnd {

std::span<const CommandRow> WebPageCommandRows() {
    using Self = CBaseWnd;
    // Static because the returned span only points at the rows: a plain local array would be gone
    // when the caller reads it.
    static const CommandRow rows[] = {
        {ID_SUB_BROWSER, ID_SUB_BROWSER, &Self::OnSubBrowser, nullptr},
        {ID_REGIST_SUBTITLE, ID_REGIST_SUBTITLE, &Self::OnRegistSubtitle, nullptr},
        {ID_OPEN_EASY, ID_OPEN_EASY, &Self::OnOpenEasy, nullptr},
        {ID_OPEN_SUB_EASY, ID_OPEN_SUB_EASY, &Self::OnOpenSubEasy, nullptr},
    };
    return rows;
}

} // namespace mainwnd
