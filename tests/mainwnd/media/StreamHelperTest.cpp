// The streaming-service helper binding: the program folder's module is bound
// at the first service link (not before) and answers service links; a
// stand-in module from the test folder shows the version check, the policy
// results, the growing URL-text buffer, the entry URLs of a descriptor and
// the object's end.

#include "mainwnd/BaseWnd.h"
#include "mainwnd/OpenMediaSrc.h"
#include "online/KezInfo.h"
#include "platform/core/Module.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "platform/text/TextConv.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>
#include <string>

namespace stream_helper_test {

using SetupFn = void (*)(int, int, int, const wchar_t*);
using LogFn = void (*)(int*, int*, int*, int*, int*, int*, wchar_t*, int);
using HoldFn = int (*)(int);

struct FakeLog {
    int start = 0, check = 0, silent = 0, textCalls = 0, lastLength = 0, objects = 0;
    std::wstring language;
};

class StreamHelper : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        wnd = std::make_unique<CBaseWnd>();
        // The stand-in's own settings, through a reference of our own.
        fake = ::LoadLibraryW(vek::text::Utf8ToWide(VEK_FAKE_STREAMER).c_str());
        ASSERT_NE(fake, nullptr) << "the stand-in module is not built";
        setup = reinterpret_cast<SetupFn>(::GetProcAddress(fake, "FakeStreamerSetup"));
        readLog = reinterpret_cast<LogFn>(::GetProcAddress(fake, "FakeStreamerLog"));
        hold = reinterpret_cast<HoldFn>(::GetProcAddress(fake, "FakeStreamerHold"));
        ASSERT_TRUE(setup && readLog && hold);
    }
    void TearDown() override {
        wnd.reset();
        if (fake) ::FreeLibrary(fake);
    }
    // Binds the stand-in answering this version and these results.
    bool Bind(int version, int policyResult = 0, int installResult = 0, const std::wstring& text = L"http://h/v.mp4") {
        setup(version, policyResult, installResult, text.c_str());
        wnd->m_streamer.Unload();
        return wnd->m_streamer.Load(vek::text::Utf8ToWide(VEK_FAKE_STREAMER));
    }
    FakeLog Log() {
        FakeLog log;
        wchar_t language[64] = {};
        readLog(&log.start, &log.check, &log.silent, &log.textCalls, &log.lastLength, &log.objects, language, 64);
        log.language = language;
        return log;
    }

    std::unique_ptr<CBaseWnd> wnd;
    HMODULE fake = nullptr;
    SetupFn setup = nullptr;
    LogFn readLog = nullptr;
    HoldFn hold = nullptr;
};

TEST_F(StreamHelper, TheShippedModuleIsBoundAtTheFirstServiceLink) {
    // The window's own binding loads the program folder's helper module, but
    // not before a service link needs it: other links are never the helper's.
    CBaseWnd plain;
    EXPECT_FALSE(plain.m_streamer.IsModuleLoaded());
    int special = -1;
    EXPECT_EQ(plain.ConvertStreamerUrl(L"/home/user/a.mp4", special, nullptr), 1);
    EXPECT_EQ(plain.RunStreamerForUrl(L"http://h/a.mp4"), 0);
    EXPECT_EQ(plain.GetStreamerUrlText(L"vekp2:/a.mp4"), L"");
    EXPECT_FALSE(plain.m_streamer.IsModuleLoaded());
    EXPECT_FALSE(plain.m_streamer.HasHelper());
    EXPECT_TRUE(plain.m_streamer.Recognises(L"VekP2P://service/x"));
    ASSERT_TRUE(plain.m_streamer.IsModuleLoaded());
    ASSERT_TRUE(plain.m_streamer.HasHelper());
    ASSERT_NE(plain.m_streamer.version, nullptr);
    EXPECT_EQ(plain.m_streamer.version(), kVekTVStreamerUtilVersion);
    // The scheme alone is recognised; a link without ID, CLASS and media has no text.
    EXPECT_TRUE(plain.m_streamer.Recognises(L"vekp2p://service/x"));
    EXPECT_EQ(plain.GetStreamerUrlText(L"vekp2p://service/x"), L"");
    EXPECT_EQ(plain.GetStreamerUrlText(L"vekp2p://ID=p CLASS=NoSuchClientWnd http://h/a.mp4 http://h/b.mp4"),
              L"http://h/b.mp4");
    // Nothing installed: starting the client ends in "not installed".
    EXPECT_EQ(plain.RunStreamerForUrl(L"vekp2p://ID=p CLASS=NoSuchClientWnd http://h/a.mp4"), 10300);
    EXPECT_EQ(plain.RunStreamerForUrl(L"http://h/a.mp4"), 0);
}

TEST_F(StreamHelper, AskingWhetherTheHelperIsThereLoadsIt) {
    CBaseWnd plain;
    EXPECT_FALSE(plain.m_streamer.HasHelper());
    EXPECT_TRUE(plain.m_streamer.Available());
    EXPECT_TRUE(plain.m_streamer.HasHelper());
    EXPECT_EQ(plain.GetStreamerUrlText(L"vekp2p://ID=p CLASS=NoSuchClientWnd http://h/a.mp4 http://h/b.mp4"),
              L"http://h/b.mp4");
    // Unloaded by hand, it stays unloaded: the deferred load happens once.
    plain.m_streamer.Unload();
    EXPECT_FALSE(plain.m_streamer.Recognises(L"vekp2p://service/x"));
    EXPECT_FALSE(plain.m_streamer.Available());
    EXPECT_FALSE(plain.m_streamer.IsModuleLoaded());
}

TEST_F(StreamHelper, OnlyTheExpectedVersionIsKept) {
    EXPECT_FALSE(Bind(1000));
    EXPECT_FALSE(wnd->m_streamer.IsModuleLoaded());
    EXPECT_EQ(Log().objects, 0) << "no object is made for another version";
    int special = 0;
    EXPECT_EQ(wnd->ConvertStreamerUrl(L"vekp2p://service/x", special, nullptr), 1);

    ASSERT_TRUE(Bind(1001));
    EXPECT_EQ(Log().language, L"ENGLISH");
    EXPECT_EQ(Log().objects, 1);
    wnd->m_streamer.Unload();
    EXPECT_EQ(Log().objects, 0) << "the object goes through the module's own export";
    EXPECT_FALSE(wnd->m_streamer.HasHelper());
}

TEST_F(StreamHelper, PolicyResults) {
    struct Case {
        int result;
        int answer;
        int special;
    };
    for (const Case c : {Case{0, 1, 0}, Case{10306, 1, 1}, Case{10300, 0, 0}, Case{-1, 0, 0}}) {
        ASSERT_TRUE(Bind(1001, c.result));
        int special = -1, code = -1;
        EXPECT_EQ(wnd->ConvertStreamerUrl(L"VEKP2P://service/x", special, &code), c.answer) << c.result;
        EXPECT_EQ(special, c.special) << c.result;
        EXPECT_EQ(code, c.result);
        const FakeLog log = Log();
        EXPECT_EQ(log.start, 0);
        EXPECT_EQ(log.check, 1);
        EXPECT_EQ(log.silent, 0);
    }
    // Links that are not the service's are not handed over.
    setup(1001, 0, 0, L"");
    int special = -1;
    EXPECT_EQ(wnd->ConvertStreamerUrl(L"http://host/a.mp4", special, nullptr), 1);
    EXPECT_EQ(special, -1);
    EXPECT_EQ(Log().check, -1) << "the helper was not asked";
}

TEST_F(StreamHelper, StartingTheClientReportsTheHelpersCode) {
    ASSERT_TRUE(Bind(1001, 0, 10300));
    EXPECT_EQ(wnd->RunStreamerForUrl(L"vekp2p://service/x"), 10300);
    const FakeLog log = Log();
    EXPECT_EQ(log.start, 1);
    EXPECT_EQ(log.check, 0);
    EXPECT_EQ(log.silent, 0);
    EXPECT_EQ(wnd->RunStreamerForUrl(L"http://host/a.mp4"), 0);
}

TEST_F(StreamHelper, UrlTextBufferGrowsUntilTheTextFits) {
    struct Case {
        size_t length;
        int calls;
        int lastBuffer;
    };
    for (const Case c : {Case{259, 1, 260}, Case{260, 2, 520}, Case{1000, 3, 1040}}) {
        const std::wstring text = L"http://" + std::wstring(c.length - 7, L'a');
        ASSERT_TRUE(Bind(1001, 0, 0, text));
        EXPECT_EQ(wnd->GetStreamerUrlText(L"vekp2p://service/x"), text) << c.length;
        const FakeLog log = Log();
        EXPECT_EQ(log.textCalls, c.calls) << c.length;
        EXPECT_EQ(log.lastLength, c.lastBuffer) << c.length;
    }
    COpenMediaSrc request;
    request.m_strPath = L"vekp2p://service/y";
    EXPECT_FALSE(wnd->GetStreamerUrlForRequest(&request).empty());
    EXPECT_EQ(wnd->GetStreamerUrlText(L"http://host/a.mp4"), L"") << "not the helper's";
}

TEST_F(StreamHelper, DescriptorEntries) {
    ASSERT_TRUE(Bind(1001, 0, 0, L"http://h/played.mp4"));
    HRESULT hr = S_OK;
    CKezInfo descriptor(L"/nonexistent.kez", &hr);
    for (const wchar_t* path : {L"http://host/ad.mp4", L"vekp2p://service/first", L"vekp2p://service/second"}) {
        auto entry = std::make_unique<CKezEntry>();
        entry->m_strPath = path;
        descriptor.m_arrEntries.push_back(std::move(entry));
    }
    EXPECT_EQ(wnd->FindStreamerEntryUrl(&descriptor), L"vekp2p://service/first");
    wnd->ReplaceStreamerEntryUrls(&descriptor);
    EXPECT_EQ(descriptor.m_arrEntries[0]->m_strPath, L"http://host/ad.mp4");
    EXPECT_EQ(descriptor.m_arrEntries[1]->m_strPath, L"http://h/played.mp4");
    EXPECT_EQ(descriptor.m_arrEntries[2]->m_strPath, L"http://h/played.mp4");
    EXPECT_EQ(wnd->FindStreamerEntryUrl(&descriptor), L"") << "nothing of the service's is left";
    EXPECT_EQ(wnd->FindStreamerEntryUrl(nullptr), L"");
}

// Runs the action and answers whether it returned within a second; a watch
// lets a held helper go after five, so that an action that waits for it ends.
template <class Action>
bool ReturnsWithinASecond(HoldFn hold, Action action) {
    std::atomic<bool> returned{false};
    std::thread watch([&] {
        for (int i = 0; i < 500 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned) hold(0);
    });
    const auto begin = std::chrono::steady_clock::now();
    action();
    const bool quick = std::chrono::steady_clock::now() - begin <= std::chrono::seconds(1);
    returned = true;
    watch.join();
    return quick;
}

// A policy run held on another thread (the graph thread's descriptor open,
// its launcher check or install dialog pending): the window's thread still
// asks the helper about links and their URL text at once (before, it waited
// for the run's lock, for good while a dialog was up).
TEST_F(StreamHelper, ARunThatWaitsHoldsUpNoOtherCaller) {
    ASSERT_TRUE(Bind(1001, 0, 0, L"http://h/text.mp4"));
    const int entered = hold(1);
    std::thread graph([&] {
        int special = 0;
        wnd->ConvertStreamerUrl(L"vekp2p://service/x", special, nullptr);
    });
    while (hold(1) == entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ReturnsWithinASecond(hold, [&] {
        EXPECT_TRUE(wnd->m_streamer.Recognises(L"vekp2p://service/y"));
        EXPECT_EQ(wnd->GetStreamerUrlText(L"vekp2p://service/y"), L"http://h/text.mp4");
    }));
    // Unloaded meanwhile: the helper stays until the run ends.
    wnd->m_streamer.Unload();
    EXPECT_EQ(Log().objects, 1);
    hold(0);
    graph.join();
    EXPECT_EQ(Log().check, 1);
    EXPECT_EQ(Log().objects, 0);
}

// Play/Pause on a service link has the helper start its client again, which
// looks for the client's window for seconds: the window does not wait for
// it, and its close does not wait either (before, Play/Pause waited).
TEST_F(StreamHelper, TheClientsRestartIsNotWaitedFor) {
    ASSERT_TRUE(Bind(1001));
    const int entered = hold(1);
    EXPECT_TRUE(ReturnsWithinASecond(hold, [&] { wnd->RestartStreamerClient(L"vekp2p://service/x"); }));
    for (int i = 0; i < 2000 && hold(1) == entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(hold(1), entered) << "the helper was not asked";
    EXPECT_TRUE(ReturnsWithinASecond(hold, [&] { wnd.reset(); }));
    EXPECT_EQ(Log().objects, 1) << "the run keeps the helper";
    hold(0);
    for (int i = 0; i < 2000 && Log().objects != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Log().start, 1);
    EXPECT_EQ(Log().objects, 0);
}

TEST(LocalAddress, DottedQuadOrNothing) {
    const std::wstring text = GetLocalIpText();
    if (text.empty()) GTEST_SKIP() << "this host's name has no IPv4 address";
    EXPECT_TRUE(std::regex_match(vek::text::WideToUtf8(text), std::regex(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})")));
}

} // namespace stream_helper_test
