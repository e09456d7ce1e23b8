#include "lang/BuiltInTables.h"

#include "lang/BuiltInTextData.h"

#include <array>
#include <map>
#include <mutex>

using vek::lang_detail::kBuiltInSectionCount;
using vek::lang_detail::kSections;

std::span<const BuiltInSectionInfo> BuiltInSections() {
    return kSections;
}

namespace {

void FillSection(BuiltInSectionTable& table, const BuiltInSectionInfo& info) {
    // A repeated key keeps its first text.
    for (const BuiltInTextRow& row : info.rows)
        table.try_emplace(std::wstring(row.key), row.text);
    for (const BuiltInTextRow& row : info.added)
        table.try_emplace(std::wstring(row.key), row.text);
}

// The shipped rows by section and key, built on first use. Unlike the index
// it is never emptied.
class ShippedTexts {
public:
    static const ShippedTexts& Get() {
        static const ShippedTexts texts;
        return texts;
    }
    const std::wstring_view* Find(std::wstring_view section, std::wstring_view key) const {
        const auto s = sections_.find(section);
        if (s == sections_.end()) return nullptr;
        const auto k = s->second.find(key);
        return k == s->second.end() ? nullptr : &k->second;
    }

private:
    ShippedTexts() {
        for (const BuiltInSectionInfo& info : kSections) {
            auto& rows = sections_[info.name];
            for (const auto* list : {&info.rows, &info.added})
                for (const BuiltInTextRow& row : *list)
                    rows.emplace(row.key, row.text);
        }
    }
    std::map<std::wstring_view, std::map<std::wstring_view, std::wstring_view>> sections_;
};

} // namespace

const std::wstring_view* FindShippedEnglishText(std::wstring_view section, std::wstring_view key) {
    return ShippedTexts::Get().Find(section, key);
}

BuiltInTableIndex* GetBuiltInEnglishTables() {
    // Start-up builds the tables on a thread of its own while the UI thread
    // starts the GUI; the lock makes the UI thread's call wait for them.
    static std::mutex lock;
    static std::array<BuiltInSectionTable, kBuiltInSectionCount> tables;
    static std::array<bool, kBuiltInSectionCount> built{};
    static BuiltInTableIndex index;
    static bool indexBuilt = false;

    std::lock_guard<std::mutex> guard(lock);
    if (indexBuilt) return &index;
    for (size_t i = 0; i < kBuiltInSectionCount; ++i) {
        if (built[i]) continue;
        try {
            FillSection(tables[i], kSections[i]);
        } catch (...) {
            tables[i].clear(); // stays unbuilt; a later call starts it afresh
            throw;
        }
        built[i] = true;
    }
    try {
        for (size_t i = 0; i < kBuiltInSectionCount; ++i)
            index.try_emplace(std::wstring(kSections[i].name), &tables[i]);
    } catch (...) {
        index.clear();
        throw;
    }
    indexBuilt = true;
    return &index;
}

void GetBuiltInEnglishTables(BuiltInTableIndex** out) {
    if (out) *out = GetBuiltInEnglishTables();
}

const std::wstring* FindBuiltInText(const BuiltInTableIndex& index, std::wstring_view section,
                                    std::wstring_view key) {
    const auto sec = index.find(section);
    if (sec == index.end() || !sec->second) return nullptr;
    const auto row = sec->second->find(key);
    return row == sec->second->end() ? nullptr : &row->second;
}
