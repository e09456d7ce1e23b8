/*
 * Speaks text for CTextToSpeech objects through one process-wide espeak-ng engine. Speak strips
 * markup, packs the text with the object's voice, rate and volume into a Job and queues it. A
 * single worker thread takes the jobs in order and synthesizes them, and espeak-ng hands the
 * samples to Callback, which passes them to the sink or the audio output. Objects share the queue
 * and the output, so each job's owner number lets one object cancel its own texts without touching
 * another's. The first Engine::Get call starts the engine; the speaking and voice methods reach it
 * through HasEngine, which remembers the result.
 */
#include "dialogs/TextToSpeech.h"

#include "app/RegisteredMessages.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/LibraryOnUse.h"
#include "platform/core/WinError.h"
#include "platform/media/AudioOutput.h"
#include "platform/text/Compare.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <espeak-ng/speak_lib.h>
#include <memory>
#include <mutex>
#include <thread>

namespace text_to_speech {

// Everything is held by value, so a queued job stays valid after its object changes settings or is
// destroyed.
struct Job {
    uint64_t owner;
    std::wstring text;
    std::string voice;
    int rate;
    int volume;
    HWND notify;
};

// espeak-ng (with its audio and data libraries) is opened with the engine: a
// session that never speaks does not map it.
struct EspeakApi {
    decltype(&espeak_Initialize) Initialize = nullptr;
    decltype(&espeak_SetSynthCallback) SetSynthCallback = nullptr;
    decltype(&espeak_ListVoices) ListVoices = nullptr;
    decltype(&espeak_SetVoiceByName) SetVoiceByName = nullptr;
    decltype(&espeak_GetCurrentVoice) GetCurrentVoice = nullptr;
    decltype(&espeak_SetParameter) SetParameter = nullptr;
    decltype(&espeak_Synth) Synth = nullptr;
    decltype(&espeak_Terminate) Terminate = nullptr;

    // False when the library or one of its functions is missing.
    bool Open() {
        static ::vek::LibraryOnUse library("libespeak-ng.so.1");
        Initialize = library.Resolve<decltype(espeak_Initialize)>("espeak_Initialize");
        SetSynthCallback = library.Resolve<decltype(espeak_SetSynthCallback)>("espeak_SetSynthCallback");
        ListVoices = library.Resolve<decltype(espeak_ListVoices)>("espeak_ListVoices");
        SetVoiceByName = library.Resolve<decltype(espeak_SetVoiceByName)>("espeak_SetVoiceByName");
        GetCurrentVoice = library.Resolve<decltype(espeak_GetCurrentVoice)>("espeak_GetCurrentVoice");
        SetParameter = library.Resolve<decltype(espeak_SetParameter)>("espeak_SetParameter");
        Synth = library.Resolve<decltype(espeak_Synth)>("espeak_Synth");
        Terminate = library.Resolve<decltype(espeak_Terminate)>("espeak_Terminate");
        return Initialize && SetSynthCallback && ListVoices && SetVoiceByName && GetCurrentVoice &&
               SetParameter && Synth && Terminate;
    }
};

// The process's one espeak-ng engine: a thread that synthesizes the queued
// texts one by one, with each text's own voice, rate and volume.
class Engine {
public:
    static Engine& Get() {
        static Engine engine;
        return engine;
    }

    bool Ready() const { return m_sampleRate > 0; }

    // Call only when Ready is true: without an engine no worker takes the job, and WaitIdle would
    // block forever.
    void Enqueue(Job job) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(std::move(job));
        // The worker and WaitIdle wait on the same condition variable, so waking just one could
        // pick the wrong waiter.
        m_changed.notify_all();
    }

    // Drops the owner's queued texts and stops its text in progress.
    void Cancel(uint64_t owner) {
        std::unique_lock<std::mutex> lock(m_lock);
        std::erase_if(m_jobs, [&](const Job& j) { return j.owner == owner; });
        // Does not wait for the worker: the flag makes Callback end the synthesis the next time it
        // checks. Interrupt is called because the worker may be inside Write, which runs without
        // this lock.
        if (m_speaking && m_current.owner == owner) {
            m_cancelCurrent = true;
            if (m_output) m_output->Interrupt();
        }
    }

    void WaitIdle() {
        std::unique_lock<std::mutex> lock(m_lock);
        // Both conditions are needed, since the queue is already empty while the last text is
        // spoken. Run pops a job and sets m_speaking under one lock, so no false idle shows in
        // between.
        m_changed.wait(lock, [&] { return m_jobs.empty() && !m_speaking; });
    }

    // Listed once: the installed voices do not change while the program runs.
    const std::vector<std::string>& VoiceNames() const { return m_voices; }
    const std::string& DefaultVoiceName() const { return m_defaultVoice; }

    void SetSink(CTextToSpeech::SampleSink sink) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sink = std::move(sink);
    }

private:
    Engine() {
        if (!m_api.Open()) return;
        // In this mode espeak-ng plays nothing itself, and Synth returns only after the whole text
        // has gone through the callback. The 200 is the buffer length in milliseconds; an error
        // comes back negative and is stored as 0.
        m_sampleRate = m_api.Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, 0);
        if (m_sampleRate <= 0) {
            m_sampleRate = 0;
            return;
        }
        m_api.SetSynthCallback(&Engine::Callback);
        if (const espeak_VOICE** voices = m_api.ListVoices(nullptr))
            for (int i = 0; voices[i]; ++i)
                if (voices[i]->name) m_voices.emplace_back(voices[i]->name);
        // Selecting by language and asking back yields the voice's own name, which Run sets again
        // for jobs that name no voice.
        m_api.SetVoiceByName("en");
        if (const espeak_VOICE* voice = m_api.GetCurrentVoice(); voice && voice->name)
            m_defaultVoice = voice->name;
        // Started last: the worker reads the API pointers, sample rate and default voice without
        // the lock, so they must be final by now.
        m_thread = std::thread([this] { Run(); });
    }
    ~Engine() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
            m_cancelCurrent = true;
            if (m_output) m_output->Interrupt();
            m_changed.notify_all();
        }
        // Joined outside the lock, which Run needs to see m_stop, and before Terminate, since the
        // worker may still be inside Synth.
        if (m_thread.joinable()) m_thread.join();
        if (m_sampleRate > 0) m_api.Terminate();
    }

    // Called by espeak-ng on the worker thread from within Synth; returning 1 aborts the text, 0
    // continues. m_current is read without the lock because only this thread writes it.
    static int Callback(short* samples, int count, espeak_EVENT* events) {
        Engine& e = Get();
        CTextToSpeech::SampleSink sink;
        {
            std::lock_guard<std::mutex> lock(e.m_lock);
            if (e.m_cancelCurrent || e.m_stop) return 1;
            // Copied so that the sink runs unlocked and a slow one does not hold up Enqueue or
            // Cancel.
            sink = e.m_sink;
        }
        for (espeak_EVENT* ev = events; ev && ev->type != espeakEVENT_LIST_TERMINATED; ++ev)
            if (ev->type == espeakEVENT_WORD && e.m_current.notify)
                PostMessageW(e.m_current.notify, WM_SPEECH_NOTIFY, 0, 0);
        if (samples && count > 0) {
            if (sink) {
                sink(e.m_current.text, samples, count);
            } else if (e.m_output) {
                e.m_output->Write(samples, static_cast<size_t>(count) * sizeof(int16_t), true);
            }
        }
        // Looked at again because a cancel may have arrived during the sink call or the write.
        std::lock_guard<std::mutex> lock(e.m_lock);
        return e.m_cancelCurrent || e.m_stop ? 1 : 0;
    }

    void Run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_speaking = false;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
                if (m_stop) return;
                m_current = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_speaking = true;
                // Cleared for each job, or the cancel of the previous text would also stop this
                // one.
                m_cancelCurrent = false;
                // Opened at the first job that finds no sink, then kept. If opening fails, the
                // text is still synthesized with its word messages but without sound, and the next
                // job tries again.
                if (!m_sink && !m_output) {
                    m_output = vek::media::AudioOutput::Create();
                    vek::media::AudioFormat format;
                    format.channels = 1;
                    format.sampleRate = m_sampleRate;
                    if (m_output->Open(format) != vek::media::MediaResult::Ok) m_output.reset();
                    else m_output->Resume();
                }
            }
            // Every text carries its owner's voice: owners share the engine.
            const std::string& voice = m_current.voice.empty() ? m_defaultVoice : m_current.voice;
            if (!voice.empty()) m_api.SetVoiceByName(voice.c_str());
            m_api.SetParameter(espeakRATE, CTextToSpeech::WordsPerMinute(m_current.rate), 0);
            m_api.SetParameter(espeakVOLUME, std::clamp(m_current.volume, 0, 100), 0);
            const std::string utf8 = vek::text::WideToUtf8(m_current.text);
            // The size counts the terminating zero byte.
            m_api.Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                        nullptr);
        }
    }

    EspeakApi m_api;
    // Zero means there is no usable engine. Written only in the constructor, so Ready needs no
    // lock.
    int m_sampleRate = 0;
    std::mutex m_lock; // the queue, the flags, the sink
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    Job m_current{};
    bool m_speaking = false;
    bool m_cancelCurrent = false;
    bool m_stop = false;
    std::vector<std::string> m_voices;
    std::string m_defaultVoice;
    CTextToSpeech::SampleSink m_sink;
    std::unique_ptr<vek::media::AudioOutput> m_output;
    std::thread m_thread;
};

} // namespace text_to_speech

namespace text_to_speech {
namespace {
std::atomic<uint64_t> g_speechOwners{0};
} // namespace
} // namespace text_to_speech

// The engine (espeak-ng's data, a thread) starts when an object first needs it,
// not with the object: the main window keeps one from its start, and most
// sessions never speak.
CTextToSpeech::CTextToSpeech(HWND notifyWindow) : m_notifyWindow(notifyWindow) {
    // Numbers start at 1 and are not reused, so a new object cannot cancel an earlier one's texts.
    m_owner = ++text_to_speech::g_speechOwners;
}

CTextToSpeech::~CTextToSpeech() {
    if (m_engineState == 1) text_to_speech::Engine::Get().Cancel(m_owner);
}

bool CTextToSpeech::HasEngine() const {
    // Negative means not tried yet. The outcome is kept either way, so a failed start is not
    // repeated.
    if (m_engineState < 0) m_engineState = text_to_speech::Engine::Get().Ready() ? 1 : 0;
    return m_engineState == 1;
}

std::wstring CTextToSpeech::PlainText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Drops "@@^" with the six characters after it, and "@@" with one of the listed signs:
        // "@@^123456Hi@@/" gives "Hi". A sequence cut short, such as "@@^12", stays in the text.
        if (text.compare(i, 2, L"@@") == 0 && i + 2 < text.size()) {
            const wchar_t kind = text[i + 2];
            if (kind == L'^' && i + 9 <= text.size()) {
                i += 9;
                continue;
            }
            if (std::wstring_view(L"<>/\\_-").find(kind) != std::wstring_view::npos) {
                i += 3;
                continue;
            }
        }
        out += text[i++];
    }
    const size_t first = out.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return std::wstring();
    return out.substr(first, out.find_last_not_of(L" \t\r\n") - first + 1);
}

int CTextToSpeech::WordsPerMinute(int rate) {
    rate = std::clamp(rate, -10, 10);
    // Each 10 steps triple or third the speed: 0 gives 175, 5 gives 303. The ends go past
    // espeak-ng's limits, so 10 (525) becomes 450 and -10 (58) becomes 80.
    const int wpm = static_cast<int>(std::lround(175.0 * std::pow(3.0, rate / 10.0)));
    return std::clamp(wpm, static_cast<int>(espeakRATE_MINIMUM), static_cast<int>(espeakRATE_MAXIMUM));
}

int CTextToSpeech::Speak(const std::wstring& text) {
    if (!m_enabled) return 0;
    // Returns 1 even without an engine; 0 means only that speech is disabled.
    if (!HasEngine()) return 1;
    m_text = PlainText(text);
    // With m_queue at 0 a new text replaces this object's earlier ones; otherwise it waits behind
    // them.
    if (m_queue == 0) SkipCurrent();
    text_to_speech::Engine::Get().Enqueue({m_owner, m_text, m_voice, m_rate, m_volume, m_notifyWindow});
    return 1;
}

int CTextToSpeech::SkipCurrent() {
    // Nothing of this object's is queued before its engine started.
    if (m_engineState == 1) text_to_speech::Engine::Get().Cancel(m_owner);
    return 1;
}

int CTextToSpeech::GetVoiceCount() {
    if (!HasEngine()) return -1;
    return static_cast<int>(text_to_speech::Engine::Get().VoiceNames().size());
}

// A negative index asks for the voice in use, the default if none was selected. On success the
// caller owns the string and frees it with CoTaskMemFree; on failure the pointer is left null.
HRESULT CTextToSpeech::GetVoiceName(wchar_t** description, int index) {
    if (!description) return E_POINTER;
    *description = nullptr;
    if (!HasEngine()) return E_FAIL;
    std::string name;
    if (index < 0) {
        name = m_voice.empty() ? text_to_speech::Engine::Get().DefaultVoiceName() : m_voice;
    } else {
        const auto names = text_to_speech::Engine::Get().VoiceNames();
        if (index >= static_cast<int>(names.size())) return E_POINTER;
        name = names[static_cast<size_t>(index)];
    }
    const std::wstring wide = vek::text::Utf8ToWide(name);
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    *description = out;
    return S_OK;
}

// Ignores case but stores the engine's own spelling. An unknown name keeps the earlier voice and
// returns S_FALSE, which passes SUCCEEDED, so compare with S_OK. Texts already queued keep their
// voice.
HRESULT CTextToSpeech::SelectVoice(const std::wstring& name) {
    if (!HasEngine()) return E_FAIL;
    for (const std::string& voice : text_to_speech::Engine::Get().VoiceNames())
        if (vek::text::CompareNoCase(vek::text::Utf8ToWide(voice), name) == 0) {
            m_voice = voice;
            return S_OK;
        }
    return S_FALSE;
}

void CTextToSpeech::SetSampleSinkForTesting(SampleSink sink) {
    text_to_speech::Engine::Get().SetSink(std::move(sink));
}

void CTextToSpeech::WaitUntilIdleForTesting() { text_to_speech::Engine::Get().WaitIdle(); }
