#include "fuzz/online/OnlineFuzzEntries.h"

#include "common/PathFunctions.h"
#include "online/KezInfo.h"
#include "online/LiveCommand.h"
#include "online/VastReader.h"
#include "platform/text/TextConv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace onlinefuzz {

namespace {

// Longest text any banner or command field may end with: the XML reader keeps
// tokens below 64 KiB, and nothing the readers do may grow them.
constexpr size_t kOnlineFuzzMaxText = 1u << 17;

[[noreturn]] void OnlineFuzzBroken(const char* what) {
    std::fprintf(stderr, "online reader broke a promise: %s\n", what);
    __builtin_trap();
}

// A per-process scratch folder, made once.
const std::string& OnlineFuzzFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vek-online-fuzz.XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

std::string OnlineFuzzWrite(const char* name, const uint8_t* data, size_t size) {
    const std::string path = OnlineFuzzFolder() + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

void OnlineFuzzCheckBanners(const CKezEntry& entry) {
    for (const auto& banner : entry.m_arrBanners) {
        if (!banner) OnlineFuzzBroken("a null banner");
        if (banner->m_strHref.size() > kOnlineFuzzMaxText || banner->m_strImpression.size() > kOnlineFuzzMaxText)
            OnlineFuzzBroken("an unbounded banner text");
    }
}

} // namespace

void KeepOffTheNetwork() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        ::setenv(name, "http://127.0.0.1:9", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
}

int RunKezDescriptor(const uint8_t* data, size_t size) {
    const std::string path = OnlineFuzzWrite("input.kez", data, size);
    HRESULT result = S_OK;
    CKezInfo info(vek::text::Utf8ToWide(path), &result);
    if ((result == S_OK) != !info.m_arrEntries.empty()) OnlineFuzzBroken("result and entries disagree");
    for (const auto& entry : info.m_arrEntries) {
        if (!entry) OnlineFuzzBroken("a null entry");
        if (entry->m_strPath.empty()) OnlineFuzzBroken("an entry without a path");
        OnlineFuzzCheckBanners(*entry);
    }
    return 0;
}

int RunVastDocument(const uint8_t* data, size_t size) {
    const std::string path = OnlineFuzzWrite("input.xml", data, size);
    CKezEntry entry;
    const int read = ReadVastDocument(vek::text::Utf8ToWide(path), &entry);
    if (read != 0 && read != 1) OnlineFuzzBroken("a result other than 0 or 1");
    if (read == 1 && entry.m_strPath.empty()) OnlineFuzzBroken("an ad without media");
    OnlineFuzzCheckBanners(entry);
    // The share panel's picture is bounded whatever sizes the document names.
    for (const auto& banner : entry.m_arrBanners) {
        const auto* image = dynamic_cast<const CKezImageBanner*>(banner.get());
        if (!image || image->m_strImage.empty()) continue;
        // Only the plates the reader made; a document may name any path.
        const std::wstring folder = Yul::GetTempFolder();
        if (folder.empty() || image->m_strImage.rfind(folder, 0) != 0) continue;
        struct stat info {};
        const std::string file = vek::text::WideToUtf8(image->m_strImage);
        if (::stat(file.c_str(), &info) == 0) {
            const long long limit = 54LL + static_cast<long long>(kMaxSolidBitmapSide) * (kMaxSolidBitmapSide * 3 + 3);
            if (info.st_size > limit) OnlineFuzzBroken("an unbounded plate picture");
            ::unlink(file.c_str()); // plates are made per read; keep the folder small
        }
    }
    return 0;
}

int RunLiveCommand(const uint8_t* data, size_t size) {
    // Message bodies arrive zero-terminated, one after another on one
    // connection, into one ring that the command step drains now and then:
    // the input is a run of bodies, each ended by a zero, and an odd-length
    // body lets the step take one command out after it is queued.
    LiveCommandRing ring;
    std::deque<const CLiveKezBase*> queued;
    const auto takeOne = [&] {
        std::unique_ptr<CLiveKezBase> taken = ring.Pop();
        if (queued.empty() != !taken) OnlineFuzzBroken("the ring and its commands disagree");
        if (!taken) return;
        if (taken.get() != queued.front()) OnlineFuzzBroken("the ring changed the order of its commands");
        queued.pop_front();
    };
    size_t at = 0;
    for (int bodies = 0; at < size && bodies < 1000; ++bodies) {
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
        const size_t length = zero ? size_t(zero - (data + at)) : size - at;
        const std::string body(reinterpret_cast<const char*>(data + at), length);
        at += length + 1;
        std::unique_ptr<CLiveKezBase> command = ParseLiveCommand(body.c_str());
        if (command) {
            if (command->m_nType < 1 || command->m_nType > 5) OnlineFuzzBroken("an unknown command type");
            if (const auto* shutdown = dynamic_cast<const CLiveKezShutDown*>(command.get())) {
                if (shutdown->m_alert.size() > CLiveKezShutDown::kMaxAlert)
                    OnlineFuzzBroken("an unbounded alert");
            }
            if (const auto* web = dynamic_cast<const CLiveKezOpenMiniWeb*>(command.get())) {
                if (web->m_url && web->m_url->size() > kOnlineFuzzMaxText)
                    OnlineFuzzBroken("an unbounded address");
            }
            const CLiveKezBase* raw = command.get();
            if (ring.Push(std::move(command)) == 1) {
                queued.push_back(raw);
            } else if (queued.size() + 1 < size_t(LiveCommandRing::kSlots)) {
                OnlineFuzzBroken("the ring refused a command while it had room");
            }
        }
        if (length % 2) takeOne();
    }
    while (!queued.empty())
        takeOne();
    if (ring.Pop()) OnlineFuzzBroken("the ring gave a command it was never given");
    return 0;
}

} // namespace onlinefuzz
