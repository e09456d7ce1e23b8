// Cost of a settings-sized save through the registry: 200 values written one
// by one into the per-user hive, against the same values written to a plain
// file once (the floor for any persistent store).
#include "platform/registry/Registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
}

int main() {
    char tmpl[] = "/tmp/bench-registry-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::filesystem::path home(tmpl);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    constexpr int kValues = 200;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Bench\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 1;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kValues; ++i) {
        DWORD v = static_cast<DWORD>(i);
        std::wstring name = L"Value" + std::to_wstring(i);
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    double registry = Seconds(std::chrono::steady_clock::now() - start);
    RegCloseKey(key);

    start = std::chrono::steady_clock::now();
    {
        std::ofstream out(home / "plain.txt");
        for (int i = 0; i < kValues; ++i) out << "Value" << i << "=dword:" << i << "\n";
        out.flush();
    }
    double plain = Seconds(std::chrono::steady_clock::now() - start);

    std::printf("BENCH registry.save_200_values.ms %.2f ms\n", registry * 1000);
    std::printf("BENCH registry.save_200_values.ratio_to_plain_file %.1f x\n", registry / plain);
    std::filesystem::remove_all(home);
    return 0;
}
