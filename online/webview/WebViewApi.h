#pragma once
// The C interface between the browser host and the web view module
// (vek_webview.so). Texts are wide strings owned by the caller of each function.

#define VEK_WEBVIEW_EXPORT __attribute__((visibility("default")))

enum {
    VEK_WEBVIEW_ANSWER_NONE = 0,
    VEK_WEBVIEW_ANSWER_BOOL = 1, // text "1" or "0"
    VEK_WEBVIEW_ANSWER_INT = 2,  // decimal text
    VEK_WEBVIEW_ANSWER_TEXT = 3,
};

enum { VEK_WEBVIEW_STOP = 0, VEK_WEBVIEW_BACK = 1, VEK_WEBVIEW_FORWARD = 2, VEK_WEBVIEW_RELOAD = 3 };

typedef void (*VekWebViewAnswer)(void* ctx, int kind, const wchar_t* text);

struct VekWebViewEvents {
    void* user;
    // A top-level navigation is about to start; nonzero refuses it.
    int (*beforeNavigate)(void* user, const wchar_t* url);
    // The page's URL changed (a navigation was committed).
    void (*committed)(void* user, const wchar_t* url);
    // A top-level load failed: the HTTP status or the engine's error code.
    void (*navigateError)(void* user, const wchar_t* url, int status);
    // A navigation has ended; 0 or the error.
    void (*loaded)(void* user, int errorCode);
    // A page asked for a new window (always refused).
    void (*newWindow)(void* user);
    // "title", "status" (hovered link), "begin", "end".
    void (*text)(void* user, const char* what, const wchar_t* text);
    void (*progress)(void* user, int progress, int maximum);
    // A click (id, or null when neither the element nor its parent has one), or a mouse move.
    void (*click)(void* user, const wchar_t* id, int isMove);
    // A page called a method of a script object; `origin` is the calling
    // frame's origin as the engine knows it, `pageUrl` the view's current URL.
    void (*call)(void* user, const wchar_t* origin, const wchar_t* pageUrl, const wchar_t* object,
                 const wchar_t* method, const wchar_t* const* args, int count, VekWebViewAnswer answer, void* ctx);
    // Going back (command 2) or forward (command 1) became possible or not.
    void (*commandState)(void* user, int command, int enabled);
    // A wheel turn over the page; nonzero keeps it from the page.
    int (*wheel)(void* user);
};
