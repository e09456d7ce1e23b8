#pragma once
// Helpers of the utility-library tests: a scratch folder, whole-file reads and
// writes, the ANSI code page for one test, and the in-memory registry.

#include "platform/core/Files.h"
#include "platform/registry/RegistryControl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ftw.h>
#include <iconv.h>
#include <unistd.h>

namespace utiltest {

using Bytes = std::vector<uint8_t>;

class Scratch {
public:
    Scratch() {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/') base += '/';
        std::string pattern = base + "vekutil-XXXXXX";
        if (mkdtemp(pattern.data())) native_ = pattern;
    }
    ~Scratch() {
        if (native_.size() > 8)
            nftw(
                native_.c_str(),
                [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool Ok() const { return !native_.empty(); }
    std::string Native(const std::string& name = {}) const {
        return name.empty() ? native_ : native_ + "/" + name;
    }
    std::wstring Path(const std::wstring& name = {}) const {
        const std::wstring base = vek::PathFromNative(native_);
        return name.empty() ? base : base + L"/" + name;
    }

private:
    std::string native_;
};

inline bool WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}
inline bool WriteBytes(const std::string& path, const std::string& data) {
    return WriteBytes(path, data.data(), data.size());
}
inline bool WriteBytes(const std::string& path, const Bytes& data) {
    return WriteBytes(path, data.data(), data.size());
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets VEK_ACP (the ANSI code page) for the lifetime of the object.
class AnsiCodePage {
public:
    explicit AnsiCodePage(const char* page) {
        if (const char* old = std::getenv("VEK_ACP")) old_ = old, hadOld_ = true;
        setenv("VEK_ACP", page, 1);
    }
    ~AnsiCodePage() {
        if (hadOld_)
            setenv("VEK_ACP", old_.c_str(), 1);
        else
            unsetenv("VEK_ACP");
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

// Every test of a fixture derived from this starts with an empty in-memory registry.
class MemoryRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { vek::registry::UseMemoryBackend(true); }
    void TearDown() override { vek::registry::UseMemoryBackend(true); }
};

// UTF-8 text converted by glibc's iconv into another charset ("CP949",
// "UTF-16LE" ...); false when the charset is unknown or the text does not fit it.
inline bool Iconv(const std::string& utf8, const char* toCharset, std::string& out) {
    iconv_t cd = iconv_open(toCharset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string input = utf8;
    out.assign(input.size() * 4 + 16, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) return false;
    out.resize(out.size() - outLeft);
    return true;
}

} // namespace utiltest
