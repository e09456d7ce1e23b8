// The graph object's members over the video decoder filter's IYvf.

#include "engine/GraphMain.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/DebugTrace.h"
#include "common/PathFunctions.h"
#include "engine/SuiteFilters.h"
#include "filters/yvf/IYvf.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "subtitle/ISubPicProvider.h"

#include <cstdlib>

using vek::ComPtr;

namespace {

// The decoder filter's interface, or null. A filter other than the own one
// (a stock decoder in its place) has none.
ComPtr<IYvf> QueryYvf(const ComPtr<IBaseFilter>& filter) {
    // The QueryInterface result needs no check: a failing call leaves a null pointer, and callers
    // test for that.
    ComPtr<IYvf> yvf;
    if (filter) filter->QueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf()));
    return yvf;
}

// One call of the filter's interface inside a guard: an exception thrown by
// the filter is traced and becomes E_FAIL.
template <class F> HRESULT CallYvf(const ComPtr<IBaseFilter>& filter, const wchar_t* name, F&& call) {
    // This reference keeps the filter object alive until the call returns, even if the graph lets
    // go of it meanwhile. A missing interface and a thrown exception both come back as E_FAIL, so
    // a caller cannot tell them apart; other results pass through unchanged.
    ComPtr<IYvf> yvf = QueryYvf(filter);
    if (!yvf) return E_FAIL;
    HRESULT hr = E_FAIL;
    try {
        hr = call(yvf.Get());
    } catch (...) {
        Yul::TraceToReceiver(L"UnkonwnInterface Function : %s", name);
        return E_FAIL;
    }
    return hr;
}

} // namespace

// Generates one forwarding member. Params and Args are written in parentheses so that their commas
// stay inside one macro argument. For example (SetHue, setHue, (int value), (value)) becomes
// CGraphMain::SetHue(int value), which calls yvf->setHue(value) and traces under the name
// L"setHue". The video filter is fetched anew on every call, so a member follows the current
// graph, and the lambda may capture by reference because CallYvf runs it before returning.
#define VEK_YVF_MEMBER(Member, Operation, Params, Args)                                                      \
    HRESULT CGraphMain::Member Params {                                                                      \
        return CallYvf(GetVideoFilter(), L## #Operation, [&](IYvf* yvf) { return yvf->Operation Args; });    \
    }

// When the interface is missing, the getters below return E_FAIL without touching their output
// arguments, so callers must check the result or initialize the variables first. Most members
// share their operation's name, but SetFilterSubtitle calls setSubtitleInstance, and both
// SetImgOverlayInfo and SetImgOverlayInfo2 end in setImgOverlayInfo. A parameter without a name is
// ignored: SetWaterMarkMarginX passes 2 whatever the caller gives. The font style casts are there
// because the filter's interface takes a non-const pointer.
VEK_YVF_MEMBER(SetCurrentStreamTime, setCurrentStreamTime, (LONGLONG time), (time))
VEK_YVF_MEMBER(SetCurrentPresentationTime, setCurrentPresentationTime, (LONGLONG time), (time))
VEK_YVF_MEMBER(GetPictAspectRatio, getPictAspectRatio, (int* x, int* y), (x, y))
VEK_YVF_MEMBER(GetVideoInfo, getVideoInfo, (SVideoStreamInfo * info), (info))
VEK_YVF_MEMBER(SetForceConnection, setForceConnection, (int force, int width, int height),
               (force, width, height))
VEK_YVF_MEMBER(SetFrameBufferNum, setFrameBufferNum, (int count), (count))
VEK_YVF_MEMBER(SetSubActive, setSubActive, (int active), (active))
VEK_YVF_MEMBER(SetMsgActive, setMsgActive, (int active), (active))
VEK_YVF_MEMBER(SetCropMethod, setCropMethod, (int value), (value))
VEK_YVF_MEMBER(GetCropMethod, getCropMethod, (int* value), (value))
VEK_YVF_MEMBER(SetCropRatio, setCropRatio, (double ratio), (ratio))
VEK_YVF_MEMBER(GetCropRatio, getCropRatio, (double* ratio), (ratio))
VEK_YVF_MEMBER(SetCropImgPos, setCropImgPos, (int value), (value))
VEK_YVF_MEMBER(GetCropImgPos, getCropImgPos, (int* value), (value))
VEK_YVF_MEMBER(SetCropPixelH, setCropPixelH, (int left, int right), (left, right))
VEK_YVF_MEMBER(GetCropPixelH, getCropPixelH, (int* left, int* right), (left, right))
VEK_YVF_MEMBER(SetCropPixelV, setCropPixelV, (int top, int bottom), (top, bottom))
VEK_YVF_MEMBER(GetCropPixelV, getCropPixelV, (int* top, int* bottom), (top, bottom))
VEK_YVF_MEMBER(SetCropSpcColor, setCropSpcColor, (int colour), (colour))
VEK_YVF_MEMBER(SetSubPosX, setSubPosX, (int value), (value))
VEK_YVF_MEMBER(GetSubPosX, getSubPosX, (int* value), (value))
VEK_YVF_MEMBER(SetSubPosY, setSubPosY, (int value), (value))
VEK_YVF_MEMBER(GetSubPosY, getSubPosY, (int* value), (value))
VEK_YVF_MEMBER(SetSubMarginX, setSubMarginX, (int value), (value))
VEK_YVF_MEMBER(GetSubMarginX, getSubMarginX, (int* value), (value))
VEK_YVF_MEMBER(SetSubMarginY, setSubMarginY, (int value), (value))
VEK_YVF_MEMBER(GetSubMarginY, getSubMarginY, (int* value), (value))
VEK_YVF_MEMBER(SetMsgText, setMsgText, (const wchar_t* text), (text))
VEK_YVF_MEMBER(SetMsgPosX, setMsgPosX, (int value), (value))
VEK_YVF_MEMBER(SetMsgPosY, setMsgPosY, (int value), (value))
VEK_YVF_MEMBER(SetMsgMarginX, setMsgMarginX, (int value), (value))
VEK_YVF_MEMBER(SetMsgMarginY, setMsgMarginY, (int value), (value))
VEK_YVF_MEMBER(SetMsgSpaceChar, setMsgSpaceChar, (int value), (value))
VEK_YVF_MEMBER(SetMsgSpaceLine, setMsgSpaceLine, (int value), (value))
VEK_YVF_MEMBER(SetMsgFontStyle, setMsgFontStyle, (const SFontStyle* style), (const_cast<SFontStyle*>(style)))
VEK_YVF_MEMBER(SetWaterMarkText, setWaterMarkText, (const wchar_t* text), (text))
// The watermark is always switched on, with the margins it was designed for.
VEK_YVF_MEMBER(SetWaterMarkActive, setWaterMarkActive, (int), (1))
VEK_YVF_MEMBER(SetWaterMarkPosX, setWaterMarkPosX, (int value), (value))
VEK_YVF_MEMBER(SetWaterMarkPosY, setWaterMarkPosY, (int value), (value))
VEK_YVF_MEMBER(SetWaterMarkMarginX, setWaterMarkMarginX, (int), (2))
VEK_YVF_MEMBER(SetWaterMarkMarginY, setWaterMarkMarginY, (int), (2))
VEK_YVF_MEMBER(SetWaterMarkFontStyle, setWaterMarkFontStyle, (const SFontStyle* style),
               (const_cast<SFontStyle*>(style)))
VEK_YVF_MEMBER(SetFlipSrc, setFlipSrc, (int value), (value))
VEK_YVF_MEMBER(SetFlipDst, setFlipDst, (int value), (value))
VEK_YVF_MEMBER(SetMirrorSrc, setMirrorSrc, (int value), (value))
VEK_YVF_MEMBER(SetMirrorDst, setMirrorDst, (int value), (value))
VEK_YVF_MEMBER(SetRotateSrc, setRotateSrc, (int value), (value))
VEK_YVF_MEMBER(SetPostProcSize, setPostProcSize, (int width, int height), (width, height))
VEK_YVF_MEMBER(SetPostProcQuant, setPostProcQuant, (int value), (value))
VEK_YVF_MEMBER(SetSoftenActive, setSoftenActive, (int value), (value))
VEK_YVF_MEMBER(SetSoftenValue, setSoftenValue, (int value), (value))
VEK_YVF_MEMBER(SetSharpenActive, setSharpenActive, (int value), (value))
VEK_YVF_MEMBER(SetSharpenValue, setSharpenValue, (int value), (value))
VEK_YVF_MEMBER(SetNoiseActive, setNoiseActive, (int value), (value))
VEK_YVF_MEMBER(SetNoiseValueY, setNoiseValueY, (int value), (value))
VEK_YVF_MEMBER(SetNoiseValueUV, setNoiseValueUV, (int value), (value))
VEK_YVF_MEMBER(SetDeinterlaceActive, setDeinterlaceActive, (int value), (value))
VEK_YVF_MEMBER(SetBright, setBright, (int value), (value))
VEK_YVF_MEMBER(GetBright, getBright, (int* value), (value))
VEK_YVF_MEMBER(SetContrast, setContrast, (int value), (value))
VEK_YVF_MEMBER(GetContrast, getContrast, (int* value), (value))
VEK_YVF_MEMBER(SetSaturation, setSaturation, (int value), (value))
VEK_YVF_MEMBER(GetSaturation, getSaturation, (int* value), (value))
VEK_YVF_MEMBER(SetHue, setHue, (int value), (value))
VEK_YVF_MEMBER(GetHue, getHue, (int* value), (value))
VEK_YVF_MEMBER(SetResizeActive, setResizeActive, (int value), (value))
VEK_YVF_MEMBER(SetResizeIfMethord, setResizeIfMethord, (int value), (value))
VEK_YVF_MEMBER(SetResizeIfSize, setResizeIfSize, (int width, int height), (width, height))
VEK_YVF_MEMBER(SetResizeNewMethord, setResizeNewMethord, (int value), (value))
VEK_YVF_MEMBER(SetResizeNewSize, setResizeNewSize, (int width, int height), (width, height))
VEK_YVF_MEMBER(SetResizeNewRate, setResizeNewRate, (int value), (value))
VEK_YVF_MEMBER(SetResizeKeepRate, setResizeKeepRate, (int value), (value))
VEK_YVF_MEMBER(SetEnableMT, setEnableMT, (int value), (value))
VEK_YVF_MEMBER(SetOffetActive, setOffetActive, (int value), (value))
VEK_YVF_MEMBER(SetOffsetY_X, setOffsetY_X, (int value), (value))
VEK_YVF_MEMBER(SetOffsetY_Y, setOffsetY_Y, (int value), (value))
VEK_YVF_MEMBER(SetOffsetU_X, setOffsetU_X, (int value), (value))
VEK_YVF_MEMBER(SetOffsetU_Y, setOffsetU_Y, (int value), (value))
VEK_YVF_MEMBER(SetOffsetV_X, setOffsetV_X, (int value), (value))
VEK_YVF_MEMBER(SetOffsetV_Y, setOffsetV_Y, (int value), (value))
VEK_YVF_MEMBER(SetOutputMode, setOutputMode, (int value), (value))
VEK_YVF_MEMBER(SetOutputFOURCC, setOutputFOURCC, (int value), (value))
VEK_YVF_MEMBER(GetOutputFOURCC, getOutputFOURCC, (int* value), (value))
VEK_YVF_MEMBER(SetFrameSkip, setFrameSkip, (int value), (value))
VEK_YVF_MEMBER(SetSupportedCodecs3, setSupportedCodecs3, (int remove, const int* codecs, int count),
               (remove, codecs, count))
VEK_YVF_MEMBER(SetNotifyInfoWnd, setNotifyInfoWnd, (HWND window), (window))
VEK_YVF_MEMBER(Set3DSubtitleMode, set3DSubtitleMode, (int mode, int leftRight), (mode, leftRight))
VEK_YVF_MEMBER(SetCaptureFileNameRule, setCaptureFileNameRule, (int rule), (rule))
VEK_YVF_MEMBER(CaptureToClipboard, captureToClipboard, (), ())
VEK_YVF_MEMBER(CaptureBitmapFiles, captureBitmapFiles, (const wchar_t* path, int count, int interval),
               (path, count, interval))
VEK_YVF_MEMBER(StopCapture, stopCapture, (), ())
VEK_YVF_MEMBER(CaptureWallpaper, captureWallpaper, (const wchar_t* path, int style), (path, style))
VEK_YVF_MEMBER(SetHwDecoderCodecs, setHwDecoderCodecs, (const int32_t words[8]), (words))
VEK_YVF_MEMBER(MarkStreamChange, markStreamChange, (), ())
VEK_YVF_MEMBER(ResetSubtitleClock, resetSubtitleClock, (), ())
VEK_YVF_MEMBER(SetFilterSubtitle, setSubtitleInstance, (ISubtitle * subtitle), (subtitle))
VEK_YVF_MEMBER(SetSubPicProvider, setSubPicProvider, (ISubPicProvider * provider), (provider))
// With the id alone: removes the image overlay of that id.
VEK_YVF_MEMBER(SetImgOverlayInfo, setImgOverlayInfo, (int id), (id, static_cast<IMGOVERLAYINFO2*>(nullptr)))
VEK_YVF_MEMBER(SetImgOverlayInfo2, setImgOverlayInfo, (int id, IMGOVERLAYINFO2* info), (id, info))
VEK_YVF_MEMBER(SetTxtOverlayInfo, setTxtOverlayInfo, (int id, TXTOVERLAYINFO* info), (id, info))
VEK_YVF_MEMBER(SetGroupOverlayInfo, setGroupOverlayInfo, (int id, GROUPOVERLAYINFO* info), (id, info))
VEK_YVF_MEMBER(SetGroupOverlayActive, setGroupOverlayActive, (int id, int active), (id, active))
VEK_YVF_MEMBER(GetOverlayRect, getOverlayRect, (int id, RECT* rect), (id, rect))

#undef VEK_YVF_MEMBER

HRESULT CGraphMain::CaptureJpegFilesTagged(const wchar_t* path, int quality, int count, int interval) {
    // Fetched once and used for both the test and the capture, so the two cannot land on different
    // filters if the graph changes in between.
    ComPtr<IBaseFilter> filter = GetVideoFilter();
    // Tested before the tag strings are built, which would be wasted work without the interface;
    // CallYvf queries it again for the call itself.
    if (!QueryYvf(filter)) return E_FAIL;
    // Without settings the language number falls back to 1, so the tag still gets a language code.
    const int language = m_pSetting ? m_pSetting->nSettingLanguage : 1;
    // Joins the product name, the version text and the language code in parentheses. The version
    // is a narrow literal and must be widened first, as the format takes wide strings.
    const std::wstring product = vek::text::FormatPrintf(
        L"%s %s (%s)", {std::wstring(L"VekPlayer"), vek::text::CodePageToWide(CP_ACP, "2, 2, 72, 5234"),
                        std::wstring(LanguageCodeOf(language))});
    const std::wstring company = L"Quindle Corporation";
    // The tag carries only the file name, without folders; a null path gives an empty name here,
    // while the path argument itself goes to the filter unchanged.
    const std::wstring file = vek::text::FormatPrintf(
        L"%s", {Yul::GetFileNameFromPath(path ? std::wstring(path) : std::wstring())});
    // The company and product tags go to the filter as narrow strings in the system's ANSI code
    // page, the file name as a wide one. All three are locals of this method, so the pointers
    // passed below are valid only until it returns.
    const std::string companyA = vek::text::WideToCodePage(CP_ACP, company);
    const std::string productA = vek::text::WideToCodePage(CP_ACP, product);
    return CallYvf(filter, L"captureJpegFilesTagged", [&](IYvf* yvf) {
        return yvf->captureJpegFilesTagged(path, quality, count, interval, companyA.c_str(), productA.c_str(),
                                           "", "QVID", file.c_str());
    });
}

bool CGraphMain::SaveSnapshotJpeg(const wchar_t* path) {
    if (!GetGraph()) return false;
    // Calls the filter's plain JPEG operation, without the tags that CaptureJpegFilesTagged adds.
    // The call goes through CallYvf, so a filter that is missing or throws gives false here, not
    // an exception.
    return SUCCEEDED(CallYvf(GetVideoFilter(), L"captureJpegFiles",
                             [&](IYvf* yvf) { return yvf->captureJpegFiles(path, 128, 1, 0); }));
}

bool CGraphMain::SaveSnapshotBmp(const wchar_t* path) {
    if (!GetGraph()) return false;
    // The count of 1 and the interval of 0 ask for a single picture. This goes to CallYvf
    // directly, but it has the same effect as the CaptureBitmapFiles member with these arguments,
    // with the HRESULT reduced to a bool.
    return SUCCEEDED(CallYvf(GetVideoFilter(), L"captureBitmapFiles",
                             [&](IYvf* yvf) { return yvf->captureBitmapFiles(path, 1, 0); }));
}

// Asks the decoder filter for its output size, works out how many bytes a frame may need and
// requests the capture only if the caller's buffer holds that many. False means that there was no
// graph, no buffer, no usable filter, too little room or a failing capture.
bool CGraphMain::CaptureToBuffer(BYTE* buffer, uint64_t size) {
    if (!GetGraph() || !buffer) return false;
    // The size query and the capture must reach the same filter, otherwise the check would be made
    // against another filter's output size.
    ComPtr<IBaseFilter> filter = GetVideoFilter();
    // The filter writes the frame at its current output size: a buffer made
    // for another size is not handed over.
    SVideoStreamInfo info{};
    if (FAILED(CallYvf(filter, L"getVideoInfo", [&](IYvf* yvf) { return yvf->getVideoInfo(&info); })))
        return false;
    // Room for six bytes per pixel plus 44 bytes: an output of 640 x 360 needs 230400 * 6 + 44 =
    // 1382444 bytes. The sizes are widened to 64 bits before abs, because the absolute value of
    // the smallest int does not fit an int, and before the product, which could exceed 32 bits.
    // The sign has to go since a height may be negative; as an unsigned number it would become
    // huge.
    const uint64_t need = static_cast<uint64_t>(std::abs(static_cast<int64_t>(info.outputWidth))) *
                              static_cast<uint64_t>(std::abs(static_cast<int64_t>(info.outputHeight))) * 6 +
                          44;
    // A buffer of exactly the needed size is accepted.
    if (need > size) return false;
    return SUCCEEDED(CallYvf(filter, L"captureToBuffer", [&](IYvf* yvf) {
        // The size goes along with the buffer because the output size can change after the check
        // above; with it the filter can still refuse a frame that no longer fits.
        return yvf->captureToBuffer(buffer, static_cast<size_t>(size));
    }));
}

bool CGraphMain::GetVideoInfoSummary(VideoInfoSummary& summary) {
    // Reset first, so that a failed query leaves default values and not those of an earlier video.
    summary = VideoInfoSummary{};
    SVideoStreamInfo info{};
    if (FAILED(GetVideoInfo(&info))) return false;
    summary.inputWidth = info.inputWidth;
    // Heights can be negative, as in a DIB whose rows run from top to bottom; the summary gives
    // plain picture sizes, so -1080 becomes 1080. Widths are taken as they are.
    summary.inputHeight = std::abs(info.inputHeight);
    summary.outputWidth = info.outputWidth;
    summary.outputHeight = std::abs(info.outputHeight);
    // The rate is that of the input, although the summary also holds the output size.
    summary.frameRate = info.inputFrameRate;
    return true;
}

// The same summary, but only for a filter that is connected. A decoder that is in the graph but
// not in use is refused before it is asked, so its values cannot be taken for those of a playing
// video.
bool CGraphMain::GetVideoInfoIfConnectedSummary(VideoInfoSummary& summary) {
    // Cleared here as well, because the return below happens before GetVideoInfoSummary would do
    // it.
    summary = VideoInfoSummary{};
    ComPtr<IBaseFilter> filter = GetVideoFilter();
    if (!filter || IsFilterUnconnected(filter)) return false;
    return GetVideoInfoSummary(summary);
}

bool CGraphMain::GetVideoInfoIfConnected(SVideoStreamInfo* info) {
    ComPtr<IBaseFilter> filter = GetVideoFilter();
    // When this test refuses, the caller's structure is left untouched, unlike the summary
    // variant, which clears its result first. On success the filter's values arrive unprocessed,
    // so a negative height keeps its sign.
    if (!filter || !info || IsFilterUnconnected(filter)) return false;
    return SUCCEEDED(GetVideoInfo(info));
}
