#pragma once
// The stock filters of the layer and their registration.
//
// File Source (Async) (CLSID_AsyncReader): IFileSourceFilter; one output
// pin "Output" that offers MEDIATYPE_Stream with the subtype found by the
// registered check bytes (or the type given to Load) and serves a pull-mode
// reader through IAsyncReader: queued requests completed by a worker thread
// (Request/WaitForNext), synchronous reads, the length, and flushing
// (BeginFlush hands every outstanding request back, then WaitForNext answers
// VFW_E_WRONG_STATE until EndFlush). The downstream pin must ask for
// IAsyncReader while connecting (VFW_E_NO_TRANSPORT otherwise).
//
// Null Renderer (CLSID_NullRenderer): takes any type and discards samples
// on time, with end-of-stream reporting.
//
// Infinite Pin Tee Filter (CLSID_InfTee): one input, a new output pin
// whenever all outputs are connected; every sample goes to every connected
// output (shared read-only when the downstream pin accepts the input's
// buffers, copied otherwise). Only the first output passes seeking upstream.
//
// The system clock, the mapper, the device enumerator, the memory allocator
// and the filter graph manager are registered with them.

#include "platform/com/CUnknown.h"

namespace vek::dshow {

CUnknown* CALLBACK CreateFileSourceAsync(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* CALLBACK CreateNullRenderer(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* CALLBACK CreateInfTee(LPUNKNOWN pUnk, HRESULT* phr);

// Registers the layer's classes, categories, filters and the check-byte
// table (once per process; the layer does it when it is loaded).
void RegisterStockClasses();

} // namespace vek::dshow
