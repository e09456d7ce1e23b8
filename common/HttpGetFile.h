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
// Synchronous: 1 success, 0 failure. Asynchronous: 1 once the job's thread
// runs (the outcome arrives as the completion message; the caller keeps
// bufferOut and sizeOut alive until then and reads them only after it).
// 0 without any job or message when the URL does not canonicalise, the agent
// is too long, the file cannot be created or the thread cannot be started.
int HttpGetFile(const wchar_t* url, const wchar_t* filePath, HWND window, int* jobId, BOOL synchronous,
                const wchar_t* agent, int byteLimit, BOOL toFile, BYTE** bufferOut, DWORD* sizeOut,
                int* statusCode);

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
