/*
 * Gives a test a folder of its own and temporary changes to the environment, both undone by
 * destructors. ScratchFolder keeps the native path and converts names for callers that use wide
 * strings; its helpers build on Join and NativeJoin. A test should check Ok before using the
 * folder, because creation can fail without an exception.
 */
#pragma once
// A private folder for one test, removed with everything in it afterwards. It
// lies under $HOME (the test's own home folder) so that it shares a file system
// with the test's XDG folders.

#include "platform/core/Files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::test {

class ScratchFolder {
public:
    ScratchFolder() {
        const char* home = getenv("HOME");
        // A HOME that is unset or not absolute falls back to /tmp.
        std::string base = home && home[0] == '/' ? home : "/tmp";
        // Creates each missing level from the top: for "/home/u" it tries "/home" at i = 5 and
        // "/home/u" at i = 7. Results are ignored because existing levels fail harmlessly, and a
        // real failure shows up in mkdtemp.
        for (size_t i = 1; i <= base.size(); ++i) {
            if (i == base.size() || base[i] == '/') mkdir(base.substr(0, i).c_str(), 0700);
        }
        std::string pattern = base + "/scratch-XXXXXX";
        // mkdtemp replaces the X characters in place. On failure the path stays empty, which Ok
        // reports and RemoveTree ignores.
        if (mkdtemp(pattern.data())) native_ = pattern;
    }
    ~ScratchFolder() { RemoveTree(native_); }
    // A copy would remove the folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Ok() const { return !native_.empty(); }
    const std::string& Native() const { return native_; }
    std::wstring Path() const { return PathFromNative(native_); }
    std::wstring Join(const std::wstring& name) const { return Path() + L"/" + name; }
    std::string NativeJoin(const std::string& name) const { return native_ + "/" + name; }

    void Write(const std::wstring& name, const std::string& content) const {
        std::ofstream(PathToNative(Join(name)), std::ios::binary) << content;
    }
    std::string Read(const std::wstring& name) const { return ReadFile(PathToNative(Join(name))); }
    bool Exists(const std::wstring& name) const {
        struct stat st;
        // lstat looks at the name itself, so a link whose target is gone still exists.
        return lstat(PathToNative(Join(name)).c_str(), &st) == 0;
    }

    static std::string ReadFile(const std::string& path) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void RemoveTree(const std::string& path) {
        if (path.empty()) return;
        // FTW_DEPTH visits contents before their folder, which must be empty to be removed.
        // FTW_PHYS keeps the walk from following links out of the tree. The callback returns 0
        // even if a removal fails, so the rest is still visited.
        nftw(
            path.c_str(),
            [](const char* p, const struct stat* st, int, struct FTW*) {
                if (st && S_ISDIR(st->st_mode)) chmod(p, 0700);
                return remove(p), 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }

private:
    std::string native_;
};

// Sets environment variables for one test and puts the old values back.
class EnvironmentOverride {
public:
    void Set(const char* name, const char* value) {
        // The old value must be saved before it is overwritten; a null value then removes the
        // variable.
        Remember(name);
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvironmentOverride() {
        // Undoing in reverse matters when a name is set twice: going from "1" to "2" to "3" saves
        // "1" and "2", and restoring "2" first ends at "1".
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
    }

private:
    struct Saved {
        std::string name, value;
        // Tells a variable that was unset from one that was set to an empty text.
        bool had;
    };
    void Remember(const char* name) {
        const char* old = getenv(name);
        saved_.push_back({name, old ? old : "", old != nullptr});
    }
    std::vector<Saved> saved_;
};

} // namespace vek::test
