#pragma once
// The FilterData blob: the binary form of a filter's registration (merit,
// pins, pin types, mediums, pin categories) that the filter mapper keeps
// under "CLSID\{category}\Instance\{instance}" and that IAMFilterData parses.
//
// Layout (little-endian, version 2): DWORD version, DWORD merit, DWORD pin
// count, DWORD 0; then per pin a 24-byte record (4 signature bytes "0pi3"
// with the pin's index digit, DWORD flags, DWORD instances, DWORD type
// count, DWORD medium count, DWORD category offset or 0), followed by its
// type records (16 bytes: signature "0ty3", DWORD 0, DWORD offset of the
// major type, DWORD offset of the subtype) and its medium offsets (DWORD
// each); after all pins the pool of GUIDs (16 bytes) and mediums (24 bytes)
// that the offsets (from the start of the blob) point at.

#include "platform/dshow/DShowTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace vek::dshow {

struct FilterPinTypes {
    GUID major = GUID_NULL;
    GUID minor = GUID_NULL;
};

struct FilterPin {
    std::wstring name; // kept for IFilterMapper's pin calls; not part of the blob
    DWORD flags = 0;   // REG_PINFLAG_B_*
    UINT instances = 0;
    std::vector<FilterPinTypes> types;
    std::vector<REGPINMEDIUM> mediums;
    std::optional<GUID> category;

    bool IsOutput() const { return (flags & REG_PINFLAG_B_OUTPUT) != 0; }
    bool IsRendered() const { return (flags & REG_PINFLAG_B_RENDERER) != 0; }
};

struct FilterRegistration {
    DWORD merit = MERIT_NORMAL;
    std::vector<FilterPin> pins;
};

// Version 1 (REGFILTERPINS) or 2 (REGFILTERPINS2) records; a null type
// pointer reads as GUID_NULL. False for another version.
bool FilterRegistrationFromRegFilter2(const REGFILTER2& rf2, FilterRegistration& out);
std::vector<BYTE> EncodeFilterData(const FilterRegistration& registration);
// Nothing for a blob that is not version 2 or that ends inside a record or
// points outside itself.
std::optional<FilterRegistration> DecodeFilterData(const BYTE* data, size_t size);

// A version 2 REGFILTER2 in one task-memory block that starts with the
// record (so that freeing the REGFILTER2 frees everything). slot receives the
// address of a pointer to it inside the same block, as IAMFilterData hands
// it out. Null when out of memory.
REGFILTER2* AllocateRegFilter2(const FilterRegistration& registration, BYTE** slot);

} // namespace vek::dshow
