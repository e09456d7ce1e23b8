// Window objects: classes, creation and destruction, window procedures and
// subclassing, properties and longs, relations, enumeration, search and text.

#include "tests/platform/user/TestSupport.h"

using namespace usertest;

namespace {

// Most tests here create their windows from the class registered in SetUp. Those that need a
// procedure, a name or a window order of their own register another class themselves.
class WindowTest : public HeadlessTest {
protected:
    void SetUp() override {
        // The base set-up comes first, so the class is registered on top of whatever HeadlessTest
        // prepares.
        HeadlessTest::SetUp();
        RegisterRecordingClass(L"VekTestWindow", CS_DBLCLKS);
    }
};

// Follows one class through its life: registered, refused a second time, found, used by atom, held
// by its window and at last unregistered.
TEST_F(WindowTest, ClassRegistrationAndLookup) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"VekTestDuplicate";
    wc.style = CS_DBLCLKS | CS_HREDRAW;
    wc.cbClsExtra = 8;
    ATOM atom = RegisterClassExW(&wc);
    ASSERT_NE(atom, 0);
    // names compare without case
    wc.lpszClassName = L"vektestDUPLICATE";
    // The struct is the one that has just worked, with only the case of the name changed, so the
    // refusal can come from nothing but the name.
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    // cbSize has to be filled in before the query as well, because it tells the call which layout
    // the caller has.
    WNDCLASSEXW got{};
    got.cbSize = sizeof got;
    // The nonzero result is the class atom itself, so it can be compared with the one from
    // registration.
    EXPECT_EQ(GetClassInfoExW(nullptr, L"VEKTESTDUPLICATE", &got), atom);
    EXPECT_EQ(got.style, static_cast<UINT>(CS_DBLCLKS | CS_HREDRAW));
    EXPECT_EQ(got.lpfnWndProc, &RecordingProc);

    // MAKEINTATOM passes the atom in the low word of the name pointer, so no string is read here.
    HWND w = CreateWindowExW(0, MAKEINTATOM(atom), L"by atom", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    wchar_t name[64];
    // The length leaves out the terminator: Vek, Test and Duplicate make 3 + 4 + 9 = 16. The
    // spelling is that of the registration, not of the later lookups.
    EXPECT_EQ(GetClassNameW(w, name, 64), 16);
    EXPECT_STREQ(name, L"VekTestDuplicate");
    EXPECT_EQ(GetClassLongPtrW(w, GCW_ATOM), atom);
    EXPECT_FALSE(UnregisterClassW(L"VekTestDuplicate", nullptr)); // a window still uses it
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(w);
    // The same call that failed above works once the last window of the class is gone.
    EXPECT_TRUE(UnregisterClassW(L"VekTestDuplicate", nullptr));
    // With the class removed its name means nothing any more, and creation fails before there is a
    // window.
    EXPECT_EQ(CreateWindowExW(0, L"VekTestDuplicate", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

// Takes the order from the log after creation has returned, then checks what the new window kept
// of its arguments.
TEST_F(WindowTest, CreationSendsItsMessagesInOrder) {
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, L"VekTestWindow", L"Title", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             10, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    std::vector<UINT> order;
    // The log may hold messages of other windows too. Those sent during creation already carry the
    // new handle, so they pass this filter.
    for (auto& m : Log().All())
        if (m.hwnd == w) order.push_back(m.msg);
    // Gives the index of the first such message. For one that never came, find returns end and the
    // result is order.size().
    auto pos = [&](UINT msg) { return std::find(order.begin(), order.end(), msg) - order.begin(); };
    // Makes sure WM_NCCREATE did arrive before its position is used as the mark for the others.
    ASSERT_LT(pos(WM_NCCREATE), static_cast<ptrdiff_t>(order.size()));
    EXPECT_LT(pos(WM_GETMINMAXINFO), pos(WM_NCCREATE));
    EXPECT_LT(pos(WM_NCCREATE), pos(WM_NCCALCSIZE));
    EXPECT_LT(pos(WM_NCCALCSIZE), pos(WM_CREATE));
    EXPECT_LT(pos(WM_CREATE), pos(WM_SIZE));
    EXPECT_LT(pos(WM_SIZE), pos(WM_SHOWWINDOW)); // WS_VISIBLE shows it after creation
    wchar_t text[32];
    EXPECT_EQ(GetWindowTextW(w, text, 32), 5); // set by the default WM_NCCREATE
    EXPECT_STREQ(text, L"Title");
    EXPECT_TRUE(IsWindowVisible(w));
    // Just the requested bits are compared, so further style bits on the window would not matter.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & (WS_OVERLAPPEDWINDOW | WS_VISIBLE),
              static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)) & WS_EX_TOOLWINDOW,
              static_cast<DWORD>(WS_EX_TOOLWINDOW));
    // the frame takes its part of the window: the client area is smaller
    RECT wr, cr;
    GetWindowRect(w, &wr);
    GetClientRect(w, &cr);
    EXPECT_EQ(wr.left, 10);
    EXPECT_EQ(wr.right - wr.left, 300);
    // A client rectangle starts at 0,0, so its right and bottom are its width and height.
    EXPECT_LT(cr.right, 300);
    EXPECT_LT(cr.bottom, 200);
}

// A window procedure that answers WM_CREATE with -1 makes CreateWindowExW destroy the window and
// return null. The handle is caught on the way to show that it is dead afterwards.
TEST_F(WindowTest, FailedCreateLeavesNoWindow) {
    HWND seen = nullptr;
    // A lambda converts to WNDPROC only if it captures nothing. A static needs no capture, so it
    // leads the procedure to the local variable.
    static HWND* seenPtr;
    seenPtr = &seen;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = L"VekTestRefuse";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CREATE) {
            *seenPtr = h;
            // WM_NCCREATE has already succeeded at this point, so a window exists and has to be
            // taken down again.
            return -1;
        }
        return DefWindowProcW(h, m, w, l);
    };
    RegisterClassExW(&wc);
    EXPECT_EQ(
        CreateWindowExW(0, L"VekTestRefuse", L"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    // Shows that WM_CREATE was reached, so the next check looks at a handle that once was real.
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(IsWindow(seen));
}

// The child chain is parent, child, grandchild, and owned is a popup that belongs to parent.
// Destroying parent alone must take all four down in a fixed order.
TEST_F(WindowTest, DestroyOrderIsTopDownThenBottomUp) {
    HWND parent = CreateRecorded(L"VekTestWindow", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300});
    HWND child = CreateRecorded(L"VekTestWindow", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, parent);
    HWND grandchild = CreateRecorded(L"VekTestWindow", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, child);
    HWND owned = CreateRecorded(L"VekTestWindow", WS_POPUP, RECT{0, 0, 50, 50}, parent);
    ASSERT_TRUE(grandchild && owned);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), parent);
    int dropped = 0;
    // The message is left in the queue on purpose. Its callback counts how often the carried data
    // is released when the target dies first.
    ASSERT_TRUE(vek::user::PostMessageOwned(child, WM_APP, 0, 0, [&] { ++dropped; }));
    // during WM_DESTROY the window and its children still exist
    bool childAliveDuringParentDestroy = false;
    SetHandler(parent, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Looks from inside the parent's WM_DESTROY, the last moment at which the whole tree must
        // still be valid.
        if (m == WM_DESTROY) childAliveDuringParentDestroy = IsWindow(child) && IsWindow(grandchild);
        return std::nullopt;
    });
    // Drops the creation messages, so what follows in the log belongs to the destruction.
    Log().Clear();
    ASSERT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> seq;
    for (auto& m : Log().Of({WM_DESTROY, WM_NCDESTROY}))
        seq.emplace_back(m.hwnd, m.msg);
    // WM_DESTROY walks down from parent to grandchild, and WM_NCDESTROY comes back up from the
    // deepest window.
    std::vector<std::pair<HWND, UINT>> expected{
        {owned, WM_DESTROY},        {owned, WM_NCDESTROY}, // owned windows go first
        {parent, WM_DESTROY},       {child, WM_DESTROY},   {grandchild, WM_DESTROY},
        {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(seq, expected);
    EXPECT_TRUE(childAliveDuringParentDestroy);
    for (HWND h : {parent, child, grandchild, owned})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(dropped, 1); // the message that never arrived freed what it carried
    // a destroyed handle fails like any invalid one
    EXPECT_FALSE(SetWindowTextW(child, L"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageW(child, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(DestroyWindow(child));
}

TEST_F(WindowTest, OtherThreadCannotDestroy) {
    HWND w = CreateRecorded(L"VekTestWindow", WS_POPUP, RECT{0, 0, 10, 10});
    // Starts as TRUE, and the error as 0, so the checks below can't pass unless the thread has
    // really stored its results.
    BOOL result = TRUE;
    DWORD error = 0;
    std::thread([&] {
        result = DestroyWindow(w);
        // The last error is kept per thread, so it must be read here and not after the join.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(w));
}

// Subclassing: each procedure calls the one it replaced.
std::vector<char>* g_chain;
// A window procedure has no argument for test data, so the replaced procedures are kept in globals
// that ProcB and ProcC call. They are filled in while the chain is built.
WNDPROC g_procA, g_procB;
// The bottom of the chain. It answers WM_APP with wParam + 1 and leaves the rest to the default
// procedure. g_chain must point to a living vector whenever WM_APP arrives.
LRESULT ProcA(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP) {
        g_chain->push_back('A');
        return static_cast<LRESULT>(w) + 1;
    }
    return DefWindowProcW(h, m, w, l);
}
// Changes wParam on the way down, so the result shows that this procedure ran before ProcA.
LRESULT ProcB(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP) g_chain->push_back('B');
    return CallWindowProcW(g_procA, h, m, w * 10, l);
}
// Changes the result on the way back up, which shows that the value of the inner calls is passed
// through.
LRESULT ProcC(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP) g_chain->push_back('C');
    return CallWindowProcW(g_procB, h, m, w, l) + 1000;
}

// Builds the chain from the bottom, ProcA by the class and then ProcB and ProcC on the window, and
// reads it back both from the result and from the letters in chain.
TEST_F(WindowTest, SubclassChain) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = L"VekTestChain";
    wc.lpfnWndProc = ProcA;
    RegisterClassExW(&wc);
    std::vector<char> chain;
    g_chain = &chain;
    HWND w =
        CreateWindowExW(0, L"VekTestChain", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // The call returns the procedure it replaces. That value is both checked and needed by ProcB
    // to pass messages on.
    g_procA =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProcB)));
    EXPECT_EQ(g_procA, &ProcA);
    g_procB =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProcC)));
    EXPECT_EQ(g_procB, &ProcB);
    EXPECT_EQ(SendMessageW(w, WM_APP, 4, 0), 1041); // C(B(A(4*10)+1))+1000
    EXPECT_EQ(chain, (std::vector<char>{'C', 'B', 'A'}));
    // posted messages go through the chain too
    chain.clear();
    PostMessageW(w, WM_APP, 1, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, w, 0, 0, PM_REMOVE));
    // DispatchMessageW returns what the procedure returned: 1 * 10 + 1 + 1000 = 1011.
    EXPECT_EQ(DispatchMessageW(&m), 1011);
    EXPECT_EQ(chain, (std::vector<char>{'C', 'B', 'A'}));
    // taking a procedure out restores the one below
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_procB));
    chain.clear();
    // Without ProcC the 1000 is missing: 2 * 10 + 1 = 21.
    EXPECT_EQ(SendMessageW(w, WM_APP, 2, 0), 21);
    EXPECT_EQ(chain, (std::vector<char>{'B', 'A'}));
    DestroyWindow(w);
}

TEST_F(WindowTest, PropertiesLongsAndExtraBytes) {
    HWND w = CreateRecorded(L"VekTestWindow", WS_POPUP, RECT{0, 0, 10, 10});
    // The properties store just the addresses of these two, so comparing pointers tells which
    // value is set.
    int a = 1, b = 2;
    EXPECT_TRUE(SetPropW(w, L"Owner", &a));
    EXPECT_EQ(GetPropW(w, L"OWNER"), &a); // property names have no case
    // A name that differs only in case replaces the value and adds no second entry. That is why
    // one RemovePropW below empties it.
    EXPECT_TRUE(SetPropW(w, L"owner", &b));
    EXPECT_EQ(GetPropW(w, L"Owner"), &b);
    // An integer atom can be the key in place of a string.
    EXPECT_TRUE(SetPropW(w, MAKEINTATOM(0x1234), &a));
    EXPECT_EQ(GetPropW(w, MAKEINTATOM(0x1234)), &a);
    EXPECT_EQ(RemovePropW(w, L"Owner"), &b);
    EXPECT_EQ(GetPropW(w, L"Owner"), nullptr);
    EXPECT_EQ(RemovePropW(w, L"Owner"), nullptr);

    // The setter returns the previous value, which is 0 in a new window.
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 77), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 77);
    // Eight bytes at offset 8 fill the extra bytes up to their end, 8 to 15.
    EXPECT_EQ(SetWindowLongPtrW(w, 8, 0x1122334455667788LL), 0); // extra bytes of the class (16)
    EXPECT_EQ(GetWindowLongPtrW(w, 8), 0x1122334455667788LL);
    // The value is stored low byte first, so the four bytes at offset 12 are its upper half.
    EXPECT_EQ(GetWindowLongW(w, 12), 0x11223344);
    // A stored 0 and a failure return the same value, so the last error is cleared first to tell
    // them apart.
    SetLastError(0);
    // Eight bytes from offset 12 would end at 20, beyond the 16 there are.
    EXPECT_EQ(GetWindowLongPtrW(w, 12), 0); // past the end
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

    // style changes are announced and kept
    Log().Clear();
    LONG old = SetWindowLongW(w, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_BORDER));
    EXPECT_EQ(static_cast<DWORD>(old) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
    EXPECT_EQ(Log().Count(WM_STYLECHANGING), 1u);
    EXPECT_EQ(Log().Count(WM_STYLECHANGED), 1u);
    // Here the whole style is compared, so no other bit may have been added or left over.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)), static_cast<DWORD>(WS_POPUP | WS_BORDER));
}

TEST_F(WindowTest, RelationsAndEnumeration) {
    HWND top = CreateRecorded(L"VekTestWindow", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 300});
    // For a child window the menu argument carries its control id, here 101, which GetDlgItem
    // looks up below.
    HWND c1 =
        CreateRecorded(L"VekTestWindow", WS_CHILD, RECT{0, 0, 10, 10}, top, 0, reinterpret_cast<HMENU>(101));
    HWND c2 =
        CreateRecorded(L"VekTestWindow", WS_CHILD, RECT{0, 0, 10, 10}, top, 0, reinterpret_cast<HMENU>(102));
    HWND gc =
        CreateRecorded(L"VekTestWindow", WS_CHILD, RECT{0, 0, 5, 5}, c1, 0, reinterpret_cast<HMENU>(103));
    HWND popup = CreateRecorded(L"VekTestWindow", WS_POPUP, RECT{0, 0, 5, 5}, gc); // owner is gc's top-level
    EXPECT_EQ(GetParent(c1), top);
    EXPECT_EQ(GetParent(popup), top); // a popup's "parent" is its owner
    EXPECT_EQ(GetParent(top), nullptr);
    EXPECT_EQ(GetAncestor(gc, GA_ROOT), top);
    EXPECT_EQ(GetAncestor(gc, GA_PARENT), c1);
    EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
    EXPECT_EQ(GetAncestor(popup, GA_ROOTOWNER), top);
    EXPECT_TRUE(IsChild(top, gc));
    // IsChild follows the parent chain. The popup is tied to top by ownership, which does not
    // count.
    EXPECT_FALSE(IsChild(top, popup));
    // new children go on top
    EXPECT_EQ(GetWindow(top, GW_CHILD), c2);
    EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(c1, GW_HWNDPREV), c2);
    EXPECT_EQ(GetDlgItem(top, 101), c1);
    EXPECT_EQ(GetDlgCtrlID(gc), 103);
    EXPECT_EQ(GetDlgItem(top, 103), nullptr); // only direct children

    std::vector<HWND> found;
    // It captures nothing, so it fits both enumeration calls, and the vector travels in the
    // LPARAM.
    auto collect = [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    };
    EnumChildWindows(top, collect, reinterpret_cast<LPARAM>(&found));
    // Siblings come from the top of the order down, and the descendants of c1 follow after c1.
    EXPECT_EQ(found, (std::vector<HWND>{c2, c1, gc}));
    found.clear();
    EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
    // Other top-level windows may exist, so membership is checked and not the whole list.
    EXPECT_NE(std::find(found.begin(), found.end(), top), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), popup), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), c1), found.end());
    // enumeration stops when the callback says so
    int calls = 0;
    // The callback returns TRUE at the first call and FALSE at the second, so the third of the
    // three descendants is not visited.
    EnumChildWindows(
        top, [](HWND, LPARAM p) -> BOOL { return ++*reinterpret_cast<int*>(p) < 2; },
        reinterpret_cast<LPARAM>(&calls));
    EXPECT_EQ(calls, 2);

    // a child moved to another parent keeps its place on the screen
    HWND other = CreateRecorded(L"VekTestWindow", WS_OVERLAPPEDWINDOW, RECT{100, 100, 300, 300});
    RECT before, after;
    GetWindowRect(gc, &before);
    // SetParent returns the former parent, c1.
    EXPECT_EQ(SetParent(gc, other), c1);
    GetWindowRect(gc, &after);
    EXPECT_EQ(GetParent(gc), other);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    // By now gc is a child of other, so this would close a loop. The null result is the failure.
    EXPECT_EQ(SetParent(other, gc), nullptr); // a window can't go under its own descendant
    EXPECT_EQ(GetParent(other), nullptr);
}

TEST_F(WindowTest, FindWindowByClassAndTitle) {
    // The search runs over all top-level windows, so the class name has to be one that no other
    // window uses.
    std::wstring cls = Unique(L"VekFind");
    RegisterRecordingClass(cls.c_str());
    HWND a =
        CreateWindowExW(0, cls.c_str(), L"First", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND b =
        CreateWindowExW(0, cls.c_str(), L"Second", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND child =
        CreateWindowExW(0, cls.c_str(), L"Inner", WS_CHILD, 0, 0, 1, 1, a, nullptr, nullptr, nullptr);
    // The title was given as First, so this also shows that titles compare without case.
    EXPECT_EQ(FindWindowW(cls.c_str(), L"first"), a);
    EXPECT_EQ(FindWindowW(nullptr, L"Second"), b);
    EXPECT_EQ(FindWindowW(cls.c_str(), L"Inner"), nullptr); // only top-level windows
    // With a parent given, the search covers its direct children. The null title matches any.
    EXPECT_EQ(FindWindowExW(a, nullptr, cls.c_str(), nullptr), child);
    HWND firstOfClass = FindWindowW(cls.c_str(), nullptr);
    // The search goes on behind the window given as second argument. Which of the two comes first
    // is left open below.
    HWND next = FindWindowExW(nullptr, firstOfClass, cls.c_str(), nullptr);
    EXPECT_TRUE((firstOfClass == b && next == a) || (firstOfClass == a && next == b));
    // Copies character by character, which is right for ASCII names.
    std::string narrow(cls.begin(), cls.end());
    EXPECT_EQ(FindWindowA(narrow.c_str(), "Second"), b);
    HWND msgOnly =
        CreateWindowExW(0, cls.c_str(), L"Hidden", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    EXPECT_EQ(FindWindowW(cls.c_str(), L"Hidden"), nullptr); // message-only windows are not among them
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), L"Hidden"), msgOnly);
    EXPECT_EQ(FindWindowW(L"NoSuchClassAnywhere", nullptr), nullptr);
}

TEST_F(WindowTest, TextGoesThroughMessages) {
    HWND w = CreateRecorded(L"VekTestWindow", WS_POPUP, RECT{0, 0, 1, 1});
    EXPECT_TRUE(SetWindowTextW(w, L"벡플레이어 title"));
    EXPECT_EQ(Log().Count(WM_SETTEXT), 1u);
    // Five Hangul syllables of one UTF-16 unit each, a space and five letters make 11.
    EXPECT_EQ(GetWindowTextLengthW(w), 11);
    wchar_t small[6];
    EXPECT_EQ(GetWindowTextW(w, small, 6), 5); // cut to the buffer, terminated
    EXPECT_STREQ(small, L"벡플레이어");
    // a window that answers WM_GETTEXT itself is asked, also from another thread
    SetHandler(w, [](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if (m != WM_GETTEXT) return std::nullopt;
        // For WM_GETTEXT wParam is the buffer size in characters including the terminator. The
        // returned 3 is the length without it.
        wcsncpy(reinterpret_cast<wchar_t*>(lp), L"own", wp);
        return 3;
    });
    wchar_t buf[16] = {};
    // Written by the other thread while this one polls it, hence atomic.
    std::atomic<bool> answered{false};
    std::thread t([&] {
        // The message is sent to the thread that owns the window, so this call waits until that
        // thread handles messages.
        GetWindowTextW(w, buf, 16);
        answered = true;
    });
    // Pumping here lets the waiting thread get its answer. A plain join would block both.
    ASSERT_TRUE(PumpUntil([&] { return answered.load(); }));
    t.join();
    EXPECT_STREQ(buf, L"own");
}

// The thread ends without destroying its window or reading the posted message. Both must be
// cleaned up for it.
TEST_F(WindowTest, ThreadEndDestroysItsWindows) {
    HWND w = nullptr;
    int dropped = 0;
    std::thread([&] {
        w = CreateRecorded(L"VekTestWindow", WS_OVERLAPPEDWINDOW, RECT{0, 0, 10, 10});
        vek::user::PostMessageOwned(w, WM_APP, 0, 0, [&] { ++dropped; });
    }).join();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(dropped, 1);
    // Sending to a handle that is gone returns 0 at once and does not wait for the ended thread.
    EXPECT_EQ(SendMessageW(w, WM_APP, 0, 0), 0);
}

} // namespace

namespace {

// The active window going - hidden or destroyed - leaves the keyboard with
// its owner, or, without one (a box with no owner), with the program's next
// window: never with no window, which only a click would undo.
TEST_F(WindowTest, TheActiveWindowGoingLeavesTheKeyboardWithAWindowOfTheProgram) {
    RegisterRecordingClass(L"VekTestNextActive");
    // Runs the same steps twice, since hiding and destroying must lead to the same result.
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "hidden");
        HWND main = CreateRecorded(L"VekTestNextActive", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 200});
        HWND owned =
            CreateRecorded(L"VekTestNextActive", WS_POPUP | WS_VISIBLE, RECT{20, 20, 120, 120}, main);
        HWND box = CreateRecorded(L"VekTestNextActive", WS_POPUP | WS_VISIBLE, RECT{40, 40, 140, 140});
        ASSERT_TRUE(main && owned && box);
        // The box was created last and visible, so it has to be active before it goes.
        ASSERT_EQ(GetActiveWindow(), box);
        if (destroy)
            DestroyWindow(box);
        else
            ShowWindow(box, SW_HIDE);
        EXPECT_NE(GetActiveWindow(), nullptr);
        // The box has no owner, so either remaining window will do.
        EXPECT_TRUE(GetActiveWindow() == main || GetActiveWindow() == owned);
        EXPECT_EQ(GetForegroundWindow(), GetActiveWindow());
        // an owned window going gives the keyboard to its owner
        SetActiveWindow(owned);
        ShowWindow(owned, SW_HIDE);
        EXPECT_EQ(GetActiveWindow(), main);
        // a disabled window does not take it; enabled again, it does
        HWND other = CreateRecorded(L"VekTestNextActive", WS_POPUP | WS_VISIBLE, RECT{60, 60, 160, 160});
        EnableWindow(main, FALSE);
        ShowWindow(other, SW_HIDE);
        // Nothing can take over: the box and owned are hidden or gone, and main is disabled.
        EXPECT_EQ(GetActiveWindow(), nullptr);
        EnableWindow(main, TRUE);
        // Enabling alone is enough, no call activates main.
        EXPECT_EQ(GetActiveWindow(), main);
        // The owned window goes before main, which would take it along. The IsWindow test skips a
        // box destroyed above.
        for (HWND h : {other, owned, box, main})
            if (IsWindow(h)) DestroyWindow(h);
        Drain();
    }
}

} // namespace
