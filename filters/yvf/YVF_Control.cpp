// IYvf: the host's control of the filter. Setters that change the settings
// hold the settings lock for writing; getters read the atomic values without
// it. Out-of-range values are clamped, never refused.

#include "filters/yvf/YVF_Filter.h"

#include "filters/yvf/ImageMaker.h"
#include "filters/yvf/NoiseOffset.h"

#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace yvf {

namespace {

// Both bounds belong to the range: Clamp(130, 0, 100) gives 100 and Clamp(-5, -32, 32) keeps -5.
// The caller must pass lo no greater than hi.
int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The clamp 1..127 of the strengths: 0 or less becomes 1.
int ClampStrength(int v) {
    return Clamp(v, 1, 127);
}

// The stored copy of a capture path: at most 519 characters.
std::wstring StoredPath(const wchar_t* path) {
    if (!path) return {};
    // The limit is tested before path[n], so nothing past index 518 is read, and a longer path is
    // cut there. A null path has already become an empty string.
    size_t n = 0;
    while (n < 519 && path[n]) ++n;
    return std::wstring(path, n);
}

// Characters a file name cannot hold become '_', in the name after the last '/'.
void CleanFileName(std::wstring& path) {
    // The walk goes backwards and ends at the last '/', so a drive colon in front of it survives:
    // "C:/shots/a:b?.jpg" becomes "C:/shots/a_b_.jpg". An empty path never enters the loop,
    // because i is tested before it is lowered.
    for (size_t i = path.size(); i-- > 0;) {
        wchar_t& c = path[i];
        if (c == L'/') break;
        if (c == L':' || c == L'?' || c == L'*' || c == L'"' || c == L'<' || c == L'>' || c == L'|') c = L'_';
    }
}

std::string Narrow259(const char* text) {
    // A missing tag text counts as an empty one. A text of 300 characters keeps its first 259.
    if (!text) return {};
    size_t n = 0;
    while (n < 259 && text[n]) ++n;
    return std::string(text, n);
}

std::wstring Wide259(const wchar_t* text) {
    if (!text) return {};
    size_t n = 0;
    while (n < 259 && text[n]) ++n;
    return std::wstring(text, n);
}

bool EndsWithNoCase(const std::wstring& s, const wchar_t* suffix) {
    const size_t n = std::wcslen(suffix);
    // A string shorter than the suffix must leave here, since the unsigned subtraction s.size() -
    // n below would wrap around. Letter case is ignored, so ".JPG" matches ".jpg".
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(s[s.size() - n + i]) != std::towlower(suffix[i])) return false;
    return true;
}

} // namespace

// Defines a getter that refuses a null pointer and reads without the settings lock. The expression
// is evaluated inside the member function, so it can be an atomic's load(), a cast or a plain
// constant such as the 0 of getZero200.
#define YVF_GETTER(name, expr)                                                                               \
    STDMETHODIMP CYVF_Filter::name(int* value) {                                                            \
        CheckPointer(value, E_POINTER);                                                                      \
        *value = (expr);                                                                                     \
        return S_OK;                                                                                         \
    }
// The parameter has no name and is not touched, so a getter made this way leaves the caller's
// variable as it was.
#define YVF_NOTIMPL(name, type)                                                                              \
    STDMETHODIMP CYVF_Filter::name(type) {                                                                  \
        return E_NOTIMPL;                                                                                    \
    }

// ---- clocks and capture -----------------------------------------------------------

STDMETHODIMP CYVF_Filter::setCurrentStreamTime(LONGLONG time) {
    // Only the time is stored. Unlike setCurrentPresentationTime, this call does not change
    // captureWait.
    hostStreamTime = time;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setCurrentPresentationTime(LONGLONG time) {
    hostPresentationTime = time;
    // The first presentation time from the host turns waiting on for captures. stopCapture sets
    // the flag back to 0, and the next call here sets it again.
    settings.captureWait = 1;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::captureToClipboard() {
    // The request is stored in full before the stage is switched on, because the streaming thread
    // reads the settings without this lock and could otherwise meet a new stage with an old mode
    // or count. The other capture calls keep the same order.
    WriteLock guard(lock);
    settings.captureMode = CaptureClipboard;
    settings.captureCount = 1;
    chain.EnableStage(StageCapture, true);
    return S_OK;
}

namespace {
void StorePath(VideoFilterSettings& s, const wchar_t* path, bool clean) {
    // The copy is made and cleaned before textLock is taken, so that lock covers only the
    // assignment. Callers already hold the settings lock, which sets the order: settings lock
    // first, textLock second.
    std::wstring stored = StoredPath(path);
    if (clean) CleanFileName(stored);
    std::lock_guard<std::mutex> guard(s.textLock);
    s.capturePath = stored;
}

void StoreTags(VideoFilterSettings& s, bool tagged, const char* t1, const char* t2, const char* t3,
               const char* t4, const wchar_t* wide) {
    // The flag is an atomic word and needs no text lock. The five texts are replaced together
    // under textLock, so a reader that takes the lock never sees a mix of two requests. A null
    // text clears its slot instead of keeping the old one.
    s.tagged = tagged ? 1 : 0;
    std::lock_guard<std::mutex> guard(s.textLock);
    s.tagTexts[0] = Narrow259(t1);
    s.tagTexts[1] = Narrow259(t2);
    s.tagExtra[0] = Narrow259(t3);
    s.tagExtra[1] = Narrow259(t4);
    s.tagWideText = Wide259(wide);
}
} // namespace

STDMETHODIMP CYVF_Filter::captureBitmapFiles(const wchar_t* path, int count, int intervalMs) {
    WriteLock guard(lock);
    StorePath(settings, path, true);
    settings.captureMode = CaptureBmp;
    settings.captureCount = count;
    // Milliseconds become 100-nanosecond units, so 40 ms is stored as 400000. The cast comes
    // before the product because a 32-bit result would overflow for intervals above 214748 ms.
    settings.captureInterval = int64_t(intervalMs) * 10000;
    if (settings.captureMode > 0) chain.EnableStage(StageCapture, true);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::captureJpegFiles(const wchar_t* path, int quality, int count, int intervalMs) {
    WriteLock guard(lock);
    StorePath(settings, path, true);
    settings.captureMode = CaptureJpeg;
    settings.jpegQuality = quality;
    settings.captureCount = count;
    settings.captureInterval = int64_t(intervalMs) * 10000;
    // A tagged request leaves its flag and texts in the settings. They are cleared here so that
    // they do not carry over into this untagged one.
    StoreTags(settings, false, nullptr, nullptr, nullptr, nullptr, nullptr);
    chain.EnableStage(StageCapture, true);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::captureWallpaper(const wchar_t* path, int style) {
    WriteLock guard(lock);
    // The path is stored without the character replacement that the file captures use; only the
    // limit of 519 characters applies.
    StorePath(settings, path, false);
    settings.captureMode = CaptureWallpaper;
    settings.captureCount = 1;
    settings.wallpaperStyle = style;
    chain.EnableStage(StageCapture, true);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::captureJpegFilesTagged(const wchar_t* path, int quality, int count, int intervalMs,
                                                 const char* text1, const char* text2, const char* text3,
                                                 const char* text4, const wchar_t* wideText) {
    WriteLock guard(lock);
    // The same steps as captureJpegFiles, except that the tags are filled in instead of cleared.
    // The texts are copied, so the caller may free its own after the call.
    StorePath(settings, path, true);
    settings.captureMode = CaptureJpeg;
    settings.jpegQuality = quality;
    settings.captureCount = count;
    settings.captureInterval = int64_t(intervalMs) * 10000;
    StoreTags(settings, true, text1, text2, text3, text4, wideText);
    chain.EnableStage(StageCapture, true);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::captureToBuffer(void* buffer, size_t size) {
    WriteLock guard(lock);
    settings.captureMode = CaptureBuffer;
    // The address is kept, not a copy, so the caller must keep the memory alive as long as a
    // capture can still write to it. For a null buffer the size stored below is 0, whatever the
    // caller passed.
    settings.captureBuffer = static_cast<uint8_t*>(buffer);
    // The frame may have grown since the caller sized its buffer: the
    // capture stage writes only a frame that fits in it.
    settings.captureBufferSize = buffer ? size : 0;
    settings.captureCount = 1;
    chain.EnableStage(StageCapture, true);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::captureGif(const wchar_t* path, int quality, int count, int intervalMs, UINT sizeLimitMiB,
                                     UINT useSize, int width, int height) {
    WriteLock guard(lock);
    StorePath(settings, path, true);
    settings.captureMode = CaptureGif;
    // GIF and JPEG requests share the quality, count and interval fields, so each request replaces
    // what the other left there.
    settings.jpegQuality = quality;
    settings.captureCount = count;
    settings.captureInterval = int64_t(intervalMs) * 10000;
    // In 64 bits: a limit of 2048 MiB or more stays a large positive size.
    settings.gifSizeLimit = static_cast<int64_t>(uint64_t(sizeLimitMiB) << 20);
    // Only the low byte of the flag counts: 1 stays 1, while 0x100 gives 0. The width and height
    // are stored either way.
    settings.gifOwnSize = static_cast<int>(useSize & 0xFF);
    settings.gifWidth = width;
    settings.gifHeight = height;
    chain.EnableStage(StageCapture, true);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::stopCapture() {
    WriteLock guard(lock);
    // The request ends with the stage: a mode or count left behind would keep
    // late frames from being dropped, hold frames back for the presentation
    // time, and switch the stage on again at the next reconnect.
    settings.captureMode = CaptureNone;
    settings.captureCount = 0;
    settings.captureWait = 0;
    chain.EnableStage(StageCapture, false);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setCaptureFileNameRule(int rule) {
    WriteLock guard(lock);
    settings.captureFileNameRule = rule;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::saveBitmapAsJpeg(const wchar_t* path, int quality, BITMAPINFO* dib, const char* text1,
                                           const char* text2, const char* text3, const char* text4,
                                           const wchar_t* wideText) {
    WriteLock guard(lock);
    // The path, quality and texts are stored before the DIB is checked, so a call that ends in
    // E_FAIL has still replaced them.
    StorePath(settings, path, true);
    settings.jpegQuality = quality;
    // The texts are replaced, but the tagged flag is passed back with its present value, so saving
    // a bitmap does not switch tagging on or off for captures.
    StoreTags(settings, settings.tagged != 0, text1, text2, text3, text4, wideText);
    // biSizeImage must be filled in by the caller. A header that leaves it at 0 is refused,
    // although the DIB format allows 0 for uncompressed pictures.
    if (!dib || dib->bmiHeader.biSizeImage == 0) return E_FAIL;
    std::wstring file;
    {
        // The path is copied out so that textLock is free again before the slow file write. The
        // settings lock stays held until the write is done.
        std::lock_guard<std::mutex> textGuard(settings.textLock);
        file = settings.capturePath;
    }
    // "shot" becomes "shot.jpg", "shot.JPEG" stays as it is, and "shot.png" becomes
    // "shot.png.jpg". Only the local copy is extended; settings.capturePath keeps the name without
    // the addition.
    if (!EndsWithNoCase(file, L".jpg") && !EndsWithNoCase(file, L".jpeg")) file += L".jpg";
    // The writer honours the DIB's row order, so the caller's header is left as it is.
    ExifTexts texts{Narrow259(text1), Narrow259(text2)};
    // The caller's quality goes to the writer as it is (the capture requests'
    // 0-255 scale is turned into the writer's 0-100 by the capture stage).
    return SaveDibToFile(ImageFileJpeg, quality, texts, &dib->bmiHeader, file) ? S_OK : E_FAIL;
}

// ---- crop ----------------------------------------------------------------------

STDMETHODIMP CYVF_Filter::setCropMethod(int method) {
    WriteLock guard(lock);
    // The method, the sub-method and the ratio are only stored. The pixel margins and the image
    // position also call RecomputeCrop at once.
    settings.cropMethod = method;
    return S_OK;
}
YVF_GETTER(getCropMethod, settings.cropMethod.load())

STDMETHODIMP CYVF_Filter::setCropSubMethod(int method) {
    WriteLock guard(lock);
    settings.cropSubMethod = method;
    return S_OK;
}
YVF_GETTER(getCropSubMethod, settings.cropSubMethod.load())

STDMETHODIMP CYVF_Filter::setCropRatio(double ratio) {
    WriteLock guard(lock);
    settings.cropRatio = ratio;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getCropRatio(double* ratio) {
    CheckPointer(ratio, E_POINTER);
    *ratio = settings.cropRatio;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setCropPixelH(int left, int right) {
    WriteLock guard(lock);
    settings.cropLeft = left;
    settings.cropRight = right;
    // Both sides are stored before the geometry is worked out, so it is not computed here from one
    // new and one old margin. setCropPixelV follows the same order for top and bottom.
    RecomputeCrop();
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getCropPixelH(int* left, int* right) {
    // Both pointers are checked before either is written, so a call with one null pointer leaves
    // the other variable untouched. The other getters with several results do the same.
    CheckPointer(left, E_POINTER);
    CheckPointer(right, E_POINTER);
    *left = settings.cropLeft;
    *right = settings.cropRight;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setCropPixelV(int top, int bottom) {
    WriteLock guard(lock);
    settings.cropTop = top;
    settings.cropBottom = bottom;
    RecomputeCrop();
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getCropPixelV(int* top, int* bottom) {
    CheckPointer(top, E_POINTER);
    CheckPointer(bottom, E_POINTER);
    *top = settings.cropTop;
    *bottom = settings.cropBottom;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setCropImgPos(int percent) {
    WriteLock guard(lock);
    // The position is a percentage, so 130 is stored as 100 and -10 as 0, and RecomputeCrop sees
    // only the clamped value.
    settings.cropImgPos = Clamp(percent, 0, 100);
    RecomputeCrop();
    return S_OK;
}
YVF_GETTER(getCropImgPos, settings.cropImgPos.load())

STDMETHODIMP CYVF_Filter::setCropSpcColor(int colour) {
    WriteLock guard(lock);
    // The cast keeps all 32 bits: 0xFF000000 arrives as the int -16777216, and getCropSpcColor
    // casts it back to that same int.
    settings.CropSpcColor = static_cast<uint32_t>(colour);
    // The chain is told at once here, since a change of colour does not go through RecomputeCrop.
    chain.UpdateCrop(&settings);
    return S_OK;
}
YVF_GETTER(getCropSpcColor, static_cast<int>(settings.CropSpcColor.load()))

// ---- overlays ------------------------------------------------------------------

STDMETHODIMP CYVF_Filter::setImgOverlayInfo(int id, IMGOVERLAYINFO2* info) {
    // One call both adds and removes. An info with a picture DIB or a path goes into the list; a
    // null info, or one with neither, removes the id and gives E_FAIL when the id is not listed.
    if (id < 0) return E_INVALIDARG;
    WriteLock guard(lock);
    const bool hasContent = info && (info->pictureDib || info->picturePath[0]);
    if (hasContent) {
        // The record is copied so that the id argument takes the place of whatever id the caller
        // left in its struct, without writing to that struct.
        IMGOVERLAYINFO2 record = *info;
        record.id = id;
        return settings.imageOverlays.Add(&record) >= 0 ? S_OK : E_FAIL;
    }
    const int index = settings.imageOverlays.FindIndex(id);
    if (index < 0) return E_FAIL;
    // The index is used right after the lookup and under the same lock, so no other setter can
    // move the entries in between. The chain is told separately, by id, because removing the list
    // entry does not pass through it here.
    settings.imageOverlays.RemoveAt(index);
    chain.RemoveOverlay(id);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setImgOverlayInfo(int id, IMGOVERLAYINFO* info) {
    if (id < 0) return E_INVALIDARG;
    // The cast selects the IMGOVERLAYINFO2 overload; a bare nullptr would fit both overloads and
    // not compile. That overload then treats the null as a removal.
    if (!info) return setImgOverlayInfo(id, static_cast<IMGOVERLAYINFO2*>(nullptr));
    // The older struct is widened into a zeroed record, so a field without a counterpart stays 0.
    // No lock is taken here, as the overload called at the end takes it.
    IMGOVERLAYINFO2 record{};
    record.id = id;
    record.pictureDib = info->pictureDib;
    record.maskDib = info->maskDib;
    // The byte counts come from the destination arrays, so the arrays of the older struct must be
    // at least that long. The getter copies the other way, which makes equal sizes necessary.
    std::memcpy(record.picturePath, info->picturePath, sizeof record.picturePath);
    std::memcpy(record.mask, info->mask, sizeof record.mask);
    record.posX = info->posX, record.posY = info->posY;
    record.marginX = info->marginX, record.marginY = info->marginY;
    record.unused = 0;
    record.start = info->start, record.end = info->end;
    record.fade = info->fade;
    // Opacity changes from signed to unsigned 16 bits with its bits kept: -1 becomes 65535 here,
    // and the getter for the older struct turns it back into -1.
    record.opacity = static_cast<uint16_t>(info->opacity);
    record.sizeMode = info->sizeMode;
    record.sourceRect = info->sourceRect;
    record.width = info->width, record.height = info->height;
    record.refWidth = info->refWidth, record.refHeight = info->refHeight;
    record.groupId = info->groupId;
    record.carried = 0;
    return setImgOverlayInfo(id, &record);
}

STDMETHODIMP CYVF_Filter::getImgOverlayInfo(int id, IMGOVERLAYINFO2* info) {
    CheckPointer(info, E_POINTER);
    if (id < 0) return E_INVALIDARG;
    // A negative result means that the id is not listed. The id itself cannot be negative at this
    // point, because it was refused above.
    return settings.imageOverlays.Get(id, info) >= 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CYVF_Filter::getImgOverlayInfo(int id, IMGOVERLAYINFO* info) {
    CheckPointer(info, E_POINTER);
    if (id < 0) return E_INVALIDARG;
    IMGOVERLAYINFO2 record{};
    // An unknown id returns S_OK here with info left as it was, where the IMGOVERLAYINFO2 overload
    // returns E_FAIL. A caller that needs to tell the two apart should clear its struct first.
    if (getImgOverlayInfo(id, &record) != S_OK) return S_OK;
    // Get hands out malloc'ed copies of both pictures; the caller frees them.
    info->pictureDib = record.pictureDib;
    info->maskDib = record.maskDib;
    std::memcpy(info->picturePath, record.picturePath, sizeof info->picturePath);
    std::memcpy(info->mask, record.mask, sizeof info->mask);
    info->posX = record.posX, info->posY = record.posY;
    info->marginX = record.marginX, info->marginY = record.marginY;
    info->start = record.start, info->end = record.end;
    info->fade = record.fade;
    info->opacity = static_cast<int16_t>(record.opacity);
    info->sizeMode = record.sizeMode;
    info->sourceRect = record.sourceRect;
    info->width = record.width, info->height = record.height;
    info->refWidth = record.refWidth, info->refHeight = record.refHeight;
    // Group ids up to 32767 pass through this cast unchanged.
    info->groupId = static_cast<int16_t>(record.groupId);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setTxtOverlayInfo(int id, TXTOVERLAYINFO* info) {
    if (id < 0) return E_INVALIDARG;
    WriteLock guard(lock);
    // A text whose first character is the terminator counts as no text. Such a call, like one with
    // a null info, removes the id instead of adding an empty item.
    if (info && info->text[0]) return settings.textOverlays.Add(info) >= 0 ? S_OK : E_FAIL;
    const int index = settings.textOverlays.FindIndex(id);
    if (index < 0) return E_FAIL;
    settings.textOverlays.RemoveAt(index);
    chain.RemoveOverlayText(id);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getTxtOverlayInfo(int id, TXTOVERLAYINFO* info) {
    CheckPointer(info, E_POINTER);
    if (id < 0) return E_INVALIDARG;
    return settings.textOverlays.Get(id, info) >= 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CYVF_Filter::setGroupOverlayInfo(int id, GROUPOVERLAYINFO* info) {
    // A null info is an error here. Pictures and texts are removed by passing null, but this call
    // has no removal.
    CheckPointer(info, E_POINTER);
    if (id < 0) return E_INVALIDARG;
    WriteLock guard(lock);
    return settings.groupOverlays.Add(info) >= 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CYVF_Filter::getGroupOverlayInfo(int id, GROUPOVERLAYINFO* info) {
    CheckPointer(info, E_POINTER);
    if (id < 0) return E_INVALIDARG;
    return settings.groupOverlays.Get(id, info) >= 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CYVF_Filter::setGroupOverlayActive(int id, int active) {
    if (id < 0) return E_INVALIDARG;
    WriteLock guard(lock);
    return settings.groupOverlays.SetActive(id, active) ? S_OK : E_FAIL;
}

STDMETHODIMP CYVF_Filter::getGroupOverlayActive(int id, int* active) {
    CheckPointer(active, E_POINTER);
    if (id < 0) return E_INVALIDARG;
    // The list hands out whole records, so the record is fetched into a local one and only its
    // active field goes to the caller.
    GROUPOVERLAYINFO record{};
    if (settings.groupOverlays.Get(id, &record) < 0) return E_FAIL;
    *active = record.active;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getOverlayRect(int id, RECT* rect) {
    CheckPointer(rect, E_POINTER);
    if (id < 0) return E_INVALIDARG;
    // The lock is held from the lookups to the chain query, so a setter cannot remove the item in
    // between.
    WriteLock guard(lock);
    // Pictures are tried first, then texts, then groups. When one id is used in more than one
    // list, the earlier kind decides which rectangle is returned.
    const bool image = settings.imageOverlays.FindIndex(id) >= 0;
    const bool text = !image && settings.textOverlays.FindIndex(id) >= 0;
    if (image || text) {
        // A text's items live under 64-bit keys above every picture id.
        const int64_t key = image ? int64_t(id) : YVimgFilterOverlay::TextKey(id, 0);
        return chain.GetOverlayItemRect(key, *rect) ? S_OK : E_FAIL;
    }
    // E_FAIL means that the id is listed but the chain gave no rectangle for it. An id found in
    // none of the three lists gets E_INVALIDARG below.
    if (settings.groupOverlays.FindIndex(id) >= 0) return chain.GetGroupRect(id, *rect) ? S_OK : E_FAIL;
    return E_INVALIDARG;
}

// setSubPicProvider and getSubPicProvider: YVF_SubPicProvider.cpp.

// ---- subtitle layer --------------------------------------------------------------

STDMETHODIMP CYVF_Filter::setSubActive(int on) {
    WriteLock guard(lock);
    settings.SubActive = on;
    {
        // The subtitle pointer is read here, so a shared hold is enough; setSubtitleInstance takes
        // the same lock exclusively to change it. Both methods take the settings lock first, and
        // that order must stay the same to avoid a deadlock.
        std::shared_lock<std::shared_mutex> subtitleGuard(subtitleLock);
        // The stage needs both the switch and something to draw. Switching on without a subtitle
        // object or provider leaves it off, and setSubtitleInstance repeats the test when an
        // object arrives later.
        chain.EnableStage(StageSubtitles, on && (subtitle || subPicProvider));
    }
    // The clock goes back to kNoTime here, as after a change of subtitle position, margin or
    // object. resetSubtitleClock does the same without changing anything else.
    subtitleClock = kNoTime;
    return S_OK;
}
YVF_GETTER(getSubActive, settings.SubActive.load())

STDMETHODIMP CYVF_Filter::setSubPosX(int percent) {
    WriteLock guard(lock);
    settings.SubPosX = Clamp(percent, 0, 100);
    subtitleClock = kNoTime;
    return S_OK;
}
YVF_GETTER(getSubPosX, settings.SubPosX.load())

STDMETHODIMP CYVF_Filter::setSubPosY(int percent) {
    WriteLock guard(lock);
    settings.SubPosY = Clamp(percent, 0, 100);
    subtitleClock = kNoTime;
    return S_OK;
}
YVF_GETTER(getSubPosY, settings.SubPosY.load())

STDMETHODIMP CYVF_Filter::setSubMarginX(int percent) {
    WriteLock guard(lock);
    settings.SubMarginX = Clamp(percent, 0, 30);
    // redraw has one flag for each text layer: 0 for the subtitles, 1 for the message and 2 for
    // the watermark. Margins set it, while the position setters do not.
    settings.redraw[0] = 1;
    subtitleClock = kNoTime;
    return S_OK;
}
YVF_GETTER(getSubMarginX, settings.SubMarginX.load())

STDMETHODIMP CYVF_Filter::setSubMarginY(int percent) {
    WriteLock guard(lock);
    settings.SubMarginY = Clamp(percent, 0, 30);
    settings.redraw[0] = 1;
    subtitleClock = kNoTime;
    return S_OK;
}
YVF_GETTER(getSubMarginY, settings.SubMarginY.load())

YVF_NOTIMPL(setSubSpaceChar, int)
YVF_NOTIMPL(getSubSpaceChar, int*)
YVF_NOTIMPL(setSubSpaceLine, int)
YVF_NOTIMPL(getSubSpaceLine, int*)
YVF_NOTIMPL(setSubLeftAlign, int)
YVF_NOTIMPL(getSubLeftAlign, int*)
// setSubFontStyle and getSubFontStyle: YVF_SubPicProvider.cpp.

// ---- message and watermark ---------------------------------------------------------

void CYVF_Filter::SetOwnedText(std::unique_ptr<wchar_t[]>& slot, const wchar_t* text, bool brackets) {
    std::unique_ptr<wchar_t[]> made;
    // Null and empty texts both leave made null, which clears the slot. With brackets "Hi" becomes
    // "[ Hi ]", 6 characters, and the array gets a seventh for the terminator. All this happens
    // before textLock is taken, so the streaming thread does not wait for the allocation.
    if (text && text[0]) {
        const std::wstring body = brackets ? L"[ " + std::wstring(text) + L" ]" : std::wstring(text);
        made.reset(new wchar_t[body.size() + 1]);
        std::wmemcpy(made.get(), body.c_str(), body.size() + 1);
    }
    // The streaming thread copies the text under the same lock, so the old one is
    // freed only when no frame reads it.
    std::lock_guard<std::mutex> guard(textLock);
    slot = std::move(made);
}

STDMETHODIMP CYVF_Filter::setMsgText(const wchar_t* text) {
    WriteLock guard(lock);
    SetOwnedText(messageText, text, true);
    // The flag is raised only after the new text is in its slot, so a redraw that it triggers
    // finds the new text and not the old one.
    settings.redraw[1] = 1;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getMsgText(wchar_t** text) {
    // The caller gets the filter's own pointer, not a copy. It must not free it, and the pointer
    // is good only until the next setMsgText. The text includes the added brackets, and the
    // pointer is null when no text is set.
    CheckPointer(text, E_POINTER);
    std::lock_guard<std::mutex> guard(textLock);
    *text = messageText.get();
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setMsgActive(int on) {
    WriteLock guard(lock);
    settings.MsgActive = on;
    chain.EnableStage(StageMessage, on != 0);
    return S_OK;
}
YVF_GETTER(getMsgActive, settings.MsgActive.load())

#define YVF_CLAMPED_SETTER(name, field, lo, hi, layer)                                                       \
    STDMETHODIMP CYVF_Filter::name(int value) {                                                             \
        WriteLock guard(lock);                                                                               \
        settings.field = Clamp(value, lo, hi);                                                               \
        if (layer >= 0) settings.redraw[layer] = 1;                                                          \
        return S_OK;                                                                                         \
    }

YVF_CLAMPED_SETTER(setMsgPosX, MsgPosX, 0, 100, -1)
YVF_GETTER(getMsgPosX, settings.MsgPosX.load())
YVF_CLAMPED_SETTER(setMsgPosY, MsgPosY, 0, 100, -1)
YVF_GETTER(getMsgPosY, settings.MsgPosY.load())
YVF_CLAMPED_SETTER(setMsgMarginX, MsgMarginX, 0, 30, 1)
YVF_GETTER(getMsgMarginX, settings.MsgMarginX.load())
YVF_CLAMPED_SETTER(setMsgMarginY, MsgMarginY, 0, 30, 1)
YVF_GETTER(getMsgMarginY, settings.MsgMarginY.load())
YVF_CLAMPED_SETTER(setMsgSpaceChar, MsgSpaceChar, -30, 30, 1)
YVF_GETTER(getMsgSpaceChar, settings.MsgSpaceChar.load())
YVF_CLAMPED_SETTER(setMsgSpaceLine, MsgSpaceLine, -30, 30, 1)
YVF_GETTER(getMsgSpaceLine, settings.MsgSpaceLine.load())

STDMETHODIMP CYVF_Filter::setMsgFontStyle(SFontStyle* style) {
    CheckPointer(style, E_POINTER);
    WriteLock guard(lock);
    {
        // A font style is a whole struct, not an atomic word, so it is copied under textLock. The
        // getter takes the same lock and cannot return a half-copied style.
        std::lock_guard<std::mutex> textGuard(settings.textLock);
        settings.MsgFontStyle.CopyFrom(*style);
    }
    // Set after the copy, so a redraw caused by the flag already uses the new style.
    settings.redraw[1] = 1;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getMsgFontStyle(SFontStyle* style) {
    CheckPointer(style, E_POINTER);
    std::lock_guard<std::mutex> textGuard(settings.textLock);
    style->CopyFrom(settings.MsgFontStyle);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setWaterMarkText(const wchar_t* text) {
    WriteLock guard(lock);
    // The watermark is kept exactly as given, without the brackets that setMsgText adds.
    SetOwnedText(waterMarkText, text, false);
    settings.redraw[2] = 1;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getWaterMarkText(wchar_t** text) {
    // As with getMsgText, the pointer still belongs to the filter and is freed when the next
    // setWaterMarkText replaces the text.
    CheckPointer(text, E_POINTER);
    std::lock_guard<std::mutex> guard(textLock);
    *text = waterMarkText.get();
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setWaterMarkActive(int on) {
    WriteLock guard(lock);
    // Only the flag is stored here, whereas setMsgActive also switches a stage of the chain.
    settings.WaterMarkActive = on;
    return S_OK;
}
YVF_GETTER(getWaterMarkActive, settings.WaterMarkActive.load())
YVF_CLAMPED_SETTER(setWaterMarkPosX, WaterMarkPosX, 0, 100, -1)
YVF_GETTER(getWaterMarkPosX, settings.WaterMarkPosX.load())
YVF_CLAMPED_SETTER(setWaterMarkPosY, WaterMarkPosY, 0, 100, -1)
YVF_GETTER(getWaterMarkPosY, settings.WaterMarkPosY.load())
YVF_CLAMPED_SETTER(setWaterMarkMarginX, WaterMarkMarginX, 0, 30, 2)
YVF_GETTER(getWaterMarkMarginX, settings.WaterMarkMarginX.load())
YVF_CLAMPED_SETTER(setWaterMarkMarginY, WaterMarkMarginY, 0, 30, 2)
YVF_GETTER(getWaterMarkMarginY, settings.WaterMarkMarginY.load())
YVF_CLAMPED_SETTER(setWaterMarkSpaceChar, WaterMarkSpaceChar, -30, 30, 2)
YVF_GETTER(getWaterMarkSpaceChar, settings.WaterMarkSpaceChar.load())
YVF_CLAMPED_SETTER(setWaterMarkSpaceLine, WaterMarkSpaceLine, -30, 30, 2)
YVF_GETTER(getWaterMarkSpaceLine, settings.WaterMarkSpaceLine.load())

STDMETHODIMP CYVF_Filter::setWaterMarkFontStyle(SFontStyle* style) {
    CheckPointer(style, E_POINTER);
    WriteLock guard(lock);
    {
        // The same arrangement as for the message style: the copy runs under textLock, and the
        // redraw flag of layer 2 follows it.
        std::lock_guard<std::mutex> textGuard(settings.textLock);
        settings.WaterMarkFontStyle.CopyFrom(*style);
    }
    settings.redraw[2] = 1;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getWaterMarkFontStyle(SFontStyle* style) {
    CheckPointer(style, E_POINTER);
    std::lock_guard<std::mutex> textGuard(settings.textLock);
    style->CopyFrom(settings.WaterMarkFontStyle);
    return S_OK;
}

// ---- flips, rotation, processing ---------------------------------------------------

STDMETHODIMP CYVF_Filter::setFlipSrc(int on) {
    WriteLock guard(lock);
    settings.FlipSrc = on;
    // The chain takes mirror and flip together, mirror first, so the half that is not changing is
    // read back from the settings. With MirrorSrc at 1, setFlipSrc(1) passes (true, true); a fixed
    // false would undo the mirroring.
    chain.SetSourceFlip(settings.MirrorSrc != 0, on != 0);
    return S_OK;
}
YVF_GETTER(getFlipSrc, settings.FlipSrc.load())

STDMETHODIMP CYVF_Filter::setFlipDst(int on) {
    WriteLock guard(lock);
    settings.FlipDst = on;
    // The output side has its own pair of settings and its own chain call, so a flip of the source
    // does not show up here.
    chain.SetOutputFlip(settings.MirrorDst != 0, on != 0);
    return S_OK;
}
YVF_GETTER(getFlipDst, settings.FlipDst.load())

STDMETHODIMP CYVF_Filter::setMirrorSrc(int on) {
    WriteLock guard(lock);
    settings.MirrorSrc = on;
    // The counterpart of setFlipSrc: now the mirror value is new and the flip value comes from the
    // settings. The argument order stays mirror, then flip.
    chain.SetSourceFlip(on != 0, settings.FlipSrc != 0);
    return S_OK;
}
YVF_GETTER(getMirrorSrc, settings.MirrorSrc.load())

STDMETHODIMP CYVF_Filter::setMirrorDst(int on) {
    WriteLock guard(lock);
    settings.MirrorDst = on;
    chain.SetOutputFlip(on != 0, settings.FlipDst != 0);
    return S_OK;
}
YVF_GETTER(getMirrorDst, settings.MirrorDst.load())

STDMETHODIMP CYVF_Filter::setRotateSrc(int value) {
    WriteLock guard(lock);
    // The value is stored as given, without a range check, and the chain is not told here.
    settings.RotateSrc = value;
    return S_OK;
}
YVF_GETTER(getRotateSrc, settings.RotateSrc.load())

STDMETHODIMP CYVF_Filter::setRotateDst(int value) {
    WriteLock guard(lock);
    settings.RotateDst = value;
    return S_OK;
}
YVF_GETTER(getRotateDst, settings.RotateDst.load())

STDMETHODIMP CYVF_Filter::setPostProcSize(int cx, int cy) {
    WriteLock guard(lock);
    settings.PostProcSizeCx = cx;
    settings.PostProcSizeCy = cy;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getPostProcSize(int* cx, int* cy) {
    CheckPointer(cx, E_POINTER);
    CheckPointer(cy, E_POINTER);
    *cx = settings.PostProcSizeCx;
    *cy = settings.PostProcSizeCy;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setPostProcQuant(int quant) {
    WriteLock guard(lock);
    settings.PostProcQuant = quant;
    // The quantiser is passed to the chain at once, while setPostProcSize only stores its two
    // values.
    chain.SetPostProcQuant(quant);
    return S_OK;
}
YVF_GETTER(getPostProcQuant, settings.PostProcQuant.load())

STDMETHODIMP CYVF_Filter::setSoftenActive(int on) {
    WriteLock guard(lock);
    settings.SoftenActive = on;
    chain.EnableStage(StageSoften, on != 0);
    return S_OK;
}
YVF_GETTER(getSoftenActive, settings.SoftenActive.load())

STDMETHODIMP CYVF_Filter::setSoftenValue(int value) {
    WriteLock guard(lock);
    // 300 is stored as 127 and 0 as 1, so a strength of 0 does not switch softening off. That is
    // left to setSoftenActive.
    settings.softenValue = ClampStrength(value);
    return S_OK;
}
YVF_GETTER(getSoftenValue, settings.softenValue.load())

STDMETHODIMP CYVF_Filter::setSharpenActive(int on) {
    WriteLock guard(lock);
    settings.SharpenActive = on;
    chain.EnableStage(StageSharpen, on != 0);
    return S_OK;
}
YVF_GETTER(getSharpenActive, settings.SharpenActive.load())

STDMETHODIMP CYVF_Filter::setSharpenValue(int value) {
    WriteLock guard(lock);
    // The same range as for softening: values from 1 to 127 pass, and setSharpenActive is the way
    // to switch it off.
    settings.sharpenValue = ClampStrength(value);
    return S_OK;
}
YVF_GETTER(getSharpenValue, settings.sharpenValue.load())

STDMETHODIMP CYVF_Filter::setNoiseActive(int on) {
    WriteLock guard(lock);
    settings.NoiseActive = on;
    // The strengths are sent before the stage goes on, so its first frame already uses the current
    // values. Index 0 is luma and index 1 is chroma. Switching off sends nothing.
    if (on) {
        chain.SetNoiseStrength(0, settings.NoiseValueY);
        chain.SetNoiseStrength(1, settings.NoiseValueUV);
    }
    chain.EnableStage(StageNoise, on != 0);
    return S_OK;
}
YVF_GETTER(getNoiseActive, settings.NoiseActive.load())

STDMETHODIMP CYVF_Filter::setNoiseValueY(int value) {
    WriteLock guard(lock);
    settings.NoiseValueY = ClampStrength(value);
    // The value is read back from the settings after the clamp, so a request for 500 reaches the
    // chain as 127, the same number that getNoiseValueY returns.
    chain.SetNoiseStrength(0, settings.NoiseValueY);
    return S_OK;
}
YVF_GETTER(getNoiseValueY, settings.NoiseValueY.load())

STDMETHODIMP CYVF_Filter::setNoiseValueUV(int value) {
    WriteLock guard(lock);
    // The host sends 0 when the noise is to stay colourless: a chroma strength
    // of 0 leaves both chroma planes untouched, while 1 would still add the
    // luma pattern to them.
    settings.NoiseValueUV = value <= 0 ? 0 : ClampStrength(value);
    // Chroma can be 0 while luma starts at 1: a request for -5 sends 0, 1 sends 1 and 200 sends
    // 127.
    chain.SetNoiseStrength(1, settings.NoiseValueUV);
    return S_OK;
}
YVF_GETTER(getNoiseValueUV, settings.NoiseValueUV.load())

STDMETHODIMP CYVF_Filter::setDeinterlaceActive(int mode) {
    WriteLock guard(lock);
    settings.DeinterlaceActive = mode;
    // Mode 1 always switches the stage on. Mode 2 does so only when SourceInterlaced is set at the
    // moment of this call, and other values switch it off. Mode 2 with a progressive source
    // therefore leaves the stage off until something enables it again.
    chain.EnableStage(StageDeinterlace, mode == 1 || (mode == 2 && settings.SourceInterlaced));
    return S_OK;
}
YVF_GETTER(getDeinterlaceActive, settings.DeinterlaceActive.load())

#define YVF_PROCAMP(name, getter, field, index)                                                              \
    STDMETHODIMP CYVF_Filter::name(int value) {                                                             \
        WriteLock guard(lock);                                                                               \
        settings.field = Clamp(value, 0, 100);                                                               \
        chain.SetProcAmpValue(index, settings.field);                                                        \
        return S_OK;                                                                                         \
    }                                                                                                        \
    YVF_GETTER(getter, settings.field.load())

YVF_PROCAMP(setBright, getBright, Bright, 0)
YVF_PROCAMP(setContrast, getContrast, Contrast, 1)
YVF_PROCAMP(setSaturation, getSaturation, Saturation, 2)
YVF_PROCAMP(setHue, getHue, Hue, 3)

// ---- resize ------------------------------------------------------------------------

#define YVF_PLAIN_SETTER(name, getter, field)                                                                \
    STDMETHODIMP CYVF_Filter::name(int value) {                                                             \
        WriteLock guard(lock);                                                                               \
        settings.field = value;                                                                              \
        return S_OK;                                                                                         \
    }                                                                                                        \
    YVF_GETTER(getter, settings.field.load())

YVF_PLAIN_SETTER(setResizeActive, getResizeActive, resizeActive)
YVF_PLAIN_SETTER(setResizeIfMethord, getResizeIfMethord, resizeIfMethod)

STDMETHODIMP CYVF_Filter::setResizeIfSize(int cx, int cy) {
    WriteLock guard(lock);
    // The condition size is kept apart from the new size that setResizeNewSize stores, so changing
    // one does not affect the other. Neither is checked for zero or negative values here.
    settings.resizeIfWidth = cx;
    settings.resizeIfHeight = cy;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getResizeIfSize(int* cx, int* cy) {
    CheckPointer(cx, E_POINTER);
    CheckPointer(cy, E_POINTER);
    *cx = settings.resizeIfWidth;
    *cy = settings.resizeIfHeight;
    return S_OK;
}

YVF_PLAIN_SETTER(setResizeNewMethord, getResizeNewMethord, resizeNewMethod)

STDMETHODIMP CYVF_Filter::setResizeNewSize(int cx, int cy) {
    WriteLock guard(lock);
    // The size is only stored; this call does not touch resizeActive or resizeNewMethod, which
    // have their own setters.
    settings.resizeNewWidth = cx;
    settings.resizeNewHeight = cy;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getResizeNewSize(int* cx, int* cy) {
    CheckPointer(cx, E_POINTER);
    CheckPointer(cy, E_POINTER);
    *cx = settings.resizeNewWidth;
    *cy = settings.resizeNewHeight;
    return S_OK;
}

YVF_PLAIN_SETTER(setResizeNewRate, getResizeNewRate, resizeNewRate)
YVF_PLAIN_SETTER(setCropResetOnAspect, getCropResetOnAspect, cropResetOnAspect)

STDMETHODIMP CYVF_Filter::setResizeDisplayRatio(int x, int y, int) {
    settings.displayRatioX = x;
    settings.displayRatioY = y;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getResizeDisplayRatio(int* x, int* y, int* unused) {
    CheckPointer(x, E_POINTER);
    CheckPointer(y, E_POINTER);
    // The third value has no setting behind it: the setter ignores its argument and the result is
    // 0. Its pointer is still required, and a null one fails the call before anything is written.
    CheckPointer(unused, E_POINTER);
    *x = settings.displayRatioX;
    *y = settings.displayRatioY;
    *unused = 0;
    return S_OK;
}

YVF_PLAIN_SETTER(setResizeKeepRate, getResizeKeepRate, resizeKeepRate)
YVF_PLAIN_SETTER(setMethodLuma, getMethodLuma, MethodLuma)

// ---- plane offsets ---------------------------------------------------------------

STDMETHODIMP CYVF_Filter::setOffetActive(int on) {
    WriteLock guard(lock);
    settings.OffetActive = on;
    // Only the switch is passed on. The offset setters below send their values to the chain
    // whether the stage is on or off, so none need sending here. They halve the U and V offsets,
    // rounding towards zero: 5 and -3 reach the chain as 2 and -1.
    chain.EnableStage(StageOffset, on != 0);
    return S_OK;
}
YVF_GETTER(getOffetActive, settings.OffetActive.load())

#define YVF_OFFSET(name, getter, field, plane, x, y, halve)                                                  \
    STDMETHODIMP CYVF_Filter::name(int value) {                                                             \
        WriteLock guard(lock);                                                                               \
        settings.field = Clamp(value, -32, 32);                                                              \
        const int dx = settings.x, dy = settings.y;                                                          \
        chain.SetPlaneOffset(plane, halve ? dx / 2 : dx, halve ? dy / 2 : dy);                               \
        return S_OK;                                                                                         \
    }                                                                                                        \
    YVF_GETTER(getter, settings.field.load())

YVF_OFFSET(setOffsetY_X, getOffsetY_X, OffsetY_X, 0, OffsetY_X, OffsetY_Y, false)
YVF_OFFSET(setOffsetY_Y, getOffsetY_Y, OffsetY_Y, 0, OffsetY_X, OffsetY_Y, false)
YVF_OFFSET(setOffsetU_X, getOffsetU_X, OffsetU_X, 1, OffsetU_X, OffsetU_Y, true)
YVF_OFFSET(setOffsetU_Y, getOffsetU_Y, OffsetU_Y, 1, OffsetU_X, OffsetU_Y, true)
YVF_OFFSET(setOffsetV_X, getOffsetV_X, OffsetV_X, 2, OffsetV_X, OffsetV_Y, true)
YVF_OFFSET(setOffsetV_Y, getOffsetV_Y, OffsetV_Y, 2, OffsetV_X, OffsetV_Y, true)

// ---- decoding and output -----------------------------------------------------------

YVF_PLAIN_SETTER(setFrameBufferNum, getFrameBufferNum, frameBufferNum)
YVF_PLAIN_SETTER(setFrameSkip, getFrameSkip, frameSkip)
YVF_PLAIN_SETTER(setOutputMode, getOutputMode, outputMode)

STDMETHODIMP CYVF_Filter::setOutputFOURCC(int index) {
    WriteLock guard(lock);
    // An index outside the format table falls back to 0 and not to the nearest end, so
    // kOutputFormatCount itself also gives format 0.
    outputFormatIndex = index >= 0 && index < kOutputFormatCount ? index : 0;
    return S_OK;
}
YVF_GETTER(getOutputFOURCC, outputFormatIndex.load())

STDMETHODIMP CYVF_Filter::setSupportedCodecs(int mask) {
    WriteLock guard(lock);
    settings.supportedCodecs = mask;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getSupportedCodecs(int* mask) {
    CheckPointer(mask, E_POINTER);
    *mask = settings.supportedCodecs;
    // Reading the mask also replaces the excluded-codec list with an empty one, so the default
    // entry 0 and earlier edits are gone afterwards. A host that wants a list has to set it after
    // this call.
    settings.SetCodecList({});
    return S_OK;
}

YVF_NOTIMPL(setActiveDMOWrapper, int)
YVF_GETTER(getActiveDMOWrapper, 0)

STDMETHODIMP CYVF_Filter::getVideoInfo(SVideoStreamInfo* info) {
    CheckPointer(info, E_POINTER);
    // The stream info is a whole struct, so it is copied under its own lock and the caller does
    // not get a mix of old and new fields.
    std::lock_guard<std::mutex> guard(infoLock);
    *info = videoInfo;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setNotifyInfoWnd(HWND window) {
    WriteLock guard(lock);
    settings.notifyWnd = window;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getNotifyInfoWnd(HWND* window) {
    CheckPointer(window, E_POINTER);
    *window = settings.notifyWnd;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setForceConnection(int on, int width, int height) {
    // This call changes the pin and the input format, not the settings, so it takes the filter's
    // state lock instead of the settings lock.
    CAutoLock stateLock(&m_csFilter);
    if (!OutputPin()) return E_POINTER;
    // The forced size overwrites the one in inputHeader, so the call is refused once the input pin
    // is connected. It has to come before the graph is joined.
    if (m_pInput && m_pInput->IsConnected()) return E_UNEXPECTED;
    OutputPin()->forceConnection = on;
    // Switching on with 1280 by 720 puts that size into the header. Switching off sets both values
    // to 0, whatever size the caller passes.
    inputHeader.biWidth = on ? width : 0;
    inputHeader.biHeight = on ? height : 0;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getForceConnection(int* on) {
    CheckPointer(on, E_POINTER);
    // A missing output pin gives the same E_POINTER as a null argument, so the result alone does
    // not tell the two apart.
    if (!OutputPin()) return E_POINTER;
    *on = OutputPin()->forceConnection;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getPictAspectRatio(int* x, int* y) {
    // These values come from the filter's own members, not from the settings fields of the same
    // names.
    CheckPointer(x, E_POINTER);
    CheckPointer(y, E_POINTER);
    *x = pictureAspectX;
    *y = pictureAspectY;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getTargetRect(RECT* rect) {
    CheckPointer(rect, E_POINTER);
    // A rectangle of four zeros stands for one that has not been set. The call then fails and
    // leaves the caller's struct untouched. One non-zero edge is enough to pass, as in 0, 0, 1920,
    // 1080.
    if (!targetRect.left && !targetRect.top && !targetRect.right && !targetRect.bottom) return E_FAIL;
    *rect = targetRect;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setFpsLimite(double fps) {
    settings.fpsLimit = fps;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getFpsLimite(double* fps) {
    CheckPointer(fps, E_POINTER);
    *fps = settings.fpsLimit;
    return S_OK;
}

YVF_NOTIMPL(setYvcPathName, const wchar_t*)
YVF_NOTIMPL(getYvcPathName, wchar_t*)
YVF_PLAIN_SETTER(setEnableMT, getEnableMT, enableMT)

STDMETHODIMP CYVF_Filter::set3DSubtitleMode(int mode, int layout) {
    WriteLock guard(lock);
    settings.mode3D = mode;
    settings.subtitle3DLayout = layout;
    // The layout is kept twice: get3DSubtitleMode reads subtitle3DLayout and the chain reads
    // sideBySide. Both must change together, or the host would be told a layout that is not the
    // one drawn.
    settings.sideBySide = layout;
    settings.redraw[0] = 1;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::get3DSubtitleMode(int* mode, int* layout) {
    CheckPointer(mode, E_POINTER);
    CheckPointer(layout, E_POINTER);
    *mode = settings.mode3D;
    *layout = settings.subtitle3DLayout;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setTimeRecord(int value, LONGLONG a, LONGLONG b) {
    // The three values are not interpreted here; getTimeRecord hands them back as they were given.
    settings.timeValue = value;
    settings.timeA = a;
    settings.timeB = b;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getTimeRecord(int* value, LONGLONG* a, LONGLONG* b) {
    CheckPointer(value, E_POINTER);
    CheckPointer(a, E_POINTER);
    CheckPointer(b, E_POINTER);
    *value = settings.timeValue;
    *a = settings.timeA;
    *b = settings.timeB;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::noOp199(int) {
    // Any value is accepted and dropped with a success result, whereas the reserved calls below
    // answer E_NOTIMPL.
    return S_OK;
}
YVF_GETTER(getZero200, 0)
YVF_NOTIMPL(reserved201, int)
YVF_NOTIMPL(reserved202, int)

STDMETHODIMP CYVF_Filter::setMsgAuxFlag(int value) {
    settings.msgAuxFlag = value;
    return S_OK;
}
YVF_GETTER(getMsgAuxFlag, settings.msgAuxFlag.load())

STDMETHODIMP CYVF_Filter::setSupportedCodecsVector(int remove, const std::vector<int>* codecs) {
    // A null vector is refused, while an empty one is passed on as an edit without values.
    CheckPointer(codecs, E_POINTER);
    WriteLock guard(lock);
    settings.EditCodecList(remove != 0, *codecs);
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setSupportedCodecs3(int remove, const int* codecs, int count) {
    // A null array is accepted when count is 0 or negative, and the edit then has no values. A
    // null array with a count of 3 gives E_POINTER. The settings lock is taken in
    // setSupportedCodecsVector, not here.
    if (count > 0 && !codecs) return E_POINTER;
    std::vector<int> values;
    if (count > 0) values.assign(codecs, codecs + count);
    return setSupportedCodecsVector(remove, &values);
}

STDMETHODIMP CYVF_Filter::setHwDecoderCodecs(const int32_t* words) {
    CheckPointer(words, E_POINTER);
    WriteLock guard(lock);
    // The number of words comes from the settings array, which has 8, and not from the caller. The
    // caller must therefore always supply 8 readable words.
    for (size_t i = 0; i < settings.hwDecoderWords.size(); ++i)
        settings.hwDecoderWords[i] = words[i];
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setSubtitleInstance(ISubtitle* object) {
    WriteLock guard(lock);
    {
        // Waits for a frame that is rendering the old object.
        std::unique_lock<std::shared_mutex> subtitleGuard(subtitleLock);
        subtitle = object;
    }
    // Either source keeps the stage on, so passing a null object does not switch it off while a
    // provider is set. SubActive must be on in both cases.
    chain.EnableStage(StageSubtitles, (object || subPicProvider) && settings.SubActive);
    // When the object goes, the image it made last is taken out of the chain as well, so that it
    // does not stay on the picture.
    if (!object) chain.SetSubtitleImage(nullptr, nullptr);
    subtitleClock = kNoTime;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::resetSubtitleClock() {
    WriteLock guard(lock);
    subtitleClock = kNoTime;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::setChainSingleThread(int on) {
    WriteLock guard(lock);
    // A non-zero value is stored as 1, so -1 and 5 both become 1, unlike most switches here, which
    // keep the host's number.
    settings.ChainSingleThread = on ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::markStreamChange() {
    WriteLock guard(lock);
    // Each mark starts the count again from 0, so a second call while a resync is still running
    // begins it anew.
    resync = 1;
    resyncCount = 0;
    return S_OK;
}

} // namespace yvf
