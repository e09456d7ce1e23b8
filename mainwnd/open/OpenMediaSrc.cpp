/*
 * Manages what an open request owns: its serial number, its banners and the temporary files
 * fetched for it. PrepareBannerImages resolves each image banner's picture and mask to a local
 * file and records downloads in m_downloadedFiles. The destructor later deletes those files, so
 * they live exactly as long as the request.
 */
#include "mainwnd/OpenMediaSrc.h"

#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "online/KezBanner.h"
#include "platform/core/Files.h"

#include <cwctype>

namespace {

// Atomic, so requests created on different threads still get distinct serials; the first one is 1.
std::atomic<uint64_t> g_openMediaSrcSerial{0};

} // namespace

COpenMediaSrc::COpenMediaSrc() : m_nSerial(++g_openMediaSrcSerial) {}

COpenMediaSrc::~COpenMediaSrc() {
    // Only the files this request downloaded itself go: a descriptor may name
    // any file in the temporary folder, which is not the request's to delete.
    const std::wstring folder = Yul::GetTempFolder();
    // The test for an empty folder matters: an empty prefix would match every path, and the
    // deletion would no longer be limited to the temporary folder.
    for (const std::wstring& file : m_downloadedFiles)
        if (!folder.empty() && file.compare(0, folder.size(), folder) == 0) DeleteFileW(file.c_str());
    if (!m_strCompanionSubtitle.empty() && !folder.empty() &&
        m_strCompanionSubtitle.compare(0, folder.size(), folder) == 0)
        DeleteFileW(m_strCompanionSubtitle.c_str());
    // The request owns its banners, so nothing may use them after it is gone.
    for (CKezBanner*& banner : m_arrBanners) {
        delete banner;
        banner = nullptr;
    }
}

namespace {

bool OpenMediaSrcIsHttp(const std::wstring& path) {
    static constexpr wchar_t kScheme[] = L"http://";
    if (path.size() < 7) return false;
    for (size_t i = 0; i < 7; ++i)
        if (std::towlower(path[i]) != kScheme[i]) return false;
    return true;
}

// One banner path: the placeholder becomes the program's picture, an http
// path a downloaded file. False when a download failed (the path is emptied).
bool OpenMediaSrcPreparePath(std::wstring& path, const wchar_t* placeholderAd, const wchar_t* fileAd,
                             const wchar_t* placeholderTv, const wchar_t* fileTv,
                             std::vector<std::wstring>& downloaded) {
    // Placeholders must match exactly, case included. A path that is neither a placeholder nor
    // http stays as it is and counts as prepared.
    if (path == placeholderAd) {
        path = Yul::GetProgramFolder() + L"watermark/" + fileAd;
    } else if (path == placeholderTv) {
        path = Yul::GetProgramFolder() + L"watermark/" + fileTv;
    } else if (OpenMediaSrcIsHttp(path)) {
        const std::wstring target = Yul::MakeTempFileName();
        // Recorded before the download starts, so that a partly written file is also removed with
        // the request.
        if (!target.empty()) downloaded.push_back(target);
        if (target.empty() ||
            Yul::HttpGetFile(path.c_str(), target.c_str(), nullptr, nullptr, TRUE, L"HttpGetFile", -1, TRUE,
                             nullptr, nullptr, nullptr, Yul::kPictureDownloadLimit) != 1) {
            path.clear();
            return false;
        }
        path = target;
    }
    return true;
}

} // namespace

int COpenMediaSrc::PrepareBannerImages() {
    for (CKezBanner* banner : m_arrBanners) {
        auto* image = dynamic_cast<CKezImageBanner*>(banner);
        // Skips null entries as well as other kinds of banner, since dynamic_cast gives null for
        // both.
        if (!image) continue;
        // A failed picture ends the whole pass: its mask and the banners after it stay unprepared.
        // The result is 1 in either case.
        if (!OpenMediaSrcPreparePath(image->m_strImage, L"$AD_BANNER_HREF$", L"adclick.bmp", L"$VEKTV_BANNER_HREF$",
                                     L"vektv.bmp", m_downloadedFiles))
            return 1;
        if (!OpenMediaSrcPreparePath(image->m_strMask, L"$AD_BANNER_MASK$", L"adclick_mk.bmp", L"$VEKTV_BANNER_MASK$",
                                     L"vektv_mk.bmp", m_downloadedFiles))
            return 1;
    }
    return 1;
}
