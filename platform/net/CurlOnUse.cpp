// libcurl is opened on the first transfer, not with the program: with the
// libraries it needs (TLS, LDAP, Kerberos, SSH, HTTP/2, RTMP) it would be
// mapped before main on every start, though most sessions never go online.
//
// The layer calls the libcurl functions it uses by their own names; these
// definitions forward each call to the library opened on first use. Without
// the library a transfer fails as libcurl reports a failed start: the
// creating calls give null or CURLE_FAILED_INIT, so the others are never
// reached with a handle.

#include "platform/core/LibraryOnUse.h"

#include <cstdarg>
#include <curl/curl.h>

namespace {

vek::LibraryOnUse& CurlLibrary() {
    static vek::LibraryOnUse library("libcurl.so.4");
    return library;
}

// The library's function `name`, of the type the header declares; resolved once.
#define VEK_CURL_FUNCTION(name) static auto* const real = CurlLibrary().Resolve<decltype(::name)>(#name)

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    VEK_CURL_FUNCTION(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    VEK_CURL_FUNCTION(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
    VEK_CURL_FUNCTION(curl_easy_cleanup);
    if (real) real(curl);
}

// The one value after the option, read as libcurl reads it: its type follows
// from the option's number.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    VEK_CURL_FUNCTION(curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = real(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = real(curl, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = real(curl, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = real(curl, option, va_arg(args, curl_off_t));
    else
        result = real(curl, option, va_arg(args, void*));
    va_end(args);
    return result;
}

// Every information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    VEK_CURL_FUNCTION(curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode result = real(curl, info, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
    VEK_CURL_FUNCTION(curl_easy_pause);
    return real ? real(handle, bitmask) : CURLE_FAILED_INIT;
}

void curl_free(void* p) {
    VEK_CURL_FUNCTION(curl_free);
    if (real) real(p);
}

time_t curl_getdate(const char* p, const time_t* unused) {
    VEK_CURL_FUNCTION(curl_getdate);
    return real ? real(p, unused) : -1;
}

char* curl_unescape(const char* string, int length) {
    VEK_CURL_FUNCTION(curl_unescape);
    return real ? real(string, length) : nullptr;
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
    VEK_CURL_FUNCTION(curl_slist_append);
    return real ? real(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    VEK_CURL_FUNCTION(curl_slist_free_all);
    if (real) real(list);
}

CURLSH* curl_share_init(void) {
    VEK_CURL_FUNCTION(curl_share_init);
    return real ? real() : nullptr;
}

// Sharing takes a lock-data number (an int), the lock functions and the user
// data pointers.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    VEK_CURL_FUNCTION(curl_share_setopt);
    if (!real) return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    CURLSHcode result;
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
        result = real(share, option, va_arg(args, int));
        break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
        result = real(share, option, va_arg(args, void (*)()));
        break;
    default:
        result = real(share, option, va_arg(args, void*));
        break;
    }
    va_end(args);
    return result;
}

CURLM* curl_multi_init(void) {
    VEK_CURL_FUNCTION(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    VEK_CURL_FUNCTION(curl_multi_add_handle);
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    VEK_CURL_FUNCTION(curl_multi_remove_handle);
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    VEK_CURL_FUNCTION(curl_multi_perform);
    return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ret) {
    VEK_CURL_FUNCTION(curl_multi_poll);
    return real ? real(multi, extra, count, timeoutMs, ret) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    VEK_CURL_FUNCTION(curl_multi_wakeup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    VEK_CURL_FUNCTION(curl_multi_info_read);
    return real ? real(multi, queued) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    VEK_CURL_FUNCTION(curl_multi_cleanup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLU* curl_url(void) {
    VEK_CURL_FUNCTION(curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    VEK_CURL_FUNCTION(curl_url_cleanup);
    if (real) real(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    VEK_CURL_FUNCTION(curl_url_get);
    return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    VEK_CURL_FUNCTION(curl_url_set);
    return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

} // extern "C"
