/*
 * Parses white-space separated decimal numbers into a caller's array, ending early at whatever is
 * not a number.
 */
#include "app/ScanInts.h"

#include <climits>
#include <cwchar>

namespace vek::app {

int ScanDecimalInts(const wchar_t* p, int* out, int count) {
    int n = 0;
    if (!p) return 0;
    while (n < count) {
        while (*p == L' ' || (*p >= L'\t' && *p <= L'\r'))
            ++p;
        const wchar_t* start = p;
        if (*p == L'+' || *p == L'-') ++p;
        // A sign without a digit ends the scan: "5 -x 7" stores 5 and returns 1.
        if (*p < L'0' || *p > L'9') break;
        wchar_t* end = nullptr;
        long long v = std::wcstoll(start, &end, 10);
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        out[n++] = static_cast<int>(v);
        p = end;
    }
    return n;
}

} // namespace vek::app
