/*
 * Stores ensembles and timed recordings as numbered, fixed-size binary registry values and answers
 * queries over the lists in memory. Both lists share LoadRecords and SaveRecords, which agree on a
 * zero record as the end mark. Scan refills the ensemble list through the receiver functions in
 * AppSeams, and tuning numbers and channel rows are derived from what the list holds. Scan does
 * not save, so keeping its result takes a call of Save.
 */
#include "app/DmbLists.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "common/RegistryFunctions.h"
#include "common/TextConversions.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads a family of fixed-size records: a missing index is skipped, a value of
// another size counts as a zero record, and a zero first field ends the list.
template <class Record> void LoadRecords(std::list<Record>& records, const wchar_t* format) {
    records.clear();
    for (int i = 0; i < kMaxStoredDmbRecords; ++i) {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (!Yul::RegReadBinary(HKEY_CURRENT_USER, kOptionKey, Yul::FormatText(format, i), &data, &size))
            continue;
        Record record;
        std::memset(&record, 0, sizeof record);
        // A size mismatch leaves the record all zero, and the test below then ends the list, so
        // the records after it are not read.
        if (size == sizeof record) std::memcpy(&record, data, sizeof record);
        std::free(data);
        int32_t first = 0;
        // The end test looks only at the first four bytes, so a Record type must begin with a
        // 32-bit field that is non-zero in each real record.
        std::memcpy(&first, &record, sizeof first);
        if (first == 0) break;
        records.push_back(record);
    }
}

bool WriteBinary(const std::wstring& name, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS &&
        RegCreateKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(key, name.c_str(), 0, REG_BINARY, static_cast<const BYTE*>(data), size) ==
                    ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

template <class Record> void SaveRecords(const std::list<Record>& records, const wchar_t* format) {
    int i = 0;
    for (const Record& record : records) {
        if (i >= kMaxStoredDmbRecords) break;
        WriteBinary(Yul::FormatText(format, i), &record, sizeof record);
        ++i;
    }
    // The end mark goes after the last record, so a shorter list hides older values behind it: 3
    // records take indices 0 to 2, and 3 is zero. A full list puts the mark at
    // kMaxStoredDmbRecords, an index LoadRecords does not read.
    Record zero;
    std::memset(&zero, 0, sizeof zero);
    WriteBinary(Yul::FormatText(format, i), &zero, sizeof zero);
}

void TrimTrailingSpace(std::wstring& text) {
    while (!text.empty() && Yul::IsTrimSpace(text.back()))
        text.pop_back();
}

} // namespace

std::wstring DmbLabelText(const char* field, size_t size) {
    // A label that fills its whole field has no terminating zero, so the length is bounded by the
    // field's size.
    const size_t length = strnlen(field, size);
    return vek::text::CodePageToWide(CP_ACP, std::string_view(field, length));
}

// ------------------------------------------------------------ ensembles

void CDMBEnsembleList::Load() {
    LoadRecords(records_, L"_DMBENSEMBLE%03d");
}
void CDMBEnsembleList::Save() const {
    SaveRecords(records_, L"_DMBENSEMBLE%03d");
}

int CDMBEnsembleList::Scan(int& kind, DWORD mask) {
    DeleteAllRecords();
    std::vector<DWORD> frequencies;
    // Bit n of the mask selects kDmbFrequencies[n]; mask 5 scans entries 0 and 2.
    for (int bit = 0; bit < 21; ++bit)
        if (mask & (1u << bit)) frequencies.push_back(kDmbFrequencies[bit]);

    const vek::app::AppSeams& seams = vek::app::Seams();
    auto netReady = [&] { return seams.checkNetDmbReceiver && seams.checkNetDmbReceiver() == 0; };
    auto usbReady = [&] { return seams.checkUsbDmbReceiver && seams.checkUsbDmbReceiver() == 0; };
    // The kind asked for is kept if its receiver is ready; otherwise the network receiver is
    // preferred to USB. The caller reads the choice, or 0 for none, back from kind.
    if (!((kind == 1 && netReady()) || (kind == 2 && usbReady()))) {
        if (netReady())
            kind = 1;
        else if (usbReady())
            kind = 2;
        else
            kind = 0;
    }
    if (kind == 1 && seams.scanNetDmbEnsembles && !frequencies.empty())
        seams.scanNetDmbEnsembles(frequencies, *this);
    else if (kind == 2 && seams.getEnsembleInfo && !frequencies.empty())
        seams.getEnsembleInfo(frequencies, *this);
    return static_cast<int>(records_.size());
}

// Only the first ensemble with the key is searched. A non-null return with a null service means
// the ensemble is known but the service is not in it.
const tDMB_EnsembleInfo* CDMBEnsembleList::FindEnsemble(int ensembleKey, int serviceId,
                                                        const tDMB_ServiceInfo** service) const {
    for (const tDMB_EnsembleInfo& e : records_) {
        if (e.nEnsembleKey != ensembleKey) continue;
        if (service) {
            *service = nullptr;
            for (int k = 0; k < e.ServiceCount(); ++k) {
                if (e.services[k].nServiceId == serviceId) {
                    *service = &e.services[k];
                    break;
                }
            }
        }
        return &e;
    }
    if (service) *service = nullptr;
    return nullptr;
}

// Type 0 numbers lie 500 above those of type 1: base 1000 and sub-channel 5 give 1505 for type 0
// and 1005 for type 1. Another type, or an unknown ensemble or service, gives 0.
int CDMBEnsembleList::GetTuningNumber(int ensembleKey, int serviceId) const {
    const tDMB_ServiceInfo* service = nullptr;
    const tDMB_EnsembleInfo* e = FindEnsemble(ensembleKey, serviceId, &service);
    if (!e || !service || (service->nServiceType != 0 && service->nServiceType != 1)) return 0;
    return e->nBaseNumber + service->nSubChannel + (service->nServiceType == 0 ? 500 : 0);
}

int CDMBEnsembleList::BuildChannelList(std::vector<SDMB_ChannelInfo>& out, int receiver,
                                       int serviceType) const {
    out.clear();
    for (const tDMB_EnsembleInfo& e : records_) {
        for (int k = 0; k < e.ServiceCount(); ++k) {
            const tDMB_ServiceInfo& s = e.services[k];
            // A serviceType of -1 asks for types 0 and 1 together; any other value must match
            // exactly.
            const bool wanted = s.nServiceType == serviceType ||
                                (serviceType == -1 && (s.nServiceType == 0 || s.nServiceType == 1));
            if (!wanted) continue;
            std::wstring ensemble = DmbLabelText(e.szLabel, sizeof e.szLabel);
            std::wstring label = DmbLabelText(s.szLabel, sizeof s.szLabel);
            // Trimming comes before the comparison below, which would miss a label padded with
            // blanks.
            TrimTrailingSpace(ensemble);
            TrimTrailingSpace(label);
            if (label == L"NBEEN TTI ETRI") continue;
            SDMB_ChannelInfo row;
            row.nReceiver = receiver;
            row.nEnsembleKey = e.nEnsembleKey;
            row.nServiceId = s.nServiceId;
            row.nServiceType = s.nServiceType;
            row.sTitle = L" [" + ensemble + L"] " + label;
            out.push_back(std::move(row));
        }
    }
    return static_cast<int>(out.size());
}

// ------------------------------------------------------------ timed recordings

void CDMBTimerRecordList::Load() {
    LoadRecords(records_, L"_DMBTIMERREC%03d");
}
void CDMBTimerRecordList::Save() const {
    SaveRecords(records_, L"_DMBTIMERREC%03d");
}

// Both ends count, unlike in FindOverlap: a recording from 100 to 200 is still found at 200. If
// several match, the first in list order is returned.
const SDMB_TimerRecordInfo* CDMBTimerRecordList::FindAt(int64_t t) const {
    for (const SDMB_TimerRecordInfo& r : records_)
        if (r.llStart <= t && t <= r.llEnd) return &r;
    return nullptr;
}

// Touching ends do not overlap: 200 to 300 misses a recording from 100 to 200, because 200 > 200
// is false, while 199 to 300 hits it.
const SDMB_TimerRecordInfo* CDMBTimerRecordList::FindOverlap(int64_t start, int64_t end) const {
    for (const SDMB_TimerRecordInfo& r : records_)
        if (r.llStart < end && r.llEnd > start) return &r;
    return nullptr;
}
