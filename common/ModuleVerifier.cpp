/*
 * Compares the version notes inside a list of ELF modules with expected version strings and
 * reports the outcome once. Modules are registered first, then Start() has the worker run
 * Process(), which reads each file through ReadFileVersion() and hands the filled entries to the
 * callback. The entry list is shared with the worker without a lock, so it and the callback must
 * be complete before Start().
 */
#include "common/ModuleVerifier.h"

#include "platform/core/Files.h"
#include "platform/core/Module.h"

#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace modverifier {

namespace {

constexpr uint32_t kVersionNoteType = 1;
// Bounds the memory allocated for a size that comes from the file.
constexpr uint64_t kMaxNoteSection = 1 << 20;

template <typename T> bool ReadAt(std::ifstream& in, uint64_t offset, T& out) {
    // An earlier read that failed or hit the end leaves the stream in a failed state, in which the
    // next read would fail too.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(&out), sizeof out);
    return static_cast<bool>(in);
}

// Walks the notes one by one: a 12 byte header, then name and data, each padded to 4 bytes. For a
// version note at 0 the name is at 12, the data at 16 and the next note at 24.
bool FindVersionInNotes(const std::vector<uint8_t>& notes, uint16_t version[4]) {
    size_t at = 0;
    auto align4 = [](uint64_t v) { return (v + 3) & ~uint64_t{3}; };
    while (at + 12 <= notes.size()) {
        uint32_t nameSize, descSize, type;
        std::memcpy(&nameSize, &notes[at], 4);
        std::memcpy(&descSize, &notes[at + 4], 4);
        std::memcpy(&type, &notes[at + 8], 4);
        // These sums are made in 64 bits, so sizes near the 32-bit limit can't wrap past the
        // bounds check.
        const uint64_t name = at + 12;
        const uint64_t desc = name + align4(nameSize);
        const uint64_t next = desc + align4(descSize);
        if (next > notes.size()) return false;
        // Comparing 4 bytes includes the terminating zero of the name.
        if (type == kVersionNoteType && nameSize == 4 && std::memcmp(&notes[name], "vek", 4) == 0 &&
            descSize == 8) {
            std::memcpy(version, &notes[desc], 8);
            return true;
        }
        at = static_cast<size_t>(next);
    }
    return false;
}

template <typename Ehdr, typename Shdr> bool FindVersion(std::ifstream& in, uint16_t version[4]) {
    Ehdr header{};
    if (!ReadAt(in, 0, header)) return false;
    // The table is read in steps of sizeof(Shdr), so a file with another entry size can't be
    // searched.
    if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 || header.e_shnum > 4096) return false;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Shdr section{};
        if (!ReadAt(in, header.e_shoff + static_cast<uint64_t>(i) * sizeof(Shdr), section)) return false;
        if (section.sh_type != SHT_NOTE || section.sh_size == 0 || section.sh_size > kMaxNoteSection)
            continue;
        std::vector<uint8_t> notes(static_cast<size_t>(section.sh_size));
        in.clear();
        in.seekg(static_cast<std::streamoff>(section.sh_offset));
        in.read(reinterpret_cast<char*>(notes.data()), static_cast<std::streamsize>(notes.size()));
        // Unreadable contents only skip this section, whereas an unreadable section header ends
        // the search.
        if (!in) continue;
        if (FindVersionInNotes(notes, version)) return true;
    }
    return false;
}

} // namespace

ModuleVerifier::ModuleVerifier(ModuleVerifierCallback* callback)
    : m_callback(callback), m_thread(this, L"Module verifier") {}

ModuleVerifier::~ModuleVerifier() {
    // Called while the entries and the mutex that Process() uses still exist.
    m_thread.Stop();
}

void ModuleVerifier::AddModule(const std::wstring& file, const std::wstring& expected) {
    m_entries.push_back({file, expected, L"", false});
}

// Versions are compared for equality, so a newer module fails as well; change an entry here
// together with its module's version.
void ModuleVerifier::AddMainWindowModules() {
    AddModule(L"YAF.ax", L"1.1.3.34");
    AddModule(L"YRFU.ax", L"1.1.8.35");
    AddModule(L"YVF.ax", L"3.6.10.95");
    AddModule(L"Feedmill.ax", L"2.2.6.81");
    AddModule(L"Subtitle.dll", L"1.2.8.40");
}

void ModuleVerifier::Start() {
    // Process() takes this mutex before it calls back, so a quick worker waits there until Start()
    // is done.
    std::lock_guard guard(m_starting);
    m_thread.Start();
}

std::wstring ModuleVerifier::ReadFileVersion(const std::wstring& file) {
    const std::wstring null = L"null";
    // A path to an existing file is that file; a module name is looked for the
    // way the module loader finds it.
    std::string native = vek::PathToNative(file);
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        const vek::ModuleTarget target = vek::ResolveModuleName(file);
        // A name that resolves to something other than a file leaves no ELF file to read.
        if (target.kind != vek::ModuleKind::File || target.path.empty()) return null;
        native = vek::PathToNative(target.path);
    }
    std::ifstream in(native, std::ios::binary);
    if (!in) return null;
    unsigned char ident[EI_NIDENT] = {};
    // Headers and version numbers are copied as raw bytes, so only little-endian files are
    // accepted.
    if (!in.read(reinterpret_cast<char*>(ident), EI_NIDENT) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_DATA] != ELFDATA2LSB)
        return null;
    uint16_t version[4] = {};
    bool found = false;
    if (ident[EI_CLASS] == ELFCLASS64) {
        found = FindVersion<Elf64_Ehdr, Elf64_Shdr>(in, version);
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        found = FindVersion<Elf32_Ehdr, Elf32_Shdr>(in, version);
    }
    if (!found) return null;
    return std::to_wstring(version[0]) + L"." + std::to_wstring(version[1]) + L"." +
           std::to_wstring(version[2]) + L"." + std::to_wstring(version[3]);
}

void ModuleVerifier::Process() {
    ModuleVerifierCallback* callback = m_callback;
    if (!callback) return;
    bool all = true;
    for (auto& entry : m_entries) {
        // Read before the result is combined, so entries after a mismatch are still filled in. An
        // empty list reports true.
        entry.found = ReadFileVersion(entry.file);
        entry.matches = entry.found == entry.expected;
        all = all && entry.matches;
    }
    { std::lock_guard wait(m_starting); }
    // The callback may destroy this verifier: nothing of it is touched afterwards.
    callback->OnVerified(all, &m_entries);
}

} // namespace modverifier
