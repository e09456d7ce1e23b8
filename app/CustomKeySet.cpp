/*
 * Keeps shortcut bindings in a vector, with a hash map from packed key and modifiers to vector
 * index for lookup. Bindings enter through AddBinding, which takes the command's id and
 * description from the catalogue and refuses commands it cannot find there; Load feeds the file's
 * entries through the same path. The catalogue therefore has to be loaded or named before Load.
 * Save writes the vector back as numbered sections, which Load reads in order.
 */
#include "app/CustomKeySet.h"

#include "common/IniFunctions.h"
#include "common/PathFunctions.h"
#include "platform/profile/Profile.h"
#include "platform/text/Compare.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <cwchar>
#include <vector>

CCustomKeySet::CCustomKeySet() : catalogue_(std::make_unique<Yul::YXmp>()) {}

CCustomKeySet::~CCustomKeySet() = default;

std::wstring CCustomKeySet::FilePath() {
    return Yul::GetMakerAppDataFolder(L"VekPlayer") + L"CustomKey.ini";
}

bool CCustomKeySet::LoadCatalogue(const std::wstring& path) {
    pendingCatalogue_.clear();
    if (!catalogue_) catalogue_ = std::make_unique<Yul::YXmp>();
    if (catalogue_->LoadFile(path)) return true;
    catalogue_.reset();
    return false;
}

void CCustomKeySet::UseCatalogueFile(const std::wstring& path) {
    pendingCatalogue_ = path;
}

bool CCustomKeySet::EnsureCatalogue() {
    // LoadCatalogue clears pendingCatalogue_ before it uses its path parameter, so it must be
    // given a copy, not the member itself.
    if (!pendingCatalogue_.empty()) LoadCatalogue(std::wstring(pendingCatalogue_));
    return catalogue_ && catalogue_->root;
}

int CCustomKeySet::LastListSection(const std::wstring& file) {
    std::vector<wchar_t> names(4096);
    for (;;) {
        const DWORD got =
            GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), file.c_str());
        // A list that does not fit makes the call return size - 2, so the buffer grows fourfold
        // and the call is repeated, from 4096 up to 2^24 characters, where the list is taken as it
        // is.
        if (got + 2 < names.size() || names.size() >= (1u << 24)) break;
        names.resize(names.size() * 4);
    }
    int last = -1;
    for (const wchar_t* name = names.data(); *name; name += wcslen(name) + 1) {
        if (_wcsnicmp(name, L"LIST", 4) != 0) continue;
        const wchar_t* digits = name + 4;
        // The leading digit keeps out the blanks and signs wcstol would accept, and nine digits at
        // most fit an int. "LIST12" gives 12; "LIST12a" passes here but fails the end test below.
        if (*digits < L'0' || *digits > L'9' || wcslen(digits) > 9) continue;
        wchar_t* end = nullptr;
        const long index = wcstol(digits, &end, 10);
        if (*end == 0 && index > last) last = static_cast<int>(index);
    }
    return last;
}

bool CCustomKeySet::Load() {
    const std::wstring file = FilePath();
    int count = Yul::AppIniReadInt(L"GENERAL", L"COUNT", 0, file);
    // A missing or zero count leaves the bindings held before the call untouched; a negative one
    // clears them and adds none.
    if (count == 0) return !bindings_.empty();
    // A damaged file can claim billions of bindings; only the sections that are
    // there can hold one, so the count stops after the last "LIST" section.
    count = std::min(count, LastListSection(file) + 1);
    bindings_.clear();
    keyMap_.clear();
    for (int i = 0; i < count; ++i) {
        const std::wstring section = L"LIST" + std::to_wstring(i);
        SCustomKey b;
        b.wVirtualKey = static_cast<WORD>(Yul::AppIniReadInt(section, L"VIRTUALKEYCODE", 0, file));
        b.wModifiers = static_cast<WORD>(Yul::AppIniReadInt(section, L"MODIFIERS", 0, file));
        b.sCommandName = Yul::IniReadString(section, L"COMMANDID", L"", file);
        AddBinding(std::move(b));
    }
    return !bindings_.empty();
}

bool CCustomKeySet::Save() {
    if (!modified_) return true;
    const std::wstring file = FilePath();
    // Sections from a longer earlier list stay in the file, but Load stops at COUNT and does not
    // reach them.
    WritePrivateProfileStringW(L"GENERAL", L"COUNT", std::to_wstring(bindings_.size()).c_str(), file.c_str());
    for (size_t i = 0; i < bindings_.size(); ++i) {
        const std::wstring section = L"LIST" + std::to_wstring(i);
        const SCustomKey& b = bindings_[i];
        WritePrivateProfileStringW(section.c_str(), L"VIRTUALKEYCODE", std::to_wstring(b.wVirtualKey).c_str(),
                                   file.c_str());
        WritePrivateProfileStringW(section.c_str(), L"MODIFIERS", std::to_wstring(b.wModifiers).c_str(),
                                   file.c_str());
        WritePrivateProfileStringW(section.c_str(), L"COMMANDID", b.sCommandName.c_str(), file.c_str());
    }
    return true;
}

bool CCustomKeySet::AddBinding(SCustomKey b) {
    if (!EnsureCatalogue()) return false;
    b.sKeyText = GetKeyComboText(b.wVirtualKey, b.wModifiers);
    Yul::YXmpData* list = catalogue_->root->FindChild(L"CONTROL_ID");
    if (!list || b.sCommandName.empty()) return false;
    Yul::YXmpData* command = list->FindChild(b.sCommandName);
    if (!command) return false;
    std::wstring idText;
    if (!command->GetAttribute(L"ID", idText)) return false;
    // The id must scan as an unsigned decimal number.
    size_t pos = 0;
    while (pos < idText.size() && (idText[pos] == L' ' || idText[pos] == L'\t'))
        ++pos;
    // " 12" passes, while "-5", "+5" and a text of blanks fail.
    if (pos == idText.size() || idText[pos] < L'0' || idText[pos] > L'9') return false;
    unsigned id = 0;
    if (!command->GetAttributeUInt(L"ID", &id)) return false;
    std::wstring description;
    if (!command->GetAttribute(L"DESC", description) || description.empty()) return false;
    b.nCommandId = id;
    b.sDescription = description;
    bindings_.push_back(std::move(b));
    // On a duplicate key the map points to the newest binding while the older one stays in the
    // vector. Ctrl and Shift (3) with key 0x41 pack to 0x341; MapKey masks out kKeyModExtended, so
    // modifiers 11 lead to the same entry.
    keyMap_[MapKey(bindings_.back().wVirtualKey, bindings_.back().wModifiers)] = bindings_.size() - 1;
    modified_ = true;
    return true;
}

bool CCustomKeySet::Lookup(WORD virtualKey, WORD modifiers, SCustomKey& out) const {
    auto it = keyMap_.find(MapKey(virtualKey, modifiers));
    if (it == keyMap_.end() || it->second >= bindings_.size()) return false;
    out = bindings_[it->second];
    return true;
}

bool CCustomKeySet::FindByCommand(const std::wstring& command, SCustomKey& out) const {
    for (const SCustomKey& b : bindings_) {
        if (b.sCommandName == command) {
            out = b;
            return true;
        }
    }
    return false;
}

// Several bindings may share a command, so the key text picks one; without an exact match the
// first binding of the command is returned.
bool CCustomKeySet::FindBinding(const std::wstring& command, const std::wstring& keyText,
                                SCustomKey& out) const {
    for (const SCustomKey& b : bindings_) {
        if (b.sCommandName == command && b.sKeyText == keyText) {
            out = b;
            return true;
        }
    }
    return FindByCommand(command, out);
}

// The index must be below bindings_.size(). Later bindings move down one place, so the indices in
// keyMap_ are out of date until RebuildKeyMap runs, which also brings back an older binding of the
// same key.
void CCustomKeySet::RemoveAt(size_t index) {
    keyMap_.erase(MapKey(bindings_[index].wVirtualKey, bindings_[index].wModifiers));
    bindings_.erase(bindings_.begin() + static_cast<std::ptrdiff_t>(index));
    modified_ = true;
    RebuildKeyMap();
}

bool CCustomKeySet::RemoveByCommand(const std::wstring& command) {
    for (size_t i = 0; i < bindings_.size(); ++i) {
        if (bindings_[i].sCommandName == command) {
            RemoveAt(i);
            return true;
        }
    }
    return false;
}

// Without an exact match the first binding of the command is removed instead, whatever its key.
bool CCustomKeySet::RemoveBinding(const std::wstring& command, const std::wstring& keyText) {
    for (size_t i = 0; i < bindings_.size(); ++i) {
        if (bindings_[i].sCommandName == command && bindings_[i].sKeyText == keyText) {
            RemoveAt(i);
            return true;
        }
    }
    return RemoveByCommand(command);
}

// Walks in vector order, so the last binding of a key wins, as in AddBinding.
void CCustomKeySet::RebuildKeyMap() {
    keyMap_.clear();
    for (size_t i = 0; i < bindings_.size(); ++i)
        keyMap_[MapKey(bindings_[i].wVirtualKey, bindings_[i].wModifiers)] = i;
}

// The prefix order is fixed, whatever the bit values: modifiers 5 put Shift and then Alt before
// the key. The extended bit adds no prefix and only selects the key's name.
std::wstring GetKeyComboText(UINT virtualKey, UINT modifiers) {
    if ((virtualKey & 0xFFFF) == 0 && modifiers == 0) return std::wstring();
    std::wstring text;
    if (modifiers & kKeyModCtrl) text += GetKeyName(VK_CONTROL, false) + L" + ";
    if (modifiers & kKeyModShift) text += GetKeyName(VK_SHIFT, false) + L" + ";
    if (modifiers & kKeyModAlt) text += GetKeyName(VK_MENU, false) + L" + ";
    return text + GetKeyName(virtualKey, (modifiers & kKeyModExtended) != 0);
}
