/*
 * Checks how module files are matched against expected version strings, using small ELF files
 * built in memory and written to a scratch folder. The fixture writes one file per module, AddAll
 * queues the same modules with their expected versions, and Start leads to a callback that hands
 * the result to a Recorder. The Recorder copies the entries under its lock, so a test calls Wait
 * before it reads them. Other tests call ReadFileVersion directly on malformed files, or run the
 * verifier with no callback or one that destroys it.
 */
#include "common/ModuleVerifier.h"

#include "UtilityTestSupport.h"

#include <elf.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

// Embeds a version in this test program itself, which a test below reads back through
// /proc/self/exe. 65535 is the largest 16-bit part, so a signed read would show up there.
VEK_MODULE_FILE_VERSION(7, 0, 65535, 12);

namespace {

using modverifier::ModuleEntry;
using modverifier::ModuleVerifier;

// A minimal ELF file whose one note section carries the version (or another note).
std::vector<uint8_t> ElfWithNote(const char* name, uint32_t type, std::vector<uint16_t> version) {
    std::vector<uint8_t> note(12);
    // An ELF note counts the terminating zero in its name size, so "vek" gives 4. With four
    // version parts the note takes 12 + 4 + 8 = 24 bytes.
    const uint32_t nameSize = static_cast<uint32_t>(std::strlen(name) + 1);
    const uint32_t descSize = static_cast<uint32_t>(version.size() * 2);
    std::memcpy(&note[0], &nameSize, 4);
    std::memcpy(&note[4], &descSize, 4);
    std::memcpy(&note[8], &type, 4);
    note.insert(note.end(), name, name + nameSize);
    while (note.size() % 4)
        note.push_back(0);
    for (uint16_t v : version) {
        // Low byte first, to agree with the ELFDATA2LSB header: 95 becomes 5F 00.
        note.push_back(static_cast<uint8_t>(v));
        note.push_back(static_cast<uint8_t>(v >> 8));
    }
    // Padding isn't counted in descSize: three parts still declare 6 bytes, though the section
    // grows from 22 to 24.
    while (note.size() % 4)
        note.push_back(0);

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 2;
    // The layout is header, note, section table. For a 24-byte note the table starts at 64 + 24 =
    // 88 and the file ends at 88 + 2 * 64 = 216.
    header.e_shoff = sizeof header + note.size();
    // Entry 0 stays zeroed because ELF reserves that index; the note is entry 1. No section name
    // table is set, so the note can be recognized only by its type.
    Elf64_Shdr sections[2]{};
    sections[1].sh_type = SHT_NOTE;
    sections[1].sh_offset = sizeof header;
    sections[1].sh_size = note.size();
    sections[1].sh_addralign = 4;
    std::vector<uint8_t> file(reinterpret_cast<uint8_t*>(&header), reinterpret_cast<uint8_t*>(&header + 1));
    file.insert(file.end(), note.begin(), note.end());
    file.insert(file.end(), reinterpret_cast<uint8_t*>(sections), reinterpret_cast<uint8_t*>(sections + 2));
    return file;
}

class Recorder : public modverifier::ModuleVerifierCallback {
public:
    void OnVerified(bool allMatch, const std::vector<ModuleEntry>* entries) override {
        std::lock_guard guard(lock);
        all = allMatch;
        // Copied because the tests read the entries after the callback, when the verifier may
        // already be gone. The pointer must not be null.
        seen = *entries;
        calls++;
        done.notify_all();
        // Runs with the lock still held, so a waiting test can't get past Wait until the reset has
        // finished.
        if (destroy) destroy->reset();
    }
    bool Wait() {
        std::unique_lock guard(lock);
        // Testing the call count also covers a callback that came before Wait; after 20 seconds
        // without one the result is false.
        return done.wait_for(guard, std::chrono::seconds(20), [&] { return calls > 0; });
    }
    std::mutex lock;
    std::condition_variable done;
    bool all = false;
    int calls = 0;
    std::vector<ModuleEntry> seen;
    // Points at the test's own unique_ptr; null leaves the verifier alone.
    std::unique_ptr<ModuleVerifier>* destroy = nullptr;
};

class ModuleVerifierTest : public ::testing::Test {
protected:
    // These versions must agree with the strings in AddAll, where YAF.ax stands for yaf.so and so
    // on.
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        Write("yaf.so", {1, 1, 3, 34});
        Write("yrfu.so", {1, 1, 8, 35});
        Write("yvf.so", {3, 6, 10, 95});
        Write("feedmill.so", {2, 2, 6, 81});
        Write("subtitle.so", {1, 2, 8, 40});
    }
    void Write(const std::string& name, std::vector<uint16_t> version) {
        const auto bytes = ElfWithNote("vek", 1, std::move(version));
        ASSERT_TRUE(utiltest::WriteBytes(scratch.Native(name), bytes.data(), bytes.size()));
    }
    // The tests index the results in this order: 2 is YVF, 4 is Subtitle.
    void AddAll(ModuleVerifier& v) {
        v.AddModule(scratch.Path(L"YAF.ax"), L"1.1.3.34");
        v.AddModule(scratch.Path(L"YRFU.ax"), L"1.1.8.35");
        v.AddModule(scratch.Path(L"YVF.ax"), L"3.6.10.95");
        v.AddModule(scratch.Path(L"Feedmill.ax"), L"2.2.6.81");
        v.AddModule(scratch.Path(L"Subtitle.dll"), L"1.2.8.40");
    }
    utiltest::Scratch scratch;
};

TEST_F(ModuleVerifierTest, AllModulesWithTheExpectedVersions) {
    Recorder recorder;
    ModuleVerifier verifier(&recorder);
    AddAll(verifier);
    verifier.Start();
    ASSERT_TRUE(recorder.Wait());
    EXPECT_TRUE(recorder.all);
    ASSERT_EQ(recorder.seen.size(), 5u);
    EXPECT_EQ(recorder.seen[2].found, L"3.6.10.95");
    for (const auto& e : recorder.seen)
        EXPECT_TRUE(e.matches) << e.file.size();
}

TEST_F(ModuleVerifierTest, DifferentAndMissingModulesDoNotMatch) {
    // Only the last part differs, 96 against 95, which must be enough to fail the match.
    Write("yvf.so", {3, 6, 10, 96});
    ASSERT_EQ(::unlink(scratch.Native("subtitle.so").c_str()), 0);
    Recorder recorder;
    ModuleVerifier verifier(&recorder);
    AddAll(verifier);
    verifier.Start();
    ASSERT_TRUE(recorder.Wait());
    EXPECT_FALSE(recorder.all);
    EXPECT_EQ(recorder.seen[2].found, L"3.6.10.96");
    EXPECT_FALSE(recorder.seen[2].matches);
    EXPECT_EQ(recorder.seen[4].found, L"null");
    EXPECT_FALSE(recorder.seen[4].matches);
    // One bad module clears the overall result but not the other entries.
    EXPECT_TRUE(recorder.seen[0].matches);
}

TEST_F(ModuleVerifierTest, VersionsFromFilesOfEveryKind) {
    // the module that embeds its version with the macro (this test program)
    EXPECT_EQ(ModuleVerifier::ReadFileVersion(vek::PathFromNative("/proc/self/exe")), L"7.0.65535.12");
    struct Case {
        std::vector<uint8_t> bytes;
        const wchar_t* expected;
    } cases[] = {
        {ElfWithNote("vek", 2, {1, 2, 3, 4}), L"null"}, // another note type
        {ElfWithNote("GNU", 1, {1, 2, 3, 4}), L"null"}, // another owner
        {ElfWithNote("vek", 1, {1, 2, 3}), L"null"},    // short version
        {std::vector<uint8_t>{'M', 'Z', 0, 0}, L"null"}, {std::vector<uint8_t>{}, L"null"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "case" + std::to_string(i) + ".so";
        ASSERT_TRUE(utiltest::WriteBytes(scratch.Native(name), cases[i].bytes.data(), cases[i].bytes.size()));
        EXPECT_EQ(ModuleVerifier::ReadFileVersion(scratch.Path(vek::PathFromNative(name))), cases[i].expected)
            << i;
    }
    // a section table pointing past the end of the file
    auto bytes = ElfWithNote("vek", 1, {1, 2, 3, 4});
    // Drops the last 10 of 216 bytes, so the second section entry is incomplete while the note
    // itself is intact.
    bytes.erase(bytes.end() - 10, bytes.end());
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("cut.so"), bytes.data(), bytes.size()));
    EXPECT_EQ(ModuleVerifier::ReadFileVersion(scratch.Path(L"cut.so")), L"null");
    EXPECT_EQ(ModuleVerifier::ReadFileVersion(scratch.Path(L"missing.so")), L"null");
    EXPECT_EQ(ModuleVerifier::ReadFileVersion(L"Flash7.ocx"), L"null"); // does not exist here
}

TEST_F(ModuleVerifierTest, WithoutCallbackNothingIsReported) {
    ModuleVerifier verifier;
    AddAll(verifier);
    verifier.Start();
    verifier.Process();
    // Empty means the file was never examined; a module examined without finding a version reads
    // "null".
    EXPECT_TRUE(verifier.Entries()[0].found.empty());
}

TEST_F(ModuleVerifierTest, CallbackMayDestroyTheVerifier) {
    Recorder recorder;
    auto verifier = std::make_unique<ModuleVerifier>(&recorder);
    recorder.destroy = &verifier;
    AddAll(*verifier);
    verifier->AddMainWindowModules(); // bare names: not in the test's program folder
    verifier->Start();
    ASSERT_TRUE(recorder.Wait());
    EXPECT_FALSE(recorder.all);
    // Five entries from AddAll and five main window modules, so index 5 is the first bare name.
    ASSERT_EQ(recorder.seen.size(), 10u);
    EXPECT_EQ(recorder.seen[5].file, L"YAF.ax");
    EXPECT_EQ(recorder.seen[5].found, L"null");
    for (int i = 0; i < 200 && verifier; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(verifier, nullptr);
}

} // namespace
