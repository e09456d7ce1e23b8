/*
 * Runs the statement tree by walking it: Execute and CallFunction reset the per-run counters, then
 * Exec picks a handler by node kind, and handlers call Exec again for their children. Values go
 * into a result reference, while the returned Flow carries errors and returns outwards. Variables
 * form one stack tagged with depths; blocks and script calls raise the depth, and a finished call
 * cuts the stack back to its old size. Top-level variables and declared functions outlive a run,
 * so CallFunction can use what an earlier Execute set up, until Reset drops them.
 */
#include "skin/script/YXScriptVM.h"

#include "skin/script/YXScriptTrace.h"

#include <climits>
#include <cstdint>
#include <cmath>

namespace {

// Turns x at depth 2 into x@2. The digits hold no "@", so DropVariablesTo can cut the name back
// out at the last one, whatever the name contains.
std::wstring VariableKey(const std::wstring& name, int depth) {
    return name + L"@" + std::to_wstring(depth);
}

template <class T> T* As(SStmt* node) {
    return dynamic_cast<T*>(node);
}

bool IsTrue(const YXSVal& v) {
    switch (v.type) {
    case YXS_TYPE_INT:
        return v.number.i != 0;
    case YXS_TYPE_DOUBLE:
        return v.number.d != 0.0;
    case YXS_TYPE_STRING:
        return !v.text.empty();
    default:
        return false;
    }
}

bool IsComparisonOp(int32_t op) {
    return op >= YXS_OP_EQ && op <= YXS_OP_GT;
}

template <class T> bool Compare(int32_t op, T l, T r) {
    switch (op) {
    case YXS_OP_EQ:
        return l == r;
    case YXS_OP_NE:
        return l != r;
    case YXS_OP_LE:
        return l <= r;
    case YXS_OP_GE:
        return l >= r;
    case YXS_OP_LT:
        return l < r;
    default:
        return l > r;
    }
}

// 32-bit arithmetic that wraps instead of overflowing.
int32_t Wrap(int64_t v) {
    // Keeps the low 32 bits: 2147483647 + 1 is 2147483648 in 64 bits and comes back as
    // -2147483648. Callers must widen an operand before computing, or the overflow happens too
    // early.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

} // namespace

YXScriptVM::YXScriptVM() {
    callNames_.push_back(L"");
}

YXScriptVM::~YXScriptVM() = default;

bool YXScriptVM::RegisterNative(const std::wstring& name, const std::wstring& signature,
                                YXScriptNativeFunc function, void* context) {
    // One letter for the result and one per argument, so 11 letters allow ten arguments. The
    // letters themselves are not checked until CallNative reads them.
    if (name.empty() || signature.empty() || signature.size() > 11 || !function) return false;
    if (natives_.count(name)) return false;
    natives_[name] = Native{signature, function, context, context != nullptr};
    return true;
}

// Forgets variables, functions and the last error but keeps the registered natives. The raw
// pointers in slots_ and functions_ go before the byName_ lists and the functionList_ nodes they
// point to.
void YXScriptVM::Reset() {
    variables_.clear();
    slots_.clear();
    byName_.clear();
    functions_.clear();
    functionList_.clear();
    declaredThisRun_.clear();
    callNames_.assign(1, L"");
    depth_ = 0;
    runningLine_ = -1;
    runningName_.clear();
    returning_.Clear();
    errorCode_ = 0;
    errorLine_ = -1;
    errorColumn_ = -1;
    errorFunction_.clear();
}

const YXSVal* YXScriptVM::FindVariable(const std::wstring& key) const {
    for (const YXSVal& v : variables_)
        if (v.name == key) return &v;
    return nullptr;
}

// Leaves variables_ and functions_ alone, since later runs build on them. Zeroing steps_ gives
// each run the full step allowance.
void YXScriptVM::BeginRun() {
    errorCode_ = 0;
    errorLine_ = -1;
    errorColumn_ = -1;
    errorFunction_.clear();
    depth_ = 0;
    steps_ = 0;
    evalDepth_ = 0;
    callDepth_ = 0;
    runningLine_ = -1;
    returning_.Clear();
}

// Takes ownership of the tree. result keeps the last value a top-level item wrote, unless a return
// replaces it. Declarations that ran are kept even when a later item fails, because functions_
// already points at them.
int YXScriptVM::Execute(SStmtPtr root, YXSVal& result) {
    BeginRun();
    declaredThisRun_.clear();
    const Flow flow = ExecList(root.get(), result);
    if (flow == Flow::Return) Copy(result, returning_); // a return outside any function ends the run
    // Keep the function declarations that ran; free every other top-level node.
    SStmtPtr node = std::move(root);
    // Each node is cut from its next before it is kept or freed; otherwise a kept declaration
    // would own, and keep alive, the items after it.
    while (node) {
        SStmtPtr next = std::move(node->next);
        // The cast needs no test of its own: ExecFuncDecl puts a node in this set only after As
        // has confirmed its class.
        if (declaredThisRun_.count(node.get()))
            functionList_.emplace_back(static_cast<SStmtFuncDecl*>(node.release()));
        node = std::move(next);
    }
    declaredThisRun_.clear();
    return flow == Flow::Error ? errorCode_ : YXS_OK;
}

int YXScriptVM::CallFunction(const std::wstring& name, const std::vector<YXSVal>& args, YXSVal& result) {
    BeginRun();
    result.Clear();
    // Only script functions are searched, not natives. There is no call node here, so an unknown
    // name or a wrong argument count leaves the error place at -1.
    auto it = functions_.find(name);
    if (it == functions_.end()) {
        Error(YXS_ERR_UNDECLARED_FUNC, nullptr);
        return errorCode_;
    }
    const Flow flow = CallScript(it->second, nullptr, &args, nullptr, result);
    return flow == Flow::Error ? errorCode_ : YXS_OK;
}

// ---- errors ------------------------------------------------------------

YXScriptVM::Flow YXScriptVM::Error(int code, SStmt* node) {
    errorCode_ = code;
    YXScriptTrace(L"@@rYXScriptVM::Error - %d", {code});
    // Blocks raise depth_ without adding a name, so depth_ can pass the end of callNames_; the
    // second test stops the walk there.
    for (size_t i = 0; i <= static_cast<size_t>(depth_) && i < callNames_.size(); ++i)
        YXScriptTrace(L"@@r YXScriptVM Call stack - [%d], [%s]", {static_cast<int>(i), callNames_[i]});
    if (runningLine_ >= 0 && node) {
        errorFunction_ =
            vek::text::FormatPrintf(L"function[%s] line[%d]", {runningName_, node->line - runningLine_});
    }
    if (node) {
        errorLine_ = node->line;
        errorColumn_ = node->column;
    }
    return Flow::Error;
}

YXScriptVM::Flow YXScriptVM::QuietError(int code) {
    errorCode_ = code;
    return Flow::Error;
}

// ---- variables ---------------------------------------------------------

YXSVal* YXScriptVM::Find(const std::wstring& name) {
    // name@depth at the current depth, else at the nearest smaller one.
    auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    size_t best = SIZE_MAX;
    int bestDepth = -1;
    // Deeper variables than depth_ are skipped, as ended blocks can leave some behind. With x at
    // depths 0, 1 and 3 and depth_ at 2, depth 1 wins. An exact match ends the search, since
    // Declare allows one x per depth.
    for (auto i = it->second.rbegin(); i != it->second.rend(); ++i) {
        const int d = slots_[*i].depth;
        if (d <= depth_ && d > bestDepth) {
            best = *i;
            bestDepth = d;
            if (d == depth_) break;
        }
    }
    return best == SIZE_MAX ? nullptr : &variables_[best];
}

YXSVal* YXScriptVM::FindAt(const std::wstring& name, int depth) {
    auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    for (size_t i : it->second)
        if (slots_[i].depth == depth) return &variables_[i];
    return nullptr;
}

// Keeps three records in step: variables_[i] and slots_[i] describe the same variable, and byName_
// lists the index i under the bare name. A name already present at this depth changes nothing and
// returns false.
bool YXScriptVM::Declare(const std::wstring& name, int depth, YXSVal value) {
    if (FindAt(name, depth)) return false;
    value.name = VariableKey(name, depth);
    std::vector<size_t>& same = byName_[name];
    same.push_back(variables_.size());
    variables_.push_back(std::move(value));
    // The slot points at the list inside byName_, so that map must not move its elements when
    // other names are added.
    slots_.push_back(Slot{depth, &same});
    return true;
}

void YXScriptVM::DropVariablesTo(size_t count) {
    while (variables_.size() > count) {
        std::vector<size_t>* same = slots_.back().sameName;
        same->pop_back(); // the newest variable is the newest of its name
        if (same->empty()) {
            // The name is read from the key first, because popping the variable below destroys
            // that key.
            const std::wstring& key = variables_.back().name;
            byName_.erase(key.substr(0, key.rfind(L'@')));
        }
        variables_.pop_back();
        slots_.pop_back();
    }
}

void YXScriptVM::Copy(YXSVal& to, const YXSVal& from) {
    // Copying text is work too: a script that copies long strings again and
    // again runs out of steps as one that loops would.
    steps_ += static_cast<int64_t>(from.text.size() / yxs_limits::kStringUnitsPerStep);
    // The charge above is not tested here: the next Exec notices when steps_ has passed the limit.
    // Text shorter than kStringUnitsPerStep costs nothing, since the division rounds down.
    if (&to != &from) to = from;
}

// ---- execution ---------------------------------------------------------

YXScriptVM::Flow YXScriptVM::ExecList(SStmt* first, YXSVal& result) {
    for (SStmt* node = first; node; node = node->next.get()) {
        const Flow flow = Exec(node, result);
        if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
}

YXScriptVM::Flow YXScriptVM::Exec(SStmt* node, YXSVal& result) {
    // Kept small: each kind runs in a function of its own, so that deep
    // nesting costs little stack per level.
    if (++steps_ > yxs_limits::kSteps) return Error(YXS_ERR_RUN_STEPS, node);
    // Counts down again on each way out, including the limit error below, so evalDepth_ stays the
    // number of Exec calls now open.
    struct DepthCount {
        int& depth;
        explicit DepthCount(int& d) : depth(d) { ++depth; }
        ~DepthCount() { --depth; }
    } depthCount(evalDepth_);
    if (evalDepth_ > yxs_limits::kEvalDepth) return Error(YXS_ERR_RUN_NESTING, node);

    switch (node->kind) {
    case YXS_STMT_FUNC_DECL:
        return ExecFuncDecl(node);
    case YXS_STMT_VAR_DECL:
        return ExecVarDecl(node, result);
    case YXS_STMT_COMPOUND:
        return ExecBlock(node);
    case YXS_STMT_EXPRESSION: {
        auto* expr = As<SStmtExpression>(node);
        if (!expr) return Error(YXS_ERR_INTERNAL, node);
        if (expr->op == YXS_OP_LITERAL) {
            if (!expr->literal) return Error(YXS_ERR_INTERNAL, node);
            if (expr->literal->text.size() > yxs_limits::kStringLength)
                return Error(YXS_ERR_STRING_LENGTH, node);
            Copy(result, *expr->literal);
            return Flow::Normal;
        }
        return ExecOperator(expr, result);
    }
    case YXS_STMT_VAR:
        return ExecVar(node, result);
    case YXS_STMT_ASSIGNMENT:
        return ExecAssignment(node, result);
    case YXS_STMT_CALL: {
        auto* call = As<SStmtCall>(node);
        if (!call) return Error(YXS_ERR_INTERNAL, node);
        return ExecCall(call, result);
    }
    case YXS_STMT_IF:
        return ExecIf(node, result);
    case YXS_STMT_RETURN:
        return ExecReturn(node);
    default:
        return Flow::Normal;
    }
}

YXScriptVM::Flow YXScriptVM::ExecFuncDecl(SStmt* node) {
    auto* decl = As<SStmtFuncDecl>(node);
    if (!decl || !decl->body) return Error(YXS_ERR_INTERNAL, node);
    // A function can be called only once its declaration has run. As functions_ outlives the run,
    // declaring the name again in a later script fails until Reset.
    if (functions_.count(decl->name)) return Error(YXS_ERR_FUNC_REDEFINITION, node);
    functions_[decl->name] = decl;
    declaredThisRun_.insert(decl);
    return Flow::Normal;
}

YXScriptVM::Flow YXScriptVM::ExecVarDecl(SStmt* node, YXSVal& result) {
    auto* decl = As<SStmtVarDecl>(node);
    if (!decl || !decl->variable) return Error(YXS_ERR_INTERNAL, node);
    YXSVal value;
    value.type = decl->valueType;
    if (!Declare(decl->variable->name, depth_, value)) return Error(YXS_ERR_VAR_REDEFINITION, node);
    Copy(result, variables_.back());
    return Flow::Normal;
}

YXScriptVM::Flow YXScriptVM::ExecBlock(SStmt* node) {
    auto* block = As<SStmtCompound>(node);
    if (!block) return Error(YXS_ERR_INTERNAL, node);
    // The block's variables stay until the enclosing call ends.
    ++depth_;
    // Values computed inside the block land here, so a block leaves the caller's result as it was.
    YXSVal own;
    Flow flow = ExecList(block->declarations.get(), own);
    if (flow == Flow::Normal) flow = ExecList(block->statements.get(), own);
    --depth_;
    return flow;
}

YXScriptVM::Flow YXScriptVM::ExecVar(SStmt* node, YXSVal& result) {
    auto* var = As<SStmtVar>(node);
    if (!var) return Error(YXS_ERR_INTERNAL, node);
    if (YXSVal* found = Find(var->name)) {
        Copy(result, *found);
    } else {
        // Reading an unknown name declares it, with no type.
        Declare(var->name, depth_, YXSVal());
        // Declare cannot refuse here: Find failed, so depth_ holds no variable of this name, and
        // the new one is last in variables_.
        Copy(result, variables_.back());
    }
    return Flow::Normal;
}

YXScriptVM::Flow YXScriptVM::ExecAssignment(SStmt* node, YXSVal& result) {
    auto* assign = As<SStmtAssignment>(node);
    if (!assign || !assign->target || !assign->value) return Error(YXS_ERR_INTERNAL, node);
    YXSVal value;
    // The value is worked out before the target is looked up, because evaluating it can declare or
    // drop variables and so make a pointer from Find stale.
    const Flow flow = Exec(assign->value.get(), value);
    if (flow != Flow::Normal) return flow;
    // With an unknown b, a = b ends here: ExecVar declares b without a type and hands that value
    // back.
    if (value.type == YXS_TYPE_NONE) return Error(YXS_ERR_ASSIGN_UNDEFINED, node);
    steps_ += static_cast<int64_t>(value.text.size() / yxs_limits::kStringUnitsPerStep);
    // Find also sees variables at smaller depths, the callers' among them, so a function assigning
    // to such a name changes the outer variable. A new one appears at depth_ only when no variable
    // of that name is in reach.
    if (YXSVal* target = Find(assign->target->name)) {
        // The key stays; type, number and text change, whatever was declared.
        target->type = value.type;
        target->number = value.number;
        target->text = value.text;
    } else {
        Declare(assign->target->name, depth_, value);
    }
    Copy(result, value);
    return Flow::Normal;
}

YXScriptVM::Flow YXScriptVM::ExecIf(SStmt* node, YXSVal& result) {
    auto* stmt = As<SStmtIf>(node);
    if (!stmt || !stmt->condition || !stmt->thenBranch) return Error(YXS_ERR_INTERNAL, node);
    YXSVal condition;
    const Flow flow = Exec(stmt->condition.get(), condition);
    if (flow != Flow::Normal) return flow;
    if (IsTrue(condition)) return Exec(stmt->thenBranch.get(), result);
    if (stmt->elseBranch) return Exec(stmt->elseBranch.get(), result);
    return Flow::Normal;
}

YXScriptVM::Flow YXScriptVM::ExecReturn(SStmt* node) {
    auto* ret = As<SStmtReturn>(node);
    if (!ret) return Error(YXS_ERR_INTERNAL, node);
    YXSVal value;
    if (ret->mode == 0 && ret->value) {
        const Flow flow = Exec(ret->value.get(), value);
        if (flow != Flow::Normal) return flow;
    }
    // Stored only after the evaluation, since a call inside the value sets returning_ for itself.
    // CallScript or Execute collects it; a bare return stores a value with no type.
    returning_ = std::move(value);
    return Flow::Return;
}

YXScriptVM::Flow YXScriptVM::ExecOperator(SStmtExpression* expr, YXSVal& result) {
    YXSVal left, right;
    if (expr->left) {
        const Flow flow = Exec(expr->left.get(), left);
        if (flow != Flow::Normal) return flow;
    }
    if (!expr->right) return Error(YXS_ERR_INTERNAL, expr);
    const Flow flow = Exec(expr->right.get(), right);
    if (flow != Flow::Normal) return flow;
    return Apply(expr, left, right, result);
}

YXScriptVM::Flow YXScriptVM::Apply(SStmtExpression* expr, const YXSVal& l, const YXSVal& r, YXSVal& result) {
    const int32_t op = expr->op;
    if (!expr->left) {
        if (op != YXS_OP_NOT && op != YXS_OP_NEG) return Error(YXS_ERR_INTERNAL, expr);
        if (r.type == YXS_TYPE_INT) {
            // Negating -2147483648 gives 2147483648 in 64 bits, which wraps back to -2147483648.
            result = op == YXS_OP_NOT ? YXSVal::Int(r.number.i == 0 ? 1 : 0)
                                      : YXSVal::Int(Wrap(-int64_t{r.number.i}));
            return Flow::Normal;
        }
        if (r.type == YXS_TYPE_DOUBLE) {
            result = op == YXS_OP_NOT ? YXSVal::Double(r.number.d == 0.0 ? 1.0 : 0.0)
                                      : YXSVal::Double(-r.number.d);
            return Flow::Normal;
        }
        return Error(YXS_ERR_BINARY_OP, expr);
    }

    if (l.type == YXS_TYPE_STRING && r.type == YXS_TYPE_STRING) {
        if (op == YXS_OP_ADD) {
            if (l.text.size() + r.text.size() > yxs_limits::kStringLength)
                return Error(YXS_ERR_STRING_LENGTH, expr);
            steps_ += static_cast<int64_t>((l.text.size() + r.text.size()) / yxs_limits::kStringUnitsPerStep);
            YXSVal joined = YXSVal::String(l.text);
            joined.text += r.text;
            result = std::move(joined);
            return Flow::Normal;
        }
        if (op == YXS_OP_EQ || op == YXS_OP_NE) {
            const bool equal = l.text == r.text;
            // For "a" != "b" the operator test is false and equal is false; the two agree, so the
            // result is 1.
            result = YXSVal::Int((op == YXS_OP_EQ) == equal ? 1 : 0);
            return Flow::Normal;
        }
        return Error(YXS_ERR_STRING_OP, expr);
    }

    if (l.type == YXS_TYPE_INT && r.type == YXS_TYPE_INT) {
        const int32_t a = l.number.i, b = r.number.i;
        if (IsComparisonOp(op)) {
            result = YXSVal::Int(Compare(op, a, b) ? 1 : 0);
            return Flow::Normal;
        }
        switch (op) {
        case YXS_OP_ADD:
            result = YXSVal::Int(Wrap(int64_t{a} + b));
            return Flow::Normal;
        case YXS_OP_SUB:
            result = YXSVal::Int(Wrap(int64_t{a} - b));
            return Flow::Normal;
        case YXS_OP_MUL:
            // 65536 * 65536 is 4294967296 in 64 bits, and its low 32 bits give 0.
            result = YXSVal::Int(Wrap(int64_t{a} * b));
            return Flow::Normal;
        case YXS_OP_DIV:
            // Integer division by zero is undefined in C++, so it is caught first. Quotients round
            // towards zero: -7 / 2 gives -3, and -7 % 2 below gives -1.
            if (b == 0) return Error(YXS_ERR_DIVIDE_BY_ZERO, expr);
            // INT_MIN / -1 does not fit: it wraps to INT_MIN.
            result = YXSVal::Int(Wrap(int64_t{a} / b));
            return Flow::Normal;
        case YXS_OP_MOD:
            if (b == 0) return Error(YXS_ERR_DIVIDE_BY_ZERO, expr);
            result = YXSVal::Int(static_cast<int32_t>(int64_t{a} % b)); // INT_MIN % -1 is 0
            return Flow::Normal;
        default:
            return Error(YXS_ERR_BINARY_OP, expr);
        }
    }

    const bool mixed = (l.type == YXS_TYPE_INT && r.type == YXS_TYPE_DOUBLE) ||
                       (l.type == YXS_TYPE_DOUBLE && r.type == YXS_TYPE_INT);
    if (mixed) {
        const double a = l.type == YXS_TYPE_INT ? l.number.i : l.number.d;
        const double b = r.type == YXS_TYPE_INT ? r.number.i : r.number.d;
        // Comparisons and "%" between an int and a double compute on the
        // numbers too; their result is a double, as for the other operators.
        if (IsComparisonOp(op)) {
            result = YXSVal::Double(Compare(op, a, b) ? 1.0 : 0.0);
            return Flow::Normal;
        }
        switch (op) {
        case YXS_OP_ADD:
            result = YXSVal::Double(a + b);
            return Flow::Normal;
        case YXS_OP_SUB:
            result = YXSVal::Double(a - b);
            return Flow::Normal;
        case YXS_OP_MUL:
            result = YXSVal::Double(a * b);
            return Flow::Normal;
        case YXS_OP_DIV:
            if (b == 0.0) return Error(YXS_ERR_DIVIDE_BY_ZERO, expr);
            result = YXSVal::Double(a / b);
            return Flow::Normal;
        case YXS_OP_MOD:
            if (b == 0.0) return Error(YXS_ERR_DIVIDE_BY_ZERO, expr);
            // fmod keeps the sign of the left side: -7 % 2.5 gives -2.0.
            result = YXSVal::Double(std::fmod(a, b));
            return Flow::Normal;
        default:
            return Error(YXS_ERR_BINARY_OP, expr);
        }
    }
    return Error(YXS_ERR_BINARY_OP, expr);
}

// ---- calls -------------------------------------------------------------

YXScriptVM::Flow YXScriptVM::ExecCall(SStmtCall* call, YXSVal& result) {
    auto fn = functions_.find(call->name);
    // Script functions are looked up first and so hide a native of the same name.
    if (fn != functions_.end()) return CallScript(fn->second, call->arguments.get(), nullptr, call, result);
    auto native = natives_.find(call->name);
    if (native != natives_.end()) return CallNative(native->second, call, result);
    return Error(YXS_ERR_UNDECLARED_FUNC, call);
}

// Arguments come as nodes to evaluate or, when argValues is set, as ready values; callNode is then
// null and serves only to place errors. result must live outside variables_, which is cut back
// after result has been filled.
YXScriptVM::Flow YXScriptVM::CallScript(SStmtFuncDecl* decl, SStmt* argNodes,
                                        const std::vector<YXSVal>* argValues, SStmt* callNode,
                                        YXSVal& result) {
    if (callDepth_ >= yxs_limits::kCallDepth) return Error(YXS_ERR_RUN_NESTING, callNode);
    const size_t mark = variables_.size();
    const int d = depth_;
    result.Clear();
    Flow flow = Flow::Normal;

    SStmt* arg = argNodes;
    size_t argIndex = 0;
    for (SStmt* param = decl->parameters.get();; param = param->next.get()) {
        const bool haveArg = argValues ? argIndex < argValues->size() : arg != nullptr;
        // Both lists must run out together: with two parameters and one argument, the second pass
        // finds a parameter but no argument and reports YXS_ERR_PARAM_COUNT.
        if (!haveArg || !param) {
            if (haveArg || param) flow = Error(YXS_ERR_PARAM_COUNT, callNode);
            break;
        }
        YXSVal value;
        SStmt* place = callNode;
        if (argValues) {
            const YXSVal& given = (*argValues)[argIndex++];
            if (given.text.size() > yxs_limits::kStringLength) {
                flow = Error(YXS_ERR_STRING_LENGTH, callNode);
                break;
            }
            Copy(value, given);
            value.name.clear();
        } else {
            // depth_ is still the caller's while parameters are declared one deeper, so Find skips
            // them for now: in f(1, x) the x is the caller's, even if the first parameter is also
            // named x.
            flow = Exec(arg, value);
            if (flow != Flow::Normal) break;
            place = arg;
            arg = arg->next.get();
        }
        auto* paramDecl = As<SStmtVarDecl>(param);
        if (!paramDecl || !paramDecl->variable) {
            flow = Error(YXS_ERR_INTERNAL, param);
            break;
        }
        if (value.type != paramDecl->valueType) {
            flow = Error(YXS_ERR_PARAM_TYPE, place);
            break;
        }
        if (!Declare(paramDecl->variable->name, d + 1, std::move(value))) {
            flow = Error(YXS_ERR_VAR_REDEFINITION, param);
            break;
        }
    }

    if (flow == Flow::Normal) {
        depth_ = d + 1;
        runningLine_ = decl->line;
        runningName_ = decl->name;
        // callNames_ is indexed by depth: with d at 0 the call uses entry 1 and needs two entries.
        // Depths added only by blocks get empty names.
        if (callNames_.size() <= static_cast<size_t>(d + 1)) callNames_.resize(d + 2);
        callNames_[d + 1] = decl->name;
        ++callDepth_;
        // The body adds no depth of its own: a local named like a parameter clashes.
        flow = ExecList(decl->body->declarations.get(), result);
        if (flow == Flow::Normal) flow = ExecList(decl->body->statements.get(), result);
        --callDepth_;
        // The return stops here, so the caller carries on as after any other expression. Without a
        // return, result holds the last value the body wrote.
        if (flow == Flow::Return) {
            Copy(result, returning_);
            flow = Flow::Normal;
        }
    }
    // Failed calls come through here too, so parameters already bound do not linger.
    DropVariablesTo(mark);
    runningLine_ = -1;
    depth_ = d;
    return flow;
}

YXScriptVM::Flow YXScriptVM::CallNative(const Native& native, SStmtCall* call, YXSVal& result) {
    // In a signature such as Iis, the first letter asks for an int result, the others for an int
    // and then a string argument.
    const std::wstring& sig = native.signature;
    if (sig.size() - 1 > 10) return QuietError(YXS_ERR_PARAM_COUNT);
    std::vector<YXSVal> args;
    args.reserve(sig.size() - 1);
    SStmt* arg = call->arguments.get();
    for (size_t i = 1; i < sig.size(); ++i) {
        if (!arg) return Error(YXS_ERR_PARAM_COUNT, call);
        YXSVal value;
        const Flow flow = Exec(arg, value);
        if (flow != Flow::Normal) return flow;
        int32_t wanted;
        switch (sig[i]) {
        case L'i':
            wanted = YXS_TYPE_INT;
            break;
        case L's':
            wanted = YXS_TYPE_STRING;
            break;
        case L'd':
            wanted = YXS_TYPE_DOUBLE;
            break;
        default:
            wanted = -1;
            break;
        }
        if (value.type != wanted) return Error(YXS_ERR_API_PARAM_TYPE, arg);
        args.push_back(std::move(value));
        arg = arg->next.get();
    }
    // A result the interpreter cannot store: the native is not run at all.
    const wchar_t kind = sig[0];
    if (kind != L'V' && kind != L'I' && kind != L'S' && kind != L'D') return QuietError(YXS_ERR_API_CALL);

    // The frame gets a pointer into args, so args must stay unchanged while the native runs.
    YXScriptNativeCall frame(native.hasContext ? native.context : nullptr, args.data(), args.size());
    native.function(frame);
    switch (kind) {
    case L'V':
        result = YXSVal::Void();
        break;
    case L'I':
        result = YXSVal::Int(frame.ResultInt());
        break;
    case L'D':
        result = YXSVal::Double(frame.ResultDouble());
        break;
    default:
        // The length is known only after the native has run, so its effects remain even when this
        // fails the call.
        if (frame.ResultText().size() > yxs_limits::kStringLength) return Error(YXS_ERR_STRING_LENGTH, call);
        steps_ += static_cast<int64_t>(frame.ResultText().size() / yxs_limits::kStringUnitsPerStep);
        result = YXSVal::String(std::move(frame.ResultText()));
        break;
    }
    return Flow::Normal;
}
