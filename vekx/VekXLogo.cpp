// The logo a page names (LogoUrl): fetched in the background and shown on the
// video window while no video plays. The fetch owns its own state, so a control
// destroyed meanwhile is simply not told; the module counts the fetch as a
// live object until it ends.

#include "vekx/VekXCtrl.h"

#include "common/HttpGetFile.h"
#include "engine/VideoWnd.h"
#include "vekx/VekXModuleState.h"

#include <mutex>
#include <thread>

namespace vekxlogo_impl {

// Logos are small pictures; a larger answer is refused.
constexpr int kLogoLimit = 8 * 1024 * 1024;

bool IsHttp(const std::wstring& url) {
    return url.compare(0, 7, L"http://") == 0 || url.compare(0, 8, L"https://") == 0;
}

} // namespace vekxlogo_impl

struct CVekXCtrl::LogoJob {
    std::mutex lock;
    HWND target = nullptr; // cleared when the control goes
    int id = 0;
    std::vector<BYTE> bytes;
    bool ok = false;
};

UINT CVekXCtrl::LogoDoneMessage() {
    static const UINT message = RegisterWindowMessageW(L"VEKX_LOGO_DONE");
    return message;
}

void CVekXCtrl::SetLogoUrl(const std::wstring& url) {
    using namespace vekxlogo_impl;
    m_logoUrl = url;
    DetachLogoJob();
    if (url.empty()) {
        if (m_video && m_video->m_hWnd) {
            // No picture data: the window drops the page's picture and shows
            // its built-in logo again.
            static const BYTE kNoPicture = 0;
            m_video->ShowImageData(&kNoPicture, 0);
            m_logoShownFromUrl = false;
            m_video->PaintBackground(TRUE);
            ::InvalidateRect(m_video->m_hWnd, nullptr, TRUE);
        }
        return;
    }
    // Only web addresses: a page must not make the control read local files.
    if (!IsHttp(url) || url.find(L'\0') != std::wstring::npos || !m_hWnd) return;
    auto job = std::make_shared<LogoJob>();
    job->target = m_hWnd;
    job->id = ++m_logoRequestId;
    m_logoJob = job;
    vekx::ModuleObjectCreated();
    std::thread([job, url] {
        BYTE* body = nullptr;
        DWORD size = 0;
        const int ok = Yul::HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, L"VekPlayer 1, 2, 0, 451 (KOR)",
                                        kLogoLimit + 1, FALSE, &body, &size, nullptr);
        std::unique_ptr<BYTE[]> owned(body);
        {
            std::lock_guard guard(job->lock);
            job->ok = ok && body && size > 0 && size <= static_cast<DWORD>(kLogoLimit);
            if (job->ok) job->bytes.assign(body, body + size);
            if (job->target) PostMessageW(job->target, LogoDoneMessage(), static_cast<WPARAM>(job->id), 0);
        }
        vekx::ModuleObjectDestroyed();
    }).detach();
}

void CVekXCtrl::DetachLogoJob() {
    if (!m_logoJob) return;
    std::lock_guard guard(m_logoJob->lock);
    m_logoJob->target = nullptr;
    m_logoJob.reset();
}

void CVekXCtrl::OnLogoDone(int id) {
    if (!m_logoJob || m_logoJob->id != id) return;
    std::vector<BYTE> bytes;
    bool ok = false;
    {
        std::lock_guard guard(m_logoJob->lock);
        ok = m_logoJob->ok;
        bytes.swap(m_logoJob->bytes);
        m_logoJob->target = nullptr;
    }
    m_logoJob.reset();
    // A logo that cannot be had leaves the previous one in place.
    if (!ok || !m_video || !m_video->m_hWnd) return;
    if (!m_video->ShowImageData(bytes.data(), static_cast<DWORD>(bytes.size()))) return;
    m_logoShownFromUrl = true;
    m_video->PaintBackground(TRUE);
    ::InvalidateRect(m_video->m_hWnd, nullptr, TRUE);
}
