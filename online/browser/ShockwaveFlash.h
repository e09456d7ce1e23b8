/*
 * Declares the Flash control as a COM interface of pure virtual methods, together with the
 * identifiers a host needs to create it and to receive its events. A host calls the methods
 * through the table of slots that follows those of IDispatch, while the control's events come back
 * the other way as dispatch calls told apart by number. Results travel through the pointer
 * parameters, since the return value of a method is its HRESULT.
 */
#pragma once
// The Flash player control's automation interface and its event interface, in
// the control's slot order. There is no Flash player on this system; the
// interface exists so that the host's calls are the control's calls.

#include "platform/com/Automation.h"
#include "platform/core/Guid.h"

// The control's class, its interface and its event interface.
VEK_GUID(CLSID_ShockwaveFlash, 0xD27CDB6E, 0xAE6D, 0x11CF, 0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
// The three identifiers differ in the last digit of their first field alone: E for the class, C
// for this interface, D for the events. Mixing them up compiles, as they share one type.
VEK_GUID(IID_IShockwaveFlash, 0xD27CDB6C, 0xAE6D, 0x11CF, 0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
VEK_GUID(DIID_DShockwaveFlashEvents, 0xD27CDB6D, 0xAE6D, 0x11CF, 0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);

// The order of declaration is the binary contract. IUnknown takes three slots and IDispatch four,
// so get_ReadyState sits at index 7 counted from 0. Adding, removing or moving a method shifts
// those after it, and calls would then land on the wrong method without a compile error.
struct IShockwaveFlash : public IDispatch {
    STDMETHOD(get_ReadyState)(long* v) = 0;
    STDMETHOD(get_TotalFrames)(long* v) = 0;
    // VARIANT_BOOL is a 16-bit type whose true value is -1, so results are better tested against
    // zero than against 1.
    STDMETHOD(get_Playing)(VARIANT_BOOL* v) = 0;
    STDMETHOD(put_Playing)(VARIANT_BOOL v) = 0;
    STDMETHOD(get_Quality)(int* v) = 0;
    STDMETHOD(put_Quality)(int v) = 0;
    STDMETHOD(get_ScaleMode)(int* v) = 0;
    STDMETHOD(put_ScaleMode)(int v) = 0;
    STDMETHOD(get_AlignMode)(int* v) = 0;
    STDMETHOD(put_AlignMode)(int v) = 0;
    STDMETHOD(get_BackgroundColor)(long* v) = 0;
    STDMETHOD(put_BackgroundColor)(long v) = 0;
    STDMETHOD(get_Loop)(VARIANT_BOOL* v) = 0;
    STDMETHOD(put_Loop)(VARIANT_BOOL v) = 0;
    // By COM convention the caller owns a BSTR handed out by a getter and frees it with
    // SysFreeString, while a BSTR given to a setter stays the caller's.
    STDMETHOD(get_Movie)(BSTR* v) = 0;
    STDMETHOD(put_Movie)(BSTR v) = 0;
    STDMETHOD(get_FrameNum)(long* v) = 0;
    STDMETHOD(put_FrameNum)(long v) = 0;
    STDMETHOD(SetZoomRect)(long left, long top, long right, long bottom) = 0;
    STDMETHOD(Zoom)(int factor) = 0;
    STDMETHOD(Pan)(long x, long y, int mode) = 0;
    STDMETHOD(Play)() = 0;
    STDMETHOD(Stop)() = 0;
    STDMETHOD(Back)() = 0;
    STDMETHOD(Forward)() = 0;
    STDMETHOD(Rewind)() = 0;
    STDMETHOD(StopPlay)() = 0;
    STDMETHOD(GotoFrame)(long frame) = 0;
    STDMETHOD(CurrentFrame)(long* frame) = 0;
    STDMETHOD(IsPlaying)(VARIANT_BOOL* playing) = 0;
    STDMETHOD(PercentLoaded)(long* percent) = 0;
    STDMETHOD(FrameLoaded)(long frame, VARIANT_BOOL* loaded) = 0;
    STDMETHOD(FlashVersion)(long* version) = 0;
    STDMETHOD(get_WMode)(BSTR* v) = 0;
    STDMETHOD(put_WMode)(BSTR v) = 0;
    STDMETHOD(get_SAlign)(BSTR* v) = 0;
    STDMETHOD(put_SAlign)(BSTR v) = 0;
    STDMETHOD(get_Menu)(VARIANT_BOOL* v) = 0;
    STDMETHOD(put_Menu)(VARIANT_BOOL v) = 0;
    STDMETHOD(get_Base)(BSTR* v) = 0;
    STDMETHOD(put_Base)(BSTR v) = 0;
    STDMETHOD(get_Scale)(BSTR* v) = 0;
    STDMETHOD(put_Scale)(BSTR v) = 0;
    STDMETHOD(get_DeviceFont)(VARIANT_BOOL* v) = 0;
    STDMETHOD(put_DeviceFont)(VARIANT_BOOL v) = 0;
    STDMETHOD(get_EmbedMovie)(VARIANT_BOOL* v) = 0;
    STDMETHOD(put_EmbedMovie)(VARIANT_BOOL v) = 0;
    STDMETHOD(get_BGColor)(BSTR* v) = 0;
    STDMETHOD(put_BGColor)(BSTR v) = 0;
    // The same setting as text; get_Quality and put_Quality carry it as a number in slots of their
    // own.
    STDMETHOD(get_Quality2)(BSTR* v) = 0;
    STDMETHOD(put_Quality2)(BSTR v) = 0;
    STDMETHOD(LoadMovie)(int layer, BSTR url) = 0;
    STDMETHOD(TGotoFrame)(BSTR target, long frame) = 0;
    STDMETHOD(TGotoLabel)(BSTR target, BSTR label) = 0;
    STDMETHOD(TCurrentFrame)(BSTR target, long* frame) = 0;
    STDMETHOD(TCurrentLabel)(BSTR target, BSTR* label) = 0;
    STDMETHOD(TPlay)(BSTR target) = 0;
    STDMETHOD(TStopPlay)(BSTR target) = 0;
    STDMETHOD(SetVariable)(BSTR name, BSTR value) = 0;
    STDMETHOD(GetVariable)(BSTR name, BSTR* value) = 0;
    STDMETHOD(TSetProperty)(BSTR target, int property, BSTR value) = 0;
    STDMETHOD(TGetProperty)(BSTR target, int property, BSTR* value) = 0;
    STDMETHOD(TCallFrame)(BSTR target, int frame) = 0;
    STDMETHOD(TCallLabel)(BSTR target, BSTR label) = 0;
    STDMETHOD(TSetPropertyNum)(BSTR target, int property, double value) = 0;
    STDMETHOD(TGetPropertyNum)(BSTR target, int property, double* value) = 0;
    // The signature equals that of TGetPropertyNum, so swapping the two lines would still compile
    // and only the slots would be wrong.
    STDMETHOD(TGetPropertyAsNumber)(BSTR target, int property, double* value) = 0;
    STDMETHOD(get_SWRemote)(BSTR* v) = 0;
    STDMETHOD(put_SWRemote)(BSTR v) = 0;
    STDMETHOD(get_FlashVars)(BSTR* v) = 0;
    STDMETHOD(put_FlashVars)(BSTR v) = 0;
    STDMETHOD(get_AllowScriptAccess)(BSTR* v) = 0;
    STDMETHOD(put_AllowScriptAccess)(BSTR v) = 0;
    STDMETHOD(get_MovieData)(BSTR* v) = 0;
    STDMETHOD(put_MovieData)(BSTR v) = 0;
    // An interface pointer handed out here carries a reference by COM rule, which the caller
    // releases.
    STDMETHOD(get_InlineData)(IUnknown** v) = 0;
    STDMETHOD(put_InlineData)(IUnknown* v) = 0;
    STDMETHOD(get_SeamlessTabbing)(VARIANT_BOOL* v) = 0;
    STDMETHOD(put_SeamlessTabbing)(VARIANT_BOOL v) = 0;
    STDMETHOD(EnforceLocalSecurity)() = 0;
    STDMETHOD(get_Profile)(VARIANT_BOOL* v) = 0;
    STDMETHOD(put_Profile)(VARIANT_BOOL v) = 0;
    STDMETHOD(get_ProfileAddress)(BSTR* v) = 0;
    STDMETHOD(put_ProfileAddress)(BSTR v) = 0;
    STDMETHOD(get_ProfilePort)(long* v) = 0;
    STDMETHOD(put_ProfilePort)(long v) = 0;
    STDMETHOD(CallFunction)(BSTR request, BSTR* response) = 0;
    STDMETHOD(SetReturnValue)(BSTR value) = 0;
    STDMETHOD(DisableLocalSecurity)() = 0;
};
VEK_COM_INTERFACE_IID(IShockwaveFlash, IID_IShockwaveFlash);

// The control's script-command event.
inline constexpr DISPID kDispIdFSCommand = 150;
