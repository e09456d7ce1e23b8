// The persistent store: real hive files, other processes, crashes and damage.

#include "RegistryTestUtil.h"

#include "platform/core/Files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace regtest;
namespace fs = std::filesystem;

namespace {

// Each test gets its own configuration folder, so it never meets the user's
// registry or another test's.
class RegistryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("XDG_CACHE_HOME");
        fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(parent);
        std::string pattern = (parent / "regtest-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        savedConfig_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        vek::registry::UseMemoryBackend(false);
    }
    void TearDown() override {
        vek::registry::UseMemoryBackend(true);
        if (savedConfig_.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path RegistryFolder() const { return folder_ / "vek" / "registry"; }
    // What a freshly started process would see.
    static void Restart() { vek::registry::UseMemoryBackend(false); }

    // Runs fn in a child process and returns its exit status.
    template <class Fn> static pid_t Spawn(Fn fn) {
        pid_t pid = fork();
        if (pid == 0) {
            int code = 1;
            try {
                code = fn();
            } catch (...) {
            }
            _exit(code);
        }
        return pid;
    }
    static int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder_;
    std::string savedConfig_;
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(RegistryFiles, TrickyNamesAndValuesSurviveARestart) {
    const std::wstring names[] = {L"[brackets]", L"quote\"d", L"new\nline",  L"emoji\U0001F600",
                                  L" spaced ",   L"percent%", L"semi;colon", L"equals=sign",
                                  L"@",          L"END"};
    HKEY top = Create(HKEY_CURRENT_USER, L"Software\\Tricky");
    std::vector<BYTE> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<BYTE>(i));
    for (const std::wstring& n : names) {
        HKEY k = Create(top, n.c_str());
        ASSERT_EQ(SetString(k, n.c_str(), L"text of " + n + L" with \\ and \" and \t"), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_BINARY, all.data(), static_cast<DWORD>(all.size())),
                  ERROR_SUCCESS);
        std::wstring multi = n + L'\0' + L"second" + L'\0' + L'\0';
        ASSERT_EQ(RegSetValueExW(k, L"multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                                 static_cast<DWORD>(multi.size() * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        BYTE odd[3] = {7, 8, 9};
        ASSERT_EQ(RegSetValueExW(k, L"odd dword", 0, REG_DWORD, odd, 3), ERROR_SUCCESS);
        wchar_t strange[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), 0};
        ASSERT_EQ(RegSetValueExW(k, L"invalid code points", 0, REG_EXPAND_SZ,
                                 reinterpret_cast<BYTE*>(strange), sizeof(strange)),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    Snapshot before = Take(top);
    RegCloseKey(top);

    std::string text = ReadFile(vek::registry::HiveFile(HKEY_CURRENT_USER));
    EXPECT_NE(text.find("[Software\\Tricky\\%{5B}brackets%{5D}]"), std::string::npos) << text.substr(0, 400);

    Restart();
    top = Open(HKEY_CURRENT_USER, L"software\\tricky");
    EXPECT_EQ(Take(top), before);
    RegCloseKey(top);
}

TEST_F(RegistryFiles, HiveFileIsWrittenAtOnceAndSeedsStayOut) {
    ASSERT_EQ(vek::registry::SeedString(HKEY_CURRENT_USER, L"Seeded", L"seedvalue", L"x"), ERROR_SUCCESS);
    HKEY k = Open(HKEY_CURRENT_USER, L"Seeded");
    ASSERT_EQ(SetDword(k, L"ownvalue", 7), ERROR_SUCCESS);
    RegCloseKey(k);
    std::string text = ReadFile(vek::registry::HiveFile(HKEY_CURRENT_USER));
    EXPECT_NE(text.find("\"ownvalue\"=dword:00000007"), std::string::npos);
    EXPECT_EQ(text.find("seedvalue"), std::string::npos);
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(RegistryFolder()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// A burst of keys written and closed under a hold (the file associations:
// hundreds of keys) is saved once at its end; before, each close saved the
// hive and waited for the disk, seconds for the whole table.
TEST_F(RegistryFiles, HeldSavesAreMadeOnceAtTheEnd) {
    HKEY k = Create(HKEY_CLASSES_ROOT, L"Before");
    ASSERT_EQ(SetDword(k, L"v", 1), ERROR_SUCCESS);
    RegCloseKey(k);
    const fs::path hive = vek::registry::HiveFile(HKEY_CLASSES_ROOT);
    auto inode = [&] {
        struct stat st {};
        return ::stat(hive.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t before = inode();
    ASSERT_NE(before, ino_t{0});
    vek::registry::HoldSaves();
    vek::registry::HoldSaves(); // calls nest
    for (int i = 0; i < 50; ++i) {
        const std::wstring path = L"Burst\\Key" + std::to_wstring(i);
        k = Create(HKEY_CLASSES_ROOT, path.c_str());
        ASSERT_EQ(SetDword(k, L"v", static_cast<DWORD>(i)), ERROR_SUCCESS);
        RegCloseKey(k);
        ASSERT_EQ(inode(), before) << "saved at the close of key " << i;
    }
    vek::registry::EndHeldSaves();
    EXPECT_EQ(inode(), before) << "saved before the outermost end";
    vek::registry::EndHeldSaves();
    EXPECT_NE(inode(), before) << "not saved at the end";
    Restart();
    for (int i : {0, 49}) {
        k = Open(HKEY_CLASSES_ROOT, (L"Burst\\Key" + std::to_wstring(i)).c_str());
        EXPECT_EQ(ReadValue(k, L"v").data, (std::vector<BYTE>{static_cast<BYTE>(i), 0, 0, 0}));
        RegCloseKey(k);
    }
}

TEST_F(RegistryFiles, ChangesOfAnotherProcessAreSeen) {
    HKEY k = Create(HKEY_CURRENT_USER, L"Shared");
    ASSERT_EQ(SetDword(k, L"mine", 1), ERROR_SUCCESS);
    HKEY doomed = Create(k, L"Doomed");
    pid_t child = Spawn([] {
        HKEY c = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Shared", 0, KEY_ALL_ACCESS, &c) != ERROR_SUCCESS) return 2;
        if (SetDword(c, L"theirs", 2) != ERROR_SUCCESS) return 3;
        if (RegDeleteKeyW(c, L"Doomed") != ERROR_SUCCESS) return 4;
        return RegCloseKey(c) == ERROR_SUCCESS ? 0 : 5;
    });
    ASSERT_EQ(Wait(child), 0);
    // Seen through the handle opened before, without a restart.
    Read r = ReadValue(k, L"theirs");
    ASSERT_EQ(r.status, ERROR_SUCCESS);
    EXPECT_EQ(r.data, (std::vector<BYTE>{2, 0, 0, 0}));
    EXPECT_EQ(ReadValue(k, L"mine").status, ERROR_SUCCESS);
    EXPECT_EQ(SetDword(doomed, L"x", 1), ERROR_KEY_DELETED);
    RegCloseKey(doomed);
    RegCloseKey(k);
}

// Every call looks whether the hive file changed: also after a look that
// found no file, and after several saves of another process in a row (each
// save renames a new file over the old one).
TEST_F(RegistryFiles, HivesMadeOrReplacedByAnotherProcessAreSeenAtTheNextCall) {
    HKEY probe = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Later", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(fs::exists(vek::registry::HiveFile(HKEY_CURRENT_USER)));
    for (DWORD round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        pid_t child = Spawn([round] {
            HKEY c = nullptr;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Later", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &c,
                                nullptr) != ERROR_SUCCESS)
                return 2;
            if (SetDword(c, L"round", round) != ERROR_SUCCESS) return 3;
            return RegCloseKey(c) == ERROR_SUCCESS ? 0 : 4;
        });
        ASSERT_EQ(Wait(child), 0);
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Later", 0, KEY_READ, &k), ERROR_SUCCESS);
        Read r = ReadValue(k, L"round");
        ASSERT_EQ(r.status, ERROR_SUCCESS);
        EXPECT_EQ(r.data, (std::vector<BYTE>{static_cast<BYTE>(round), 0, 0, 0}));
        RegCloseKey(k);
    }
}

TEST_F(RegistryFiles, AnotherProcessSeesChangesStillWaitingToBeSaved) {
    HKEY k = Create(HKEY_CURRENT_USER, L"Pending");
    // Left open: the value waits in this process for its save.
    ASSERT_EQ(SetDword(k, L"fresh", 42), ERROR_SUCCESS);
    pid_t child = Spawn([] {
        Restart(); // forget what the fork copied: read only what the file gives
        HKEY c = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Pending", 0, KEY_READ, &c) != ERROR_SUCCESS) return 2;
        DWORD v = 0, size = sizeof v, type = 0;
        if (RegQueryValueExW(c, L"fresh", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS)
            return 3;
        return type == REG_DWORD && v == 42 ? 0 : 4;
    });
    EXPECT_EQ(Wait(child), 0);
    RegCloseKey(k);
}

// A process that has read a hive holds it without looking at the file on
// every call, yet its next call after a change sees it, whoever made the
// change and however: another process saving through the registry (and
// reading on afterwards, from a fork of this process), an editor writing the
// file in place or renaming a new one over it, a deletion, the whole folder
// replaced.
TEST_F(RegistryFiles, ChangesAfterAReadAreSeenAtTheNextCall) {
    const fs::path hive = vek::registry::HiveFile(HKEY_CURRENT_USER);
    // The file as an editor would leave it: the value changed and a new
    // generation in the header.
    auto edited = [](const std::string& text, DWORD value) {
        std::string out = text;
        const size_t at = out.find("\"v\"=dword:");
        out.replace(at, 18, "\"v\"=dword:0000000" + std::to_string(value));
        const size_t lineEnd = out.find('\n');
        const size_t tokenStart = out.rfind(' ', lineEnd) + 1;
        out.replace(tokenStart, lineEnd - tokenStart,
                    "0123456789abcdef0123456789abcd0" + std::to_string(value));
        return out;
    };
    auto write = [](const fs::path& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    };
    struct Case {
        const char* what;
        std::function<void(DWORD value)> change; // makes "v" hold value
        bool deletes = false;
    } cases[] = {
        {"another process saves",
         [](DWORD value) {
             pid_t child = Spawn([value] {
                 HKEY c = nullptr;
                 if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Watched", 0, KEY_ALL_ACCESS, &c) != ERROR_SUCCESS)
                     return 2;
                 if (SetDword(c, L"v", value) != ERROR_SUCCESS) return 3;
                 if (RegCloseKey(c) != ERROR_SUCCESS) return 4;
                 // Reads after its own save, as a process goes on doing.
                 HKEY again = nullptr;
                 if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Watched", 0, KEY_READ, &again) != ERROR_SUCCESS)
                     return 5;
                 const bool same =
                     ReadValue(again, L"v").data == std::vector<BYTE>{static_cast<BYTE>(value), 0, 0, 0};
                 RegCloseKey(again);
                 return same ? 0 : 6;
             });
             ASSERT_EQ(Wait(child), 0);
         }},
        {"edited in place", [&](DWORD value) { write(hive, edited(ReadFile(hive), value)); }},
        {"replaced by rename",
         [&](DWORD value) {
             const fs::path next = hive.string() + ".edit";
             write(next, edited(ReadFile(hive), value));
             fs::rename(next, hive);
         }},
        {"folder replaced",
         [&](DWORD value) {
             const std::string text = edited(ReadFile(hive), value);
             const fs::path folder = hive.parent_path();
             fs::rename(folder, folder.string() + ".old");
             fs::create_directories(folder);
             write(hive, text);
             fs::remove_all(folder.string() + ".old");
         }},
        {"deleted", [&](DWORD) { fs::remove(hive); }, true},
    };
    DWORD value = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HKEY k = Create(HKEY_CURRENT_USER, L"Watched");
        ASSERT_EQ(SetDword(k, L"v", value), ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(k), ERROR_SUCCESS);
        k = Open(HKEY_CURRENT_USER, L"Watched");
        for (int read = 0; read < 2; ++read)
            ASSERT_EQ(ReadValue(k, L"v").data, (std::vector<BYTE>{static_cast<BYTE>(value), 0, 0, 0}));
        ++value;
        c.change(value);
        if (c.deletes) {
            EXPECT_EQ(ReadValue(k, L"v").status, ERROR_KEY_DELETED);
        } else {
            EXPECT_EQ(ReadValue(k, L"v").data, (std::vector<BYTE>{static_cast<BYTE>(value), 0, 0, 0}));
        }
        RegCloseKey(k);
    }
}

TEST_F(RegistryFiles, ConcurrentWritersLoseNothing) {
    RegCloseKey(Create(HKEY_CURRENT_USER, L"Race"));
    constexpr int kPerProcess = 30;
    auto writer = [](wchar_t prefix) {
        return [prefix] {
            HKEY c = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Race", 0, KEY_ALL_ACCESS, &c) != ERROR_SUCCESS) return 2;
            for (int i = 0; i < kPerProcess; ++i) {
                std::wstring name = std::wstring(1, prefix) + std::to_wstring(i);
                if (SetDword(c, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) return 3;
                HKEY sub = nullptr;
                if (RegCreateKeyExW(c, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) !=
                    ERROR_SUCCESS)
                    return 4;
                RegCloseKey(sub);
            }
            return 0;
        };
    };
    pid_t a = Spawn(writer(L'A'));
    pid_t b = Spawn(writer(L'B'));
    // This process writes at the same time.
    HKEY k = Open(HKEY_CURRENT_USER, L"Race");
    for (int i = 0; i < kPerProcess; ++i)
        ASSERT_EQ(SetDword(k, (L"C" + std::to_wstring(i)).c_str(), static_cast<DWORD>(i)), ERROR_SUCCESS);
    ASSERT_EQ(Wait(a), 0);
    ASSERT_EQ(Wait(b), 0);
    RegCloseKey(k);

    Restart();
    k = Open(HKEY_CURRENT_USER, L"Race");
    DWORD subKeys = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 3u * kPerProcess);
    EXPECT_EQ(subKeys, 2u * kPerProcess);
    for (wchar_t p : {L'A', L'B', L'C'})
        for (int i = 0; i < kPerProcess; ++i) {
            Read r = ReadValue(k, (std::wstring(1, p) + std::to_wstring(i)).c_str());
            ASSERT_EQ(r.status, ERROR_SUCCESS) << char(p) << i;
            DWORD v;
            std::memcpy(&v, r.data.data(), 4);
            EXPECT_EQ(v, static_cast<DWORD>(i));
        }
    RegCloseKey(k);
}

// A big value whose bytes all repeat the low byte of its generation number,
// which its first four bytes hold: any mix of two saves shows.
std::vector<BYTE> Generation(uint32_t n) {
    std::vector<BYTE> data(1 << 20, static_cast<BYTE>(n & 0xFF));
    std::memcpy(data.data(), &n, 4);
    return data;
}

TEST_F(RegistryFiles, KillDuringSaveLeavesOldOrNewHive) {
    HKEY k = Create(HKEY_CURRENT_USER, L"Crash");
    auto first = Generation(0);
    ASSERT_EQ(RegSetValueExW(k, L"Big", 0, REG_BINARY, first.data(), static_cast<DWORD>(first.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
    const fs::path hive = vek::registry::HiveFile(HKEY_CURRENT_USER);
    int leftovers = 0;
    uint32_t lastSeen = 0;
    constexpr int kTrials = 10;
    for (int trial = 0; trial < kTrials; ++trial) {
        pid_t child = Spawn([lastSeen] {
            HKEY c = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Crash", 0, KEY_ALL_ACCESS, &c) != ERROR_SUCCESS) return 2;
            for (uint32_t n = lastSeen + 1;; ++n) {
                auto data = Generation(n);
                if (RegSetValueExW(c, L"Big", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())) !=
                    ERROR_SUCCESS)
                    return 3;
            }
        });
        if (trial % 2 == 1) {
            // Kill as soon as a save is under way: its temporary file exists.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool saving = false;
            while (!saving && std::chrono::steady_clock::now() < until) {
                for (const auto& e : fs::directory_iterator(RegistryFolder()))
                    saving = saving || e.path().filename().string().find(".vektmp-") != std::string::npos;
            }
            EXPECT_TRUE(saving) << "the writer never started a save";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + trial * 37));
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself";

        for (const auto& e : fs::directory_iterator(RegistryFolder())) {
            std::string name = e.path().filename().string();
            EXPECT_EQ(name.find(".damaged-"), std::string::npos) << name;
            if (name.find(".vektmp-") != std::string::npos) {
                ++leftovers;
                if (trial + 1 < kTrials) fs::remove(e.path()); // so that the next trial sees only its own
            }
        }
        Restart();
        HKEY r = Open(HKEY_CURRENT_USER, L"Crash");
        Read big = ReadValue(r, L"Big");
        RegCloseKey(r);
        ASSERT_EQ(big.status, ERROR_SUCCESS);
        ASSERT_EQ(big.data.size(), size_t(1) << 20);
        uint32_t n;
        std::memcpy(&n, big.data.data(), 4);
        EXPECT_GE(n, lastSeen);
        for (size_t i = 4; i < big.data.size(); ++i)
            if (big.data[i] != static_cast<BYTE>(n & 0xFF)) {
                ADD_FAILURE() << "mixed generations at byte " << i;
                break;
            }
        lastSeen = n;
        EXPECT_TRUE(fs::exists(hive));
    }
    // The test has to have hit the middle of a save at least once.
    EXPECT_GE(leftovers, 1);
    // The next save clears what a killed writer left.
    HKEY c = Open(HKEY_CURRENT_USER, L"Crash");
    ASSERT_EQ(SetDword(c, L"after", 1), ERROR_SUCCESS);
    RegCloseKey(c);
    for (const auto& e : fs::directory_iterator(RegistryFolder()))
        EXPECT_EQ(e.path().filename().string().find(".vektmp-"), std::string::npos);
}

// A hive that does not read whole is set aside, once, and told of; the hive
// goes on with every record that read right, written again at once.
TEST_F(RegistryFiles, DamagedHiveIsSetAsideAndKeepsWhatReadsRight) {
    HKEY k = Create(HKEY_CURRENT_USER, L"Before");
    RegCloseKey(k);
    const fs::path hive = vek::registry::HiveFile(HKEY_CURRENT_USER);
    std::string good = ReadFile(hive);
    struct Case {
        const char* what;
        std::string content;
        bool kept; // the key "Before" read right
    } cases[] = {
        {"garbage", std::string("\x00\x01\xFF garbage", 12), false},
        {"cut short", good.substr(0, good.size() - 5), true},
        {"bad line", good + "nonsense\n", true},
    };
    vek::registry::TakeSetAsideHives();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(hive, std::ios::binary | std::ios::trunc);
            out << c.content;
        }
        Restart();
        testing::internal::CaptureStderr();
        HKEY probe = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Before", 0, KEY_READ, &probe),
                  c.kept ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (probe) RegCloseKey(probe);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("set aside"), std::string::npos) << err;
        int damaged = 0;
        fs::path aside;
        for (const auto& e : fs::directory_iterator(RegistryFolder()))
            if (e.path().filename().string().find(".damaged-") != std::string::npos) {
                ++damaged;
                aside = e.path();
            }
        EXPECT_EQ(damaged, 1);
        EXPECT_EQ(ReadFile(aside), c.content);
        EXPECT_EQ(fs::status(aside).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // Told once, with where the file went.
        const auto told = vek::registry::TakeSetAsideHives();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].file, hive);
        EXPECT_EQ(told[0].aside, aside);
        EXPECT_FALSE(told[0].why.empty());
        EXPECT_TRUE(vek::registry::TakeSetAsideHives().empty());
        fs::remove(aside);
        // What was kept is in a good hive again, for every process.
        EXPECT_EQ(fs::exists(hive), c.kept);
        if (c.kept) {
            Restart();
            testing::internal::CaptureStderr();
            HKEY again = Open(HKEY_CURRENT_USER, L"Before");
            RegCloseKey(again);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_TRUE(vek::registry::TakeSetAsideHives().empty());
        }
        // Writing again makes a good hive.
        HKEY again = Create(HKEY_CURRENT_USER, L"Before");
        RegCloseKey(again);
        Restart();
        again = Open(HKEY_CURRENT_USER, L"Before");
        RegCloseKey(again);
        good = ReadFile(hive);
    }
}

// The settings of a real player, one line of them damaged by hand: every
// other setting stays; the values under a key line that does not read have no
// key to go to.
TEST_F(RegistryFiles, OneBadLineCostsOnlyItself) {
    HKEY options = Create(HKEY_CURRENT_USER, L"Software\\Maker\\Player\\Option");
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(SetDword(options, (L"n" + std::to_wstring(i)).c_str(), 100 + i), ERROR_SUCCESS);
    RegCloseKey(options);
    HKEY other = Create(HKEY_CURRENT_USER, L"Software\\Maker\\Player\\Other");
    ASSERT_EQ(SetDword(other, L"x", 7), ERROR_SUCCESS);
    RegCloseKey(other);
    HKEY last = Create(HKEY_CURRENT_USER, L"Software\\Maker\\Player\\Zlast");
    ASSERT_EQ(SetDword(last, L"z", 9), ERROR_SUCCESS);
    RegCloseKey(last);
    const fs::path hive = vek::registry::HiveFile(HKEY_CURRENT_USER);
    std::string text = ReadFile(hive);
    // Value n5 loses a digit; the key line of "Other" loses its bracket.
    const size_t n5 = text.find("\"n5\"=dword:");
    ASSERT_NE(n5, std::string::npos);
    text.erase(n5 + 12, 1);
    const size_t otherKey = text.find("\\Other]");
    ASSERT_NE(otherKey, std::string::npos);
    text.erase(otherKey + 6, 1);
    {
        std::ofstream out(hive, std::ios::binary | std::ios::trunc);
        out << text;
    }
    Restart();
    vek::registry::TakeSetAsideHives();
    testing::internal::CaptureStderr();
    HKEY read = Open(HKEY_CURRENT_USER, L"Software\\Maker\\Player\\Option");
    testing::internal::GetCapturedStderr();
    for (int i = 0; i < 20; ++i) {
        const Read value = ReadValue(read, (L"n" + std::to_wstring(i)).c_str());
        if (i == 5) {
            EXPECT_EQ(value.status, ERROR_FILE_NOT_FOUND);
        } else {
            ASSERT_EQ(value.status, ERROR_SUCCESS) << i;
            EXPECT_EQ(value.data, (std::vector<BYTE>{static_cast<BYTE>(100 + i), 0, 0, 0})) << i;
        }
    }
    RegCloseKey(read);
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Maker\\Player\\Other", 0, KEY_READ, &probe),
              ERROR_FILE_NOT_FOUND);
    HKEY z = Open(HKEY_CURRENT_USER, L"Software\\Maker\\Player\\Zlast");
    EXPECT_EQ(ReadValue(z, L"z").data, (std::vector<BYTE>{9, 0, 0, 0}));
    RegCloseKey(z);
    const auto told = vek::registry::TakeSetAsideHives();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].why.find(" more"), std::string::npos) << told[0].why;
}

TEST_F(RegistryFiles, ProcessHoldsLatestAfterExternalDelete) {
    HKEY k = Create(HKEY_CURRENT_USER, L"Gone");
    ASSERT_EQ(SetDword(k, L"v", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    // Someone removes the hive file: the registry is empty again.
    fs::remove(vek::registry::HiveFile(HKEY_CURRENT_USER));
    EXPECT_EQ(ReadValue(k, L"v").status, ERROR_KEY_DELETED);
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Gone", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

// A save that cannot be written (a full disk, a folder that cannot be made)
// loses nothing while the process runs: the changes stay readable here, the
// files that failed are told with the system's reason, a later change or
// save tries again, and what the file holds is never replaced by less.
TEST_F(RegistryFiles, ChangesThatCannotBeSavedAreToldKeptAndSavedLater) {
    // A file size limit of 0 stands in for a full disk: every write of a
    // byte fails (EFBIG) as it would with ENOSPC. sysfs lets nobody make a
    // folder, whoever runs the test.
    struct Case {
        const char* what;
        std::function<void()> block, unblock; // unblock empty: it stays so
        std::string why;
    };
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const std::string sysFolder = "/sys/vek-registry-test-" + std::to_string(getpid());
    const Case cases[] = {
        {"a full disk",
         [] {
             signal(SIGXFSZ, SIG_IGN);
             const rlimit none{0, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &none);
         },
         [before] { setrlimit(RLIMIT_FSIZE, &before); }, std::strerror(EFBIG)},
        {"a home that cannot be written",
         [&] {
             setenv("XDG_CONFIG_HOME", sysFolder.c_str(), 1);
             Restart();
         },
         {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        Restart();
        HKEY k = Create(HKEY_CURRENT_USER, L"Kept");
        ASSERT_EQ(SetDword(k, L"a", 1), ERROR_SUCCESS);
        RegCloseKey(k);
        const std::string saved = ReadFile(vek::registry::HiveFile(HKEY_CURRENT_USER));
        ASSERT_NE(saved.find("\"a\"=dword:00000001"), std::string::npos) << saved;

        std::atomic<int> told{0};
        vek::registry::SetUnsavedFilesListener([&told] { ++told; });
        c.block();
        const fs::path hive = vek::registry::HiveFile(HKEY_CURRENT_USER);
        // A burst of the user's settings with a file saved with them.
        const std::wstring companion = vek::PathFromNative((fs::path(hive).parent_path() / "companion.xml").string());
        std::atomic<int> companionSaved{-1};
        testing::internal::CaptureStderr();
        vek::registry::HoldUserSave();
        k = Create(HKEY_CURRENT_USER, L"Kept");
        EXPECT_EQ(SetDword(k, L"a", 2), ERROR_SUCCESS);
        EXPECT_EQ(SetDword(k, L"b", 3), ERROR_SUCCESS);
        RegCloseKey(k);
        vek::registry::SaveWithUserHive(companion, "bookmarks", 0600, [&](bool ok) { companionSaved = ok; });
        EXPECT_FALSE(vek::registry::EndUserSave());
        vek::registry::SavePendingChanges();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(companionSaved.load(), 0) << "the writer of the file was not told";

        // Told: both files, with the reason.
        const auto unsaved = vek::registry::UnsavedFiles();
        ASSERT_EQ(unsaved.size(), 2u);
        for (const auto& u : unsaved) {
            EXPECT_TRUE(u.file == hive || u.file == fs::path(vek::PathToNative(companion))) << u.file;
            if (!c.why.empty()) EXPECT_EQ(u.why, c.why);
            EXPECT_FALSE(u.why.empty());
        }
        EXPECT_GE(told.load(), 1);
        // Kept: this process still reads what it wrote, even after a look at the file.
        k = Open(HKEY_CURRENT_USER, L"Kept");
        EXPECT_EQ(ReadValue(k, L"a").data, (std::vector<BYTE>{2, 0, 0, 0}));
        EXPECT_EQ(ReadValue(k, L"b").data, (std::vector<BYTE>{3, 0, 0, 0}));
        RegCloseKey(k);

        if (!c.unblock) {
            vek::registry::SetUnsavedFilesListener({});
            setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
            continue;
        }
        // The file still holds what the last good save wrote.
        c.unblock();
        EXPECT_EQ(ReadFile(hive), saved);
        // Room again: the next change saves everything kept, and the next
        // save of the file saves it.
        const int toldBefore = told.load();
        k = Open(HKEY_CURRENT_USER, L"Kept");
        EXPECT_EQ(SetDword(k, L"c", 4), ERROR_SUCCESS);
        EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
        RegCloseKey(k);
        EXPECT_TRUE(vek::registry::SaveWithUserHive(companion, "bookmarks"));
        EXPECT_TRUE(vek::registry::UnsavedFiles().empty());
        EXPECT_GT(told.load(), toldBefore) << "the end of the trouble was not told";
        vek::registry::SetUnsavedFilesListener({});
        Restart();
        k = Open(HKEY_CURRENT_USER, L"Kept");
        EXPECT_EQ(ReadValue(k, L"a").data, (std::vector<BYTE>{2, 0, 0, 0}));
        EXPECT_EQ(ReadValue(k, L"b").data, (std::vector<BYTE>{3, 0, 0, 0}));
        EXPECT_EQ(ReadValue(k, L"c").data, (std::vector<BYTE>{4, 0, 0, 0}));
        RegCloseKey(k);
        EXPECT_EQ(ReadFile(vek::PathToNative(companion)), "bookmarks");
    }
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_DFL);
}

} // namespace
