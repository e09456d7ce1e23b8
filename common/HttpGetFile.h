#pragma once
// HTTP downloads of one URL into a file or into memory, on the caller's thread
// or as a job on a thread of its own that reports to a window with three
// registered messages (wParam: the job id):
//   "WM_HTTPGETFILE_START"    lParam: the content length, -1 when not sent
//   "WM_HTTPGETFILE_PROGRESS" lParam: the bytes received (memory) or written (file) so far
//   "WM_HTTPGETFILE_COMPLETE" lParam: 1 success, 0 failure
// Only 2xx answers succeed. A failed file download leaves no file behind.

#include "platform/core/WinTypes.h"

#include <atomic>

namespace Yul {

// Set when the last synchronous download could not open its URL; cleared at
// the start of every synchronous download.
extern std::atomic<int> HttpGetFileOpenFailed;
// Connect time-out of the downloads in milliseconds (10000 at start).
extern std::atomic<int> HttpConnectTimeout;

// Downloads `url`.
// - filePath / toFile: with toFile set, the body goes to the file (created
//   anew) or, without a path, is read and dropped. Without toFile it goes to
//   memory: *bufferOut receives a new[] array the caller delete[]s, NUL-
//   terminated after its *sizeOut bytes (null for an empty body or when
//   bufferOut is null, which only counts).
// - window: receives the messages above (null: none). jobId: receives the id.
// - agent: the user agent; 512 characters or more is refused.
// - byteLimit: the download ends successfully once this many bytes arrived (-1: no limit).
// - statusCode: the HTTP status (synchronous only; 0 when none was read).
// - sizeLimit: the most a kept body may have (-1: no limit). A longer one fails
//   the download as soon as it is known (its Content-Length, or the bytes
//   read): nothing is kept, no file is left behind.
// Synchronous: 1 success, 0 failure. Asynchronous: 1 once the job's thread
// runs (the outcome arrives as the completion message; the caller keeps
// bufferOut and sizeOut alive until then and reads them only after it).
// 0 without any job or message when the URL does not canonicalise, the agent
// is too long, the file cannot be created or the thread cannot be started.
int HttpGetFile(const wchar_t* url, const wchar_t* filePath, HWND window, int* jobId, BOOL synchronous,
                const wchar_t* agent, int byteLimit, BOOL toFile, BYTE** bufferOut, DWORD* sizeOut,
                int* statusCode, LONGLONG sizeLimit = -1);

// The most that a download whose whole body is kept may bring, from what the
// format that reads it holds here.
// XML and HTML documents: descriptors (".kez", live descriptors), service
// answers, pages read for an address. As the playlists and advertisement
// documents of the online content.
inline constexpr LONGLONG kDocumentDownloadLimit = LONGLONG(8) << 20;
// Subtitle text files: the SAMI and text subtitle readers refuse larger files.
inline constexpr LONGLONG kSubtitleDownloadLimit = 9999999;
// Pictures shown as banners, advertisements and logos: an uncompressed 32-bit
// bitmap of 4096 x 4096 with its headers.
inline constexpr LONGLONG kPictureDownloadLimit = (LONGLONG(64) << 20) + 4096;
// Lists kept in the INI format: the profile reader refuses larger files.
inline constexpr LONGLONG kIniDownloadLimit = LONGLONG(64) << 20;

// The HTTP status code of a GET of the URL; 0 when the URL does not
// canonicalise, -1 when it cannot be opened or has no status.
int HttpGetStatusCode(const wchar_t* url);

// The three message numbers (registered by name).
UINT HttpGetFileStartMessage();
UINT HttpGetFileProgressMessage();
UINT HttpGetFileCompleteMessage();

namespace testing {
// The last job id given (the next job gets the one after it).
void SetHttpJobCounter(int lastId);
// Makes the start of job threads fail, as when the system has no thread to give.
void FailHttpJobThreadStarts(bool fail);
} // namespace testing

} // namespace Yul
