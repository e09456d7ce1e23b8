#pragma once
// The one interface through which the host drives every presenter of the
// renderer module: the video window and rectangles, repaint, the subtitle and
// message layers and the time of the frame on screen. Slot n is vtable entry n
// (IUnknown takes 0 to 2).
//
// Setters answer S_OK and clamp silently: positions 0..100 percent, margins
// 0..30 percent, spacings -30..30 percent. Operations that need a layer queue
// answer E_POINTER when the presenter has none; getters answer E_POINTER for a
// null out-pointer. Times are counts of 100 ns.

#include "filters/yrf/YrfGuids.h"
#include "platform/com/Unknown.h"
#include "common/FontStyle.h"

struct IBaseFilter;
struct ISubtitle;

struct IVMRAllocatorPresenter : public IUnknown {
    // Builds the renderer filter around the presenter (one reference).
    STDMETHOD(createRenderer)(IBaseFilter** renderer) = 0; // 3
    // Recomposes (redrawAll) or shows again the current frame; S_FALSE while
    // there is nothing to show, and the host paints the window itself.
    STDMETHOD(present)(BOOL redrawAll) = 0;           // 4
    STDMETHOD(setLockBackBuffer)(BOOL lock) = 0;      // 5: next device creation
    STDMETHOD(getLockBackBuffer)(BOOL* lock) = 0;     // 6
    STDMETHOD(updateSubtitleTime)(LONGLONG time) = 0; // 7: the layer time, no flush
    // window: the whole drawing area (its size is the layers' size); video:
    // where the frame goes inside it.
    STDMETHOD(setVideoPosition)(RECT window, RECT video) = 0; // 8
    STDMETHOD(getVideoSize)(SIZE* size) = 0;                  // 9: aspect-corrected
    STDMETHOD(setSubActive)(BOOL active) = 0;                 // 10
    STDMETHOD(getSubActive)(BOOL* active) = 0;                // 11
    STDMETHOD(setSubReserved)(int value) = 0;                 // 12: E_NOTIMPL
    STDMETHOD(getSubReserved)(int* value) = 0;                // 13: E_NOTIMPL
    STDMETHOD(setSubFontStyle)(const SFontStyle* style) = 0;  // 14: copied whole
    STDMETHOD(getSubFontStyle)(SFontStyle* style) = 0;        // 15
    STDMETHOD(setSubPosX)(int percent) = 0;                   // 16
    STDMETHOD(getSubPosX)(int* percent) = 0;                  // 17
    STDMETHOD(setSubPosY)(int percent) = 0;                   // 18
    STDMETHOD(getSubPosY)(int* percent) = 0;                  // 19
    STDMETHOD(setSubMarginX)(int percent) = 0;                // 20
    STDMETHOD(getSubMarginX)(int* percent) = 0;               // 21
    STDMETHOD(setSubMarginY)(int percent) = 0;                // 22
    STDMETHOD(getSubMarginY)(int* percent) = 0;               // 23
    STDMETHOD(setSubSpaceChar)(int percent) = 0;              // 24
    STDMETHOD(getSubSpaceChar)(int* percent) = 0;             // 25
    STDMETHOD(setSubSpaceLine)(int percent) = 0;              // 26
    STDMETHOD(getSubSpaceLine)(int* percent) = 0;             // 27
    STDMETHOD(setSubLeftAlign)(BOOL left) = 0;                // 28
    STDMETHOD(getSubLeftAlign)(BOOL* left) = 0;               // 29
    // Stores the layer time and renders the subtitle layer afresh (after seeks
    // and sync changes).
    STDMETHOD(setSubtitleTime)(LONGLONG time) = 0; // 30
    STDMETHOD(setSubMergeWords)(int merge) = 0;    // 31
    STDMETHOD(getSubMergeWords)(int* merge) = 0;   // 32
    STDMETHOD(setMsgActive)(BOOL active) = 0;      // 33
    STDMETHOD(getMsgActive)(BOOL* active) = 0;     // 34
    // Null or empty clears the message; otherwise "[ " + text + " ]" is shown.
    STDMETHOD(setMsgText)(const wchar_t* text) = 0; // 35
    // The stored text with its brackets, or null; valid until the next slot 35.
    STDMETHOD(getMsgText)(const wchar_t** text) = 0;              // 36
    STDMETHOD(setMsgFontStyle)(const SFontStyle* style) = 0;      // 37
    STDMETHOD(getMsgFontStyle)(SFontStyle* style) = 0;            // 38
    STDMETHOD(setMsgPosX)(int percent) = 0;                       // 39
    STDMETHOD(getMsgPosX)(int* percent) = 0;                      // 40
    STDMETHOD(setMsgPosY)(int percent) = 0;                       // 41
    STDMETHOD(getMsgPosY)(int* percent) = 0;                      // 42
    STDMETHOD(setMsgMarginX)(int percent) = 0;                    // 43
    STDMETHOD(getMsgMarginX)(int* percent) = 0;                   // 44
    STDMETHOD(setMsgMarginY)(int percent) = 0;                    // 45
    STDMETHOD(getMsgMarginY)(int* percent) = 0;                   // 46
    STDMETHOD(setMsgSpaceChar)(int percent) = 0;                  // 47
    STDMETHOD(getMsgSpaceChar)(int* percent) = 0;                 // 48
    STDMETHOD(setMsgSpaceLine)(int percent) = 0;                  // 49
    STDMETHOD(getMsgSpaceLine)(int* percent) = 0;                 // 50
    STDMETHOD(resetMsgTime)(LONGLONG time) = 0;                   // 51: renders the message afresh
    STDMETHOD(set3DSubtitleMode)(BOOL on, BOOL sideBySide) = 0;   // 52
    STDMETHOD(get3DSubtitleMode)(BOOL* on, BOOL* sideBySide) = 0; // 53
    STDMETHOD(setMsgMergeWords)(int merge) = 0;                   // 54
    STDMETHOD(getMsgMergeWords)(int* merge) = 0;                  // 55
    // Not owned: the host keeps the object alive until it hands null or
    // another object here.
    STDMETHOD(setSubtitle)(ISubtitle* subtitle) = 0; // 56
    // Start time of the frame on screen (0 where the presenter keeps none).
    STDMETHOD(getPresentationTime)(LONGLONG* time) = 0; // 57
};
VEK_COM_INTERFACE_IID(IVMRAllocatorPresenter, IID_IVMRAllocatorPresenter);
