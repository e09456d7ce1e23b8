// Live commands: the message body read into a command, the ring between the
// socket message and the timer, and the timer's step with a main window that
// records what it is asked to do.

#include "online/LiveCommand.h"

#include "online/LiveKezClient.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using onlinetest::U8;
using onlinetest::W;

std::string Document(const std::string& commands) {
    // The XML declaration has to be the first thing in a document, so the commands are placed
    // after it inside the root element.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><livekez>" + commands + "</livekez>";
}

TEST(LiveCommandParse, EachKnownCommandWithItsFields) {
    auto play = ParseLiveCommand(Document("<command><name>vektvplay</name><retval>17</retval></command>").c_str());
    ASSERT_NE(play, nullptr);
    // The type number tells which concrete class the command is, so the tests check it before the
    // static_cast.
    EXPECT_EQ(play->m_nType, 1);
    EXPECT_EQ(static_cast<CLiveKezVekTvPlay*>(play.get())->m_nRetval, 17);

    auto stop = ParseLiveCommand(Document("<command><name>vektvstop</name><retval>-3</retval></command>").c_str());
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->m_nType, 2);
    EXPECT_EQ(static_cast<CLiveKezVekTvStop*>(stop.get())->m_nRetval, -3);

    auto mini = ParseLiveCommand(
        Document("<command><name>openminiweb</name><url>http://127.0.0.1/p?a=1&amp;b=2</url>"
                 "<playoption>stop</playoption></command>")
            .c_str());
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->m_nType, 3);
    auto* web = dynamic_cast<CLiveKezOpenMiniWeb*>(mini.get());
    // Address and play option may be unset, so both are tested before they are read.
    ASSERT_TRUE(web && web->m_url && web->m_playOption);
    // The entity is decoded: "&amp;" in the message is a plain "&" in the address.
    EXPECT_EQ(*web->m_url, L"http://127.0.0.1/p?a=1&b=2");
    EXPECT_EQ(*web->m_playOption, L"stop");

    auto open = ParseLiveCommand(Document("<command><name>openweb</name><url></url></command>").c_str());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->m_nType, 4);
    EXPECT_NE(dynamic_cast<CLiveKezOpenWeb*>(open.get()), nullptr);
    // An empty url element leaves the address unset and not an empty string, and the command is
    // still returned. The cast works because the openweb class derives from the openminiweb class.
    EXPECT_FALSE(static_cast<CLiveKezOpenMiniWeb*>(open.get())->m_url);
    EXPECT_FALSE(static_cast<CLiveKezOpenMiniWeb*>(open.get())->m_playOption);

    auto shutdown = ParseLiveCommand(
        Document("<command><name>shutdown</name><alert>\xec\xa2\x85\xeb\xa3\x8c " + std::string(600, 'x') +
                 "</alert></command>")
            .c_str());
    ASSERT_NE(shutdown, nullptr);
    EXPECT_EQ(shutdown->m_nType, 5);
    const std::wstring& alert = static_cast<CLiveKezShutDown*>(shutdown.get())->m_alert;
    // The alert is 603 characters long, two Korean letters, a space and 600 times "x", and is cut
    // to 511. The cut counts characters, not UTF-8 bytes.
    EXPECT_EQ(alert.size(), 511u);
    EXPECT_EQ(alert.substr(0, 3), W("종료 "));
}

TEST(LiveCommandParse, OnlyTheFirstKnownCommandCounts) {
    // The scan passes over a name in the wrong case, a command without a name and an unknown name.
    // It stops at openweb, so the shutdown after it is not looked at.
    auto command = ParseLiveCommand(Document("<command><name>VEKTVPLAY</name><retval>1</retval></command>"
                                             "<command><retval>1</retval></command>"
                                             "<command><name>unknown</name></command>"
                                             "<command><name>openweb</name><url>http://127.0.0.1/a</url></command>"
                                             "<command><name>shutdown</name><alert>x</alert></command>")
                                        .c_str());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->m_nType, 4);
}

TEST(LiveCommandParse, UnreadableOrIncompleteGivesNothing) {
    // Play and stop need a retval with content, and shutdown needs an alert that is not empty. An
    // openweb without an address would be accepted, which is why it serves as the later command in
    // the two-command case.
    const std::string cases[] = {
        "",
        "not xml at all <",
        "<other><command><name>vektvplay</name><retval>1</retval></command></other>",
        Document(""),
        Document("<command><name>vektvplay</name></command>"),
        Document("<command><name>vektvstop</name><retval/></command>"),
        Document("<command><name>shutdown</name></command>"),
        Document("<command><name>shutdown</name><alert></alert></command>"),
        // The first known command decides, even when a later one would read.
        Document("<command><name>vektvplay</name></command><command><name>openweb</name></command>"),
        std::string(100000, '<'),
    };
    for (const std::string& body : cases) EXPECT_EQ(ParseLiveCommand(body.c_str()), nullptr) << body.substr(0, 80);
    // Thousands of open elements that are never closed: the parser has to give up with null
    // instead of running out of stack.
    std::string deep;
    for (int i = 0; i < 30000; ++i) deep += "<livekez>";
    EXPECT_EQ(ParseLiveCommand(deep.c_str()), nullptr);
    EXPECT_EQ(ParseLiveCommand(nullptr), nullptr);
}

// Push returns 1 when it takes the command and 0 when the ring is full. Pop returns null when the
// ring is empty.
TEST(LiveCommandRing, HoldsNinetyNineInOrder) {
    LiveCommandRing ring;
    EXPECT_EQ(ring.Pop(), nullptr);
    for (int round = 0; round < 3; ++round) { // the indexes wrap around
        for (int i = 0; i < 99; ++i) {
            auto command = std::make_unique<CLiveKezVekTvPlay>();
            command->m_nRetval = i;
            ASSERT_EQ(ring.Push(std::move(command)), 1) << i;
        }
        EXPECT_EQ(ring.Push(std::make_unique<CLiveKezVekTvPlay>()), 0);
        auto first = ring.Pop();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(static_cast<CLiveKezVekTvPlay*>(first.get())->m_nRetval, 0);
        // One Pop frees exactly one place: this command fits and the next is refused again. It
        // joins at the end, so the remaining values come out as 1 to 99 without a gap.
        auto extra = std::make_unique<CLiveKezVekTvPlay>();
        extra->m_nRetval = 99;
        EXPECT_EQ(ring.Push(std::move(extra)), 1);
        EXPECT_EQ(ring.Push(std::make_unique<CLiveKezVekTvPlay>()), 0);
        for (int i = 1; i <= 99; ++i) {
            auto command = ring.Pop();
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(static_cast<CLiveKezVekTvPlay*>(command.get())->m_nRetval, i);
        }
        EXPECT_EQ(ring.Pop(), nullptr);
    }
}

// The main window as the step sees it: it records what it is asked to do.
class RecordingHost : public ILiveCommandHost {
public:
    // The methods share one list, so a test can check the order between different requests, such
    // as a stop before a message.
    void NavigateMiniWeb(const std::wstring& url) override { calls.push_back("mini " + U8(url)); }
    void OnStop() override { calls.push_back("stop"); }
    void OpenUrlInBrowser(const std::wstring& url) override { calls.push_back("browser " + U8(url)); }
    void ShowShutdownMessage(const std::wstring& text) override { calls.push_back("message " + U8(text)); }
    std::vector<std::string> calls;
};

// Type 3 builds the mini-web command and other values the openweb one. A null address or option
// stays unset, which is not the same as an empty string.
std::unique_ptr<CLiveKezBase> Web(int type, const char* url, const char* option) {
    std::unique_ptr<CLiveKezOpenMiniWeb> web;
    if (type == 3)
        web = std::make_unique<CLiveKezOpenMiniWeb>();
    else
        web = std::make_unique<CLiveKezOpenWeb>();
    if (url) web->m_url = W(url);
    if (option) web->m_playOption = W(option);
    return web;
}

TEST(LiveCommandStep, CarriesOutOneCommandPerTick) {
    LiveKezClient client;
    LiveCommandRing ring;
    RecordingHost host;
    auto shutdown = std::make_unique<CLiveKezShutDown>();
    shutdown->m_alert = L"Bye";
    ring.Push(Web(3, "http://127.0.0.1/mini", nullptr));
    ring.Push(Web(4, "https://127.0.0.1/page", "stop"));
    // Without an address nothing is opened, but the stop option still takes effect.
    ring.Push(Web(4, nullptr, "stop"));
    ring.Push(Web(3, "file:///etc/passwd", nullptr));
    // The option counts only in lower case, so "STOP" does not stop playback, and the address is
    // refused for its scheme. This tick therefore asks nothing of the host.
    ring.Push(Web(4, "javascript:alert(1)", "STOP"));
    ring.Push(Web(4, "/home/user/run.sh", nullptr));
    ring.Push(std::make_unique<CLiveKezVekTvPlay>());
    ring.Push(std::move(shutdown));
    // Row n belongs to the n-th command pushed above. The ninth tick finds the ring empty and asks
    // for nothing.
    const std::vector<std::vector<std::string>> expected = {
        {"mini http://127.0.0.1/mini"},
        {"browser https://127.0.0.1/page", "stop"},
        {"stop"},
        {}, // no local file reaches the browser or the mini-web window
        {},
        {},
        {},
        {"stop", "message Bye"}, // playback stops before the message shows
        {},
    };
    for (const auto& calls : expected) {
        // Cleared before the step, so the comparison sees just the requests of this tick.
        host.calls.clear();
        RunLiveCommandStep(client, ring, 2, host);
        EXPECT_EQ(host.calls, calls);
    }
}

TEST(LiveCommandStep, NothingHappensWhileTheClientIsUnavailable) {
    LiveKezClient client;
    // The state is checked before anything is taken from the ring, so the command is not lost
    // while the client is unavailable.
    client.m_nState = LiveKezUnavailable;
    LiveCommandRing ring;
    RecordingHost host;
    ring.Push(Web(4, "http://127.0.0.1/page", "stop"));
    RunLiveCommandStep(client, ring, 4, host);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_NE(ring.Pop(), nullptr); // still queued
}

} // namespace
