/*
 * Declares the contracts by which an event source lets clients attach sinks; the bodies belong to
 * the classes that implement them. A client asks the container for the connection point of one
 * outgoing interface, or walks its enumerator, then passes a sink to Advise. The cookie Advise
 * hands back is what Unadvise later takes to end that connection.
 */
#pragma once
// Connection points: how an object offers outgoing (event) interfaces.

#include "platform/com/Unknown.h"

struct IConnectionPointContainer;

// One live connection as the enumerator reports it. By COM's rules pUnk arrives with a reference
// that the receiver must release.
struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

struct IEnumConnections : public IUnknown {
    STDMETHOD(Next)(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cConnections) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnections** ppEnum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumConnections, IID_IEnumConnections);

struct IConnectionPoint : public IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* pIID) = 0;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) = 0;
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    STDMETHOD(Unadvise)(DWORD dwCookie) = 0;
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) = 0;
};
VEK_COM_INTERFACE_IID(IConnectionPoint, IID_IConnectionPoint);

struct IEnumConnectionPoints : public IUnknown {
    STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cConnections) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumConnectionPoints, IID_IEnumConnectionPoints);

struct IConnectionPointContainer : public IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) = 0;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) = 0;
};
VEK_COM_INTERFACE_IID(IConnectionPointContainer, IID_IConnectionPointContainer);

#ifndef CONNECT_E_NOCONNECTION
// The cast is needed because 0x80040200 is an unsigned literal, while FAILED tests for a negative
// HRESULT.
#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200)
#define CONNECT_E_ADVISELIMIT static_cast<HRESULT>(0x80040201)
#define CONNECT_E_CANNOTCONNECT static_cast<HRESULT>(0x80040202)
#define CONNECT_E_OVERRIDDEN static_cast<HRESULT>(0x80040203)
#endif
