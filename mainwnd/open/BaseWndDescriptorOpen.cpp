// The open of an online-content descriptor: the descriptor (downloaded into
// the private temporary folder when it is a web address) is read, its own
// trigger requested, its first entry becomes the window's current request in
// place of the descriptor's, the playlist row becomes the descriptor, and the
// entry is opened like any other source.
//
// The entry request reaches the UI thread by a send that waits 5 s at most
// and is posted when the send times out. Each hand-over is decided once on
// the UI thread: taken when the descriptor's request is still current and
// was not given up by a close, refused otherwise. A refused request is never
// deleted under a running open: the open marks its end and whoever comes last
// deletes it.
//
// On the UI thread nothing is waited for: advertisements named by web
// documents are fetched, and the streaming-service helper's runs for service
// entries are made, on threads of their own; the open goes on with the
// descriptor when they answer, unless it was given up meanwhile.

#include "mainwnd/BaseWnd.h"

#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "common/UrlFunctions.h"
#include "mainwnd/BannerShare.h"
#include "mainwnd/BaseWndStreamHelper.h"
#include "online/KezInfo.h"
#include "platform/core/Files.h"
#include "platform/user/UserLayer.h"

#include <cwctype>

struct CBaseWnd::DescriptorHandover {
    enum class State { Pending, Taken, Refused };
    std::mutex lock;
    COpenMediaSrc* next = nullptr;
    uint64_t previousSerial = 0;
    State state = State::Pending;
    bool openEnded = false; // the open of `next` has returned
};

struct CBaseWnd::DescriptorStreamerAnswer {
    uint64_t serial = 0; // the descriptor request's
    // Its service links replaced where the helper handed back URLs of its own.
    std::unique_ptr<CKezInfo> descriptor;
    int policyResult = 0;
    int clientResult = 0; // of the start of the first entry's client
    bool Playable() const { return policyResult == 0 || policyResult == kStreamerSpecialResult; }
};

namespace descriptor_open {

// A descriptor whose entry names a descriptor is followed this deep; beyond
// it (a descriptor naming itself, or a ring of them) the descriptor counts as
// unreadable and goes to the file graph, which refuses it.
constexpr int kMaxNesting = 4;
thread_local int t_nesting = 0;

bool StartsWithLower(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || static_cast<wchar_t>(std::towlower(text[i])) != prefix[i]) return false;
    return true;
}

// Called with the hand-over's lock held.
void Refuse(CBaseWnd::DescriptorHandover& handover) {
    handover.state = CBaseWnd::DescriptorHandover::State::Refused;
    if (!handover.next) return;
    if (handover.openEnded) {
        delete handover.next;
        handover.next = nullptr;
    } else {
        // Its open may be running: it stops at its next check and its end deletes it.
        handover.next->m_bGivenUp = true;
    }
}

// The helper's runs for a descriptor, on a hold of it (any thread): the
// policy run for its first service link, then, when the links play, the
// start of the client for the entry that opens (the first).
void RunStreamerForDescriptor(const std::shared_ptr<mainwnd::StreamerBinding::Loaded>& held, HWND owner,
                              const std::wstring& link, CBaseWnd::DescriptorStreamerAnswer& answer) {
    using mainwnd::StreamerBinding;
    StreamerBinding::RunByPolicy(held, owner, link, &answer.policyResult);
    if (!answer.Playable()) return;
    CKezInfo& descriptor = *answer.descriptor;
    if (answer.policyResult == kStreamerSpecialResult) {
        for (const auto& entry : descriptor.m_arrEntries)
            if (entry && StreamerBinding::Recognises(held, entry->m_strPath))
                entry->m_strPath = StreamerBinding::UrlText(held, entry->m_strPath);
    }
    const CKezEntry* first = descriptor.m_arrEntries.empty() ? nullptr : descriptor.m_arrEntries[0].get();
    if (first && StreamerBinding::Recognises(held, first->m_strPath))
        answer.clientResult = StreamerBinding::StartClient(held, owner, first->m_strPath);
}

void TraceDescriptorTrigger(const std::wstring& trigger) {
    Yul::TraceToReceiver(L"--------------------------------");
    Yul::TraceToReceiver(L"TRIGGER_KEZ_FILE - %s", trigger);
    Yul::TraceToReceiver(L"--------------------------------\n");
}

} // namespace descriptor_open

bool CBaseWnd::OpenDescriptorRequest(COpenMediaSrc* r, int& result) {
    result = 0;
    if (!r || r->m_bGivenUp) return true;
    if (m_bClosePending) {
        m_iMediaLoadState = MLS_CLOSED;
        return true;
    }
    if (descriptor_open::t_nesting >= descriptor_open::kMaxNesting) {
        Yul::TraceToReceiver(L"descriptor nested too deep: %s", r->m_strPath);
        return false;
    }
    const bool onUiThread = GetCurrentThreadId() == m_dwUiThreadId;
    const std::wstring path = r->m_strPath;

    // A web address is read from a copy in the private temporary folder,
    // which is deleted as soon as it has been read. Nothing else is deleted:
    // a local descriptor is the user's file.
    std::wstring file = path;
    std::wstring downloaded;
    const bool web = descriptor_open::StartsWithLower(path, L"http://");
    if (web || descriptor_open::StartsWithLower(path, L"www.")) {
        downloaded = Yul::MakeTempFileName();
        file = downloaded;
        if (!downloaded.empty()) {
            const std::wstring url = web ? path : L"http://" + path;
            Yul::HttpGetFile(url.c_str(), downloaded.c_str(), nullptr, nullptr, TRUE,
                             GetVersionText().c_str(), -1, TRUE, nullptr, nullptr, nullptr,
                             Yul::kDocumentDownloadLimit);
        }
    }
    HRESULT loaded = E_FAIL;
    std::unique_ptr<CKezInfo> descriptor;
    std::shared_ptr<DescriptorStreamerAnswer> helper;
    if (onUiThread && m_descriptorStreamerAnswer && m_descriptorStreamerAnswer->serial == r->m_nSerial &&
        m_descriptorStreamerAnswer->descriptor) {
        // The pass after the streaming helper answered: the descriptor was
        // read and its trigger requested before.
        helper = std::move(m_descriptorStreamerAnswer);
        descriptor = std::move(helper->descriptor);
        loaded = S_OK;
    } else if (onUiThread && m_fetchedDescriptor && m_nFetchedDescriptorSerial == r->m_nSerial &&
               *m_fetchedDescriptor) {
        // The second pass of an open whose advertisements were fetched.
        descriptor = std::move(*m_fetchedDescriptor);
        m_fetchedDescriptor.reset();
        loaded = descriptor->m_arrEntries.empty() ? E_FAIL : S_OK;
    } else {
        // The UI thread never waits for a VAST document: it is fetched later.
        const KezAdFetch adFetch = onUiThread ? KezAdFetch::Later : KezAdFetch::WhileReading;
        descriptor = std::make_unique<CKezInfo>(file, &loaded, adFetch);
        if (!downloaded.empty() && GetFileAttributesW(downloaded.c_str()) != INVALID_FILE_ATTRIBUTES)
            DeleteFileW(downloaded.c_str());
        if (SUCCEEDED(loaded) && descriptor->HasPendingAds()) {
            descriptor->m_strPath = path;
            CKezInfo* const kept = descriptor.get();
            if (StartDescriptorAdFetch(r, std::move(descriptor))) {
                result = 1;
                return true;
            }
            descriptor.reset(kept); // not started: the fetch is made here
            if (!descriptor->FetchPendingAds()) loaded = E_FAIL;
        }
    }

    if (!helper) {
        const std::wstring& trigger = descriptor->m_strTrigger;
        if (!trigger.empty() && IsOnlineForTriggers() && Yul::IsValidUrl(trigger) &&
            mainwnd::IsTriggerScheme(trigger)) {
            descriptor_open::TraceDescriptorTrigger(trigger);
            RequestTriggerUrl(trigger);
        }
        descriptor->m_strPath = path;
    }

    if (r->m_bGivenUp) return true;
    if (FAILED(loaded) || descriptor->m_arrEntries.empty()) return false;

    if (helper) {
        if (!helper->Playable()) {
            EndOpenOnStreamerFailure(helper->policyResult);
            return true;
        }
    } else {
        // The helper's runs can take seconds (a launcher check, an install
        // dialog): the UI thread has them made on a thread of their own.
        if (onUiThread && StartDescriptorStreamerRun(r, descriptor)) {
            result = 1;
            return true;
        }
        if (!PrepareDescriptorStreamerLinks(descriptor.get())) return true;
    }
    auto next = std::make_unique<COpenMediaSrc>();
    if (!MakeOpenRequestFromEntry(next.get(), descriptor.get(), 0)) return false;
    if (helper)
        ShowStreamerWarning(helper->clientResult);
    else
        StartStreamerForRequest(next.get());
    if (r->m_bGivenUp) return true;

    // From here on the descriptor's request `r` may be gone.
    COpenMediaSrc* const entry = next.get();
    std::shared_ptr<DescriptorHandover> handover;
    if (onUiThread) {
        if (!TakeDescriptorRequest(entry, r->m_nSerial)) {
            if (!r->m_bGivenUp) m_iMediaLoadState = MLS_CLOSED;
            return true;
        }
        next.release();
        OnUpdatePlaylist(reinterpret_cast<WPARAM>(descriptor.release()), 0);
    } else {
        handover = HandOverDescriptorRequest(r, entry);
        if (!handover) {
            // Refused: the descriptor's request was given up or replaced.
            if (!r->m_bGivenUp) m_iMediaLoadState = MLS_CLOSED;
            return true;
        }
        next.release();
        CKezInfo* listed = descriptor.release();
        if (!m_hWnd || !vek::user::PostMessageOwned(m_hWnd, WM_UPDATE_PLAYLIST, reinterpret_cast<WPARAM>(listed), 0,
                                                    [listed] { delete listed; }))
            Yul::TraceToReceiver(L"the playlist did not get the descriptor");
    }

    // The entry's source is classified afresh (its format is not known yet).
    ++descriptor_open::t_nesting;
    result = OpenMediaRequest(entry);
    --descriptor_open::t_nesting;
    if (handover) FinishDescriptorHandover(handover);
    return true;
}

bool CBaseWnd::StartDescriptorAdFetch(COpenMediaSrc* r, std::unique_ptr<CKezInfo> descriptor) {
    // A fetch still running belongs to an open this one replaces.
    if (m_descriptorAdFetch) m_descriptorAdFetch->Cancel();
    m_descriptorAdFetch.reset();
    auto held = std::make_shared<std::unique_ptr<CKezInfo>>(std::move(descriptor));
    const uint64_t serial = r->m_nSerial;
    const int nesting = descriptor_open::t_nesting;
    m_descriptorAdFetch = Yul::BackgroundWork::Start(
        [held] { (*held)->FetchPendingAds(); },
        [this, held, serial, nesting] {
            m_descriptorAdFetch.reset();
            ResumeDescriptorOpen(serial, nesting, [&] {
                m_fetchedDescriptor = held;
                m_nFetchedDescriptorSerial = serial;
            });
        });
    if (!m_descriptorAdFetch) {
        // The caller keeps the descriptor.
        (void)held->release();
        return false;
    }
    return true;
}

bool CBaseWnd::StartDescriptorStreamerRun(COpenMediaSrc* r, std::unique_ptr<CKezInfo>& descriptor) {
    const std::wstring link = FindStreamerEntryUrl(descriptor.get());
    if (link.empty()) return false;
    std::shared_ptr<mainwnd::StreamerBinding::Loaded> held = m_streamer.Hold(link);
    if (!held) return false;
    // A run still under way belongs to an open this one replaces.
    if (m_descriptorStreamerRun) m_descriptorStreamerRun->Cancel();
    m_descriptorStreamerRun.reset();
    auto answer = std::make_shared<DescriptorStreamerAnswer>();
    answer->serial = r->m_nSerial;
    answer->descriptor = std::move(descriptor);
    const HWND owner = m_hWnd;
    const int nesting = descriptor_open::t_nesting;
    m_descriptorStreamerRun = Yul::BackgroundWork::Start(
        [answer, held, owner, link] { descriptor_open::RunStreamerForDescriptor(held, owner, link, *answer); },
        [this, answer, nesting] {
            m_descriptorStreamerRun.reset();
            ResumeDescriptorOpen(answer->serial, nesting, [&] { m_descriptorStreamerAnswer = answer; });
        });
    if (!m_descriptorStreamerRun) {
        // Not started: the caller keeps the descriptor.
        descriptor = std::move(answer->descriptor);
        return false;
    }
    return true;
}

void CBaseWnd::ResumeDescriptorOpen(uint64_t serial, int nesting, const std::function<void()>& handOver) {
    // Only the open that asked goes on; a close or a newer open has taken its place otherwise.
    COpenMediaSrc* const current = m_pOpenMediaSrc;
    if (!m_hWnd || !current || current->m_nSerial != serial || current->m_bGivenUp ||
        m_iMediaLoadState != MLS_OPENING)
        return;
    handOver();
    // The open goes on as deep in nested descriptors as it was.
    const int outer = descriptor_open::t_nesting;
    descriptor_open::t_nesting = nesting;
    OpenMediaRequest(current);
    descriptor_open::t_nesting = outer;
    m_fetchedDescriptor.reset();
    m_descriptorStreamerAnswer.reset();
}

bool CBaseWnd::TakeDescriptorRequest(COpenMediaSrc* next, uint64_t previousSerial) {
    if (!next) return false;
    std::lock_guard lock(m_csClose);
    COpenMediaSrc* current = m_pOpenMediaSrc;
    // A close still running on the graph thread reads the request it closes.
    if (!current || current->m_nSerial != previousSerial || current->m_bGivenUp || m_graphCloseDone) return false;
    m_pOpenMediaSrc = next;
    delete current;
    return true;
}

std::shared_ptr<CBaseWnd::DescriptorHandover> CBaseWnd::HandOverDescriptorRequest(COpenMediaSrc* previous,
                                                                                   COpenMediaSrc* next) {
    if (!previous || !next || !m_hWnd) return nullptr;
    auto handover = std::make_shared<DescriptorHandover>();
    handover->next = next;
    handover->previousSerial = previous->m_nSerial;
    uint64_t id = 0;
    {
        std::lock_guard lock(m_descriptorHandoverLock);
        id = ++m_nLastDescriptorHandover;
        m_descriptorHandovers[id] = handover;
    }
    DWORD_PTR answer = 0;
    SendMessageTimeout(m_hWnd, WM_UPDATE_OPENMEDIASRC, reinterpret_cast<WPARAM>(next), static_cast<LPARAM>(id),
                       SMTO_ABORTIFHUNG | SMTO_BLOCK, m_dwDescriptorHandoverWaitMs, &answer);
    {
        std::lock_guard lock(handover->lock);
        if (handover->state == DescriptorHandover::State::Taken) return handover;
        if (handover->state == DescriptorHandover::State::Refused) {
            handover->next = nullptr; // the caller's again
            return nullptr;
        }
    }
    // The UI thread did not answer in time: the hand-over waits in its queue.
    // A message that is never delivered refuses it when it is dropped.
    Yul::TraceToReceiver(L"the entry request is posted to the UI thread");
    const bool posted =
        m_hWnd && vek::user::PostMessageOwned(m_hWnd, WM_UPDATE_OPENMEDIASRC, reinterpret_cast<WPARAM>(next),
                                              static_cast<LPARAM>(id), [handover] {
                                                  std::lock_guard lock(handover->lock);
                                                  if (handover->state == DescriptorHandover::State::Pending)
                                                      descriptor_open::Refuse(*handover);
                                              });
    std::lock_guard lock(handover->lock);
    if (!posted && handover->state == DescriptorHandover::State::Pending) descriptor_open::Refuse(*handover);
    if (handover->state == DescriptorHandover::State::Refused) {
        handover->next = nullptr;
        return nullptr;
    }
    return handover;
}

void CBaseWnd::FinishDescriptorHandover(const std::shared_ptr<DescriptorHandover>& handover) {
    if (!handover) return;
    std::lock_guard lock(handover->lock);
    handover->openEnded = true;
    if (handover->state == DescriptorHandover::State::Refused && handover->next) {
        delete handover->next;
        handover->next = nullptr;
    }
}

void CBaseWnd::DecideDescriptorHandover(uint64_t id, COpenMediaSrc* next) {
    std::shared_ptr<DescriptorHandover> handover;
    {
        std::lock_guard lock(m_descriptorHandoverLock);
        auto it = m_descriptorHandovers.find(id);
        if (it == m_descriptorHandovers.end()) return; // decided before (a timed-out send that still ran)
        handover = std::move(it->second);
        m_descriptorHandovers.erase(it);
    }
    std::lock_guard lock(handover->lock);
    if (handover->state != DescriptorHandover::State::Pending) return;
    if (handover->next == next && TakeDescriptorRequest(next, handover->previousSerial)) {
        handover->state = DescriptorHandover::State::Taken;
        return;
    }
    descriptor_open::Refuse(*handover);
}

LRESULT CBaseWnd::OnUpdateOpenMediaSrc(WPARAM wParam, LPARAM lParam) {
    auto* request = reinterpret_cast<COpenMediaSrc*>(wParam);
    if (lParam) {
        DecideDescriptorHandover(static_cast<uint64_t>(lParam), request);
        return 0;
    }
    // A hand-over without a record: whatever is current gives way, unless a
    // close still running on the graph thread reads it.
    std::lock_guard lock(m_csClose);
    if (m_graphCloseDone) {
        if (request != m_pOpenMediaSrc) delete request;
        return 0;
    }
    if (m_pOpenMediaSrc != request) delete m_pOpenMediaSrc;
    m_pOpenMediaSrc = request;
    return 0;
}
