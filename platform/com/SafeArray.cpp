/*
 * Implements Automation safe arrays: a descriptor with bounds in one heap block and zero-filled
 * element data in another. Creation goes through one helper that checks type and size, while
 * element access turns indices into a byte offset and copies according to the feature flags. Those
 * flags decide whether an element owns a string, an interface reference or a variant, so creating,
 * copying, replacing and destroying must agree on them. The lock count stops destruction while
 * data is in use; it does not serialise access to elements.
 */
#include "platform/com/Automation.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The descriptor block: a 16-byte header whose last 4 bytes hold the element
// type (where Windows keeps it), then the SAFEARRAY with cDims bounds.
constexpr size_t kHeaderSa = 16;
// Limit of 2^40 for the element count and for the bytes of data, far enough below the range of a
// 64-bit size_t that later offset arithmetic cannot wrap.
constexpr size_t kMaxData = size_t(1) << 40;

// Bytes per element. Zero marks a type that arrays here do not support, and Create turns it into a
// null result. A type added here that owns a resource also needs a flag in FeaturesOf and a branch
// wherever elements are copied, replaced or released.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

// Plain numeric types get FADF_HAVEVARTYPE alone, which sends them down the memcpy branches.
USHORT FeaturesOf(VARTYPE vt) {
    USHORT features = FADF_HAVEVARTYPE;
    if (vt == VT_BSTR) features |= FADF_BSTR;
    if (vt == VT_UNKNOWN) features |= FADF_UNKNOWN;
    if (vt == VT_DISPATCH) features |= FADF_DISPATCH;
    if (vt == VT_VARIANT) features |= FADF_VARIANT;
    return features;
}

SAFEARRAYBOUND* Bounds(SAFEARRAY* psa) {
    return psa->rgsabound;
}

// Reads the type from just in front of the descriptor. Two of the four stored bytes are read,
// which yields the type because the low half comes first on little-endian machines. It works for
// descriptors made by Create, since others may lack the header.
VARTYPE StoredType(SAFEARRAY* psa) {
    VARTYPE vt;
    std::memcpy(&vt, reinterpret_cast<const char*>(psa) - sizeof(DWORD), sizeof(vt));
    return vt;
}

// Total element count; false when it overflows the size limit.
bool ElementCount(SAFEARRAY* psa, size_t& count) {
    count = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        const size_t n = Bounds(psa)[d].cElements;
        // Divides instead of multiplying, so the test itself cannot overflow. With dimensions of
        // 2^20 and 2^21 elements, the second step compares 2^20 with 2^40 / 2^21 = 2^19 and
        // refuses. A zero dimension skips the division and makes the count zero.
        if (n != 0 && count > kMaxData / n) return false;
        count *= n;
    }
    return count <= kMaxData / (psa->cbElements ? psa->cbElements : 1);
}

// The lock count is an ordinary field of the public structure, so its layout must stay as it is.
// An atomic view gives thread-safe updates without changing the type.
std::atomic_ref<ULONG> Locks(SAFEARRAY* psa) {
    return std::atomic_ref<ULONG>(psa->cLocks);
}

HRESULT CellOffset(SAFEARRAY* psa, const LONG* rgIndices, size_t& offset) {
    // rgIndices[0] is dimension 1, the fastest varying, stored last in rgsabound.
    size_t cell = 0, stride = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& b = Bounds(psa)[psa->cDims - 1 - d];
        // Computed in 64 bits, since an index minus a negative lower bound can exceed the range of
        // LONG.
        const int64_t index = int64_t(rgIndices[d]) - b.lLbound;
        if (index < 0 || index >= int64_t(b.cElements)) return DISP_E_BADINDEX;
        cell += size_t(index) * stride;
        stride *= b.cElements;
    }
    offset = cell * psa->cbElements;
    return S_OK;
}

// Gives up what each element owns but leaves the cells as they are, so the data block must be
// freed or refilled afterwards. Null strings and null interface pointers are harmless here, which
// lets a partly filled array be destroyed.
void ReleaseElements(SAFEARRAY* psa, size_t count) {
    if (!psa->pvData) return;
    char* data = static_cast<char*>(psa->pvData);
    for (size_t i = 0; i < count; ++i) {
        void* cell = data + i * psa->cbElements;
        if (psa->fFeatures & FADF_BSTR) {
            BSTR b;
            std::memcpy(&b, cell, sizeof(b));
            SysFreeString(b);
        } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            IUnknown* p;
            std::memcpy(&p, cell, sizeof(p));
            if (p) p->Release();
        } else if (psa->fFeatures & FADF_VARIANT) {
            VariantClear(static_cast<VARIANT*>(cell));
        }
    }
}

// Copies one element from src into an uninitialised dst cell.
HRESULT CopyElement(USHORT features, const void* src, void* dst, ULONG size) {
    if (features & FADF_BSTR) {
        BSTR b;
        std::memcpy(&b, src, sizeof(b));
        BSTR copy = nullptr;
        if (b) {
            // Copies by byte length, so embedded null characters and odd-length binary strings
            // survive.
            copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(b), SysStringByteLen(b));
            if (!copy) return E_OUTOFMEMORY;
        }
        std::memcpy(dst, &copy, sizeof(copy));
    } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* p;
        std::memcpy(&p, src, sizeof(p));
        if (p) p->AddRef();
        std::memcpy(dst, &p, sizeof(p));
    } else if (features & FADF_VARIANT) {
        // VariantCopy clears its destination first, so the raw cell must be made a valid empty
        // variant beforehand.
        VariantInit(static_cast<VARIANT*>(dst));
        return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
    } else {
        std::memcpy(dst, src, size);
    }
    return S_OK;
}

// Shared by both creation functions and by SafeArrayCopy. Public callers list dimension 1 first
// while the descriptor stores it last, hence reverse; SafeArrayCopy passes bounds already in
// stored order. Returns null for an unsupported type, no dimensions, null bounds, excessive size
// or lack of memory.
SAFEARRAY* Create(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds, bool reverse) {
    const ULONG size = ElementSize(vt);
    if (size == 0 || cDims == 0 || cDims > 0xFFFF || !bounds) return nullptr;
    // SAFEARRAY itself already contains one bound, so room for cDims - 1 more is added.
    const size_t descriptorBytes = kHeaderSa + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<char*>(std::calloc(1, descriptorBytes));
    if (!block) return nullptr;
    const DWORD storedType = vt;
    std::memcpy(block + kHeaderSa - sizeof(DWORD), &storedType, sizeof(storedType));
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHeaderSa);
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = size;
    for (UINT d = 0; d < cDims; ++d)
        Bounds(psa)[d] = bounds[reverse ? cDims - 1 - d : d];
    size_t count;
    if (!ElementCount(psa, count)) {
        std::free(block);
        return nullptr;
    }
    // An array without elements keeps a null pvData. Zeroed memory matters for the others: it
    // reads as null strings, null pointers or VT_EMPTY variants, all of which can be released at
    // once.
    if (count != 0) {
        psa->pvData = std::calloc(count, size);
        if (!psa->pvData) {
            std::free(block);
            return nullptr;
        }
    }
    return psa;
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    return Create(vt, cDims, rgsabound, true);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return Create(vt, 1, &bound, false);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    // A locked array is left untouched, because someone may still hold a pointer to its data.
    if (Locks(psa).load() != 0) return DISP_E_ARRAYISLOCKED;
    size_t count;
    if (ElementCount(psa, count)) ReleaseElements(psa, count);
    std::free(psa->pvData);
    // The allocation began 16 bytes before the descriptor, so that address has to go to free.
    std::free(reinterpret_cast<char*>(psa) - kHeaderSa);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    SAFEARRAY* copy = Create(StoredType(psa), psa->cDims, Bounds(psa), false);
    if (!copy) return E_OUTOFMEMORY;
    size_t count = 0;
    ElementCount(psa, count);
    const char* src = static_cast<const char*>(psa->pvData);
    char* dst = static_cast<char*>(copy->pvData);
    for (size_t i = 0; i < count; ++i) {
        HRESULT hr = CopyElement(psa->fFeatures, src + i * psa->cbElements, dst + i * psa->cbElements,
                                 psa->cbElements);
        if (FAILED(hr)) {
            // Cells not yet reached are still zero, so destroying the partial copy releases just
            // what was copied.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    *pvt = StoredType(psa);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = Bounds(psa)[psa->cDims - nDim].lLbound;
    return S_OK;
}

// An array without elements reports one less than its lower bound: bound 0 with no elements gives
// -1, so a loop from lower to upper bound runs zero times. The 64-bit sum avoids overflow before
// the final cast.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = Bounds(psa)[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
    return S_OK;
}

// At most 65535 locks can be held. The increment comes first and is undone when it passes the
// limit, so other threads may briefly see the higher count.
HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (++Locks(psa) > 0xFFFF) {
        --Locks(psa);
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    ULONG current = Locks(psa).load();
    // A plain decrement at zero would wrap to a huge count. A failed exchange reloads current, so
    // the zero test is repeated with the fresh value.
    do {
        if (current == 0) return E_UNEXPECTED;
    } while (!Locks(psa).compare_exchange_weak(current, current - 1));
    return S_OK;
}

// Every successful call needs a matching SafeArrayUnaccessData, or SafeArrayDestroy will keep
// refusing. The pointer is null for an array without elements.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

// Returns a pointer into the array itself and takes no lock, so the caller must lock the array for
// as long as it uses the pointer.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
    size_t offset;
    HRESULT hr = CellOffset(psa, rgIndices, offset);
    if (FAILED(hr)) return hr;
    *ppvData = static_cast<char*>(psa->pvData) + offset;
    return S_OK;
}

// Hands out a copy that the caller owns and must free, release or clear. The target is treated as
// raw memory: a string or variant already in it is overwritten without being freed.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv) return E_INVALIDARG;
    size_t offset;
    HRESULT hr = CellOffset(psa, rgIndices, offset);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = SafeArrayLock(psa))) return hr;
    hr = CopyElement(psa->fFeatures, static_cast<char*>(psa->pvData) + offset, pv, psa->cbElements);
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices) return E_INVALIDARG;
    // For strings and interfaces pv is the value itself, not the address of a variable holding it,
    // so null is allowed and stores null. Other types need a pointer to the value.
    const bool pointerValued = (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) != 0;
    if (!pv && !pointerValued) return E_INVALIDARG;
    size_t offset;
    HRESULT hr = CellOffset(psa, rgIndices, offset);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = SafeArrayLock(psa))) return hr;
    void* cell = static_cast<char*>(psa->pvData) + offset;
    if (psa->fFeatures & FADF_BSTR) {
        BSTR source = static_cast<BSTR>(pv);
        BSTR copy = nullptr;
        if (source &&
            !(copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source)))) {
            hr = E_OUTOFMEMORY;
        } else {
            // The new string exists before the old one is freed, so storing a cell's own string
            // back into it works, and a failed allocation leaves the cell as it was.
            BSTR old;
            std::memcpy(&old, cell, sizeof(old));
            std::memcpy(cell, &copy, sizeof(copy));
            SysFreeString(old);
        }
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* source = static_cast<IUnknown*>(pv);
        // The new reference is taken before the old one is dropped. If both are the same object,
        // the reverse order could destroy it in between.
        if (source) source->AddRef();
        IUnknown* old;
        std::memcpy(&old, cell, sizeof(old));
        std::memcpy(cell, &source, sizeof(source));
        if (old) old->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        hr = VariantCopy(static_cast<VARIANT*>(cell), static_cast<const VARIANT*>(pv));
    } else {
        std::memcpy(cell, pv, psa->cbElements);
    }
    SafeArrayUnlock(psa);
    return hr;
}
