#include "mainwnd/OpenMediaSrc.h"

#include "common/PathFunctions.h"
#include "platform/core/Files.h"

COpenMediaSrc::COpenMediaSrc() = default;

COpenMediaSrc::~COpenMediaSrc() {
    // Only the files this request downloaded itself go: a descriptor may name
    // any file in the temporary folder, which is not the request's to delete.
    const std::wstring folder = Yul::GetTempFolder();
    for (const std::wstring& file : m_downloadedFiles)
        if (!folder.empty() && file.compare(0, folder.size(), folder) == 0) DeleteFileW(file.c_str());
}
