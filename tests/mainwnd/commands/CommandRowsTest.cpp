// The command rows of every handler group together: an identifier taken by
// two rows would reach only the first, and the second group's handler never.

#include "mainwnd/CommandTable.h"

#include <gtest/gtest.h>

#include <map>

namespace commandstest {
namespace {

TEST(CommandRowsTest, NoIdentifierHasTwoRows) {
    std::map<UINT, size_t> owner; // identifier -> index of its row
    const auto& rows = mainwnd::CommandRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const mainwnd::CommandRow& row = rows[i];
        ASSERT_LE(row.first, row.last) << "row " << i;
        EXPECT_TRUE((row.single != nullptr) != (row.range != nullptr)) << "row " << i << " from " << row.first;
        for (UINT id = row.first; id <= row.last; ++id) {
            auto [it, added] = owner.emplace(id, i);
            EXPECT_TRUE(added) << "identifier " << id << " in rows " << it->second << " and " << i;
        }
    }
}

} // namespace
} // namespace commandstest
