/*
 * Gives each profile test a private temporary folder and a known environment, with helpers that
 * put raw bytes on disk and read them back. SetUp saves XDG_DATA_HOME and VEK_ACP before it
 * overwrites them, and TearDown restores them from saved_ and deletes dir_. Split turns the
 * zero-separated lists of the profile functions into vectors that tests can compare.
 */
#pragma once

#include "platform/core/Folders.h"
#include "platform/profile/Profile.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace proftest {

namespace fs = std::filesystem;

// A private folder per test; the environment is put back afterwards.
class ProfileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("XDG_CACHE_HOME");
        fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(parent);
        std::string pattern = (parent / "proftest-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // mkdtemp has replaced the X's in place, so pattern now holds the real folder name.
        dir_ = pattern;
        Save("XDG_DATA_HOME");
        Save("VEK_ACP");
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("VEK_ACP", "65001", 1);
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            // An empty optional means the variable was not set; it is removed again rather than
            // set to an empty string.
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Save(const char* name) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }

    // A file of this test's folder with the given bytes; returns its path.
    std::wstring File(const std::string& name, const std::string& bytes) const {
        fs::path p = dir_ / name;
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return Wide(p);
    }
    std::wstring PathOf(const std::string& name) const { return Wide(dir_ / name); }
    static std::wstring Wide(const fs::path& p) { return vek::text::Utf8ToWide(p.string()); }
    static std::string Bytes(const std::wstring& path) {
        std::ifstream in(vek::text::WideToUtf8(path), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A double-zero list as its items.
template <class Char> std::vector<std::basic_string<Char>> Split(const Char* buf, size_t count) {
    std::vector<std::basic_string<Char>> out;
    size_t i = 0;
    // An empty item ends the list: "a\0b\0\0" gives a and b.
    while (i < count && buf[i]) {
        std::basic_string<Char> item(buf + i);
        i += item.size() + 1;
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace proftest
