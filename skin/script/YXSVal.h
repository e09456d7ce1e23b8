#pragma once
// One value of the skin script: a variable, a literal, an argument or a result.

#include "skin/script/YXScriptDefs.h"

#include <cstdint>
#include <string>

struct YXSVal {
    int32_t type = YXS_TYPE_NONE;
    // An int or a double by the type; all 8 bytes 0 in a fresh value.
    union Number {
        int64_t raw;
        int32_t i;
        double d;
    } number{0};
    std::wstring text;
    // For a stored variable its key "name@depth"; empty otherwise.
    std::wstring name;

    static YXSVal Int(int32_t v) {
        YXSVal r;
        r.type = YXS_TYPE_INT;
        r.number.i = v;
        return r;
    }
    static YXSVal Double(double v) {
        YXSVal r;
        r.type = YXS_TYPE_DOUBLE;
        r.number.d = v;
        return r;
    }
    static YXSVal String(std::wstring v) {
        YXSVal r;
        r.type = YXS_TYPE_STRING;
        r.text = std::move(v);
        return r;
    }
    static YXSVal Void() {
        YXSVal r;
        r.type = YXS_TYPE_VOID;
        return r;
    }

    int32_t IntValue() const { return type == YXS_TYPE_INT ? number.i : 0; }
    double DoubleValue() const { return type == YXS_TYPE_DOUBLE ? number.d : 0.0; }
    void Clear() { *this = YXSVal(); }
};
