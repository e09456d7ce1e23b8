/*
 * Compiles a regular expression into a flat array of units and matches it by backtracking. One
 * recursive-descent parser runs twice: CRegValidator only counts units and finds errors, then
 * CRegCompiler writes into an array of just that size. A node is three units (opcode, relative
 * link to the next node, 0) with its operand behind them. CRegProgram::Execute drives one
 * CRegMatcher over the start positions, and CRegPattern adds case folding, a kept copy of the
 * subject and group lookup. The Sub calls read the spans of the last Match, so Match comes first.
 */
#include "subtitle/RegPattern.h"

#include <cstring>

namespace vek::subtitle {

namespace {

constexpr int kHasWidth = 1;   // never matches the empty string
constexpr int kSimple = 2;     // exactly one character: may stand under * and +
constexpr int kStartsStar = 4; // starts with a repetition

// Backtracking depth beyond which a match gives up: nested loops over a long
// subject must not exhaust the stack.
constexpr int kMaxMatchDepth = 2000;

// Steps one match may take: a fixed part and a part per subject character.
// Patterns that backtrack over outside text (nested stars, a star before a
// failing tail) would otherwise cost a power of the subject's length.
constexpr uint64_t kMatchStepsBase = 4096;
// A subject of 100 characters gets 4096 + 64 × 100 = 10496 steps, shared by all start positions of
// one Execute.
constexpr uint64_t kMatchStepsPerChar = 64;

// Returns string literals, so SetError can keep the pointer without owning the text.
const wchar_t* ErrorText(int code) {
    switch (code) {
    case 1:
        return L"NULL argument to regexec";
    case 2:
        return L"corrupted regexp";
    case 3:
        return L"regexp corruption";
    case 4:
        return L"corrupted pointers";
    case 5:
        return L"internal error: bad call of regrepeat";
    case 6:
        return L"corrupted opcode";
    case 7:
        return L"NULL parm to regsub";
    case 8:
        return L"damaged regexp fed to regsub";
    case 9:
        return L"damaged match string";
    case 10:
        return L"NULL argument to regcomp";
    case 11:
        return L"regexp too big";
    case 12:
        return L"too many ()";
    case 13:
        return L"unterminated ()";
    case 14:
        return L"unmatched ()";
    case 15:
        return L"internal error: junk on end";
    case 16:
        return L"*+ operand could be empty";
    case 17:
        return L"nested *?+";
    case 18:
        return L"invalid [] range";
    case 19:
        return L"unmatched []";
    case 20:
        return L"internal error: \\0|) unexpected";
    case 21:
        return L"?+* follows nothing";
    case 22:
        return L"trailing \\";
    case 23:
        return L"internal error: strcspn 0";
    case 24:
        return L"NULL regexp";
    case kRegBudgetError:
        return L"match step budget exceeded";
    default:
        return L"Unknown error";
    }
}

bool IsMult(wchar_t c) {
    return c == L'*' || c == L'+' || c == L'?';
}

// ASCII only: an accented or Hangul letter counts as a non-word character, so a word can start
// right after it.
bool IsWordChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

// Node handles: unit indexes into the program (the validator hands out 0).
using Node = int;
// Not 0, because 0 is the handle the validator returns for each node it counts.
constexpr Node kNoNode = -1;

// The parser shared by both passes; the passes differ in what the emitting
// operations do.
class CRegCompilerBase : public CRegErrorHandler {
public:
    virtual ~CRegCompilerBase() = default;

    // Both passes must take the same path through the pattern, or the second would write more
    // units than the first counted. So the parser may compare a Node with kNoNode but must not
    // decide anything by its value, and the group counter restarts here.
    bool ParseAll(const wchar_t* pattern, int& flags) {
        parse_ = pattern;
        nextGroup_ = 1;
        Node n = ParseAlternation(false, flags);
        return n != kNoNode;
    }

protected:
    virtual void EmitChar(wchar_t ch) = 0;                   // 0
    virtual Node EmitNode(uint32_t op) = 0;                  // 1
    virtual void InsertNode(uint32_t op, Node node) = 0;     // 2
    virtual void SetTail(Node chain, Node target) = 0;       // 3
    virtual void SetOperandTail(Node node, Node target) = 0; // 4
    // Points the operand of every branch along `chain` at `target`.
    virtual void SetBranchTails(Node chain, Node target) = 0;

    Node Fail(int code) {
        SetError(code);
        return kNoNode;
    }

    Node ParseAlternation(bool group, int& flags);
    Node ParseBranch(int& flags);
    Node ParsePiece(int& flags);
    Node ParseAtom(int& flags);

    const wchar_t* parse_ = nullptr;
    int nextGroup_ = 1;
};

// Links the alternatives as a chain of BRANCH nodes ending in CLOSE or END, with an OPEN in front
// for a group. The result has width only if each alternative has it; one that starts with a
// repetition is enough to set kStartsStar.
Node CRegCompilerBase::ParseAlternation(bool group, int& flags) {
    flags = kHasWidth;
    Node result = kNoNode;
    int n = 0;
    if (group) {
        // Groups 1 to 9 are available, since group 0 is the whole match.
        if (nextGroup_ > 9) return Fail(12);
        n = nextGroup_++;
        result = EmitNode(OP_OPEN + n);
    }
    int branchFlags = 0;
    Node branch = ParseBranch(branchFlags);
    if (branch == kNoNode) return kNoNode;
    if (result != kNoNode)
        SetTail(result, branch);
    else
        result = branch;
    if (!(branchFlags & kHasWidth)) flags &= ~kHasWidth;
    flags |= branchFlags & kStartsStar;
    while (*parse_ == L'|') {
        ++parse_;
        branch = ParseBranch(branchFlags);
        if (branch == kNoNode) return kNoNode;
        SetTail(result, branch);
        if (!(branchFlags & kHasWidth)) flags &= ~kHasWidth;
        flags |= branchFlags & kStartsStar;
    }
    const Node closer = EmitNode(group ? OP_CLOSE + n : OP_END);
    SetTail(result, closer);
    // The chain link only leads from one alternative to the next; this also sends the end of each
    // alternative's own text to the closer, so matching goes on there whichever one was taken.
    SetBranchTails(result, closer);
    if (group) {
        if (*parse_ != L')') return Fail(13);
        ++parse_;
    } else if (*parse_ != L'\0') {
        return Fail(*parse_ == L')' ? 14 : 15);
    }
    return result;
}

Node CRegCompilerBase::ParseBranch(int& flags) {
    flags = 0;
    const Node result = EmitNode(OP_BRANCH);
    Node chain = kNoNode;
    while (*parse_ != L'\0' && *parse_ != L'|' && *parse_ != L')') {
        int pieceFlags = 0;
        const Node latest = ParsePiece(pieceFlags);
        if (latest == kNoNode) return kNoNode;
        flags |= pieceFlags & kHasWidth;
        // Only the first piece decides whether the branch starts with a repetition; one piece with
        // width is enough to give the whole branch width.
        if (chain == kNoNode)
            flags |= pieceFlags & kStartsStar;
        else
            SetTail(chain, latest);
        chain = latest;
    }
    // An empty alternative, as in `(a|)`, still needs a node at its operand position, because the
    // matcher continues at the unit behind the BRANCH header.
    if (chain == kNoNode) EmitNode(OP_NOTHING);
    return result;
}

Node CRegCompilerBase::ParsePiece(int& flags) {
    int atomFlags = 0;
    const Node atom = ParseAtom(atomFlags);
    if (atom == kNoNode) return kNoNode;
    const wchar_t op = *parse_;
    if (!IsMult(op)) {
        flags = atomFlags;
        return atom;
    }
    // Repeating something that can match empty would loop without advancing through the subject.
    // `?` is allowed because it takes its operand at most once.
    if (!(atomFlags & kHasWidth) && op != L'?') return Fail(16);
    flags = op == L'*' ? kStartsStar : op == L'+' ? (kStartsStar | kHasWidth) : 0;
    if (op == L'*' && (atomFlags & kSimple)) {
        InsertNode(OP_STAR, atom);
    } else if (op == L'*') {
        // Builds x* as a choice: x followed by BACK to this branch, or nothing. The first
        // SetOperandTail hangs BACK on the end of x, the second then finds BACK as the last node
        // and aims it at the branch, so their order matters. The final NOTHING is both the operand
        // of the second branch and the point where the loop is left.
        InsertNode(OP_BRANCH, atom);
        SetOperandTail(atom, EmitNode(OP_BACK));
        SetOperandTail(atom, atom);
        SetTail(atom, EmitNode(OP_BRANCH));
        SetTail(atom, EmitNode(OP_NOTHING));
    } else if (op == L'+' && (atomFlags & kSimple)) {
        InsertNode(OP_PLUS, atom);
    } else if (op == L'+') {
        // Builds x+ without moving x: x comes first, then a choice between BACK to x and NOTHING.
        // BACK must be emitted directly after the first BRANCH, because that position makes it the
        // branch's operand.
        const Node next = EmitNode(OP_BRANCH);
        SetTail(atom, next);
        SetTail(EmitNode(OP_BACK), atom);
        SetTail(next, EmitNode(OP_BRANCH));
        SetTail(atom, EmitNode(OP_NOTHING));
    } else {
        // Builds x? as a choice between x and nothing. Both ways meet at the NOTHING node, which
        // the last call links to the end of x.
        InsertNode(OP_BRANCH, atom);
        SetTail(atom, EmitNode(OP_BRANCH));
        const Node nothing = EmitNode(OP_NOTHING);
        SetTail(atom, nothing);
        SetOperandTail(atom, nothing);
    }
    ++parse_;
    if (IsMult(*parse_)) return Fail(17);
    return atom;
}

Node CRegCompilerBase::ParseAtom(int& flags) {
    flags = 0;
    const wchar_t* atomStart = parse_;
    const wchar_t c = *parse_;
    // ParseBranch stops at these three characters before it asks for a piece, so reaching them
    // here is an internal error.
    if (c == L'\0' || c == L'|' || c == L')') return Fail(20);
    ++parse_;
    switch (c) {
    case L'^':
        return EmitNode(OP_LINE_START);
    case L'$':
        return EmitNode(OP_LINE_END);
    case L'.':
        flags |= kHasWidth | kSimple;
        return EmitNode(OP_ANY);
    case L'[': {
        Node ret;
        if (*parse_ == L'^') {
            ret = EmitNode(OP_ANY_BUT);
            ++parse_;
        } else {
            ret = EmitNode(OP_ANY_OF);
        }
        // A `]` or `-` in first place is an ordinary member, so `[]a]` matches `]` or `a`.
        if (*parse_ == L']' || *parse_ == L'-') EmitChar(*parse_++);
        while (*parse_ != L'\0' && *parse_ != L']') {
            if (*parse_ == L'-') {
                ++parse_;
                if (*parse_ == L']' || *parse_ == L'\0') {
                    EmitChar(L'-');
                } else {
                    // `parse_` has already passed the dash, so [-2] is the character before it.
                    // That one was emitted on its own, which is why the loop starts one higher:
                    // `a-d` adds b, c and d, and `a-a` adds nothing.
                    const uint32_t from = static_cast<uint32_t>(parse_[-2]);
                    const uint32_t to = static_cast<uint32_t>(*parse_);
                    if (from > to) return Fail(18);
                    for (uint32_t ch = from + 1; ch <= to; ++ch)
                        EmitChar(static_cast<wchar_t>(ch));
                    ++parse_;
                }
            } else {
                EmitChar(*parse_++);
            }
        }
        // The list ends with a 0 unit, where InList stops.
        EmitChar(L'\0');
        if (*parse_ != L']') return Fail(19);
        ++parse_;
        flags |= kHasWidth | kSimple;
        return ret;
    }
    case L'(': {
        int groupFlags = 0;
        const Node ret = ParseAlternation(true, groupFlags);
        if (ret == kNoNode) return kNoNode;
        flags |= groupFlags & (kHasWidth | kStartsStar);
        return ret;
    }
    case L'?':
    case L'+':
    case L'*':
        return Fail(21);
    default:
        break;
    }
    wchar_t cur = c;
    if (c == L'\\') {
        if (*parse_ == L'\0') return Fail(22);
        if (*parse_ == L'<') {
            ++parse_;
            return EmitNode(OP_WORD_START);
        }
        if (*parse_ == L'>') {
            ++parse_;
            return EmitNode(OP_WORD_END);
        }
        cur = *parse_++;
    }
    // A literal run.
    const Node ret = EmitNode(OP_LITERAL);
    // Needed for stepping back when an operator follows. In `12\.*` the run ends up as `12`, and
    // parsing resumes at the backslash so that the star applies to `\.` alone.
    const wchar_t* curStart = atomStart; // where `cur` begins, its backslash included
    int count = 0;
    for (;;) {
        const wchar_t next = *parse_;
        if (next == L'\0' || next == L'\n' || next == L'$' || next == L'(' || next == L')' || next == L'.' ||
            next == L'[' || next == L'^' || next == L'|') {
            EmitChar(cur);
            ++count;
            break;
        }
        if (IsMult(next)) {
            if (count > 0) {
                parse_ = curStart; // `cur` becomes the next atom, under the operator
                break;
            }
            EmitChar(cur);
            ++count;
            break;
        }
        EmitChar(cur);
        ++count;
        if (next == L'\\') {
            const wchar_t after = parse_[1];
            // The backslash is left unread, so the next ParseAtom turns `\<` or `\>` into a word
            // node or reports the trailing backslash.
            if (after == L'\0' || after == L'<' || after == L'>') break;
            curStart = parse_;
            parse_ += 2;
            cur = after;
            continue;
        }
        curStart = parse_;
        cur = *parse_++;
    }
    EmitChar(L'\0');
    flags |= kHasWidth;
    // CountRepeat compares only the first unit of a literal, so a longer run must not be marked
    // simple.
    if (count == 1) flags |= kSimple;
    return ret;
}

// Measures the program without storing it. The amounts added here must equal what the CRegCompiler
// methods of the same name write. The count is 64-bit, so character ranges that expand to many
// units are still compared correctly with kRegMaxUnits.
class CRegValidator : public CRegCompilerBase {
public:
    int64_t size = 1; // the magic unit

protected:
    void EmitChar(wchar_t) override { size += 1; }
    Node EmitNode(uint32_t) override {
        size += 3;
        return 0;
    }
    void InsertNode(uint32_t, Node) override { size += 3; }
    void SetTail(Node, Node) override {}
    void SetOperandTail(Node, Node) override {}
    void SetBranchTails(Node, Node) override {}
};

class CRegCompiler : public CRegCompilerBase {
public:
    // `program` must already have the full size found by the validator: the emitting methods write
    // through `write_` without checking bounds or growing the vector.
    explicit CRegCompiler(std::vector<uint32_t>& program) : program_(program) {
        program_[0] = kRegMagic;
        write_ = 1;
    }

    // Links are stored as positive distances, and BACK is the only opcode whose distance counts
    // backwards. A distance of 0 marks the end of a chain.
    static Node Next(const std::vector<uint32_t>& p, Node node) {
        const int32_t offset = static_cast<int32_t>(p[node + 1]);
        if (offset == 0) return kNoNode;
        return p[node] == OP_BACK ? node - offset : node + offset;
    }

protected:
    void EmitChar(wchar_t ch) override { program_[write_++] = static_cast<uint32_t>(ch); }
    Node EmitNode(uint32_t op) override {
        const Node at = write_;
        program_[write_++] = op;
        program_[write_++] = 0;
        program_[write_++] = 0;
        return at;
    }
    // Opens a three-unit gap in front of an atom just parsed. Links inside the moved block are
    // relative and stay right; nothing before it may point at the atom yet, which holds because
    // ParseBranch links a piece only after ParsePiece returns.
    void InsertNode(uint32_t op, Node node) override {
        for (int i = write_ - 1; i >= node; --i)
            program_[i + 3] = program_[i];
        write_ += 3;
        program_[node] = op;
        program_[node + 1] = 0;
        program_[node + 2] = 0;
    }
    // Follows the chain to its last node and links that one, so repeated calls on the same start
    // append to the chain.
    void SetTail(Node chain, Node target) override {
        Node scan = chain;
        for (;;) {
            const Node next = Next(program_, scan);
            if (next == kNoNode) break;
            scan = next;
        }
        const int32_t offset = program_[scan] == OP_BACK ? scan - target : target - scan;
        program_[scan + 1] = static_cast<uint32_t>(offset);
    }
    void SetOperandTail(Node node, Node target) override {
        // Only a BRANCH holds a node chain as its operand; on other nodes, such as OPEN or CLOSE,
        // SetBranchTails passes by without effect.
        if (node == kNoNode || program_[node] != OP_BRANCH) return;
        SetTail(node + 3, target);
    }
    void SetBranchTails(Node chain, Node target) override {
        for (Node n = chain; n != kNoNode; n = Next(program_, n))
            SetOperandTail(n, target);
    }

private:
    std::vector<uint32_t>& program_;
    int write_ = 0;
};

class CRegMatcher : public CRegErrorHandler {
public:
    CRegMatcher(CRegProgram& program, const std::wstring& subject)
        : program_(program), p_(program.units), s_(subject),
          budget_(kMatchStepsBase + kMatchStepsPerChar * static_cast<uint64_t>(subject.size())) {}

    // Tries one start position. Spans and depth start afresh, but the step count carries over, so
    // a costly pattern cannot get a new budget at each position.
    bool TryAt(size_t position) {
        if (exceeded_) return false;
        input_ = position;
        for (int i = 0; i < kRegGroups; ++i)
            program_.starts[i] = program_.ends[i] = -1;
        depth_ = 0;
        if (!MatchNode(1) || exceeded_) return false;
        program_.starts[0] = static_cast<int>(position);
        program_.ends[0] = static_cast<int>(input_);
        return true;
    }

    bool Exceeded() const { return exceeded_; }
    uint64_t Steps() const { return steps_; }

private:
    // Counts work; false (and the whole match fails) once the budget is spent.
    bool Spend(uint64_t n) {
        // `exceeded_` stays set, so alternatives still waiting up the recursion fail at their next
        // Spend instead of running on.
        steps_ += n;
        if (steps_ > budget_) exceeded_ = true;
        return !exceeded_;
    }

    wchar_t At(size_t i) const { return i < s_.size() ? s_[i] : L'\0'; }
    bool AtEnd() const { return input_ >= s_.size(); }
    // Tests n + 2 so that the whole three-unit header, including the link that Next reads, lies
    // inside the program.
    bool ValidNode(Node n) const { return n >= 1 && static_cast<size_t>(n) + 2 < p_.size(); }

    bool InList(Node operand, wchar_t c) const {
        for (size_t i = operand; i < p_.size() && p_[i] != 0; ++i)
            if (p_[i] == static_cast<uint32_t>(c)) return true;
        return false;
    }

    // The result of Spend can be ignored here: the caller's retry loop calls Spend again before it
    // uses the count.
    size_t CountRepeat(Node operand) {
        const size_t count = CountRepeatUncharged(operand);
        Spend(count);
        return count;
    }
    size_t CountRepeatUncharged(Node operand) {
        size_t count = 0;
        const Node arg = operand + 3;
        switch (p_[operand]) {
        case OP_ANY:
            // `.` accepts each character, line feeds included, so the rest of the subject counts
            // without a scan.
            return s_.size() - std::min(input_, s_.size());
        case OP_ANY_OF:
            while (input_ + count < s_.size() && InList(arg, s_[input_ + count]))
                ++count;
            return count;
        case OP_ANY_BUT:
            while (input_ + count < s_.size() && !InList(arg, s_[input_ + count]))
                ++count;
            return count;
        case OP_LITERAL:
            while (input_ + count < s_.size() && static_cast<uint32_t>(s_[input_ + count]) == p_[arg])
                ++count;
            return count;
        default:
            SetError(5);
            return 0;
        }
    }

    bool MatchNode(Node node);

    CRegProgram& program_;
    const std::vector<uint32_t>& p_;
    const std::wstring& s_;
    size_t input_ = 0;
    int depth_ = 0;
    uint64_t steps_ = 0;
    const uint64_t budget_;
    bool exceeded_ = false;
};

// Follows the chain from `node` and returns true only when END is reached, so true means that the
// whole rest of the pattern matched. It loops over plain nodes and recurses where it may have to
// come back: alternatives, repetitions and group borders. After false, `input_` may have moved,
// and a caller that goes on must restore it.
bool CRegMatcher::MatchNode(Node node) {
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(depth_);
    // Going too deep counts as a mismatch of this path and sets no error. Each repetition of
    // `(12)*` takes three levels (branch, OPEN, CLOSE), so about 660 repetitions fit.
    if (depth_ > kMaxMatchDepth || !Spend(1)) return false;

    Node scan = node;
    while (scan != kNoNode) {
        if (!ValidNode(scan)) {
            SetError(4);
            return false;
        }
        const uint32_t op = p_[scan];
        const Node next = CRegCompiler::Next(p_, scan);
        const Node operand = scan + 3;
        switch (op) {
        case OP_END:
            return true;
        case OP_LINE_START:
            // Only the start of the subject counts, not the position after a line feed; LINE_END
            // likewise means only the end of the subject.
            if (input_ != 0) return false;
            break;
        case OP_LINE_END:
            if (!AtEnd()) return false;
            break;
        case OP_ANY:
            if (AtEnd()) return false;
            ++input_;
            break;
        case OP_ANY_OF:
            if (AtEnd() || !InList(operand, s_[input_])) return false;
            ++input_;
            break;
        case OP_ANY_BUT:
            if (AtEnd() || InList(operand, s_[input_])) return false;
            ++input_;
            break;
        case OP_BRANCH: {
            // A lone branch is followed within the loop, which saves a level of recursion.
            if (next == kNoNode || !ValidNode(next) || p_[next] != OP_BRANCH) {
                scan = operand; // no choice
                continue;
            }
            Node alt = scan;
            do {
                const size_t save = input_;
                // Alternatives are tried in pattern order and the first that lets the rest match
                // wins, even if a later one would match more text.
                if (MatchNode(alt + 3)) return true;
                input_ = save;
                alt = CRegCompiler::Next(p_, alt);
            } while (alt != kNoNode && ValidNode(alt) && p_[alt] == OP_BRANCH);
            return false;
        }
        case OP_BACK:
        case OP_NOTHING:
            break;
        case OP_LITERAL: {
            // At gives NUL past the end, so one comparison of the first character rejects most
            // positions before the literal's length is measured.
            if (static_cast<uint32_t>(At(input_)) != p_[operand] || AtEnd()) return false;
            size_t len = 0;
            while (operand + len < p_.size() && p_[operand + len] != 0)
                ++len;
            if (len > 1) {
                if (input_ + len > s_.size()) return false;
                for (size_t i = 0; i < len; ++i)
                    if (static_cast<uint32_t>(s_[input_ + i]) != p_[operand + i]) return false;
            }
            input_ += len;
            break;
        }
        case OP_STAR:
        case OP_PLUS: {
            // A literal after the repetition lets the loop skip counts that cannot work. For
            // `[0-9]*5` on `1255` the count starts at 4, where the subject has ended, then falls
            // to 3, where a 5 stands, and only there is the rest tried.
            const uint32_t nextChar =
                (next != kNoNode && ValidNode(next) && p_[next] == OP_LITERAL) ? p_[next + 3] : 0;
            const size_t min = op == OP_STAR ? 0 : 1;
            const size_t save = input_;
            size_t count = CountRepeat(operand);
            for (;;) {
                if (count < min || !Spend(1)) return false;
                input_ = save + count;
                if (nextChar == 0 || static_cast<uint32_t>(At(input_)) == nextChar)
                    if (MatchNode(next)) return true;
                // `count` is unsigned, so the loop must leave before decrementing 0.
                if (count == 0) return false;
                --count;
            }
        }
        case OP_WORD_START:
            if (AtEnd() || !IsWordChar(s_[input_])) return false;
            if (input_ > 0 && IsWordChar(s_[input_ - 1])) return false;
            break;
        case OP_WORD_END:
            if (!AtEnd() && IsWordChar(s_[input_])) return false;
            break;
        default:
            if (op > OP_OPEN && op < OP_OPEN + 10) {
                const int n = static_cast<int>(op - OP_OPEN);
                const size_t save = input_;
                if (!MatchNode(next)) return false;
                // Written after the rest has matched, so failed paths leave no spans behind. The
                // innermost repetition returns first and later writers find the value set:
                // `(1|2)+` on `12` gives group 1 the span 1 to 2, its last repetition.
                if (program_.starts[n] < 0) program_.starts[n] = static_cast<int>(save);
                return true;
            }
            if (op > OP_CLOSE && op < OP_CLOSE + 10) {
                const int n = static_cast<int>(op - OP_CLOSE);
                const size_t save = input_;
                if (!MatchNode(next)) return false;
                if (program_.ends[n] < 0) program_.ends[n] = static_cast<int>(save);
                return true;
            }
            SetError(3);
            return false;
        }
        scan = next;
    }
    // A well-formed chain ends in END, so running off its end means a damaged program.
    SetError(4);
    return false;
}

} // namespace

void CRegErrorHandler::SetError(int code) {
    code_ = code;
    error_ = ErrorText(code);
}

// Makes matching ignore case by rewriting the pattern: `a1` becomes `[Aa]1`. Text between brackets
// is copied as it stands, so a range such as `[a-z]` keeps its case. A null pattern gives an empty
// string.
std::wstring FoldCase(const wchar_t* pattern) {
    std::wstring out;
    if (!pattern) return out;
    bool inside = false;
    for (const wchar_t* p = pattern; *p; ++p) {
        const wchar_t c = *p;
        if (c == L'[') {
            inside = true;
            out.push_back(c);
        } else if (c == L']') {
            inside = false;
            out.push_back(c);
        } else if (!inside && ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))) {
            out.push_back(L'[');
            out.push_back(c >= L'a' ? static_cast<wchar_t>(c - 32) : c);
            out.push_back(c >= L'a' ? c : static_cast<wchar_t>(c + 32));
            out.push_back(L']');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Replaces the program. On failure `units` is left empty, which Execute reports as error 2. After
// both passes it derives the hints that let Execute skip useless start positions.
bool CRegProgram::Compile(const wchar_t* pattern) {
    units.clear();
    if (!pattern) {
        SetError(10);
        return false;
    }
    int flags = 0;
    {
        CRegValidator validator;
        if (!validator.ParseAll(pattern, flags)) {
            SetError(validator.ErrorCode());
            return false;
        }
        if (validator.size > kRegMaxUnits) {
            SetError(11);
            return false;
        }
        units.assign(static_cast<size_t>(validator.size), 0);
    }
    {
        CRegCompiler compiler(units);
        if (!compiler.ParseAll(pattern, flags)) { // cannot fail after the first pass
            SetError(compiler.ErrorCode());
            units.clear();
            return false;
        }
    }
    firstChar = 0;
    anchored = false;
    requiredLiteral = -1;
    requiredLength = 0;
    const Node first = 1;
    // The hints hold only if there is a single top-level alternative, that is, if the first BRANCH
    // is followed directly by END.
    const Node afterFirst = CRegCompiler::Next(units, first);
    if (afterFirst != kNoNode && units[afterFirst] == OP_END) {
        Node scan = first + 3;
        if (units[scan] == OP_LITERAL)
            firstChar = static_cast<int>(units[scan + 3]);
        else if (units[scan] == OP_LINE_START)
            anchored = true;
        // A pattern that starts with a repetition has no fixed first character, so a literal that
        // any match must contain is sought instead. The top-level chain passes over the contents
        // of groups and of optional parts, so the literals met on it are required. For
        // `.*12[ab]345` the choice is `345`.
        if (flags & kStartsStar) {
            int longest = -1, len = 0;
            for (; scan != kNoNode; scan = CRegCompiler::Next(units, scan)) {
                if (units[scan] != OP_LITERAL) continue;
                int l = 0;
                while (units[scan + 3 + l] != 0)
                    ++l;
                // `>=` takes the later of two equally long literals.
                if (l >= len) {
                    longest = scan + 3;
                    len = l;
                }
            }
            requiredLiteral = longest;
            requiredLength = len;
        }
    }
    return true;
}

// Searches from left to right, so the first start position that matches wins. False without an
// error code means a plain mismatch.
bool CRegProgram::Execute(const std::wstring& subject) {
    steps = 0;
    budgetExceeded = false;
    if (units.empty() || units[0] != kRegMagic) {
        SetError(2);
        return false;
    }
    if (requiredLiteral >= 0) {
        std::wstring literal;
        for (int i = requiredLiteral; units[i] != 0; ++i)
            literal.push_back(static_cast<wchar_t>(units[i]));
        // This exit leaves the spans of an earlier run in place; Match hides them by setting
        // `groupCount` to -1.
        if (subject.find(literal) == std::wstring::npos) return false;
    }
    CRegMatcher matcher(*this, subject);
    bool matched = false;
    if (anchored) {
        matched = matcher.TryAt(0);
    } else if (firstChar != 0) {
        // Position 0 is tried without looking at its character; later ones only where `firstChar`
        // stands.
        matched = matcher.TryAt(0);
        for (size_t i = 1; !matched && !matcher.Exceeded() && i < subject.size(); ++i)
            if (static_cast<int>(subject[i]) == firstChar) matched = matcher.TryAt(i);
    } else {
        // Includes the position after the last character, since a pattern such as `$` matches
        // there with no text.
        for (size_t i = 0; !matched && !matcher.Exceeded() && i <= subject.size(); ++i)
            matched = matcher.TryAt(i);
    }
    steps = matcher.Steps();
    budgetExceeded = matcher.Exceeded();
    if (budgetExceeded) {
        SetError(kRegBudgetError);
        return false;
    }
    if (!matched && matcher.ErrorCode() != 0) SetError(matcher.ErrorCode());
    return matched;
}

// `program_` is set only after a successful compile. Otherwise it stays null, and Match reports
// error 2 while the Sub calls report 24.
CRegPattern::CRegPattern(const wchar_t* pattern) {
    auto program = std::make_unique<CRegProgram>();
    if (!pattern) {
        SetError(10);
        return;
    }
    const std::wstring folded = FoldCase(pattern);
    if (program->Compile(folded.c_str()))
        program_ = std::move(program);
    else
        SetError(program->ErrorCode());
}

// Runs the program over its own copy of the subject, which GetSub cuts from later, so the caller's
// buffer need not outlive the call. `steps_` adds up over all matches of this object.
bool CRegPattern::Match(const wchar_t* subject) {
    ClearError();
    budgetExceeded_ = false;
    if (!program_) {
        SetError(2);
        return false;
    }
    program_->ClearError();
    if (!subject) {
        program_->SetError(1);
        program_->groupCount = -1;
        return false;
    }
    // The subject ends at its NUL, as the pattern's end anchor sees it.
    subject_.assign(subject);
    const bool matched = program_->Execute(subject_);
    budgetExceeded_ = program_->budgetExceeded;
    steps_ += program_->steps;
    int count = 0;
    if (matched)
        while (count < kRegGroups && program_->starts[count] >= 0)
            ++count;
    // Without a match `count` is 0 and the result -1, which the Sub calls take as no match; a
    // match without groups gives 0. Counting stops at the first group that took no part.
    program_->groupCount = count - 1;
    return matched;
}

int CRegPattern::SubCount() {
    ClearError();
    if (!program_) {
        SetError(24);
        return -1;
    }
    program_->ClearError();
    return program_->groupCount;
}

// Returns 0 for a group that took no part as well as for one that matched empty text, and -1 only
// when there is no program.
int CRegPattern::SubLength(unsigned index) {
    ClearError();
    if (!program_) {
        SetError(24);
        return -1;
    }
    program_->ClearError();
    // Spans exist for groups 0 to 9, so a larger index reads group 9.
    if (index > 9) index = 9;
    if (program_->groupCount < 0) return 0;
    const int s = program_->starts[index], e = program_->ends[index];
    if (s < 0 || e < 0) return 0;
    return e - s;
}

std::wstring CRegPattern::GetSub(unsigned index) {
    ClearError();
    if (!program_) {
        SetError(24);
        return std::wstring();
    }
    program_->ClearError();
    if (index > 9) index = 9;
    if (program_->groupCount < 0) return std::wstring();
    const int s = program_->starts[index], e = program_->ends[index];
    // The spans are offsets into `subject_`, so they are checked against its size before the cut.
    if (s < 0 || e < s || static_cast<size_t>(e) > subject_.size()) return std::wstring();
    return subject_.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
}

} // namespace vek::subtitle
