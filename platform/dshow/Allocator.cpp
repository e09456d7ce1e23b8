/*
 * Reference-counted media samples circulate between a free list and their users, and the memory
 * behind them is allocated at commit. An allocator is given its properties, then committed;
 * GetBuffer takes a sample off the list with a count of one, and the sample's last Release hands
 * it back through ReleaseBuffer. The list, the counts and the commit flags are changed under the
 * allocator's lock, while waiting, callbacks and the final Release of the allocator happen outside
 * it. CBaseAllocator does this bookkeeping, and CMemAllocator supplies the memory, which it keeps
 * across a decommit so that an unchanged setup can be committed again cheaply.
 */
#include "platform/dshow/Allocator.h"

#include "platform/dshow/MediaType.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

// ------------------------------------------------------------------ CMediaSample

CMediaSample::CMediaSample(LPCTSTR /*pName*/, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer,
                           LONG length)
    : m_pBuffer(pBuffer), m_cbBuffer(length), m_pAllocator(pAllocator) {
    if (length < 0 && phr) *phr = VFW_E_BUFFER_OVERFLOW;
}

// Frees the attached type only; the buffer belongs to whoever supplied the pointer, for
// CMemAllocator its single block.
CMediaSample::~CMediaSample() {
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

// The last Release recycles the sample instead of deleting it, so per-use state is wiped here for
// the next user. The times and the actual length keep their old values, but with the flags cleared
// GetTime and GetMediaTime report the times as not set.
STDMETHODIMP_(ULONG) CMediaSample::Release() {
    // The new count is kept in a local because the return value is needed after ReleaseBuffer,
    // when the members may no longer exist.
    LONG ref = InterlockedDecrement(&m_cRef);
    if (ref == 0) {
        if (m_dwFlags & Sample_TypeChanged) SetMediaType(nullptr);
        m_dwFlags = 0;
        m_dwTypeSpecificFlags = 0;
        m_dwStreamId = AM_STREAM_MEDIA;
        // The allocator may free (and delete) this sample from here on.
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(ref);
}

// Points the sample at memory it does not own. The whole buffer counts as valid data until
// SetActualDataLength says otherwise.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() {
    return m_cbBuffer;
}

// With only a start time known, the end is reported as start + 1 and the result is
// VFW_S_NO_STOP_TIME, which is still a success code: a start of 500 gives 500 and 501. Callers
// that need a real stop time must test for that code.
STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!(m_dwFlags & Sample_StopValid)) {
        if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
        *pTimeStart = m_Start;
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeStart = m_Start;
    *pTimeEnd = m_End;
    return S_OK;
}

// A null start clears both times, whatever the end pointer is; a null end stores the start alone.
// The order of the two times is not checked.
STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart) {
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
    } else if (!pTimeEnd) {
        m_Start = *pTimeStart;
        m_dwFlags |= Sample_TimeValid;
        m_dwFlags &= ~Sample_StopValid;
    } else {
        m_Start = *pTimeStart;
        m_End = *pTimeEnd;
        m_dwFlags |= Sample_TimeValid | Sample_StopValid;
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() {
    return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    if (bIsSyncPoint)
        m_dwFlags |= Sample_SyncPoint;
    else
        m_dwFlags &= ~Sample_SyncPoint;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() {
    return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    if (bIsPreroll)
        m_dwFlags |= Sample_Preroll;
    else
        m_dwFlags &= ~Sample_Preroll;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() {
    return m_lActual;
}

// The length must lie within 0 and the buffer size; otherwise the old length stays.
STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

// S_FALSE with a null pointer means that no type is attached to this sample. Otherwise the caller
// receives a copy of its own, which it must free with DeleteMediaType.
STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType) return E_POINTER;
    if (!(m_dwFlags & Sample_TypeChanged)) {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

// Stores a copy, so the caller keeps its own structure. The old type is deleted first, so when the
// copy fails the sample is left with no type and with the flag cleared, never with a flag that
// points at nothing.
STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
    return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    if (bDiscontinuity)
        m_dwFlags |= Sample_Discontinuity;
    else
        m_dwFlags &= ~Sample_Discontinuity;
    return S_OK;
}

// The end is rebuilt from the start and the stored span, since m_MediaEnd is an offset.
STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaStart + m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    if (!pTimeEnd) return E_POINTER;
    // Only the difference is stored, in 32 bits, so a span outside the int range is refused before
    // anything changes. For example, 1000 to 1400 is kept as 1000 and 400, and GetMediaTime adds
    // them back to 1400.
    const LONGLONG span = *pTimeEnd - *pTimeStart;
    if (span < INT_MIN || span > INT_MAX) return E_INVALIDARG;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = static_cast<LONG>(span);
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

// Fills a complete structure and copies as much of it as the caller has room for; cbData tells how
// many bytes were written. The media type is the sample's own pointer, not a copy, so it is valid
// only until the type is changed or the sample is recycled.
STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    if (!pbProperties) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props{};
    props.cbData = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    // The media-time bit is internal to this class and is hidden from callers; SetProperties
    // likewise ignores it on the way in.
    props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    std::memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

// Accepts a structure cut short by the caller and applies only the fields that fit in it
// completely. Flags and length are checked before anything is changed, so a bad value leaves the
// sample as it was. The buffer pointer and buffer size passed in are ignored.
STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    if (!pbProperties) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props{};
    const DWORD size = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
    std::memcpy(&props, pbProperties, size);
    if (props.cbData != 0 && props.cbData < cbProperties) return E_INVALIDARG;
    // True when the caller's bytes reach the given end offset. With 16 bytes, for instance, the
    // flags and lActual (ending at 16) are applied, but the times are not, as tStop ends at 32.
    const auto has = [&](size_t end) { return size >= end; };
    if (has(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + sizeof(DWORD)) &&
        (props.dwSampleFlags & ~static_cast<DWORD>(Sample_ValidFlags)))
        return E_INVALIDARG;
    if (has(offsetof(AM_SAMPLE2_PROPERTIES, lActual) + sizeof(LONG)) &&
        (props.lActual < 0 || props.lActual > m_cbBuffer))
        return VFW_E_BUFFER_OVERFLOW;
    if (has(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(void*)) &&
        (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) {
        // The type comes before the other fields because copying it is the one step that can still
        // fail.
        HRESULT hr = SetMediaType(props.pMediaType);
        if (FAILED(hr)) return hr;
    }
    if (has(offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags) + sizeof(DWORD)))
        m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    if (has(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + sizeof(DWORD))) {
        if (!(props.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) SetMediaType(nullptr);
        // The caller's flags replace the old ones except for the media-time bit, which keeps its
        // current state because only SetMediaTime decides it.
        m_dwFlags = (props.dwSampleFlags & ~Sample_MediaTimeValid) | (m_dwFlags & Sample_MediaTimeValid);
    }
    if (has(offsetof(AM_SAMPLE2_PROPERTIES, lActual) + sizeof(LONG))) m_lActual = props.lActual;
    if (has(offsetof(AM_SAMPLE2_PROPERTIES, tStop) + sizeof(REFERENCE_TIME))) {
        m_Start = props.tStart;
        m_End = props.tStop;
    }
    if (has(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) + sizeof(DWORD))) m_dwStreamId = props.dwStreamId;
    return S_OK;
}

// ------------------------------------------------------------------ CBaseAllocator::CSampleList

void CBaseAllocator::CSampleList::Add(CMediaSample* pSample) {
    pSample->m_pNext = m_List;
    m_List = pSample;
    ++m_nOnList;
}

// Walks the links themselves rather than the samples, so the head needs no special case. A sample
// that is not on the list leaves the list and its count unchanged.
void CBaseAllocator::CSampleList::Remove(CMediaSample* pSample) {
    CMediaSample** link = &m_List;
    while (*link && *link != pSample) link = &(*link)->m_pNext;
    if (*link) {
        *link = pSample->m_pNext;
        pSample->m_pNext = nullptr;
        --m_nOnList;
    }
}

// Add also works at the head, so the sample returned last is handed out first. Null means that the
// list is empty.
CMediaSample* CBaseAllocator::CSampleList::RemoveHead() {
    CMediaSample* sample = m_List;
    if (sample) {
        m_List = sample->m_pNext;
        sample->m_pNext = nullptr;
        --m_nOnList;
    }
    return sample;
}

// ------------------------------------------------------------------ CBaseAllocator

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent,
                               BOOL fEnableReleaseCallback)
    : CUnknown(pName, pUnk), m_fEnableReleaseCallback(fEnableReleaseCallback) {
    if (bEvent) {
        // The semaphore starts at zero, so a waiter passes only after NotifySample has released
        // it. Without bEvent there is no semaphore, and GetBuffer then returns VFW_E_TIMEOUT
        // instead of blocking.
        m_hSem = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
        if (!m_hSem && phr) *phr = E_OUTOFMEMORY;
    }
}

CBaseAllocator::~CBaseAllocator() {
    if (m_pNotify) m_pNotify->Release();
    if (m_hSem) CloseHandle(m_hSem);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // The callback interface is offered only if it was enabled at construction. One pointer serves
    // both identifiers because the callback interface extends IMemAllocator.
    if (riid == IID_IMemAllocator || (riid == IID_IMemAllocatorCallbackTemp && m_fEnableReleaseCallback))
        return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(this);
    // Cleared before the checks, so a refused request leaves zeros in pActual.
    std::memset(pActual, 0, sizeof(*pActual));
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
    pActual->cbBuffer = m_lSize = pRequest->cbBuffer;
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = pRequest->cbAlign;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    // Tells the next Alloc that existing buffers no longer match the properties.
    m_bChanged = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    CAutoLock lock(this);
    pProps->cbBuffer = m_lSize;
    pProps->cBuffers = m_lCount;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
    CAutoLock lock(this);
    if (m_bCommitted) return S_OK;
    m_bCommitted = TRUE;
    if (m_bDecommitInProgress) {
        // The samples still out come back to a committed allocator; nothing
        // can have changed meanwhile.
        m_bDecommitInProgress = FALSE;
        return S_OK;
    }
    // Alloc runs under the lock taken above, and CMemAllocator::Alloc takes it again, so the lock
    // must be re-entrant.
    HRESULT hr = Alloc();
    if (FAILED(hr)) {
        m_bCommitted = FALSE;
        return hr;
    }
    // This reference keeps the allocator alive while committed. It is dropped exactly once, by
    // Decommit or by the ReleaseBuffer that completes a pending decommit; a Commit that cancels a
    // pending decommit takes no second one, since the first is still held.
    AddRef();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    bool release = false;
    {
        CAutoLock lock(this);
        if (!m_bCommitted && !m_bDecommitInProgress) return S_OK;
        m_bCommitted = FALSE;
        if (m_lFree.GetCount() < m_lAllocated) {
            m_bDecommitInProgress = TRUE;
        } else {
            m_bDecommitInProgress = FALSE;
            Free();
            release = true;
        }
        // Waiting GetBuffer calls are woken so that they see the cleared commit flag and return
        // VFW_E_NOT_COMMITTED instead of sleeping on.
        NotifySample();
    }
    // Must follow the end of the locked block: this may be the last reference, and the lock is
    // part of the object being deleted.
    if (release) Release();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* /*pStartTime*/,
                                       REFERENCE_TIME* /*pEndTime*/, DWORD dwFlags) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    // Being woken does not guarantee a sample: another thread may have taken it, or the allocator
    // may have been decommitted. Both conditions are therefore tested again on each pass.
    for (;;) {
        {
            CAutoLock lock(this);
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            sample = m_lFree.RemoveHead();
            if (!sample) {
                if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
                if (!m_hSem) return VFW_E_TIMEOUT;
                // The waiter is counted under the lock, before it sleeps. If a sample comes back
                // between the unlock and the wait, the semaphore remembers the release and the
                // wait returns at once.
                SetWaiting();
            }
        }
        if (sample) break;
        WaitForSingleObject(m_hSem, INFINITE);
    }
    // Samples on the free list have a count of zero; the caller now owns the single reference.
    __atomic_store_n(&sample->m_cRef, 1, __ATOMIC_SEQ_CST);
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    CheckPointer(pBuffer, E_POINTER);
    bool release = false;
    IMemAllocatorNotifyCallbackTemp* notify = nullptr;
    {
        CAutoLock lock(this);
        // The cast requires that the sample is a CMediaSample, which is what this allocator's list
        // holds.
        m_lFree.Add(static_cast<CMediaSample*>(pBuffer));
        if (m_lWaiting != 0) NotifySample();
        if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
            Free();
            m_bDecommitInProgress = FALSE;
            release = true;
        }
        notify = m_pNotify;
        // The extra reference keeps the callback alive if SetNotify replaces it once the lock is
        // released. The call is made outside the lock, so the callback does not run while this
        // thread holds it.
        if (notify) notify->AddRef();
    }
    if (notify) {
        notify->NotifyRelease();
        notify->Release();
    }
    if (release) Release();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) {
    CAutoLock lock(this);
    // The new callback is referenced before the old one is released, so setting the same object
    // again cannot destroy it. Null removes the callback.
    if (pNotify) pNotify->AddRef();
    if (m_pNotify) m_pNotify->Release();
    m_pNotify = pNotify;
    return S_OK;
}

// Buffers not yet allocated count as free. With a count of 4, the result is 4 before the first
// Commit, and 1 when all 4 are allocated and 3 are out.
STDMETHODIMP CBaseAllocator::GetFreeCount(LONG* plBuffersFree) {
    CheckPointer(plBuffersFree, E_POINTER);
    CAutoLock lock(this);
    *plBuffersFree = m_lCount - m_lAllocated + m_lFree.GetCount();
    return S_OK;
}

// Releases as many permits as there are waiters. If three wait and one sample is back, one takes
// it and the other two register again in GetBuffer. Both callers here hold the lock, which
// m_lWaiting needs.
void CBaseAllocator::NotifySample() {
    if (m_lWaiting != 0 && m_hSem) {
        ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
        m_lWaiting = 0;
    }
}

HRESULT CBaseAllocator::Alloc() {
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
    // S_FALSE passes a FAILED test, so an override must look for it explicitly to reuse what it
    // has.
    if (!m_bChanged) return S_FALSE;
    return S_OK;
}

// ------------------------------------------------------------------ CMemAllocator

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr, TRUE, TRUE) {}

// ReallyFree is needed as well because Decommit goes through Free, which releases nothing in this
// class.
CMemAllocator::~CMemAllocator() {
    Decommit();
    ReallyFree();
}

CUnknown* CALLBACK CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* allocator = new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), pUnk, phr);
    if (!allocator && phr) *phr = E_OUTOFMEMORY;
    return allocator;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(this);
    std::memset(pActual, 0, sizeof(*pActual));
    const LONG align = pRequest->cbAlign;
    // A power of two has a single bit set, so align & (align - 1) is zero: 16 & 15 gives 0, while
    // 24 & 23 gives 16 and is refused.
    if (align <= 0 || (align & (align - 1)) != 0 || align > 65536) return VFW_E_BADALIGN;
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_lFree.GetCount() < m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
    if (pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0 || pRequest->cBuffers < 0) return E_INVALIDARG;
    // The buffer size is rounded up so that prefix plus buffer keep the alignment.
    int64_t size = static_cast<int64_t>(pRequest->cbBuffer) + pRequest->cbPrefix;
    // With a buffer of 1000, a prefix of 4 and an alignment of 16, the sum 1004 leaves 12, so 4 is
    // added to reach 1008, and the buffer size becomes 1004. The 64-bit sum keeps large requests
    // from wrapping before the INT_MAX test.
    const int64_t remainder = size % align;
    if (remainder != 0) size += align - remainder;
    size -= pRequest->cbPrefix;
    if (size > INT_MAX) return E_OUTOFMEMORY;
    pActual->cbBuffer = m_lSize = static_cast<LONG>(size);
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = align;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return S_OK;
}

// The samples stay on the free list and m_lAllocated stays as it is, so that the next Commit can
// reuse them.
void CMemAllocator::Free() {}

// Deletes only samples that are on the free list, so all of them must be back before this is
// called; the block they point into is freed after them.
void CMemAllocator::ReallyFree() {
    CAutoLock lock(this);
    while (CMediaSample* sample = m_lFree.RemoveHead()) delete sample;
    m_lAllocated = 0;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
}

HRESULT CMemAllocator::Alloc() {
    CAutoLock lock(this);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    // Unchanged properties and an existing block: the samples from the previous commit are used
    // again.
    if (hr == S_FALSE && m_pBuffer) return S_OK;
    if (m_pBuffer || m_lAllocated) ReallyFree();
    if (m_lSize < 0 || m_lPrefix < 0 || m_lCount < 0) return E_OUTOFMEMORY;
    int64_t alignedSize = static_cast<int64_t>(m_lSize) + m_lPrefix;
    if (m_lAlignment > 1) {
        const int64_t remainder = alignedSize % m_lAlignment;
        if (remainder) alignedSize += m_lAlignment - remainder;
    }
    // The stride and the total are computed in 64 bits, so a large count times a large size is
    // caught by the next test rather than wrapping.
    const int64_t total = alignedSize * m_lCount;
    if (total > INT_MAX || total <= 0) return E_OUTOFMEMORY;
    // The block starts on at least a 64-byte boundary, or on the requested one if that is larger.
    const size_t blockAlign = m_lAlignment > 64 ? static_cast<size_t>(m_lAlignment) : 64;
    void* block = nullptr;
    if (posix_memalign(&block, blockAlign, static_cast<size_t>(total)) != 0) return E_OUTOFMEMORY;
    m_pBuffer = static_cast<LPBYTE>(block);
    LPBYTE next = m_pBuffer;
    // Each slot holds the prefix, then the buffer. With a stride of 1008 and a prefix of 4, the
    // buffers start at 4, 1012 and 2020; the slot start is what is aligned, and the prefix lies
    // just before the pointer that users get.
    for (; m_lAllocated < m_lCount; ++m_lAllocated, next += alignedSize) {
        auto* sample = new (std::nothrow)
            CMediaSample(NAME("Default memory media sample"), this, &hr, next + m_lPrefix, m_lSize);
        if (!sample) {
            // Samples made so far are already on the free list, so this removes them together with
            // the block.
            ReallyFree();
            return E_OUTOFMEMORY;
        }
        m_lFree.Add(sample);
    }
    // Cleared only after complete success, so a failed attempt is made afresh at the next Commit.
    m_bChanged = FALSE;
    return S_OK;
}
