#pragma once
// Mobile-TV (T-DMB) ensembles found by the last channel scan and the planned
// timed recordings. Both records are stored byte for byte as REG_BINARY values,
// so their layouts are fixed (little-endian, offsets checked below).

#include "platform/core/WinTypes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the stored records are little-endian");

struct tDMB_ServiceInfo {
    BYTE reserved[4]; // filled by the receiver, not used here
    int32_t nServiceId;
    int16_t nServiceType; // 0 audio (radio), 1 video (TV)
    int16_t nSubChannel;
    char szLabel[20]; // ANSI code page, zero-terminated when shorter
};
static_assert(sizeof(tDMB_ServiceInfo) == 32);
static_assert(offsetof(tDMB_ServiceInfo, nServiceId) == 4 && offsetof(tDMB_ServiceInfo, nServiceType) == 8 &&
              offsetof(tDMB_ServiceInfo, nSubChannel) == 10 && offsetof(tDMB_ServiceInfo, szLabel) == 12);

struct tDMB_EnsembleInfo {
    int32_t nBaseNumber;    // 0 ends the stored list
    uint16_t nServiceCount; // the record has room for 10
    BYTE reserved[2];
    int32_t nEnsembleKey; // a scan result with key 0 is dropped
    char szLabel[20];
    tDMB_ServiceInfo services[10];

    // The number of service slots that hold services (at most 10).
    int ServiceCount() const { return nServiceCount < 10 ? nServiceCount : 10; }
};
static_assert(sizeof(tDMB_EnsembleInfo) == 352);
static_assert(offsetof(tDMB_EnsembleInfo, nServiceCount) == 4 &&
              offsetof(tDMB_EnsembleInfo, nEnsembleKey) == 8 && offsetof(tDMB_EnsembleInfo, szLabel) == 12 &&
              offsetof(tDMB_EnsembleInfo, services) == 32);

struct SDMB_TimerRecordInfo {
    int32_t nEnsembleKey; // 0 ends the stored list
    int32_t nServiceId;
    int16_t nServiceType;
    char szLabel[22];
    int64_t llStart; // seconds since 1970-01-01 00:00 UTC
    int64_t llEnd;
};
static_assert(sizeof(SDMB_TimerRecordInfo) == 48);
static_assert(offsetof(SDMB_TimerRecordInfo, nServiceId) == 4 &&
              offsetof(SDMB_TimerRecordInfo, nServiceType) == 8 &&
              offsetof(SDMB_TimerRecordInfo, szLabel) == 10 &&
              offsetof(SDMB_TimerRecordInfo, llStart) == 32 && offsetof(SDMB_TimerRecordInfo, llEnd) == 40);

// One row of a channel list for menus and dialogs.
struct SDMB_ChannelInfo {
    int nReceiver = 0;
    int nEnsembleKey = 0;
    int nServiceId = 0;
    int16_t nServiceType = 0;
    std::wstring sTitle; // " [ensemble] service"
    std::wstring sExtra; // left empty
};

// A label field as text: the bytes up to the first zero (or the whole field),
// converted from the ANSI code page.
std::wstring DmbLabelText(const char* field, size_t size);

class CDMBEnsembleList {
public:
    std::list<tDMB_EnsembleInfo>& Records() { return records_; }
    const std::list<tDMB_EnsembleInfo>& Records() const { return records_; }
    void DeleteAllRecords() { records_.clear(); }

    void Load();
    void Save() const;
    // Rescans with the receiver of `kind` (re-detected when not ready; written
    // back, 0 when none) over the frequencies whose bits are set in `mask`.
    // Returns the number of ensembles found.
    int Scan(int& kind, DWORD mask);

    const tDMB_EnsembleInfo* FindEnsemble(int ensembleKey, int serviceId,
                                          const tDMB_ServiceInfo** service = nullptr) const;
    int GetTuningNumber(int ensembleKey, int serviceId) const;
    int BuildChannelList(std::vector<SDMB_ChannelInfo>& out, int receiver, int serviceType) const;

private:
    std::list<tDMB_EnsembleInfo> records_;
};

class CDMBTimerRecordList {
public:
    std::list<SDMB_TimerRecordInfo>& Records() { return records_; }
    const std::list<SDMB_TimerRecordInfo>& Records() const { return records_; }
    void DeleteAllRecords() { records_.clear(); }

    void Load();
    void Save() const;
    // The first recording with start <= t <= end.
    const SDMB_TimerRecordInfo* FindAt(int64_t t) const;
    // The first recording that starts before `end` and ends after `start`.
    const SDMB_TimerRecordInfo* FindOverlap(int64_t start, int64_t end) const;

private:
    std::list<SDMB_TimerRecordInfo> records_;
};

// The T-DMB Band III frequencies in Hz; bit k of a scan mask selects entry k.
inline constexpr DWORD kDmbFrequencies[21] = {
    175280000, 177008000, 178736000, 181280000, 183008000, 184736000, 187280000,
    189008000, 190736000, 193280000, 195008000, 196736000, 199280000, 201008000,
    202736000, 205280000, 207008000, 208736000, 211280000, 213008000, 214736000};
inline constexpr int kMaxStoredDmbRecords = 100;
