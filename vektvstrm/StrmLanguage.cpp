// The helper's language texts.

#include "vektvstrm/StrmLanguage.h"

#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vektvstrm {

// Keeps the module's translated texts in memory and hands them out by key or writes them into a
// dialog's windows. Load fills two tables and a map from control number to identifier name.
// GetText asks the language table, then the fall-back table, and remembers the answer;
// TranslateDialog goes from a control's number through the map to an entry of the language table.
// Each public method takes the same recursive lock, so a thread that already holds it can call in
// again. Until Load has run, lookups find nothing.
std::recursive_mutex& StrmModuleLock() {
    static std::recursive_mutex lock;
    return lock;
}

CStrmLanguage theStrmLanguage;

// The bound check lets a lone backslash at the end through unchanged. Two backslashes before an
// "n" give one backslash and a line feed, since the first is copied and the second pairs with the
// "n".
std::wstring ExpandLineBreaks(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'n') {
            out += L'\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace strm_language {

// The ID file is one byte per character.
std::wstring WidenBytes(const std::string& bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    // Reading through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
    // U+00E9.
    for (unsigned char c : bytes) out += static_cast<wchar_t>(c);
    return out;
}

bool IsIdBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace strm_language

bool CStrmLanguage::Load(const std::wstring& languagePath, const std::wstring& fallbackPath,
                         const std::wstring& idFilePath) {
    std::lock_guard guard(StrmModuleLock());
    // Cached texts stem from the old tables and would otherwise outlive the reload.
    textCache_.clear();
    controlIds_.clear();
    language_.LoadFile(languagePath);
    fallback_.LoadFile(fallbackPath);
    FILE* file = std::fopen(vek::text::WideToUtf8(idFilePath).c_str(), "re");
    if (!file) return false;
    ReadIdFile(file);
    std::fclose(file);
    // Set after the ID file is read, so these two names win over whatever it gave 1 and 2.
    controlIds_[L"1"] = L"IDOK";
    controlIds_[L"2"] = L"IDCANCEL";
    return true;
}

void CStrmLanguage::ReadIdFile(FILE* file) {
    char piece[1024];
    while (std::fgets(piece, sizeof piece, file)) {
        std::string words[3];
        const size_t length = std::strlen(piece);
        size_t pos = 0;
        for (std::string& word : words) {
            while (pos < length && strm_language::IsIdBlank(piece[pos])) ++pos;
            while (pos < length && !strm_language::IsIdBlank(piece[pos])) word += piece[pos++];
        }
        if (words[0].compare(0, 7, "#define") != 0) continue;
        if (!words[1].empty() && words[1][0] == '_') continue;
        // Keyed by the value as written: "#define IDC_X 1001" stores "1001" -> "IDC_X". A later
        // line with the same value replaces the earlier name.
        controlIds_[strm_language::WidenBytes(words[2])] = strm_language::WidenBytes(words[1]);
    }
}

std::wstring CStrmLanguage::GetText(const std::wstring& key) {
    std::lock_guard guard(StrmModuleLock());
    auto cached = textCache_.find(key);
    if (cached != textCache_.end()) return cached->second;
    std::wstring text;
    if (!language_.TryGetString(L"TEXT", key, text)) text = fallback_.GetString(L"TEXT", key, L"");
    text = ExpandLineBreaks(text);
    // A key found in neither table is cached as empty too, so it is not searched again before the
    // next Load.
    textCache_.emplace(key, text);
    return text;
}

void CStrmLanguage::TranslateDialog(HWND dialog, int dialogId) {
    std::lock_guard guard(StrmModuleLock());
    currentDialog_ = dialog;
    const auto translated = [this](int id) -> std::wstring {
        // The map holds text, so the number is looked up in decimal; an ID written in hexadecimal
        // is not matched. An empty result leaves the window's present text in place.
        auto name = controlIds_.find(std::to_wstring(id));
        if (name == controlIds_.end()) return {};
        return ExpandLineBreaks(language_.GetString(L"DLGTEXT", name->second, L""));
    };
    struct Child {
        HWND window;
        int id;
    };
    // The children are collected first, so that no text is changed while the enumeration is still
    // running.
    std::vector<Child> children;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            auto* list = reinterpret_cast<std::vector<Child>*>(param);
            list->push_back(Child{child, GetDlgCtrlID(child)});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    for (const Child& child : children) {
        if (GetParent(child.window) != currentDialog_) continue; // grandchildren keep their texts
        const std::wstring text = translated(child.id);
        if (!text.empty()) SetWindowTextW(child.window, text.c_str());
    }
    const std::wstring caption = translated(dialogId);
    if (!caption.empty()) SetWindowTextW(dialog, caption.c_str());
}

std::wstring CStrmLanguage::ControlName(const std::wstring& value) const {
    std::lock_guard guard(StrmModuleLock());
    auto it = controlIds_.find(value);
    return it == controlIds_.end() ? std::wstring() : it->second;
}

size_t CStrmLanguage::CachedTextCount() const {
    std::lock_guard guard(StrmModuleLock());
    return textCache_.size();
}

} // namespace vektvstrm
