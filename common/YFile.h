#pragma once
// A small byte-stream interface (open by name, read, seek, tell, size, close)
// and its local-file implementation. Every call blocks; results are the
// failure values listed, nothing is thrown.

#include "platform/core/WinTypes.h"

#include <memory>
#include <string>

class YFileBase {
public:
    virtual ~YFileBase() = default;
    // A new, unopened object of the same kind; null when the kind cannot be cloned.
    virtual std::unique_ptr<YFileBase> Clone() const = 0;
    virtual int Open(const std::wstring& name) = 0;    // 1 or 0
    virtual DWORD Read(void* buffer, DWORD count) = 0; // bytes read, 0 on failure
    virtual LONGLONG Seek(LONGLONG position) = 0;      // from the start; the new position or -1
    virtual int IsSeekable() = 0;
    // Nonzero when the data at the position is not there yet and is being
    // fetched; 0 when it can be read now.
    virtual int RequestPosition(LONGLONG position) = 0;
    virtual LONGLONG Tell() = 0;
    virtual LONGLONG GetSize() = 0;
    virtual int Close() = 0;

    // The path of the open file (local files only); empty while nothing is open.
    std::wstring name;
};

class YFile : public YFileBase {
public:
    YFile() = default;
    ~YFile() override;
    YFile(const YFile&) = delete;
    YFile& operator=(const YFile&) = delete;

    std::unique_ptr<YFileBase> Clone() const override;
    // Opens an existing file for reading; others may read, write and delete it meanwhile.
    int Open(const std::wstring& path) override;
    DWORD Read(void* buffer, DWORD count) override;
    LONGLONG Seek(LONGLONG position) override;
    int IsSeekable() override { return 1; }
    int RequestPosition(LONGLONG) override { return 0; }
    // -1 while closed.
    LONGLONG Tell() override;
    // 0 while closed.
    LONGLONG GetSize() override;
    // 1 when nothing is open.
    int Close() override;

private:
    HANDLE file_ = nullptr;
};
