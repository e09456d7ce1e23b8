/*
 * Gives tests disposable state in two places, a temporary directory and the per-user registry. Two
 * fixtures pick the registry backend, one in memory and one on hive files, and both switch back to
 * memory when a test ends, because the choice outlives the test. The raw readers and writers call
 * the registry API directly, past the classes being tested, so a test can plant a record or check
 * stored bytes independently. WriteDword and WriteText go through WriteRaw, and the key defaults
 * to kOptionKey.
 */
#pragma once
// Helpers of the application-core tests: scratch folders, the registry backends
// and raw access to stored values.

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "platform/core/Files.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace apptest {

class Scratch {
public:
    Scratch() {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/') base += '/';
        // mkdtemp overwrites the six X characters in place, so the pattern needs a writable
        // buffer. If it fails, native_ stays empty.
        std::string pattern = base + "vekapp-XXXXXX";
        if (mkdtemp(pattern.data())) native_ = pattern;
    }
    ~Scratch() { RemoveTree(native_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string Native(const std::string& name = {}) const {
        return name.empty() ? native_ : native_ + "/" + name;
    }
    std::wstring Path(const std::wstring& name = {}) const {
        const std::wstring base = vek::PathFromNative(native_);
        return name.empty() ? base : base + L"/" + name;
    }
    static void RemoveTree(const std::string& path) {
        // The length check keeps an empty path, left by a failed mkdtemp, or a short one such as
        // "/" from being deleted. FTW_DEPTH visits contents before their folder, since remove
        // fails on a folder that still has entries; FTW_PHYS deletes a symbolic link itself and
        // does not follow it.
        if (path.size() > 8)
            nftw(
                path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
                16, FTW_DEPTH | FTW_PHYS);
    }

private:
    std::string native_;
};

inline bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

inline std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Native(const std::wstring& path) {
    return vek::PathToNative(path);
}

// Makes a folder and its missing parents.
inline void MakeFolders(const std::string& path) {
    // The search starts at 1 to skip the root slash: for "/a/b/c" the loop makes "/a" and "/a/b",
    // and the last call makes the full path. Folders that already exist merely make mkdir fail,
    // which is ignored.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

// A raw stored value of the settings key (or a subkey of it).
struct RawValue {
    bool exists = false;
    DWORD type = 0;
    std::vector<BYTE> data;
    DWORD Dword() const {
        DWORD v = 0;
        if (data.size() >= 4) std::memcpy(&v, data.data(), 4);
        return v;
    }
    std::wstring Text() const {
        std::wstring t;
        for (size_t i = 0; i + sizeof(wchar_t) <= data.size(); i += sizeof(wchar_t)) {
            wchar_t c;
            std::memcpy(&c, data.data() + i, sizeof c);
            if (!c) break;
            t += c;
        }
        return t;
    }
};

inline RawValue ReadRaw(const std::wstring& name, const std::wstring& subkey = kOptionKey) {
    RawValue v;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    DWORD size = 0;
    // The first query passes no buffer and just learns the size; the second fetches the bytes. The
    // value counts as existing when both succeed, so a missing key or value returns exists as
    // false.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.data.resize(size);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS) {
            v.exists = true;
            v.data.resize(size);
        }
    }
    RegCloseKey(key);
    return v;
}

inline void WriteRaw(const std::wstring& name, DWORD type, const void* data, DWORD size,
                     const std::wstring& subkey = kOptionKey) {
    HKEY key = nullptr;
    // ASSERT_EQ returns from this function, which must therefore be void; the calling test itself
    // runs on after a failure here.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

inline void WriteDword(const std::wstring& name, DWORD value, const std::wstring& subkey = kOptionKey) {
    WriteRaw(name, REG_DWORD, &value, sizeof value, subkey);
}

inline void WriteText(const std::wstring& name, const std::wstring& text,
                      const std::wstring& subkey = kOptionKey) {
    WriteRaw(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), subkey);
}

inline void DeleteRaw(const std::wstring& name, const std::wstring& subkey = kOptionKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
}

// Empties the whole settings key (values and subkeys).
inline void ClearSettingsKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\QUINDLE");
}

// Each test starts on a fresh in-memory registry with the default seams.
class MemoryRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        vek::registry::UseMemoryBackend(true);
        vek::app::ResetSeams();
    }
    void TearDown() override {
        // Tests install seams that capture their local variables by reference, so these must be
        // dropped before a later test could call them.
        vek::app::ResetSeams();
        vek::registry::UseMemoryBackend(true);
    }
};

// Tests that go through the real per-user hive files (of the test's own
// XDG_CONFIG_HOME), starting from an empty settings key.
class FileRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is switched before the key is cleared; in the other order the clearing would
        // hit the memory registry and leave old values in the files.
        vek::registry::UseMemoryBackend(false);
        ClearSettingsKey();
        vek::app::ResetSeams();
    }
    void TearDown() override {
        ClearSettingsKey();
        vek::app::ResetSeams();
        vek::registry::UseMemoryBackend(true);
    }
    // Forgets what this process holds, so the next read comes from the files.
    static void Reopen() { vek::registry::UseMemoryBackend(false); }
};

} // namespace apptest
