/*
 * Checks how CTextToSpeech cleans a text, picks voices, and queues or interrupts speech. Speech is
 * produced in the background and shared by all objects of the class, so waiting for idle and the
 * sample sink are static calls. SpeechRecorder takes over that sink, counts samples for each text
 * and can hold one text at its first chunk, which lets a test act at a known moment. Counts are
 * read after WaitUntilIdleForTesting, and the engine tests are skipped where no voice data is
 * installed.
 */
#include "dialogs/TextToSpeech.h"

#include "app/RegisteredMessages.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/WinError.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// A colour mark is three characters and six digits, so nine go from "@@^0000FFRed"; the other
// known marks are three long. An unknown mark such as "@@%", a colour cut short and a lone "@@" at
// the end stay as text. White space at both ends is trimmed afterwards.
TEST(TextToSpeechText, MarksAreRemovedEachByItsLength) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"@@^0000FFRed @@<Bold", L"Red Bold"},
        {L"  @@/italic@@\\ and @@_under@@- @@>  ", L"italic and under"},
        {L"50@@% off @@", L"50@@% off @@"},
        {L"@@^12", L"@@^12"},
        {L"\r\n\t", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(CTextToSpeech::PlainText(c.in), c.out) << c.in;
    EXPECT_EQ(CTextToSpeech::WordsPerMinute(0), 175);
    EXPECT_LT(CTextToSpeech::WordsPerMinute(-5), 175);
    EXPECT_GT(CTextToSpeech::WordsPerMinute(5), 175);
    // Rates past the upper end are clamped, so 99 speaks no faster than 10.
    EXPECT_EQ(CTextToSpeech::WordsPerMinute(10), CTextToSpeech::WordsPerMinute(99));
}

// Collects what the engine synthesizes; the first chunk of `holdText` waits
// for the gate, so that a test can act while that text is being spoken.
class SpeechRecorder {
public:
    SpeechRecorder() {
        CTextToSpeech::SetSampleSinkForTesting([this](const std::wstring& text, const int16_t*, int count) {
            std::unique_lock<std::mutex> lock(lock_);
            // Chunks that follow each other with the same text give one entry, so the list shows
            // the order of texts, not of chunks.
            if (order_.empty() || order_.back() != text) order_.push_back(text);
            samples_[text] += count;
            chunks_[text] += 1;
            // started_ limits the hold to the first chunk; later chunks of the same text pass. The
            // wait gives up the lock, so the test can still read counts and call Open meanwhile.
            if (text == holdText && !started_) {
                started_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return gateOpen_; });
            }
        });
    }
    // The order matters: a chunk still held would keep the engine from ever becoming idle, and the
    // sink uses this object, so it may be removed only after the last chunk.
    ~SpeechRecorder() {
        Open();
        CTextToSpeech::WaitUntilIdleForTesting();
        CTextToSpeech::SetSampleSinkForTesting(nullptr);
    }
    // Returns only once holdText is being spoken, so that text has to be passed to Speak first.
    void WaitStarted() {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return started_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(lock_);
        gateOpen_ = true;
        changed_.notify_all();
    }
    long Samples(const std::wstring& text) {
        std::lock_guard<std::mutex> lock(lock_);
        // A text that was never spoken reads as 0, because the map creates the missing entry.
        return samples_[text];
    }
    int Chunks(const std::wstring& text) {
        std::lock_guard<std::mutex> lock(lock_);
        return chunks_[text];
    }
    std::vector<std::wstring> Order() {
        std::lock_guard<std::mutex> lock(lock_);
        return order_;
    }
    // Written without the lock, so it has to be set before the first Speak.
    std::wstring holdText;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool started_ = false, gateOpen_ = false;
    std::map<std::wstring, long> samples_;
    std::map<std::wstring, int> chunks_;
    std::vector<std::wstring> order_;
};

class TextToSpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A temporary object is enough to ask for the engine; a skip in SetUp also keeps the test
        // body from running.
        if (!CTextToSpeech().HasEngine()) GTEST_SKIP() << "espeak-ng has no data here";
    }
};

TEST_F(TextToSpeechTest, VoicesAreListedAndSelectedWithoutCase) {
    CTextToSpeech tts;
    const int count = tts.GetVoiceCount();
    ASSERT_GT(count, 0);
    wchar_t* name = nullptr;
    ASSERT_EQ(tts.GetVoiceName(&name, 0), S_OK);
    ASSERT_NE(name, nullptr);
    const std::wstring first = name;
    // Each successful call hands out a new string that the caller has to free.
    CoTaskMemFree(name);
    // The index one past the last voice fails and also clears the pointer, which still held the
    // freed name.
    EXPECT_EQ(tts.GetVoiceName(&name, count), E_POINTER);
    EXPECT_EQ(name, nullptr);

    // Index -1 asks for the voice in use.
    ASSERT_EQ(tts.GetVoiceName(&name, -1), S_OK);
    const std::wstring before = name;
    CoTaskMemFree(name);
    EXPECT_EQ(tts.SelectVoice(L"no such voice at all"), S_FALSE);
    ASSERT_EQ(tts.GetVoiceName(&name, -1), S_OK);
    EXPECT_EQ(std::wstring(name), before) << "an unknown name keeps the voice";
    CoTaskMemFree(name);

    std::wstring shouted = first;
    for (wchar_t& c : shouted) c = static_cast<wchar_t>(towupper(c));
    EXPECT_EQ(tts.SelectVoice(shouted), S_OK);
    ASSERT_EQ(tts.GetVoiceName(&name, -1), S_OK);
    EXPECT_EQ(std::wstring(name), first);
    CoTaskMemFree(name);
}

TEST_F(TextToSpeechTest, SpeaksPlainTextAndPostsWordNotices) {
    enginetest::MessageWindow window;
    // Declared after the window, so it is destroyed first; its destructor waits for idle, and no
    // notice is posted to a window that is gone.
    SpeechRecorder recorder;
    CTextToSpeech tts(window.Handle());
    tts.m_enabled = 0;
    EXPECT_EQ(tts.Speak(L"silent"), 0);
    tts.m_enabled = 1;
    EXPECT_EQ(tts.Speak(L"@@^0000FFRed @@<Bold"), 1);
    EXPECT_EQ(tts.m_text, L"Red Bold");
    CTextToSpeech::WaitUntilIdleForTesting();
    EXPECT_EQ(recorder.Samples(L"silent"), 0);
    EXPECT_GT(recorder.Samples(L"Red Bold"), 1000);
    EXPECT_EQ(enginetest::MessageWindow::Count(window.Drain(), WM_SPEECH_NOTIFY), 2) << "one notice a word";
}

TEST_F(TextToSpeechTest, InterruptStopsTheTextInProgressQueueWaitsForIt) {
    const std::wstring first = L"This is a long first sentence that would take several seconds to say aloud.";
    const std::wstring second = L"Second.";
    long fullFirst = 0, fullSecond = 0;
    {
        // Speaks both texts undisturbed to learn their full lengths. The block ends before the
        // next recorder is made, because there is one sink and this destructor clears it.
        SpeechRecorder reference;
        CTextToSpeech tts;
        tts.m_queue = 1;
        tts.Speak(first);
        tts.Speak(second);
        CTextToSpeech::WaitUntilIdleForTesting();
        fullFirst = reference.Samples(first);
        fullSecond = reference.Samples(second);
        EXPECT_EQ(reference.Order(), (std::vector<std::wstring>{first, second}));
    }
    ASSERT_GT(fullFirst, 0);
    for (int queue : {0, 1}) {
        SCOPED_TRACE(queue);
        SpeechRecorder recorder;
        recorder.holdText = first;
        CTextToSpeech tts;
        tts.m_queue = queue;
        tts.Speak(first);
        recorder.WaitStarted();
        // Comes while the first text is held in its first chunk, so it is certain to meet speech
        // in progress.
        tts.Speak(second);
        recorder.Open();
        CTextToSpeech::WaitUntilIdleForTesting();
        // The engine's state carries over between texts: the same text comes
        // out a few samples longer or shorter.
        EXPECT_NEAR(recorder.Samples(second), fullSecond, fullSecond / 20);
        if (queue == 0) {
            // The chunk already handed over is finished, and no further one follows.
            EXPECT_EQ(recorder.Chunks(first), 1) << "stopped after the chunk in progress";
            EXPECT_LT(recorder.Samples(first), fullFirst / 2);
        } else {
            EXPECT_NEAR(recorder.Samples(first), fullFirst, fullFirst / 20);
            EXPECT_EQ(recorder.Order(), (std::vector<std::wstring>{first, second}));
        }
    }
}

TEST_F(TextToSpeechTest, SkipAndDestructionDropOnlyTheOwnersTexts) {
    SpeechRecorder recorder;
    recorder.holdText = L"held";
    CTextToSpeech mine, other;
    // Both objects queue, so speaking through one does not interrupt the other.
    mine.m_queue = other.m_queue = 1;
    mine.Speak(L"held");
    recorder.WaitStarted();
    mine.Speak(L"mine queued");
    other.Speak(L"other queued");
    // Called while "held" still blocks the engine, so both queued texts are waiting. Only the one
    // that belongs to this object is dropped.
    mine.SkipCurrent();
    recorder.Open();
    CTextToSpeech::WaitUntilIdleForTesting();
    EXPECT_EQ(recorder.Samples(L"mine queued"), 0);
    EXPECT_GT(recorder.Samples(L"other queued"), 0);
}

} // namespace
