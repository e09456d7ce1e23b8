// Playback moving on inside an online-content descriptor (its next entry
// when one ends), the item texts of streaming-service errors taken from the
// media link, and the question whether a DVD goes on where it was left.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "engine/GraphDVD.h"
#include "engine/ServiceLinks.h"
#include "mainwnd/OsdTexts.h"
#include "online/KezInfo.h"
#include "online/MediaInfo.h"
#include "online/PlayListMain.h"

CMediaInfo* CBaseWnd::CurrentPlaylistEntryObject() {
    return m_pPlayList ? m_pPlayList->GetCurrentItem() : nullptr;
}

// Returns true only when a further entry was handed to OpenPlaylistEntry. With three entries,
// index 1 moves to 2 and opens it; at index 2, next is 3, so the index is reset and the result is
// false.
bool CBaseWnd::PlayNextDescriptorEntry() {
    // The cast yields null both for no current item and for an item that is not a descriptor.
    auto* descriptor = dynamic_cast<CKezInfo*>(CurrentPlaylistEntryObject());
    if (!descriptor) return false;
    const int count = static_cast<int>(descriptor->m_arrEntries.size());
    const int next = descriptor->m_nCurrentEntry + 1;
    if (descriptor->m_nCurrentEntry >= 0 && next < count) {
        descriptor->m_nCurrentEntry = next;
        OpenPlaylistEntry(descriptor, next);
        return true;
    }
    // At -1 next would be 0, so the >= 0 test above is what keeps a later call from starting the
    // list over.
    descriptor->m_nCurrentEntry = -1;
    return false;
}

bool CBaseWnd::ParseStreamItemInfo(const std::wstring& path, mainwnd::StreamItemInfo& item) {
    return ParseServiceItemInfo(path, &item);
}

bool CBaseWnd::GraphDvdResume(bool apply) {
    auto* dvd = CurrentGraphKind() == 3 ? dynamic_cast<CGraphDVD*>(m_pGraph.load()) : nullptr;
    return dvd && dvd->ResumeFromBookmark(apply);
}

int CBaseWnd::AskDvdResumeQuestion() {
    int32_t check = 0;
    const int answer = MessageDlg(m_hWnd, mainwnd::StringTable(L"Lang_ContinueDVD_Comment"), GetProductDisplayName(),
                                  4, MESSAGEDLG_CHECKBOX,
                                  MessageDlgExtra(mainwnd::StringTable(L"Lang_Donot_Ask_Again")), nullptr, &check);
    // Without the tick the setting stays 2 and the question returns next time; with it, any answer
    // but yes stores 0.
    if (check == 1) g_setting.dwOpenDVD = answer == IDYES ? 1 : 0;
    return answer;
}

void CBaseWnd::AskDvdResume() {
    if (CurrentGraphKind() != 3) return;
    if (g_setting.dwOpenDVD == 1) {
        GraphDvdResume(true);
        return;
    }
    // Only 2 asks, and only if the call with false succeeds; other values leave without resuming.
    if (g_setting.dwOpenDVD != 2 || !GraphDvdResume(false)) return;
    GraphPlay(false);
    if (AskDvdResumeQuestion() == IDYES) GraphDvdResume(true);
    GraphPlay(true);
}
