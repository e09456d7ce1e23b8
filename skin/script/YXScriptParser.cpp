/*
 * Builds the statement tree by deciding, for a range of token indices with both ends included,
 * whether it is exactly one construct. A method answers false or null when the range does not fit,
 * so its caller can try another reading, while Error throws and ends the whole parse. Parse first
 * fills index arrays that find the nearest splitting token in one lookup, then starts at ItemList;
 * lists are cut from the end towards the front. DepthGuard and Charge limit nesting and total
 * work, because ranges can be tried many times.
 */
#include "skin/script/YXScriptParser.h"

#include "skin/script/YXScriptTrace.h"

#include <algorithm>

namespace {

bool IsComparison(int32_t k) {
    return k == YXS_TK_EQ || k == YXS_TK_NE || k == YXS_TK_LE || k == YXS_TK_GE || k == YXS_TK_LT ||
           k == YXS_TK_GT;
}

// Kinds that can stand in an expression; any other token rules a range out.
bool IsStatementStart(int32_t k) {
    return k == YXS_TK_LBRACE || k == YXS_TK_IF || k == YXS_TK_RETURN;
}

// Tells which tokens may appear inside an expression. Parse counts the others in nonExpression_,
// so one keyword, brace or semicolon rules out a whole range without walking it.
bool CanBeInExpression(int32_t k) {
    switch (k) {
    case YXS_TK_IDENTIFIER:
    case YXS_TK_INT_LITERAL:
    case YXS_TK_REAL_LITERAL:
    case YXS_TK_STRING_LITERAL:
    case YXS_TK_ASSIGN:
    case YXS_TK_PLUS:
    case YXS_TK_MINUS:
    case YXS_TK_STAR:
    case YXS_TK_SLASH:
    case YXS_TK_PERCENT:
    case YXS_TK_NOT:
    case YXS_TK_LPAREN:
    case YXS_TK_RPAREN:
    case YXS_TK_LBRACKET:
    case YXS_TK_RBRACKET:
    case YXS_TK_COMMA:
        return true;
    default:
        return IsComparison(k);
    }
}

// YXS_TYPE_NONE doubles as "not a type keyword", which is what IsTypeKeyword tests.
int32_t TypeOfKeyword(int32_t k) {
    switch (k) {
    case YXS_TK_INT:
        return YXS_TYPE_INT;
    case YXS_TK_DOUBLE:
        return YXS_TYPE_DOUBLE;
    case YXS_TK_STRING:
        return YXS_TYPE_STRING;
    case YXS_TK_VOID:
        return YXS_TYPE_VOID;
    default:
        return YXS_TYPE_NONE;
    }
}

// Callers pass the kind found by the comparison, additive or multiplicative arrays, so the default
// is not reached from them.
int32_t BinaryOp(int32_t k) {
    switch (k) {
    case YXS_TK_EQ:
        return YXS_OP_EQ;
    case YXS_TK_NE:
        return YXS_OP_NE;
    case YXS_TK_LE:
        return YXS_OP_LE;
    case YXS_TK_GE:
        return YXS_OP_GE;
    case YXS_TK_LT:
        return YXS_OP_LT;
    case YXS_TK_GT:
        return YXS_OP_GT;
    case YXS_TK_PLUS:
        return YXS_OP_ADD;
    case YXS_TK_MINUS:
        return YXS_OP_SUB;
    case YXS_TK_STAR:
        return YXS_OP_MUL;
    case YXS_TK_SLASH:
        return YXS_OP_DIV;
    case YXS_TK_PERCENT:
        return YXS_OP_MOD;
    default:
        return YXS_OP_LITERAL;
    }
}

// Links nodes collected from the end of a list backwards into one list.
SStmtPtr LinkReversed(std::vector<SStmtPtr>& reversed) {
    SStmtPtr head;
    // For nodes c, b, a the head is first c, then b before c, then a before b and c. Any next link
    // a node already had is replaced.
    for (auto& node : reversed) {
        node->next = std::move(head);
        head = std::move(node);
    }
    reversed.clear();
    return head;
}

} // namespace

// Counts one level of nesting for as long as it lives and charges one unit of work. Created at the
// top of recursive methods, it turns overly deep input into an error code before the stack runs
// out.
class YXScriptParser::DepthGuard {
public:
    DepthGuard(YXScriptParser& parser, int at) : parser_(parser) {
        // If Error throws here the destructor does not run and depth_ stays one too high; that
        // does no harm, as the throw ends the parse and Parse starts again from 0.
        if (++parser_.depth_ > yxs_limits::kParseDepth) parser_.Error(YXS_ERR_PARSE_NESTING, at);
        parser_.Charge(1, at);
    }
    ~DepthGuard() { --parser_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    YXScriptParser& parser_;
};

// Returns YXS_OK with the tree in root, or an error code with root empty. The tokens are borrowed
// for this call and must not change during it. An empty token list succeeds with a null root.
int YXScriptParser::Parse(const std::vector<SToken>& tokens, SStmtPtr& root) {
    root.reset();
    tokens_ = &tokens;
    count_ = static_cast<int>(tokens.size());
    depth_ = 0;
    work_ = 0;
    errorLine_ = -1;
    errorColumn_ = -1;
    notStatement_.clear();
    const int n = count_;
    // The arrays have one entry more than there are tokens. Index n holds "none found": n for the
    // next arrays and -1 for the prev arrays, so a lookup one past the last token needs no special
    // case.
    nextAssign_.assign(n + 1, n);
    nextCompare_.assign(n + 1, n);
    nextSemicolon_.assign(n + 1, n);
    prevAdditive_.assign(n + 1, -1);
    prevMultiplicative_.assign(n + 1, -1);
    prevComma_.assign(n + 1, -1);
    nonExpression_.assign(n + 1, 0);
    prevNonExpression_.assign(n + 1, -1);
    nextStatementStart_.assign(n + 1, n);
    int result = YXS_OK;
    try {
        Charge(n, 0);
        // Runs backwards so that an entry can copy its right neighbour. For "a = b ;" nextAssign_
        // becomes 1, 1, 4, 4, 4, where 4 is the token count and means none.
        for (int i = n - 1; i >= 0; --i) {
            const int32_t k = tokens[i].kind;
            nextAssign_[i] = k == YXS_TK_ASSIGN ? i : nextAssign_[i + 1];
            nextCompare_[i] = IsComparison(k) ? i : nextCompare_[i + 1];
            nextSemicolon_[i] = k == YXS_TK_SEMICOLON ? i : nextSemicolon_[i + 1];
            nextStatementStart_[i] = IsStatementStart(k) ? i : nextStatementStart_[i + 1];
        }
        for (int i = 0; i < n; ++i) {
            const int32_t k = tokens[i].kind;
            const int before = i ? i - 1 : n; // index n holds "none"
            prevAdditive_[i] = k == YXS_TK_PLUS || k == YXS_TK_MINUS ? i : prevAdditive_[before];
            prevMultiplicative_[i] = k == YXS_TK_STAR || k == YXS_TK_SLASH || k == YXS_TK_PERCENT
                                         ? i
                                         : prevMultiplicative_[before];
            prevComma_[i] = k == YXS_TK_COMMA ? i : prevComma_[before];
            // A running count: entry i tells how many non-expression tokens lie before token i. "a
            // = b ;" gives 0, 0, 0, 0, 1.
            nonExpression_[i + 1] = nonExpression_[i] + (CanBeInExpression(k) ? 0 : 1);
            prevNonExpression_[i] = CanBeInExpression(k) ? prevNonExpression_[before] : i;
        }
        SStmtPtr head;
        // False means some range at the end of what was left is no item; the error is placed at
        // the last token of the text.
        if (!ItemList(0, n - 1, head)) Error(YXS_ERR_EOF, n - 1);
        root = std::move(head);
    } catch (const Abort& abort) {
        result = abort.code;
    }
    // The keys are token indices and mean nothing for another token list.
    notStatement_.clear();
    tokens_ = nullptr;
    return result;
}

// Stores the place and throws, so it does not return; callers go on as if the failed condition
// cannot hold. An index outside the tokens stores -1 for line and column.
void YXScriptParser::Error(int code, int tokenIndex) {
    if (tokens_ && tokenIndex >= 0 && tokenIndex < count_) {
        errorLine_ = (*tokens_)[tokenIndex].line;
        errorColumn_ = (*tokens_)[tokenIndex].column;
    } else {
        errorLine_ = -1;
        errorColumn_ = -1;
    }
    YXScriptTrace(L"@@rYXScriptParser::Error(err:%d line:%d col:%d)", {code, errorLine_, errorColumn_});
    throw Abort{code};
}

// Indices outside the array read as YXS_TK_NONE, so look-ahead such as Kind(first + 2) needs no
// bounds check by the caller.
int32_t YXScriptParser::Kind(int i) const {
    return i >= 0 && i < count_ ? (*tokens_)[i].kind : static_cast<int32_t>(YXS_TK_NONE);
}

bool YXScriptParser::IsTypeKeyword(int i) const {
    return TypeOfKeyword(Kind(i)) != YXS_TYPE_NONE;
}

bool YXScriptParser::HasNonExpressionToken(int first, int last) const {
    // Indices outside the array read as "none", which is no expression token.
    if (first < 0 || last >= count_) return true;
    // For "a = b ;" the range 0 to 2 gives 0 - 0, a possible expression, and 0 to 3 gives 1 - 0,
    // ruled out by the semicolon.
    return nonExpression_[last + 1] - nonExpression_[first] > 0;
}

// The sum runs over the whole parse and is not given back when a reading fails, so repeated
// attempts count in full.
void YXScriptParser::Charge(int64_t units, int at) {
    work_ += units;
    if (work_ > yxs_limits::kParseWork) Error(YXS_ERR_PARSE_BUDGET, at);
}

void YXScriptParser::Place(SStmt& node, int i) const {
    if (i >= 0 && i < count_) {
        node.line = (*tokens_)[i].line;
        node.column = (*tokens_)[i].column;
    }
}

// ---- items -------------------------------------------------------------

bool YXScriptParser::ItemList(int first, int last, SStmtPtr& head) {
    // The last item is cut off the end again and again; a loop rather than the
    // recursion the rule describes, so a long script needs no deep stack.
    std::vector<SStmtPtr> reversed;
    // In "int x; x = 1;" the last token is 6: ItemStart gives 3, so tokens 3 to 6 are one item,
    // and the next pass takes 0 to 2. ItemStart does not go past end, so the range shrinks on each
    // pass.
    for (int end = last; end >= first;) {
        const int start = ItemStart(first, end);
        SStmtPtr node;
        if (!Item(start, end, node)) return false;
        // A lone ";" succeeds with a null node and leaves nothing in the list.
        if (node) reversed.push_back(std::move(node));
        end = start - 1;
    }
    head = LinkReversed(reversed);
    return true;
}

// Walks left from the last token to the previous ";" or "}" outside braces; the item starts just
// after it. Without such a boundary it starts at first.
int YXScriptParser::ItemStart(int first, int last) {
    const int32_t lastKind = Kind(last);
    if (lastKind != YXS_TK_RBRACE && lastKind != YXS_TK_SEMICOLON) return first;
    // A closing brace at the end opens a level that its own "{" takes back, so semicolons inside
    // that block are not seen as boundaries. The walk then goes on left to take in what stands
    // before the block, such as a function's name and parameters.
    int depth = lastKind == YXS_TK_RBRACE ? 1 : 0;
    for (int j = last - 1; j >= first; --j) {
        Charge(1, j);
        const int32_t k = Kind(j);
        if (k == YXS_TK_RBRACE || k == YXS_TK_SEMICOLON) {
            // A boundary right before else lies inside an if statement: in "if (a) b; else c;" the
            // first ";" is passed over and the item starts at the if.
            const bool ordinary =
                Kind(j + 1) == YXS_TK_ELSE || (k == YXS_TK_RBRACE && Kind(j - 1) == YXS_TK_RPAREN);
            if (depth == 0 && !ordinary) return j + 1;
            if (k == YXS_TK_RBRACE) ++depth;
        } else if (k == YXS_TK_LBRACE) {
            --depth;
        }
    }
    return first;
}

bool YXScriptParser::Item(int first, int last, SStmtPtr& node) {
    DepthGuard guard(*this, first);
    const int32_t k = Kind(last);
    if (k == YXS_TK_SEMICOLON) {
        // A statement already tries the if statement, with the same answer.
        return VarDecl(first, last, node) || Statement(first, last, node);
    }
    // A function starts with a type keyword, a block with "{" and an if statement with its
    // keyword, so at most one of the three can fit.
    if (k == YXS_TK_RBRACE) {
        if (FuncDecl(first, last, node)) return true;
        std::unique_ptr<SStmtCompound> block;
        if (Block(first, last, block)) {
            node = std::move(block);
            return true;
        }
        return IfStatement(first, last, node);
    }
    // A range ending in neither ";" nor "}" is no item; ItemList passes the failure up and Parse
    // reports YXS_ERR_EOF.
    return false;
}

bool YXScriptParser::FuncDecl(int first, int last, SStmtPtr& node) {
    DepthGuard guard(*this, first);
    if (!IsTypeKeyword(first) || Kind(first + 2) != YXS_TK_LPAREN) return false;
    int afterParen = -1, close = -1;
    // A parameter is just a type and a name, so the first ")" closes the list. In "int f(int a) {"
    // afterParen is 3 and close is 5: the parameters are tokens 3 to 4 and the body starts at 6.
    for (int j = first; j <= last - 1; ++j) {
        Charge(1, j);
        const int32_t k = Kind(j);
        if (k == YXS_TK_LPAREN) afterParen = j + 1;
        if (k == YXS_TK_RPAREN) {
            close = j;
            break;
        }
    }
    if (close < 0 || afterParen < 0) return false;
    auto decl = std::make_unique<SStmtFuncDecl>();
    Place(*decl, first);
    decl->returnType = TypeOfKeyword(Kind(first));
    if (!ParamList(afterParen, close - 1, decl->parameters)) return false;
    if (!Block(close + 1, last, decl->body)) return false;
    if (Kind(first + 1) != YXS_TK_IDENTIFIER) return false;
    decl->name = (*tokens_)[first + 1].text;
    node = std::move(decl);
    return true;
}

bool YXScriptParser::ParamList(int first, int last, SStmtPtr& head) {
    DepthGuard guard(*this, first);
    std::vector<SStmtPtr> reversed;
    for (;;) {
        // "()" gives an empty range and "(void)" a single void token; both mean no parameters and
        // leave the list null.
        if (first > last) break;
        if (first == last && Kind(first) == YXS_TK_VOID) break;
        // The nearest comma at or before last; one before first lies outside this list, which
        // makes this the leftmost parameter.
        const int comma = prevComma_[last];
        const int pFirst = comma >= first ? comma + 1 : first;
        // A parameter is exactly a type keyword and a name.
        if (last - pFirst != 1 || !IsTypeKeyword(pFirst) || Kind(last) != YXS_TK_IDENTIFIER) return false;
        auto param = std::make_unique<SStmtVarDecl>();
        Place(*param, pFirst);
        param->valueType = TypeOfKeyword(Kind(pFirst));
        param->variable = std::make_unique<SStmtVar>();
        Place(*param->variable, last);
        param->variable->name = (*tokens_)[last].text;
        reversed.push_back(std::move(param));
        if (comma < first) break;
        last = comma - 1;
    }
    head = LinkReversed(reversed);
    return true;
}

bool YXScriptParser::VarDecl(int first, int last, SStmtPtr& node) {
    // The shape is checked before the guard, so the many probes from Block that are no declaration
    // cost neither depth nor work here.
    if (!IsTypeKeyword(first) || Kind(first + 1) != YXS_TK_IDENTIFIER || Kind(last) != YXS_TK_SEMICOLON)
        return false;
    DepthGuard guard(*this, first);
    SStmtPtr index;
    // "int x;" spans 2 from first to last. "int a[3];" spans 5, with the bracket expression from
    // first + 3 to last - 2. No initializer is accepted: "int x = 1;" is no declaration.
    if (last - first != 2) {
        if (last - first < 5 || Kind(first + 2) != YXS_TK_LBRACKET || Kind(last - 1) != YXS_TK_RBRACKET)
            return false;
        index = Assignment(first + 3, last - 2);
        if (!index) return false;
    }
    auto decl = std::make_unique<SStmtVarDecl>();
    Place(*decl, first);
    decl->valueType = TypeOfKeyword(Kind(first));
    decl->variable = std::make_unique<SStmtVar>();
    Place(*decl->variable, first + 1);
    decl->variable->name = (*tokens_)[first + 1].text;
    decl->variable->index = std::move(index);
    node = std::move(decl);
    return true;
}

// ---- statements --------------------------------------------------------

bool YXScriptParser::Block(int first, int last, std::unique_ptr<SStmtCompound>& node) {
    // A block is its declarations followed by its statements, and either part may be empty. The
    // last <= first test comes before first + 1 is used as an index.
    if (Kind(first) != YXS_TK_LBRACE || Kind(last) != YXS_TK_RBRACE || last <= first) return false;
    DepthGuard guard(*this, first);
    // The declaration part ends with the last ";"-chunk that is a declaration.
    int declEnd = first;
    for (int chunk = first + 1, j = nextSemicolon_[first + 1]; j <= last - 1; j = nextSemicolon_[j + 1]) {
        Charge(1, j);
        // The probe is thrown away, because where the declarations end is known only after the
        // last chunk; the second loop parses them again to keep them.
        SStmtPtr probe;
        if (VarDecl(chunk, j, probe)) declEnd = j;
        chunk = j + 1;
    }
    auto block = std::make_unique<SStmtCompound>();
    Place(*block, first);
    std::vector<SStmtPtr> reversed;
    for (int chunk = first + 1, j = nextSemicolon_[first + 1]; j <= declEnd; j = nextSemicolon_[j + 1]) {
        SStmtPtr decl;
        // Chunks up to declEnd must all be declarations, so "{ int a; a = 2; int b; }" is refused
        // at "a = 2;".
        if (!VarDecl(chunk, j, decl)) return false;
        reversed.push_back(std::move(decl));
        chunk = j + 1;
    }
    // These were collected front to back, while LinkReversed expects the last node first.
    std::reverse(reversed.begin(), reversed.end());
    block->declarations = LinkReversed(reversed);
    // With no declarations declEnd is still first, so the statements start right after the brace.
    if (!StatementList(declEnd + 1, last - 1, block->statements)) return false;
    node = std::move(block);
    return true;
}

// Cuts statements off the end until the range is used up. An empty range succeeds with a null
// head.
bool YXScriptParser::StatementList(int first, int last, SStmtPtr& head) {
    DepthGuard guard(*this, first);
    std::vector<SStmtPtr> reversed;
    for (int end = last; end >= first;) {
        // The last statement is the longest suffix that is one statement. A
        // suffix holding a token that no expression has can only be a block,
        // an if or a return, so only those starts are tried there: the same
        // answer as trying every start, without the cost.
        const int blocked =
            Kind(end) == YXS_TK_SEMICOLON ? prevNonExpression_[end - 1 >= 0 ? end - 1 : count_] : end - 1;
        int start = first;
        SStmtPtr node;
        bool found = false;
        // Going left to right makes the first fit the longest one, so "if (a) b;" is taken whole
        // instead of just "b;".
        for (int i = first; i <= end - 1;) {
            // In "a = 1; b = 2;" end is 7 and blocked is 3, the first semicolon. Start 0 is no
            // statement start, so i jumps to 4 and "b = 2;" is tried at once.
            if (i <= blocked && !IsStatementStart(Kind(i))) {
                i = std::min(nextStatementStart_[i], blocked + 1);
                continue;
            }
            if (Statement(i, end, node)) {
                start = i;
                found = true;
                break;
            }
            ++i;
        }
        // The loop stops at end - 1, so a one-token statement, the lone ";", is accepted here when
        // it is all that remains.
        if (!found && !(first == end && Statement(first, end, node))) return false;
        if (node) reversed.push_back(std::move(node));
        end = start - 1;
    }
    head = LinkReversed(reversed);
    return true;
}

// True with a null node means the empty statement, so callers must test the result and not the
// node.
bool YXScriptParser::Statement(int first, int last, SStmtPtr& node) {
    if (first > last) return false;
    // First index in the upper 32 bits, last in the lower: range 2 to 5 is 0x200000005.
    const uint64_t key =
        (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) | static_cast<uint32_t>(last);
    // Comes before the guard, so a range already known to fail costs no work or depth.
    if (notStatement_.count(key)) return false;
    DepthGuard guard(*this, first);
    const int32_t k = Kind(first);
    if (k == YXS_TK_LBRACE && Kind(last) == YXS_TK_RBRACE) {
        std::unique_ptr<SStmtCompound> block;
        if (Block(first, last, block)) {
            node = std::move(block);
            return true;
        }
    }
    if (k == YXS_TK_IF && IfStatement(first, last, node)) return true;
    if (k == YXS_TK_RETURN && ReturnStatement(first, last, node)) return true;
    if (Kind(last) == YXS_TK_SEMICOLON) {
        if (first == last) {
            node.reset(); // the empty statement
            return true;
        }
        // An expression statement; the semicolon is left out of the range because Assignment
        // refuses any range holding one.
        if (SStmtPtr expr = Assignment(first, last - 1)) {
            node = std::move(expr);
            return true;
        }
    }
    // Only ranges that cost more than a glance are worth remembering.
    if (IsStatementStart(k)) notStatement_.insert(key);
    return false;
}

bool YXScriptParser::IfStatement(int first, int last, SStmtPtr& node) {
    if (Kind(first) != YXS_TK_IF || Kind(first + 1) != YXS_TK_LPAREN) return false;
    DepthGuard guard(*this, first);
    const int condFirst = first + 2;
    int close = -1;
    // Finds the ")" that matches the one opened at first + 1, so calls and groups inside the
    // condition are stepped over.
    for (int j = condFirst, depth = 1; j <= last; ++j) {
        Charge(1, j);
        const int32_t k = Kind(j);
        if (k == YXS_TK_LPAREN) ++depth;
        if (k == YXS_TK_RPAREN && --depth == 0) {
            close = j;
            break;
        }
    }
    if (close < 0) return false;
    // The first else after the condition at brace depth 0 is this statement's.
    int elseAt = -1;
    // Nested if statements without braces do not claim an else first: in "if (a) if (b) x; else
    // y;" the outer if takes it, and its then branch is "if (b) x;". This differs from C.
    for (int j = condFirst, braces = 0; j <= last; ++j) {
        Charge(1, j);
        const int32_t k = Kind(j);
        if (k == YXS_TK_LBRACE) ++braces;
        if (k == YXS_TK_RBRACE) --braces;
        if (j > close && k == YXS_TK_ELSE && braces == 0) {
            elseAt = j;
            break;
        }
    }
    auto stmt = std::make_unique<SStmtIf>();
    Place(*stmt, first);
    stmt->condition = Assignment(condFirst, close - 1);
    // A condition that does not parse, "if ()" included, ends the whole parse, while a branch that
    // does not parse returns false and lets the caller try another reading.
    if (!stmt->condition) Error(YXS_ERR_SYNTAX, first);
    if (elseAt < 0) {
        if (!Statement(close + 1, last, stmt->thenBranch)) return false;
    } else {
        if (!Statement(close + 1, elseAt - 1, stmt->thenBranch)) return false;
        if (!Statement(elseAt + 1, last, stmt->elseBranch)) return false;
    }
    node = std::move(stmt);
    return true;
}

bool YXScriptParser::ReturnStatement(int first, int last, SStmtPtr& node) {
    if (Kind(first) != YXS_TK_RETURN || Kind(last) != YXS_TK_SEMICOLON || last <= first) return false;
    DepthGuard guard(*this, first);
    auto stmt = std::make_unique<SStmtReturn>();
    Place(*stmt, first);
    if (last == first + 1) {
        // Mode 4 marks "return;", which has no value node; mode 0 marks a return whose value is
        // set.
        stmt->mode = 4;
    } else {
        stmt->value = Assignment(first + 1, last - 1);
        if (!stmt->value) return false;
        stmt->mode = 0;
    }
    node = std::move(stmt);
    return true;
}

// ---- expressions -------------------------------------------------------

SStmtPtr YXScriptParser::Binary(int32_t op, int at, SStmtPtr left, SStmtPtr right) {
    // Unary operators come through here too, with a null left and the operand on the right. The
    // callers pass the first token of the expression as its place, not the operator.
    auto expr = std::make_unique<SStmtExpression>();
    Place(*expr, at);
    expr->op = op;
    expr->left = std::move(left);
    expr->right = std::move(right);
    return expr;
}

// The entry to all expressions, also used for conditions, indices, arguments and groups. One
// lookup refuses ranges with a foreign token before any recursion.
SStmtPtr YXScriptParser::Assignment(int first, int last) {
    if (first > last || HasNonExpressionToken(first, last)) return nullptr;
    DepthGuard guard(*this, first);
    // Splitting at the first "=" groups to the right: "a = b = 3" has target a and value "b = 3".
    const int eq = first + 1 <= count_ ? nextAssign_[std::max(first + 1, 0)] : count_;
    if (eq <= last - 1 && Kind(first) == YXS_TK_IDENTIFIER) {
        // The "=" may belong to something inside: in "f(a = 1)" the left side "f(a" is no
        // variable, so the whole range goes on to Comparison and is read as a call.
        if (auto target = VarRef(first, eq - 1)) {
            if (SStmtPtr value = Assignment(eq + 1, last)) {
                auto assign = std::make_unique<SStmtAssignment>();
                Place(*assign, first);
                assign->target = std::move(target);
                assign->value = std::move(value);
                return assign;
            }
        }
    }
    return Comparison(first, last);
}

SStmtPtr YXScriptParser::Comparison(int first, int last) {
    DepthGuard guard(*this, first);
    // Splits at the first comparison, and both sides must be additive. Comparisons therefore do
    // not chain: "a < b < c" leaves "b < c" on the right, which Additive refuses.
    const int at = first + 1 <= count_ ? nextCompare_[first + 1] : count_;
    if (at <= last - 1) {
        if (SStmtPtr left = Additive(first, at - 1)) {
            if (SStmtPtr right = Additive(at + 1, last))
                return Binary(BinaryOp(Kind(at)), first, std::move(left), std::move(right));
        }
    }
    return Additive(first, last);
}

SStmtPtr YXScriptParser::Additive(int first, int last) {
    if (first > last) return nullptr;
    DepthGuard guard(*this, first);
    // Splitting at the last operator groups to the left: in "a - b - c" the split is at 3, giving
    // (a - b) - c. The search starts at last - 1 because an operator needs a right operand.
    const int at = last - 1 >= 0 && last - 1 < count_ ? prevAdditive_[last - 1] : -1;
    // An operator at first itself is a sign and is left to Unary.
    if (at >= first + 1) {
        // One split is tried. In "a * -b" it falls on the minus, "a *" fails as a left side, and
        // the whole range goes to Multiplicative. A chain nests one level per operator, so long
        // sums count towards kParseDepth.
        if (SStmtPtr left = Additive(first, at - 1)) {
            if (SStmtPtr right = Multiplicative(at + 1, last))
                return Binary(BinaryOp(Kind(at)), first, std::move(left), std::move(right));
        }
    }
    return Multiplicative(first, last);
}

SStmtPtr YXScriptParser::Multiplicative(int first, int last) {
    if (first > last) return nullptr;
    DepthGuard guard(*this, first);
    const int at = last - 1 >= 0 && last - 1 < count_ ? prevMultiplicative_[last - 1] : -1;
    // The same scheme one level down: "a / b * c" becomes (a / b) * c. Additive cuts first, which
    // is what makes these operators bind tighter than plus and minus.
    if (at >= first + 1) {
        if (SStmtPtr left = Multiplicative(first, at - 1)) {
            if (SStmtPtr right = Unary(at + 1, last))
                return Binary(BinaryOp(Kind(at)), first, std::move(left), std::move(right));
        }
    }
    return Unary(first, last);
}

SStmtPtr YXScriptParser::Unary(int first, int last) {
    if (first > last) return nullptr;
    DepthGuard guard(*this, first);
    const int32_t k = Kind(first);
    if (k == YXS_TK_NOT || k == YXS_TK_MINUS) {
        // Takes the whole rest as its operand, so "!-a" negates first and then applies the not.
        if (SStmtPtr operand = Unary(first + 1, last))
            return Binary(k == YXS_TK_NOT ? YXS_OP_NOT : YXS_OP_NEG, first, nullptr, std::move(operand));
    }
    return Primary(first, last);
}

SStmtPtr YXScriptParser::Primary(int first, int last) {
    if (first > last) return nullptr;
    DepthGuard guard(*this, first);
    // Only the outermost tokens are compared here, not whether they match each other; Assignment
    // refuses an inside that does not parse. The parentheses leave no node of their own.
    if (Kind(first) == YXS_TK_LPAREN && Kind(last) == YXS_TK_RPAREN) {
        if (SStmtPtr inner = Assignment(first + 1, last - 1)) return inner;
    }
    if (auto var = VarRef(first, last)) return var;
    if (first == last) {
        const SToken& t = (*tokens_)[first];
        std::unique_ptr<YXSVal> literal;
        // The token kind decides which member of the value union may be read.
        if (t.kind == YXS_TK_INT_LITERAL) literal = std::make_unique<YXSVal>(YXSVal::Int(t.value.i));
        if (t.kind == YXS_TK_REAL_LITERAL) literal = std::make_unique<YXSVal>(YXSVal::Double(t.value.d));
        if (t.kind == YXS_TK_STRING_LITERAL) literal = std::make_unique<YXSVal>(YXSVal::String(t.text));
        if (literal) {
            auto expr = std::make_unique<SStmtExpression>();
            Place(*expr, first);
            expr->op = YXS_OP_LITERAL;
            expr->literal = std::move(literal);
            return expr;
        }
    }
    return Call(first, last);
}

// Accepts a bare name or a name with one index. "a[1]" is four tokens, so a span below 3 cannot
// hold an index. Assignment uses this for targets and Primary for reads.
std::unique_ptr<SStmtVar> YXScriptParser::VarRef(int first, int last) {
    if (Kind(first) != YXS_TK_IDENTIFIER || last < first) return nullptr;
    SStmtPtr index;
    if (last != first) {
        if (last - first < 3 || Kind(first + 1) != YXS_TK_LBRACKET || Kind(last) != YXS_TK_RBRACKET)
            return nullptr;
        index = Assignment(first + 2, last - 1);
        if (!index) return nullptr;
    }
    auto var = std::make_unique<SStmtVar>();
    Place(*var, first);
    var->name = (*tokens_)[first].text;
    var->index = std::move(index);
    return var;
}

SStmtPtr YXScriptParser::Call(int first, int last) {
    // The shortest call is "f()", where last is first + 2; it leaves the argument list null.
    if (Kind(first) != YXS_TK_IDENTIFIER || Kind(first + 1) != YXS_TK_LPAREN || Kind(last) != YXS_TK_RPAREN ||
        last < first + 2)
        return nullptr;
    DepthGuard guard(*this, first);
    auto call = std::make_unique<SStmtCall>();
    Place(*call, first);
    call->name = (*tokens_)[first].text;
    if (last > first + 2 && !Arguments(first + 2, last - 1, call->arguments)) return nullptr;
    return call;
}

bool YXScriptParser::Arguments(int first, int last, SStmtPtr& head) {
    // Never empty here: "f()" is handled by the call, and "f(, 1)" is no call.
    if (first > last) return false;
    // Held while the arguments on the left are parsed, so each comma adds a level towards
    // kParseDepth.
    DepthGuard guard(*this, first);
    const int comma = last >= 0 && last < count_ ? prevComma_[last] : -1;
    // Splits at the last comma and recurses on the left part. If that comma belongs to an inner
    // call, as in "g(1, 2)", the left part "g(1" fails and the range is read below as one
    // argument.
    if (comma >= first) {
        SStmtPtr before;
        if (Arguments(first, comma - 1, before)) {
            if (SStmtPtr after = Assignment(comma + 1, last)) {
                // Append after the list's last node.
                if (!before) {
                    head = std::move(after);
                } else {
                    // Walking to the tail keeps the arguments in source order, since this one
                    // stands to the right of the whole list.
                    SStmt* tail = before.get();
                    while (tail->next)
                        tail = tail->next.get();
                    tail->next = std::move(after);
                    head = std::move(before);
                }
                return true;
            }
        }
    }
    head = Assignment(first, last);
    return head != nullptr;
}
