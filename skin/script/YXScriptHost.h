#pragma once
// The facade of the skin script engine: one scanner, one parser and one
// interpreter, turning a text into a run with an error code and place.

#include "skin/script/YXSVal.h"
#include "skin/script/YXScriptLexer.h"
#include "skin/script/YXScriptParser.h"
#include "skin/script/YXScriptVM.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class YXScriptHost {
public:
    YXScriptHost();
    ~YXScriptHost();
    YXScriptHost(const YXScriptHost&) = delete;
    YXScriptHost& operator=(const YXScriptHost&) = delete;

    // Scans, parses and runs the text. `result` (may be null) receives the
    // value of the last top-level statement that produced one. On an error
    // returns false with its code in `errorCode` (may be null) and the place
    // in GetErrorLine/GetErrorColumn/GetErrorPlace.
    bool Run(std::wstring_view text, YXSVal* result, int* errorCode);

    // Calls the declared script function `name` with the values bound to its
    // parameters; no source text is built, so an argument is always one value
    // whatever it holds. Use this for every call that carries outside text.
    bool CallFunction(const std::wstring& name, const std::vector<YXSVal>& args, YXSVal* result,
                      int* errorCode);

    // The error's source line, and "/" with the function text when there is one.
    void GetErrorPlace(std::wstring& place) const;
    std::wstring GetErrorPlace() const;
    static std::wstring GetErrorText(int code);
    // True once a run has declared a script function of this exact name.
    bool HasFunction(const std::wstring& name) const;
    // Forgets variables, functions, state, tokens and the error; natives stay.
    void Reset();
    // The 0-based line of a text (lines end at line feeds) without carriage returns.
    static std::wstring GetSourceLine(std::wstring_view text, int line);

    bool RegisterNative(const std::wstring& name, const std::wstring& signature, YXScriptNativeFunc function,
                        void* context) {
        return vm_->RegisterNative(name, signature, function, context);
    }
    template <auto Fn>
    bool RegisterFunction(const std::wstring& name, const std::wstring& signature, void* context = nullptr) {
        return vm_->template RegisterFunction<Fn>(name, signature, context);
    }

    int32_t GetErrorLine() const { return errorLine_; }
    int32_t GetErrorColumn() const { return errorColumn_; }
    const std::wstring& GetErrorSourceLine() const { return errorSource_; }
    const std::wstring& GetErrorFunction() const { return errorFunction_; }

    YXScriptVM& VM() { return *vm_; }
    const YXScriptVM& VM() const { return *vm_; }
    YXScriptParser& Parser() { return *parser_; }

private:
    void ClearError();

    std::unique_ptr<YXScriptLexer> lexer_;
    std::unique_ptr<YXScriptParser> parser_;
    std::unique_ptr<YXScriptVM> vm_;
    int32_t errorLine_ = -1;
    int32_t errorColumn_ = -1;
    std::wstring errorSource_;
    std::wstring errorFunction_;
};
