/*
 * Implements a COM object that writes and deletes registry values and keys, and that ties file
 * extensions to program ids under HKEY_CLASSES_ROOT. Callers name a hive by a small code, which
 * RootOf turns into a handle, and null strings become empty ones on the way. A program id is the
 * prefix joined to the extension, so the same pair has to be passed when registering, associating
 * and undoing either. AssociateExtension keeps the former owner in a backup value beside the
 * association, and UnassociateExtension puts it back. RegisterRegistryServiceClass has to run
 * before the object can be created through its class id.
 */
#include "prefs/RegistryService.h"

#include "common/RegistryFunctions.h"

#include "platform/com/ComRuntime.h"
#include "platform/registry/Registry.h"

#include <atomic>
#include <mutex>
#include <string>

namespace registry_service {

// An unknown code yields null, which the methods taking a root code turn into E_INVALIDARG before
// touching the registry.
HKEY RootOf(int code) {
    switch (code) {
    case kRegistryRootClasses:
        return HKEY_CLASSES_ROOT;
    case kRegistryRootUser:
        return HKEY_CURRENT_USER;
    case kRegistryRootMachine:
        return HKEY_LOCAL_MACHINE;
    default:
        return nullptr;
    }
}

// Building a std::wstring from a null pointer is undefined, so null becomes empty here. A null
// value name thus ends up as the empty name, the one used for a key's default value.
std::wstring Text(LPCWSTR text) {
    return text ? std::wstring(text) : std::wstring();
}

// Keeps the Windows error code inside the HRESULT: access denied, 5, becomes 0x80070005.
HRESULT FromStatus(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// The helpers report just success or failure, so the cause is lost and the caller gets a plain
// E_FAIL.
HRESULT FromFlag(int ok) {
    return ok ? S_OK : E_FAIL;
}

class CRegistryService final : public IRegistryService {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IRegistryService) {
            *ppv = static_cast<IRegistryService*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    // The count is copied first because the object may be gone after delete, when m_ref can no
    // longer be read.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = --m_ref;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // The reserved methods hold their places in the interface's method table. COM clients call by
    // position, so removing or reordering one would send later calls to the wrong method.
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP SetString(int root, LPCWSTR key, LPCWSTR valueName, LPCWSTR text) override {
        HKEY hive = RootOf(root);
        if (!hive || !key) return E_INVALIDARG;
        return FromFlag(Yul::RegWriteString(hive, key, Text(valueName), Text(text)));
    }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP SetDword(int root, LPCWSTR key, LPCWSTR valueName, DWORD value) override {
        HKEY hive = RootOf(root);
        if (!hive || !key) return E_INVALIDARG;
        return FromFlag(Yul::RegWriteDword(hive, key, Text(valueName), value));
    }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
    STDMETHODIMP DeleteKey(int root, LPCWSTR key) override {
        HKEY hive = RootOf(root);
        // An empty key would be the whole hive.
        if (!hive || !key || !*key) return E_INVALIDARG;
        // Removes the key with its subkeys. Unlike UnregisterProgId, a key that does not exist is
        // reported as an error.
        return FromStatus(SHDeleteKeyW(hive, key));
    }
    STDMETHODIMP DeleteValue(int root, LPCWSTR key, LPCWSTR valueName) override {
        HKEY hive = RootOf(root);
        if (!hive || !key) return E_INVALIDARG;
        return FromFlag(Yul::RegDeleteValueByName(hive, key, Text(valueName)));
    }
    STDMETHODIMP Reserved17() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved18() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved19() override { return E_NOTIMPL; }
    STDMETHODIMP RegisterProgId(LPCWSTR prefix, LPCWSTR extension, LPCWSTR description, LPCWSTR iconText,
                                LPCWSTR openCommand, DWORD /*flags*/) override {
        // Prefix "App" and extension ".avi" give the id "App.avi". The check below rejects it only
        // when both parts are empty.
        const std::wstring progId = Text(prefix) + Text(extension);
        if (progId.empty()) return E_INVALIDARG;
        // Writes the default values of the id, its icon, its shell key and the open command, in
        // that order. The chain stops at the first failure and leaves the keys already written in
        // place.
        return FromFlag(Yul::RegWriteString(HKEY_CLASSES_ROOT, progId, L"", Text(description)) &&
                        Yul::RegWriteString(HKEY_CLASSES_ROOT, progId + L"\\DefaultIcon", L"", Text(iconText)) &&
                        Yul::RegWriteString(HKEY_CLASSES_ROOT, progId + L"\\shell", L"", L"open") &&
                        Yul::RegWriteString(HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\command", L"",
                                            Text(openCommand)));
    }
    STDMETHODIMP RegisterVerb(LPCWSTR prefix, LPCWSTR extension, LPCWSTR verb, LPCWSTR verbText,
                              LPCWSTR command) override {
        const std::wstring progId = Text(prefix) + Text(extension);
        if (progId.empty() || Text(verb).empty()) return E_INVALIDARG;
        // Registry key names ignore case, so the verb "open" reaches the same command key that
        // RegisterProgId writes and replaces its text.
        const std::wstring key = progId + L"\\shell\\" + Text(verb);
        return FromFlag(Yul::RegWriteString(HKEY_CLASSES_ROOT, key, L"", Text(verbText)) &&
                        Yul::RegWriteString(HKEY_CLASSES_ROOT, key + L"\\Command", L"", Text(command)));
    }
    STDMETHODIMP UnregisterProgId(LPCWSTR prefix, LPCWSTR extension) override {
        const std::wstring progId = Text(prefix) + Text(extension);
        if (progId.empty()) return E_INVALIDARG;
        const LSTATUS status = SHDeleteKeyW(HKEY_CLASSES_ROOT, progId.c_str());
        // An id that is already gone counts as success, so unregistering twice does no harm.
        return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
    }
    STDMETHODIMP AssociateExtension(LPCWSTR prefix, LPCWSTR extension) override {
        const std::wstring ext = Text(extension);
        const std::wstring progId = Text(prefix) + ext;
        if (ext.empty()) return E_INVALIDARG;
        std::wstring current;
        if (Yul::ReadClassesRootString(ext, L"", current)) {
            // Returning here protects the backup: a second call would otherwise store our own id
            // over the former owner's.
            if (current == progId) return S_OK;
            // The backup comes before the overwrite. If it fails, the extension still belongs to
            // its former owner. With ".avi" owned by "Other.avi" and prefix "App", the value
            // "App_bak" receives "Other.avi".
            if (!Yul::RegWriteString(HKEY_CLASSES_ROOT, ext, BackupName(prefix), current)) return E_FAIL;
        }
        return FromFlag(Yul::RegWriteString(HKEY_CLASSES_ROOT, ext, L"", progId));
    }
    STDMETHODIMP UnassociateExtension(LPCWSTR prefix, LPCWSTR extension) override {
        const std::wstring ext = Text(extension);
        if (ext.empty()) return E_INVALIDARG;
        const std::wstring backupName = BackupName(prefix);
        std::wstring kept;
        // The backup is removed whether or not it is put back below, so a stale owner cannot
        // return later.
        if (Yul::ReadClassesRootString(ext, backupName, kept))
            Yul::RegDeleteValueByName(HKEY_CLASSES_ROOT, ext, backupName);
        else
            kept.clear();
        std::wstring current;
        // Restores just when the extension still points to our id; if another program has taken it
        // since, its choice stays. With no backup, kept is empty and the default value is cleared.
        if (Yul::ReadClassesRootString(ext, L"", current) && current == Text(prefix) + ext)
            return FromFlag(Yul::RegWriteString(HKEY_CLASSES_ROOT, ext, L"", kept));
        return S_OK;
    }

private:
    // The prefix is part of the name, so programs with different prefixes keep separate backups
    // under the same extension.
    static std::wstring BackupName(LPCWSTR prefix) { return Text(prefix) + L"_bak"; }

    // Starts at zero, so whoever creates the object must take a reference before using it.
    std::atomic<LONG> m_ref{0};
};

} // namespace registry_service

// Later calls do nothing, even from several threads at once, so it can be called wherever the
// class is needed.
void RegisterRegistryServiceClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        vek::com::RegisterClass(CLSID_RegistryService, [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (outer) return CLASS_E_NOAGGREGATION;
            auto* service = new registry_service::CRegistryService();
            // A temporary reference holds the object during QueryInterface. If that succeeds,
            // Release leaves the caller's single reference; if it fails, Release brings the count
            // to zero and deletes the object.
            service->AddRef();
            const HRESULT hr = service->QueryInterface(riid, ppv);
            service->Release();
            return hr;
        });
    });
}
