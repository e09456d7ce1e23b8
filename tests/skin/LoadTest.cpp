// Reading skin descriptions: the load errors, definitions, control names and
// control-id files, "$" values, child windows and window regions.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConButton.h"
#include "skin/YXConStatic.h"
#include "skin/YXManAlign.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXSubFont.h"

#include "common/YXmp.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "skin/script/YXScriptHost.h"
#include "skin/script/YXScriptNative.h"

namespace load_test {

using namespace skintest;

// Gives a test a headless backend, a 200x100 owner, a skin window on it and a folder on disk that
// already holds pic.png. Tests describe a skin as XML text, pass it to Build, which loads it into
// that one window, and then read loadError, ErrorText() and Controls() from the window. One test
// may load several skins in a row, so what an earlier load left behind is part of the next one's
// starting state; tests that compare loadError after other loads set it to 0 themselves.
class LoadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is chosen before any window is made. The ASSERT ends SetUp when it fails,
        // and googletest then skips the test body but still runs TearDown, where resetting the two
        // empty pointers does nothing.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        owner = std::make_unique<Owner>(200, 100);
        window = MakeWindow(*owner, 200, 100);
        folder.Write("pic.png", SolidPng(12, 12, 0xFF336699));
    }
    void TearDown() override {
        // The skin window goes before the owner it was made on, and the messages are pumped once
        // both are gone.
        window.reset();
        owner.reset();
        PumpAll();
    }
    // Overwrites skin.xml on each call, so a test can load one description after another into the
    // same window. The result is that of the load; the code and detail of a failure stay in the
    // window for the caller to read.
    bool Build(const std::string& xml) {
        folder.Write("skin.xml", xml);
        return LoadSkin(*window, folder.Path(), L"skin.xml");
    }
    // UTF-8 lets the tests search the message with plain string literals and stream it into the
    // googletest output.
    std::string ErrorText() const { return vek::text::WideToUtf8(window->GetLoadErrorText()); }

    // Declared first and so destroyed last: the folder outlives the owner and the window that
    // loads from it.
    SkinFolder folder;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<YXWindowMain> window;
};

// A control list that loads without error, for cases whose fault lies in the definitions or in the
// window's attributes.
const char* kStatic = "<StaticControl Align=\"client\"/>";

// Runs a table of small descriptions through the same window, most with one fault, and checks the
// result, the exact code and a part of the message. Two of the cases do load: the undefined ID,
// which still reports 36, and the font without a name, which reports nothing.
TEST_F(LoadFixture, LoadErrorsOfSmallDescriptions) {
    // "loads" and "code" are separate because a load can succeed and still report a code, as the
    // undefined ID does with 36. "detail" is a piece of the error text, not the whole of it; an
    // empty one leaves the text unchecked.
    struct Case {
        const char* name;
        std::string xml;
        bool loads;
        int code;
        std::string detail;
    } cases[] = {
        {"no Align", Description("<StaticControl/>"), false, 1, ""},
        {"bad Align", Description("<StaticControl Align=\"Left\"/>"), false, 2, ""},
        {"unknown element", Description("<GaugeControl Align=\"client\"/>"), false, 34, "GaugeControl"},
        {"text among controls", Description("words <StaticControl Align=\"client\"/>"), false, 35, "Line:"},
        {"undefined ID", Description("<StaticControl ID=\"NOT_DEFINED\" Align=\"client\"/>"), true, 36,
         "ControlName:StaticControl, ControlID:NOT_DEFINED"},
        {"duplicate id",
         Description("<StaticControl ID=\"TWICE\" Align=\"top\"/><StaticControl ID=\"TWICE\" Align=\"client\"/>",
                     "<DefineControlID ID=\"TWICE\" Value=\"7\"/>"),
         false, 22, "ControlName:StaticControl, ControlID:TWICE"},
        {"bad BkgndType", Description(kStatic, "", "BkgndImage=\"pic.png\" BkgndType=\"mosaic\""), false, 21, "mosaic"},
        {"BkgndImage without BkgndType", Description(kStatic, "", "BkgndImage=\"pic.png\""), false, 20, ""},
        {"missing background picture", Description(kStatic, "", "BkgndImage=\"none.png\" BkgndType=\"tile\""), false,
         5, "none.png"},
        {"no ControlDefine", "<YXSkin><SkinWindow><PreDefine/></SkinWindow></YXSkin>", false, 19, "ControlDefine"},
        {"wrong root", "<Skin><SkinWindow><ControlDefine/></SkinWindow></Skin>", false, 16, ""},
        {"no SkinWindow", "<YXSkin><Window/></YXSkin>", false, 17, "SkinWindow"},
        {"theme without value", Description(kStatic, "<ColorTheme Name=\"a\"/>"), false, 24, ""},
        {"theme without name", Description(kStatic, "<ColorTheme Value=\"1,2,3\"/>"), false, 25, ""},
        {"font twice",
         Description(kStatic, "<Font FontName=\"f\" FaceName=\"DejaVu Sans\"/><Font FontName=\"f\" FaceName=\"DejaVu Sans\"/>"),
         false, 27, "f"},
        {"a nested window keeps its own fonts",
         Description("<SkinWindow Align=\"client\"><ControlDefine><ButtonControl Align=\"client\" "
                     "ButtonControlType=\"transparent\" FontName=\"f\"/></ControlDefine></SkinWindow>",
                     "<Font FontName=\"f\" FaceName=\"DejaVu Sans\"/>"),
         false, 6, "SkinWindow(ButtonControl(f))"},
        {"font without a name, found by an empty FontName",
         Description("<StaticControl Align=\"client\" FontName=\"\"/>", "<Font FaceName=\"DejaVu Sans\"/>"), true, 0,
         ""},
        {"image font short of attributes", Description(kStatic, "<ImageFont FontName=\"f\" Image=\"pic.png\"/>"), false,
         38, ""},
        {"cursor without a name", Description(kStatic, "<Cursor PredefinedCursor=\"IDC_HAND\"/>"), false, 39, ""},
        {"cursor twice",
         Description(kStatic, "<Cursor CursorName=\"c\" PredefinedCursor=\"IDC_HAND\"/>"
                              "<Cursor CursorName=\"c\" PredefinedCursor=\"IDC_ARROW\"/>"),
         false, 40, "c"},
        {"unknown predefined cursor", Description(kStatic, "<Cursor CursorName=\"c\" PredefinedCursor=\"IDC_FINGER\"/>"),
         false, 41, ""},
        {"lock image without a name", Description(kStatic, "<ColorThemeLockImage/>"), false, 28, ""},
        {"DefineControlID short", Description(kStatic, "<DefineControlID ID=\"X\"/>"), false, 30, ""},
        {"DefineWindowControlID of no window", Description(kStatic, "<DefineWindowControlID ID=\"W\" Value=\"4711\"/>"),
         false, 32, "W"},
        {"DoScript error", Description(kStatic, "<DoScript CMD=\"NoSuchFunction()\"/>"), false, 37, "CODE:"},
        {"button without type", Description("<ButtonControl Align=\"client\"/>"), false, 4,
         "ButtonControl(ButtonControlType)"},
        {"button with a missing picture",
         Description("<ButtonControl Align=\"client\" ButtonControlType=\"bitmap\" Image=\"gone.png\"/>"), false, 5,
         "ButtonControl(gone.png)"},
        {"bad Split", Description("<ButtonControl Align=\"client\" ButtonControlType=\"transparent\" Split=\"7\"/>"),
         false, 7, "ButtonControl(Split=7)"},
        {"bad slider type", Description("<SliderControl Align=\"client\" SliderType=\"round\"/>"), false, 7,
         "SliderControl(round)"},
        {"undefined command", Description("<StaticControl Align=\"client\" CMD=\"NOWHERE\"/>"), false, 7,
         "CMD=\"NOWHERE\""},
        {"region child not Rgn",
         "<YXSkin><SkinWindow><SetWindowRgn><Box/></SetWindowRgn><ControlDefine/></SkinWindow></YXSkin>", false, 42,
         "Box"},
        {"region without type",
         "<YXSkin><SkinWindow><SetWindowRgn><Rgn Param=\"0,0,1,1\"/></SetWindowRgn><ControlDefine/></SkinWindow></YXSkin>",
         false, 43, "Rgn,Type"},
        {"region with an empty parameter",
         "<YXSkin><SkinWindow><SetWindowRgn><Rgn Type=\"rect\"/></SetWindowRgn><ControlDefine/></SkinWindow></YXSkin>",
         false, 4, "Type,Param"},
        {"region of an unknown type",
         "<YXSkin><SkinWindow><SetWindowRgn><Rgn Type=\"star\" Param=\"1\"/></SetWindowRgn><ControlDefine/></SkinWindow>"
         "</YXSkin>",
         false, 12, "star"},
        {"region picture missing",
         "<YXSkin><SkinWindow><SetWindowRgn><Rgn Type=\"bitmap\" Param=\"gone.png\"/></SetWindowRgn><ControlDefine/>"
         "</SkinWindow></YXSkin>",
         false, 5, "gone.png"},
    };
    for (const Case& c : cases) {
        // The window is shared by all cases, so the code and detail of the case before are wiped.
        // The font without a name expects 0 straight after the nested window case, which ends with
        // 6.
        window->loadError = 0;
        window->loadErrorDetail.clear();
        const bool loaded = Build(c.xml);
        EXPECT_EQ(loaded, c.loads) << c.name << ": " << ErrorText();
        EXPECT_EQ(window->loadError, c.code) << c.name << ": " << ErrorText();
        // find("") gives 0 and not npos, so a case with an empty detail passes here whatever the
        // message says.
        EXPECT_NE(ErrorText().find(c.detail), std::string::npos) << c.name << ": " << ErrorText();
        if (!c.loads) {
            // A failed load leaves no half-built skin: in the duplicate id case the first
            // StaticControl is fine by itself, yet it must be gone too.
            EXPECT_TRUE(window->Controls().empty()) << c.name;
        }
    }
}

TEST_F(LoadFixture, MalformedXmlNamesTheLineAndColumn) {
    EXPECT_FALSE(Build("<YXSkin>\n  <SkinWindow>\n    <ControlDefine a=\"1\" =>\n</YXSkin>"));
    EXPECT_EQ(window->loadError, 14);
    const std::string text = ErrorText();
    // The reader stops at the end tag that does not match (line 3, counted from 0).
    EXPECT_NE(text.find("Line:3 Col:"), std::string::npos) << text;
    EXPECT_NE(text.find("Desc:"), std::string::npos) << text;
    // A text that does not parse leaves the window without a document.
    EXPECT_EQ(window->Document(), nullptr);
}

// An Image definition with a Name but no picture makes the load fail without setting a code of its
// own. Whatever loadError held before stays, so a caller has to go by the result of the load and
// not by the code.
TEST_F(LoadFixture, AnImageDefinitionFailsWithTheCodeOfTheLastFailure) {
    // Sets the value that must survive the failing load; with 0 in place, the message even reads
    // "no error" although Build returned false.
    window->loadError = 0;
    EXPECT_FALSE(Build(Description(kStatic, "<Image Name=\"x\"/>")));
    EXPECT_EQ(window->loadError, 0);
    EXPECT_NE(ErrorText().find("오류 없음"), std::string::npos);
}

// A control with an undefined ID is dropped while the load goes on. IDC_NONE is not defined in
// this description either, but it is accepted and gives the control the id -1.
TEST_F(LoadFixture, UndefinedIdLeavesOnlyThatControlOut) {
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"NOPE\" Align=\"top\" Height=\"10\"/>"
                                  "<StaticControl ID=\"IDC_NONE\" Align=\"client\" Text=\"kept\"/>")));
    // Stops here if the count is wrong, since the lines below index the list. With the first
    // control left out, the second one sits at index 0.
    ASSERT_EQ(window->Controls().size(), 1u);
    EXPECT_EQ(window->Controls()[0]->id, -1);
    EXPECT_EQ(window->Controls()[0]->texts[0], L"kept");
}

// Loads id files into one window in sequence, so each step also shows what the one before it left:
// a successful load replaces the map, and the failing ones are told apart by their codes.
TEST_F(LoadFixture, ControlIdFilesInBothFormsAndTheirFaults) {
    // In the XML form the element's name is the control name and its ID attribute the number.
    // Names in the WINDOW_CONTROL_ID section stand for existing dialog items, which is why 9999
    // matters here: the owner has no such item.
    folder.Write("ids.xml", "<Ids><WINDOW_CONTROL_ID><ID_NOWINDOW ID=\"9999\"/></WINDOW_CONTROL_ID>"
                            "<CONTROL_ID><ID_PLAY ID=\"32780\"/><ID_STOP ID=\"32774\"/></CONTROL_ID></Ids>");
    // The INI form holds the same two sections as name=number lines. The extension is in capitals
    // on purpose, and ID_TEXT has a value that is not a number.
    folder.Write("ids.INI", "[WINDOW_CONTROL_ID]\n[CONTROL_ID]\nID_PLAY=32780\nID_TEXT=abc\n");
    folder.Write("twice.xml", "<Ids><WINDOW_CONTROL_ID/><CONTROL_ID><ID_A ID=\"1\"/><ID_A ID=\"2\"/></CONTROL_ID></Ids>");
    folder.Write("ids.txt", "[CONTROL_ID]\nID_PLAY=1\n");
    int id = 0;
    ASSERT_TRUE(window->LoadControlIdDefinitions(folder.Path() + L"ids.xml"));
    EXPECT_TRUE(window->GetControlIdByName(L"ID_STOP", &id, false));
    EXPECT_EQ(id, 32774);
    EXPECT_FALSE(window->GetControlIdByName(L"ID_NOWINDOW", &id, false)); // no window has it: skipped
    ASSERT_TRUE(window->LoadControlIdDefinitions(folder.Path() + L"ids.INI"));
    EXPECT_FALSE(window->GetControlIdByName(L"ID_STOP", &id, false)); // the map was replaced
    EXPECT_TRUE(window->GetControlIdByName(L"ID_TEXT", &id, false));
    // "abc" does not make the file fail: the name is kept with the number 0, so a found name does
    // not prove that its number was readable.
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(window->LoadControlIdDefinitions(folder.Path() + L"twice.xml"));
    EXPECT_EQ(window->loadError, 22);
    // The detail names the second ID_A with its value 2, the entry that was refused, and not the
    // first one with 1.
    EXPECT_NE(ErrorText().find("ID_A,2"), std::string::npos);
    EXPECT_FALSE(window->LoadControlIdDefinitions(folder.Path() + L"ids.txt"));
    // Code 22 was set further up. Clearing it makes sure that the 51 below comes from the missing
    // file.
    window->loadError = 0;
    EXPECT_FALSE(window->LoadControlIdDefinitions(folder.Path() + L"missing.xml"));
    EXPECT_EQ(window->loadError, 51);
    // A name the program adds twice.
    EXPECT_TRUE(window->AddControlId(L"MINE", 5));
    // The second call is refused although its number differs: the name alone decides. The message
    // carries the refused pair, "MINE,6".
    EXPECT_FALSE(window->AddControlId(L"MINE", 6));
    EXPECT_NE(ErrorText().find("MINE,6"), std::string::npos);
}

// A control-id file read ahead is applied by the next load of that path, once
// (a later load reads the file again); a load of another path reads its own
// file, and a file the read ahead could not read is read by the load itself,
// which reports a missing one.
TEST_F(LoadFixture, ControlIdsReadAheadAreTakenByTheLoadOfTheirPath) {
    const std::wstring ids = folder.Path() + L"ids.xml";
    folder.Write("ids.xml", "<Ids><WINDOW_CONTROL_ID/><CONTROL_ID><ID_PLAY ID=\"1\"/></CONTROL_ID></Ids>");
    // Called on the class and not on the window: what is read ahead belongs to a path, and a
    // window picks it up when it loads that path.
    YXWindowMain::ReadControlIdsAhead(ids);
    int id = 0;
    ASSERT_TRUE(window->LoadControlIdDefinitions(ids));
    ASSERT_TRUE(window->GetControlIdByName(L"ID_PLAY", &id, false));
    EXPECT_EQ(id, 1);
    // The same path now holds 2 where it held 1. Getting 1 from the next load would mean that the
    // result read ahead was used a second time.
    folder.Write("ids.xml", "<Ids><WINDOW_CONTROL_ID/><CONTROL_ID><ID_PLAY ID=\"2\"/></CONTROL_ID></Ids>");
    ASSERT_TRUE(window->LoadControlIdDefinitions(ids));
    ASSERT_TRUE(window->GetControlIdByName(L"ID_PLAY", &id, false));
    EXPECT_EQ(id, 2);

    folder.Write("other.xml", "<Ids><WINDOW_CONTROL_ID/><CONTROL_ID><ID_STOP ID=\"3\"/></CONTROL_ID></Ids>");
    // Leaves a read ahead of ids.xml waiting while other.xml is loaded. ID_STOP must be there and
    // ID_PLAY must not, so the waiting result is matched by path and not simply taken by the next
    // load.
    YXWindowMain::ReadControlIdsAhead(ids);
    ASSERT_TRUE(window->LoadControlIdDefinitions(folder.Path() + L"other.xml"));
    EXPECT_TRUE(window->GetControlIdByName(L"ID_STOP", &id, false));
    EXPECT_FALSE(window->GetControlIdByName(L"ID_PLAY", &id, false));

    const std::wstring late = folder.Path() + L"late.xml";
    YXWindowMain::ReadControlIdsAhead(late); // there or not when the thread reads it
    // Written after the read ahead was started, so the thread may look before or after the file
    // exists. The outcome must be the same: if the thread found nothing, the load reads the file
    // itself and still gets 4.
    folder.Write("late.xml", "<Ids><WINDOW_CONTROL_ID/><CONTROL_ID><ID_LATE ID=\"4\"/></CONTROL_ID></Ids>");
    ASSERT_TRUE(window->LoadControlIdDefinitions(late));
    ASSERT_TRUE(window->GetControlIdByName(L"ID_LATE", &id, false));
    EXPECT_EQ(id, 4);
    // Cleared so that the 51 below is known to come from this load: a failed read ahead must not
    // hide the error of the load that follows it.
    window->loadError = 0;
    YXWindowMain::ReadControlIdsAhead(folder.Path() + L"missing.xml");
    EXPECT_FALSE(window->LoadControlIdDefinitions(folder.Path() + L"missing.xml"));
    EXPECT_EQ(window->loadError, 51);
}

// Follows font, colour and text format attributes from the description into the fields of the
// control that was built from them.
TEST_F(LoadFixture, ColoursFontsAndTextFormatsReachTheControls) {
    ASSERT_TRUE(Build(Description(
        "<StaticControl Align=\"client\" FontName=\"f\" FontColor=\"#0F0\" TextAlign=\"noprefix wordbreak\"/>",
        "<Font FontName=\"f\" FaceName=\"No Such Face, DejaVu Sans\" Size=\"12\" Bold=\"1\" Unit=\"PIXEL\"/>")));
    YXConBase* c = window->Controls().at(0);
    // Three digits are not doubled as in CSS, where #0F0 is full green and would be 0x0000FF00 as
    // a COLORREF. Here the result has 0x0F in the red byte, the lowest one, and 0 in green and
    // blue.
    EXPECT_EQ(c->fontColors[0], 0x0000000Fu);
    // The words are separated by spaces and their flags are joined: DT_NOPREFIX 0x800 |
    // DT_WORDBREAK 0x10 = 0x810.
    EXPECT_EQ(c->textFormat, 0x810u);
    ASSERT_NE(c->font, nullptr);
    // FaceName is a list tried in order. The first face does not exist, so the second is taken,
    // and faceName holds the name that was picked and not the whole list.
    EXPECT_EQ(c->font->faceName, L"DejaVu Sans");
    EXPECT_EQ(c->font->style, 1);
}

namespace {
// The odd capitals matter: as a yes/no value the text must be recognised whatever its case, while
// as a plain text it must arrive unchanged.
void ShowItNative(YXScriptNativeCall& call) {
    call.SetString(L"TrUe");
}
} // namespace

// Checks when a "$" value can be worked out. A native registered before the load works in window
// and control attributes alike; a function of the skin's own script works in controls but comes
// too late for the attributes of the window.
TEST_F(LoadFixture, ScriptValuesFromNativesAndTheirFallbacks) {
    // Registered before Build, since the "$" values are worked out during the load. Later() exists
    // nowhere in this first skin, and the load is still expected to succeed.
    ASSERT_TRUE(window->RegisterScriptApi(L"ShowIt", L"S", &ShowItNative));
    ASSERT_TRUE(Build(Description("<StaticControl Align=\"client\" Tooltip=\"$ShowIt()\" Text=\"$Later()\"/>", "",
                                  "InitShow=\"$ShowIt()\"")));
    // "TrUe" counts as true here, whereas the tooltip below keeps the very same text letter for
    // letter.
    EXPECT_EQ(window->initShow, 1);
    EXPECT_EQ(window->Controls().at(0)->tooltip, L"TrUe");
    // A function of the window's own script does not exist yet when the window's attributes are read.
    const std::string later = "<?Script\nstring Later() { return \"now\"; }\n?>";
    std::string xml = Description("<StaticControl Align=\"client\" Text=\"$Later()\"/>", "", "InitShow=\"$Later()\"");
    // Puts the script block right before <PreDefine>, so that it precedes the definitions and the
    // controls.
    xml.insert(xml.find("<PreDefine>"), later);
    ASSERT_TRUE(Build(xml));
    // The same "$Later()" stands in two places of this skin. As InitShow it gives 0, because the
    // function is not there yet; as the control's Text it gives "now".
    EXPECT_EQ(window->initShow, 0);
    EXPECT_EQ(window->Controls().at(0)->texts[0], L"now");
    EXPECT_TRUE(window->ScriptHost()->HasFunction(L"Later"));
}

TEST_F(LoadFixture, MinMaxSizeWithTwoNumbersLimitsOnlyTheMinimum) {
    ASSERT_TRUE(Build(Description(kStatic, "", "MinMaxSize=\"300,200\"")));
    MINMAXINFO info{};
    // A maximum set beforehand shows whether the window writes to it: with two numbers in
    // MinMaxSize the 5000 must still be there afterwards.
    info.ptMaxTrackSize = POINT{5000, 5000};
    SendMessageW(window->m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 300);
    EXPECT_EQ(info.ptMinTrackSize.y, 200);
    EXPECT_EQ(info.ptMaxTrackSize.x, 5000);
    // With four numbers the first pair is the minimum and the second the maximum. A -1 means no
    // limit, so the minimum stays at the 0 of the cleared structure below and does not become -1.
    ASSERT_TRUE(Build(Description(kStatic, "", "MinMaxSize=\"-1,-1,640,480\"")));
    // Cleared, because the 300 and 200 of the first query would otherwise still be in it and the
    // check for 0 would fail.
    info = MINMAXINFO{};
    SendMessageW(window->m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMaxTrackSize.x, 640);
    // The upper limit goes into ptMaxSize, the maximized size, as well as into ptMaxTrackSize, the
    // limit for dragging.
    EXPECT_EQ(info.ptMaxSize.y, 480);
    EXPECT_EQ(info.ptMinTrackSize.x, 0);
}

// Builds a skin window inside another and checks what the child takes from its parent (the script
// host and the control ids) and what is its own (its size, its controls and its window control
// names).
TEST_F(LoadFixture, ChildWindowsShareTheScriptAndResolveNamesUpward) {
    // CHILD, INNER and TOP_CMD are defined in the top window alone, although INNER and TOP_CMD are
    // used inside the child. The child itself defines nothing but OWNED_BELOW, so the other names
    // have to be looked up in the parent.
    const std::string xml = Description(
        "<SkinWindow ID=\"CHILD\" Align=\"popup\" Width=\"120\" Height=\"80\" BkgndColor=\"#101010\">"
        "<PreDefine><DefineWindowControlID ID=\"OWNED_BELOW\" Value=\"78\"/></PreDefine>"
        "<ControlDefine><ButtonControl ID=\"INNER\" Align=\"client\" ButtonControlType=\"transparent\" CMD=\"TOP_CMD\"/>"
        "</ControlDefine></SkinWindow>",
        "<DefineControlID ID=\"CHILD\" Value=\"900\"/><DefineControlID ID=\"INNER\" Value=\"901\"/>"
        "<DefineControlID ID=\"TOP_CMD\" Value=\"902\"/><DefineWindowControlID ID=\"OWNED\" Value=\"77\"/>");
    // Window control names stand for dialog items of the window's owner: the
    // test owner's item 77 for the top window, the top skin window's item 78
    // for the child (whose owner it is).
    HWND item = CreateWindowExW(0, L"SkinTestOwner", L"", WS_CHILD, 0, 0, 1, 1, owner->hwnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), nullptr, nullptr);
    // For a WS_CHILD window the menu argument carries the child id, here 78.
    HWND below = CreateWindowExW(0, L"SkinTestOwner", L"", WS_CHILD, 0, 0, 1, 1, window->m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(78)), nullptr, nullptr);
    // Both items have to exist before Build: a DefineWindowControlID whose number matches no
    // dialog item fails the load with code 32.
    ASSERT_TRUE(item && below);
    ASSERT_TRUE(Build(xml)) << ErrorText();
    YXWindowMain* child = window->GetChildWindow(900);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->IsChildWindow());
    EXPECT_EQ(child->ScriptHost(), window->ScriptHost());
    EXPECT_EQ(child->baseWidth, 120);
    RECT r{};
    ::GetWindowRect(child->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 120);
    YXConBase* inner = window->GetControl(901); // found through the child window
    ASSERT_NE(inner, nullptr);
    // TOP_CMD is known to the parent only, so 902 shows that a command name inside the child is
    // looked up there.
    EXPECT_EQ(inner->commandId, 902);
    // Finding the control through the top window does not change whose it is: its owner remains
    // the child.
    EXPECT_EQ(inner->owner, child);
    // In a top window a second window name is an error; a child replaces it.
    EXPECT_FALSE(window->AddWindowControlId(L"OWNED", 77, item));
    EXPECT_EQ(window->loadError, 23);
    EXPECT_TRUE(child->AddWindowControlId(L"OWNED_BELOW", 78, below));
    SYxControlInfo info;
    ASSERT_TRUE(window->FindControlInfo(L"OWNED_BELOW", info, false)); // searched in the child windows
    EXPECT_EQ(info.window, below);
}

// Loads skins with window regions and tests one point inside and one outside of each, then calls
// the region builder directly for a case whose result is empty.
TEST_F(LoadFixture, WindowRegionFromRgnElements) {
    // Columns 0 to 4 are magenta and 5 to 19 dark grey, so the point with x = 2 falls in the
    // cleared part and the one with x = 10 in the part that stays.
    folder.Write("shape.png", PatternPng(20, 10, [](int x, int) { return x < 5 ? 0xFFFF00FFu : 0xFF202020u; }));
    struct Case {
        const char* rgns;
        POINT inside, outside;
    } cases[] = {
        {"<Rgn Type=\"rect\" Param=\"0,0,50,50\" Mode=\"or\"/><Rgn Type=\"rect\" Param=\"10,10,20,20\" Mode=\"diff\"/>",
         {5, 5}, {15, 15}},
        {"<Rgn Type=\"ellipse\" Param=\"0,0,40,40\"/>", {20, 20}, {1, 1}},
        {"<Rgn Type=\"bitmap\" Param=\"shape.png\"/>", {10, 5}, {2, 5}}, // magenta is cleared: outside
    };
    // The first case adds the square 0..50 and cuts 10..20 out of it: (5,5) stays and (15,15) is
    // gone. The ellipse is a circle of radius 20 around (20,20); (1,1) is about 26.9 away from the
    // centre and so outside. The last two cases have no Mode and still yield a filled region.
    for (const Case& c : cases) {
        const std::string xml = "<YXSkin><SkinWindow PopupWindow=\"true\"><SetWindowRgn>" + std::string(c.rgns) +
                                "</SetWindowRgn><ControlDefine/></SkinWindow></YXSkin>";
        ASSERT_TRUE(Build(xml)) << c.rgns << ": " << ErrorText();
        // GetWindowRgn copies into a region that must already exist, so an empty one is made
        // first. The copy belongs to the test, which deletes it at the end of the round.
        HRGN got = CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(GetWindowRgn(window->m_hWnd, got), ERROR) << c.rgns;
        EXPECT_TRUE(PtInRegion(got, c.inside.x, c.inside.y)) << c.rgns;
        EXPECT_FALSE(PtInRegion(got, c.outside.x, c.outside.y)) << c.rgns;
        DeleteObject(got);
    }
    // "diff" first: the start region is empty, so is the result.
    int code = 0;
    std::wstring detail;
    HRGN region = nullptr;
    Yul::YXmp doc;
    ASSERT_TRUE(doc.LoadText(L"<SetWindowRgn><Rgn Type=\"rect\" Param=\"0,0,10,10\" Mode=\"diff\"/></SetWindowRgn>"));
    // An empty result is still a success. The region handed out belongs to the caller, hence the
    // DeleteObject at the end.
    ASSERT_TRUE(CreateRegionFromElement(doc.root.get(), &region, &code, &detail, window.get()));
    RECT box{};
    // NULLREGION says that the region exists and is empty; a bad handle would give 0 instead.
    EXPECT_EQ(GetRgnBox(region, &box), NULLREGION);
    DeleteObject(region);
}

// Switches between three colour themes and watches two pictures with equal pixels, of which one is
// locked against themes.
TEST_F(LoadFixture, ThemesStepWithWrapAndLockedPicturesKeepTheirColours) {
    // Both files have the same two pixels, a plain colour and a magenta one, so a later difference
    // between them can come only from the lock.
    folder.Write("plain.png", PatternPng(2, 1, [](int x, int) { return x == 0 ? 0xFF102030u : 0xFFFF00FFu; }));
    folder.Write("locked.png", PatternPng(2, 1, [](int x, int) { return x == 0 ? 0xFF102030u : 0xFFFF00FFu; }));
    // The themes are numbered in the order of their definition: zero is 0, red is 1 and blue is 2.
    // The lock names LOCKED.png while the control uses locked.png, so the two are matched without
    // regard to case.
    ASSERT_TRUE(Build(Description(
        "<StaticControl Align=\"left\" Width=\"2\" StaticControlType=\"bitmap\" Image=\"plain.png\"/>"
        "<StaticControl Align=\"left\" Width=\"2\" StaticControlType=\"bitmap\" Image=\"locked.png\"/>",
        "<ColorTheme Name=\"zero\" Value=\"0,0,0\"/><ColorTheme Name=\"red\" Value=\"16,0,0\"/>"
        "<ColorTheme Name=\"blue\" Value=\"0,0,32\"/><ColorThemeLockImage Image=\"LOCKED.png\"/>")));
    // These pointers are kept across the theme changes below, so a theme change must renew the
    // pixels of a cached picture in place and not put a new object in its stead.
    YXSubBitmap* plain = window->LoadImage(L"plain.png");
    YXSubBitmap* locked = window->LoadImage(L"locked.png");
    ASSERT_TRUE(plain && locked);
    // Nothing has chosen a theme yet: the first one defined is active after the load, and its
    // offsets of 0 leave the colours as they are in the file.
    EXPECT_EQ(window->GetColorThemeName(), L"zero");
    EXPECT_EQ(plain->PixelAt(0, 0), 0xFF102030u);
    EXPECT_EQ(plain->PixelAt(1, 0), 0u); // magenta cleared even without offsets
    const struct {
        int n;
        const wchar_t* name;
    } steps[] = {{3, L"zero"}, {4, L"red"}, {-1, L"blue"}, {-1, L"zero"}, {1, L"red"}};
    // Numbers past the end wrap around the three themes: 3 becomes 0 and 4 becomes 1. A -1 moves
    // on to the next theme, from red to blue and from blue around to zero; it does not step back.
    // The final 1 picks red directly, which the pixel checks below rely on.
    for (const auto& s : steps) {
        ASSERT_TRUE(window->SetColorTheme(s.n));
        EXPECT_EQ(window->GetColorThemeName(), s.name) << s.n;
    }
    EXPECT_EQ(plain->PixelAt(0, 0), 0xFF202030u); // the cached picture was read again with the offsets
    // The lock keeps the offsets away, but magenta is still cleared in a locked picture, as the
    // next check shows.
    EXPECT_EQ(locked->PixelAt(0, 0), 0xFF102030u);
    EXPECT_EQ(locked->PixelAt(1, 0), 0u);
    window->UnloadSkin();
    // Without a skin no theme is active, which the index -1 stands for, and even theme 0 cannot be
    // set.
    EXPECT_EQ(window->ThemeIndex(), -1);
    EXPECT_FALSE(window->SetColorTheme(0));
}

} // namespace load_test
