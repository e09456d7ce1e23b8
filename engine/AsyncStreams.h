#pragma once
// Byte streams behind the engine's own asynchronous reader: a plain file,
// one track of an audio CD presented as a WAVE file, and a video CD file
// (RIFF "CDXA" of raw sectors) presented as the user data of its sectors.
//
// Every stream keeps a re-entrant lock, taken by Lock/Unlock and by Read, so
// that the reader's queued and synchronous reads never interleave on it.

#include "common/OpticalDrive.h"
#include "platform/dshow/Streams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAsyncStream {
public:
    virtual ~CAsyncStream() = default;
    // S_FALSE when the position is refused.
    virtual HRESULT SetPointer(LONGLONG position) = 0;
    // Reads from the current position and advances it by *read.
    virtual HRESULT Read(BYTE* buffer, DWORD bytes, BOOL aligned, DWORD* read) = 0;
    virtual LONGLONG Size(LONGLONG* available = nullptr) = 0;
    virtual DWORD Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// The registered file-type check bytes: the subtype of the first subkey of
// HKEY_CLASSES_ROOT "Media Type\{MEDIATYPE_Stream}" one of whose values matches
// the stream. GUID_NULL (and false) when none does.
bool DetectMediaTypeByCheckBytes(CAsyncStream& stream, GUID& subtype, const GUID* skip);
// One check-bytes value ("offset,length,mask,value[,...]") against the stream.
bool MatchCheckBytesValue(CAsyncStream& stream, const std::wstring& value);

class CSrcFileStream : public CAsyncStream {
public:
    CSrcFileStream() = default;
    ~CSrcFileStream() override;
    // E_FAIL when the file cannot be opened; S_OK also when no subtype is found.
    HRESULT Open(const wchar_t* path);
    const GUID& MediaSubtype() const { return m_subtype; }

    HRESULT SetPointer(LONGLONG position) override;
    HRESULT Read(BYTE* buffer, DWORD bytes, BOOL aligned, DWORD* read) override;
    LONGLONG Size(LONGLONG* available = nullptr) override;
    DWORD Alignment() override { return 1; }
    void Lock() override { m_lock.Lock(); }
    void Unlock() override { m_lock.Unlock(); }

private:
    CCritSec m_lock;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    LONGLONG m_size = 0;
    GUID m_subtype = GUID_NULL;
};

// ---- audio CD ----

class CSrcCDDAStream : public CAsyncStream {
public:
    static constexpr DWORD kSectorBytes = 2352;
    static constexpr DWORD kHeaderBytes = 44;

    CSrcCDDAStream();
    ~CSrcCDDAStream() override;
    // A track is named "<device>/TrackNN.cda" ("/dev/sr0/Track03.cda"). E_FAIL
    // for a name without ".cda" after a device folder; S_OK otherwise, also
    // when the track cannot be read (the stream then is the empty header).
    HRESULT Open(const wchar_t* path);
    bool IsTrackOpen() const { return m_device != nullptr; }
    const std::string& DevicePath() const { return m_devicePath; }
    int TrackNumber() const { return m_track; }
    LONGLONG FirstBlock() const { return m_firstBlock; }
    LONGLONG EndBlock() const { return m_endBlock; }
    const BYTE* Header() const { return m_header.data(); }

    HRESULT SetPointer(LONGLONG position) override;
    // A sector the drive cannot read is delivered as silence and the read
    // reports the error.
    HRESULT Read(BYTE* buffer, DWORD bytes, BOOL aligned, DWORD* read) override;
    LONGLONG Size(LONGLONG* available = nullptr) override;
    DWORD Alignment() override { return 1; }
    void Lock() override { m_lock.Lock(); }
    void Unlock() override { m_lock.Unlock(); }

private:
    void FillHeader();

    CCritSec m_lock;
    std::unique_ptr<CdAudioDevice> m_device;
    std::string m_devicePath;
    int m_track = 0;
    CdToc m_toc;
    LONGLONG m_firstBlock = 0;
    LONGLONG m_endBlock = 0;
    LONGLONG m_dataLength = 0;
    LONGLONG m_position = 0;
    LONGLONG m_lastBadSector = -1; // traced once however often it is read
    std::array<BYTE, kHeaderBytes> m_header{};
};

// ---- video CD ----

class CSrcCDXAStream : public CAsyncStream {
public:
    static constexpr DWORD kSectorBytes = 2352;
    static constexpr DWORD kUserBytes = 2324;
    static constexpr DWORD kHeaderBytes = 44;

    CSrcCDXAStream() = default;
    ~CSrcCDXAStream() override;
    // E_FAIL when the file cannot be opened, is no CDXA file or holds nothing
    // that can be recognised.
    HRESULT Open(const wchar_t* path);
    const GUID& MediaSubtype() const { return m_subtype; }
    LONGLONG StartSector() const { return m_startSector; }
    void SetEdcVerification(bool on) { m_verifyEdc = on; }

    HRESULT SetPointer(LONGLONG position) override;
    HRESULT Read(BYTE* buffer, DWORD bytes, BOOL aligned, DWORD* read) override;
    LONGLONG Size(LONGLONG* available = nullptr) override;
    DWORD Alignment() override { return 1; }
    void Lock() override { m_lock.Lock(); }
    void Unlock() override { m_lock.Unlock(); }

    // The CD-ROM error detection code over the bytes.
    static uint32_t ComputeEdc(const BYTE* data, size_t length);

private:
    bool DetectMediaType();
    void Close();

    CCritSec m_lock;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    LONGLONG m_fileSize = 0;
    LONGLONG m_length = 0;
    LONGLONG m_startSector = 0;
    LONGLONG m_bufferedSector = -1;
    LONGLONG m_position = 0;
    std::array<BYTE, kSectorBytes> m_sector{};
    bool m_verifyEdc = false;
    GUID m_subtype = GUID_NULL;
};
