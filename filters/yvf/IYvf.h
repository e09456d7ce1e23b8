#pragma once
// The video decoder filter's face to its hosts: the class ids of "yvf.so", the
// control interface IYvf with its slots in call order, the records its
// operations copy, and the window messages the filter posts.
//
// Hosts load the module by file name from the program folder, create the filter
// through DllGetClassObject and ask it for IYvf. Slots are called by position:
// add new operations only at the end.
//
// Wide texts are the program's wchar_t (UTF-32 here); narrow texts are bytes in
// the ANSI code page.

#include "platform/com/Unknown.h"
#include "platform/core/BitmapTypes.h"
#include "platform/core/Guid.h"
#include "platform/core/WinTypes.h"
#include "common/FontStyle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ISubtitle;

// {4248B616-E69E-446D-B060-74DE04FC6E51} "Quindle Video Filter"
VEK_GUID(CLSID_YvfFilter, 0x4248B616, 0xE69E, 0x446D, 0xB0, 0x60, 0x74, 0xDE, 0x04, 0xFC, 0x6E, 0x51);
// {4248B600-E69E-446D-B060-74DE04FC6E51} "Quindle Video Property"
VEK_GUID(CLSID_YvfPropertyPage, 0x4248B600, 0xE69E, 0x446D, 0xB0, 0x60, 0x74, 0xDE, 0x04, 0xFC, 0x6E, 0x51);
// {4248B615-E69E-446D-B060-74DE04FC6E51}
VEK_GUID(IID_IYvf, 0x4248B615, 0xE69E, 0x446D, 0xB0, 0x60, 0x74, 0xDE, 0x04, 0xFC, 0x6E, 0x51);
// {84973517-2493-4CD1-BF8B-9E3A117B2139}
VEK_GUID(IID_IYVSample, 0x84973517, 0x2493, 0x4CD1, 0xBF, 0x8B, 0x9E, 0x3A, 0x11, 0x7B, 0x21, 0x39);

// The module's file in the program folder.
inline constexpr const wchar_t* kYvfModuleFileName = L"yvf.so";
inline constexpr const wchar_t* kYvfFilterName = L"Quindle Video Filter";

// Window messages posted to the window given by IYvf::setNotifyInfoWnd.
// WM_YVF_FRAMERATE: wParam frames per second x 1000 (0 until ten frames were
// delivered), lParam the frame number.
constexpr UINT WM_YVF_FRAMERATE = 0x8015;
// WM_YVF_VIDEOINFO: wParam points at the filter's SVideoStreamInfo, lParam at its
// output subtype name. Both stay valid while the filter lives, and the
// streaming thread may write them meanwhile: a receiver that cannot tell asks
// getVideoInfo for a copy.
constexpr UINT WM_YVF_VIDEOINFO = 0x8016;
// WM_YVF_VIDEOSIZE: wParam output width, lParam output height (signed).
constexpr UINT WM_YVF_VIDEOSIZE = 0x8017;
// GIF capture: WM_YVF_GIFFRAME for every frame written (wParam the frame count),
// WM_YVF_GIFSTATUS with a GifStatus when the recording ends: every recording
// ends with GIF_STATUS_DONE, after at most one of the others when it ended early.
constexpr UINT WM_YVF_GIFFRAME = 0x8018;
constexpr UINT WM_YVF_GIFSTATUS = 0x8019;
enum GifStatus : int {
    GIF_STATUS_SIZE_LIMIT = 2,
    GIF_STATUS_LOW_DISK = 3,
    GIF_STATUS_DONE = 5,
    GIF_STATUS_ENCODE_FAILED = 6,
    // The file could not be made or written on: it keeps the frames that reached
    // it whole (removed when none did).
    GIF_STATUS_WRITE_FAILED = 7,
};

// Hardware decoder choice: IYvf::setHwDecoderCodecs takes one word per codec in
// this order, each a set of the bits below.
enum YvfHwCodecWord : int {
    YVF_HW_H264 = 0,
    YVF_HW_HEVC = 1,
    YVF_HW_MPEG2 = 2,
    YVF_HW_MPEG4 = 3,
    YVF_HW_VC1 = 4,
    YVF_HW_DIVX = 5,
    YVF_HW_XVID = 6,
    YVF_HW_MPEG1 = 7,
    YVF_HW_WORD_COUNT = 8,
};
enum YvfHwBits : int32_t {
    YVF_HW_DXVA2_NATIVE = 1,
    YVF_HW_DXVA2_COPYBACK = 2,
    YVF_HW_CUVID = 4,
    YVF_HW_QUICKSYNC = 8,
    YVF_HW_INTEL_HEVC_SW = 16,
    YVF_HW_INTEL_HEVC_HW = 32,
};

// Capture modes (the capture operations set them; the capture ends in 0).
enum YvfCaptureMode : int {
    YVF_CAPTURE_NONE = 0,
    YVF_CAPTURE_CLIPBOARD = 1,
    YVF_CAPTURE_BMP = 2,
    YVF_CAPTURE_JPEG = 3,
    YVF_CAPTURE_WALLPAPER = 4,
    YVF_CAPTURE_BUFFER = 5,
    YVF_CAPTURE_GIF = 6,
};

// An image overlay. The DIBs are packed (header, colour table, bits) and are
// copied by the filter. Opacity: 0-65535 in the low 16 bits.
struct IMGOVERLAYINFO2 {
    int32_t id;
    BITMAPINFOHEADER* pictureDib; // packed DIB or null
    BITMAPINFOHEADER* maskDib;    // packed DIB or null
    wchar_t picturePath[260];
    wchar_t mask[260]; // a mask file path, a text beginning with "m", or empty
    int32_t posX;      // percent, or (inside a group) reference pixels + 100
    int32_t posY;
    int32_t marginX;
    int32_t marginY;
    int32_t unused;
    int64_t start;
    int64_t end;
    int32_t fade;
    int32_t opacity;
    int32_t sizeMode; // 0 reference scale, 1 full width, 2 full height, 3 whole picture
    RECT sourceRect;
    int32_t width;
    int32_t height;
    int32_t refWidth;
    int32_t refHeight;
    int32_t groupId; // compared as a 16-bit signed value, -1 none
    int64_t carried; // drawing state, 0 on entry
};

// The older image-overlay form: no id, no unused word, no drawing state.
struct IMGOVERLAYINFO {
    BITMAPINFOHEADER* pictureDib;
    BITMAPINFOHEADER* maskDib;
    wchar_t picturePath[260];
    wchar_t mask[260];
    int32_t posX;
    int32_t posY;
    int32_t marginX;
    int32_t marginY;
    int64_t start;
    int64_t end;
    int32_t fade;
    int16_t opacity; // -1: fully opaque
    int32_t sizeMode;
    RECT sourceRect;
    int32_t width;
    int32_t height;
    int32_t refWidth;
    int32_t refHeight;
    int16_t groupId;
};

// A text overlay; an empty text removes the overlay.
struct TXTOVERLAYINFO {
    SFontStyle font;
    wchar_t text[260];
    int32_t leftAlign;
    int32_t posX;
    int32_t posY;
    int32_t marginX;
    int32_t marginY;
    int32_t boxWidth;
    int32_t boxHeight;
    int32_t refWidth;
    int32_t refHeight;
    int32_t carried1[3];
    int64_t start;
    int64_t end;
    int32_t carried2;
    int32_t groupId;
    int32_t id;
};

// An overlay group: the overlays that name it are shown only while it is active.
struct GROUPOVERLAYINFO {
    int32_t id;
    int32_t active;
    int32_t posX;
    int32_t posY;
    int32_t marginX;
    int32_t marginY;
    int32_t width;
    int32_t height;
    int32_t refWidth;
    int32_t refHeight;
    int32_t carried[4];
};

// The stream information record (IYvf::getVideoInfo, WM_YVF_VIDEOINFO).
struct SVideoStreamInfo {
    char inputSubtype[128];  // "H264", "YV12", "MP2V", ...
    char outputSubtype[128]; // "YV12", "RGB32", ...
    char sourceName[128];    // the frame source: "YVC", "RAW", "NVIDIA", ...
    int32_t inputWidth;
    int32_t inputHeight; // signed as in the input header
    int32_t outputWidth;
    int32_t outputHeight; // signed as in the output header
    int32_t inputFrameRate;    // frames per second x 1000, truncated
    int32_t measuredFrameRate; // delivered frames per second x 1000
    int32_t frameNumber;       // of the last delivered frame
};

// The control interface. Setters clamp out-of-range values instead of failing;
// getters return E_POINTER for a null out pointer. Slot numbers count
// IUnknown's three operations.
struct IYvf : public IUnknown {
    STDMETHOD(setCurrentStreamTime)(LONGLONG time) PURE;                                    // 3
    STDMETHOD(setCurrentPresentationTime)(LONGLONG time) PURE;                              // 4
    STDMETHOD(captureToClipboard)() PURE;                                                   // 5
    STDMETHOD(captureBitmapFiles)(const wchar_t* path, int count, int intervalMs) PURE;      // 6
    STDMETHOD(captureJpegFiles)(const wchar_t* path, int quality, int count, int intervalMs) PURE; // 7
    STDMETHOD(captureWallpaper)(const wchar_t* path, int style) PURE;                       // 8
    STDMETHOD(captureJpegFilesTagged)(const wchar_t* path, int quality, int count, int intervalMs,
                                      const char* text1, const char* text2, const char* text3,
                                      const char* text4, const wchar_t* wideText) PURE;     // 9
    // The caller's buffer and how many bytes it holds: a frame that does not fit is not written.
    STDMETHOD(captureToBuffer)(void* buffer, size_t size) PURE; // 10
    STDMETHOD(captureGif)(const wchar_t* path, int quality, int count, int intervalMs, UINT sizeLimitMiB,
                          UINT useSize, int width, int height) PURE;                        // 11
    STDMETHOD(stopCapture)() PURE;                                                          // 12
    STDMETHOD(setCaptureFileNameRule)(int rule) PURE;                                       // 13
    STDMETHOD(saveBitmapAsJpeg)(const wchar_t* path, int quality, BITMAPINFO* dib, const char* text1,
                                const char* text2, const char* text3, const char* text4,
                                const wchar_t* wideText) PURE;                              // 14
    STDMETHOD(setCropMethod)(int method) PURE;                                              // 15
    STDMETHOD(getCropMethod)(int* method) PURE;                                             // 16
    STDMETHOD(setCropSubMethod)(int method) PURE;                                           // 17
    STDMETHOD(getCropSubMethod)(int* method) PURE;                                          // 18
    STDMETHOD(setCropRatio)(double ratio) PURE;                                             // 19
    STDMETHOD(getCropRatio)(double* ratio) PURE;                                            // 20
    STDMETHOD(setCropPixelH)(int left, int right) PURE;                                     // 21
    STDMETHOD(getCropPixelH)(int* left, int* right) PURE;                                   // 22
    STDMETHOD(setCropPixelV)(int top, int bottom) PURE;                                     // 23
    STDMETHOD(getCropPixelV)(int* top, int* bottom) PURE;                                   // 24
    STDMETHOD(setCropImgPos)(int percent) PURE;                                             // 25
    STDMETHOD(getCropImgPos)(int* percent) PURE;                                            // 26
    STDMETHOD(setCropSpcColor)(int colour) PURE;                                            // 27
    STDMETHOD(getCropSpcColor)(int* colour) PURE;                                           // 28
    STDMETHOD(setImgOverlayInfo)(int id, IMGOVERLAYINFO2* info) PURE;                       // 29
    STDMETHOD(setImgOverlayInfo)(int id, IMGOVERLAYINFO* info) PURE;                        // 30
    STDMETHOD(getImgOverlayInfo)(int id, IMGOVERLAYINFO2* info) PURE;                       // 31
    STDMETHOD(getImgOverlayInfo)(int id, IMGOVERLAYINFO* info) PURE;                        // 32
    STDMETHOD(setTxtOverlayInfo)(int id, TXTOVERLAYINFO* info) PURE;                        // 33
    STDMETHOD(getTxtOverlayInfo)(int id, TXTOVERLAYINFO* info) PURE;                        // 34
    STDMETHOD(setGroupOverlayInfo)(int id, GROUPOVERLAYINFO* info) PURE;                    // 35
    STDMETHOD(getGroupOverlayInfo)(int id, GROUPOVERLAYINFO* info) PURE;                    // 36
    STDMETHOD(setGroupOverlayActive)(int id, int active) PURE;                              // 37
    STDMETHOD(getGroupOverlayActive)(int id, int* active) PURE;                             // 38
    STDMETHOD(getOverlayRect)(int id, RECT* rect) PURE;                                     // 39
    // An ISubPicProvider drawn when no subtitle object is set; borrowed, not
    // counted: the host keeps it alive until it hands null or another one, and
    // the getter hands back the same pointer without a reference.
    STDMETHOD(setSubPicProvider)(void* provider) PURE;                                      // 40
    STDMETHOD(getSubPicProvider)(void** provider) PURE;                                     // 41
    STDMETHOD(setSubActive)(int on) PURE;                                                   // 42
    STDMETHOD(getSubActive)(int* on) PURE;                                                  // 43
    STDMETHOD(setSubPosX)(int percent) PURE;                                                // 44
    STDMETHOD(getSubPosX)(int* percent) PURE;                                               // 45
    STDMETHOD(setSubPosY)(int percent) PURE;                                                // 46
    STDMETHOD(getSubPosY)(int* percent) PURE;                                               // 47
    STDMETHOD(setSubMarginX)(int percent) PURE;                                             // 48
    STDMETHOD(getSubMarginX)(int* percent) PURE;                                            // 49
    STDMETHOD(setSubMarginY)(int percent) PURE;                                             // 50
    STDMETHOD(getSubMarginY)(int* percent) PURE;                                            // 51
    STDMETHOD(setSubSpaceChar)(int value) PURE;                                             // 52
    STDMETHOD(getSubSpaceChar)(int* value) PURE;                                            // 53
    STDMETHOD(setSubSpaceLine)(int value) PURE;                                             // 54
    STDMETHOD(getSubSpaceLine)(int* value) PURE;                                            // 55
    STDMETHOD(setSubLeftAlign)(int value) PURE;                                             // 56
    STDMETHOD(getSubLeftAlign)(int* value) PURE;                                            // 57
    STDMETHOD(setSubFontStyle)(SFontStyle* style) PURE;                                     // 58
    STDMETHOD(getSubFontStyle)(SFontStyle* style) PURE;                                     // 59
    STDMETHOD(setMsgText)(const wchar_t* text) PURE;                                        // 60
    // The filter's own text (null when none): copy it before the next setMsgText,
    // the next completed output connection or the filter's release.
    STDMETHOD(getMsgText)(wchar_t** text) PURE;                                             // 61
    STDMETHOD(setMsgActive)(int on) PURE;                                                   // 62
    STDMETHOD(getMsgActive)(int* on) PURE;                                                  // 63
    STDMETHOD(setMsgPosX)(int percent) PURE;                                                // 64
    STDMETHOD(getMsgPosX)(int* percent) PURE;                                               // 65
    STDMETHOD(setMsgPosY)(int percent) PURE;                                                // 66
    STDMETHOD(getMsgPosY)(int* percent) PURE;                                               // 67
    STDMETHOD(setMsgMarginX)(int value) PURE;                                               // 68
    STDMETHOD(getMsgMarginX)(int* value) PURE;                                              // 69
    STDMETHOD(setMsgMarginY)(int value) PURE;                                               // 70
    STDMETHOD(getMsgMarginY)(int* value) PURE;                                              // 71
    STDMETHOD(setMsgSpaceChar)(int value) PURE;                                             // 72
    STDMETHOD(getMsgSpaceChar)(int* value) PURE;                                            // 73
    STDMETHOD(setMsgSpaceLine)(int value) PURE;                                             // 74
    STDMETHOD(getMsgSpaceLine)(int* value) PURE;                                            // 75
    STDMETHOD(setMsgFontStyle)(SFontStyle* style) PURE;                                     // 76
    STDMETHOD(getMsgFontStyle)(SFontStyle* style) PURE;                                     // 77
    STDMETHOD(setWaterMarkText)(const wchar_t* text) PURE;                                  // 78
    STDMETHOD(getWaterMarkText)(wchar_t** text) PURE;                                       // 79
    STDMETHOD(setWaterMarkActive)(int on) PURE;                                             // 80
    STDMETHOD(getWaterMarkActive)(int* on) PURE;                                            // 81
    STDMETHOD(setWaterMarkPosX)(int percent) PURE;                                          // 82
    STDMETHOD(getWaterMarkPosX)(int* percent) PURE;                                         // 83
    STDMETHOD(setWaterMarkPosY)(int percent) PURE;                                          // 84
    STDMETHOD(getWaterMarkPosY)(int* percent) PURE;                                         // 85
    STDMETHOD(setWaterMarkMarginX)(int value) PURE;                                         // 86
    STDMETHOD(getWaterMarkMarginX)(int* value) PURE;                                        // 87
    STDMETHOD(setWaterMarkMarginY)(int value) PURE;                                         // 88
    STDMETHOD(getWaterMarkMarginY)(int* value) PURE;                                        // 89
    STDMETHOD(setWaterMarkSpaceChar)(int value) PURE;                                       // 90
    STDMETHOD(getWaterMarkSpaceChar)(int* value) PURE;                                      // 91
    STDMETHOD(setWaterMarkSpaceLine)(int value) PURE;                                       // 92
    STDMETHOD(getWaterMarkSpaceLine)(int* value) PURE;                                      // 93
    STDMETHOD(setWaterMarkFontStyle)(SFontStyle* style) PURE;                               // 94
    STDMETHOD(getWaterMarkFontStyle)(SFontStyle* style) PURE;                               // 95
    STDMETHOD(setFlipSrc)(int on) PURE;                                                     // 96
    STDMETHOD(getFlipSrc)(int* on) PURE;                                                    // 97
    STDMETHOD(setFlipDst)(int on) PURE;                                                     // 98
    STDMETHOD(getFlipDst)(int* on) PURE;                                                    // 99
    STDMETHOD(setMirrorSrc)(int on) PURE;                                                   // 100
    STDMETHOD(getMirrorSrc)(int* on) PURE;                                                  // 101
    STDMETHOD(setMirrorDst)(int on) PURE;                                                   // 102
    STDMETHOD(getMirrorDst)(int* on) PURE;                                                  // 103
    STDMETHOD(setRotateSrc)(int value) PURE;                                                // 104
    STDMETHOD(getRotateSrc)(int* value) PURE;                                               // 105
    STDMETHOD(setRotateDst)(int value) PURE;                                                // 106
    STDMETHOD(getRotateDst)(int* value) PURE;                                               // 107
    STDMETHOD(setPostProcSize)(int cx, int cy) PURE;                                        // 108
    STDMETHOD(getPostProcSize)(int* cx, int* cy) PURE;                                      // 109
    STDMETHOD(setPostProcQuant)(int quant) PURE;                                            // 110
    STDMETHOD(getPostProcQuant)(int* quant) PURE;                                           // 111
    STDMETHOD(setSoftenActive)(int on) PURE;                                                // 112
    STDMETHOD(getSoftenActive)(int* on) PURE;                                               // 113
    STDMETHOD(setSoftenValue)(int value) PURE;                                              // 114
    STDMETHOD(getSoftenValue)(int* value) PURE;                                             // 115
    STDMETHOD(setSharpenActive)(int on) PURE;                                               // 116
    STDMETHOD(getSharpenActive)(int* on) PURE;                                              // 117
    STDMETHOD(setSharpenValue)(int value) PURE;                                             // 118
    STDMETHOD(getSharpenValue)(int* value) PURE;                                            // 119
    STDMETHOD(setNoiseActive)(int on) PURE;                                                 // 120
    STDMETHOD(getNoiseActive)(int* on) PURE;                                                // 121
    STDMETHOD(setNoiseValueY)(int value) PURE;                                              // 122
    STDMETHOD(getNoiseValueY)(int* value) PURE;                                             // 123
    STDMETHOD(setNoiseValueUV)(int value) PURE;                                             // 124
    STDMETHOD(getNoiseValueUV)(int* value) PURE;                                            // 125
    // 0 off, 1 always, 2 when the source is interlaced.
    STDMETHOD(setDeinterlaceActive)(int mode) PURE;                                         // 126
    STDMETHOD(getDeinterlaceActive)(int* mode) PURE;                                        // 127
    STDMETHOD(setBright)(int value) PURE;                                                   // 128
    STDMETHOD(getBright)(int* value) PURE;                                                  // 129
    STDMETHOD(setContrast)(int value) PURE;                                                 // 130
    STDMETHOD(getContrast)(int* value) PURE;                                                // 131
    STDMETHOD(setSaturation)(int value) PURE;                                               // 132
    STDMETHOD(getSaturation)(int* value) PURE;                                              // 133
    STDMETHOD(setHue)(int value) PURE;                                                      // 134
    STDMETHOD(getHue)(int* value) PURE;                                                     // 135
    STDMETHOD(setResizeActive)(int on) PURE;                                                // 136
    STDMETHOD(getResizeActive)(int* on) PURE;                                               // 137
    STDMETHOD(setResizeIfMethord)(int method) PURE;                                         // 138
    STDMETHOD(getResizeIfMethord)(int* method) PURE;                                        // 139
    STDMETHOD(setResizeIfSize)(int cx, int cy) PURE;                                        // 140
    STDMETHOD(getResizeIfSize)(int* cx, int* cy) PURE;                                      // 141
    STDMETHOD(setResizeNewMethord)(int method) PURE;                                        // 142
    STDMETHOD(getResizeNewMethord)(int* method) PURE;                                       // 143
    STDMETHOD(setResizeNewSize)(int cx, int cy) PURE;                                       // 144
    STDMETHOD(getResizeNewSize)(int* cx, int* cy) PURE;                                     // 145
    STDMETHOD(setResizeNewRate)(int percent) PURE;                                          // 146
    STDMETHOD(getResizeNewRate)(int* percent) PURE;                                         // 147
    STDMETHOD(setCropResetOnAspect)(int value) PURE;                                        // 148
    STDMETHOD(getCropResetOnAspect)(int* value) PURE;                                       // 149
    STDMETHOD(setResizeDisplayRatio)(int x, int y, int unused) PURE;                        // 150
    STDMETHOD(getResizeDisplayRatio)(int* x, int* y, int* unused) PURE;                     // 151
    STDMETHOD(setResizeKeepRate)(int on) PURE;                                              // 152
    STDMETHOD(getResizeKeepRate)(int* on) PURE;                                             // 153
    STDMETHOD(setMethodLuma)(int method) PURE;                                              // 154
    STDMETHOD(getMethodLuma)(int* method) PURE;                                             // 155
    STDMETHOD(setOffetActive)(int on) PURE;                                                 // 156
    STDMETHOD(getOffetActive)(int* on) PURE;                                                // 157
    STDMETHOD(setOffsetY_X)(int value) PURE;                                                // 158
    STDMETHOD(getOffsetY_X)(int* value) PURE;                                               // 159
    STDMETHOD(setOffsetY_Y)(int value) PURE;                                                // 160
    STDMETHOD(getOffsetY_Y)(int* value) PURE;                                               // 161
    STDMETHOD(setOffsetU_X)(int value) PURE;                                                // 162
    STDMETHOD(getOffsetU_X)(int* value) PURE;                                               // 163
    STDMETHOD(setOffsetU_Y)(int value) PURE;                                                // 164
    STDMETHOD(getOffsetU_Y)(int* value) PURE;                                               // 165
    STDMETHOD(setOffsetV_X)(int value) PURE;                                                // 166
    STDMETHOD(getOffsetV_X)(int* value) PURE;                                               // 167
    STDMETHOD(setOffsetV_Y)(int value) PURE;                                                // 168
    STDMETHOD(getOffsetV_Y)(int* value) PURE;                                               // 169
    STDMETHOD(setFrameBufferNum)(int count) PURE;                                           // 170
    STDMETHOD(getFrameBufferNum)(int* count) PURE;                                          // 171
    STDMETHOD(setFrameSkip)(int on) PURE;                                                   // 172
    STDMETHOD(getFrameSkip)(int* on) PURE;                                                  // 173
    STDMETHOD(setOutputMode)(int mode) PURE;                                                // 174
    STDMETHOD(getOutputMode)(int* mode) PURE;                                               // 175
    STDMETHOD(setOutputFOURCC)(int index) PURE;                                             // 176
    STDMETHOD(getOutputFOURCC)(int* index) PURE;                                            // 177
    STDMETHOD(setSupportedCodecs)(int mask) PURE;                                           // 178
    STDMETHOD(getSupportedCodecs)(int* mask) PURE;                                          // 179
    STDMETHOD(setActiveDMOWrapper)(int value) PURE;                                         // 180
    STDMETHOD(getActiveDMOWrapper)(int* value) PURE;                                        // 181
    STDMETHOD(getVideoInfo)(SVideoStreamInfo* info) PURE;                                   // 182
    STDMETHOD(setNotifyInfoWnd)(HWND window) PURE;                                          // 183
    STDMETHOD(getNotifyInfoWnd)(HWND* window) PURE;                                         // 184
    STDMETHOD(setForceConnection)(int on, int width, int height) PURE;                      // 185
    STDMETHOD(getForceConnection)(int* on) PURE;                                            // 186
    STDMETHOD(getPictAspectRatio)(int* x, int* y) PURE;                                     // 187
    STDMETHOD(getTargetRect)(RECT* rect) PURE;                                              // 188
    STDMETHOD(setFpsLimite)(double fps) PURE;                                               // 189
    STDMETHOD(getFpsLimite)(double* fps) PURE;                                              // 190
    STDMETHOD(setYvcPathName)(const wchar_t* path) PURE;                                    // 191
    STDMETHOD(getYvcPathName)(wchar_t* path) PURE;                                          // 192
    STDMETHOD(setEnableMT)(int on) PURE;                                                    // 193
    STDMETHOD(getEnableMT)(int* on) PURE;                                                   // 194
    STDMETHOD(set3DSubtitleMode)(int mode, int layout) PURE;                                // 195
    STDMETHOD(get3DSubtitleMode)(int* mode, int* layout) PURE;                              // 196
    STDMETHOD(setTimeRecord)(int value, LONGLONG a, LONGLONG b) PURE;                       // 197
    STDMETHOD(getTimeRecord)(int* value, LONGLONG* a, LONGLONG* b) PURE;                    // 198
    STDMETHOD(noOp199)(int unused) PURE;                                                    // 199
    STDMETHOD(getZero200)(int* value) PURE;                                                 // 200
    STDMETHOD(reserved201)(int unused) PURE;                                                // 201
    STDMETHOD(reserved202)(int unused) PURE;                                                // 202
    STDMETHOD(setMsgAuxFlag)(int value) PURE;                                               // 203
    STDMETHOD(getMsgAuxFlag)(int* value) PURE;                                              // 204
    // remove 0: append the codecs (-1 empties the list first and ends the walk);
    // otherwise remove them (-1 resets the list to the single value 0).
    STDMETHOD(setSupportedCodecsVector)(int remove, const std::vector<int>* codecs) PURE;   // 205
    STDMETHOD(setSupportedCodecs3)(int remove, const int* codecs, int count) PURE;          // 206
    // YVF_HW_WORD_COUNT words in YvfHwCodecWord order.
    STDMETHOD(setHwDecoderCodecs)(const int32_t* words) PURE;                               // 207
    // The filter uses the object without owning it; pass null before destroying it.
    STDMETHOD(setSubtitleInstance)(ISubtitle* subtitle) PURE;                               // 208
    STDMETHOD(resetSubtitleClock)() PURE;                                                   // 209
    STDMETHOD(setChainSingleThread)(int on) PURE;                                           // 210
    STDMETHOD(markStreamChange)() PURE;                                                     // 211
};
VEK_COM_INTERFACE_IID(IYvf, IID_IYvf);

// The sample interface of the filter's decoder-surface samples.
struct IYVSample : public IUnknown {
    STDMETHOD_(int32_t, GetSurfaceIndex)() PURE;
};
VEK_COM_INTERFACE_IID(IYVSample, IID_IYVSample);
