#pragma once
// What the system says of large pages, for tests of buffers that ask for them.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace vek::testing {

// The system's transparent huge page setting, e.g. "always [madvise] never".
inline std::string LargePagesMode() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(mode, modes);
    return modes;
}

// Whether large pages are given where a mapping asks for them.
inline bool LargePagesOnRequest() {
    return LargePagesMode().find("[madvise]") != std::string::npos;
}

// Whether the system may back the mapping holding `address` with 2 MB pages
// (smaps' THPeligible), -1 when the mapping or the field is not found.
inline int LargePagesEligible(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = at >= start && at < end;
            continue;
        }
        if (inside && line.rfind("THPeligible:", 0) == 0) return std::stoi(line.substr(12));
    }
    return -1;
}

} // namespace vek::testing
