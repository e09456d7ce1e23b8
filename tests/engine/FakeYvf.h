/*
 * Imitates the video filter by recording calls instead of processing pictures. Each IYvf operation
 * passes its name and numeric arguments to one private helper, which appends them to a list,
 * throws if that name was chosen for failure, and otherwise returns S_OK. Tests set the public
 * fields first, let the code under test call the interface, then read the list back. Setters do
 * not feed getters: apart from the video info, the aspect ratio and the capture buffer, output
 * arguments are left untouched. The list has its own mutex, while the public fields have none and
 * should be set before other threads make calls.
 */
#pragma once
// A stand-in of the video decoder filter for the engine tests: a filter
// without pins that answers IYvf, records every call with its numeric
// arguments, and throws from the operations it is told to. Every operation
// of IYvf is listed (generated from the interface).

#include "filters/yvf/IYvf.h"
#include "platform/dshow/Streams.h"

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace enginetest {

// One recorded call. Strings, structures, window handles and other pointers are not kept, so two
// calls that differ only in those look the same.
struct YvfCall {
    std::string name;
    // Numeric arguments in parameter order. Integers are stored as double, which is exact up to
    // 2^53; larger LONGLONG values may be rounded.
    std::vector<double> numbers;
};

// Reference counted like other filters built on CBaseFilter: a new object starts with no
// references and deletes itself when the last one is released. Create it with new and hold it
// through a COM pointer, not on the stack.
class FakeYvfFilter : public CBaseFilter, public IYvf {
public:
    // Only the address of m_lock is passed on. Base classes are constructed before members, so the
    // lock itself does not exist yet at this point. The null outer unknown means that the filter
    // is not aggregated.
    FakeYvfFilter() : CBaseFilter(NAME("Fake video filter"), nullptr, &m_lock, CLSID_YvfFilter) {}
    // Supplies the IUnknown methods for both bases, so pointers obtained as IYvf and as
    // IBaseFilter share one reference count.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The cast selects the IYvf part of the object, whose address differs from that of the
        // CBaseFilter part. GetInterface also adds the reference that the caller must release.
        if (riid == IID_IYvf) return GetInterface(static_cast<IYvf*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // With no pins the filter can sit in a graph and be found there by interface, but it cannot be
    // connected to other filters.
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // recording.
    std::vector<YvfCall> Calls() {
        std::lock_guard lock(m_callsLock);
        return m_calls;
    }
    // Forgets the history only. throwOn, lastCodecs, hwWords and the prepared answers keep their
    // values, so a test that needs those fresh must reset them itself.
    void ClearCalls() {
        std::lock_guard lock(m_callsLock);
        m_calls.clear();
    }
    // The numbers of the last call of an operation; empty when it was not called.
    std::vector<double> Last(const std::string& name) {
        std::lock_guard lock(m_callsLock);
        // Searches from the newest entry: after setBright(10) and setBright(20) the result is
        // {20}. An empty result can also mean a call without numbers, such as getBright; Count
        // tells the two cases apart.
        for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
            if (it->name == name) return it->numbers;
        return {};
    }
    // Compares whole names, so setCropMethod does not count setCropMethodX-like longer names.
    // Overloads recorded under one name, such as the two setImgOverlayInfo, are counted together.
    int Count(const std::string& name) {
        std::lock_guard lock(m_callsLock);
        int n = 0;
        for (auto& c : m_calls)
            n += c.name == name;
        return n;
    }
    // Name of the operation that shall throw, spelled exactly as in the string given to Called. It
    // holds one name at a time and stays in force for repeated calls until it is changed.
    std::string throwOn;
    // Codec list as built up by successive setSupportedCodecs3 calls; the other two codec setters
    // do not touch it.
    std::vector<int> lastCodecs;
    // Answer that getVideoInfo copies out; all zero until a test fills it.
    SVideoStreamInfo info{};
    // Answer of getPictAspectRatio, 0 by 0 until a test sets it.
    int aspectX = 0, aspectY = 0;
    // The words from the latest setHwDecoderCodecs call, which are kept here because they do not
    // appear in the call record.
    int32_t hwWords[8] = {};
    // Value that captureToBuffer writes into the caller's buffer. Zero means write nothing, so a
    // frame time of zero cannot be simulated this way.
    int32_t frameTimeOnCapture = 0;

private:
    // Common path of all IYvf operations. The numbers arrive as an initializer list, whose storage
    // ends with the calling expression, so they are copied into the record's vector here.
    HRESULT Called(const char* name, std::initializer_list<double> numbers) {
        {
            // The inner block limits the lock to the append, so the comparison and the throw below
            // happen with the list free for other threads.
            std::lock_guard lock(m_callsLock);
            m_calls.push_back({name, numbers});
        }
        // Runs after the append, so a call that throws is still found by Calls, Last and Count.
        // The failure is a C++ exception carrying the operation's name, not a failing HRESULT.
        if (throwOn == name) throw std::runtime_error(name);
        return S_OK;
    }

public:
    STDMETHODIMP setCurrentStreamTime(LONGLONG time) override {
        // The cast is required: inside braces C++ rejects an implicit conversion of an integer
        // variable to double as narrowing. The same holds for the integer arguments of the
        // operations below.
        return Called("setCurrentStreamTime", {static_cast<double>(time)});
    }
    STDMETHODIMP setCurrentPresentationTime(LONGLONG time) override {
        return Called("setCurrentPresentationTime", {static_cast<double>(time)});
    }
    STDMETHODIMP captureToClipboard() override { return Called("captureToClipboard", {}); }
    // The path is not recorded. A call with count 3 and interval 500 is stored as {3, 500}.
    STDMETHODIMP captureBitmapFiles(const wchar_t* path, int count, int intervalMs) override {
        return Called("captureBitmapFiles", {static_cast<double>(count), static_cast<double>(intervalMs)});
    }
    // Quality comes first here, so the count sits at index 1 and not at 0 as for
    // captureBitmapFiles: quality 90, count 3 and interval 500 give {90, 3, 500}.
    STDMETHODIMP captureJpegFiles(const wchar_t* path, int quality, int count, int intervalMs) override {
        return Called("captureJpegFiles", {static_cast<double>(quality), static_cast<double>(count),
                                           static_cast<double>(intervalMs)});
    }
    STDMETHODIMP captureWallpaper(const wchar_t* path, int style) override {
        return Called("captureWallpaper", {static_cast<double>(style)});
    }
    // Stores the same three numbers as captureJpegFiles, with none of the five texts. Only the
    // recorded name shows which of the two operations was used.
    STDMETHODIMP captureJpegFilesTagged(const wchar_t* path, int quality, int count, int intervalMs,
                                        const char* text1, const char* text2, const char* text3,
                                        const char* text4, const wchar_t* wideText) override {
        return Called("captureJpegFilesTagged", {static_cast<double>(quality), static_cast<double>(count),
                                                 static_cast<double>(intervalMs)});
    }
    // The buffer is filled before the call is recorded, so it is written even when throwOn names
    // this operation. The size argument is not consulted: with a frame time set, a non-null buffer
    // must have room for four bytes.
    STDMETHODIMP captureToBuffer(void* buffer, size_t) override {
        // Writes a frame time at once when asked to, as the filter does at its next frame.
        if (frameTimeOnCapture && buffer) std::memcpy(buffer, &frameTimeOnCapture, sizeof frameTimeOnCapture);
        return Called("captureToBuffer", {});
    }
    // All seven numbers are kept in parameter order, so width and height are at indexes 5 and 6
    // and the size limit is at index 3.
    STDMETHODIMP captureGif(const wchar_t* path, int quality, int count, int intervalMs, UINT sizeLimitMiB,
                            UINT useSize, int width, int height) override {
        return Called("captureGif", {static_cast<double>(quality), static_cast<double>(count),
                                     static_cast<double>(intervalMs), static_cast<double>(sizeLimitMiB),
                                     static_cast<double>(useSize), static_cast<double>(width),
                                     static_cast<double>(height)});
    }
    // No capture ever runs here, so this can be called at any time, with or without an earlier
    // capture call.
    STDMETHODIMP stopCapture() override { return Called("stopCapture", {}); }
    STDMETHODIMP setCaptureFileNameRule(int rule) override {
        return Called("setCaptureFileNameRule", {static_cast<double>(rule)});
    }
    // The bitmap is never read, so a test may pass any pointer, even null; just the quality is
    // stored.
    STDMETHODIMP saveBitmapAsJpeg(const wchar_t* path, int quality, BITMAPINFO* dib, const char* text1,
                                  const char* text2, const char* text3, const char* text4,
                                  const wchar_t* wideText) override {
        return Called("saveBitmapAsJpeg", {static_cast<double>(quality)});
    }
    STDMETHODIMP setCropMethod(int method) override {
        return Called("setCropMethod", {static_cast<double>(method)});
    }
    // The output stays as the caller left it although S_OK is returned. Code that uses the value
    // must therefore initialise its variable first; the same goes for the other plain getters
    // below.
    STDMETHODIMP getCropMethod(int* method) override { return Called("getCropMethod", {}); }
    STDMETHODIMP setCropSubMethod(int method) override {
        return Called("setCropSubMethod", {static_cast<double>(method)});
    }
    STDMETHODIMP getCropSubMethod(int* method) override { return Called("getCropSubMethod", {}); }
    // The fraction survives because the record holds doubles: a ratio of 1.5 is found as 1.5.
    STDMETHODIMP setCropRatio(double ratio) override {
        return Called("setCropRatio", {static_cast<double>(ratio)});
    }
    STDMETHODIMP getCropRatio(double* ratio) override { return Called("getCropRatio", {}); }
    // Stored as {left, right}; setCropPixelV stores {top, bottom} in the same way.
    STDMETHODIMP setCropPixelH(int left, int right) override {
        return Called("setCropPixelH", {static_cast<double>(left), static_cast<double>(right)});
    }
    STDMETHODIMP getCropPixelH(int* left, int* right) override { return Called("getCropPixelH", {}); }
    STDMETHODIMP setCropPixelV(int top, int bottom) override {
        return Called("setCropPixelV", {static_cast<double>(top), static_cast<double>(bottom)});
    }
    STDMETHODIMP getCropPixelV(int* top, int* bottom) override { return Called("getCropPixelV", {}); }
    STDMETHODIMP setCropImgPos(int percent) override {
        return Called("setCropImgPos", {static_cast<double>(percent)});
    }
    STDMETHODIMP getCropImgPos(int* percent) override { return Called("getCropImgPos", {}); }
    // The colour is recorded as a signed int, so a value with the top bit set shows up negative:
    // 0xFF000000 becomes -16777216.
    STDMETHODIMP setCropSpcColor(int colour) override {
        return Called("setCropSpcColor", {static_cast<double>(colour)});
    }
    STDMETHODIMP getCropSpcColor(int* colour) override { return Called("getCropSpcColor", {}); }
    // Both overloads record the same name and only the id, so the record does not tell which
    // structure type was passed, and throwOn makes both of them throw.
    STDMETHODIMP setImgOverlayInfo(int id, IMGOVERLAYINFO2* info) override {
        return Called("setImgOverlayInfo", {static_cast<double>(id)});
    }
    STDMETHODIMP setImgOverlayInfo(int id, IMGOVERLAYINFO* info) override {
        return Called("setImgOverlayInfo", {static_cast<double>(id)});
    }
    // The id is an input and is therefore recorded even though this is a getter; the structure
    // behind info is not filled.
    STDMETHODIMP getImgOverlayInfo(int id, IMGOVERLAYINFO2* info) override {
        return Called("getImgOverlayInfo", {static_cast<double>(id)});
    }
    STDMETHODIMP getImgOverlayInfo(int id, IMGOVERLAYINFO* info) override {
        return Called("getImgOverlayInfo", {static_cast<double>(id)});
    }
    // Text overlays are recorded by id alone. The fields of the structure cannot be checked
    // through this filter.
    STDMETHODIMP setTxtOverlayInfo(int id, TXTOVERLAYINFO* info) override {
        return Called("setTxtOverlayInfo", {static_cast<double>(id)});
    }
    STDMETHODIMP getTxtOverlayInfo(int id, TXTOVERLAYINFO* info) override {
        return Called("getTxtOverlayInfo", {static_cast<double>(id)});
    }
    STDMETHODIMP setGroupOverlayInfo(int id, GROUPOVERLAYINFO* info) override {
        return Called("setGroupOverlayInfo", {static_cast<double>(id)});
    }
    STDMETHODIMP getGroupOverlayInfo(int id, GROUPOVERLAYINFO* info) override {
        return Called("getGroupOverlayInfo", {static_cast<double>(id)});
    }
    // Stored as {id, active}, so switching on group 2 gives {2, 1}. The matching getter stores the
    // id only, since its second argument is an output.
    STDMETHODIMP setGroupOverlayActive(int id, int active) override {
        return Called("setGroupOverlayActive", {static_cast<double>(id), static_cast<double>(active)});
    }
    STDMETHODIMP getGroupOverlayActive(int id, int* active) override {
        return Called("getGroupOverlayActive", {static_cast<double>(id)});
    }
    // The rectangle is not written, so a caller sees whatever it held before the call.
    STDMETHODIMP getOverlayRect(int id, RECT* rect) override {
        return Called("getOverlayRect", {static_cast<double>(id)});
    }
    // The pointer is neither kept nor reference counted, so the provider's lifetime stays entirely
    // with the caller.
    STDMETHODIMP setSubPicProvider(void* provider) override { return Called("setSubPicProvider", {}); }
    // Does not hand out the provider set earlier. A caller that tests the pointer afterwards has
    // to set it to null beforehand.
    STDMETHODIMP getSubPicProvider(void** provider) override { return Called("getSubPicProvider", {}); }
    STDMETHODIMP setSubActive(int on) override { return Called("setSubActive", {static_cast<double>(on)}); }
    STDMETHODIMP getSubActive(int* on) override { return Called("getSubActive", {}); }
    // Positions are stored as passed, with no clamping: 150 is recorded as 150. A test thus sees
    // exactly what the caller computed.
    STDMETHODIMP setSubPosX(int percent) override {
        return Called("setSubPosX", {static_cast<double>(percent)});
    }
    STDMETHODIMP getSubPosX(int* percent) override { return Called("getSubPosX", {}); }
    STDMETHODIMP setSubPosY(int percent) override {
        return Called("setSubPosY", {static_cast<double>(percent)});
    }
    STDMETHODIMP getSubPosY(int* percent) override { return Called("getSubPosY", {}); }
    STDMETHODIMP setSubMarginX(int percent) override {
        return Called("setSubMarginX", {static_cast<double>(percent)});
    }
    STDMETHODIMP getSubMarginX(int* percent) override { return Called("getSubMarginX", {}); }
    STDMETHODIMP setSubMarginY(int percent) override {
        return Called("setSubMarginY", {static_cast<double>(percent)});
    }
    STDMETHODIMP getSubMarginY(int* percent) override { return Called("getSubMarginY", {}); }
    STDMETHODIMP setSubSpaceChar(int value) override {
        return Called("setSubSpaceChar", {static_cast<double>(value)});
    }
    STDMETHODIMP getSubSpaceChar(int* value) override { return Called("getSubSpaceChar", {}); }
    STDMETHODIMP setSubSpaceLine(int value) override {
        return Called("setSubSpaceLine", {static_cast<double>(value)});
    }
    STDMETHODIMP getSubSpaceLine(int* value) override { return Called("getSubSpaceLine", {}); }
    STDMETHODIMP setSubLeftAlign(int value) override {
        return Called("setSubLeftAlign", {static_cast<double>(value)});
    }
    STDMETHODIMP getSubLeftAlign(int* value) override { return Called("getSubLeftAlign", {}); }
    // The style is not dereferenced. A test can confirm that a style was sent and when, but not
    // which font or colours it held.
    STDMETHODIMP setSubFontStyle(SFontStyle* style) override { return Called("setSubFontStyle", {}); }
    STDMETHODIMP getSubFontStyle(SFontStyle* style) override { return Called("getSubFontStyle", {}); }
    // Records that a text was set, not the text itself. Last returns an empty list for this name,
    // so use Count to check that the call happened.
    STDMETHODIMP setMsgText(const wchar_t* text) override { return Called("setMsgText", {}); }
    // No string is allocated or returned, so there is nothing for the caller to free and the
    // pointer keeps its earlier value.
    STDMETHODIMP getMsgText(wchar_t** text) override { return Called("getMsgText", {}); }
    STDMETHODIMP setMsgActive(int on) override { return Called("setMsgActive", {static_cast<double>(on)}); }
    STDMETHODIMP getMsgActive(int* on) override { return Called("getMsgActive", {}); }
    STDMETHODIMP setMsgPosX(int percent) override {
        return Called("setMsgPosX", {static_cast<double>(percent)});
    }
    STDMETHODIMP getMsgPosX(int* percent) override { return Called("getMsgPosX", {}); }
    STDMETHODIMP setMsgPosY(int percent) override {
        return Called("setMsgPosY", {static_cast<double>(percent)});
    }
    STDMETHODIMP getMsgPosY(int* percent) override { return Called("getMsgPosY", {}); }
    // Message settings are recorded under names of their own, so they do not mix with the subtitle
    // settings of the same kind: Last("setMsgMarginX") ignores setSubMarginX calls.
    STDMETHODIMP setMsgMarginX(int value) override {
        return Called("setMsgMarginX", {static_cast<double>(value)});
    }
    STDMETHODIMP getMsgMarginX(int* value) override { return Called("getMsgMarginX", {}); }
    STDMETHODIMP setMsgMarginY(int value) override {
        return Called("setMsgMarginY", {static_cast<double>(value)});
    }
    STDMETHODIMP getMsgMarginY(int* value) override { return Called("getMsgMarginY", {}); }
    STDMETHODIMP setMsgSpaceChar(int value) override {
        return Called("setMsgSpaceChar", {static_cast<double>(value)});
    }
    STDMETHODIMP getMsgSpaceChar(int* value) override { return Called("getMsgSpaceChar", {}); }
    STDMETHODIMP setMsgSpaceLine(int value) override {
        return Called("setMsgSpaceLine", {static_cast<double>(value)});
    }
    STDMETHODIMP getMsgSpaceLine(int* value) override { return Called("getMsgSpaceLine", {}); }
    STDMETHODIMP setMsgFontStyle(SFontStyle* style) override { return Called("setMsgFontStyle", {}); }
    STDMETHODIMP getMsgFontStyle(SFontStyle* style) override { return Called("getMsgFontStyle", {}); }
    // As with the message text, the string is dropped and only the call is recorded.
    STDMETHODIMP setWaterMarkText(const wchar_t* text) override { return Called("setWaterMarkText", {}); }
    STDMETHODIMP getWaterMarkText(wchar_t** text) override { return Called("getWaterMarkText", {}); }
    STDMETHODIMP setWaterMarkActive(int on) override {
        return Called("setWaterMarkActive", {static_cast<double>(on)});
    }
    STDMETHODIMP getWaterMarkActive(int* on) override { return Called("getWaterMarkActive", {}); }
    STDMETHODIMP setWaterMarkPosX(int percent) override {
        return Called("setWaterMarkPosX", {static_cast<double>(percent)});
    }
    STDMETHODIMP getWaterMarkPosX(int* percent) override { return Called("getWaterMarkPosX", {}); }
    STDMETHODIMP setWaterMarkPosY(int percent) override {
        return Called("setWaterMarkPosY", {static_cast<double>(percent)});
    }
    STDMETHODIMP getWaterMarkPosY(int* percent) override { return Called("getWaterMarkPosY", {}); }
    // Stored without checking whether the watermark is active; the order of the two calls can be
    // read from Calls.
    STDMETHODIMP setWaterMarkMarginX(int value) override {
        return Called("setWaterMarkMarginX", {static_cast<double>(value)});
    }
    STDMETHODIMP getWaterMarkMarginX(int* value) override { return Called("getWaterMarkMarginX", {}); }
    STDMETHODIMP setWaterMarkMarginY(int value) override {
        return Called("setWaterMarkMarginY", {static_cast<double>(value)});
    }
    STDMETHODIMP getWaterMarkMarginY(int* value) override { return Called("getWaterMarkMarginY", {}); }
    STDMETHODIMP setWaterMarkSpaceChar(int value) override {
        return Called("setWaterMarkSpaceChar", {static_cast<double>(value)});
    }
    STDMETHODIMP getWaterMarkSpaceChar(int* value) override { return Called("getWaterMarkSpaceChar", {}); }
    STDMETHODIMP setWaterMarkSpaceLine(int value) override {
        return Called("setWaterMarkSpaceLine", {static_cast<double>(value)});
    }
    STDMETHODIMP getWaterMarkSpaceLine(int* value) override { return Called("getWaterMarkSpaceLine", {}); }
    STDMETHODIMP setWaterMarkFontStyle(SFontStyle* style) override {
        return Called("setWaterMarkFontStyle", {});
    }
    STDMETHODIMP getWaterMarkFontStyle(SFontStyle* style) override {
        return Called("getWaterMarkFontStyle", {});
    }
    // Flags are recorded as the int that was passed and are not reduced to 0 or 1, so a caller
    // that passes 2 is recorded with 2.
    STDMETHODIMP setFlipSrc(int on) override { return Called("setFlipSrc", {static_cast<double>(on)}); }
    STDMETHODIMP getFlipSrc(int* on) override { return Called("getFlipSrc", {}); }
    STDMETHODIMP setFlipDst(int on) override { return Called("setFlipDst", {static_cast<double>(on)}); }
    STDMETHODIMP getFlipDst(int* on) override { return Called("getFlipDst", {}); }
    STDMETHODIMP setMirrorSrc(int on) override { return Called("setMirrorSrc", {static_cast<double>(on)}); }
    STDMETHODIMP getMirrorSrc(int* on) override { return Called("getMirrorSrc", {}); }
    STDMETHODIMP setMirrorDst(int on) override { return Called("setMirrorDst", {static_cast<double>(on)}); }
    STDMETHODIMP getMirrorDst(int* on) override { return Called("getMirrorDst", {}); }
    // Source and destination rotation have separate names. Setting one leaves the latest recorded
    // value of the other as it was.
    STDMETHODIMP setRotateSrc(int value) override {
        return Called("setRotateSrc", {static_cast<double>(value)});
    }
    STDMETHODIMP getRotateSrc(int* value) override { return Called("getRotateSrc", {}); }
    STDMETHODIMP setRotateDst(int value) override {
        return Called("setRotateDst", {static_cast<double>(value)});
    }
    STDMETHODIMP getRotateDst(int* value) override { return Called("getRotateDst", {}); }
    // Stored as {cx, cy}, so 1280 by 720 gives {1280, 720}.
    STDMETHODIMP setPostProcSize(int cx, int cy) override {
        return Called("setPostProcSize", {static_cast<double>(cx), static_cast<double>(cy)});
    }
    STDMETHODIMP getPostProcSize(int* cx, int* cy) override { return Called("getPostProcSize", {}); }
    STDMETHODIMP setPostProcQuant(int quant) override {
        return Called("setPostProcQuant", {static_cast<double>(quant)});
    }
    STDMETHODIMP getPostProcQuant(int* quant) override { return Called("getPostProcQuant", {}); }
    // Switch and strength are independent records. Setting a strength does not imply that the
    // switch was turned on, so a test has to check both names.
    STDMETHODIMP setSoftenActive(int on) override {
        return Called("setSoftenActive", {static_cast<double>(on)});
    }
    STDMETHODIMP getSoftenActive(int* on) override { return Called("getSoftenActive", {}); }
    STDMETHODIMP setSoftenValue(int value) override {
        return Called("setSoftenValue", {static_cast<double>(value)});
    }
    STDMETHODIMP getSoftenValue(int* value) override { return Called("getSoftenValue", {}); }
    STDMETHODIMP setSharpenActive(int on) override {
        return Called("setSharpenActive", {static_cast<double>(on)});
    }
    STDMETHODIMP getSharpenActive(int* on) override { return Called("getSharpenActive", {}); }
    STDMETHODIMP setSharpenValue(int value) override {
        return Called("setSharpenValue", {static_cast<double>(value)});
    }
    STDMETHODIMP getSharpenValue(int* value) override { return Called("getSharpenValue", {}); }
    STDMETHODIMP setNoiseActive(int on) override {
        return Called("setNoiseActive", {static_cast<double>(on)});
    }
    STDMETHODIMP getNoiseActive(int* on) override { return Called("getNoiseActive", {}); }
    // Luma and chroma noise arrive as two operations, so a test of both needs two Last calls.
    STDMETHODIMP setNoiseValueY(int value) override {
        return Called("setNoiseValueY", {static_cast<double>(value)});
    }
    STDMETHODIMP getNoiseValueY(int* value) override { return Called("getNoiseValueY", {}); }
    STDMETHODIMP setNoiseValueUV(int value) override {
        return Called("setNoiseValueUV", {static_cast<double>(value)});
    }
    STDMETHODIMP getNoiseValueUV(int* value) override { return Called("getNoiseValueUV", {}); }
    STDMETHODIMP setDeinterlaceActive(int mode) override {
        return Called("setDeinterlaceActive", {static_cast<double>(mode)});
    }
    STDMETHODIMP getDeinterlaceActive(int* mode) override { return Called("getDeinterlaceActive", {}); }
    // No range is applied to the picture controls; a negative value is stored with its sign.
    STDMETHODIMP setBright(int value) override { return Called("setBright", {static_cast<double>(value)}); }
    STDMETHODIMP getBright(int* value) override { return Called("getBright", {}); }
    STDMETHODIMP setContrast(int value) override {
        return Called("setContrast", {static_cast<double>(value)});
    }
    STDMETHODIMP getContrast(int* value) override { return Called("getContrast", {}); }
    STDMETHODIMP setSaturation(int value) override {
        return Called("setSaturation", {static_cast<double>(value)});
    }
    STDMETHODIMP getSaturation(int* value) override { return Called("getSaturation", {}); }
    STDMETHODIMP setHue(int value) override { return Called("setHue", {static_cast<double>(value)}); }
    STDMETHODIMP getHue(int* value) override { return Called("getHue", {}); }
    STDMETHODIMP setResizeActive(int on) override {
        return Called("setResizeActive", {static_cast<double>(on)});
    }
    STDMETHODIMP getResizeActive(int* on) override { return Called("getResizeActive", {}); }
    // The recorded name is spelled exactly like the method, "Methord" included. Passing a
    // differently spelled name to throwOn, Last or Count matches nothing and gives no error.
    STDMETHODIMP setResizeIfMethord(int method) override {
        return Called("setResizeIfMethord", {static_cast<double>(method)});
    }
    STDMETHODIMP getResizeIfMethord(int* method) override { return Called("getResizeIfMethord", {}); }
    STDMETHODIMP setResizeIfSize(int cx, int cy) override {
        return Called("setResizeIfSize", {static_cast<double>(cx), static_cast<double>(cy)});
    }
    STDMETHODIMP getResizeIfSize(int* cx, int* cy) override { return Called("getResizeIfSize", {}); }
    STDMETHODIMP setResizeNewMethord(int method) override {
        return Called("setResizeNewMethord", {static_cast<double>(method)});
    }
    STDMETHODIMP getResizeNewMethord(int* method) override { return Called("getResizeNewMethord", {}); }
    // Separate from setResizeIfSize, though both store {cx, cy}; the name is what tells the two
    // sizes apart.
    STDMETHODIMP setResizeNewSize(int cx, int cy) override {
        return Called("setResizeNewSize", {static_cast<double>(cx), static_cast<double>(cy)});
    }
    STDMETHODIMP getResizeNewSize(int* cx, int* cy) override { return Called("getResizeNewSize", {}); }
    STDMETHODIMP setResizeNewRate(int percent) override {
        return Called("setResizeNewRate", {static_cast<double>(percent)});
    }
    STDMETHODIMP getResizeNewRate(int* percent) override { return Called("getResizeNewRate", {}); }
    STDMETHODIMP setCropResetOnAspect(int value) override {
        return Called("setCropResetOnAspect", {static_cast<double>(value)});
    }
    STDMETHODIMP getCropResetOnAspect(int* value) override { return Called("getCropResetOnAspect", {}); }
    // The third argument is recorded too, so Last returns three numbers: a call with 16, 9 and 0
    // gives {16, 9, 0}.
    STDMETHODIMP setResizeDisplayRatio(int x, int y, int unused) override {
        return Called("setResizeDisplayRatio",
                      {static_cast<double>(x), static_cast<double>(y), static_cast<double>(unused)});
    }
    STDMETHODIMP getResizeDisplayRatio(int* x, int* y, int* unused) override {
        return Called("getResizeDisplayRatio", {});
    }
    STDMETHODIMP setResizeKeepRate(int on) override {
        return Called("setResizeKeepRate", {static_cast<double>(on)});
    }
    STDMETHODIMP getResizeKeepRate(int* on) override { return Called("getResizeKeepRate", {}); }
    STDMETHODIMP setMethodLuma(int method) override {
        return Called("setMethodLuma", {static_cast<double>(method)});
    }
    STDMETHODIMP getMethodLuma(int* method) override { return Called("getMethodLuma", {}); }
    // Recorded as "setOffetActive", whereas the offset values below use "Offset" in their names;
    // lookups must follow each spelling.
    STDMETHODIMP setOffetActive(int on) override {
        return Called("setOffetActive", {static_cast<double>(on)});
    }
    STDMETHODIMP getOffetActive(int* on) override { return Called("getOffetActive", {}); }
    // The six offset setters each record one value under their own name, so a complete check of
    // the Y, U and V offsets reads six entries.
    STDMETHODIMP setOffsetY_X(int value) override {
        return Called("setOffsetY_X", {static_cast<double>(value)});
    }
    STDMETHODIMP getOffsetY_X(int* value) override { return Called("getOffsetY_X", {}); }
    STDMETHODIMP setOffsetY_Y(int value) override {
        return Called("setOffsetY_Y", {static_cast<double>(value)});
    }
    STDMETHODIMP getOffsetY_Y(int* value) override { return Called("getOffsetY_Y", {}); }
    STDMETHODIMP setOffsetU_X(int value) override {
        return Called("setOffsetU_X", {static_cast<double>(value)});
    }
    STDMETHODIMP getOffsetU_X(int* value) override { return Called("getOffsetU_X", {}); }
    STDMETHODIMP setOffsetU_Y(int value) override {
        return Called("setOffsetU_Y", {static_cast<double>(value)});
    }
    STDMETHODIMP getOffsetU_Y(int* value) override { return Called("getOffsetU_Y", {}); }
    STDMETHODIMP setOffsetV_X(int value) override {
        return Called("setOffsetV_X", {static_cast<double>(value)});
    }
    STDMETHODIMP getOffsetV_X(int* value) override { return Called("getOffsetV_X", {}); }
    STDMETHODIMP setOffsetV_Y(int value) override {
        return Called("setOffsetV_Y", {static_cast<double>(value)});
    }
    STDMETHODIMP getOffsetV_Y(int* value) override { return Called("getOffsetV_Y", {}); }
    // The count is only noted; no buffers are allocated, so any number is accepted.
    STDMETHODIMP setFrameBufferNum(int count) override {
        return Called("setFrameBufferNum", {static_cast<double>(count)});
    }
    STDMETHODIMP getFrameBufferNum(int* count) override { return Called("getFrameBufferNum", {}); }
    STDMETHODIMP setFrameSkip(int on) override { return Called("setFrameSkip", {static_cast<double>(on)}); }
    STDMETHODIMP getFrameSkip(int* on) override { return Called("getFrameSkip", {}); }
    STDMETHODIMP setOutputMode(int mode) override {
        return Called("setOutputMode", {static_cast<double>(mode)});
    }
    STDMETHODIMP getOutputMode(int* mode) override { return Called("getOutputMode", {}); }
    STDMETHODIMP setOutputFOURCC(int index) override {
        return Called("setOutputFOURCC", {static_cast<double>(index)});
    }
    STDMETHODIMP getOutputFOURCC(int* index) override { return Called("getOutputFOURCC", {}); }
    // The mask is a signed int, so one with all bits set is recorded as -1. lastCodecs is not
    // changed by this variant.
    STDMETHODIMP setSupportedCodecs(int mask) override {
        return Called("setSupportedCodecs", {static_cast<double>(mask)});
    }
    STDMETHODIMP getSupportedCodecs(int* mask) override { return Called("getSupportedCodecs", {}); }
    STDMETHODIMP setActiveDMOWrapper(int value) override {
        return Called("setActiveDMOWrapper", {static_cast<double>(value)});
    }
    STDMETHODIMP getActiveDMOWrapper(int* value) override { return Called("getActiveDMOWrapper", {}); }
    // Copies the prepared info before recording, so the caller gets it even when the operation
    // then throws. A null pointer is accepted and skips the copy.
    STDMETHODIMP getVideoInfo(SVideoStreamInfo* out) override {
        if (out) *out = info;
        return Called("getVideoInfo", {});
    }
    // The window handle is not recorded and no messages are posted to it.
    STDMETHODIMP setNotifyInfoWnd(HWND window) override { return Called("setNotifyInfoWnd", {}); }
    STDMETHODIMP getNotifyInfoWnd(HWND* window) override { return Called("getNotifyInfoWnd", {}); }
    // Stored as {on, width, height}. The size is kept even when on is 0.
    STDMETHODIMP setForceConnection(int on, int width, int height) override {
        return Called("setForceConnection",
                      {static_cast<double>(on), static_cast<double>(width), static_cast<double>(height)});
    }
    STDMETHODIMP getForceConnection(int* on) override { return Called("getForceConnection", {}); }
    // Both pointers must be valid, since they are written without a check. The values are stored
    // before the call is recorded, so they arrive even when this operation is set to throw.
    STDMETHODIMP getPictAspectRatio(int* x, int* y) override {
        *x = aspectX;
        *y = aspectY;
        return Called("getPictAspectRatio", {});
    }
    STDMETHODIMP getTargetRect(RECT* rect) override { return Called("getTargetRect", {}); }
    // Already a double, so a rate such as 23.976 is kept unchanged. The name to look up ends in
    // "Limite".
    STDMETHODIMP setFpsLimite(double fps) override {
        return Called("setFpsLimite", {static_cast<double>(fps)});
    }
    STDMETHODIMP getFpsLimite(double* fps) override { return Called("getFpsLimite", {}); }
    STDMETHODIMP setYvcPathName(const wchar_t* path) override { return Called("setYvcPathName", {}); }
    // The caller's buffer is not written, not even a terminator, so it must hold a valid string
    // beforehand if it is read afterwards.
    STDMETHODIMP getYvcPathName(wchar_t* path) override { return Called("getYvcPathName", {}); }
    STDMETHODIMP setEnableMT(int on) override { return Called("setEnableMT", {static_cast<double>(on)}); }
    STDMETHODIMP getEnableMT(int* on) override { return Called("getEnableMT", {}); }
    STDMETHODIMP set3DSubtitleMode(int mode, int layout) override {
        return Called("set3DSubtitleMode", {static_cast<double>(mode), static_cast<double>(layout)});
    }
    STDMETHODIMP get3DSubtitleMode(int* mode, int* layout) override {
        return Called("get3DSubtitleMode", {});
    }
    // Stored as {value, a, b}. The two LONGLONG arguments are exact up to 2^53 in the record.
    STDMETHODIMP setTimeRecord(int value, LONGLONG a, LONGLONG b) override {
        return Called("setTimeRecord",
                      {static_cast<double>(value), static_cast<double>(a), static_cast<double>(b)});
    }
    STDMETHODIMP getTimeRecord(int* value, LONGLONG* a, LONGLONG* b) override {
        return Called("getTimeRecord", {});
    }
    // Recorded like the named operations, so a test can also notice a call to this slot.
    STDMETHODIMP noOp199(int unused) override { return Called("noOp199", {static_cast<double>(unused)}); }
    // Despite its name it does not write a zero; the value behind the pointer stays as it was.
    STDMETHODIMP getZero200(int* value) override { return Called("getZero200", {}); }
    STDMETHODIMP reserved201(int unused) override {
        return Called("reserved201", {static_cast<double>(unused)});
    }
    STDMETHODIMP reserved202(int unused) override {
        return Called("reserved202", {static_cast<double>(unused)});
    }
    STDMETHODIMP setMsgAuxFlag(int value) override {
        return Called("setMsgAuxFlag", {static_cast<double>(value)});
    }
    STDMETHODIMP getMsgAuxFlag(int* value) override { return Called("getMsgAuxFlag", {}); }
    // Records the remove flag only. The vector is not read, and lastCodecs stays unchanged.
    STDMETHODIMP setSupportedCodecsVector(int remove, const std::vector<int>* codecs) override {
        return Called("setSupportedCodecsVector", {static_cast<double>(remove)});
    }
    // For example, remove with the single code -1 makes the list {0}, adding 5 and 7 makes it {0,
    // 5, 7}, and adding 9 makes it {0, 5, 7, 9}. Removing any other codes leaves the list alone.
    // codecs must point to count entries.
    STDMETHODIMP setSupportedCodecs3(int remove, const int* codecs, int count) override {
        // This one form restarts the list, and it restarts with a single 0 rather than empty, so
        // expected lists in tests begin with that 0. Checking count before codecs[0] avoids
        // reading an element of an empty array.
        if (remove && count == 1 && codecs[0] == -1)
            lastCodecs = {0};
        else if (!remove)
            lastCodecs.insert(lastCodecs.end(), codecs, codecs + count);
        // The record holds just the flag and the count; the codes themselves are found in
        // lastCodecs, which was updated even if this call throws.
        return Called("setSupportedCodecs3", {static_cast<double>(remove), static_cast<double>(count)});
    }
    STDMETHODIMP setHwDecoderCodecs(const int32_t* words) override {
        // Reads exactly eight words, so the caller must supply that many and may not pass null. A
        // later call overwrites the earlier words.
        std::copy(words, words + 8, hwWords);
        return Called("setHwDecoderCodecs", {});
    }
    // The subtitle object is not stored or used, so it may be destroyed at any time after the
    // call.
    STDMETHODIMP setSubtitleInstance(ISubtitle* subtitle) override {
        return Called("setSubtitleInstance", {});
    }
    // Has no effect beyond the record; its place among other calls, for example relative to a time
    // update, can be checked through Calls.
    STDMETHODIMP resetSubtitleClock() override { return Called("resetSubtitleClock", {}); }
    STDMETHODIMP setChainSingleThread(int on) override {
        return Called("setChainSingleThread", {static_cast<double>(on)});
    }
    // Carries no numbers, so Last cannot show that it happened; use Count or Calls.
    STDMETHODIMP markStreamChange() override { return Called("markStreamChange", {}); }

private:
    // Handed to CBaseFilter for guarding the filter's own state. Keeping it apart from m_callsLock
    // means that recording a call does not wait for a state change.
    CCritSec m_lock;
    // Guards m_calls. It is not recursive, so a method that holds it must not call Calls,
    // ClearCalls, Last, Count or Called.
    std::mutex m_callsLock;
    // Calls in the order in which they took the lock, oldest first. It grows until ClearCalls
    // empties it.
    std::vector<YvfCall> m_calls;
};

} // namespace enginetest
