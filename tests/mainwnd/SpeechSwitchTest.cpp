// Turning speech off with its command silences the window's voice at once:
// what it is saying and what it has queued end there.

#include "app/GlobalSetting.h"
#include "dialogs/TextToSpeech.h"
#include "lang/ResourceIds.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace speech_switch_test {

using mainwndtest::MainWndFixture;

// Notes the texts the engine speaks; the first text's first chunk waits at
// the gate, so that the test switches speech off while it is being said.
class Recorder {
public:
    explicit Recorder(std::wstring hold) : hold_(std::move(hold)) {
        CTextToSpeech::SetSampleSinkForTesting([this](const std::wstring& text, const int16_t*, int) {
            std::unique_lock<std::mutex> lock(lock_);
            if (spoken_.empty() || spoken_.back() != text) spoken_.push_back(text);
            if (text == hold_ && !started_) {
                started_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return open_; });
            }
        });
    }
    ~Recorder() {
        Open();
        CTextToSpeech::WaitUntilIdleForTesting();
        CTextToSpeech::SetSampleSinkForTesting(nullptr);
    }
    bool WaitStarted() {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return started_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(lock_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::wstring> Spoken() {
        std::lock_guard<std::mutex> lock(lock_);
        return spoken_;
    }

private:
    std::wstring hold_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::wstring> spoken_;
    bool started_ = false;
    bool open_ = false;
};

class SpeechSwitch : public MainWndFixture {};

TEST_F(SpeechSwitch, TurningSpeechOffEndsTheLineAndTheQueue) {
    g_setting.bTTSActive = 1;
    g_setting.bTTSReadContinue = 1; // lines queue behind each other
    auto& window = Create();
    window.CreateTextToSpeech();
    ASSERT_NE(window.m_pTextToSpeech, nullptr);
    if (!window.m_pTextToSpeech->HasEngine()) GTEST_SKIP() << "no speech engine";
    Recorder recorder(L"the first line of a long subtitle");
    window.SpeakText(L"the first line of a long subtitle");
    window.SpeakText(L"the second line waits in the queue");
    ASSERT_TRUE(recorder.WaitStarted());
    window.SendMessage(WM_COMMAND, ID_TTS_ACTIVE, 0);
    EXPECT_EQ(g_setting.bTTSActive, 0);
    recorder.Open();
    CTextToSpeech::WaitUntilIdleForTesting();
    EXPECT_EQ(recorder.Spoken(), std::vector<std::wstring>{L"the first line of a long subtitle"});
}

} // namespace speech_switch_test
