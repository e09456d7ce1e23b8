#pragma once
// The user's own shortcut keys: bindings of a key with modifiers to a command
// of the main window, kept in "CustomKey.ini" in the maker's data folder and
// checked against the command catalogue of the UI language's control-id file.

#include "common/YXmp.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Modifier bits (those of the system's hot-key control).
inline constexpr WORD kKeyModShift = 1;
inline constexpr WORD kKeyModCtrl = 2;
inline constexpr WORD kKeyModAlt = 4;
inline constexpr WORD kKeyModExtended = 8;

struct SCustomKey {
    WORD wVirtualKey = 0;
    WORD wModifiers = 0;
    std::wstring sKeyText;     // display text of the key combination
    std::wstring sCommandName; // the command's name in the catalogue; its identity in the file
    UINT nCommandId = 0;       // WM_COMMAND identifier, from the catalogue
    std::wstring sDescription; // from the catalogue
};

class CCustomKeySet {
public:
    CCustomKeySet();
    virtual ~CCustomKeySet();
    CCustomKeySet(const CCustomKeySet&) = delete;
    CCustomKeySet& operator=(const CCustomKeySet&) = delete;

    // Loads the command catalogue; on failure the reader is dropped and no
    // binding can be added.
    bool LoadCatalogue(const std::wstring& path);
    // Names the catalogue without reading it: it is loaded (as by
    // LoadCatalogue) when the first binding is added. A start whose user has
    // no shortcut keys never reads it.
    void UseCatalogueFile(const std::wstring& path);
    bool HasCatalogue() const { return catalogue_ != nullptr; }

    // Reads "CustomKey.ini"; true when at least one binding is held afterwards.
    bool Load();
    // Writes the bindings when something changed since the start. Always true.
    bool Save();

    bool AddBinding(SCustomKey binding);
    bool Lookup(WORD virtualKey, WORD modifiers, SCustomKey& out) const;
    bool FindByCommand(const std::wstring& command, SCustomKey& out) const;
    bool FindBinding(const std::wstring& command, const std::wstring& keyText, SCustomKey& out) const;
    bool RemoveByCommand(const std::wstring& command);
    bool RemoveBinding(const std::wstring& command, const std::wstring& keyText);
    void RebuildKeyMap();

    const std::vector<SCustomKey>& Bindings() const { return bindings_; }
    bool IsModified() const { return modified_; }
    // The shortcut file ("CustomKey.ini" in the maker's "VekPlayer" data folder).
    static std::wstring FilePath();

    static uint32_t MapKey(WORD virtualKey, WORD modifiers) {
        return (static_cast<uint32_t>(modifiers & 0xF7) << 8) | (virtualKey & 0xFF);
    }

private:
    // Index of the highest "LIST<n>" section of the file, -1 when there is none.
    static int LastListSection(const std::wstring& file);

    void RemoveAt(size_t index);
    // Loads the catalogue named by UseCatalogueFile, once; true when one is held.
    bool EnsureCatalogue();

    std::vector<SCustomKey> bindings_;
    std::unordered_map<uint32_t, size_t> keyMap_;
    bool modified_ = false;
    std::unique_ptr<Yul::YXmp> catalogue_;
    std::wstring pendingCatalogue_; // named, not read yet
};

// The name of one key on the keyboard layout (the extended key's name when
// `extended` is set); empty when the key has none.
std::wstring GetKeyName(UINT virtualKey, bool extended);
// "Ctrl + Shift + Alt + key" for the modifiers that are set; empty for 0, 0.
std::wstring GetKeyComboText(UINT virtualKey, UINT modifiers);
