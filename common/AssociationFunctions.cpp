/*
 * Registers the player as a handler for file extensions by writing string values under
 * HKEY_CLASSES_ROOT. The functions share no state but the registry: each derives the same ProgID
 * from the extension, so the extension must be spelled alike, dot included, in every call.
 * AssociateExtension and UnassociateExtension are a pair, joined by the backup value that the
 * first leaves for the second.
 */
#include "common/AssociationFunctions.h"

#include "common/RegistryFunctions.h"

#include "platform/registry/Registry.h"

namespace Yul {
namespace {

const wchar_t kBackupValue[] = L"VekPlayer_bak";

} // namespace

std::wstring MakeProgId(const std::wstring& extension) {
    return L"VekPlayer" + extension;
}

int RegisterProgId(const std::wstring& extension, const std::wstring& description,
                   const std::wstring& iconLocation, const std::wstring& commandLine) {
    const std::wstring progId = MakeProgId(extension);
    return RegWriteString(HKEY_CLASSES_ROOT, progId, L"", description) &&
                   RegWriteString(HKEY_CLASSES_ROOT, progId + L"\\DefaultIcon", L"", iconLocation) &&
                   RegWriteString(HKEY_CLASSES_ROOT, progId + L"\\shell", L"", L"open") &&
                   RegWriteString(HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\command", L"", commandLine)
               ? 1
               : 0;
}

int RegisterEnqueueVerb(const std::wstring& extension, const std::wstring& menuText,
                        const std::wstring& commandLine) {
    const std::wstring verb = MakeProgId(extension) + L"\\shell\\Enqueue";
    return RegWriteString(HKEY_CLASSES_ROOT, verb, L"", menuText) &&
                   RegWriteString(HKEY_CLASSES_ROOT, verb + L"\\Command", L"", commandLine)
               ? 1
               : 0;
}

int AssociateExtension(const std::wstring& extension) {
    const std::wstring progId = MakeProgId(extension);
    std::wstring current;
    if (ReadClassesRootString(extension, L"", current)) {
        // Returning before the backup is written matters: a second call would otherwise replace
        // the kept foreign owner with the player's own ProgID.
        if (current == progId) return 1;
        if (!RegWriteString(HKEY_CLASSES_ROOT, extension, kBackupValue, current)) return 0;
    }
    return RegWriteString(HKEY_CLASSES_ROOT, extension, L"", progId);
}

int UnassociateExtension(const std::wstring& extension) {
    std::wstring kept;
    // The backup is read before it is deleted. Without one, `kept` is emptied, and the write below
    // then leaves the extension with an empty default value.
    if (ReadClassesRootString(extension, kBackupValue, kept))
        RegDeleteValueByName(HKEY_CLASSES_ROOT, extension, kBackupValue);
    else
        kept.clear();
    std::wstring current;
    // An extension that another program has taken over since is left as it is, and that counts as
    // success.
    if (ReadClassesRootString(extension, L"", current) && current == MakeProgId(extension))
        return RegWriteString(HKEY_CLASSES_ROOT, extension, L"", kept);
    return 1;
}

} // namespace Yul
