// The mini-app pages' script object without a browser: names, dispatch,
// what each page call does to its observers, the answers and the list texts.

#include "online/browser/JSObject.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Guid.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/Interfaces.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

namespace {

// Writes down every call as "Name(arg,arg)"; its answers are set per test.
class RecordingObserver : public IJSObjectCallback {
public:
    // Holds the calls in the order they arrived; a test clears it between cases.
    std::vector<std::wstring> calls;
    // historyAnswer is what APIGetWatchHistoryState returns, historyValue what it writes through
    // its pointer. They are separate because the return value says whether the written one counts.
    int playerState = 0, volume = 0, kind = 0, historyAnswer = 0, historyValue = 0;
    bool acceptListener = false;
    std::vector<MiniAppMediaItem> list;

    // Eval with 2 and "f()" is noted as "Eval(2,f())"; a call without arguments keeps its empty
    // brackets, as in "Play()". Arguments aren't escaped, so one containing a comma looks like
    // two.
    void Note(const std::wstring& name, const std::vector<std::wstring>& args = {}) {
        std::wstring s = name + L"(";
        for (size_t i = 0; i < args.size(); ++i) s += (i ? L"," : L"") + args[i];
        calls.push_back(s + L")");
    }
    // Joins the seven fields in the order in which a page passes them, so an argument stored in
    // the wrong field changes the text.
    static std::wstring Item(const MiniAppMediaItem& i) {
        return i.type + L"|" + i.title + L"|" + i.thumbnail + L"|" + i.detaillink + L"|" + i.playurl + L"|" + i.id +
               L"|" + i.duration;
    }
    void Eval(int t, const std::wstring& s) override { Note(L"Eval", {std::to_wstring(t), s}); }
    // This query and those for volume, kind, lists and history state aren't noted, so they leave
    // the recorded calls unchanged.
    int GetPlayerState() override { return playerState; }
    void SetMiniWebVisible(int v) override { Note(L"SetMiniWebVisible", {std::to_wstring(v)}); }
    void EnqueueFile(const std::wstring& u, const std::wstring& t, bool f) override {
        Note(L"EnqueueFile", {u, t, f ? L"1" : L"0"});
    }
    void PlayFile(const std::wstring& u, const std::wstring& t, bool f) override {
        Note(L"PlayFile", {u, t, f ? L"1" : L"0"});
    }
    void ClearPlayList() override { Note(L"ClearPlayList"); }
    void PlayFirst() override { Note(L"PlayFirst"); }
    void PlayNext() override { Note(L"PlayNext"); }
    void PlayPrevious() override { Note(L"PlayPrevious"); }
    void Play() override { Note(L"Play"); }
    void Pause() override { Note(L"Pause"); }
    void Stop() override { Note(L"Stop"); }
    void SeekForward() override { Note(L"SeekForward"); }
    void SeekBackward() override { Note(L"SeekBackward"); }
    void SeekForwardEx() override { Note(L"SeekForwardEx"); }
    void SeekBackwardEx() override { Note(L"SeekBackwardEx"); }
    void NextFile() override { Note(L"NextFile"); }
    void PreviousFile() override { Note(L"PreviousFile"); }
    void SetVolume(int v) override { Note(L"SetVolume", {std::to_wstring(v)}); }
    void GetVolume(int* v) override { *v = volume; }
    void VideoEnded() override { Note(L"VideoEnded"); }
    // Noted even when the answer is false, so a test can see that an observer was asked although
    // it refused.
    bool AddEventListener(const std::wstring& e, const std::wstring& f) override {
        Note(L"AddEventListener", {e, f});
        return acceptListener;
    }
    void Navigate(const std::wstring& u, int t) override { Note(L"Navigate", {u, std::to_wstring(t)}); }
    void ShowMiniWebWnd(bool s) override { Note(L"ShowMiniWebWnd", {s ? L"1" : L"0"}); }
    int WhoAmI() override { return kind; }
    // The position arrives by pointer as a 64-bit value; the number is read at once and the
    // pointer isn't kept.
    void SetPosition(const LONGLONG* p) override { Note(L"SetPosition", {std::to_wstring(*p)}); }
    void SetRange(const LONGLONG* p) override { Note(L"SetRange", {std::to_wstring(*p)}); }
    void RaiseEvent(int id) override { Note(L"RaiseEvent", {std::to_wstring(id)}); }
    void APIPlayFile(const MiniAppMediaItem& i) override { Note(L"APIPlayFile", {Item(i)}); }
    void APIAddPlayList(const MiniAppMediaItem& i) override { Note(L"APIAddPlayList", {Item(i)}); }
    void APISetBookmarkInfo(const MiniAppMediaItem& i) override { Note(L"APISetBookmarkInfo", {Item(i)}); }
    void APIDelBookmark(const std::wstring& d) override { Note(L"APIDelBookmark", {d}); }
    void APIAddBookmark(const MiniAppMediaItem& i) override { Note(L"APIAddBookmark", {Item(i)}); }
    // Appends to the caller's vector without clearing it, so whatever is already there stays in
    // front.
    void APIGetBookmarkList(std::vector<MiniAppMediaItem>& l) override { l.insert(l.end(), list.begin(), list.end()); }
    void APIGetWatchHistoryList(std::vector<MiniAppMediaItem>& l) override {
        l.insert(l.end(), list.begin(), list.end());
    }
    void APISetGnbBackgroundColor(int c) override { Note(L"APISetGnbBackgroundColor", {std::to_wstring(c)}); }
    void APISetWatchHistoryState(int s) override { Note(L"APISetWatchHistoryState", {std::to_wstring(s)}); }
    int APIGetWatchHistoryState(int* s) override {
        *s = historyValue;
        return historyAnswer;
    }
    void APIDelWatchHistory(const std::wstring& d) override { Note(L"APIDelWatchHistory", {d}); }
};

// The object holds one reference from its creation; the fixture drops it.
struct ScriptObjectFixture : ::testing::Test {
    ControllerObject* object = new ControllerObject;
    // As fixture members they are destroyed only after TearDown has released the object they are
    // registered with, so its pointers to them stay valid until then.
    RecordingObserver first, second;
    void SetUp() override {
        // The order matters to the tests below: where one observer decides an answer, first is
        // asked before second. Registering first again must change nothing, or it would note each
        // call twice.
        object->Register(&first);
        object->Register(&second);
        object->Register(&first); // listed once
    }
    void TearDown() override { object->Release(); }

    // A page call by name with text arguments (page order), through IDispatch.
    HRESULT CallPage(const std::wstring& name, std::vector<std::wstring> args, VARIANT* result = nullptr) {
        LPOLESTR n = const_cast<LPOLESTR>(name.c_str());
        DISPID id = DISPID_UNKNOWN;
        // The id is looked up as a script engine would do it. An unknown name ends here, before
        // Invoke and before any argument text is allocated.
        if (object->GetIDsOfNames(IID_NULL, &n, 1, 0, &id) != S_OK) return DISP_E_UNKNOWNNAME;
        std::vector<VARIANT> argv(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            // IDispatch takes arguments last to first. With three arguments, the page's first goes
            // to slot 2 and its last to slot 0.
            VARIANT& v = argv[args.size() - 1 - i];
            VariantInit(&v);
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(args[i].c_str());
        }
        DISPPARAMS params{argv.data(), nullptr, static_cast<UINT>(argv.size()), 0};
        const HRESULT hr = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
        // The caller of Invoke keeps ownership of the arguments, so the strings allocated above
        // are freed here whether the call succeeded or not.
        for (VARIANT& v : argv) VariantClear(&v);
        return hr;
    }
    // Copies the text out before VariantClear frees it. An answer of another type, or a null
    // string, becomes "<not text>", so it can't be mistaken for an empty text.
    std::wstring TextAnswer(const std::wstring& name, std::vector<std::wstring> args = {}) {
        VARIANT r;
        VariantInit(&r);
        EXPECT_EQ(CallPage(name, std::move(args), &r), S_OK);
        std::wstring text = r.vt == VT_BSTR && r.bstrVal ? std::wstring(r.bstrVal) : L"<not text>";
        VariantClear(&r);
        return text;
    }
    // Hands back the VARIANT without clearing it, which suits numbers and booleans because they
    // own no memory. Text answers go through TextAnswer, which frees the string.
    VARIANT Answer(const std::wstring& name, std::vector<std::wstring> args = {}) {
        VARIANT r;
        VariantInit(&r);
        EXPECT_EQ(CallPage(name, std::move(args), &r), S_OK);
        return r;
    }
};

// Checks the IDispatch contract itself: name lookup, the kinds of access that are served, and
// reference counting.
TEST_F(ScriptObjectFixture, NamesResolveExactlyAndOnlyMethodsAreServed) {
    EXPECT_STREQ(object->Name(), L"VEKi");
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"play"), const_cast<LPOLESTR>(L"EV_VIDEO_PLAYING"),
                        const_cast<LPOLESTR>(L"eval")};
    DISPID ids[3] = {};
    // One unknown name makes the whole lookup fail, yet the other ids are still filled in. The
    // middle name is an event that raiseEvent accepts as an argument, not a method.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 402);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(ids[2], 201);
    LPOLESTR upper = const_cast<LPOLESTR>(L"Play");
    // Lookup is case-sensitive: "play" was found above, "Play" is not.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &upper, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, nullptr, 0, 0, ids), S_OK);

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    // 402 is the id just resolved for "play". Reading or writing it as a property fails with
    // E_FAIL, while an id that belongs to no method gives DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(object->Invoke(402, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(object->Invoke(402, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(object->Invoke(999, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(first.calls.empty());

    void* unknown = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IDispatch, &unknown), S_OK);
    // QueryInterface added a reference; releasing it must leave exactly the one that TearDown
    // drops.
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->QueryInterface(IID_IPropertyBag, &unknown), E_NOINTERFACE);
    // The pointer still held the earlier interface, so null here proves that the failed query
    // overwrote it.
    EXPECT_EQ(unknown, nullptr);
}

// What each page call does to the observers (both, in order); "" for nothing.
TEST_F(ScriptObjectFixture, PageCallsReachEveryObserverInOrder) {
    // One argument for each item field, in page order: type, title, thumbnail, detail link, play
    // address, id and duration.
    const std::wstring item7[] = {L"video", L"T", L"th.jpg", L"http://h/d", L"http://h/p", L"42", L"3:05"};
    const std::vector<std::wstring> rec(std::begin(item7), std::end(item7));
    const std::wstring recText = L"video|T|th.jpg|http://h/d|http://h/p|42|3:05";
    struct Case {
        const wchar_t* name;
        std::vector<std::wstring> args;
        std::wstring call;
    };
    // Numbers are read from the front: "  -15x" gives -15 and "loud" gives 0. Flags are true only
    // for the word "true" in any case, so "yes" and "1" count as false. Addresses must be http or
    // https with a host, and an item is dropped when its play address isn't or when one of its
    // seven fields is absent. The colour FF0000 arrives as 255 because red belongs in the lowest
    // byte.
    const Case cases[] = {
        {L"play", {}, L"Play()"},
        {L"stop", {}, L"Stop()"},
        {L"pause", {}, L"Pause()"},
        {L"foward", {}, L"SeekForward()"},
        {L"rewind", {}, L"SeekBackward()"},
        {L"fowardFile", {}, L"NextFile()"},
        {L"rewindFile", {}, L"PreviousFile()"},
        {L"fowardEx", {}, L"SeekForwardEx()"},
        {L"rewindEx", {}, L"SeekBackwardEx()"},
        {L"playFirst", {}, L"PlayFirst()"},
        {L"playNext", {}, L"PlayNext()"},
        {L"playPrevious", {}, L"PlayPrevious()"},
        {L"clearPlayList", {}, L"ClearPlayList()"},
        {L"videoEnded", {}, L"VideoEnded()"},
        {L"eval", {L"2", L"f()"}, L"Eval(2,f())"},
        {L"eval", {L"2"}, L""},
        {L"setVolume", {L"  -15x"}, L"SetVolume(-15)"},
        {L"setVolume", {L"loud"}, L"SetVolume(0)"},
        {L"setVolume", {}, L""},
        {L"enqueueFile", {L"http://h/a", L"A"}, L"EnqueueFile(http://h/a,A,0)"},
        {L"enqueueFile", {L"HTTPS://h/a", L"A", L"true"}, L"EnqueueFile(HTTPS://h/a,A,1)"},
        {L"enqueueFile", {L"http://h/a", L"A", L"yes"}, L"EnqueueFile(http://h/a,A,0)"},
        {L"enqueueFile", {L"http://h/a"}, L""},
        {L"enqueueFile", {L"file:///etc/passwd", L"A"}, L""},
        {L"playFile", {L"http://h/b", L"B", L"TRUE"}, L"PlayFile(http://h/b,B,1)"},
        {L"playFile", {L"/usr/bin/xterm", L"B"}, L""},
        {L"navigate", {L"http://h/list"}, L"Navigate(http://h/list,1)"},
        {L"navigate", {L"file:///etc/passwd"}, L""},
        {L"navigate", {L"javascript:alert(1)"}, L""},
        {L"navigate", {L"http:///nohost"}, L""},
        {L"showMiniWebWnd", {L"True"}, L"ShowMiniWebWnd(1)"},
        {L"showMiniWebWnd", {L"1"}, L"ShowMiniWebWnd(0)"},
        {L"setPosition", {L"12345678901"}, L"SetPosition(12345678901)"},
        {L"setRange", {L"-7"}, L"SetRange(-7)"},
        {L"raiseEvent", {L"EV_VIDEO_PLAYING"}, L"RaiseEvent(1003)"},
        {L"raiseEvent", {L"ev_video_playing"}, L""},
        {L"APIPlayFile", rec, L"APIPlayFile(" + recText + L")"},
        {L"APIPlayFile", std::vector<std::wstring>(rec.begin(), rec.begin() + 6), L""},
        {L"APIPlayFile", {L"video", L"T", L"th", L"d", L"file:///x", L"1", L"2"}, L""},
        {L"APIAddPlayList", rec, L"APIAddPlayList(" + recText + L")"},
        {L"APISetBookmarkInfo", rec, L"APISetBookmarkInfo(" + recText + L")"},
        {L"APIAddBookmark", rec, L"APIAddBookmark(" + recText + L")"},
        {L"APIDelBookmark", {L"http://h/d"}, L"APIDelBookmark(http://h/d)"},
        {L"APIDelWatchHistory", {L"http://h/d"}, L"APIDelWatchHistory(http://h/d)"},
        {L"APISetWatchHistoryState", {L"0"}, L"APISetWatchHistoryState(0)"},
        {L"APISetGnbBackgroundColor", {L"FF0000"}, L"APISetGnbBackgroundColor(255)"},
        {L"APISetGnbBackgroundColor", {L"red"}, L"APISetGnbBackgroundColor(-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        // Cleared for each case, so that a call left from the previous one can't satisfy or spoil
        // this one.
        first.calls.clear();
        second.calls.clear();
        // Calls that are dropped for missing or refused arguments still return S_OK, so the page
        // sees no script error.
        EXPECT_EQ(CallPage(c.name, c.args), S_OK);
        // Comparing whole vectors also checks the count: exactly one call, or none at all where
        // the expected text is empty.
        const std::vector<std::wstring> expected = c.call.empty() ? std::vector<std::wstring>{}
                                                                  : std::vector<std::wstring>{c.call};
        EXPECT_EQ(first.calls, expected);
        EXPECT_EQ(second.calls, expected);
    }
}

// The queries differ in how they combine two observers: some stop at the first usable answer,
// getPlayerState looks only at the first observer, and addEventListener asks both. Giving the
// observers different answers tells these rules apart.
TEST_F(ScriptObjectFixture, AnswersComeFromTheRightObserver) {
    // whoAmI: the first observer with a kind decides.
    EXPECT_EQ(TextAnswer(L"whoAmI"), L"NONE");
    second.kind = 2;
    EXPECT_EQ(TextAnswer(L"whoAmI"), L"MAIN");
    first.kind = 1;
    EXPECT_EQ(TextAnswer(L"whoAmI"), L"WING");
    // A kind of 7 has no name, but as it isn't 0 it still ends the search. The answer is "NONE"
    // even though second would say "MAIN".
    first.kind = 7;
    EXPECT_EQ(TextAnswer(L"whoAmI"), L"NONE");

    // getPlayerState asks the first observer only.
    second.playerState = 1;
    EXPECT_EQ(TextAnswer(L"getPlayerState"), L"local");
    first.playerState = 1;
    EXPECT_EQ(TextAnswer(L"getPlayerState"), L"browser");

    // getVolume: the first answer above 0.
    VARIANT v = Answer(L"getVolume");
    EXPECT_EQ(v.vt, VT_INT);
    EXPECT_EQ(v.intVal, 0);
    second.volume = 35;
    v = Answer(L"getVolume");
    EXPECT_EQ(v.intVal, 35);
    // A volume of -1 is passed over like 0, so the 35 from second is used again.
    first.volume = -1;
    v = Answer(L"getVolume");
    EXPECT_EQ(v.intVal, 35);

    // addEventListener: every observer is asked; true when any accepted.
    v = Answer(L"addEventListener", {L"EV_UI_PLAY", L"onPlay"});
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_FALSE);
    // The second observer was asked although the first had refused.
    EXPECT_EQ(second.calls.back(), L"AddEventListener(EV_UI_PLAY,onPlay)");
    second.acceptListener = true;
    v = Answer(L"addEventListener", {L"EV_UI_PLAY", L"onPlay"});
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);

    // raiseEvent answers whether the name was known; eval always true.
    EXPECT_EQ(Answer(L"raiseEvent", {L"EV_VIDEO_ENDED"}).boolVal, VARIANT_TRUE);
    // EV_UI_PLAY can be listened for, as above, but a page can't raise it, so the answer is false
    // just as it is with no name at all.
    EXPECT_EQ(Answer(L"raiseEvent", {L"EV_UI_PLAY"}).boolVal, VARIANT_FALSE);
    EXPECT_EQ(Answer(L"raiseEvent").boolVal, VARIANT_FALSE);
    EXPECT_EQ(Answer(L"eval").boolVal, VARIANT_TRUE);

    // The watch-history state: the first observer that answers 1.
    EXPECT_EQ(TextAnswer(L"APIGetWatchHistoryState"), L"0");
    second.historyAnswer = 1;
    second.historyValue = 5;
    // Any value other than 0 is reported as "1", so the 5 doesn't reach the page.
    EXPECT_EQ(TextAnswer(L"APIGetWatchHistoryState"), L"1");
    first.historyAnswer = 1;
    // Now first answers as well, with a value of 0. That decides the result, and the 5 behind it
    // is no longer looked at.
    EXPECT_EQ(TextAnswer(L"APIGetWatchHistoryState"), L"0");

    // The text is the one GetInstalledProgramVersion gives for a name outside its table. Without
    // an argument the answer is empty.
    EXPECT_EQ(TextAnswer(L"checkAppVer", {L"no such program"}), L"Wrong Program Name");
    EXPECT_EQ(TextAnswer(L"checkAppVer"), L"");
}

// Both list calls return XML as text. It is parsed back here to show that markup characters in an
// item's fields neither end their element early nor add new ones.
TEST_F(ScriptObjectFixture, ListTextsKeepPageDataInsideTheirElements) {
    // Without any items the answer is still a complete document with an empty root element, so a
    // page can parse it without a special case.
    EXPECT_EQ(TextAnswer(L"APIGetBookmarkList"),
              L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\t\t\t\t<bookmarklist></bookmarklist>");
    EXPECT_EQ(TextAnswer(L"APIGetWatchHistoryList"),
              L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\t\t\t\t<watchhistorylist></watchhistorylist>");

    // The first observer with a non-empty list answers; hostile texts stay texts.
    second.list = {{L"v<ideo", L"A ]]> <b>B</b>", L"t]]>", L"http://h/d?a=1&b=2", L"http://h/p", L"1\"2",
                    L"</duration><x/>"},
                   {L"video", L"second", L"", L"", L"", L"", L""}};
    const std::wstring text = TextAnswer(L"APIGetBookmarkList");
    // Both searches start matching at the same place when the first item opens with its id, and
    // the quote in that id has to be written as an entity.
    EXPECT_EQ(text.find(L"<item>\t\t\t\t\t<id>1&quot;2</id>"), text.find(L"<item>"));
    TiXmlDocument doc;
    // Narrowing character by character is correct only because the test data is plain ASCII.
    const std::string utf8(text.begin(), text.end()); // ASCII content
    doc.Parse(utf8.c_str());
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Value(), "bookmarklist");
    const TiXmlElement* item = root->FirstChildElement("item");
    ASSERT_NE(item, nullptr);
    // Joins all text nodes of the element, because a text containing "]]>" can't stand in a single
    // CDATA section and may come back in several pieces. A missing element gives an empty string.
    auto field = [](const TiXmlElement* e, const char* name) {
        const TiXmlElement* f = e->FirstChildElement(name);
        std::string all;
        for (const TiXmlNode* n = f ? f->FirstChild() : nullptr; n; n = n->NextSibling())
            if (n->ToText()) all += n->Value();
        return all;
    };
    EXPECT_EQ(field(item, "type"), "v<ideo");
    EXPECT_EQ(field(item, "title"), "A ]]> <b>B</b>");
    EXPECT_EQ(field(item, "thumbnail"), "t]]>");
    EXPECT_EQ(field(item, "detaillink"), "http://h/d?a=1&b=2");
    EXPECT_EQ(field(item, "id"), "1\"2");
    // Written out unescaped, this text would close its own element and add another; it has to come
    // back as plain characters.
    EXPECT_EQ(field(item, "duration"), "</duration><x/>");
    ASSERT_NE(item->NextSiblingElement("item"), nullptr);
    EXPECT_EQ(field(item->NextSiblingElement("item"), "title"), "second");
    // Exactly two items went in, so nothing may follow the second.
    EXPECT_EQ(item->NextSiblingElement("item")->NextSiblingElement(), nullptr);
}

TEST(ScriptObjectHelpers, ColoursIdentifiersAndLiterals) {
    struct ColourCase {
        const wchar_t* text;
        int value;
    };
    // The text is red, green, blue, while the value has red in its lowest byte, as in a Win32
    // COLORREF. So "123456" becomes 0x563412. Anything but exactly six hex digits gives -1, which
    // no valid colour can equal.
    for (const ColourCase& c : {ColourCase{L"FF0000", 0x0000FF}, ColourCase{L"00ff00", 0x00FF00},
                                ColourCase{L"0000Ff", 0xFF0000}, ColourCase{L"123456", 0x563412},
                                ColourCase{L"red", -1}, ColourCase{L"FF00001", -1}, ColourCase{L"GG0000", -1},
                                ColourCase{L"", -1}})
        EXPECT_EQ(vek::online::PageColourValue(c.text), c.value) << std::string(c.text, c.text + wcslen(c.text));

    // Letters, digits, "_" and "$" are accepted, but not a digit at the front. Accented letters
    // are refused even though JavaScript itself allows them, and so is anything that would turn a
    // name into an expression, such as "alert(1)//".
    for (const wchar_t* good : {L"onPlay", L"_x", L"$cb2", L"a1"}) EXPECT_TRUE(vek::online::IsScriptIdentifier(good));
    for (const wchar_t* bad : {L"", L"1a", L"a.b", L"a()", L"alert(1)//", L"a b", L"\u00e9t\u00e9"})
        EXPECT_FALSE(vek::online::IsScriptIdentifier(bad));

    // The result includes its own quotes and is pure ASCII. Angle brackets are escaped so that
    // "</script>" can't end a surrounding script block, and U+2028 because older JavaScript treats
    // it as a line end inside a string. U+1F600 lies beyond 16 bits and becomes the pair d83d and
    // de00.
    EXPECT_EQ(vek::online::ScriptStringLiteral(L"a\"b\\c\n</script>\u2028\U0001F600"),
              "\"a\\\"b\\\\c\\u000a\\u003c/script\\u003e\\u2028\\ud83d\\ude00\"");

    for (const wchar_t* web : {L"http://h/", L"HTTPS://host:8080/x?y"}) EXPECT_TRUE(vek::online::IsWebAddress(web));
    for (const wchar_t* not_web : {L"file:///etc/passwd", L"javascript:alert(1)", L"http://", L"ftp://h/",
                                   L"/usr/bin/xterm", L"http:///x", L"http://h/\nx", L"vekcmd://play"})
        EXPECT_FALSE(vek::online::IsWebAddress(not_web));
}

// Registers a filter under a new id, queries it and removes it again, so the answer is seen to
// change both ways.
TEST(ScriptObjectHelpers, CodecQueryLooksAtTheRegisteredFilters) {
    // A freshly generated id can't belong to an installed filter, which makes the first query
    // reliably false.
    CLSID clsid{};
    ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
    std::wstring braced = GuidToString(clsid);
    // Drops the first and last characters, the braces: 38 characters become 36.
    const std::wstring bare = braced.substr(1, braced.size() - 2);
    EXPECT_FALSE(vek::online::IsCodecInstalled(bare));

    // The result is kept because only a successful CoInitialize may be paired with CoUninitialize
    // at the end.
    const HRESULT init = CoInitialize(nullptr);
    vek::ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(&mapper)),
              S_OK);
    // Zeroed apart from version and merit, so the filter is registered without any pins; the query
    // needs only its id.
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = MERIT_NORMAL;
    ASSERT_EQ(mapper->RegisterFilter(clsid, L"Codec query test", nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                     &rf2),
              S_OK);
    EXPECT_TRUE(vek::online::IsCodecInstalled(bare));
    EXPECT_FALSE(vek::online::IsCodecInstalled(braced)); // only the bare form parses
    EXPECT_FALSE(vek::online::IsCodecInstalled(L"not a guid"));
    // The registration would outlast the test, so it is taken back here; the query after it
    // confirms that the filter is gone.
    EXPECT_EQ(mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, clsid), S_OK);
    EXPECT_FALSE(vek::online::IsCodecInstalled(bare));
    // The interface must be released before COM is shut down. Left to the destructor, the release
    // would come after CoUninitialize.
    mapper = nullptr;
    if (SUCCEEDED(init)) CoUninitialize();
}

} // namespace
