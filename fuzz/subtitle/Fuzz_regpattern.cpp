// The SAMI reader's regular-expression engine: the input is a pattern, a NUL,
// then a subject.
#include "subtitle/RegPattern.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::wstring pattern, subject;
    bool second = false;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && !second) {
            second = true;
            continue;
        }
        (second ? subject : pattern).push_back(static_cast<wchar_t>(data[i]));
    }
    vek::subtitle::CRegPattern p(pattern.c_str());
    if (p.Match(subject.c_str())) {
        const int n = p.SubCount();
        for (int i = 0; i <= n && i < 10; ++i)
            p.GetSub(static_cast<unsigned>(i));
    }
    return 0;
}
