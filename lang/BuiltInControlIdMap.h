#pragma once
// The built-in control-id map: a resource identifier's decimal text ("344") to its
// symbolic name ("IDC_BTN_LUMAX"). Dialogs are translated through it: the name of a
// dialog is its section in the language tables, the name of a control its key there.

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

// Decimal identifier text -> symbolic name. A value may hold several names separated by
// commas (as a resource header gives them when names share a number); no built-in row
// does.
using ControlIdMap = std::unordered_map<std::wstring, std::wstring>;

struct BuiltInControlIdRow {
    int id;
    std::wstring_view name;
};

// Every built-in row, ascending by identifier. Each identifier and each name occurs once.
std::span<const BuiltInControlIdRow> BuiltInControlIdRows();

// Enters every built-in row, keyed by the identifier in plain decimal digits; a value
// already stored under such a key is replaced, other keys are left alone.
void FillBuiltInControlIdMap(ControlIdMap& map);

// The name of an identifier, or an empty view when no row has it.
std::wstring_view BuiltInControlIdName(int id);
