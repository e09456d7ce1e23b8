#pragma once
// The interpreter of the skin script: runs statement trees directly and keeps
// the variables, script functions and natives of one script across runs.

#include "skin/script/YXSVal.h"
#include "skin/script/YXScriptNative.h"
#include "skin/script/YXScriptStmt.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class YXScriptVM {
public:
    YXScriptVM();
    ~YXScriptVM();
    YXScriptVM(const YXScriptVM&) = delete;
    YXScriptVM& operator=(const YXScriptVM&) = delete;

    // Refuses an empty name, a signature that is empty or longer than 11
    // letters, a null function and a name already registered.
    bool RegisterNative(const std::wstring& name, const std::wstring& signature, YXScriptNativeFunc function,
                        void* context);
    // Registers a plain function (see YXScriptNative.h); refuses a signature
    // that does not match the function's parameter and result types.
    template <auto Fn>
    bool RegisterFunction(const std::wstring& name, const std::wstring& signature, void* context = nullptr) {
        if (signature != YXScriptFunction<Fn>::Signature()) return false;
        return RegisterNative(name, signature, &YXScriptFunction<Fn>::Call, context);
    }

    // Runs a tree, which the interpreter takes over: the function declarations
    // that ran are kept, the rest is freed. `result` gets the value of the last
    // top-level statement that produced one, or the value of a top-level
    // return, which ends the run. Returns 0 or an error code.
    int Execute(SStmtPtr root, YXSVal& result);
    // Calls a declared script function with the given values bound to its
    // parameters (their types must match exactly), as a call from the top level.
    int CallFunction(const std::wstring& name, const std::vector<YXSVal>& args, YXSVal& result);

    bool HasFunction(const std::wstring& name) const { return functions_.count(name) != 0; }
    bool HasNative(const std::wstring& name) const { return natives_.count(name) != 0; }
    // Forgets variables, functions, depth and error record; natives stay.
    void Reset();

    // A stored variable by its key "name@depth", or null.
    const YXSVal* FindVariable(const std::wstring& key) const;

    int32_t ErrorLine() const { return errorLine_; }
    int32_t ErrorColumn() const { return errorColumn_; }
    const std::wstring& ErrorFunction() const { return errorFunction_; }

private:
    enum class Flow { Normal, Return, Error };
    struct Native {
        std::wstring signature;
        YXScriptNativeFunc function = nullptr;
        void* context = nullptr;
        bool hasContext = false;
    };

    void BeginRun();
    Flow ExecList(SStmt* first, YXSVal& result);
    Flow Exec(SStmt* node, YXSVal& result);
    [[gnu::noinline]] Flow ExecFuncDecl(SStmt* node);
    [[gnu::noinline]] Flow ExecVarDecl(SStmt* node, YXSVal& result);
    [[gnu::noinline]] Flow ExecBlock(SStmt* node);
    [[gnu::noinline]] Flow ExecVar(SStmt* node, YXSVal& result);
    [[gnu::noinline]] Flow ExecAssignment(SStmt* node, YXSVal& result);
    [[gnu::noinline]] Flow ExecIf(SStmt* node, YXSVal& result);
    [[gnu::noinline]] Flow ExecReturn(SStmt* node);
    [[gnu::noinline]] Flow ExecOperator(SStmtExpression* expr, YXSVal& result);
    [[gnu::noinline]] Flow Apply(SStmtExpression* expr, const YXSVal& left, const YXSVal& right,
                                 YXSVal& result);
    Flow ExecCall(SStmtCall* call, YXSVal& result);
    [[gnu::noinline]] Flow CallScript(SStmtFuncDecl* decl, SStmt* argNodes,
                                      const std::vector<YXSVal>* argValues, SStmt* callNode, YXSVal& result);
    [[gnu::noinline]] Flow CallNative(const Native& native, SStmtCall* call, YXSVal& result);
    // Raises a run-time error at the node (traced, placed, with the function text).
    Flow Error(int code, SStmt* node);
    // Ends the run with a code and no trace or place.
    Flow QuietError(int code);

    YXSVal* Find(const std::wstring& name);
    YXSVal* FindAt(const std::wstring& name, int depth);
    bool Declare(const std::wstring& name, int depth, YXSVal value);
    void DropVariablesTo(size_t count);
    void Copy(YXSVal& to, const YXSVal& from);

    // Variables in declaration order, with their depth and the list of every
    // variable of the same name (indices in order), which finds name@depth
    // without building keys.
    struct Slot {
        int depth;
        std::vector<size_t>* sameName;
    };
    std::vector<YXSVal> variables_;
    std::vector<Slot> slots_;
    std::unordered_map<std::wstring, std::vector<size_t>> byName_;
    std::vector<std::unique_ptr<SStmtFuncDecl>> functionList_;
    std::unordered_map<std::wstring, SStmtFuncDecl*> functions_;
    std::unordered_set<const SStmt*> declaredThisRun_;
    std::unordered_map<std::wstring, Native> natives_;
    std::vector<std::wstring> callNames_;

    int depth_ = 0;
    int32_t runningLine_ = -1;
    std::wstring runningName_;
    YXSVal returning_;
    int errorCode_ = 0;
    int32_t errorLine_ = -1;
    int32_t errorColumn_ = -1;
    std::wstring errorFunction_;

    int64_t steps_ = 0;
    int evalDepth_ = 0;
    int callDepth_ = 0;
};
