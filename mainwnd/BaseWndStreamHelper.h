#pragma once
// The main window's binding of the streaming-service helper module: the
// module loaded once, its three exports, and its one helper object. The
// helper is reached from the graph thread (descriptor opens) and the UI
// thread (playlist), so the binding is guarded by one lock; the helper's
// long runs (a launcher check, an install dialog, the search for the
// client's window) are made outside it, on a hold of the helper object and
// its module that outlives an unload until the run ends. The program
// folder's module is loaded when the first service link comes along: a
// player that only plays files never maps it.

#include "platform/core/WinTypes.h"
#include "vektvstrm/VekTVStreamerUtil.h"

#include <memory>
#include <mutex>
#include <string>

namespace mainwnd {

class StreamerBinding {
public:
    StreamerBinding() = default;
    // With deferDefault the program folder's module is loaded at the first
    // service link (or when Available() asks), once.
    explicit StreamerBinding(bool deferDefault);
    ~StreamerBinding();
    StreamerBinding(const StreamerBinding&) = delete;
    StreamerBinding& operator=(const StreamerBinding&) = delete;

    // The program folder's helper module.
    static std::wstring DefaultModulePath();
    // Loads and binds the module once; a module that is missing, lacks an
    // export or answers another version is freed. True when a helper object exists.
    bool Load(const std::wstring& modulePath);
    // 1 when all three exports were found; else the module is freed.
    int BindExports();
    // Destroys the helper object and frees the module; a deferred module is
    // no longer loaded.
    void Unload();

    // A helper object exists now (a deferred module does not count).
    bool HasHelper();
    // Loads the deferred module if there is one; true when a helper object exists.
    bool Available();
    bool IsModuleLoaded();
    // Whether the helper answers for this link; a service link loads the
    // deferred module first.
    bool Recognises(const std::wstring& url);
    // The helper's HRESULT; *result gets its result code.
    HRESULT RunWithInstallCheck(HWND owner, const std::wstring& url, int* result);
    HRESULT RunByPolicy(HWND owner, const std::wstring& url, int* result);
    // The helper's URL text for a link (the buffer grows while it is too
    // small); empty when the link is not the helper's or has no text.
    std::wstring UrlText(const std::wstring& url);

    // The helper object with its module, kept while someone holds it.
    struct Loaded;
    // A hold of the helper for a run on another thread; null when the link is
    // not the helper's (a service link loads the deferred module first).
    std::shared_ptr<Loaded> Hold(const std::wstring& url);
    // The helper's start of its client for the link, on such a hold (any
    // thread); the helper's result code.
    static int StartClient(const std::shared_ptr<Loaded>& held, HWND owner, const std::wstring& url);
    // The policy run and the URL text on such a hold (any thread).
    static HRESULT RunByPolicy(const std::shared_ptr<Loaded>& held, HWND owner, const std::wstring& url,
                               int* result);
    static std::wstring UrlText(const std::shared_ptr<Loaded>& held, const std::wstring& url);
    // Whether the held helper answers for the link.
    static bool Recognises(const std::shared_ptr<Loaded>& held, const std::wstring& url);

    // The binding record.
    PFN_CreateVekTVStreamerUtil create = nullptr;
    PFN_DeleteVekTVStreamerUtil destroy = nullptr;
    PFN_GetVekTVStreamerUtil_PVersion version = nullptr;
    HMODULE module = nullptr;
    VekTVStreamerUtil* helper = nullptr;

private:
    void ZeroLocked();
    // Loads the deferred module (once) when the link is a service link.
    void LoadDeferredFor(const std::wstring& url);
    void LoadDeferred();
    std::recursive_mutex lock_;
    std::wstring deferredPath_;
    std::shared_ptr<Loaded> loaded_;
};

} // namespace mainwnd

// This computer's first IPv4 address as "%d.%d.%d.%d"; empty when the lookup fails.
std::wstring GetLocalIpText();
