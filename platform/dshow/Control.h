/*
 * Declares the COM interfaces through which an application drives a filter graph, as pure virtual
 * methods with no code behind them. Calls go through the vtable, so the order of the declarations
 * is a binary contract: inserting, removing or swapping a method sends existing callers to the
 * wrong slot. Extended interfaces derive from the basic ones and append their methods, which keeps
 * the earlier slots in place. Each interface is paired with its IID after its definition. The
 * macro at the end supplies the four IDispatch methods for implementing classes, so scripting by
 * name is not available through it.
 */
#pragma once
// The automation-style interfaces of the filter graph manager (IDispatch
// derived, Windows method order): control, events, position, audio, video
// and video window, network status.

#include "platform/dshow/Interfaces.h"

// IUnknown's three methods and IDispatch's four come first, so Run is the eighth slot. State
// changes may finish after the call returns; GetState is the way to wait for them.
struct IMediaControl : public IDispatch {
    STDMETHOD(Run)() = 0;
    STDMETHOD(Pause)() = 0;
    STDMETHOD(Stop)() = 0;
    // Waits up to msTimeout milliseconds for a pending change. A success code other than S_OK can
    // mean the change is still under way, so testing with SUCCEEDED alone is not enough.
    STDMETHOD(GetState)(LONG msTimeout, OAFilterState* pfs) = 0;
    STDMETHOD(RenderFile)(BSTR strFilename) = 0;
    // The new object comes back as a reference the caller must release.
    STDMETHOD(AddSourceFilter)(BSTR strFilename, IDispatch** ppUnk) = 0;
    STDMETHOD(get_FilterCollection)(IDispatch** ppUnk) = 0;
    STDMETHOD(get_RegFilterCollection)(IDispatch** ppUnk) = 0;
    // Pauses the graph so that data reaches the renderers, then stops it; after a seek in the
    // stopped state this lets the new frame appear.
    STDMETHOD(StopWhenReady)() = 0;
};
VEK_COM_INTERFACE_IID(IMediaControl, IID_IMediaControl);

// A queue of graph events. Each event taken with GetEvent must be handed to FreeEventParams, since
// its parameters may carry strings or references.
struct IMediaEvent : public IDispatch {
    // The handle belongs to the graph, so callers wait on it but must not close it.
    STDMETHOD(GetEventHandle)(OAEVENT* hEvent) = 0;
    STDMETHOD(GetEvent)(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;
    // Takes events off the queue while it waits, so others that arrive meanwhile are lost to
    // GetEvent. It is meant for a running graph.
    STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG* pEvCode) = 0;
    // Some events are handled by the graph itself and not passed on as they come; cancelling the
    // default for a code delivers them to the application.
    STDMETHOD(CancelDefaultHandling)(LONG lEvCode) = 0;
    STDMETHOD(RestoreDefaultHandling)(LONG lEvCode) = 0;
    // Needs the code and both parameters exactly as GetEvent returned them, because the code
    // decides what is freed.
    STDMETHOD(FreeEventParams)(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};
VEK_COM_INTERFACE_IID(IMediaEvent, IID_IMediaEvent);

struct IMediaEventEx : public IMediaEvent {
    // lInstanceData arrives as the message's lParam. One message may stand for several events, so
    // the window should call GetEvent until it fails. Pass a null window before destroying the old
    // one.
    STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
    // The flag is negative: setting it turns notification off, zero turns it on.
    STDMETHOD(SetNotifyFlags)(LONG lNoNotifyFlags) = 0;
    STDMETHOD(GetNotifyFlags)(LONG* lplNoNotifyFlags) = 0;
};
VEK_COM_INTERFACE_IID(IMediaEventEx, IID_IMediaEventEx);

// Times are REFTIME, seconds in a double, unlike the 100-nanosecond REFERENCE_TIME used by
// filters: 1.5 here is 15,000,000 there.
struct IMediaPosition : public IDispatch {
    STDMETHOD(get_Duration)(REFTIME* plength) = 0;
    STDMETHOD(put_CurrentPosition)(REFTIME llTime) = 0;
    STDMETHOD(get_CurrentPosition)(REFTIME* pllTime) = 0;
    STDMETHOD(get_StopTime)(REFTIME* pllTime) = 0;
    STDMETHOD(put_StopTime)(REFTIME llTime) = 0;
    STDMETHOD(get_PrerollTime)(REFTIME* pllTime) = 0;
    STDMETHOD(put_PrerollTime)(REFTIME llTime) = 0;
    // A factor of normal speed, so 2.0 plays twice as fast.
    STDMETHOD(put_Rate)(double dRate) = 0;
    STDMETHOD(get_Rate)(double* pdRate) = 0;
    // The answer is an automation boolean in a LONG, where true is -1; test for nonzero, not for
    // 1.
    STDMETHOD(CanSeekForward)(LONG* pCanSeekForward) = 0;
    STDMETHOD(CanSeekBackward)(LONG* pCanSeekBackward) = 0;
};
VEK_COM_INTERFACE_IID(IMediaPosition, IID_IMediaPosition);

struct IBasicAudio : public IDispatch {
    // Volume in hundredths of a decibel, -10,000 (silence) to 0; balance
    // -10,000 (left only) to 10,000 (right only).
    STDMETHOD(put_Volume)(LONG lVolume) = 0;
    // The scale is logarithmic: -600 is -6 dB, about half the amplitude, not 6 percent less.
    STDMETHOD(get_Volume)(LONG* plVolume) = 0;
    // Balance lowers the opposite channel and leaves the favoured one alone: 1000 takes the left
    // channel down by 10 dB.
    STDMETHOD(put_Balance)(LONG lBalance) = 0;
    STDMETHOD(get_Balance)(LONG* plBalance) = 0;
};
VEK_COM_INTERFACE_IID(IBasicAudio, IID_IBasicAudio);

// Controls the window a video renderer draws in. Window handles travel as OAHWND, an integer wide
// enough for a pointer.
struct IVideoWindow : public IDispatch {
    STDMETHOD(put_Caption)(BSTR strCaption) = 0;
    STDMETHOD(get_Caption)(BSTR* strCaption) = 0;
    STDMETHOD(put_WindowStyle)(LONG WindowStyle) = 0;
    STDMETHOD(get_WindowStyle)(LONG* WindowStyle) = 0;
    STDMETHOD(put_WindowStyleEx)(LONG WindowStyleEx) = 0;
    STDMETHOD(get_WindowStyleEx)(LONG* WindowStyleEx) = 0;
    // When on, the window appears by itself once the graph is paused or run.
    STDMETHOD(put_AutoShow)(LONG AutoShow) = 0;
    STDMETHOD(get_AutoShow)(LONG* AutoShow) = 0;
    STDMETHOD(put_WindowState)(LONG WindowState) = 0;
    STDMETHOD(get_WindowState)(LONG* WindowState) = 0;
    STDMETHOD(put_BackgroundPalette)(LONG BackgroundPalette) = 0;
    STDMETHOD(get_BackgroundPalette)(LONG* pBackgroundPalette) = 0;
    STDMETHOD(put_Visible)(LONG Visible) = 0;
    STDMETHOD(get_Visible)(LONG* pVisible) = 0;
    // The four single properties go left, width, top, height, while SetWindowPosition takes left,
    // top, width, height.
    STDMETHOD(put_Left)(LONG Left) = 0;
    STDMETHOD(get_Left)(LONG* pLeft) = 0;
    STDMETHOD(put_Width)(LONG Width) = 0;
    STDMETHOD(get_Width)(LONG* pWidth) = 0;
    STDMETHOD(put_Top)(LONG Top) = 0;
    STDMETHOD(get_Top)(LONG* pTop) = 0;
    STDMETHOD(put_Height)(LONG Height) = 0;
    STDMETHOD(get_Height)(LONG* pHeight) = 0;
    // Makes the video window a child of the given one. Reset it to null before the owner is
    // destroyed or the graph released.
    STDMETHOD(put_Owner)(OAHWND Owner) = 0;
    STDMETHOD(get_Owner)(OAHWND* Owner) = 0;
    // Mouse and keyboard messages of the video window are passed to the drain window.
    STDMETHOD(put_MessageDrain)(OAHWND Drain) = 0;
    STDMETHOD(get_MessageDrain)(OAHWND* Drain) = 0;
    // From here the getter comes before the setter for two properties, the reverse of the pairs
    // above; the slots depend on it.
    STDMETHOD(get_BorderColor)(LONG* Color) = 0;
    STDMETHOD(put_BorderColor)(LONG Color) = 0;
    STDMETHOD(get_FullScreenMode)(LONG* FullScreenMode) = 0;
    STDMETHOD(put_FullScreenMode)(LONG FullScreenMode) = 0;
    STDMETHOD(SetWindowForeground)(LONG Focus) = 0;
    // A child window does not receive messages sent only to top-level windows, so the owner
    // forwards them here.
    STDMETHOD(NotifyOwnerMessage)(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) = 0;
    STDMETHOD(SetWindowPosition)(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    STDMETHOD(GetWindowPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(GetMinIdealImageSize)(LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(GetMaxIdealImageSize)(LONG* pWidth, LONG* pHeight) = 0;
    // Gives the normal position even while the window is minimized or maximized.
    STDMETHOD(GetRestorePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(HideCursor)(LONG HideCursor) = 0;
    STDMETHOD(IsCursorHidden)(LONG* CursorHidden) = 0;
};
VEK_COM_INTERFACE_IID(IVideoWindow, IID_IVideoWindow);

// The source rectangle picks a part of the video, the destination rectangle where it lands in the
// window; differing sizes stretch the image.
struct IBasicVideo : public IDispatch {
    // In seconds per frame, so 25 frames per second reads 0.04.
    STDMETHOD(get_AvgTimePerFrame)(REFTIME* pAvgTimePerFrame) = 0;
    STDMETHOD(get_BitRate)(LONG* pBitRate) = 0;
    STDMETHOD(get_BitErrorRate)(LONG* pBitErrorRate) = 0;
    STDMETHOD(get_VideoWidth)(LONG* pVideoWidth) = 0;
    STDMETHOD(get_VideoHeight)(LONG* pVideoHeight) = 0;
    STDMETHOD(put_SourceLeft)(LONG SourceLeft) = 0;
    STDMETHOD(get_SourceLeft)(LONG* pSourceLeft) = 0;
    STDMETHOD(put_SourceWidth)(LONG SourceWidth) = 0;
    STDMETHOD(get_SourceWidth)(LONG* pSourceWidth) = 0;
    STDMETHOD(put_SourceTop)(LONG SourceTop) = 0;
    STDMETHOD(get_SourceTop)(LONG* pSourceTop) = 0;
    STDMETHOD(put_SourceHeight)(LONG SourceHeight) = 0;
    STDMETHOD(get_SourceHeight)(LONG* pSourceHeight) = 0;
    STDMETHOD(put_DestinationLeft)(LONG DestinationLeft) = 0;
    STDMETHOD(get_DestinationLeft)(LONG* pDestinationLeft) = 0;
    STDMETHOD(put_DestinationWidth)(LONG DestinationWidth) = 0;
    STDMETHOD(get_DestinationWidth)(LONG* pDestinationWidth) = 0;
    STDMETHOD(put_DestinationTop)(LONG DestinationTop) = 0;
    STDMETHOD(get_DestinationTop)(LONG* pDestinationTop) = 0;
    STDMETHOD(put_DestinationHeight)(LONG DestinationHeight) = 0;
    STDMETHOD(get_DestinationHeight)(LONG* pDestinationHeight) = 0;
    // Takes a width and height, not a right and bottom edge: 0, 60, 640, 360 cuts 60 lines off the
    // top and bottom of a 640 by 480 video.
    STDMETHOD(SetSourcePosition)(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    STDMETHOD(GetSourcePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(SetDefaultSourcePosition)() = 0;
    STDMETHOD(SetDestinationPosition)(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    STDMETHOD(GetDestinationPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(SetDefaultDestinationPosition)() = 0;
    STDMETHOD(GetVideoSize)(LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(GetVideoPaletteEntries)(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) = 0;
    // Called twice: a null pDIBImage returns the needed size in bytes, then a buffer of that size
    // receives the bitmap header and the pixels.
    STDMETHOD(GetCurrentImage)(LONG* pBufferSize, LONG* pDIBImage) = 0;
    // The answer is the return code, S_OK for yes and S_FALSE for no; both pass SUCCEEDED.
    STDMETHOD(IsUsingDefaultSource)() = 0;
    STDMETHOD(IsUsingDefaultDestination)() = 0;
};
VEK_COM_INTERFACE_IID(IBasicVideo, IID_IBasicVideo);

struct IBasicVideo2 : public IBasicVideo {
    // The shape to show, which may differ from the pixel size: 16 by 9 at a height of 576 calls
    // for a width of 1024.
    STDMETHOD(GetPreferredAspectRatio)(LONG* plAspectX, LONG* plAspectY) = 0;
};
VEK_COM_INTERFACE_IID(IBasicVideo2, IID_IBasicVideo2);

// Reception figures of a network source, read by polling.
struct IAMNetworkStatus : public IDispatch {
    STDMETHOD(get_ReceivedPackets)(LONG* pReceivedPackets) = 0;
    STDMETHOD(get_RecoveredPackets)(LONG* pRecoveredPackets) = 0;
    STDMETHOD(get_LostPackets)(LONG* pLostPackets) = 0;
    STDMETHOD(get_ReceptionQuality)(LONG* pReceptionQuality) = 0;
    STDMETHOD(get_BufferingCount)(LONG* pBufferingCount) = 0;
    // A VARIANT_BOOL holds -1 for true, so compare it with VARIANT_FALSE.
    STDMETHOD(get_IsBroadcast)(VARIANT_BOOL* pIsBroadcast) = 0;
    STDMETHOD(get_BufferingProgress)(LONG* pBufferingProgress) = 0;
};
VEK_COM_INTERFACE_IID(IAMNetworkStatus, IID_IAMNetworkStatus);

// An IDispatch that offers no type information, for the automation
// interfaces above: callers use their methods through the vtable.
#define VEK_DECLARE_NO_DISPATCH                                                                              \
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {                                                  \
        if (!pctinfo) return E_POINTER;                                                                      \
        *pctinfo = 0;                                                                                        \
        return S_OK;                                                                                         \
    }                                                                                                        \
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {                                     \
        if (ppTInfo) *ppTInfo = nullptr;                                                                     \
        return E_NOTIMPL;                                                                                    \
    }                                                                                                        \
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {                            \
        return E_NOTIMPL;                                                                                    \
    }                                                                                                        \
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {     \
        return E_NOTIMPL;                                                                                    \
    }
