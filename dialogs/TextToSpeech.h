#pragma once
// Speech of subtitle lines and notices through espeak-ng. Each user (the
// main window, the accessibility page) holds its own CTextToSpeech with its
// own voice, rate and volume; they share the process's one speech engine,
// which speaks the texts one after the other on a thread of its own into the
// sound output. Texts are spoken as plain text: subtitle style marks are
// removed first.

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CTextToSpeech {
public:
    // With a window, every word spoken posts "WM_SPEECH_NOTIFY" (0, 0) to it.
    explicit CTextToSpeech(HWND notifyWindow = nullptr);
    ~CTextToSpeech();
    CTextToSpeech(const CTextToSpeech&) = delete;
    CTextToSpeech& operator=(const CTextToSpeech&) = delete;

    // 0 when disabled; 1 otherwise (also when there is no speech engine).
    int Speak(const std::wstring& text);
    // Ends what this object is speaking and everything it queued. 1.
    int SkipCurrent();
    // The installed voices; -1 when the engine cannot list them.
    int GetVoiceCount();
    // Index -1: the voice in use; n: the n-th installed voice. The name is
    // allocated with CoTaskMemAlloc; the caller frees it. E_POINTER past the
    // last voice, E_FAIL without an engine.
    HRESULT GetVoiceName(wchar_t** description, int index);
    // The first installed voice whose name matches without regard to case;
    // S_FALSE (voice unchanged) when none does.
    HRESULT SelectVoice(const std::wstring& name);

    // Whether the speech engine runs (started now when it did not yet).
    bool HasEngine() const;

    // A text with the subtitle style marks ("@@^rrggbb" colour, bold, italic
    // and underline on and off) removed and blanks trimmed at both ends.
    static std::wstring PlainText(const std::wstring& text);
    // The engine's speaking rate (words per minute) for a rate of -10..10,
    // where 0 is the engine's normal speed and each ten steps triple or third it.
    static int WordsPerMinute(int rate);

    std::wstring m_text;
    int m_rate = 0;
    int m_volume = 50;
    int m_enabled = 1;
    int m_queue = 0;

    // Tests take the synthesized samples (mono, 16-bit) instead of the sound
    // output, with the text they belong to. Null puts the output back.
    using SampleSink = std::function<void(const std::wstring& text, const int16_t* samples, int count)>;
    static void SetSampleSinkForTesting(SampleSink sink);
    // Waits until the engine has spoken everything queued.
    static void WaitUntilIdleForTesting();

private:
    HWND m_notifyWindow = nullptr;
    std::string m_voice; // the engine's voice name; empty: its default
    mutable int m_engineState = -1; // -1: not asked for yet, 0: none, 1: running
    uint64_t m_owner = 0;
};
