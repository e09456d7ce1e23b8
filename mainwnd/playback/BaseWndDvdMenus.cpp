// The DVD pop-ups of the context menu (titles and chapters, audio streams,
// subpicture streams, angles) built from the DVD navigator's information,
// their items, and clicks on the buttons of a DVD's own menus.

#include "mainwnd/BaseWnd.h"

#include "engine/GraphDVD.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "platform/dshow/DvdInterfaces.h"
#include "platform/ui/AfxCmn.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"

#include <unicode/uloc.h>

namespace dvd_menus {

// The blocks must not overlap, since OnDvdMenuItem tells the kind of item by the block its id
// falls in. Titles and chapters share the first block of 200; the others hold 100 each.
constexpr UINT kTitleFirst = 50700, kTitleLast = 50899;
constexpr UINT kAudioFirst = 50900, kAudioLast = 50999;
constexpr UINT kSubpictureFirst = 51000, kSubpictureLast = 51099;
constexpr UINT kAngleFirst = 51100, kAngleLast = 51199;
// Prohibited user operations that grey the items.
constexpr ULONG kUopPlayTitle = 4;
constexpr ULONG kUopPlayChapter = 2;

// Removes the pop-up's items from position `keep` on.
void ClearMenuFrom(CMenu* menu, int keep) {
    // Runs from the end backwards, because deleting an item shifts the positions of those after
    // it.
    for (int i = menu->GetMenuItemCount() - 1; i >= keep; --i) menu->DeleteMenu(static_cast<UINT>(i), MF_BYPOSITION);
}

// The English name of a language (a Windows locale id); "Unknown" for none.
std::wstring LanguageName(LCID lcid) {
    if (lcid == 0) return L"Unknown";
    char locale[64] = {};
    UErrorCode status = U_ZERO_ERROR;
    // ICU first turns the id into a locale name, then names that locale's language in English:
    // 1033 becomes en_US and then "English". A failure in either step gives "Unknown", so a menu
    // item is never left without text.
    uloc_getLocaleForLCID(lcid, locale, sizeof locale, &status);
    if (U_FAILURE(status) || !locale[0]) return L"Unknown";
    UChar name[256] = {};
    // ICU functions do nothing when handed a failure status, so each call starts with a fresh one.
    status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(locale, "en", name, 255, &status);
    if (U_FAILURE(status) || length <= 0) return L"Unknown";
    // Built from the returned length, so it does not depend on a terminator. ICU delivers UTF-16,
    // which need not be the width of wchar_t, hence the conversion.
    std::u16string text(reinterpret_cast<const char16_t*>(name), static_cast<size_t>(length));
    return vek::text::Utf16ToWide(text);
}

// What an item adds to a stream's language for the stream's purpose.
const wchar_t* AudioExtensionText(DVD_AUDIO_LANG_EXT extension) {
    // In a menu the tab moves the purpose into a separate column. Any other value adds nothing and
    // the language stands alone.
    switch (extension) {
    case DVD_AUD_EXT_Captions:
        return L" \t Captions";
    case DVD_AUD_EXT_VisuallyImpaired:
        return L" \t Visually Impaired";
    case DVD_AUD_EXT_DirectorComments1:
        return L" \t Director Comments 1";
    case DVD_AUD_EXT_DirectorComments2:
        return L" \t Director Comments 2";
    default:
        return L"";
    }
}

// Same form as the audio texts: a tab and the purpose, or an empty text to append.
const wchar_t* SubpictureExtensionText(DVD_SUBPICTURE_LANG_EXT extension) {
    switch (extension) {
    case DVD_SP_EXT_Caption_Big:
        return L" \t Big";
    case DVD_SP_EXT_Caption_Children:
        return L" \t Children";
    case DVD_SP_EXT_CC_Normal:
        return L" \t CC";
    case DVD_SP_EXT_CC_Big:
        return L" \t CC Big";
    case DVD_SP_EXT_CC_Children:
        return L" \t CC Children";
    case DVD_SP_EXT_Forced:
        return L" \t Forced";
    case DVD_SP_EXT_DirectorComments_Normal:
        return L" \t Director Comments";
    case DVD_SP_EXT_DirectorComments_Big:
        return L" \t Director Comments, Big";
    case DVD_SP_EXT_DirectorComments_Children:
        return L" \t Director Comments, Children";
    default:
        return L"";
    }
}

// The navigator's information interface, released when it goes.
struct InfoRef {
    IDvdInfo2* info = nullptr;
    // Takes over the caller's reference without adding one, which fits what QueryDvdInfo2 returns.
    // Null is allowed and must be tested by the user.
    explicit InfoRef(IDvdInfo2* i) : info(i) {}
    ~InfoRef() {
        if (info) info->Release();
    }
    // A copy would release the same reference twice.
    InfoRef(const InfoRef&) = delete;
    InfoRef& operator=(const InfoRef&) = delete;
};

} // namespace dvd_menus

// Gives null unless the current graph is a DVD graph (kind 3) whose navigator offers the
// interface. The result carries its own reference, which the caller must release; it stays valid
// after the local navigator pointer goes. The callers here wrap it in InfoRef.
IDvdInfo2* CBaseWnd::QueryDvdInfo2() {
    if (CurrentGraphKind() != 3) return nullptr;
    auto* dvd = dynamic_cast<CGraphDVD*>(m_pGraph.load());
    if (!dvd) return nullptr;
    vek::ComPtr<IBaseFilter> navigator = dvd->GetNavigator();
    IDvdInfo2* info = nullptr;
    if (!navigator || FAILED(navigator->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(&info)))) return nullptr;
    return info;
}

// Rebuilds the pop-up from the disc's present state. Titles and chapters take ids in one unbroken
// run, which OnDvdMenuItem splits again by the title count: with 3 titles, chapter 2 gets 50704.
// Once the block's 200 ids are used up, further entries are left out.
void CBaseWnd::BuildDvdTitleMenu(CMenu* menu) {
    if (!menu) return;
    dvd_menus::ClearMenuFrom(menu, 0);
    dvd_menus::InfoRef ref(QueryDvdInfo2());
    if (!ref.info) return;
    ULONG volumes = 0, volume = 0, titles = 0, chapters = 0, uops = 0;
    DVD_DISC_SIDE side{};
    DVD_PLAYBACK_LOCATION2 location{};
    // A query that fails counts as nothing found, so its part of the menu stays empty or unmarked
    // while the rest is still built.
    if (FAILED(ref.info->GetDVDVolumeInfo(&volumes, &volume, &side, &titles))) titles = 0;
    if (FAILED(ref.info->GetCurrentLocation(&location))) location = {};
    // Needs the title number read just before: the chapters listed are those of the current title.
    if (FAILED(ref.info->GetNumberOfChapters(location.TitleNum, &chapters))) chapters = 0;
    if (FAILED(ref.info->GetCurrentUOPS(&uops))) uops = 0;
    UINT id = dvd_menus::kTitleFirst;
    for (ULONG t = 1; t <= titles && id <= dvd_menus::kTitleLast; ++t, ++id) {
        UINT flags = MF_STRING;
        if (t == location.TitleNum) flags |= MF_CHECKED;
        if (uops & dvd_menus::kUopPlayTitle) flags |= MF_GRAYED;
        menu->AppendMenu(flags, id, vek::text::FormatPrintf(L"Title %d", {static_cast<int>(t)}).c_str());
    }
    for (ULONG c = 1; c <= chapters && id <= dvd_menus::kTitleLast; ++c, ++id) {
        UINT flags = MF_STRING;
        // The chapters start a new column, apart from the titles.
        if (c == 1) flags |= MF_MENUBARBREAK;
        if (c == location.ChapterNum) flags |= MF_CHECKED;
        if (uops & dvd_menus::kUopPlayChapter) flags |= MF_GRAYED;
        menu->AppendMenu(flags, id, vek::text::FormatPrintf(L"Chapter %d", {static_cast<int>(c)}).c_str());
    }
}

// Leaves the pop-up empty when there is no DVD or the current audio stream cannot be read.
void CBaseWnd::BuildDvdAudioMenu(CMenu* menu) {
    if (!menu) return;
    dvd_menus::ClearMenuFrom(menu, 0);
    dvd_menus::InfoRef ref(QueryDvdInfo2());
    if (!ref.info) return;
    ULONG count = 0, current = 0;
    if (FAILED(ref.info->GetCurrentAudio(&count, &current))) return;
    LCID defaultLanguage = 0;
    DVD_AUDIO_LANG_EXT extension{};
    // Remembered separately, because after a failed call the default language is still 0 and would
    // match a stream whose language is 0.
    const bool haveDefault = SUCCEEDED(ref.info->GetDefaultAudioLanguage(&defaultLanguage, &extension));
    UINT id = dvd_menus::kAudioFirst;
    for (ULONG stream = 0; stream < count && id <= dvd_menus::kAudioLast; ++stream) {
        LCID language = 0;
        // A stream whose language cannot be read is left out and takes no id.
        if (FAILED(ref.info->GetAudioLanguage(stream, &language))) continue;
        UINT flags = MF_STRING;
        if (stream == current) flags |= MF_CHECKED;
        std::wstring text = dvd_menus::LanguageName(language);
        DVD_AudioAttributes attributes{};
        // The purpose is optional: without attributes the item still appears with its language.
        if (SUCCEEDED(ref.info->GetAudioAttributes(stream, &attributes)))
            text += dvd_menus::AudioExtensionText(attributes.LanguageExtension);
        menu->AppendMenu(flags, id, text.c_str());
        // The default item marks the disc's default language, while the check mark shows the
        // stream now playing. When several streams share that language, the last of them ends up
        // as the default, as a menu has only one.
        if (haveDefault && language == defaultLanguage) menu->SetDefaultItem(id);
        ++id;
    }
}

void CBaseWnd::BuildDvdSubtitleMenu(CMenu* menu) {
    if (!menu) return;
    // The switch and its separator stay.
    dvd_menus::ClearMenuFrom(menu, 2);
    dvd_menus::InfoRef ref(QueryDvdInfo2());
    if (!ref.info) return;
    ULONG count = 0, current = 0;
    BOOL disabled = FALSE;
    // Without any subpicture stream the switch has nothing to act on, so it and the separator are
    // removed as well. Without a DVD the function has already returned and both are still there.
    if (FAILED(ref.info->GetCurrentSubpicture(&count, &current, &disabled)) || count == 0) {
        dvd_menus::ClearMenuFrom(menu, 0);
        return;
    }
    // The navigator reports whether subpictures are disabled, the opposite of what the check mark
    // shows.
    menu->CheckMenuItem(ID_DVD_ENABLESUBPIC, MF_BYCOMMAND | (disabled ? MF_UNCHECKED : MF_CHECKED));
    LCID defaultLanguage = 0;
    DVD_SUBPICTURE_LANG_EXT extension{};
    const bool haveDefault = SUCCEEDED(ref.info->GetDefaultSubpictureLanguage(&defaultLanguage, &extension));
    UINT id = dvd_menus::kSubpictureFirst;
    for (ULONG stream = 0; stream < count && id <= dvd_menus::kSubpictureLast; ++stream) {
        LCID language = 0;
        if (FAILED(ref.info->GetSubpictureLanguage(stream, &language))) continue;
        UINT flags = MF_STRING;
        // Marks the selected stream even while the display is switched off.
        if (stream == current) flags |= MF_CHECKED;
        std::wstring text = dvd_menus::LanguageName(language);
        DVD_SubpictureAttributes attributes{};
        if (SUCCEEDED(ref.info->GetSubpictureAttributes(stream, &attributes)))
            text += dvd_menus::SubpictureExtensionText(attributes.LanguageExtension);
        menu->AppendMenu(flags, id, text.c_str());
        if (haveDefault && language == defaultLanguage) menu->SetDefaultItem(id);
        ++id;
    }
}

void CBaseWnd::BuildDvdAngleMenu(CMenu* menu) {
    if (!menu) return;
    dvd_menus::ClearMenuFrom(menu, 0);
    dvd_menus::InfoRef ref(QueryDvdInfo2());
    if (!ref.info) return;
    ULONG count = 0, current = 0;
    // A single angle offers no choice, so the pop-up stays empty.
    if (FAILED(ref.info->GetCurrentAngle(&count, &current)) || count < 2) return;
    for (ULONG angle = 1; angle <= count; ++angle) {
        // Angles count from 1 but ids from the start of the block: angle 1 is 51100, angle 9 is
        // 51108. OnDvdMenuItem adds the 1 back.
        const UINT id = dvd_menus::kAngleFirst + static_cast<UINT>(angle) - 1;
        if (id > dvd_menus::kAngleLast) break;
        menu->AppendMenu(MF_STRING | (angle == current ? MF_CHECKED : 0), id,
                         vek::text::FormatPrintf(L"Angle %d", {static_cast<int>(angle)}).c_str());
    }
}

bool CBaseWnd::DvdGraphClick(bool activate, int x, int y) {
    // The graph kind is tested before the cast; for any other graph the pointer stays null and the
    // result is false.
    auto* dvd = CurrentGraphKind() == 3 ? dynamic_cast<CGraphDVD*>(m_pGraph.load()) : nullptr;
    return dvd && dvd->ClickAt(activate, x, y);
}

bool CBaseWnd::DvdClickAt(CPoint point, int activate) {
    CVideoWnd* video = m_wndVideo;
    if (!video || !video->m_hWnd || !m_hWnd) return false;
    // Into the video window, then relative to where the picture is drawn.
    POINT p = point;
    ::ClientToScreen(m_hWnd, &p);
    ::ScreenToClient(video->m_hWnd, &p);
    // Both the test and the result use the picture's own origin, so borders around the picture do
    // not shift the buttons. With the area's left edge at 100, a point at 120 is passed on as 20.
    const RECT& area = video->GetVideoRect();
    // Only an activating click must hit the picture, with the right and bottom edges outside.
    // Other calls pass every point on, including negative ones.
    if (activate) {
        const bool inside = p.x >= area.left && p.x < area.right && p.y >= area.top && p.y < area.bottom;
        if (!inside) return false;
    }
    return DvdGraphClick(activate != 0, p.x - area.left, p.y - area.top);
}

// Reverses the numbering of the menu builders. Ids outside the four blocks, or without a DVD
// graph, do nothing.
void CBaseWnd::OnDvdMenuItem(UINT id) {
    auto* dvd = CurrentGraphKind() == 3 ? dynamic_cast<CGraphDVD*>(m_pGraph.load()) : nullptr;
    if (!dvd) return;
    if (id >= dvd_menus::kTitleFirst && id <= dvd_menus::kTitleLast) {
        dvd_menus::InfoRef ref(QueryDvdInfo2());
        if (!ref.info) return;
        ULONG volumes = 0, volume = 0, titles = 0, chapters = 0;
        DVD_DISC_SIDE side{};
        DVD_PLAYBACK_LOCATION2 location{};
        // The title count is what separates titles from chapters, so without it the id cannot be
        // interpreted and the command is dropped.
        if (FAILED(ref.info->GetDVDVolumeInfo(&volumes, &volume, &side, &titles))) return;
        if (FAILED(ref.info->GetCurrentLocation(&location))) location = {};
        if (FAILED(ref.info->GetNumberOfChapters(location.TitleNum, &chapters))) chapters = 0;
        // Counts from 1 over titles and chapters together. With 3 titles, id 50704 gives n = 5,
        // which is past the titles and so chapter 2. The counts are read anew, and a number beyond
        // both is ignored.
        const ULONG n = id - (dvd_menus::kTitleFirst - 1);
        if (n <= titles) dvd->PlayTitle(n);
        else if (n - titles <= chapters) dvd->PlayChapter(n - titles);
    } else if (id >= dvd_menus::kAudioFirst && id <= dvd_menus::kAudioLast) {
        dvd->SelectAudioStream(id - dvd_menus::kAudioFirst);
    } else if (id >= dvd_menus::kSubpictureFirst && id <= dvd_menus::kSubpictureLast) {
        dvd->SelectSubpictureStream(id - dvd_menus::kSubpictureFirst);
        // Choosing a stream also switches the display on, otherwise the choice would not show
        // while subpictures are off.
        dvd->SetSubpictureState(true);
    } else if (id >= dvd_menus::kAngleFirst && id <= dvd_menus::kAngleLast) {
        dvd->SelectAngle(id - dvd_menus::kAngleFirst + 1);
    }
}

// False means either that no DVD is playing or that the graph refused the change.
bool CBaseWnd::DvdSetSubpictureState(bool on) {
    auto* dvd = CurrentGraphKind() == 3 ? dynamic_cast<CGraphDVD*>(m_pGraph.load()) : nullptr;
    return dvd && SUCCEEDED(dvd->SetSubpictureState(on));
}

void CBaseWnd::OnDvdSubpictureSwitch() {
    dvd_menus::InfoRef ref(QueryDvdInfo2());
    if (!ref.info) return;
    ULONG count = 0, current = 0;
    BOOL disabled = FALSE;
    if (FAILED(ref.info->GetCurrentSubpicture(&count, &current, &disabled)) || count == 0) return;
    // Off when they are on, on when they are off.
    DvdSetSubpictureState(disabled != FALSE);
}

// Serves the disc's own menus and the chapter steps alike. Without a DVD graph, or for an id not
// listed, nothing happens.
void CBaseWnd::OnDvdNavigatorMenu(UINT id) {
    auto* dvd = CurrentGraphKind() == 3 ? dynamic_cast<CGraphDVD*>(m_pGraph.load()) : nullptr;
    if (!dvd) return;
    // The navigator's menu identifiers: title 2, root 3, subpicture 4, audio 5, angle 6, chapter 7.
    switch (id) {
    case ID_DVD_TITLEMENU: dvd->ShowMenu(2); break;
    case ID_DVD_ROOTMENU: dvd->ShowMenu(3); break;
    case ID_DVD_SUBPICMENU: dvd->ShowMenu(4); break;
    case ID_DVD_AUDIOMENU: dvd->ShowMenu(5); break;
    case ID_DVD_ANGLEMENU: dvd->ShowMenu(6); break;
    case ID_DVD_CHAPTERMENU: dvd->ShowMenu(7); break;
    case ID_CHAPTERPREV: dvd->PlayPrevChapter(); break;
    case ID_CHAPTERNEXT: dvd->PlayNextChapter(); break;
    default: break;
    }
}
