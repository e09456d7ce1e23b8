/*
 * Lets a test see how calling code copes with exceptions coming out of a filter's settings
 * interface. The object behaves as an ordinary filter when it is created, queried and reference
 * counted. A caller gets the IYaf pointer through QueryInterface, and each method called on it
 * ends in one private helper, which counts the call and throws. No argument is read and no out
 * parameter is written, so the counter and the exception text are all that a call leaves behind.
 */
#pragma once
// A stand-in of the audio filter for the engine tests: a filter without pins
// that answers IYaf and throws from every operation of the interface
// (generated from it), the way a broken filter module would.

#include "platform/dshow/Streams.h"
#include "siblings/yaf/IYaf.h"

#include <stdexcept>

namespace enginetest {

class ThrowingYafFilter : public CBaseFilter, public IYaf {
public:
    // The base class gets the address of a lock that is constructed only after it, since members
    // follow bases. That works because the base constructor only stores the pointer and does not
    // enter the lock.
    ThrowingYafFilter() : CBaseFilter(NAME("Throwing audio filter"), nullptr, &m_lock, CLSID_YAF) {}
    // Both bases bring in the IUnknown methods. The macro defines them once for the class and
    // forwards them to the owner, which is the object itself here because the constructor passes
    // no outer object. Queries then arrive at NonDelegatingQueryInterface.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The cast picks the IYaf part of the object, whose address differs from that of the
        // filter part. GetInterface stores the pointer and adds the caller's reference. Every
        // other interface is left to the base class.
        if (riid == IID_IYaf) return GetInterface(static_cast<IYaf*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // With a count of zero, pin enumeration ends at once and no index is valid, so GetPin has
    // nothing but null to return.
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    // Public so that a test can read it directly and tell that a call really reached the filter,
    // even when the calling code swallowed the exception. It is a plain int, so calls are expected
    // from one thread at a time.
    int calls = 0;

private:
    // It never returns normally. The HRESULT return type is there so that each method can be a
    // single return statement that satisfies its signature.
    HRESULT Throw(const char* name) {
        // The count goes up before the throw, because nothing after the throw would run.
        ++calls;
        // The method name becomes the text of the exception, so what() tells which operation was
        // called. The exception object keeps its own copy of the text.
        throw std::runtime_error(name);
    }
    CCritSec m_lock;

public:
    STDMETHODIMP SetAudioSupportedCodecs(int32_t) override { return Throw("SetAudioSupportedCodecs"); }
    // The out parameter is left untouched, here and in the other getters, so a caller that catches
    // the exception still has the value it put there before the call.
    STDMETHODIMP GetAudioSupportedCodecs(int32_t*) override { return Throw("GetAudioSupportedCodecs"); }
    STDMETHODIMP SetAudioFilterMode(int) override { return Throw("SetAudioFilterMode"); }
    STDMETHODIMP GetAudioFilterMode(int*) override { return Throw("GetAudioFilterMode"); }
    STDMETHODIMP SetAudioOutputChannels(int) override { return Throw("SetAudioOutputChannels"); }
    STDMETHODIMP GetAudioOutputChannels(int*) override { return Throw("GetAudioOutputChannels"); }
    STDMETHODIMP SetAudioOption9(int) override { return Throw("SetAudioOption9"); }
    STDMETHODIMP GetAudioOption9(int*) override { return Throw("GetAudioOption9"); }
    // The reserved methods count and throw like the named ones, so a call that lands on one of
    // them shows up in the counter and in the exception text.
    STDMETHODIMP Reserved11() override { return Throw("Reserved11"); }
    STDMETHODIMP Reserved12() override { return Throw("Reserved12"); }
    STDMETHODIMP Reserved13() override { return Throw("Reserved13"); }
    STDMETHODIMP Reserved14() override { return Throw("Reserved14"); }
    STDMETHODIMP SetAudioFilterRate(double) override { return Throw("SetAudioFilterRate"); }
    STDMETHODIMP GetAudioFilterRate(double*) override { return Throw("GetAudioFilterRate"); }
    STDMETHODIMP SetPlayRatePitch(int) override { return Throw("SetPlayRatePitch"); }
    STDMETHODIMP GetPlayRatePitch(int*) override { return Throw("GetPlayRatePitch"); }
    STDMETHODIMP SetAudioOption19(int) override { return Throw("SetAudioOption19"); }
    STDMETHODIMP GetAudioOption19(int*) override { return Throw("GetAudioOption19"); }
    STDMETHODIMP SetAudioOption21(int) override { return Throw("SetAudioOption21"); }
    STDMETHODIMP GetAudioOption21(int*) override { return Throw("GetAudioOption21"); }
    STDMETHODIMP SetAudioGain(double) override { return Throw("SetAudioGain"); }
    STDMETHODIMP GetAudioGain(double*) override { return Throw("GetAudioGain"); }
    STDMETHODIMP Reserved25() override { return Throw("Reserved25"); }
    STDMETHODIMP Reserved26() override { return Throw("Reserved26"); }
    STDMETHODIMP Reserved27() override { return Throw("Reserved27"); }
    STDMETHODIMP Reserved28() override { return Throw("Reserved28"); }
    STDMETHODIMP Reserved29() override { return Throw("Reserved29"); }
    STDMETHODIMP Reserved30() override { return Throw("Reserved30"); }
    STDMETHODIMP GetAudioStreamCount(int*) override { return Throw("GetAudioStreamCount"); }
    // Neither the buffer nor the length is looked at, so the result is the same for a null buffer
    // and for any stream number.
    STDMETHODIMP GetAudioStreamName(int, wchar_t*, int*) override { return Throw("GetAudioStreamName"); }
    STDMETHODIMP SetCurrentAudioStream(int) override { return Throw("SetCurrentAudioStream"); }
    STDMETHODIMP GetCurrentAudioStream(int*) override { return Throw("GetCurrentAudioStream"); }
    STDMETHODIMP SetActiveAudioChannel(int) override { return Throw("SetActiveAudioChannel"); }
    STDMETHODIMP GetActiveAudioChannel(int*) override { return Throw("GetActiveAudioChannel"); }
    STDMETHODIMP SetDspPlugin(winampDSPModule*) override { return Throw("SetDspPlugin"); }
    STDMETHODIMP GetDspPlugin(winampDSPModule**) override { return Throw("GetDspPlugin"); }
    STDMETHODIMP SetEqualizerActive(int) override { return Throw("SetEqualizerActive"); }
    STDMETHODIMP GetEqualizerActive(int*) override { return Throw("GetEqualizerActive"); }
    // The pointer is not followed, so the caller's array may have any length.
    STDMETHODIMP SetEqualizerValues(const int32_t*) override { return Throw("SetEqualizerValues"); }
    STDMETHODIMP GetEqualizerValues(int32_t*) override { return Throw("GetEqualizerValues"); }
    STDMETHODIMP SetNormalizerActive(int) override { return Throw("SetNormalizerActive"); }
    STDMETHODIMP GetNormalizerActive(int*) override { return Throw("GetNormalizerActive"); }
    STDMETHODIMP SetNormalizerVolume(int) override { return Throw("SetNormalizerVolume"); }
    STDMETHODIMP GetNormalizerVolume(int*) override { return Throw("GetNormalizerVolume"); }
    STDMETHODIMP SetNormalizerBoost(int) override { return Throw("SetNormalizerBoost"); }
    STDMETHODIMP GetNormalizerBoost(int*) override { return Throw("GetNormalizerBoost"); }
    STDMETHODIMP SetVoiceFilter(int) override { return Throw("SetVoiceFilter"); }
    STDMETHODIMP GetVoiceFilter(int*) override { return Throw("GetVoiceFilter"); }
    STDMETHODIMP Set3DSoundActive(int) override { return Throw("Set3DSoundActive"); }
    STDMETHODIMP Get3DSoundActive(int*) override { return Throw("Get3DSoundActive"); }
    STDMETHODIMP Set3DSoundLevel(int) override { return Throw("Set3DSoundLevel"); }
    STDMETHODIMP Get3DSoundLevel(int*) override { return Throw("Get3DSoundLevel"); }
    STDMETHODIMP SetReverbActive(int) override { return Throw("SetReverbActive"); }
    STDMETHODIMP GetReverbActive(int*) override { return Throw("GetReverbActive"); }
    STDMETHODIMP SetReverbLevel(int) override { return Throw("SetReverbLevel"); }
    STDMETHODIMP GetReverbLevel(int*) override { return Throw("GetReverbLevel"); }
    STDMETHODIMP SetReverbFrequency(int) override { return Throw("SetReverbFrequency"); }
    STDMETHODIMP GetReverbFrequency(int*) override { return Throw("GetReverbFrequency"); }
    STDMETHODIMP SetReverbDelay(int) override { return Throw("SetReverbDelay"); }
    STDMETHODIMP GetReverbDelay(int*) override { return Throw("GetReverbDelay"); }
    STDMETHODIMP PrepareAudioCapture(const wchar_t*) override { return Throw("PrepareAudioCapture"); }
    STDMETHODIMP StartAudioCapture(const wchar_t*, int) override { return Throw("StartAudioCapture"); }
    // Stopping throws as well, so a caller that cleans up after a failed start meets a second
    // exception on that path.
    STDMETHODIMP StopAudioCapture() override { return Throw("StopAudioCapture"); }
    STDMETHODIMP GetAudioCaptureInfo(YafCaptureInfo*) override { return Throw("GetAudioCaptureInfo"); }
    STDMETHODIMP SetAudioDelay(int) override { return Throw("SetAudioDelay"); }
    STDMETHODIMP GetAudioDelay(int*) override { return Throw("GetAudioDelay"); }
    STDMETHODIMP Reserved69() override { return Throw("Reserved69"); }
    STDMETHODIMP Reserved70() override { return Throw("Reserved70"); }
    STDMETHODIMP SetAmplification(int32_t) override { return Throw("SetAmplification"); }
    STDMETHODIMP GetAmplification(int32_t*) override { return Throw("GetAmplification"); }
    STDMETHODIMP SetSpdifPassthrough(int) override { return Throw("SetSpdifPassthrough"); }
    // Setting the passthrough and then reading it back on a new object leaves the counter at 2,
    // with nothing stored in between and the caller's variable unchanged.
    STDMETHODIMP GetSpdifPassthrough(int*) override { return Throw("GetSpdifPassthrough"); }
};

} // namespace enginetest
