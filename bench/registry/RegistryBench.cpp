// Cost of a settings-sized save through the registry: 200 values written one
// by one into the per-user hive and the key closed (closing saves the hive),
// against the floor for any durable store doing the same: the same values
// written as text to a temporary file, fsync'ed and renamed over the old one.
// The two alternate over many rounds; medians are printed, and the saved hive
// is read back to check every value arrived.
#include "platform/registry/Registry.h"

#include "bench/BenchQuick.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRegistryBenchValues = 200;
const int kRegistryBenchRounds = bench::QuickOr(1, 31);

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

bool SaveThroughRegistry(int round) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Bench\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    for (int i = 0; i < kRegistryBenchValues; ++i) {
        DWORD v = static_cast<DWORD>(i + round);
        const std::wstring name = L"Value" + std::to_wstring(i);
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    return RegCloseKey(key) == ERROR_SUCCESS;
}

bool SaveAsPlainFile(const std::filesystem::path& file, int round) {
    std::string text;
    for (int i = 0; i < kRegistryBenchValues; ++i)
        text += "Value" + std::to_string(i) + "=dword:" + std::to_string(i + round) + "\n";
    const std::string temporary = file.string() + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok && std::rename(temporary.c_str(), file.c_str()) == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    char tmpl[] = "/tmp/bench-registry-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::filesystem::path home(tmpl);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    std::vector<double> registry, plain;
    for (int round = 0; round < kRegistryBenchRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        if (!SaveThroughRegistry(round)) return 1;
        registry.push_back(Seconds(std::chrono::steady_clock::now() - start));
        start = std::chrono::steady_clock::now();
        if (!SaveAsPlainFile(home / "plain.txt", round)) return 1;
        plain.push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
    // The last round's values are what the hive holds.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Bench\\Settings", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 1;
    for (int i = 0; i < kRegistryBenchValues; ++i) {
        DWORD v = 0, size = sizeof v, type = 0;
        const std::wstring name = L"Value" + std::to_wstring(i);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD || v != static_cast<DWORD>(i + kRegistryBenchRounds - 1)) {
            std::fprintf(stderr, "value %d did not arrive\n", i);
            return 1;
        }
    }
    RegCloseKey(key);
    const double r = Median(registry), p = Median(plain);
    std::printf("BENCH registry.save_200_values.ms %.2f ms\n", r * 1000);
    std::printf("BENCH registry.save_200_values.fsync_rename_ms %.2f ms\n", p * 1000);
    std::printf("BENCH registry.save_200_values.ratio_to_fsync_rename %.2f x\n", r / p);
    std::filesystem::remove_all(home);
    return 0;
}
