// The audio filter's members (IYaf) and the presenter's members.

#include "engine/GraphMain.h"

#include "common/DebugTrace.h"
#include "siblings/yaf/IYaf.h"
#include "subtitle/ISubPicProvider.h"

using vek::ComPtr;

namespace {

// One call of the audio filter's interface. An exception thrown by the
// filter is caught here: it must not cross the COM boundary into the
// program's message handlers.
template <class F> HRESULT CallYaf(const ComPtr<IYaf>& yaf, const wchar_t* name, F&& call) {
    if (!yaf) return E_FAIL;
    try {
        return call(yaf.Get());
    } catch (...) {
        Yul::TraceToReceiver(L"UnkonwnInterface Function : %s", name);
        return E_FAIL;
    }
}

} // namespace

#define VEK_YAF_MEMBER(Member, Operation, Params, Args)                                                      \
    HRESULT CGraphMain::Member Params {                                                                      \
        return CallYaf(QueryYaf(), L## #Operation, [&](IYaf* yaf) { return yaf->Operation Args; });          \
    }

VEK_YAF_MEMBER(SetAudioSupportedCodecs, SetAudioSupportedCodecs, (int32_t mask), (mask))
VEK_YAF_MEMBER(SetAudioFilterMode, SetAudioFilterMode, (int mode), (mode))
VEK_YAF_MEMBER(GetAudioFilterMode, GetAudioFilterMode, (int* mode), (mode))
VEK_YAF_MEMBER(SetAudioOutputChannels, SetAudioOutputChannels, (int channels), (channels))
// The filter always gets 16, whatever a caller might want.
VEK_YAF_MEMBER(SetAudioOption9, SetAudioOption9, (), (16))
VEK_YAF_MEMBER(SetAudioFilterRate, SetAudioFilterRate, (double rate), (rate))
VEK_YAF_MEMBER(GetAudioFilterRate, GetAudioFilterRate, (double* rate), (rate))
VEK_YAF_MEMBER(SetPlayRatePitch, SetPlayRatePitch, (int keep), (keep))
VEK_YAF_MEMBER(SetAudioOption19, SetAudioOption19, (int value), (value))
VEK_YAF_MEMBER(SetAudioOption21, SetAudioOption21, (int value), (value))
VEK_YAF_MEMBER(SetAudioGain, SetAudioGain, (double factor), (factor))
VEK_YAF_MEMBER(GetAudioStreamCount, GetAudioStreamCount, (int* count), (count))
VEK_YAF_MEMBER(GetAudioStreamName, GetAudioStreamName, (int index, wchar_t* name, int* length),
               (index, name, length))
VEK_YAF_MEMBER(SetCurrentAudioStream, SetCurrentAudioStream, (int index), (index))
VEK_YAF_MEMBER(GetCurrentAudioStream, GetCurrentAudioStream, (int* index), (index))
VEK_YAF_MEMBER(SetActiveAudioChannel, SetActiveAudioChannel, (int channel), (channel))
VEK_YAF_MEMBER(GetActiveAudioChannel, GetActiveAudioChannel, (int* channel), (channel))
// Kept for the audio filter the next build makes; the filter in the graph takes it at once.
HRESULT CGraphMain::SetDspPlugin(winampDSPModule* plugin) {
    m_pDspPlugin = plugin;
    return CallYaf(QueryYaf(), L"SetDspPlugin", [&](IYaf* yaf) { return yaf->SetDspPlugin(plugin); });
}
VEK_YAF_MEMBER(SetEqualizerActive, SetEqualizerActive, (int active), (active))
VEK_YAF_MEMBER(SetEqualizerValues, SetEqualizerValues, (const int32_t* values), (values))
VEK_YAF_MEMBER(SetNormalizerActive, SetNormalizerActive, (int active), (active))
VEK_YAF_MEMBER(SetNormalizerVolume, SetNormalizerVolume, (int volume), (volume))
VEK_YAF_MEMBER(SetNormalizerBoost, SetNormalizerBoost, (int boost), (boost))
VEK_YAF_MEMBER(SetVoiceFilter, SetVoiceFilter, (int mode), (mode))
VEK_YAF_MEMBER(Set3DSoundActive, Set3DSoundActive, (int active), (active))
VEK_YAF_MEMBER(Set3DSoundLevel, Set3DSoundLevel, (int level), (level))
VEK_YAF_MEMBER(SetReverbActive, SetReverbActive, (int active), (active))
VEK_YAF_MEMBER(SetReverbLevel, SetReverbLevel, (int level), (level))
VEK_YAF_MEMBER(SetReverbFrequency, SetReverbFrequency, (int hertz), (hertz))
VEK_YAF_MEMBER(SetReverbDelay, SetReverbDelay, (int milliseconds), (milliseconds))
VEK_YAF_MEMBER(PrepareAudioCapture, PrepareAudioCapture, (const wchar_t* path), (path))
VEK_YAF_MEMBER(StartAudioCapture, StartAudioCapture, (const wchar_t* path, int quality), (path, quality))
VEK_YAF_MEMBER(StopAudioCapture, StopAudioCapture, (), ())
VEK_YAF_MEMBER(GetAudioCaptureInfo, GetAudioCaptureInfo, (YafCaptureInfo * info), (info))
VEK_YAF_MEMBER(SetAudioDelay, SetAudioDelay, (int milliseconds), (milliseconds))
VEK_YAF_MEMBER(GetAudioDelay, GetAudioDelay, (int* milliseconds), (milliseconds))
VEK_YAF_MEMBER(SetSpdifPassthrough, SetSpdifPassthrough, (int enable), (enable))

#undef VEK_YAF_MEMBER

HRESULT CGraphMain::SetRendererSubtitleMarginY(int percent) {
    PresenterPtr presenter = GetPresenter();
    return presenter ? presenter->setSubMarginY(percent) : E_FAIL;
}

HRESULT CGraphMain::SetRendererSubtitleTime(LONGLONG time) {
    PresenterPtr presenter = GetPresenter();
    return presenter ? presenter->setSubtitleTime(time) : E_FAIL;
}

HRESULT CGraphMain::SetRendererMessageActive(int active) {
    PresenterPtr presenter = GetPresenter();
    return presenter ? presenter->setMsgActive(active) : E_FAIL;
}

HRESULT CGraphMain::SetRendererMessageMarginY(int percent) {
    PresenterPtr presenter = GetPresenter();
    return presenter ? presenter->setMsgMarginY(percent) : E_FAIL;
}

HRESULT CGraphMain::SetRenderer3DSubtitleMode(int mode, int leftRight) {
    PresenterPtr presenter = GetPresenter();
    return presenter ? presenter->set3DSubtitleMode(mode, leftRight) : E_FAIL;
}

HRESULT CGraphMain::SetRendererSubPicProvider(ISubPicProvider* provider) {
    PresenterPtr presenter = GetPresenter();
    if (!presenter || !m_pProviderFace) return E_FAIL;
    // The presenter's queue stops its worker while its object changes, so the
    // provider is swapped inside the face only while the queue holds none. A
    // null provider clears the presenter, which must not keep drawing one its
    // owner is about to release.
    presenter->setSubtitle(nullptr);
    m_pProviderFace->SetProvider(provider);
    return provider ? presenter->setSubtitle(m_pProviderFace) : S_OK;
}
