#pragma once
// The built-in English texts of every dialog, menu and string table: the language of
// last resort, used when the chosen language has no file in the "lang" folder.
//
// Keys and section names match exactly, code unit by code unit: "IDOK" is not "idok".
// Language files are matched without regard to case; these tables are not.

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

// The rows of one section: key -> text.
using BuiltInSectionTable = std::map<std::wstring, std::wstring, std::less<>>;

// Section name -> that section's table. The index does not own the tables, so emptying
// it (as the start-up does when a language file is used) leaves them in memory.
using BuiltInTableIndex = std::map<std::wstring, BuiltInSectionTable*, std::less<>>;

struct BuiltInTextRow {
    std::wstring_view key;
    std::wstring_view text;
};

struct BuiltInSectionInfo {
    std::wstring_view name;
    std::span<const BuiltInTextRow> rows;  // the rows the English tables ship with
    std::span<const BuiltInTextRow> added; // rows for keys the program asks for but the shipped rows lack
};

// The constant rows of all sections, in the order the tables are built.
std::span<const BuiltInSectionInfo> BuiltInSections();

// The English text of (section, key) as the program ships it, or null. It
// reads the constant rows, so it answers also after start-up emptied the
// index for a language file: dialog layouts take their resource texts here.
const std::wstring_view* FindShippedEnglishText(std::wstring_view section, std::wstring_view key);

// Builds every section table and the index on the first call and returns the index;
// later calls return the same index at once, in whatever state it then is (it is never
// rebuilt, not even after it was emptied). When memory runs out the exception passes
// through; the tables finished before stay built, and a later call builds the rest.
BuiltInTableIndex* GetBuiltInEnglishTables();
void GetBuiltInEnglishTables(BuiltInTableIndex** out);

// The text of (section, key), or null when the index has no such section or the section
// no such key.
const std::wstring* FindBuiltInText(const BuiltInTableIndex& index, std::wstring_view section,
                                    std::wstring_view key);
