#pragma once
// CTransInPlaceFilter: a transform that changes samples where they lie. Its
// pins pass the media types of the peers through, and the output offers the
// input's allocator downstream so one set of buffers serves both
// connections. When the downstream pin insists on its own allocator, or the
// input samples are read-only while the filter modifies data, each sample is
// copied into an output buffer first.

#include "platform/dshow/Transform.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
public:
    CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

    // The downstream pin's types while the output is connected.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    // The downstream pin's allocator while the output is connected.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    IMemAllocator* PeekAllocator() const { return m_pAllocator; }

protected:
    CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
public:
    CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

    // The upstream pin's types.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;

    IMemInputPin* ConnectedIMemInputPin() const { return m_pInputPin; }
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }

protected:
    CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
    friend class CTransInPlaceInputPin;
    friend class CTransInPlaceOutputPin;

public:
    CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);

    CBasePin* GetPin(int n) override;

    // The type never changes across the filter.
    HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    // With its own output allocator: the input allocator's sizes.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    // An output connected before the input is reconnected with the input's type.
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;

    HRESULT Receive(IMediaSample* pSample) override;
    virtual HRESULT Transform(IMediaSample* pSample) = 0;

    CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
    CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }
    BOOL TypesMatch() { return InputPin()->CurrentMediaType() == OutputPin()->CurrentMediaType(); }
    BOOL UsingDifferentAllocators() const;

protected:
    // An output buffer with a copy of the sample's data and properties (null on failure).
    IMediaSample* Copy(IMediaSample* pSource);

    bool m_bModifiesData;

private:
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
};
