// Bookmarks of the open file: adding one at the current position (with a
// comment and a small picture of the frame), erasing them, stepping through
// them, the bookmark submenu, the editor, and the marks on the seek bar. The
// store itself (one set per media path, the files) is the dialogs' bookmark
// list; one lives for the whole run and follows the settings' load and save.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/ClipboardFunctions.h"
#include "common/DibImage.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "app/ProgramIdentity.h"
#include "dialogs/BookMarkList.h"
#include "dialogs/DlgBookmarkEdit.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/Bookmarks.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OpenPath.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/NulPaths.h"
#include "platform/text/Format.h"
#include "platform/ui/WinMenus.h"
#include "skin/YXConSlider.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace mainwnd::bookmarks {

constexpr UINT kFirstId = 53000;
constexpr UINT kLastId = 53999;

std::wstring HexText(const BYTE* data, size_t length) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}

std::vector<BYTE> HexToBytes(const std::wstring& text) {
    auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        return -1;
    };
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        bytes.push_back(static_cast<BYTE>(hi << 4 | lo));
    }
    return bytes;
}

// The picture bytes of a thumbnail text, with the end-of-image marker the
// text leaves out put back for the decoder.
std::vector<BYTE> JpegBytesOf(const std::wstring& text) {
    std::vector<BYTE> bytes = HexToBytes(text);
    if (bytes.size() >= 2 && !(bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9)) {
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
    }
    return bytes;
}

// The frame scaled into an 80 x 60 picture (centred, black around), as
// hexadecimal JPEG text. The encoder gets a buffer that grows until the
// stream fits, so a detailed picture is never cut short.
std::wstring ThumbnailTextOf(CDibImage& frame) {
    if (!frame.bits || frame.width == 0 || frame.height == 0) return {};
    if (frame.bitCount != 24 && !frame.ConvertDepth(24)) return {};
    CDibImage thumb;
    if (!thumb.Create24(80, 60)) return {};
    thumb.Fill24(RGB(0, 0, 0));
    const double scale = std::min(80.0 / frame.width, 60.0 / frame.height);
    const int w = std::max(1, static_cast<int>(frame.width * scale));
    const int h = std::max(1, static_cast<int>(frame.height * scale));
    if (!frame.StretchSmooth(thumb, (80 - w) / 2, (60 - h) / 2, w, h)) return {};
    for (DWORD capacity = 7544; capacity <= (1u << 20); capacity *= 2) {
        std::vector<BYTE> buffer(capacity);
        DWORD length = 0;
        if (thumb.SaveJpegToMemory(buffer.data(), capacity, &length) && length > 0) {
            // The text ends before the end-of-image marker.
            if (length >= 2 && buffer[length - 2] == 0xFF && buffer[length - 1] == 0xD9) length -= 2;
            return HexText(buffer.data(), length);
        }
    }
    return {};
}

} // namespace mainwnd::bookmarks

CBookMarkList& CBaseWnd::BookmarkStore() {
    return mainwnd::TheBookmarkStore();
}

namespace mainwnd {

CBookMarkList& TheBookmarkStore() {
    static CBookMarkList store;
    return store;
}

void InstallBookmarkStore() {
    InstallBookmarkSeams(TheBookmarkStore());
}

} // namespace mainwnd

std::vector<CBaseWnd::SBookmarkMark> CBaseWnd::MediaBookmarks() {
    std::vector<SBookmarkMark> marks;
    const std::wstring path = GetCurrentMediaPath();
    if (path.empty()) return marks;
    if (CBookMark* set = BookmarkStore().FindMedia(path)) {
        for (const auto& page : set->GetPages()) marks.push_back({page->position, page->comment, page->thumbnail});
    }
    return marks;
}

void CBaseWnd::RefreshBookmarks() {
    auto* bar = SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
    if (!bar) return;
    bar->tags.clear();
    bar->Update();
    if (g_setting.bShowBM2Slider) {
        for (const SBookmarkMark& mark : MediaBookmarks()) {
            bar->tags.push_back(static_cast<int>(mark.seconds));
            bar->Update();
        }
    }
    PostSkinRefresh(bar);
}

int CBaseWnd::GetBookmarkSeconds(UINT id) {
    if (id < mainwnd::bookmarks::kFirstId || id > mainwnd::bookmarks::kLastId) return 0;
    CBookMark* set = BookmarkStore().FindMedia(GetCurrentMediaPath());
    const size_t index = id - mainwnd::bookmarks::kFirstId;
    if (!set || index >= set->GetCount()) return 0;
    return static_cast<int>(set->GetPages()[index]->position);
}

void CBaseWnd::BeginBookmarkThumbnail(CGraphMain* graph) {
    if (!graph) return;
    const int state = graph->GetPlaybackState();
    if (state != 3 && state != 4) return;
    VideoInfoSummary info;
    if (!graph->GetVideoInfoIfConnectedSummary(info)) return;
    EndPendingSnapshot(); // one grab at a time
    if (!graph->StartFrameGrab()) return;
    m_bookmarkPictureAwaited = true;
    SetTimer(mainwnd::kTimerBookmarkPicture, 50);
}

void CBaseWnd::OnBookmarkPictureTimer() {
    CGraphMain* graph = m_pGraph.load();
    std::vector<BYTE> frame;
    const CGraphMain::FrameGrabState state =
        graph && m_bookmarkPictureAwaited ? graph->PollFrameGrab(frame) : CGraphMain::FrameGrabState::Failed;
    if (state == CGraphMain::FrameGrabState::Waiting) return;
    KillTimer(mainwnd::kTimerBookmarkPicture);
    m_bookmarkPictureAwaited = false;
    if (state == CGraphMain::FrameGrabState::Done && frame.size() > sizeof(int32_t) + sizeof(BITMAPINFOHEADER)) {
        const SIZE size = graph->GetVideoSize(nullptr, false, nullptr);
        // The DIB is read in place; its header must be aligned for that.
        std::vector<BYTE> dib(frame.begin() + sizeof(int32_t), frame.end());
        std::unique_ptr<CDibImage> image =
            Yul::CreateDibFromFrame(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), size.cx, size.cy);
        if (image) m_bookmarkThumbnail = mainwnd::bookmarks::ThumbnailTextOf(*image);
    }
    if (m_pendingBookmark) FinishPendingBookmark();
}

void CBaseWnd::FinishPendingBookmark() {
    if (m_bookmarkPictureAwaited) {
        m_bookmarkPictureAwaited = false;
        if (m_hWnd) KillTimer(mainwnd::kTimerBookmarkPicture);
        if (CGraphMain* graph = m_pGraph.load()) graph->EndFrameGrab();
    }
    if (!m_pendingBookmark) return;
    const SPendingBookmark add = std::move(*m_pendingBookmark);
    m_pendingBookmark.reset();
    const std::wstring thumbnail = std::move(m_bookmarkThumbnail);
    m_bookmarkThumbnail.clear();
    BookmarkStore().AddBookMark(add.path, add.comment, thumbnail, add.position);
    SaveBookmarksNow();
    RefreshBookmarks();
    if (m_pBmEditDlg) {
        BMPage page;
        page.position = add.position;
        page.timeText = add.timeText;
        page.comment = add.comment;
        page.thumbnail = thumbnail;
        m_pBmEditDlg->InsertBookMark(add.path, page);
    }
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_BookmarkAddMsg"), add.timeText);
}

bool CBaseWnd::AskBookmarkComment(const std::wstring& timeText, std::wstring& comment) {
    auto dialog = std::make_unique<CDlgAddBookmark>(this);
    dialog->m_strTime = timeText;
    dialog->m_strComment = comment;
    if (dialog->DoModal() != IDOK) return false;
    comment = dialog->m_strComment;
    return true;
}

void CBaseWnd::OnBookmarkAdd() {
    const std::wstring path = GetCurrentMediaPath();
    if (path.empty()) return;
    // One that still waits for its picture is added first, with what it has.
    FinishPendingBookmark();
    CBookMark* set = BookmarkStore().FindMedia(path);
    const double position = GetPositionSeconds();
    const std::wstring timeText = CBookMark::FormatTimeText(position);
    std::wstring comment = vek::text::FormatPrintf(mainwnd::StringTable(L"lang_BookmarkComment"),
                                                   {static_cast<int>(set ? set->GetCount() : 0)});
    m_bookmarkThumbnail.clear();
    if (g_setting.bAddBookmarkThumbnail) BeginBookmarkThumbnail(m_pGraph);
    if (!g_setting.bAutoBookmarkName && !AskBookmarkComment(timeText, comment)) {
        FinishPendingBookmark();
        m_bookmarkThumbnail.clear();
        return;
    }
    m_pendingBookmark = SPendingBookmark{path, comment, timeText, position};
    // The picture may be in already (it came during the dialog, or there is none
    // to wait for); else the timer adds the bookmark when it comes.
    if (!m_bookmarkPictureAwaited) FinishPendingBookmark();
}

bool CBaseWnd::ConfirmEraseBookmarks() {
    return MessageDlg(m_hWnd, mainwnd::StringTable(L"IDS_MSGBOX_ERASE_BOOKMARK"), GetProductDisplayName(), 4, 0) ==
           IDYES;
}

void CBaseWnd::OnBookmarkEraseAll() {
    const std::wstring path = GetCurrentMediaPath();
    if (path.empty()) return;
    if (!ConfirmEraseBookmarks()) return;
    BookmarkStore().RemoveMedia(path);
    SaveBookmarksNow();
    RefreshBookmarks();
    if (m_pBmEditDlg) m_pBmEditDlg->ClearTree(path);
}

void CBaseWnd::StepBookmark(bool next) {
    const std::wstring path = GetCurrentMediaPath();
    if (path.empty()) return;
    CBookMark* set = BookmarkStore().FindMedia(path);
    if (!set || set->GetCount() == 0) return;
    const int n = static_cast<int>(std::min<size_t>(set->GetCount(), 1000));
    const int first = static_cast<int>(mainwnd::bookmarks::kFirstId);
    const int last = g_setting.nLastBookmarkId;
    // A last id outside this file's bookmarks (another file's, or none) starts over.
    const bool known = last >= first && last < first + n;
    int target = first;
    if (n >= 2 && known) {
        if (next) target = last == first + n - 1 ? first : last + 1;
        else target = last == first ? first + n - 1 : last - 1;
    }
    SeekTo(GetBookmarkSeconds(static_cast<UINT>(target)), 0);
    g_setting.nLastBookmarkId = target;
}

void CBaseWnd::OnBookmarkPrev() {
    StepBookmark(false);
}

void CBaseWnd::OnBookmarkNext() {
    StepBookmark(true);
}

void CBaseWnd::OnBookmarkItem(UINT id) {
    const std::wstring path = GetCurrentMediaPath();
    if (path.empty()) return;
    CBookMark* set = BookmarkStore().FindMedia(path);
    const size_t index = id - mainwnd::bookmarks::kFirstId;
    if (!set || id < mainwnd::bookmarks::kFirstId || index >= set->GetCount()) return;
    SeekTo(set->GetPages()[index]->position, 0);
    g_setting.nLastBookmarkId = static_cast<int>(id);
}

void CBaseWnd::OnBookmarkMenu() {
    ShowContextMenu(-1, -1, 8, 0, 0);
}

void CBaseWnd::OnBookmarkShowThumbnail() {
    g_setting.bShowBookmarkThumbnail = g_setting.bShowBookmarkThumbnail ? 0 : 1;
}

void CBaseWnd::OnBookmarkEdit() {
    if (m_pBmEditDlg) return;
    auto dialog = std::make_unique<CDlgBookmarkEdit>(BookmarkStore(), g_setting, this);
    if (!dialog->Create(CDlgBookmarkEdit::IDD, this)) return;
    m_pBmEditDlg = dialog.release();
    m_pBmEditDlg->CenterWindow();
    m_pBmEditDlg->ShowWindow(SW_SHOW);
}

void CBaseWnd::DestroyBookmarkEditDialog() {
    if (!m_pBmEditDlg) return;
    CDlgBookmarkEdit* dialog = m_pBmEditDlg;
    m_pBmEditDlg = nullptr;
    if (dialog->m_hWnd) dialog->DestroyWindow();
    delete dialog;
}

void CBaseWnd::LoadBookmarkFileFor(const std::wstring& mediaPath, const std::wstring& bookmarkFile) {
    if (mediaPath.empty() || bookmarkFile.empty()) return;
    // A path holding a NUL names another file (the name before the NUL).
    if (vek::PathHoldsNul(mediaPath) || vek::PathHoldsNul(bookmarkFile)) return;
    BookmarkStore().LoadBookmarkFile(mediaPath, bookmarkFile);
}

void CBaseWnd::LoadMediaBookmarkFile(const std::wstring& mediaPath) {
    if (mediaPath.empty()) return;
    const std::wstring file = mainwnd::BookmarkFileFor(mediaPath);
    if (!Yul::FileExistsAtPath(file)) return;
    // The per-file list replaces the user's own in memory: what is not yet
    // written of it is written first.
    CBookMarkList& store = BookmarkStore();
    if (!store.IsPerFileMode() && store.IsModified()) store.Save();
    LoadBookmarkFileFor(mediaPath, file);
}

void CBaseWnd::SaveBookmarksNow() {
    // A change of the user's bookmarks is saved at once (with the settings'
    // pending changes, in one step): a player killed later keeps it. A media's
    // own bookmark file is written at its close, as always.
    CBookMarkList& store = BookmarkStore();
    if (!store.IsPerFileMode()) store.Save();
}

void CBaseWnd::SaveBookmarksAfterClose() {
    CBookMarkList& store = BookmarkStore();
    const bool perFile = store.IsPerFileMode();
    store.Save();
    // The media's own list never joins the user's, even when the user has
    // no list file yet (loading then keeps what is in memory).
    if (perFile) store.RemoveAll();
    store.Load();
}

void CBaseWnd::BuildBookmarkMenu(CMenu* menu) {
    if (!menu || !menu->m_hMenu) return;
    CBookMark* set = BookmarkStore().FindMedia(GetCurrentMediaPath());
    if (!set) return;
    UINT position = 6;
    UINT id = mainwnd::bookmarks::kFirstId;
    for (const auto& page : set->GetPages()) {
        if (id > mainwnd::bookmarks::kLastId) break;
        const std::wstring text = page->timeText + L" " + page->comment;
        menu->InsertMenu(position, MF_BYPOSITION | MF_STRING, id, text.c_str());
        if (g_setting.bShowBookmarkThumbnail && !page->thumbnail.empty()) {
            const std::vector<BYTE> bytes = mainwnd::bookmarks::JpegBytesOf(page->thumbnail);
            CDibImage decoded;
            auto image = std::make_unique<CDibImage>();
            if (!bytes.empty() && decoded.LoadJpeg(bytes.data(), static_cast<DWORD>(bytes.size())) &&
                decoded.ConvertDepth(24) && image->Create24(64, 48) && decoded.Stretch(*image, 0, 0, 64, 48)) {
                MENUITEMINFOW item{};
                item.cbSize = sizeof item;
                item.fMask = MIIM_BITMAP;
                item.hbmpItem = image->bitmap;
                SetMenuItemInfoW(menu->m_hMenu, id, FALSE, &item);
                m_menuBitmaps.push_back(image.release());
            }
        }
        ++position;
        ++id;
    }
    menu->InsertMenu(position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

namespace mainwnd {

std::span<const CommandRow> BookmarkCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_BM_ADD, ID_BM_ADD, &Self::OnBookmarkAdd, nullptr},
        {ID_BM_DEL, ID_BM_DEL, &Self::OnBookmarkEraseAll, nullptr},
        {ID_BM_PREV, ID_BM_PREV, &Self::OnBookmarkPrev, nullptr},
        {ID_BM_NEXT, ID_BM_NEXT, &Self::OnBookmarkNext, nullptr},
        {ID_BM_SHOWTHUMBNAIL, ID_BM_SHOWTHUMBNAIL, &Self::OnBookmarkShowThumbnail, nullptr},
        {ID_BM_EDIT, ID_BM_EDIT, &Self::OnBookmarkEdit, nullptr},
        {ID_SELECT_BOOKMARK, ID_SELECT_BOOKMARK, &Self::OnBookmarkMenu, nullptr},
        {bookmarks::kFirstId, bookmarks::kLastId, nullptr, &Self::OnBookmarkItem},
    };
    return rows;
}

} // namespace mainwnd
