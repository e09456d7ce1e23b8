#pragma once
// The SAMI reader's small regular-expression engine: letter case ignored by
// rewriting the pattern, two compiling passes (check and count, then write),
// backtracking match with the whole match and up to nine groups, within a
// step budget per match.
//
// Syntax: ^ $ . [...] [^...] ( ) | * + ? \< \> and literal characters (a
// backslash escapes the next one). Letters outside brackets match either case.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vek::subtitle {

class CRegErrorHandler {
public:
    void SetError(int code);
    void ClearError() { error_.clear(); }
    const std::wstring& Error() const { return error_; }
    int ErrorCode() const { return code_; }

protected:
    std::wstring error_;
    int code_ = 0;
};

// Opcodes of a compiled program.
enum RegOp : uint32_t {
    OP_END = 0,
    OP_LINE_START = 1,
    OP_LINE_END = 2,
    OP_ANY = 3,
    OP_ANY_OF = 4,
    OP_ANY_BUT = 5,
    OP_BRANCH = 6,
    OP_BACK = 7,
    OP_LITERAL = 8,
    OP_NOTHING = 9,
    OP_STAR = 10,
    OP_PLUS = 11,
    OP_WORD_START = 12,
    OP_WORD_END = 13,
    OP_OPEN = 20,  // + group number 1..9
    OP_CLOSE = 30, // + group number 1..9
};

inline constexpr uint32_t kRegMagic = 0xFF9C;
// The error of a match that ran out of steps.
inline constexpr int kRegBudgetError = 25;
inline constexpr int kRegMaxUnits = 32766;
inline constexpr int kRegGroups = 10;

// The compiled pattern. Nodes are three units (opcode, signed offset to the
// next node, 0) followed by their operand; a character takes one unit.
class CRegProgram : public CRegErrorHandler {
public:
    std::vector<uint32_t> units; // empty when compiling failed
    int firstChar = 0;           // 0 = none
    bool anchored = false;
    int requiredLiteral = -1; // unit index of a NUL-terminated literal, or -1
    int requiredLength = 0;
    int groupCount = 0; // −1 after a failed match
    // Group bounds as indexes into the last subject; −1 = not set.
    int starts[kRegGroups] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int ends[kRegGroups] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    uint64_t steps = 0;          // work done by the last Execute
    bool budgetExceeded = false; // the last Execute ran out of steps

    bool Compile(const wchar_t* pattern);
    // False also when the match ran out of steps (error kRegBudgetError).
    bool Execute(const std::wstring& subject);
};

class CRegPattern : public CRegErrorHandler {
public:
    explicit CRegPattern(const wchar_t* pattern);

    // Searches the whole subject. Every match has a step budget that grows
    // with the subject's length; a match that spends it fails, and
    // BudgetExceeded() tells it from a plain mismatch.
    bool Match(const wchar_t* subject);
    bool BudgetExceeded() const { return budgetExceeded_; }
    // Steps of all matches so far (for tests of how the work grows).
    uint64_t StepsUsed() const { return steps_; }
    int SubCount();
    int SubLength(unsigned index);
    std::wstring GetSub(unsigned index);

    bool HasProgram() const { return program_ != nullptr; }

private:
    std::unique_ptr<CRegProgram> program_;
    std::wstring subject_; // the groups point into this copy of the last subject
    bool budgetExceeded_ = false;
    uint64_t steps_ = 0;
};

// Letters outside bracket expressions become "[Xx]".
std::wstring FoldCase(const wchar_t* pattern);

} // namespace vek::subtitle
