#pragma once
// Media samples and allocators of the base classes.
//
// CBaseAllocator keeps a free list of samples. GetBuffer takes one, and when
// none is free it blocks until a sample comes back (ReleaseBuffer), or fails
// with VFW_E_NOT_COMMITTED when the allocator is decommitted meanwhile.
// Decommit completes (Free) once every sample is back; a committed allocator
// keeps a reference on itself until then, so outstanding samples keep it
// alive. SetProperties is refused while committed or while samples are out,
// so a pin resizes its buffers by Decommit, SetProperties, Commit.

#include "platform/com/CUnknown.h"
#include "platform/dshow/Interfaces.h"
#include "platform/dshow/WxUtil.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
public:
    CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr,
                 LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // At zero the sample goes back to its allocator's free list.
    STDMETHODIMP_(ULONG) Release() override;

    HRESULT SetPointer(BYTE* ptr, LONG cBytes);

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

    LONG m_cRef = 0; // changed atomically

protected:
    friend class CBaseAllocator;
    friend class CMemAllocator;

    enum {
        Sample_SyncPoint = 0x01,
        Sample_Preroll = 0x02,
        Sample_Discontinuity = 0x04,
        Sample_TypeChanged = 0x08,
        Sample_TimeValid = 0x10,
        Sample_MediaTimeValid = 0x20,
        Sample_TimeDiscontinuity = 0x40,
        Sample_StopValid = 0x100,
        Sample_ValidFlags = 0x1FF
    };

    DWORD m_dwFlags = 0;
    DWORD m_dwTypeSpecificFlags = 0;
    LPBYTE m_pBuffer = nullptr;
    LONG m_lActual = 0;
    LONG m_cbBuffer = 0;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext = nullptr; // free-list link
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONG m_MediaEnd = 0; // offset from m_MediaStart
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    DWORD m_dwStreamId = AM_STREAM_MEDIA;
};

class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp, public CCritSec {
public:
    CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE,
                   BOOL fEnableReleaseCallback = FALSE);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    // The times and flags are not used (AM_GBF_NOWAIT excepted: VFW_E_TIMEOUT
    // instead of waiting).
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;
    STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) override;
    STDMETHODIMP GetFreeCount(LONG* plBuffersFree) override;

    // Wakes every GetBuffer that waits for a free sample.
    void NotifySample();
    void SetWaiting() { m_lWaiting++; }

protected:
    class CSampleList {
    public:
        CMediaSample* Head() const { return m_List; }
        static CMediaSample* Next(CMediaSample* pSample) { return pSample->m_pNext; }
        int GetCount() const { return m_nOnList; }
        void Add(CMediaSample* pSample);
        void Remove(CMediaSample* pSample);
        CMediaSample* RemoveHead();

    private:
        CMediaSample* m_List = nullptr;
        int m_nOnList = 0;
    };

    // Frees the samples once all are back (Decommit completing).
    virtual void Free() = 0;
    // Checks the properties: VFW_E_SIZENOTSET, S_FALSE when nothing changed.
    virtual HRESULT Alloc();

    CSampleList m_lFree;
    HANDLE m_hSem = nullptr;
    LONG m_lWaiting = 0;
    LONG m_lCount = 0;
    LONG m_lAllocated = 0;
    LONG m_lSize = 0;
    LONG m_lAlignment = 0;
    LONG m_lPrefix = 0;
    BOOL m_bChanged = FALSE;
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;
    IMemAllocatorNotifyCallbackTemp* m_pNotify = nullptr;
    BOOL m_fEnableReleaseCallback;
};

// The standard allocator: every sample's buffer in one block of memory.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;

    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    // The alignment must be a power of two (VFW_E_BADALIGN otherwise); the
    // buffer size is rounded up so that buffer and prefix keep it.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

protected:
    void Free() override; // keeps the memory for the next Commit
    void ReallyFree();
    HRESULT Alloc() override;

    LPBYTE m_pBuffer = nullptr;
};
