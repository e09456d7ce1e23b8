// In-band packets of live streams. The Ogg network source hands every Ogg
// packet that no output pin takes to the main window as message 9997, in a
// block from the process heap that the window owns and frees. A RIFF block of
// form "YSTM" carries online-content descriptors, banner pictures and live
// commands; descriptors are queued with the play position at which the main
// timer shows them.
//
// The block comes from the network: every chunk and sub-chunk must lie wholly
// inside it, its files are written only as "ystm://NAME" with a plain name
// into the process's private temporary folder, and a live command's
// descriptor address must be an http(s) address, fetched as a job.

#include "mainwnd/BaseWnd.h"

#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "mainwnd/RemoteControl.h"
#include "mainwnd/StreamPacket.h"
#include "platform/core/Files.h"
#include "platform/core/Memory.h"
#include "platform/text/TextConv.h"

#include <tinyxml.h>

#include <cstring>
#include <ctime>
#include <cwctype>

namespace mainwnd {

namespace {

// Builds the value byte by byte, so neither the alignment of p nor the host's byte order matters:
// 10 01 00 00 (hex) gives 272. The casts come before the shifts because a byte promoted to int
// could overflow at << 24.
uint32_t ReadLe32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// For text that is all blanks, a reaches b, the second loop does not run and the result is empty.
std::wstring Trimmed(std::wstring text) {
    size_t a = 0, b = text.size();
    while (a < b && std::iswspace(text[a])) ++a;
    while (b > a && std::iswspace(text[b - 1])) --b;
    return text.substr(a, b - a);
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    const size_t n = std::wcslen(prefix);
    // Keeps the indexing below within text; a text shorter than the prefix cannot match.
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
    return true;
}

} // namespace

// Accepts two layouts: the RIFF header at byte 0, or an 8-byte stamp with the header behind it.
// The minimum of 20 bytes is the longer layout (8 + 12), so no read here passes the end. On
// success firstChunk is where NextChunk must start.
bool ParseStreamBlock(const BYTE* block, size_t size, StreamBlock& out) {
    out = StreamBlock{};
    if (!block || size < 20) return false;
    if (std::memcmp(block, "RIFF", 4) == 0) {
        if (ReadLe32(block + 4) < size - 8 || std::memcmp(block + 8, "YSTM", 4) != 0) return false;
        out.firstChunk = 12;
        return true;
    }
    if (std::memcmp(block + 8, "RIFF", 4) == 0) {
        if (ReadLe32(block + 12) < size - 8 || std::memcmp(block + 16, "YSTM", 4) != 0) return false;
        int64_t stamp = 0;
        // Copied rather than read through a cast pointer, since the block need not be aligned for
        // a 64-bit read.
        std::memcpy(&stamp, block, sizeof stamp);
        out.stamp = stamp;
        out.firstChunk = 20;
        return true;
    }
    return false;
}

// Returns false only at the end of the data; a malformed chunk returns true with valid false. The
// offset is not moved for a malformed chunk, so a caller that went on looping would get the same
// one forever and must stop.
bool NextChunk(const BYTE* data, size_t size, size_t& offset, StreamChunk& chunk) {
    if (offset >= size) return false;
    chunk = StreamChunk{};
    chunk.valid = false;
    if (size - offset < 8) return true; // a header cut off: invalid
    std::memcpy(chunk.id, data + offset, 4);
    chunk.size = ReadLe32(data + offset + 4);
    const size_t dataStart = offset + 8;
    // Compared by subtraction because adding a huge size to the offset could wrap. At least 8
    // bytes remain here, so size - dataStart cannot go below zero.
    if (chunk.size > size - dataStart) return true; // runs past the block: invalid
    chunk.data = data + dataStart;
    chunk.valid = true;
    // Chunks start on even boundaries, so an odd size is followed by one pad byte: size 5 at
    // offset 12 has data from 20 to 24 and the next chunk at 26. A missing final pad puts offset
    // one past size, which the first test treats as the end.
    offset = dataStart + chunk.size + (chunk.size & 1);
    return true;
}

std::wstring StreamFileName(const std::wstring& rawName) {
    const std::wstring name = Trimmed(rawName);
    const std::wstring prefix = L"ystm://";
    if (name.compare(0, prefix.size(), prefix) != 0) return {};
    const std::wstring plain = name.substr(prefix.size());
    if (plain.empty() || plain == L"." || plain == L"..") return {};
    // SaveStreamFile appends the name to the folder path, so a separator in it could lead to
    // another directory.
    for (wchar_t c : plain)
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) return {};
    return plain;
}

// Expects an address without leading blanks, which HandleLiveCommand strips first; a blank in
// front would make all three tests fail.
bool IsFetchableKezUrl(const std::wstring& address) {
    return StartsWithNoCase(address, L"http://") || StartsWithNoCase(address, L"https://") ||
           StartsWithNoCase(address, L"www.");
}

std::wstring PacketTimeText() {
    return std::to_wstring(static_cast<uint32_t>(std::time(nullptr)));
}

} // namespace mainwnd

// wParam carries the block's size and lParam its address; ownership passes on with the call.
LRESULT CBaseWnd::OnStreamMetaPacketMessage(WPARAM wParam, LPARAM lParam) {
    return static_cast<LRESULT>(OnStreamMetaPacket(static_cast<size_t>(wParam), reinterpret_cast<BYTE*>(lParam)));
}

HRESULT CBaseWnd::OnStreamMetaPacket(size_t size, const BYTE* block) {
    // The block is ours from here on and goes back to the process heap on every path.
    struct Freer {
        const BYTE* block;
        ~Freer() { HeapFree(GetProcessHeap(), 0, const_cast<BYTE*>(block)); }
    } freer{block};
    // Taken once, so the pictures and the descriptor of one block share the same text even if the
    // second changes during the walk.
    const std::wstring timeText = mainwnd::PacketTimeText();
    mainwnd::StreamBlock form;
    if (!mainwnd::ParseStreamBlock(block, size, form)) return E_FAIL;
    std::wstring descriptor;
    size_t offset = form.firstChunk;
    mainwnd::StreamChunk chunk;
    // Chunks are handled in block order: pictures are written as they are met, but the descriptor
    // is queued only after the walk has ended without a malformed chunk.
    while (mainwnd::NextChunk(block, size, offset, chunk)) {
        if (!chunk.valid) return E_FAIL;
        if (std::memcmp(chunk.id, "KEZ ", 4) == 0) {
            const std::string text(reinterpret_cast<const char*>(chunk.data), chunk.size);
            // The packet's text is passed as an argument, not as the format, so percent signs in
            // it are not interpreted.
            Yul::TraceToReceiverA("%s", mainwnd::CopiedBytes(text.data(), text.size()).c_str());
            descriptor = Yul::MakeTempFileName(Yul::GetTempFolder().c_str());
            if (descriptor.empty()) return 0;
            HANDLE file = CreateFileW(descriptor.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) return 0;
            DWORD written = 0;
            WriteFile(file, chunk.data, chunk.size, &written, nullptr);
            CloseHandle(file);
        } else if (std::memcmp(chunk.id, "XML ", 4) == 0) {
            const std::string text = mainwnd::CopiedBytes(chunk.data, chunk.size);
            Yul::TraceToReceiverA("%s", text.c_str());
            // A command settles the whole block: its result is returned and later chunks are not
            // read.
            return HandleLiveCommand(text, form.stamp);
        } else if (std::memcmp(chunk.id, "LIST", 4) == 0 && chunk.size >= 4 &&
                   (std::memcmp(chunk.data, "IMG ", 4) == 0 || std::memcmp(chunk.data, "SWF ", 4) == 0)) {
            // Skips the 4-byte list type; the size test above keeps the subtraction from wrapping.
            // A list of exactly 4 bytes leaves no sub-chunks, so saving fails and the block is
            // rejected.
            if (!SaveStreamFile(chunk.data + 4, chunk.size - 4, timeText)) return E_FAIL;
        }
    }
    if (descriptor.empty()) return E_FAIL;
    // Without a positive stamp the descriptor is due at the current play position.
    QueueLiveKez(descriptor, form.stamp > 0 ? form.stamp : GraphPosition(), 1, timeText);
    return 0;
}

// Expects an XML root with a LiveCMD child whose Type selects the action. Returns E_FAIL for
// unusable XML or a refused address, and 1 for a type it does not know.
HRESULT CBaseWnd::HandleLiveCommand(const std::string& xmlText, LONGLONG stamp) {
    TiXmlDocument xml;
    xml.Parse(xmlText.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (xml.Error()) return E_FAIL;
    TiXmlElement* root = xml.FirstChildElement("XML");
    TiXmlElement* command = root ? root->FirstChildElement("LiveCMD") : nullptr;
    if (!command) return E_FAIL;
    const char* typeText = command->Attribute("Type");
    // Attribute gives null when Type is absent, and a std::string must not be built from null.
    const std::string type = typeText ? typeText : "";
    if (type == "kez") {
        TiXmlElement* url = command->FirstChildElement("KezURL");
        if (!url) return 0;
        const char* urlText = url->GetText();
        std::wstring address = vek::text::Utf8ToWide(urlText ? urlText : "");
        while (!address.empty() && std::iswspace(address.front())) address.erase(address.begin());
        while (!address.empty() && std::iswspace(address.back())) address.pop_back();
        // Only a web address is fetched; anything else would name a local
        // file, which the descriptor display would read and then delete.
        if (!mainwnd::IsFetchableKezUrl(address)) return E_FAIL;
        if (address.compare(0, 4, L"www.") == 0 || address.compare(0, 4, L"WWW.") == 0) address = L"http://" + address;
        const std::wstring target = Yul::MakeTempFileName(Yul::GetTempFolder().c_str());
        if (target.empty()) return 0;
        int job = 0;
        // Fixed before the download starts, so the time spent fetching does not shift the moment
        // of display.
        const LONGLONG position = stamp > 0 ? stamp : GraphPosition();
        if (!Yul::HttpGetFile(address.c_str(), target.c_str(), m_hWnd, &job, FALSE, GetVersionText().c_str(),
                              -1, TRUE, nullptr, nullptr, nullptr, Yul::kDocumentDownloadLimit)) {
            // Not started: queued as a failed download is (showing it fails).
            QueueLiveKez(target, position, 1, mainwnd::PacketTimeText());
            return 0;
        }
        // Keyed by the job number, which comes back in wParam of OnHttpGetFileComplete; only then
        // does the descriptor enter m_listLiveKez.
        m_pendingKezDownloads[job] = LiveKezInfo{target, position, 1, mainwnd::PacketTimeText()};
        return 0;
    }
    if (type == "null") {
        m_listLiveKez.clear();
        // Descriptors still being fetched are cancelled too.
        for (const auto& [job, info] : m_pendingKezDownloads) m_cancelledKezDownloads[job] = info.path;
        // Must follow the copying above: the cancelled map now holds each path, so that
        // OnHttpGetFileComplete deletes the file instead of queueing it.
        m_pendingKezDownloads.clear();
        if (m_liveDescriptorAdFetch) m_liveDescriptorAdFetch->Cancel();
        m_liveDescriptorAdFetch.reset();
        RemoveOpenBanners();
        return 0;
    }
    return 1;
}

// Offers the finished job to each possible owner in turn: the Lumo download, cancelled
// descriptors, pending descriptors, then the general handler. A pending descriptor is queued
// whatever lParam says.
LRESULT CBaseWnd::OnHttpGetFileComplete(WPARAM wParam, LPARAM lParam) {
    if (TakeLumoDownloadDone(static_cast<int>(wParam), lParam != 0)) return 0;
    if (auto cancelled = m_cancelledKezDownloads.find(static_cast<int>(wParam));
        cancelled != m_cancelledKezDownloads.end()) {
        DeleteFileW(cancelled->second.c_str());
        m_cancelledKezDownloads.erase(cancelled);
        return 0;
    }
    auto it = m_pendingKezDownloads.find(static_cast<int>(wParam));
    if (it != m_pendingKezDownloads.end()) {
        // Copied out first, because erasing the entry destroys it.
        LiveKezInfo info = it->second;
        m_pendingKezDownloads.erase(it);
        QueueLiveKez(info.path, info.position, info.rewriteImages, info.timeText);
        return 0;
    }
    return OnHttpDownloadDone(wParam, lParam);
}

// Collects NAME and DATA in whichever order they come, the last one winning if repeated, and
// writes only after the whole list has proved well formed. fileData points into the caller's
// block, which must outlive the call.
bool CBaseWnd::SaveStreamFile(const BYTE* data, size_t size, const std::wstring& timeText) {
    std::wstring name;
    const BYTE* fileData = nullptr;
    size_t fileSize = 0;
    bool haveData = false;
    size_t offset = 0;
    mainwnd::StreamChunk sub;
    while (mainwnd::NextChunk(data, size, offset, sub)) {
        if (!sub.valid) return false;
        if (std::memcmp(sub.id, "NAME", 4) == 0) {
            name = mainwnd::CopiedUtf16Text(sub.data, sub.size);
        } else if (std::memcmp(sub.id, "DATA", 4) == 0) {
            fileData = sub.data;
            fileSize = sub.size;
            haveData = true;
        }
    }
    if (name.empty() || !haveData || fileSize == 0) return false;
    const std::wstring plain = mainwnd::StreamFileName(name);
    const std::wstring folder = Yul::GetTempFolder();
    if (plain.empty() || folder.empty()) return false;
    // The time text in front keeps equal names from different seconds apart: "5000" and "a.png"
    // give "5000a.png". Within the same second, CREATE_ALWAYS replaces the earlier file.
    const std::wstring path = folder + timeText + plain;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // The cast loses nothing, since fileSize comes from a 32-bit chunk field.
    const BOOL ok = WriteFile(file, fileData, static_cast<DWORD>(fileSize), &written, nullptr);
    CloseHandle(file);
    return ok && written == fileSize;
}

// Appends in order of arrival; the list is not sorted by position.
void CBaseWnd::QueueLiveKez(const std::wstring& path, LONGLONG position, int flag, const std::wstring& timeText) {
    m_listLiveKez.push_back(LiveKezInfo{path, position, flag, timeText});
}

HRESULT CBaseWnd::ShowScheduledDescriptor(const std::wstring& path, LONGLONG position, int flag,
                                          const std::wstring& timeText) {
    Yul::TraceToReceiver(L"LIVEAD LiveKezShow");
    // Runs before the deletion below, because the banners are read from this file.
    const HRESULT result = ShowDescriptorBanners(path, position, flag, timeText);
    // The descriptor files are ours (written or fetched into the private
    // temporary folder); nothing else is deleted.
    const std::wstring folder = Yul::GetTempFolder();
    // An empty folder would match every path as a prefix, so it is ruled out before the
    // comparison.
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) DeleteFileW(path.c_str());
    return result;
}
