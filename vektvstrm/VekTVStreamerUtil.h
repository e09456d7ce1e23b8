#pragma once
// The streaming-service helper's object as the module's exports hand it out:
// ten operations in this slot order, no destructor slot, no reference count.
// Objects are made and destroyed only by the module's own exports.

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

class VekTVStreamerUtil {
public:
    virtual HRESULT SetLanguage(const wchar_t* language) = 0;
    virtual HRESULT IsStreamerUrl(const wchar_t* link) = 0;
    virtual HRESULT IsStreamerInstalled(const wchar_t* link, int* code) = 0;
    virtual HRESULT IsStreamerRunning(const wchar_t* link) = 0;
    virtual HRESULT RunWithInstallCheck(HWND owner, const wchar_t* link, int start, int check, int silent,
                                        int* updateKind, int* result) = 0;
    virtual HRESULT CheckStreamerVersion(const wchar_t* link, int* updateKind, int* code) = 0;
    virtual HRESULT InstallStreamer(const wchar_t* link, int force, int forceCheck, int* code) = 0;
    virtual HRESULT GetUrlRunPolicy(const wchar_t* link, int policy[4]) = 0;
    virtual HRESULT RunByPolicy(HWND owner, const wchar_t* link, int start, int check, int silent, int* updateKind,
                                int* result) = 0;
    virtual HRESULT GetUrlText(const wchar_t* link, wchar_t* buffer, int length) = 0;

protected:
    ~VekTVStreamerUtil() = default;
};

// The module's exports (C linkage).
using PFN_CreateVekTVStreamerUtil = VekTVStreamerUtil* (*)();
using PFN_DeleteVekTVStreamerUtil = void (*)(VekTVStreamerUtil*);
using PFN_GetVekTVStreamerUtil_PVersion = int (*)();

// The scheme of the service's links: the helper answers for no other link,
// so the player loads the module only when it meets one.
inline constexpr wchar_t kStreamerLinkScheme[] = L"vekp2p://";

// The interface version the player expects.
inline constexpr int kVekTVStreamerUtilVersion = 1001;
// RunByPolicy's result for a link handled by the helper: play its URL text instead.
inline constexpr int kStreamerSpecialResult = 10306;
