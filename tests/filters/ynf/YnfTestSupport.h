#pragma once
// Helpers shared by the network-source tests.

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace ynftest {

// A fresh private folder below TMPDIR (or /tmp); never an empty name.
inline std::string TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ynftest-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    if (!made) throw std::runtime_error("cannot make a temporary folder");
    return made;
}

} // namespace ynftest
