#pragma once
// WinINet over libcurl: sessions, connections and HTTP requests as handles,
// synchronous like WinINet without INTERNET_FLAG_ASYNC; the URL functions; one
// process-wide cookie jar that every request uses.
//
// What callers can count on:
// - HttpSendRequest/HttpEndRequest/InternetOpenUrl return once the final
//   response's headers have arrived (redirects are followed here, not by the
//   caller). Any status (401, 404, 503 ...) is a successful send; the caller
//   reads the status with HttpQueryInfo.
// - InternetReadFile fills the whole buffer unless the body ends first; a read
//   of 0 bytes with TRUE is the end. A body cut short by the server (fewer bytes
//   than Content-Length, a broken chunked body) gives its bytes and then FALSE
//   with ERROR_INTERNET_CONNECTION_RESET rather than a quiet end.
// - A response whose first line is not an HTTP status line ("ICY 200 OK") is
//   taken as HTTP/0.9: everything the server sends, its header lines included,
//   is the body; the status reads 200 and the version "HTTP/0.9".
// - Time-outs: the connect time-out bounds name lookup, connecting and the TLS
//   handshake; the receive time-outs bound how long a call waits without any
//   byte arriving (control: until the headers are complete, data: the body);
//   the send time-outs bound a request body that makes no progress. 0 and
//   0xFFFFFFFF mean no limit. Defaults: connect 60 s, the others 30 s.
// - Options set on a handle are copied to the handles made from it afterwards
//   (a session's time-outs reach the connections opened after they were set).
// - InternetCloseHandle from another thread ends a call blocked on that handle
//   (or on one of its children) with ERROR_INTERNET_OPERATION_CANCELLED;
//   closing a parent closes its children. A closed or unknown handle answers
//   ERROR_INVALID_HANDLE.
// - HTTPS peers are verified against the system CA store (host name included);
//   the certificate-ignoring flags are not honoured.
// - Proxies: INTERNET_OPEN_TYPE_PRECONFIG takes http_proxy (lower case only),
//   https_proxy, all_proxy and no_proxy from the environment, as libcurl
//   reads them; INTERNET_OPEN_TYPE_DIRECT ignores them; INTERNET_OPEN_TYPE_PROXY takes
//   the given list ("host:port", "http=host:port https=...", "socks=host:port"
//   for SOCKS 4) and bypass list ("<local>", wildcards).
// - A request body (HttpSendRequest's optional data, or what InternetWriteFile
//   writes after HttpSendRequestEx) is sent exactly as given, with a
//   Content-Length of its real size; after HttpSendRequestEx nothing goes out
//   until HttpEndRequest.
// - Requests beyond INTERNET_OPTION_MAX_CONNS_PER_SERVER (6 by default;
//   INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER for requests made as HTTP/1.0)
//   that are active at once for one server wait for a free one, up to the
//   connect time-out. A request is active from its send until its body has
//   been received or its handle is closed. Connections are kept and reused
//   between requests. At most 20 redirects are followed; after that the
//   caller sees the last one. A redirect from https to http fails with
//   ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR unless
//   INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP is given; 301/302 turn a POST into
//   a GET, 303 anything but HEAD; credentials are not carried to another server.
// - Cookies: at most about 8 KB of Cookie header go with one request
//   (libcurl's limit); Set-Cookie answers of every hop, redirects included,
//   go into the jar.
// - Strings of the W functions are converted to and from the ANSI code page
//   (CP_ACP) where they meet the wire, as WinINet does; the A functions pass
//   bytes through. Sizes follow the Windows documentation: HttpQueryInfoW and
//   InternetQueryOptionW count bytes (of our 4-byte wchar_t), the URL
//   functions count characters.
// - INTERNET_FLAG_ASYNC is accepted, and every call completes before it
//   returns (which WinINet allows), so no completion callback is ever due.
// Not provided: FTP and Gopher (ERROR_NOT_SUPPORTED), status callbacks, the
// URL cache, persistent cookies (the jar lives as long as the process),
// automatic proxy scripts.

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

using HINTERNET = void*;
using LPHINTERNET = HINTERNET*;
using INTERNET_PORT = WORD;

// ---- errors (wininet.h values) ----
#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_OUT_OF_HANDLES 12001L
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_EXTENDED_ERROR 12003L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_PROTOCOL_NOT_FOUND 12008L
#define ERROR_INTERNET_INVALID_OPTION 12009L
#define ERROR_INTERNET_BAD_OPTION_LENGTH 12010L
#define ERROR_INTERNET_OPTION_NOT_SETTABLE 12011L
#define ERROR_INTERNET_SHUTDOWN 12012L
#define ERROR_INTERNET_INCORRECT_USER_NAME 12013L
#define ERROR_INTERNET_INCORRECT_PASSWORD 12014L
#define ERROR_INTERNET_LOGIN_FAILURE 12015L
#define ERROR_INTERNET_INVALID_OPERATION 12016L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019L
#define ERROR_INTERNET_NOT_PROXY_REQUEST 12020L
#define ERROR_INTERNET_REGISTRY_VALUE_NOT_FOUND 12021L
#define ERROR_INTERNET_BAD_REGISTRY_PARAMETER 12022L
#define ERROR_INTERNET_NO_DIRECT_ACCESS 12023L
#define ERROR_INTERNET_NO_CONTEXT 12024L
#define ERROR_INTERNET_NO_CALLBACK 12025L
#define ERROR_INTERNET_REQUEST_PENDING 12026L
#define ERROR_INTERNET_INCORRECT_FORMAT 12027L
#define ERROR_INTERNET_ITEM_NOT_FOUND 12028L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_INTERNET_FORCE_RETRY 12032L
#define ERROR_INTERNET_INVALID_PROXY_REQUEST 12033L
#define ERROR_INTERNET_NEED_UI 12034L
#define ERROR_INTERNET_HANDLE_EXISTS 12036L
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR 12039L
#define ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR 12040L
#define ERROR_INTERNET_MIXED_SECURITY 12041L
#define ERROR_INTERNET_CHG_POST_IS_NON_SECURE 12042L
#define ERROR_INTERNET_POST_IS_NON_SECURE 12043L
#define ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED 12044L
#define ERROR_INTERNET_INVALID_CA 12045L
#define ERROR_INTERNET_CLIENT_AUTH_NOT_SETUP 12046L
#define ERROR_INTERNET_ASYNC_THREAD_FAILED 12047L
#define ERROR_INTERNET_REDIRECT_SCHEME_CHANGE 12048L
#define ERROR_INTERNET_SEC_CERT_ERRORS 12055L
#define ERROR_INTERNET_SEC_CERT_NO_REV 12056L
#define ERROR_INTERNET_SEC_CERT_REV_FAILED 12057L
#define ERROR_HTTP_HEADER_NOT_FOUND 12150L
#define ERROR_HTTP_DOWNLEVEL_SERVER 12151L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_HTTP_INVALID_HEADER 12153L
#define ERROR_HTTP_INVALID_QUERY_REQUEST 12154L
#define ERROR_HTTP_HEADER_ALREADY_EXISTS 12155L
#define ERROR_HTTP_REDIRECT_FAILED 12156L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L
#define ERROR_INTERNET_UNABLE_TO_CACHE_FILE 12158L
#define ERROR_INTERNET_TCPIP_NOT_INSTALLED 12159L
#define ERROR_HTTP_NOT_REDIRECTED 12160L
#define ERROR_INTERNET_DISCONNECTED 12163L
#define ERROR_INTERNET_SERVER_UNREACHABLE 12164L
#define ERROR_INTERNET_PROXY_SERVER_UNREACHABLE 12165L
#define ERROR_INTERNET_SEC_INVALID_CERT 12169L
#define ERROR_INTERNET_SEC_CERT_REVOKED 12170L

// ---- InternetOpen ----
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3
#define INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY 4

// ---- request and session flags ----
#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_RAW_DATA 0x40000000u
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000u
#define INTERNET_FLAG_ASYNC 0x10000000u
#define INTERNET_FLAG_PASSIVE 0x08000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_DONT_CACHE INTERNET_FLAG_NO_CACHE_WRITE
#define INTERNET_FLAG_MAKE_PERSISTENT 0x02000000u
#define INTERNET_FLAG_FROM_CACHE 0x01000000u
#define INTERNET_FLAG_OFFLINE INTERNET_FLAG_FROM_CACHE
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INTERNET_FLAG_READ_PREFETCH 0x00100000u
#define INTERNET_FLAG_NO_COOKIES 0x00080000u
#define INTERNET_FLAG_NO_AUTH 0x00040000u
#define INTERNET_FLAG_RESTRICTED_ZONE 0x00020000u
#define INTERNET_FLAG_CACHE_IF_NET_FAIL 0x00010000u
#define INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP 0x00008000u
#define INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS 0x00004000u
#define INTERNET_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000u
#define INTERNET_FLAG_IGNORE_CERT_CN_INVALID 0x00001000u
#define INTERNET_FLAG_RESYNCHRONIZE 0x00000800u
#define INTERNET_FLAG_HYPERLINK 0x00000400u
#define INTERNET_FLAG_NO_UI 0x00000200u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u
#define INTERNET_FLAG_CACHE_ASYNC 0x00000080u
#define INTERNET_FLAG_FORMS_SUBMIT 0x00000040u
#define INTERNET_FLAG_FWD_BACK 0x00000020u
#define INTERNET_FLAG_NEED_FILE 0x00000010u
#define INTERNET_FLAG_TRANSFER_ASCII 0x00000001u
#define INTERNET_FLAG_TRANSFER_BINARY 0x00000002u

// ---- InternetConnect ----
#define INTERNET_SERVICE_FTP 1
#define INTERNET_SERVICE_GOPHER 2
#define INTERNET_SERVICE_HTTP 3
#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_PORT 0
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_DEFAULT_GOPHER_PORT 70
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_DEFAULT_SOCKS_PORT 1080

// ---- options ----
#define INTERNET_OPTION_CALLBACK 1
#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_CONNECT_RETRIES 3
#define INTERNET_OPTION_CONNECT_BACKOFF 4
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_CONTROL_SEND_TIMEOUT INTERNET_OPTION_SEND_TIMEOUT
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT INTERNET_OPTION_RECEIVE_TIMEOUT
#define INTERNET_OPTION_DATA_SEND_TIMEOUT 7
#define INTERNET_OPTION_DATA_RECEIVE_TIMEOUT 8
#define INTERNET_OPTION_HANDLE_TYPE 9
#define INTERNET_OPTION_READ_BUFFER_SIZE 12
#define INTERNET_OPTION_WRITE_BUFFER_SIZE 13
#define INTERNET_OPTION_PARENT_HANDLE 21
#define INTERNET_OPTION_REQUEST_FLAGS 23
#define INTERNET_OPTION_USERNAME 28
#define INTERNET_OPTION_PASSWORD 29
#define INTERNET_OPTION_SECURITY_FLAGS 31
#define INTERNET_OPTION_URL 34
#define INTERNET_OPTION_USER_AGENT 41
#define INTERNET_OPTION_CONTEXT_VALUE 45
#define INTERNET_OPTION_MAX_CONNS_PER_SERVER 73
#define INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER 74

#define INTERNET_HANDLE_TYPE_INTERNET 1
#define INTERNET_HANDLE_TYPE_CONNECT_FTP 2
#define INTERNET_HANDLE_TYPE_CONNECT_GOPHER 3
#define INTERNET_HANDLE_TYPE_CONNECT_HTTP 4
#define INTERNET_HANDLE_TYPE_HTTP_REQUEST 13

// ---- HttpAddRequestHeaders ----
#define HTTP_ADDREQ_INDEX_MASK 0x0000FFFFu
#define HTTP_ADDREQ_FLAGS_MASK 0xFFFF0000u
#define HTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000u
#define HTTP_ADDREQ_FLAG_ADD 0x20000000u
#define HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA 0x40000000u
#define HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON 0x01000000u
#define HTTP_ADDREQ_FLAG_COALESCE HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA
#define HTTP_ADDREQ_FLAG_REPLACE 0x80000000u

// ---- HttpSendRequestEx / HttpEndRequest ----
#define HSR_ASYNC 0x00000001u
#define HSR_SYNC 0x00000004u
#define HSR_USE_CONTEXT 0x00000008u
#define HSR_INITIATE 0x00000008u
#define HSR_DOWNLOAD 0x00000010u
#define HSR_CHUNKED 0x00000020u

// ---- HttpQueryInfo ----
#define HTTP_QUERY_MIME_VERSION 0
#define HTTP_QUERY_CONTENT_TYPE 1
#define HTTP_QUERY_CONTENT_TRANSFER_ENCODING 2
#define HTTP_QUERY_CONTENT_ID 3
#define HTTP_QUERY_CONTENT_DESCRIPTION 4
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_CONTENT_LANGUAGE 6
#define HTTP_QUERY_ALLOW 7
#define HTTP_QUERY_PUBLIC 8
#define HTTP_QUERY_DATE 9
#define HTTP_QUERY_EXPIRES 10
#define HTTP_QUERY_LAST_MODIFIED 11
#define HTTP_QUERY_MESSAGE_ID 12
#define HTTP_QUERY_URI 13
#define HTTP_QUERY_DERIVED_FROM 14
#define HTTP_QUERY_COST 15
#define HTTP_QUERY_LINK 16
#define HTTP_QUERY_PRAGMA 17
#define HTTP_QUERY_VERSION 18
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_STATUS_TEXT 20
#define HTTP_QUERY_RAW_HEADERS 21
#define HTTP_QUERY_RAW_HEADERS_CRLF 22
#define HTTP_QUERY_CONNECTION 23
#define HTTP_QUERY_ACCEPT 24
#define HTTP_QUERY_ACCEPT_CHARSET 25
#define HTTP_QUERY_ACCEPT_ENCODING 26
#define HTTP_QUERY_ACCEPT_LANGUAGE 27
#define HTTP_QUERY_AUTHORIZATION 28
#define HTTP_QUERY_CONTENT_ENCODING 29
#define HTTP_QUERY_FORWARDED 30
#define HTTP_QUERY_FROM 31
#define HTTP_QUERY_IF_MODIFIED_SINCE 32
#define HTTP_QUERY_LOCATION 33
#define HTTP_QUERY_ORIG_URI 34
#define HTTP_QUERY_REFERER 35
#define HTTP_QUERY_RETRY_AFTER 36
#define HTTP_QUERY_SERVER 37
#define HTTP_QUERY_TITLE 38
#define HTTP_QUERY_USER_AGENT 39
#define HTTP_QUERY_WWW_AUTHENTICATE 40
#define HTTP_QUERY_PROXY_AUTHENTICATE 41
#define HTTP_QUERY_ACCEPT_RANGES 42
#define HTTP_QUERY_SET_COOKIE 43
#define HTTP_QUERY_COOKIE 44
#define HTTP_QUERY_REQUEST_METHOD 45
#define HTTP_QUERY_REFRESH 46
#define HTTP_QUERY_CONTENT_DISPOSITION 47
#define HTTP_QUERY_AGE 48
#define HTTP_QUERY_CACHE_CONTROL 49
#define HTTP_QUERY_CONTENT_BASE 50
#define HTTP_QUERY_CONTENT_LOCATION 51
#define HTTP_QUERY_CONTENT_MD5 52
#define HTTP_QUERY_CONTENT_RANGE 53
#define HTTP_QUERY_ETAG 54
#define HTTP_QUERY_HOST 55
#define HTTP_QUERY_IF_MATCH 56
#define HTTP_QUERY_IF_NONE_MATCH 57
#define HTTP_QUERY_IF_RANGE 58
#define HTTP_QUERY_IF_UNMODIFIED_SINCE 59
#define HTTP_QUERY_MAX_FORWARDS 60
#define HTTP_QUERY_PROXY_AUTHORIZATION 61
#define HTTP_QUERY_RANGE 62
#define HTTP_QUERY_TRANSFER_ENCODING 63
#define HTTP_QUERY_UPGRADE 64
#define HTTP_QUERY_VARY 65
#define HTTP_QUERY_VIA 66
#define HTTP_QUERY_WARNING 67
#define HTTP_QUERY_EXPECT 68
#define HTTP_QUERY_PROXY_CONNECTION 69
#define HTTP_QUERY_UNLESS_MODIFIED_SINCE 70
#define HTTP_QUERY_CUSTOM 65535
#define HTTP_QUERY_HEADER_MASK 0x0000FFFFu
#define HTTP_QUERY_MODIFIER_FLAGS_MASK 0xFFFF0000u
#define HTTP_QUERY_FLAG_REQUEST_HEADERS 0x80000000u
#define HTTP_QUERY_FLAG_SYSTEMTIME 0x40000000u
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u
#define HTTP_QUERY_FLAG_COALESCE 0x10000000u
#define HTTP_QUERY_FLAG_NUMBER64 0x08000000u

// ---- URL functions ----
#define ICU_ESCAPE 0x80000000u
#define ICU_USERNAME 0x40000000u
#define ICU_NO_ENCODE 0x20000000u
#define ICU_DECODE 0x10000000u
#define ICU_NO_META 0x08000000u
#define ICU_ENCODE_SPACES_ONLY 0x04000000u
#define ICU_BROWSER_MODE 0x02000000u
#define ICU_ENCODE_PERCENT 0x00001000u

#define INTERNET_MAX_HOST_NAME_LENGTH 256
#define INTERNET_MAX_USER_NAME_LENGTH 128
#define INTERNET_MAX_PASSWORD_LENGTH 128
#define INTERNET_MAX_PORT_NUMBER_LENGTH 5
#define INTERNET_MAX_PORT_NUMBER_VALUE 65535
#define INTERNET_MAX_PATH_LENGTH 2048
#define INTERNET_MAX_SCHEME_LENGTH 32
#define INTERNET_MAX_URL_LENGTH (INTERNET_MAX_SCHEME_LENGTH + sizeof("://") + INTERNET_MAX_PATH_LENGTH)

enum INTERNET_SCHEME : int {
    INTERNET_SCHEME_PARTIAL = -2,
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
    INTERNET_SCHEME_NEWS = 6,
    INTERNET_SCHEME_MAILTO = 7,
    INTERNET_SCHEME_SOCKS = 8,
    INTERNET_SCHEME_JAVASCRIPT = 9,
    INTERNET_SCHEME_VBSCRIPT = 10,
    INTERNET_SCHEME_RES = 11,
};

// A component given with a buffer receives a NUL-terminated copy (its length
// field: the room in characters, the terminator included; on return the
// characters copied). A component with a null pointer and a nonzero length
// receives a pointer into the URL and its length. Null and 0: not wanted.
struct URL_COMPONENTSW {
    DWORD dwStructSize;
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};
struct URL_COMPONENTSA {
    DWORD dwStructSize;
    LPSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPSTR lpszUserName;
    DWORD dwUserNameLength;
    LPSTR lpszPassword;
    DWORD dwPasswordLength;
    LPSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};
using URL_COMPONENTS = URL_COMPONENTSW;
using LPURL_COMPONENTSW = URL_COMPONENTSW*;
using LPURL_COMPONENTSA = URL_COMPONENTSA*;
using LPURL_COMPONENTS = URL_COMPONENTSW*;

struct INTERNET_BUFFERSW {
    DWORD dwStructSize;
    INTERNET_BUFFERSW* Next;
    LPCWSTR lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    LPVOID lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
};
struct INTERNET_BUFFERSA {
    DWORD dwStructSize;
    INTERNET_BUFFERSA* Next;
    LPCSTR lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    LPVOID lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
};
using INTERNET_BUFFERS = INTERNET_BUFFERSW;
using LPINTERNET_BUFFERSW = INTERNET_BUFFERSW*;
using LPINTERNET_BUFFERSA = INTERNET_BUFFERSA*;
using LPINTERNET_BUFFERS = INTERNET_BUFFERSW*;

// ---- InternetGetConnectedState ----
#define INTERNET_CONNECTION_MODEM 0x01u
#define INTERNET_CONNECTION_LAN 0x02u
#define INTERNET_CONNECTION_PROXY 0x04u
#define INTERNET_CONNECTION_MODEM_BUSY 0x08u
#define INTERNET_RAS_INSTALLED 0x10u
#define INTERNET_CONNECTION_OFFLINE 0x20u
#define INTERNET_CONNECTION_CONFIGURED 0x40u

// ---- sessions, connections, requests ----
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET InternetConnectA(HINTERNET session, LPCSTR serverName, INTERNET_PORT port, LPCSTR userName,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
// Connection attempts need no dial-up here: always ERROR_SUCCESS.
DWORD InternetAttemptConnect(DWORD reserved);
BOOL InternetCloseHandle(HINTERNET handle);

// Options take the handle they apply to; a null handle sets or reads the
// process-wide values (the connection limits, and the time-outs new sessions start with).
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength);
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength);
BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD bufferLength);
BOOL InternetQueryOptionA(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD bufferLength);

HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR objectName, LPCSTR version,
                           LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// headersLength: characters, or (DWORD)-1 for a NUL-terminated text.
BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headersLength, DWORD modifiers);
BOOL HttpAddRequestHeadersA(HINTERNET request, LPCSTR headers, DWORD headersLength, DWORD modifiers);
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
BOOL HttpSendRequestExW(HINTERNET request, LPINTERNET_BUFFERSW buffersIn, LPINTERNET_BUFFERSW buffersOut,
                        DWORD flags, DWORD_PTR context);
BOOL HttpSendRequestExA(HINTERNET request, LPINTERNET_BUFFERSA buffersIn, LPINTERNET_BUFFERSA buffersOut,
                        DWORD flags, DWORD_PTR context);
BOOL HttpEndRequestW(HINTERNET request, LPINTERNET_BUFFERSW buffersOut, DWORD flags, DWORD_PTR context);
BOOL HttpEndRequestA(HINTERNET request, LPINTERNET_BUFFERSA buffersOut, DWORD flags, DWORD_PTR context);
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL InternetWriteFile(HINTERNET file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten);
BOOL InternetQueryDataAvailable(HINTERNET file, LPDWORD bytesAvailable, DWORD flags, DWORD_PTR context);

// http and https URLs; other schemes fail with ERROR_INTERNET_UNRECOGNIZED_SCHEME.
HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context);
HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context);

// ---- URLs ----
// urlLength 0: the URL is NUL-terminated. ICU_DECODE/ICU_ESCAPE decode %XX in
// the user name, password, path and extra information (buffers required).
BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW components);
BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSA components);
// On ERROR_INSUFFICIENT_BUFFER *urlLength is the size needed in bytes, the
// terminator included; on success the characters written without it.
BOOL InternetCreateUrlW(LPURL_COMPONENTSW components, DWORD flags, LPWSTR url, LPDWORD urlLength);
BOOL InternetCreateUrlA(LPURL_COMPONENTSA components, DWORD flags, LPSTR url, LPDWORD urlLength);
// Without flags: unsafe characters (controls, space, bytes above 0x7E of the
// ANSI form, < > " { } | \ ^ `) become %XX, backslashes in the path become
// '/', and "." and ".." path segments are resolved. bufferLength: characters;
// on ERROR_INSUFFICIENT_BUFFER the characters needed, the terminator included.
BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD bufferLength, DWORD flags);
BOOL InternetCanonicalizeUrlA(LPCSTR url, LPSTR buffer, LPDWORD bufferLength, DWORD flags);

// ---- cookies: one jar for the process and all its requests ----
// The data is "value" (with cookieName) or "name=value", optionally followed by
// "; expires=...", "; max-age=...", "; path=...", "; domain=...", "; secure".
// Without a domain the cookie belongs to the URL's host alone; without a path
// to the URL's folder. An expiry in the past removes the cookie.
BOOL InternetSetCookieW(LPCWSTR url, LPCWSTR cookieName, LPCWSTR cookieData);
BOOL InternetSetCookieA(LPCSTR url, LPCSTR cookieName, LPCSTR cookieData);
// "name=value; name2=value2" for the URL (the name argument is ignored, as in
// WinINet; HttpOnly cookies are not given out). ERROR_NO_MORE_ITEMS when there
// is none. size: characters; with a null buffer it receives the bytes needed.
BOOL InternetGetCookieW(LPCWSTR url, LPCWSTR cookieName, LPWSTR cookieData, LPDWORD size);
BOOL InternetGetCookieA(LPCSTR url, LPCSTR cookieName, LPSTR cookieData, LPDWORD size);

// ---- connection state ----
// TRUE with INTERNET_CONNECTION_LAN when a network interface other than
// loopback is up and has an address (INTERNET_CONNECTION_PROXY too when a
// proxy is set in the environment); FALSE with INTERNET_CONNECTION_OFFLINE
// otherwise. Also the export "InternetGetConnectedState" of "wininet.dll".
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);

namespace vek::net {
// For tests: 1 reports a LAN connection, 0 no connection, -1 (the default)
// the interfaces' real state.
void SetConnectedStateForTest(int state);
} // namespace vek::net

// ---- unsuffixed names ----
inline HINTERNET InternetOpen(LPCWSTR a, DWORD t, LPCWSTR p, LPCWSTR b, DWORD f) {
    return InternetOpenW(a, t, p, b, f);
}
inline HINTERNET InternetConnect(HINTERNET s, LPCWSTR n, INTERNET_PORT p, LPCWSTR u, LPCWSTR pw, DWORD sv,
                                 DWORD f, DWORD_PTR c) {
    return InternetConnectW(s, n, p, u, pw, sv, f, c);
}
inline BOOL InternetSetOption(HINTERNET h, DWORD o, LPVOID b, DWORD l) {
    return InternetSetOptionW(h, o, b, l);
}
inline BOOL InternetQueryOption(HINTERNET h, DWORD o, LPVOID b, LPDWORD l) {
    return InternetQueryOptionW(h, o, b, l);
}
inline HINTERNET HttpOpenRequest(HINTERNET c, LPCWSTR v, LPCWSTR o, LPCWSTR ver, LPCWSTR r, LPCWSTR* a,
                                 DWORD f, DWORD_PTR ctx) {
    return HttpOpenRequestW(c, v, o, ver, r, a, f, ctx);
}
inline BOOL HttpAddRequestHeaders(HINTERNET r, LPCWSTR h, DWORD l, DWORD m) {
    return HttpAddRequestHeadersW(r, h, l, m);
}
inline BOOL HttpSendRequest(HINTERNET r, LPCWSTR h, DWORD l, LPVOID o, DWORD ol) {
    return HttpSendRequestW(r, h, l, o, ol);
}
inline BOOL HttpSendRequestEx(HINTERNET r, LPINTERNET_BUFFERSW i, LPINTERNET_BUFFERSW o, DWORD f,
                              DWORD_PTR c) {
    return HttpSendRequestExW(r, i, o, f, c);
}
inline BOOL HttpEndRequest(HINTERNET r, LPINTERNET_BUFFERSW o, DWORD f, DWORD_PTR c) {
    return HttpEndRequestW(r, o, f, c);
}
inline BOOL HttpQueryInfo(HINTERNET r, DWORD i, LPVOID b, LPDWORD l, LPDWORD x) {
    return HttpQueryInfoW(r, i, b, l, x);
}
inline HINTERNET InternetOpenUrl(HINTERNET s, LPCWSTR u, LPCWSTR h, DWORD l, DWORD f, DWORD_PTR c) {
    return InternetOpenUrlW(s, u, h, l, f, c);
}
inline BOOL InternetCrackUrl(LPCWSTR u, DWORD l, DWORD f, LPURL_COMPONENTSW c) {
    return InternetCrackUrlW(u, l, f, c);
}
inline BOOL InternetCreateUrl(LPURL_COMPONENTSW c, DWORD f, LPWSTR u, LPDWORD l) {
    return InternetCreateUrlW(c, f, u, l);
}
inline BOOL InternetCanonicalizeUrl(LPCWSTR u, LPWSTR b, LPDWORD l, DWORD f) {
    return InternetCanonicalizeUrlW(u, b, l, f);
}
inline BOOL InternetSetCookie(LPCWSTR u, LPCWSTR n, LPCWSTR d) {
    return InternetSetCookieW(u, n, d);
}
inline BOOL InternetGetCookie(LPCWSTR u, LPCWSTR n, LPWSTR d, LPDWORD s) {
    return InternetGetCookieW(u, n, d, s);
}
