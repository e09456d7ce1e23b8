// The byte streams of the asynchronous reader.

#include "engine/AsyncStreams.h"

#include "common/DebugTrace.h"
#include "platform/core/Files.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace {

// Each subkey under this key is named with a subtype GUID, and its numbered values hold the
// check-byte patterns for that subtype.
constexpr const wchar_t* kStreamCheckBytesKey = L"Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}";
// Check-byte values longer than this are not read.
constexpr DWORD kMaxCheckValueChars = 256;

std::wstring Trim(const std::wstring& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::iswspace(s[a]))
        ++a;
    while (b > a && std::iswspace(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// Parses a trimmed decimal with an optional sign; empty text, a lone sign or a non-digit fails. On
// failure out keeps its old value, because it is assigned as the last step.
bool ParseDecimal(const std::wstring& text, LONGLONG& out) {
    std::wstring t = Trim(text);
    if (t.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (t[0] == L'-' || t[0] == L'+') {
        negative = t[0] == L'-';
        i = 1;
    }
    if (i >= t.size()) return false;
    LONGLONG v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < L'0' || t[i] > L'9') return false;
        // Checked before the multiplication, so v * 10 + 9 still fits in 64 bits. The few values
        // just below INT64_MAX are refused as well, and since v is never negative, -v cannot
        // overflow.
        if (v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (t[i] - L'0');
    }
    out = negative ? -v : v;
    return true;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Whitespace is dropped before pairing, so "52 49" and "5249" both give 0x52, 0x49. Empty text
// succeeds with no bytes, which is how a check-byte group can leave out its mask. After a failure
// out may hold the bytes parsed so far.
bool ParseHexBytes(const std::wstring& text, std::vector<BYTE>& out) {
    out.clear();
    std::wstring digits;
    for (wchar_t c : text)
        if (!std::iswspace(c)) digits.push_back(c);
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        int hi = HexValue(digits[i]), lo = HexValue(digits[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<BYTE>(hi << 4 | lo));
    }
    return true;
}

// Reads exactly `count` bytes at the offset (from the end when negative).
bool ReadAt(CAsyncStream& stream, LONGLONG offset, DWORD count, std::vector<BYTE>& out) {
    // A negative offset goes straight to the second form: -128 in a 1000-byte stream seeks to 872.
    // SetPointer reports a refused position as S_FALSE, which SUCCEEDED would accept, so the
    // result is compared with S_OK.
    bool placed = offset >= 0 && stream.SetPointer(offset) == S_OK;
    if (!placed) placed = stream.SetPointer(stream.Size() + offset) == S_OK;
    if (!placed) return false;
    out.assign(count, 0);
    DWORD read = 0;
    if (FAILED(stream.Read(out.data(), count, FALSE, &read))) return false;
    // The streams may deliver fewer bytes than asked and still report no failure, so the count
    // decides.
    return read == count;
}

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
DWORD ReadLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}
void WriteLe32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}
void WriteLe16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

} // namespace

// The value is a comma-separated list of groups of four fields: offset, length, mask, pattern.
// Every group has to match, so "0,4,,52494646" accepts a stream that starts with "RIFF", and a
// second group would add a further condition. A malformed group makes the whole value a mismatch.
// The stream's position is left wherever the last read ended.
bool MatchCheckBytesValue(CAsyncStream& stream, const std::wstring& value) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(L',', start);
        // Empty fields are kept, since an omitted mask still has to hold its place in the group of
        // four.
        fields.push_back(
            value.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    if (fields.size() < 4) return false;
    int groups = 0;
    // One to three fields left over after the last full group are ignored.
    for (size_t g = 0; g + 4 <= fields.size(); g += 4) {
        LONGLONG offset = 0, length = 0;
        if (!ParseDecimal(fields[g], offset) || !ParseDecimal(fields[g + 1], length)) return false;
        // The length comes from the registry and sizes the read buffer, so it is bounded before
        // anything is allocated.
        if (length <= 0 || length > 4096) return false;
        std::vector<BYTE> mask, pattern;
        if (!ParseHexBytes(fields[g + 2], mask) || !ParseHexBytes(fields[g + 3], pattern)) return false;
        if (pattern.size() != static_cast<size_t>(length)) return false;
        std::vector<BYTE> bytes;
        if (!ReadAt(stream, offset, static_cast<DWORD>(length), bytes)) return false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // A missing or short mask counts as 0xFF for the remaining bytes, which compares them
            // exactly. The pattern itself is not masked, so a pattern bit outside the mask can
            // never match: mask F0 needs a pattern such as 40, not 47.
            const BYTE m = i < mask.size() ? mask[i] : 0xFF;
            if ((bytes[i] & m) != pattern[i]) return false;
        }
        ++groups;
    }
    return groups > 0;
}

// Walks the subtype keys in enumeration order and takes the first with a matching value, so the
// values of one key are alternatives while the groups inside a value are all required. The subtype
// is GUID_NULL whenever false is returned. Matching moves the stream's pointer, so callers set it
// back afterwards.
bool DetectMediaTypeByCheckBytes(CAsyncStream& stream, GUID& subtype, const GUID* skip) {
    subtype = GUID_NULL;
    HKEY types = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kStreamCheckBytesKey, 0, KEY_READ, &types) != ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD index = 0; !found; ++index) {
        wchar_t name[64];
        DWORD nameLength = 64;
        if (RegEnumKeyExW(types, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        GUID candidate;
        // A key whose name is not a GUID is not skipped here; it fails later, when its name is
        // converted to the subtype.
        if (skip && CLSIDFromString(name, &candidate) == S_OK && candidate == *skip) continue;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(types, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        // Values are named "0", "1", "2" and so on, and the first one that cannot be read ends the
        // list, so a gap in the numbering hides the values after it.
        for (int n = 0;; ++n) {
            const std::wstring valueName = std::to_wstring(n);
            wchar_t data[kMaxCheckValueChars + 1];
            DWORD type = 0, size = kMaxCheckValueChars * sizeof(wchar_t);
            if (RegQueryValueExW(sub, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data),
                                 &size) != ERROR_SUCCESS)
                break;
            if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % sizeof(wchar_t) != 0) break;
            const DWORD chars = size / sizeof(wchar_t);
            // RegQueryValueExW does not guarantee a terminated string. The last character must be
            // the terminator, and it is left out of the string handed to the matcher.
            if (chars == 0 || data[chars - 1] != 0) break;
            if (MatchCheckBytesValue(stream, std::wstring(data, chars - 1))) {
                // The key's name is the result. If it does not convert to a GUID, the search moves
                // on to the next key.
                found = CLSIDFromString(name, &subtype) == S_OK;
                if (!found) subtype = GUID_NULL;
                break;
            }
        }
        RegCloseKey(sub);
        if (found) break;
    }
    RegCloseKey(types);
    return found;
}

// ---------------------------------------------------------------- file

CSrcFileStream::~CSrcFileStream() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

// Opens the file, fixes its size and looks for its subtype. The lock stays held while detection
// calls SetPointer, Read and Size on this same object, so it must allow the same thread to enter
// again.
HRESULT CSrcFileStream::Open(const wchar_t* path) {
    CAutoLock lock(&m_lock);
    if (!path) return E_POINTER;
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        // Cleared at once so that a failure further down does not leave a closed handle for the
        // destructor to close a second time.
        m_file = INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return E_FAIL;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return E_FAIL;
    }
    // Handle and size must be in place before detection, which reads through this object's own
    // methods.
    m_file = file;
    m_size = size.QuadPart;
    // {90B118A8-6974-4F9A-83A9-DCD7EF91825C} is left out of the detection.
    static constexpr GUID kSkipped = {
        0x90B118A8, 0x6974, 0x4F9A, {0x83, 0xA9, 0xDC, 0xD7, 0xEF, 0x91, 0x82, 0x5C}};
    // The result is not checked: a file no pattern recognises still opens, with GUID_NULL as its
    // subtype.
    DetectMediaTypeByCheckBytes(*this, m_subtype, &kSkipped);
    // Detection leaves the pointer behind the last bytes it compared, while readers expect to
    // start at the beginning.
    SetPointer(0);
    return S_OK;
}

// The end position itself is allowed, and a read there yields 0 bytes. A refused position gives
// S_FALSE, which is a success code, so callers have to compare with S_OK.
HRESULT CSrcFileStream::SetPointer(LONGLONG position) {
    CAutoLock lock(&m_lock);
    if (m_file == INVALID_HANDLE_VALUE || position < 0 || position > m_size) return S_FALSE;
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    return SetFilePointerEx(m_file, distance, nullptr, FILE_BEGIN) ? S_OK : S_FALSE;
}

// A read that reaches the end of the file returns S_OK with a smaller count, so callers must look
// at read rather than at the result alone.
HRESULT CSrcFileStream::Read(BYTE* buffer, DWORD bytes, BOOL, DWORD* read) {
    CAutoLock lock(&m_lock);
    if (read) *read = 0;
    if (m_file == INVALID_HANDLE_VALUE) return E_FAIL;
    DWORD got = 0;
    if (!ReadFile(m_file, buffer, bytes, &got, nullptr)) return E_FAIL;
    if (read) *read = got;
    return S_OK;
}

LONGLONG CSrcFileStream::Size(LONGLONG* available) {
    CAutoLock lock(&m_lock);
    if (available) *available = m_size;
    return m_size;
}

// ---------------------------------------------------------------- audio CD

namespace {

// Converts a minute:second:frame address to a block number at 75 frames a second. The 150
// subtracted are the two seconds before block 0, so 00:02:00 becomes 0 and 01:00:00 becomes 4350.
// An address before 00:02:00 comes out negative, which Open rejects.
LONGLONG BlockOf(const CdTocEntry& e) {
    return static_cast<LONGLONG>(e.minute) * 4500 + static_cast<LONGLONG>(e.second) * 75 + e.frame - 150;
}

} // namespace

CSrcCDDAStream::CSrcCDDAStream() {
    // Gives the stream a complete header with an empty data chunk even before Open is called.
    FillHeader();
}

CSrcCDDAStream::~CSrcCDDAStream() = default;

// Builds the WAV header that Read serves ahead of the samples: PCM, stereo, 44100 Hz, 16 bits. It
// is derived from m_dataLength and must be rebuilt whenever that changes. For one second of audio,
// 176400 bytes, the RIFF size is 176436 and the data size 176400.
void CSrcCDDAStream::FillHeader() {
    BYTE* h = m_header.data();
    std::memcpy(h, "RIFF", 4);
    WriteLe32(h + 4, static_cast<DWORD>(m_dataLength + 36));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    WriteLe32(h + 16, 16);
    WriteLe16(h + 20, 1);
    WriteLe16(h + 22, 2);
    WriteLe32(h + 24, 44100);
    WriteLe32(h + 28, 176400);
    WriteLe16(h + 32, 4);
    WriteLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    WriteLe32(h + 40, static_cast<DWORD>(m_dataLength));
}

// Takes a path made of the device, a slash and a name ending in digits before ".cda":
// "/dev/sr0/Track07.cda" gives device "/dev/sr0" and track 7. A path of another shape fails before
// any state changes. Once the shape is accepted the result is S_OK, and a track that could not be
// set up leaves a data length of 0, so that the stream consists of its header.
HRESULT CSrcCDDAStream::Open(const wchar_t* path) {
    CAutoLock lock(&m_lock);
    if (!path) return E_FAIL;
    std::wstring lower = path;
    for (auto& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    const size_t cda = lower.rfind(L".cda");
    const size_t slash = cda == std::wstring::npos ? std::wstring::npos : lower.rfind(L'/', cda);
    // The slash must not be the first character, otherwise the device path would be empty.
    if (cda == std::wstring::npos || slash == std::wstring::npos || slash == 0 || lower[0] != L'/')
        return E_FAIL;
    // Walks back from ".cda" over the digits and stops at the slash, so digits in the device path
    // are not taken for the track number.
    size_t digitsStart = cda;
    while (digitsStart > slash + 1 && std::iswdigit(lower[digitsStart - 1]))
        --digitsStart;
    // The previous track is dropped before the new one is looked up, so a failed lookup cannot go
    // on serving the old disc's data.
    m_device.reset();
    m_dataLength = 0;
    m_lastBadSector = -1;
    m_position = 0;
    m_firstBlock = m_endBlock = 0;
    m_track = 0;
    // Cut from the original path, not the lowered copy, because device paths can be
    // case-sensitive. Lowering works character by character, so the index fits both strings.
    m_devicePath = vek::text::WideToUtf8(std::wstring(path).substr(0, slash));
    // At least one and at most three digits, so std::stoi neither throws on empty text nor
    // overflows.
    if (digitsStart < cda && cda - digitsStart <= 3) {
        m_track = std::stoi(lower.substr(digitsStart, cda - digitsStart));
        std::unique_ptr<CdAudioDevice> device = Yul::OpenCdAudioDevice(m_devicePath);
        CdToc toc;
        if (device && device->ReadToc(toc) && m_track >= toc.firstTrack && m_track <= toc.lastTrack) {
            // The entry must be the track's own and the next entry must exist.
            const size_t index = static_cast<size_t>(m_track - toc.firstTrack);
            if (index + 1 < toc.entries.size() && toc.entries[index].track == m_track) {
                // Clears the copy-permitted and four-channel bits of the track's control field.
                // What remains must be 0 or 1, that is, with or without pre-emphasis; a data track
                // has bit 2 set and is refused.
                const BYTE control = toc.entries[index].control & ~0x0A;
                const LONGLONG first = BlockOf(toc.entries[index]);
                // A track has no length of its own in the table: it ends where the next entry
                // starts.
                const LONGLONG end = BlockOf(toc.entries[index + 1]);
                if ((control == 0 || control == 1) && first >= 0 && end > first) {
                    m_toc = toc;
                    m_firstBlock = first;
                    m_endBlock = end;
                    m_dataLength = (end - first) * kSectorBytes;
                    m_device = std::move(device);
                }
            }
        }
    }
    // Must follow the lookup, as the header's two sizes come from the m_dataLength just set.
    FillHeader();
    return S_OK;
}

HRESULT CSrcCDDAStream::SetPointer(LONGLONG position) {
    CAutoLock lock(&m_lock);
    if (position < 0 || position > m_dataLength + kHeaderBytes) return S_FALSE;
    m_position = position;
    return S_OK;
}

// Serves header and samples as one run of bytes, so a single call may begin in the header and end
// several sectors into the track. Reading stops at the end of the stream with S_OK and a smaller
// count.
HRESULT CSrcCDDAStream::Read(BYTE* buffer, DWORD bytes, BOOL, DWORD* read) {
    CAutoLock lock(&m_lock);
    DWORD done = 0;
    HRESULT result = S_OK;
    const LONGLONG size = m_dataLength + kHeaderBytes;
    while (done < bytes && m_position < size) {
        if (m_position < kHeaderBytes) {
            const DWORD n = std::min<DWORD>(bytes - done, static_cast<DWORD>(kHeaderBytes - m_position));
            std::memcpy(buffer + done, m_header.data() + m_position, n);
            done += n;
            m_position += n;
            continue;
        }
        // With 2352-byte sectors, data offset 5000 lies in sector 2 at offset 296, so this pass
        // copies at most the 2056 bytes left in that sector.
        const LONGLONG data = m_position - kHeaderBytes;
        const LONGLONG sector = data / kSectorBytes;
        const DWORD offset = static_cast<DWORD>(data % kSectorBytes);
        const DWORD n = static_cast<DWORD>(
            std::min<LONGLONG>({static_cast<LONGLONG>(kSectorBytes - offset),
                                static_cast<LONGLONG>(bytes - done), m_dataLength - data}));
        BYTE raw[kSectorBytes];
        if (m_device && m_device->ReadRawSector(m_firstBlock + sector, raw)) {
            std::memcpy(buffer + done, raw + offset, n);
        } else {
            // A scratch is a moment of silence, not the end of the track: the
            // read goes on, rather than whatever an earlier read left behind.
            std::memset(buffer + done, 0, n);
            // One sector is often read in several small pieces; remembering the last bad one keeps
            // it to a single trace line.
            if (sector != m_lastBadSector) {
                m_lastBadSector = sector;
                Yul::TraceToReceiver(L"CD audio: sector %lld of track %d unreadable, played as silence",
                                     static_cast<long long>(m_firstBlock + sector), m_track);
            }
        }
        done += n;
        m_position += n;
    }
    if (read) *read = done;
    return result;
}

LONGLONG CSrcCDDAStream::Size(LONGLONG* available) {
    CAutoLock lock(&m_lock);
    const LONGLONG size = m_dataLength + kHeaderBytes;
    if (available) *available = size;
    return size;
}

// ---------------------------------------------------------------- video CD

uint32_t CSrcCDXAStream::ComputeEdc(const BYTE* data, size_t length) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int b = 0; b < 8; ++b)
                v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0u);
            t[i] = v;
        }
        return t;
    }();
    uint32_t edc = 0;
    for (size_t i = 0; i < length; ++i)
        edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFF];
    return edc;
}

CSrcCDXAStream::~CSrcCDXAStream() {
    Close();
}

void CSrcCDXAStream::Close() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

// Opens a RIFF/CDXA file and presents the user data of its sectors as one continuous stream.
// Unlike the plain file stream, it fails when no media type is found, because the start sector and
// length depend on that detection.
HRESULT CSrcCDXAStream::Open(const wchar_t* path) {
    CAutoLock lock(&m_lock);
    Close();
    m_subtype = GUID_NULL;
    m_length = 0;
    m_startSector = 0;
    // -1 equals no sector number, so the next Read loads from the new file instead of using a
    // sector buffered from the old one.
    m_bufferedSector = -1;
    m_position = 0;
    if (!path) return E_FAIL;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return E_FAIL;
    m_file = file;
    BYTE header[kHeaderBytes];
    DWORD got = 0;
    LARGE_INTEGER size{};
    // The byte count is tested first, so the header is not examined unless it was filled
    // completely. The RIFF size has to be 36 more than the data size at offset 40, as the header
    // fields between the two sizes require.
    if (!ReadFile(file, header, kHeaderBytes, &got, nullptr) || got != kHeaderBytes ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "CDXA", 4) != 0 ||
        ReadLe32(header + 4) != static_cast<DWORD>(ReadLe32(header + 40) + 36) ||
        !GetFileSizeEx(file, &size)) {
        Close();
        return E_FAIL;
    }
    m_fileSize = size.QuadPart;
    // The division comes first on purpose: a partial sector at the end of the file is dropped, and
    // each whole sector counts with its user bytes alone.
    m_length = (m_fileSize - kHeaderBytes) / kSectorBytes * kUserBytes;
    if (!DetectMediaType()) {
        m_length = 0;
        Close();
        return E_FAIL;
    }
    m_position = 0;
    m_bufferedSector = -1;
    return S_OK;
}

// Looks for a known signature at the start of each of the first 1000 blocks, then makes that block
// position 0 by setting m_startSector and shortening m_length. It reads through Read, so m_file
// and m_length must already be set. On false, Open discards the length and closes the file.
bool CSrcCDXAStream::DetectMediaType() {
    m_position = 0;
    m_subtype = GUID_NULL;
    m_startSector = 0;
    m_bufferedSector = -1;
    std::vector<BYTE> block(kUserBytes);
    int blockIndex = 0;
    for (; blockIndex < 1000; ++blockIndex) {
        DWORD got = 0;
        // Blocks follow one another because Read advances m_position; m_startSector stays 0 during
        // the scan, so blockIndex is also the sector number.
        Read(block.data(), kUserBytes, FALSE, &got);
        if (got < kUserBytes) break;
        const BYTE* b = block.data();
        const LONGLONG skipped = static_cast<LONGLONG>(blockIndex) * kUserBytes;
        auto takeFrom = [&](const GUID& subtype) {
            m_subtype = subtype;
            m_startSector = blockIndex;
            m_length -= skipped;
            m_position = 0;
            m_bufferedSector = -1;
            return true;
        };
        // The RIFF size leaves out the 8 bytes of its own tag and size field, hence the 8 added to
        // the length below.
        if (std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0) {
            m_subtype = MEDIASUBTYPE_Avi;
            m_startSector = blockIndex;
            // The sectors before the AVI are not its data: a RIFF size larger
            // than what follows them (a cut-off file) must not stretch the
            // stream past the file's end.
            m_length = std::min<LONGLONG>(m_length - skipped, static_cast<LONGLONG>(ReadLe32(b + 4)) + 8);
            m_position = 0;
            m_bufferedSector = -1;
            return true;
        }
        if (std::memcmp(b, ".RMF", 4) == 0) return takeFrom(MEDIASUBTYPE_RealMedia);
        if (std::memcmp(b, "OggS", 4) == 0) return takeFrom(MEDIASUBTYPE_Ogg);
        if (b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3)
            return takeFrom(MEDIASUBTYPE_Matroska);
        if (b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA) {
            // Program stream: the sequence header decides between MPEG-1 and MPEG-2.
            m_startSector = blockIndex;
            // Start sector and length move together. The search below therefore reads from the
            // pack block again, and its limit still counts sectors from the start of the file.
            m_length -= skipped;
            m_bufferedSector = -1;
            m_position = 0;
            for (int search = blockIndex; search < 1000; ++search) {
                DWORD n = 0;
                if (FAILED(Read(block.data(), kUserBytes, FALSE, &n)) || n < kUserBytes) return false;
                // The bound keeps the seven bytes used from off onwards inside the block. A
                // sequence header split across two blocks is not seen.
                for (DWORD off = 0; off <= 2316; ++off) {
                    if (b[off] == 0 && b[off + 1] == 0 && b[off + 2] == 1 && b[off + 3] == 0xB3) {
                        // Width and height are two 12-bit numbers packed into three bytes: 16 01
                        // 20 gives 0x160 by 0x120, or 352 by 288, which still counts as MPEG-1. A
                        // picture of 480 by 576 is taken as MPEG-2.
                        const int width = (b[off + 4] << 4) | (b[off + 5] >> 4);
                        const int height = ((b[off + 5] & 0x0F) << 8) | b[off + 6];
                        m_subtype = (width > 384 || height > 288) ? MEDIASUBTYPE_MPEG2_PROGRAM
                                                                  : MEDIASUBTYPE_MPEG1System;
                        m_position = 0;
                        m_bufferedSector = -1;
                        return true;
                    }
                }
            }
            return false;
        }
    }
    // Nothing recognised in the sectors: the registered check bytes decide.
    m_position = 0;
    m_bufferedSector = -1;
    // No start sector was chosen, so the patterns are compared against the user data from the
    // first sector on.
    const bool found = DetectMediaTypeByCheckBytes(*this, m_subtype, nullptr);
    m_position = 0;
    return found;
}

// The end position is refused here, unlike in the other two streams, so an empty stream accepts no
// position at all.
HRESULT CSrcCDXAStream::SetPointer(LONGLONG position) {
    CAutoLock lock(&m_lock);
    if (position < 0 || position >= m_length) return S_FALSE;
    m_position = position;
    return S_OK;
}

// Maps stream positions to sectors and copies out their user bytes through a one-sector buffer, so
// small consecutive reads do not go back to the file each time.
HRESULT CSrcCDXAStream::Read(BYTE* buffer, DWORD bytes, BOOL, DWORD* read) {
    CAutoLock lock(&m_lock);
    DWORD done = 0;
    while (done < bytes && m_position < m_length && m_file != INVALID_HANDLE_VALUE) {
        // Assuming 2324 user bytes a sector and start sector 3, position 5000 falls in file sector
        // 5 at offset 352.
        const LONGLONG sector = m_position / kUserBytes + m_startSector;
        const DWORD offset = static_cast<DWORD>(m_position % kUserBytes);
        if (sector != m_bufferedSector) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                LARGE_INTEGER at;
                at.QuadPart = kHeaderBytes + sector * kSectorBytes;
                // Zeroed before each attempt, so a read that brings little or nothing does not
                // leave an earlier sector's bytes in the buffer.
                m_sector.fill(0);
                DWORD got = 0;
                if (SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN))
                    ReadFile(m_file, m_sector.data(), kSectorBytes, &got, nullptr);
                // Without EDC checking the first attempt is taken as it is. With it, a mismatch
                // causes a fresh read, and the third result is used whatever its EDC.
                if (!m_verifyEdc) break;
                // The EDC over the sector's data and its own EDC is 0 for a sound sector.
                if (ComputeEdc(m_sector.data() + 16, 2336) == 0) break;
            }
            m_bufferedSector = sector;
        }
        const DWORD n = static_cast<DWORD>(
            std::min<LONGLONG>({static_cast<LONGLONG>(bytes - done),
                                static_cast<LONGLONG>(kUserBytes - offset), m_length - m_position}));
        // The user data starts after 12 sync bytes, 4 header bytes and 8 subheader bytes.
        std::memcpy(buffer + done, m_sector.data() + 24 + offset, n);
        done += n;
        m_position += n;
    }
    if (read) *read = done;
    // A short read is reported as S_FALSE, not as a failure, so FAILED does not catch it;
    // DetectMediaType and ReadAt check the count as well.
    return done == bytes ? S_OK : S_FALSE;
}

LONGLONG CSrcCDXAStream::Size(LONGLONG* available) {
    CAutoLock lock(&m_lock);
    if (available) *available = m_length;
    return m_length;
}
