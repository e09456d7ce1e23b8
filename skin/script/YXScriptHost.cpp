/*
 * Drives a script text through scanning, parsing and running, and keeps the place of the last
 * failure for the error getters. A stage returns zero on success; the first nonzero code stops the
 * chain, and line and column come from the stage that raised it. CallFunction skips the first two
 * stages and goes straight to the interpreter that Run also uses. Both clear the stored error on
 * entry, so read the getters before the next call.
 */
#include "skin/script/YXScriptHost.h"

#include "platform/text/Format.h"

YXScriptHost::YXScriptHost()
    : lexer_(std::make_unique<YXScriptLexer>()), parser_(std::make_unique<YXScriptParser>()),
      vm_(std::make_unique<YXScriptVM>()) {}

YXScriptHost::~YXScriptHost() = default;

// A line of -1 means no place is known; GetSourceLine turns it into an empty text.
void YXScriptHost::ClearError() {
    errorLine_ = -1;
    errorColumn_ = -1;
    errorSource_.clear();
    errorFunction_.clear();
}

bool YXScriptHost::Run(std::wstring_view text, YXSVal* result, int* errorCode) {
    ClearError();
    // A null result still needs a target, hence the local. Clearing the target up front keeps a
    // text that fails to scan or parse from leaving the caller's old value in it.
    YXSVal local;
    YXSVal& out = result ? *result : local;
    out.Clear();
    int code = YXS_OK;

    // Tokenize appends, so tokens left from an earlier scan would be parsed in front of this text.
    lexer_->Clear();
    code = lexer_->Tokenize(text);
    if (code) {
        errorLine_ = lexer_->Line();
        errorColumn_ = lexer_->Column();
    } else {
        SStmtPtr root;
        code = parser_->Parse(lexer_->Tokens(), root);
        if (code) {
            errorLine_ = parser_->ErrorLine();
            errorColumn_ = parser_->ErrorColumn();
        } else if (root) {
            // An empty text, or one of lone semicolons, parses to a null root; then nothing runs
            // and the code stays YXS_OK.
            code = vm_->Execute(std::move(root), out);
            if (code) {
                errorLine_ = vm_->ErrorLine();
                errorColumn_ = vm_->ErrorColumn();
                errorFunction_ = vm_->ErrorFunction();
            }
        }
    }
    // The lexer holds a view of the caller's text, which must not outlive this call. Clear also
    // resets its line and column, so it has to come after they are copied above.
    lexer_->Clear();
    if (errorCode) *errorCode = code;
    if (code) {
        errorSource_ = GetSourceLine(text, errorLine_);
        return false;
    }
    return true;
}

bool YXScriptHost::CallFunction(const std::wstring& name, const std::vector<YXSVal>& args, YXSVal* result,
                                int* errorCode) {
    ClearError();
    YXSVal local;
    YXSVal& out = result ? *result : local;
    const int code = vm_->CallFunction(name, args, out);
    if (errorCode) *errorCode = code;
    if (code) {
        // No source text here: the place is the line and the function text.
        errorLine_ = vm_->ErrorLine();
        errorColumn_ = vm_->ErrorColumn();
        errorFunction_ = vm_->ErrorFunction();
        return false;
    }
    return true;
}

void YXScriptHost::GetErrorPlace(std::wstring& place) const {
    // After a failed CallFunction the source part is empty, so the place is "/" followed by the
    // function text.
    place = errorFunction_.empty() ? errorSource_ : errorSource_ + L"/" + errorFunction_;
}

std::wstring YXScriptHost::GetErrorPlace() const {
    std::wstring place;
    GetErrorPlace(place);
    return place;
}

std::wstring YXScriptHost::GetErrorText(int code) {
    switch (code) {
    case YXS_OK:
        return L"no error";
    case YXS_ERR_CTOI:
        return L"err at ctoi()";
    case YXS_ERR_DBCS:
        return L"invalid DBCS";
    case YXS_ERR_TOKEN:
        return L"token error";
    case YXS_ERR_HEX:
        return L"invalid hex number format";
    case YXS_ERR_REAL:
        return L"invalid real number format";
    case YXS_ERR_BINARY:
        return L"invalid binary number format";
    case YXS_ERR_DECIMAL:
        return L"invalid decimal number format";
    case YXS_ERR_EOF_COMMENT:
        return L"unexpected eof comment";
    case YXS_ERR_EOF:
        return L"unexpected eof";
    case YXS_ERR_SYNTAX:
        return L"syntax error";
    case YXS_ERR_INTERNAL:
        return L"internal error(vm)";
    case YXS_ERR_BINARY_OP:
        return L"invalid binary operator";
    case YXS_ERR_STRING_OP:
        return L"invalid string operator";
    case YXS_ERR_DIVIDE_BY_ZERO:
        return L"divide by zero";
    case YXS_ERR_VAR_REDEFINITION:
        return L"variable redefinition";
    case YXS_ERR_FUNC_REDEFINITION:
        return L"function redefinition";
    case YXS_ERR_UNDECLARED_FUNC:
        return L"undeclared function";
    case YXS_ERR_PARAM_TYPE:
        return L"invalid function parameter type";
    case YXS_ERR_PARAM_COUNT:
        return L"invalid function parameter count";
    case YXS_ERR_API_PARAM_TYPE:
        return L"invalid api parameter type";
    case YXS_ERR_API_PARAM_COUNT:
        return L"invalid api parameter count";
    case YXS_ERR_API_CALL:
        return L"api call failed";
    case YXS_ERR_ASSIGN_UNDEFINED:
        return L"assign failed (undefined type)";
    default:
        // Codes without a case, such as YXS_ERR_PARSE_NESTING and YXS_ERR_PARSE_BUDGET, show their
        // number.
        return vek::text::FormatPrintf(L"YXScript err(code:%d)", {code});
    }
}

bool YXScriptHost::HasFunction(const std::wstring& name) const {
    return vm_->HasFunction(name);
}

void YXScriptHost::Reset() {
    vm_->Reset();
    lexer_->Clear();
    ClearError();
}

std::wstring YXScriptHost::GetSourceLine(std::wstring_view text, int line) {
    if (line < 0) return {};
    size_t start = 0;
    for (int i = 0; i < line; ++i) {
        const size_t lf = text.find(L'\n', start);
        if (lf == std::wstring_view::npos) return {};
        start = lf + 1;
    }
    // After a final line feed start equals the text size, which find and substr both accept,
    // giving an empty line.
    const size_t end = text.find(L'\n', start);
    std::wstring out;
    for (wchar_t c :
         text.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start))
        if (c != L'\r') out.push_back(c);
    return out;
}
