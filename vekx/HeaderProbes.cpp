/*
 * Tells which container a media name holds and in what variant. Each public probe widens the name
 * and chooses by its prefix between the network and a local file. AVI and ASF judge a network head
 * in memory, while Ogg and ISO media save it to a temporary file and run the local test on that.
 * Locally, AVI has its own chunk walk and the others translate the codes of the shared
 * recognisers. ProbeAnswerFormatCode then turns an answer into a format code.
 */
#include "vekx/HeaderProbes.h"

#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "common/PercentEncoding.h"
#include "engine/CheckMediaFormat.h"
#include "engine/FileWrapper.h"
#include "engine/FormatRecognisers.h"
#include "platform/core/Files.h"
#include "platform/core/Guid.h"
#include "platform/text/Case.h"
#include "platform/text/TextConv.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vek::vekx {

namespace {

// {75B22630-668E-11CF-A6D9-00AA0062CE6C}, {75B22636-668E-11CF-A6D9-00AA0062CE6C}
VEK_GUID(kProbeAsfHeaderObject, 0x75B22630, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
VEK_GUID(kProbeAsfDataObject, 0x75B22636, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);

std::wstring ProbeWideName(const char* name) {
    return name ? vek::text::CodePageToWide(GetACP(), name) : std::wstring();
}

// The name as the prefixes are compared: escaped, lower case.
bool ProbeHasPrefix(const std::wstring& name, std::initializer_list<const wchar_t*> prefixes) {
    // Only the name is folded, so the prefixes must be passed in lower case. They count only at
    // the very start of the name.
    const std::wstring folded = vek::text::ToLower(Yul::UrlEscapeAnsi(name));
    for (const wchar_t* p : prefixes)
        if (folded.rfind(p, 0) == 0) return true;
    return false;
}

// A synchronous fetch of the head into memory; false when it failed.
bool ProbeFetchHead(const std::wstring& url, const wchar_t* agent, int limit, std::string& head) {
    BYTE* buffer = nullptr;
    DWORD size = 0;
    const int ok = Yul::HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, agent, limit, FALSE,
                                    &buffer, &size, nullptr);
    // Takes over the buffer at once, so it is freed even if the copy below throws.
    std::unique_ptr<BYTE[]> owned(buffer);
    // A fetch that gave no buffer leaves `head` empty. The head can be shorter than the limit, so
    // callers check its size before reading it.
    head.assign(reinterpret_cast<const char*>(buffer ? buffer : reinterpret_cast<const BYTE*>("")),
                buffer ? size : 0);
    return ok != 0;
}

int ProbeStatusAnswer(const std::wstring& url) {
    const int status = Yul::HttpGetStatusCode(url.c_str());
    // Other statuses, success among them, say nothing about the container and become -1.
    return status == 403 || status == 404 ? status : -1;
}

bool ProbeIsAsfHeadOrData(const std::string& head) {
    if (head.size() < 24) return false;
    GUID id{};
    const auto* b = reinterpret_cast<const uint8_t*>(head.data());
    // The first three fields of a GUID are stored low byte first: the bytes 30 26 B2 75 give
    // 0x75B22630. The last eight bytes are copied in order.
    id.Data1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    id.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
    id.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
    std::memcpy(id.Data4, b + 8, 8);
    return id == kProbeAsfHeaderObject || id == kProbeAsfDataObject;
}

// A private temporary file that is gone when the holder is.
class ProbeFile {
public:
    ProbeFile() : path_(Yul::MakeTempFileName()) {}
    ~ProbeFile() {
        // An empty path means that no temporary file was made, so there is nothing to delete.
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    // A copy would delete the same file a second time, perhaps while the other holder still uses
    // it.
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

using Recogniser = bool (*)(IFileWrapper*, const std::wstring&, bool, int*);

// Runs one structure walk of the source-type check on a local path; its code,
// or NotRecognised (also for a file that does not open).
int ProbeLocalCode(const std::wstring& path, Recogniser recognise, bool reportUnopened) {
    FileWrapperGeneral file;
    if (!file.Open(path, IFileWrapper::kModeRead)) {
        if (reportUnopened) std::fputs("ERROR, Can't Open File\n", stdout);
        return MediaFormat::NotRecognised;
    }
    int code = MediaFormat::NotRecognised;
    // A recogniser that fails may have written a code already, so it is reset.
    if (!recognise(&file, path, false, &code)) code = MediaFormat::NotRecognised;
    file.Close();
    return code;
}

uint32_t ProbeLe32(const BYTE* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The index completeness test: the file holds the whole chunk after its header.
int ProbeAviIndexAnswer(int64_t fileSize, int64_t dataStart, uint32_t size) {
    // For a file of 1000 bytes with index data from 900, a size of 100 fits and gives 0, while 101
    // is cut off and gives 1.
    return fileSize - dataStart < int64_t{size} ? 1 : 0;
}

// Walks the chunks of one RIFF from `pos` within `riffSize` - 4 bytes. An
// answer (0 or 1) when an index decided, else -2 with `pos` after the walk.
// Offsets are 64-bit and every step moves forward, so sizes from the file can
// neither wrap the walk back nor hold it in place.
int ProbeAviWalk(IFileWrapper& file, int64_t fileSize, uint32_t riffSize, int64_t& pos) {
    // The RIFF size includes the four bytes of the form type, which the caller has already read.
    const int64_t budget = int64_t{riffSize} - 4;
    int64_t walked = 0;
    while (walked < budget) {
        BYTE header[8];
        // At the end of the file `pos` stays on the unread chunk; the caller's own read there
        // fails as well and settles the answer.
        if (!ProbeReadAt(&file, pos, header, 8)) break;
        walked += 8;
        const int64_t data = pos + 8;
        const uint32_t size = ProbeLe32(header + 4);
        if (std::memcmp(header, "idx1", 4) == 0) return ProbeAviIndexAnswer(fileSize, data, size);
        if (std::memcmp(header, "LIST", 4) == 0) {
            // A movi list that opens with an ix00 chunk carries its index inside, so no idx1 is
            // needed. Any other list is stepped over whole.
            BYTE type[8];
            if (ProbeReadAt(&file, data, type, 8) && std::memcmp(type, "movi", 4) == 0 &&
                std::memcmp(type + 4, "ix00", 4) == 0)
                return 0;
        }
        // Chunks start at even distances, so an odd size is followed by a pad byte: data at 20
        // with size 5 puts the next chunk at 26.
        pos = data + int64_t{size} + (size & 1);
        walked += size;
    }
    return -2;
}

int ProbeAviLocal(const std::wstring& path) {
    FileWrapperGeneral file;
    if (!file.Open(path, IFileWrapper::kModeRead)) return -1;
    int64_t fileSize = 0;
    BYTE riff[12];
    if (!file.GetSize(&fileSize) || !ProbeReadAt(&file, 0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "AVI ", 4) != 0)
        return -1;
    int64_t pos = 12;
    uint32_t riffSize = ProbeLe32(riff + 4);
    // One round for each RIFF: the first has the form AVI, and the ones after it must be AVIX
    // extensions. The loop ends when an index decides, when something else follows, or when an
    // extension reaches the end of the file.
    for (;;) {
        const int decided = ProbeAviWalk(file, fileSize, riffSize, pos);
        if (decided != -2) return decided;
        BYTE next[12];
        // Nothing follows the RIFF and no index was met, which counts as unindexed.
        if (!ProbeReadAt(&file, pos, next, 8)) return 1;
        if (std::memcmp(next, "idx1", 4) == 0)
            return ProbeAviIndexAnswer(fileSize, pos + 8, ProbeLe32(next + 4));
        if (std::memcmp(next, "RIFF", 4) != 0 || !ProbeReadAt(&file, pos, next, 12) ||
            std::memcmp(next + 8, "AVIX", 4) != 0)
            return 1;
        riffSize = ProbeLe32(next + 4);
        // `pos` is now past the form type, which `riffSize` includes, hence the 4 taken off below.
        // A RIFF at 1000 with size 500 gives 1012 + 500 - 4 = 1508, the same as 1000 + 8 + 500.
        pos += 12;
        // The last extension ends exactly at the end of the file.
        if (pos + int64_t{riffSize} - 4 == fileSize) return 0;
    }
}

int ProbeAsfLocal(const std::wstring& path) {
    // Answer 2 does not come from here; ProbeAsfHeader gives it for network streams.
    switch (ProbeLocalCode(path, RecogniseAsf, true)) {
    case MediaFormat::AsfIndexed:
        return 0;
    case MediaFormat::AsfUnindexed:
        return 1;
    case MediaFormat::AsfBeingWritten:
        return 3;
    default:
        return -1;
    }
}

int ProbeOggLocal(const std::wstring& path) {
    // Answer 1 does not come from a local file; ProbeThroughFile gives it for a network name.
    switch (ProbeLocalCode(path, RecogniseOgg, false)) {
    case MediaFormat::Ogg:
        return 0;
    case MediaFormat::OggTheora:
        return 2;
    case MediaFormat::OggBeingWritten:
        return 3;
    default:
        return -1;
    }
}

int ProbeMp4Local(const std::wstring& path) {
    switch (ProbeLocalCode(path, RecogniseMp4, true)) {
    case MediaFormat::Mp4:
        return 0;
    case MediaFormat::QuickTimeMov:
        return 2;
    default:
        return -1;
    }
}

// Fetches the head into a probe file and tests it locally: 1 when the local
// test recognised it, else -1.
int ProbeThroughFile(const std::wstring& url, int limit, int (*local)(const std::wstring&)) {
    // Declared first so that the file is deleted on each return below.
    ProbeFile probe;
    if (probe.Path().empty()) return -1;
    const int ok = Yul::HttpGetFile(url.c_str(), probe.Path().c_str(), nullptr, nullptr, TRUE, L"CheckFormat",
                                    limit, TRUE, nullptr, nullptr, nullptr);
    if (!ok) return -1;
    // The variant is dropped: a local 0, 2 or 3 becomes 1, meaning recognised over the network.
    return local(probe.Path()) >= 0 ? 1 : -1;
}

} // namespace

int ProbeAviHeader(const char* name) {
    const std::wstring path = ProbeWideName(name);
    if (path.empty()) return -1;
    if (ProbeHasPrefix(path, {L"avis://", L"http://", L"www."})) {
        std::wstring url = path;
        if (vek::text::ToLower(url.substr(0, 7)) == L"avis://") url = L"http" + url.substr(4);
        std::string head;
        if (!ProbeFetchHead(url, L"CheckFormat", 12, head)) return -1;
        if (head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "AVI ") == 0) return 2;
        // The fetch worked but the bytes are no AVI, so a second request asks for the status, to
        // tell a refused or missing file from another container.
        return ProbeStatusAnswer(url);
    }
    return ProbeAviLocal(path);
}

int ProbeAsfHeader(const char* name) {
    const std::wstring path = ProbeWideName(name);
    if (path.empty()) return -1;
    // Answered from the scheme alone, with no request made.
    if (path.rfind(L"mms://", 0) == 0) return 2;
    if (ProbeHasPrefix(path, {L"http://", L"www."})) {
        std::string head;
        // The second agent name is tried only when the first fetch fails. If that one succeeds the
        // answer is 1 without a look at the bytes. A first fetch that worked but holds no ASF
        // object goes straight to the status request.
        if (ProbeFetchHead(path, L"CheckFormat", 24, head)) {
            if (ProbeIsAsfHeadOrData(head)) return 2;
        } else if (ProbeFetchHead(path, L"NSPlayer", 24, head)) {
            return 1;
        }
        return ProbeStatusAnswer(path);
    }
    return ProbeAsfLocal(path);
}

int ProbeOggHeader(const char* name) {
    const std::wstring path = ProbeWideName(name);
    if (path.empty()) return -1;
    // A failed fetch here gives -1 without asking for a status, so this probe does not answer 403
    // or 404.
    if (ProbeHasPrefix(path, {L"http://", L"www."})) return ProbeThroughFile(path, 4, ProbeOggLocal);
    return ProbeOggLocal(path);
}

int ProbeMp4Header(const char* name) {
    const std::wstring path = ProbeWideName(name);
    if (path.empty()) return -1;
    if (ProbeHasPrefix(path, {L"http://", L"www."})) return ProbeThroughFile(path, 8, ProbeMp4Local);
    return ProbeMp4Local(path);
}

unsigned ProbeAnswerFormatCode(int probe, int answer) {
    // Rows are probes and columns are answers: probe 1 with answer 3 gives 0x204. A zero marks an
    // answer that has no code for that probe.
    static const unsigned kCodes[4][4] = {{0x101, 0x102, 0x103, 0},
                                          {0x201, 0x202, 0x203, 0x204},
                                          {0x401, 0x402, 0x404, 0x405},
                                          {0x311, 0x312, 0x313, 0}};
    if (probe < 0 || probe > 3) return 0;
    if (answer >= 0 && answer <= 3) return kCodes[probe][answer];
    // Server statuses get codes of their own for probes 0 to 2; for probe 3 they give 0, as -1
    // does for every probe.
    if (probe <= 2 && answer == 403) return 0xF0000003u;
    if (probe <= 2 && answer == 404) return 0xF0000002u;
    return 0;
}

} // namespace vek::vekx
