/*
 * Gets a text report about a media file from the MediaInfo library, loaded at run time, and offers
 * helpers that split and tidy the report's lines. Report objects share one Binding with the
 * module, its functions and a count of users; the constructor takes a share, the destructor
 * returns it, and the last one out unloads the library. Without a handle, Open does nothing and
 * Inform gives empty text, so callers need no separate check. Open has to precede Inform, while
 * the line helpers need no handle.
 */
#include "dialogs/MediaFileReport.h"

#include "platform/core/Module.h"

#include <mutex>

namespace media_file_report {

using NewFn = void* (*)();
using DeleteFn = void (*)(void*);
using OpenFn = size_t (*)(void*, const wchar_t*, int);
using InformFn = const wchar_t* (*)(void*, size_t, size_t);
using CloseFn = void (*)(void*, size_t);

// Every export the binding needs; a library that lacks one is not used.
const char* const kExports[] = {"MediaInfo_New",
                                "MediaInfoList_New",
                                "MediaInfo_Delete",
                                "MediaInfoList_Delete",
                                "MediaInfo_Open",
                                "MediaInfoList_Open",
                                "MediaInfo_Open_Buffer_Init",
                                "MediaInfo_Open_Buffer_Continue",
                                "MediaInfo_Open_Buffer_Continue_GoTo_Get",
                                "MediaInfo_Open_Buffer_Finalize",
                                "MediaInfo_Open_NextPacket",
                                "MediaInfo_Close",
                                "MediaInfoList_Close",
                                "MediaInfo_Inform",
                                "MediaInfoList_Inform",
                                "MediaInfo_GetI",
                                "MediaInfoList_GetI",
                                "MediaInfo_Get",
                                "MediaInfoList_Get",
                                "MediaInfo_Output_Buffer_Get",
                                "MediaInfo_Output_Buffer_GetI",
                                "MediaInfo_Option",
                                "MediaInfoList_Option",
                                "MediaInfo_State_Get",
                                "MediaInfoList_State_Get",
                                "MediaInfo_Count_Get",
                                "MediaInfoList_Count_Get",
                                "MediaInfoList_Count_Get_Files"};

// The function pointers are valid only while users is above 0. The lock covers loading, counting
// and the name; calls through the pointers go without it, because a report object with a handle
// holds a share that keeps the module loaded.
struct Binding {
    std::mutex lock;
    std::wstring libraryName = L"MediaInfo.dll";
    HMODULE module = nullptr;
    int users = 0;
    NewFn listNew = nullptr;
    DeleteFn listDelete = nullptr;
    OpenFn listOpen = nullptr;
    InformFn listInform = nullptr;
    CloseFn listClose = nullptr;
};

Binding& TheBinding() {
    // Built on first use, and C++ makes that initialisation happen once even when threads race for
    // it.
    static Binding binding;
    return binding;
}

// Loads and binds the library when no report object holds it; true with one
// more user counted.
bool Acquire() {
    Binding& b = TheBinding();
    std::lock_guard<std::mutex> guard(b.lock);
    if (b.users > 0) {
        ++b.users;
        return true;
    }
    HMODULE module = LoadLibraryW(b.libraryName.c_str());
    if (!module) return false;
    // Exports are checked before anything is stored, so a failure leaves the binding unchanged
    // with 0 users and the next report object tries the load again.
    for (const char* name : kExports)
        if (!GetProcAddress(module, name)) {
            FreeLibrary(module);
            return false;
        }
    b.module = module;
    b.listNew = reinterpret_cast<NewFn>(GetProcAddress(module, "MediaInfoList_New"));
    b.listDelete = reinterpret_cast<DeleteFn>(GetProcAddress(module, "MediaInfoList_Delete"));
    b.listOpen = reinterpret_cast<OpenFn>(GetProcAddress(module, "MediaInfoList_Open"));
    b.listInform = reinterpret_cast<InformFn>(GetProcAddress(module, "MediaInfoList_Inform"));
    b.listClose = reinterpret_cast<CloseFn>(GetProcAddress(module, "MediaInfoList_Close"));
    b.users = 1;
    return true;
}

void Release() {
    Binding& b = TheBinding();
    std::lock_guard<std::mutex> guard(b.lock);
    // With 2 users the count drops to 1 and the module stays; with 1 it drops to 0 and the module
    // is freed. A call at 0 does nothing.
    if (b.users == 0 || --b.users > 0) return;
    FreeLibrary(b.module);
    b.module = nullptr;
}

} // namespace media_file_report

MediaFileReport::MediaFileReport()
    : m_sections{L"General", L"Video", L"Audio", L"Text", L"Other", L"Image", L"Menu"} {
    if (!media_file_report::Acquire()) return;
    try {
        m_handle = media_file_report::TheBinding().listNew();
    } catch (...) {
        m_handle = nullptr;
    }
    // The share goes back at once when no list was made, so a non-null handle stands for exactly
    // one counted user, which is what the destructor relies on.
    if (!m_handle) media_file_report::Release();
}

MediaFileReport::~MediaFileReport() {
    if (!m_handle) return;
    auto& b = media_file_report::TheBinding();
    // Exceptions end here because one leaving a destructor would terminate the program, and the
    // share below must be returned either way.
    try {
        // The index -1 stands for all files in the list; closing comes before the list itself is
        // deleted.
        b.listClose(m_handle, static_cast<size_t>(-1));
        b.listDelete(m_handle);
    } catch (...) {
    }
    media_file_report::Release();
}

void MediaFileReport::Open(const std::wstring& path) {
    if (!m_handle) return;
    try {
        // The library's result is dropped, so a file that could not be opened shows only in what
        // Inform returns.
        media_file_report::TheBinding().listOpen(m_handle, path.c_str(), 0);
    } catch (...) {
    }
}

std::wstring MediaFileReport::Inform() {
    if (!m_handle) return std::wstring();
    try {
        const wchar_t* text = media_file_report::TheBinding().listInform(m_handle, static_cast<size_t>(-1), 0);
        // The text is copied because the buffer belongs to the library; null becomes an empty
        // string.
        return text ? std::wstring(text) : std::wstring();
    } catch (...) {
        return std::wstring();
    }
}

bool MediaFileReport::IsSectionLine(const std::wstring& line) const {
    // The match is a case-sensitive prefix test, so "Audio #2" counts as a section line, while an
    // empty line or "Vid" does not.
    for (const std::wstring& name : m_sections)
        if (line.compare(0, name.size(), name) == 0) return true;
    return false;
}

std::wstring MediaFileReport::TrimBeforeColon(const std::wstring& line) {
    const size_t colon = line.find(L':');
    // Only the first colon matters, so colons inside the value stay as they are. A line with no
    // colon, or no space right before it, comes back unchanged.
    if (colon == std::wstring::npos || colon == 0 || line[colon - 1] != L' ') return line;
    size_t start = colon;
    while (start > 0 && line[start - 1] == L' ') --start;
    // For "Format   : AVC" the colon is at 9 and start walks back to 6, giving "Format : AVC".
    return line.substr(0, start) + L" " + line.substr(colon);
}

std::wstring MediaFileReport::ShortenCompleteName(const std::wstring& line) {
    if (line.rfind(L"Complete name", 0) != 0) return line;
    const size_t colon = line.find(L':');
    if (colon == std::wstring::npos) return line;
    // Keeps the label, the colon and one character after it. For a line that ends at the colon,
    // colon + 2 would pass the end and substr would throw, so the size caps it.
    const size_t keep = std::min(line.size(), colon + 2);
    const std::wstring path = line.substr(keep);
    const size_t slash = path.find_last_of(L"/\\");
    // "Complete name : C:\clips\a.mkv" keeps 16 characters and cuts the path after its last
    // separator, giving "Complete name : a.mkv".
    return line.substr(0, keep) + (slash == std::wstring::npos ? path : path.substr(slash + 1));
}

std::vector<std::wstring> MediaFileReport::SplitLines(const std::wstring& report) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t lf = report.find(L'\n'); lf != std::wstring::npos; lf = report.find(L'\n', start)) {
        size_t end = lf;
        // Testing end against start keeps the look back inside the current line, also for a line
        // feed at index 0. "A\r\n\r\nB\n" gives "A", an empty line and "B".
        if (end > start && report[end - 1] == L'\r') --end;
        lines.push_back(report.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

void MediaFileReport::SetLibraryNameForTesting(const std::wstring& name) {
    auto& b = media_file_report::TheBinding();
    std::lock_guard<std::mutex> guard(b.lock);
    // Acquire reads the name only when it loads the library, so a change has no effect while a
    // report object still holds it.
    b.libraryName = name;
}
