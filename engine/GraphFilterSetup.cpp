// Handing the settings to the video decoder filter, the presenter and the
// audio filter; the refreshes of a playing graph; the audio stream; the
// subtitle object; the rotation.

#include "engine/GraphMain.h"

#include "app/GlobalSetting.h"
#include "common/IniFunctions.h"
#include "engine/CheckMediaFormat.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"

#include <cmath>

using vek::ComPtr;

namespace {

// The developer override file "VekTest.ini" in the per-user program mirror.
std::wstring DeveloperOverrideFile() {
    return vek::UserMirrorFolder() + L"VekTest.ini";
}

// A missing or unreachable path gives INVALID_FILE_ATTRIBUTES, which has the directory bit set as
// well, so it is tested first. A folder of that name does not count.
bool IsExistingFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// Fills all eight words in every case. With hardware decoding off they are all 0; in mode 0 each
// one gets the common HWDecoders value; otherwise each slot is translated from the user's choice
// for that codec.
void CGraphMain::BuildHwDecoderWords(const CGlobalSetting& setting, int32_t words[8]) {
    for (int i = 0; i < 8; ++i)
        words[i] = 0;
    if (!setting.bUseHwDecoding) return;
    if (setting.hwDecodingMode == 0) {
        for (int i = 0; i < 8; ++i)
            words[i] = setting.HWDecoders;
        return;
    }
    // The choices are not in bit order, so a plain shift cannot replace the table: 1, 2 and 3 give
    // 4, 1 and 2, and only from 4 on do the values run 8, 16, 32. Choices of {2, 4, 0} in the
    // first slots give words of {1, 8, 0}.
    for (int i = 0; i < 8; ++i) {
        switch (setting.hwDecoderSupportedCodecs[i]) {
        case 1:
            words[i] = 4;
            break;
        case 2:
            words[i] = 1;
            break;
        case 3:
            words[i] = 2;
            break;
        case 4:
            words[i] = 8;
            break;
        case 5:
            words[i] = 16;
            break;
        case 6:
            words[i] = 32;
            break;
        default:
            words[i] = 0;
            break;
        }
    }
}

// Hands the whole setting object to the video filter, and does nothing without either of them. It
// runs again on a renderer refresh and on each rotation change, so every value must be set here
// outright and not only when it differs from a default.
void CGraphMain::ApplyVideoFilterSettings() {
    if (!GetVideoFilter() || !m_pSetting) return;
    CGlobalSetting& s = *m_pSetting;
    // 1. Crop.
    SetCropMethod(s.iCropMethod);
    // A second term of 0 or less would spoil the division, so 3 takes its place: 4 to 0 becomes 4
    // / 3, about 1.33.
    const float divisor = s.cropRatio.r2 > 0 ? static_cast<float>(s.cropRatio.r2) : 3.0f;
    SetCropRatio(static_cast<double>(static_cast<float>(s.cropRatio.r1) / divisor));
    SetCropImgPos(s.cropPos);
    SetCropPixelH(s.cropPixel.left, s.cropPixel.right);
    SetCropPixelV(s.cropPixel.top, s.cropPixel.bottom);
    SetCropSpcColor(s.cropSpcColor);
    // 2. Subtitle layer.
    bool canScale = false;
    if (m_pMainWnd)
        RunOnWindowThread(GetVideoWnd(), [&] { canScale = m_pMainWnd->CanScaleSubtitleToVideo(); });
    // The filter draws subtitles only when the host cannot scale them to the video. canScale is
    // filled in by reference, so this relies on RunOnWindowThread returning after the lambda has
    // run; without a host it stays false.
    SetSubActive(s.bActiveSub && !canScale ? 1 : 0);
    SetSubMarginX(s.subMarginX);
    SetSubMarginY(s.subMarginY);
    SetSubPosX(s.subPosX);
    SetSubPosY(s.subPosY);
    CallHostApplySubtitleStyle();
    // 3. Message layer.
    SetMsgText(nullptr);
    // The filter takes messages of draw type 0 and the presenter those of type 1, so that a
    // message is not drawn twice.
    SetMsgActive(s.bActiveMsg && s.msgDrawType == 0 ? 1 : 0);
    SetMsgMarginX(s.msgMarginX);
    SetMsgMarginY(s.msgMarginY);
    SetMsgSpaceChar(s.msgSpaceChar);
    SetMsgSpaceLine(s.msgSpaceLine);
    SetMsgPosX(s.msgPosX);
    SetMsgPosY(s.msgPosY);
    SetMsgFontStyle(&s.msgFontStyle);
    // 4. Geometry.
    SetRotateSrc(0);
    // The user's own flips apply only without a rotation or for stream sources. A rotation is
    // composed from the filter's quarter turn, flip and mirror: flip and mirror together make 180
    // degrees, and adding the quarter turn makes 270. The quarter turn was cleared just above, so
    // only 90 and 270 set it.
    if (!s.bRotate || s.nRotateAngle == 0 || IsStreamSourceCode(m_nFormatCode.load())) {
        SetFlipSrc(s.bFlipSrc);
        SetFlipDst(s.bFlipDst);
        SetMirrorSrc(s.bMirrorSrc);
        SetMirrorDst(s.bMirrorDst);
    } else if (s.nRotateAngle == 90) {
        SetRotateSrc(1);
        SetFlipSrc(0);
        SetMirrorSrc(0);
    } else if (s.nRotateAngle == 180) {
        SetFlipSrc(1);
        SetMirrorSrc(1);
    } else if (s.nRotateAngle == 270) {
        SetFlipSrc(1);
        SetMirrorSrc(1);
        SetRotateSrc(1);
    }
    // 5. Resize.
    SetResizeActive(s.bActiveResize);
    SetResizeIfMethord(s.resizeIfMethord);
    SetResizeIfSize(s.resizeIfCX, s.resizeIfCY);
    SetResizeNewMethord(s.resizeNewMethord);
    // A quarter turn exchanges the sides of the picture, so the target size is exchanged too: 1280
    // x 720 goes out as 720 x 1280.
    if (s.bRotate && (s.nRotateAngle == 90 || s.nRotateAngle == 270))
        SetResizeNewSize(s.resizeNewCY, s.resizeNewCX);
    else
        SetResizeNewSize(s.resizeNewCX, s.resizeNewCY);
    SetResizeNewRate(s.resizeNewRate);
    SetResizeKeepRate(s.resizeKeepRate);
    // 6. Processing.
    SetPostProcSize(s.sizeDeblock.cx, s.sizeDeblock.cy);
    SetPostProcQuant(s.nDeblockValue);
    SetSoftenActive(s.bActiveSoften);
    SetSoftenValue(s.nSoftenValue);
    SetSharpenActive(s.bActiveSharpen);
    SetSharpenValue(s.nSharpenValue);
    SetNoiseActive(s.bActiveNoise);
    SetNoiseValueY(s.nNoiseValue);
    // Without colour noise the chroma strength is sent as 0, which also clears a value left from
    // an earlier call.
    SetNoiseValueUV(s.bNoiseColor ? s.nNoiseValue : 0);
    SetBright(s.adjustBright);
    SetContrast(s.adjustContrast);
    SetSaturation(s.adjustSaturation);
    SetHue(s.adjustHue);
    // 7. Plane offsets.
    SetOffetActive(s.bActiveOffet);
    SetOffsetY_X(s.offsetY_X);
    SetOffsetY_Y(s.offsetY_Y);
    SetOffsetU_X(s.offsetU_X);
    SetOffsetU_Y(s.offsetU_Y);
    SetOffsetV_X(s.offsetV_X);
    SetOffsetV_Y(s.offsetV_Y);
    // 8. Output.
    SetFrameBufferNum(1);
    SetOutputMode(s.iOutputMode);
    SetOutputFOURCC(s.iOutputFOURCC);
    // 9. Excluded codecs: cleared, then the codecs the user turned off.
    const int clear[1] = {-1};
    SetSupportedCodecs3(1, clear, 1);
    std::vector<int> excluded;
    // This list names what is off, the reverse of the audio mask in ApplyAudioFilterSettings,
    // which names what is on. With nothing turned off the count passed below is 0.
    for (const auto& entry : s.supCodecList.Video())
        if (entry.nMode != 1) excluded.push_back(entry.nCode);
    SetSupportedCodecs3(0, excluded.data(), static_cast<int>(excluded.size()));
    // 10. 3D subtitles and threads.
    Set3DSubtitleMode(s.n3DSubMode, s.b3DSubSideBySide);
    SetEnableMT(s.bYVFSingleThread == 0 ? 1 : 0);
    // 11. The developer override file; its values reach the filter with the next call.
    const std::wstring overrideFile = DeveloperOverrideFile();
    if (IsExistingFile(overrideFile)) {
        // The values go into the shared setting object and stay there after this call. A key that
        // is absent yields its default, so the mere presence of the file replaces all four
        // settings.
        s.n3DSubMode = Yul::AppIniReadInt(L"Subtitle", L"3DMode", 0, overrideFile);
        s.b3DSubSideBySide = Yul::AppIniReadInt(L"Subtitle", L"LeftRight", 1, overrideFile);
        s.n3DSubFontPercent = Yul::AppIniReadInt(L"Subtitle", L"FontSize", 50, overrideFile);
        // The ratio is kept in the file as whole thousandths: 287 becomes 0.287.
        s.d3DSubWidthRatio = Yul::AppIniReadInt(L"Subtitle", L"FontRatio", 287, overrideFile) / 1000.0;
    }
    // The style is applied a second time because the override may just have changed the font size
    // and ratio.
    CallHostApplySubtitleStyle();
    // 12-16.
    SetDeinterlaceActive(s.nDeintMode);
    HWND info = nullptr;
    if (m_pMainWnd) RunOnWindowThread(GetVideoWnd(), [&] { info = m_pMainWnd->GetPlayInfoWindow(); });
    SetNotifyInfoWnd(info);
    SetFrameSkip(s.bUseFrameSkip);
    int32_t words[8];
    BuildHwDecoderWords(s, words);
    SetHwDecoderCodecs(words);
    SetCaptureFileNameRule(s.iVCapFileNameRule);
}

// The presenter gets its subtitle object even when there are no settings, since the check for them
// comes later. The object is asked for on the window's thread, as the host's other window
// questions are.
void CGraphMain::ApplyPresenterSettings() {
    PresenterPtr presenter = GetPresenter();
    if (presenter && m_pMainWnd) {
        ISubtitle* subtitle = nullptr;
        RunOnWindowThread(GetVideoWnd(), [&] { subtitle = m_pMainWnd->GetSubtitle(); });
        presenter->setSubtitle(subtitle);
    }
    CallHostApplySubtitleStyle();
    if (!presenter || !m_pSetting) return;
    const CGlobalSetting& s = *m_pSetting;
    presenter->setSubActive(s.bActiveSub && s.subDrawType == 1);
    presenter->setSubMarginX(s.subMarginX);
    presenter->setSubMarginY(s.subMarginY);
    presenter->setSubPosX(s.subPosX);
    presenter->setSubPosY(s.subPosY);
    presenter->setMsgText(nullptr);
    presenter->setMsgActive(s.bActiveMsg && s.msgDrawType == 1);
    presenter->setMsgMarginX(s.msgMarginX);
    presenter->setMsgMarginY(s.msgMarginY);
    presenter->setMsgSpaceChar(s.msgSpaceChar);
    presenter->setMsgSpaceLine(s.msgSpaceLine);
    presenter->setMsgPosX(s.msgPosX);
    presenter->setMsgPosY(s.msgPosY);
    presenter->setMsgFontStyle(&s.msgFontStyle);
    presenter->set3DSubtitleMode(s.n3DSubMode, s.b3DSubSideBySide);
}

// Only the result of the last call, the output channels, is returned; the results of the setters
// before it are dropped. Without settings it is E_FAIL and nothing is sent.
HRESULT CGraphMain::ApplyAudioFilterSettings() {
    if (!m_pSetting) return E_FAIL;
    const CGlobalSetting& s = *m_pSetting;
    SetSpdifPassthrough(s.bAc3Support);
    // Audio codec codes are combined as bits: enabled entries with codes 1 and 8 give a mask of 9.
    int32_t mask = 0;
    for (const auto& entry : s.supCodecList.Audio())
        if (entry.nMode == 1) mask |= entry.nCode;
    SetAudioSupportedCodecs(mask);
    SetAudioFilterMode(s.nAudioFilterMode);
    SetAudioOption9();
    SetPlayRatePitch(s.bPlayRatePitch);
    SetAudioOption19(s.nAudioOption19);
    SetAudioOption21(s.nAudioOption21);
    // The setting is in decibels and the filter takes an amplitude factor: 0 dB gives 1.0, 20 dB
    // gives 10.0 and -6 dB about 0.5.
    SetAudioGain(std::pow(10.0, s.nAudioGainDb / 20.0));
    SetDspPlugin(m_pDspPlugin.load());
    SetEqualizerActive(s.bActiveEQ);
    SetEqualizerValues(s.sEQValues);
    SetNormalizerActive(s.bActiveNM);
    SetNormalizerVolume(s.nNMVolume);
    SetNormalizerBoost(s.bNMBoost);
    SetVoiceFilter(s.nVoiceFilter);
    Set3DSoundActive(s.bActive3D);
    Set3DSoundLevel(s.n3DLevel);
    SetReverbActive(s.bActiveRB);
    SetReverbLevel(s.nRBLevel);
    SetReverbFrequency(s.nRBFreq);
    SetReverbDelay(s.nRBDelay);
    SetAudioOption9();
    return SetAudioOutputChannels(s.nAudioOutCh);
}

// Rebuilds the part of the graph behind the video filter while it is loaded: stop, cut off what is
// downstream, choose the renderer anew, apply the settings, then render the output pin again. The
// settings go in before rendering so that the new connection is negotiated with them.
bool CGraphMain::RefreshVideoFilter() {
    ComPtr<IBaseFilter> video = GetVideoFilter();
    if (!video) return false;
    ComPtr<IGraphBuilder> graph = GetGraph();
    ComPtr<IMediaControl> control;
    if (!graph ||
        FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()))) ||
        !control)
        return false;
    if (FAILED(control->Stop())) return false;
    OAFilterState state;
    // Waits up to one second for the stop to finish, because filters cannot be disconnected while
    // they are still running. The outcome is not looked at.
    control->GetState(1000, &state);
    DisconnectDownstream(video, graph, true);
    ChooseVideoRenderer();
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ComPtr<IPin> out;
    if (FAILED(FindFilterPin(video, PINDIR_OUTPUT, 0, &out))) return false;
    HRESULT hr;
    {
        // The suppression covers only the rendering, which is when the graph may pull in outside
        // filters; the braces end it before BuildGraph runs.
        OutsideSubtitleSuppression suppress(*this, m_pSetting && m_pSetting->bBlockOutsideSubFilters);
        hr = graph->Render(out);
        out.Reset();
    }
    if (FAILED(hr)) return false;
    BuildGraph(BuildVideo);
    // The graph was stopped through its control interface and not through this class's Stop, so
    // m_nState still tells whether it should run. Buffering counts as running.
    const int st = m_nState.load();
    if (st == PlaybackPlaying || st == PlaybackBuffering) control->Run();
    return true;
}

// The audio counterpart of RefreshVideoFilter, with the same order of stop, disconnect, new
// renderer, settings and render.
bool CGraphMain::RefreshAudioFilter() {
    ComPtr<IBaseFilter> audio = GetAudioFilter();
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!audio || !graph) return false;
    ComPtr<IMediaControl> control;
    if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()))) ||
        !control)
        return false;
    if (FAILED(control->Stop())) return false;
    OAFilterState state;
    control->GetState(1000, &state);
    DisconnectDownstream(audio, graph, true);
    CreateAudioDeviceRenderer();
    ApplyAudioFilterSettings();
    // Read before rendering because the failure path needs it too: when no audio renderer can be
    // connected, a playing graph is started again.
    const int st = m_nState.load();
    const bool running = st == PlaybackPlaying || st == PlaybackBuffering;
    ComPtr<IPin> out;
    if (FAILED(FindFilterPin(audio, PINDIR_OUTPUT, 0, &out)) || FAILED(graph->Render(out))) {
        if (running) control->Run();
        return false;
    }
    BuildGraph(BuildAudio);
    if (running) control->Run();
    return true;
}

// Switches only to an index below the stream count. A failed count is taken as 0, so an index of 0
// or more returns that failure; with two streams, index 2 changes nothing and returns the
// successful result of the count.
HRESULT CGraphMain::SelectAudioStream(int index) {
    int count = 0;
    HRESULT hr = GetAudioStreamCount(&count);
    if (FAILED(hr)) count = 0;
    if (index >= count) return hr;
    MarkStreamChange();
    if (m_pSetting) m_pSetting->nAudioStreamIndex = index;
    return SetCurrentAudioStream(index);
}

// Brings the drawers back in step with the playback position, for instance after the subtitle's
// timing has changed: the clock is reset, the presenter gets the current time and the window
// repaints its subtitle layer on its own thread.
void CGraphMain::RefreshSubtitle() {
    ResetSubtitleClock();
    if (PresenterPtr presenter = GetPresenter()) presenter->setSubtitleTime(GetCurrentPosition());
    if (CVideoWnd* window = GetVideoWnd())
        RunOnWindowThread(window, [window] { window->RepaintText(CVideoWnd::kLayerSubtitle); });
}

// Filter, presenter and window each hold the subtitle object, so all three must be given the new
// one. A null object clears them and needs no style.
void CGraphMain::SetSubtitleInstance(ISubtitle* subtitle) {
    SetFilterSubtitle(subtitle);
    if (PresenterPtr presenter = GetPresenter()) presenter->setSubtitle(subtitle);
    if (CVideoWnd* window = GetVideoWnd())
        RunOnWindowThread(window, [window, subtitle] { window->SetSubtitle(subtitle); });
    if (subtitle) CallHostApplySubtitleStyle();
}

// Filter and presenter are cleared whatever they hold.
void CGraphMain::DetachSubtitleFromDrawers(ISubtitle* subtitle) {
    SetFilterSubtitle(nullptr);
    if (PresenterPtr presenter = GetPresenter()) presenter->setSubtitle(nullptr);
    if (CVideoWnd* window = GetVideoWnd())
        RunOnWindowThread(window, [window, subtitle] {
            // The window lets go only of this very object, so one that was set in the meantime
            // stays. Comparing on the window's thread keeps the test and the change together.
            if (window->GetSubtitle() == subtitle) window->SetSubtitle(nullptr);
        });
}

// Stores the angle and applies all video settings again, because a rotation also changes the flips
// and the target size. An angle of 0 turns the rotation off; without settings nothing happens.
void CGraphMain::SetRotation(int degrees) {
    if (m_pSetting) {
        m_pSetting->nRotateAngle = degrees;
        m_pSetting->bRotate = degrees != 0;
    }
    ApplyVideoFilterSettings();
}
