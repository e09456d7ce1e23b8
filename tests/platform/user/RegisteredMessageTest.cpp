// Registered window messages: one number per name (without case) for every
// process of the user, in 0xC000..0xFFFF, distinct names on distinct numbers.

#include "tests/platform/user/TestSupport.h"

#include <set>

using namespace usertest;

namespace {

// Registered during static initialisation, as the program's message variables are.
const UINT kFromStaticInit = RegisterWindowMessageW(L"VekTest_StaticInit");
const UINT kNarrowFromStaticInit = RegisterWindowMessageA("VEKTEST_STATICINIT");

TEST(RegisteredMessageTest, SameNameSameNumberWithoutCase) {
    ASSERT_NE(kFromStaticInit, 0u);
    EXPECT_EQ(kFromStaticInit, kNarrowFromStaticInit);
    EXPECT_EQ(RegisterWindowMessageW(L"vektest_staticinit"), kFromStaticInit);
    UINT a = RegisterWindowMessageW(L"WM_VEK_PBSTATE");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("wm_vek_pbstate"), a);
    EXPECT_NE(RegisterWindowMessageW(L"WM_VEK_PBEOF"), a);
    // names outside ASCII fold too
    EXPECT_EQ(RegisterWindowMessageW(L"메시지Ä"), RegisterWindowMessageW(L"메시지ä"));
}

TEST(RegisteredMessageTest, RejectsEmptyAndOverlongNames) {
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
    EXPECT_EQ(RegisterWindowMessageW(std::wstring(256, L'x').c_str()), 0u);
    EXPECT_NE(RegisterWindowMessageW(std::wstring(255, L'y').c_str()), 0u);
    // separators of the shared table are just characters of a name
    UINT odd = RegisterWindowMessageW(L"tab\there%25\nnew line");
    EXPECT_NE(odd, 0u);
    EXPECT_EQ(RegisterWindowMessageW(L"TAB\tHERE%25\nNEW LINE"), odd);
}

TEST(RegisteredMessageTest, TwoHundredNamesGetDistinctNumbers) {
    std::wstring base = Unique(L"VekDistinct");
    std::set<UINT> numbers;
    std::vector<UINT> first;
    for (int i = 0; i < 200; ++i) {
        UINT n = RegisterWindowMessageW((base + L"_" + std::to_wstring(i)).c_str());
        ASSERT_GE(n, 0xC000u);
        ASSERT_LE(n, 0xFFFFu);
        numbers.insert(n);
        first.push_back(n);
    }
    EXPECT_EQ(numbers.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(RegisterWindowMessageW((base + L"_" + std::to_wstring(i)).c_str()), first[i]);
}

TEST(RegisteredMessageTest, EqualInTwoProcesses) {
    std::wstring mine = Unique(L"VekShared_Mine");
    std::wstring theirs = Unique(L"VekShared_Theirs");
    UINT mineNumber = RegisterWindowMessageW(mine.c_str());
    std::string mineNarrow(mine.begin(), mine.end()), theirsNarrow(theirs.begin(), theirs.end());
    // the peer registers a name we registered first (in other case) and one it registers first
    std::string mineUpper = mineNarrow;
    for (char& c : mineUpper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Peer peer = StartPeer({"regmsg", mineUpper, theirsNarrow, "WM_VEK_PBSTATE"});
    auto a = WaitForLine(peer, "msg " + mineUpper + "=");
    auto b = WaitForLine(peer, "msg " + theirsNarrow + "=");
    auto c = WaitForLine(peer, "msg WM_VEK_PBSTATE=");
    EXPECT_EQ(FinishPeer(peer), 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(std::stoul(*a, nullptr, 16), mineNumber);
    EXPECT_EQ(std::stoul(*b, nullptr, 16), RegisterWindowMessageW(theirs.c_str()));
    EXPECT_EQ(std::stoul(*c, nullptr, 16), RegisterWindowMessageW(L"WM_VEK_PBSTATE"));
    EXPECT_NE(*a, *b);
}

} // namespace
