#include "skin/script/YXScriptStmt.h"

SStmt::~SStmt() {
    // Free the rest of the list one node at a time: each node's own next is
    // taken away before it goes, so no destructor recurses along the list.
    SStmtPtr rest = std::move(next);
    while (rest) {
        SStmtPtr after = std::move(rest->next);
        rest.reset();
        rest = std::move(after);
    }
}
