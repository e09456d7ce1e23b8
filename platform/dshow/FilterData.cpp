/*
 * Converts a filter's registration between three forms: the caller's REGFILTER2, the
 * FilterRegistration value type, and the flat little-endian blob. FilterRegistration is the hub:
 * one function fills it from a REGFILTER2, the encoder and decoder move it to and from bytes, and
 * the allocator turns it back into a REGFILTER2. Both producers of output work in two passes,
 * first counting everything to fix offsets, then writing. No state is kept between calls. A pin's
 * name survives only the step from a version 1 REGFILTER2, since neither the blob nor the version
 * 2 record has room for it.
 */
#include "platform/dshow/FilterData.h"

#include "platform/com/ComRuntime.h"

#include <cstring>
#include <map>

namespace vek::dshow {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kPinRecordSize = 24;
constexpr size_t kTypeRecordSize = 16;

// Writes the low byte first, so 0x00200000 becomes 00 00 20 00 whatever the host's byte order. The
// caller must already have sized out to at least at + 4 bytes, because nothing grows here.
void PutDword(std::vector<BYTE>& out, size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(value >> (8 * i));
}

// Each byte is widened to DWORD before the shift; a BYTE would otherwise promote to signed int,
// and a top byte of 0x80 or more would be shifted into the sign bit.
DWORD GetDword(const BYTE* data) {
    return static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) | (static_cast<DWORD>(data[2]) << 16) |
           (static_cast<DWORD>(data[3]) << 24);
}

// The three integer fields go out little-endian and Data4 as plain bytes, so the sixteen bytes
// match a GUID's memory layout on Windows.
void PutGuid(std::vector<BYTE>& out, size_t at, const GUID& g) {
    PutDword(out, at, g.Data1);
    out[at + 4] = static_cast<BYTE>(g.Data2);
    out[at + 5] = static_cast<BYTE>(g.Data2 >> 8);
    out[at + 6] = static_cast<BYTE>(g.Data3);
    out[at + 7] = static_cast<BYTE>(g.Data3 >> 8);
    std::memcpy(&out[at + 8], g.Data4, 8);
}

GUID GetGuid(const BYTE* data) {
    GUID g{};
    g.Data1 = GetDword(data);
    g.Data2 = static_cast<WORD>(data[4] | (data[5] << 8));
    g.Data3 = static_cast<WORD>(data[6] | (data[7] << 8));
    std::memcpy(g.Data4, data + 8, 8);
    return g;
}

// Builds the value so that PutDword emits the digit first and the tail after it. Only the last
// decimal digit of the index is kept: index 12 with tail "pi3" gives the bytes "2pi3".
// DecodeFilterData skips these bytes without checking them.
DWORD Signature(size_t index, const char* tail) {
    const char first = static_cast<char>('0' + (index % 10));
    return static_cast<DWORD>(static_cast<BYTE>(first)) | (static_cast<DWORD>(static_cast<BYTE>(tail[0])) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(tail[1])) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(tail[2])) << 24);
}

// Rounds up to a multiple by integer division: 20 with alignment 8 gives 27 / 8 * 8 = 24, and 24
// stays 24.
size_t AlignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

// Resets out first, so nothing from an earlier use remains. After a false return out may still
// hold the merit and the pins read so far.
bool FilterRegistrationFromRegFilter2(const REGFILTER2& rf2, FilterRegistration& out) {
    out = FilterRegistration{};
    out.merit = rf2.dwMerit;
    if (rf2.dwVersion == 1) {
        for (ULONG p = 0; p < rf2.cPins; ++p) {
            // Tested inside the loop so that a null array is accepted when the pin count is zero.
            if (!rf2.rgPins) return false;
            const REGFILTERPINS& source = rf2.rgPins[p];
            FilterPin pin;
            if (source.strName) pin.name = source.strName;
            // Version 1 has a separate BOOL for each property; they are folded into the flag bits
            // that version 2 uses directly. Instances, mediums and category keep their defaults.
            if (source.bRendered) pin.flags |= REG_PINFLAG_B_RENDERER;
            if (source.bOutput) pin.flags |= REG_PINFLAG_B_OUTPUT;
            if (source.bZero) pin.flags |= REG_PINFLAG_B_ZERO;
            if (source.bMany) pin.flags |= REG_PINFLAG_B_MANY;
            // A null type array with a nonzero count reads as a pin without types and does not
            // fail the call.
            for (UINT t = 0; t < source.nMediaTypes && source.lpMediaType; ++t) {
                const REGPINTYPES& type = source.lpMediaType[t];
                pin.types.push_back({type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                     type.clsMinorType ? *type.clsMinorType : GUID_NULL});
            }
            out.pins.push_back(std::move(pin));
        }
        return true;
    }
    if (rf2.dwVersion == 2) {
        for (ULONG p = 0; p < rf2.cPins2; ++p) {
            if (!rf2.rgPins2) return false;
            const REGFILTERPINS2& source = rf2.rgPins2[p];
            FilterPin pin;
            pin.flags = source.dwFlags;
            pin.instances = source.cInstances;
            for (UINT t = 0; t < source.nMediaTypes && source.lpMediaType; ++t) {
                const REGPINTYPES& type = source.lpMediaType[t];
                pin.types.push_back({type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                     type.clsMinorType ? *type.clsMinorType : GUID_NULL});
            }
            for (UINT m = 0; m < source.nMediums && source.lpMedium; ++m) pin.mediums.push_back(source.lpMedium[m]);
            if (source.clsPinCategory) pin.category = *source.clsPinCategory;
            out.pins.push_back(std::move(pin));
        }
        return true;
    }
    return false;
}

std::vector<BYTE> EncodeFilterData(const FilterRegistration& registration) {
    // Records first, then the pool; every GUID is stored once.
    size_t recordBytes = kHeaderSize;
    // Every offset in the blob is absolute, so the full size of the records must be known before
    // the first pool entry is placed. One pin with one type and no mediums or category takes 16 +
    // 24 + 16 = 56 bytes; its major type then sits at 56, its subtype at 72, and the blob ends at
    // 88.
    for (const FilterPin& pin : registration.pins)
        recordBytes += kPinRecordSize + pin.types.size() * kTypeRecordSize + pin.mediums.size() * 4;

    std::map<GUID, DWORD> guidOffsets;
    std::vector<GUID> guidOrder;
    auto addGuid = [&](const GUID& g) {
        // emplace reports false for a GUID already seen, so duplicates share one pool entry.
        // guidOrder keeps the order of first use, which the sorted map would lose.
        if (guidOffsets.emplace(g, 0).second) guidOrder.push_back(g);
    };
    for (const FilterPin& pin : registration.pins) {
        for (const auto& type : pin.types) {
            addGuid(type.major);
            addGuid(type.minor);
        }
        if (pin.category) addGuid(*pin.category);
    }
    size_t mediumCount = 0;
    for (const FilterPin& pin : registration.pins) mediumCount += pin.mediums.size();

    std::vector<BYTE> out(recordBytes + guidOrder.size() * 16 + mediumCount * 24, 0);
    size_t pool = recordBytes;
    // The real offsets replace the placeholder zeros here, before any record that looks them up is
    // written.
    for (const GUID& g : guidOrder) {
        guidOffsets[g] = static_cast<DWORD>(pool);
        PutGuid(out, pool, g);
        pool += 16;
    }

    PutDword(out, 0, 2);
    PutDword(out, 4, registration.merit);
    PutDword(out, 8, static_cast<DWORD>(registration.pins.size()));
    PutDword(out, 12, 0);
    size_t at = kHeaderSize;
    for (size_t p = 0; p < registration.pins.size(); ++p) {
        const FilterPin& pin = registration.pins[p];
        PutDword(out, at, Signature(p, "pi3"));
        PutDword(out, at + 4, pin.flags);
        PutDword(out, at + 8, pin.instances);
        PutDword(out, at + 12, static_cast<DWORD>(pin.types.size()));
        PutDword(out, at + 16, static_cast<DWORD>(pin.mediums.size()));
        // Zero can stand for "no category" because every real offset lies behind the 16-byte
        // header.
        PutDword(out, at + 20, pin.category ? guidOffsets[*pin.category] : 0);
        at += kPinRecordSize;
        for (size_t t = 0; t < pin.types.size(); ++t) {
            PutDword(out, at, Signature(t, "ty3"));
            PutDword(out, at + 4, 0);
            PutDword(out, at + 8, guidOffsets[pin.types[t].major]);
            PutDword(out, at + 12, guidOffsets[pin.types[t].minor]);
            at += kTypeRecordSize;
        }
        // Mediums are not shared as GUIDs are. Each takes the next 24 bytes after the GUID pool,
        // and pool keeps advancing across pins.
        for (const REGPINMEDIUM& medium : pin.mediums) {
            PutDword(out, at, static_cast<DWORD>(pool));
            PutGuid(out, pool, medium.clsMedium);
            PutDword(out, pool + 16, medium.dw1);
            PutDword(out, pool + 20, medium.dw2);
            pool += 24;
            at += 4;
        }
    }
    return out;
}

std::optional<FilterRegistration> DecodeFilterData(const BYTE* data, size_t size) {
    if (!data || size < kHeaderSize) return std::nullopt;
    if (GetDword(data) != 2) return std::nullopt;
    FilterRegistration result;
    result.merit = GetDword(data + 4);
    const DWORD pinCount = GetDword(data + 8);
    size_t at = kHeaderSize;
    // A GUID must lie behind the header and end within the blob. In a blob of 88 bytes the highest
    // accepted offset is 72.
    auto guidAt = [&](DWORD offset, GUID& out) {
        if (offset < kHeaderSize || static_cast<size_t>(offset) + 16 > size) return false;
        out = GetGuid(data + offset);
        return true;
    };
    // The counts come from the blob and reserve no memory. Each record moves the cursor on, so an
    // overlarge count ends in nullopt at the first record that does not fit.
    for (DWORD p = 0; p < pinCount; ++p) {
        if (at + kPinRecordSize > size) return std::nullopt;
        FilterPin pin;
        pin.flags = GetDword(data + at + 4);
        pin.instances = GetDword(data + at + 8);
        const DWORD typeCount = GetDword(data + at + 12);
        const DWORD mediumCount = GetDword(data + at + 16);
        const DWORD categoryOffset = GetDword(data + at + 20);
        if (categoryOffset != 0) {
            GUID category{};
            if (!guidAt(categoryOffset, category)) return std::nullopt;
            pin.category = category;
        }
        at += kPinRecordSize;
        for (DWORD t = 0; t < typeCount; ++t) {
            if (at + kTypeRecordSize > size) return std::nullopt;
            FilterPinTypes type;
            // The signature and the reserved DWORD at the start of the type record are passed
            // over; only the two offsets matter.
            if (!guidAt(GetDword(data + at + 8), type.major) || !guidAt(GetDword(data + at + 12), type.minor))
                return std::nullopt;
            pin.types.push_back(type);
            at += kTypeRecordSize;
        }
        for (DWORD m = 0; m < mediumCount; ++m) {
            if (at + 4 > size) return std::nullopt;
            const DWORD offset = GetDword(data + at);
            if (offset < kHeaderSize || static_cast<size_t>(offset) + 24 > size) return std::nullopt;
            REGPINMEDIUM medium{};
            medium.clsMedium = GetGuid(data + offset);
            medium.dw1 = GetDword(data + offset + 16);
            medium.dw2 = GetDword(data + offset + 20);
            pin.mediums.push_back(medium);
            at += 4;
        }
        result.pins.push_back(std::move(pin));
    }
    return result;
}

REGFILTER2* AllocateRegFilter2(const FilterRegistration& registration, BYTE** slot) {
    size_t typeCount = 0, mediumCount = 0, categoryCount = 0;
    for (const FilterPin& pin : registration.pins) {
        typeCount += pin.types.size();
        mediumCount += pin.mediums.size();
        if (pin.category) ++categoryCount;
    }
    // Lays out the block as record, pins, types, mediums, GUIDs and back pointer, each start
    // rounded up to 8 so that the casts below yield aligned pointers.
    const size_t pinsAt = AlignUp(sizeof(REGFILTER2), 8);
    const size_t typesAt = AlignUp(pinsAt + registration.pins.size() * sizeof(REGFILTERPINS2), 8);
    const size_t mediumsAt = AlignUp(typesAt + typeCount * sizeof(REGPINTYPES), 8);
    const size_t guidsAt = AlignUp(mediumsAt + mediumCount * sizeof(REGPINMEDIUM), 8);
    // Room for two GUIDs per type and one per category; unlike in the blob, equal GUIDs are stored
    // again for each use.
    const size_t slotAt = AlignUp(guidsAt + (typeCount * 2 + categoryCount) * sizeof(GUID), 8);
    const size_t total = slotAt + sizeof(REGFILTER2*);

    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(total));
    if (!block) return nullptr;
    // Zeroing leaves clsPinCategory null for pins that have no category.
    std::memset(block, 0, total);
    auto* rf2 = reinterpret_cast<REGFILTER2*>(block);
    auto* pins = reinterpret_cast<REGFILTERPINS2*>(block + pinsAt);
    auto* types = reinterpret_cast<REGPINTYPES*>(block + typesAt);
    auto* mediums = reinterpret_cast<REGPINMEDIUM*>(block + mediumsAt);
    auto* guids = reinterpret_cast<GUID*>(block + guidsAt);

    rf2->dwVersion = 2;
    rf2->dwMerit = registration.merit;
    rf2->cPins2 = static_cast<ULONG>(registration.pins.size());
    rf2->rgPins2 = registration.pins.empty() ? nullptr : pins;
    for (size_t p = 0; p < registration.pins.size(); ++p) {
        const FilterPin& source = registration.pins[p];
        REGFILTERPINS2& pin = pins[p];
        pin.dwFlags = source.flags;
        pin.cInstances = source.instances;
        pin.nMediaTypes = static_cast<UINT>(source.types.size());
        // Takes the cursor's position before the loop moves it on. types, mediums and guids run
        // through the whole block across all pins, so each pin's entries are contiguous and start
        // where the previous pin's ended.
        pin.lpMediaType = source.types.empty() ? nullptr : types;
        for (const auto& type : source.types) {
            *guids = type.major;
            types->clsMajorType = guids++;
            *guids = type.minor;
            types->clsMinorType = guids++;
            ++types;
        }
        pin.nMediums = static_cast<UINT>(source.mediums.size());
        pin.lpMedium = source.mediums.empty() ? nullptr : mediums;
        for (const auto& medium : source.mediums) *mediums++ = medium;
        if (source.category) {
            *guids = *source.category;
            pin.clsPinCategory = guids++;
        }
    }
    auto** pointer = reinterpret_cast<REGFILTER2**>(block + slotAt);
    *pointer = rf2;
    if (slot) *slot = reinterpret_cast<BYTE*>(pointer);
    return rf2;
}

} // namespace vek::dshow
