// The natives a skin window gives its script, the owner's own natives, "$"
// values and calling script functions with values.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConButton.h"
#include "skin/YXConStatic.h"
#include "skin/SkinTypes.h"
#include "skin/YXSubBitmap.h"
#include "skin/script/YXSVal.h"
#include "skin/script/YXScriptDefs.h"
#include "skin/script/YXScriptHost.h"
#include "skin/script/YXScriptNative.h"

#include "app/RegisteredMessages.h"
#include "platform/text/TextConv.h"

namespace script_natives_test {

using namespace skintest;

// A native reads its arguments by position and hands its result back through the same call object.
// This one is registered below with the signature "Ii", an int result and one int argument.
void TwiceNative(YXScriptNativeCall& call) {
    call.SetInt(call.Int(0) * 2);
}

// Loads the same skin before each test. Scripts report what they see by writing to the control
// OUT, id 11, which Run clears, lets the script fill and reads back. T, B and S are there to be
// changed, and the child window C with INNER shows whether names are found beyond the top window.
class NativesFixture : public SkinHarness {
protected:
    void SetUp() override {
        // Goes first, since the lines below use the folder and the window of the base class.
        SkinHarness::SetUp();
        folder.Write("one.png", SolidPng(10, 10, 0xFF101010));
        folder.Write("two.png", SolidPng(10, 10, 0xFF202020));
        std::string xml = Description(
            "<StaticControl ID=\"T\" Align=\"top\" Height=\"10\" Text=\"start\"/>"
            "<StaticControl ID=\"OUT\" Align=\"top\" Height=\"10\"/>"
            "<ButtonControl ID=\"B\" Align=\"left\" Width=\"10\" ButtonControlType=\"bitmap\" Image=\"one.png\" "
            "Image2=\"two.png\" Split=\"1\"/>"
            "<StaticControl ID=\"S\" Align=\"left\" Width=\"10\" StaticControlType=\"bitmap\" Image=\"one.png\" "
            "Image3=\"two.png\"/>"
            "<SkinWindow ID=\"C\" Align=\"client\" BkgndColor=\"#303030\"><ControlDefine>"
            "<StaticControl ID=\"INNER\" Align=\"client\" Text=\"inner\"/></ControlDefine></SkinWindow>",
            "<DefineControlID ID=\"T\" Value=\"10\"/><DefineControlID ID=\"OUT\" Value=\"11\"/>"
            "<DefineControlID ID=\"B\" Value=\"12\"/><DefineControlID ID=\"S\" Value=\"13\"/>"
            "<DefineControlID ID=\"C\" Value=\"14\"/><DefineControlID ID=\"INNER\" Value=\"15\"/>"
            "<DefineControlID ID=\"GO\" Value=\"16\"/>");
        // Echo joins both of its arguments into OUT, as in "a/3", so that one check covers a text
        // and a number passed from outside.
        xml.insert(xml.find("<PreDefine>"),
                   "<?Script\nvoid Echo(string s, int n) { SetControlText(\"OUT\", s + \"/\" + itoa(n)); }\n?>");
        ASSERT_TRUE(Build(xml)) << ErrorText();
    }
    // Runs the text and gives OUT's text.
    std::wstring Run(const std::wstring& text) {
        // Emptied first, so that a script that writes nothing gives an empty text and not the one
        // from the run before; the test of unknown names depends on it.
        window->GetControl(11)->texts[0].clear();
        // EXPECT and not ASSERT: the function returns a value, which a fatal check does not allow,
        // and the failing script is named in the output.
        EXPECT_TRUE(window->CallScript(text)) << vek::text::WideToUtf8(text);
        return window->GetControl(11)->texts[0];
    }
    // Tells whether a refresh is waiting for the control and empties the queue while doing so.
    // Refreshes for other controls are removed as well, so a second call gives false until
    // something new is queued, and asking for two controls in turn does not work.
    bool RefreshQueuedFor(YXConBase* control) {
        MSG m{};
        bool found = false;
        // Both filter limits are the same message, so other messages of the window stay in the
        // queue. The loop does not stop at a match, because the rest has to be drained too.
        while (::PeekMessageW(&m, window->m_hWnd, WM_YXSKINCONTROL_REFRESHCONTROL, WM_YXSKINCONTROL_REFRESHCONTROL,
                              PM_REMOVE))
            found = found || m.wParam == reinterpret_cast<WPARAM>(control);
        return found;
    }
};

// Runs short scripts against one window and compares what they leave in OUT. The ShowControl case
// comes last in the table because T stays hidden afterwards, and the case before it needs T
// visible.
TEST_F(NativesFixture, TextsVisibilityAndNumbers) {
    struct Case {
        const wchar_t* script;
        const wchar_t* out;
    } cases[] = {
        {L"SetControlText(\"OUT\", GetControlText(\"T\"));", L"start"},
        {L"SCT(\"OUT\", GCT(\"INNER\"));", L"inner"}, // short names; a control of a child window
        {L"SetControlText(\"OUT\", \"[\" + GetControlText(\"nope\") + \"]\");", L"[]"},
        {L"SetControlText(\"OUT\", itoa(atoi(\"42abc\") + 1));", L"43"},
        {L"SetControlText(\"OUT\", itoa(atoi(\"-7\")) + itoa(atoi(\"x\")));", L"-70"},
        {L"SetControlText(\"OUT\", itoa(GetControlShow(\"T\")) + itoa(GetControlShow(\"nope\")));", L"10"},
        {L"ShowControl(\"T\", 0); SetControlText(\"OUT\", itoa(GetControlShow(\"T\")));", L"0"},
    };
    // Numbers are turned into text before they are joined: -7 and the 0 that atoi gives for "x"
    // make "-70", and a visible T with an unknown control makes "10". For "42abc" atoi reads 42
    // and ignores the rest, so adding 1 gives 43.
    for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.out) << vek::text::WideToUtf8(c.script);
    EXPECT_EQ(window->GetControl(10)->visible, 0);
    // Unknown names do nothing.
    EXPECT_EQ(Run(L"SetControlText(\"nope\", \"x\"); ShowControl(\"nope\", 0); SetImageNum(\"nope\", 1); "
                  L"SetControlTextColor(\"nope\", 1); RefreshAll(\"nope\"); SendCommand(\"nope\");"),
              L"");
}

TEST_F(NativesFixture, TextColourIsWrittenAsRgbAndRefreshes) {
    YXConBase* t = window->GetControl(10);
    RefreshQueuedFor(t); // drop anything queued by the build
    Run(L"SetControlTextColor(\"T\", 0xFF0000);");
    // Scripts write colours as 0xRRGGBB, while fontColors holds a COLORREF with red in the lowest
    // byte, so the outer bytes change places: 0xFF0000 becomes 0x000000FF, and 0x123456 below
    // becomes 0x00563412.
    EXPECT_EQ(t->fontColors[0], 0x000000FFu);
    EXPECT_TRUE(RefreshQueuedFor(t));
    Run(L"SCTC(\"T\", 0x123456);");
    EXPECT_EQ(t->fontColors[0], 0x00563412u);
}

// Image numbers count from 0, with 0 for Image, 1 for Image2 and 2 for Image3. S has no Image2, so
// its second picture is still number 2.
TEST_F(NativesFixture, ImageNumbersForButtonsAndStatics) {
    auto* b = dynamic_cast<YXConButton*>(window->GetControl(12));
    auto* s = dynamic_cast<YXConStatic*>(window->GetControl(13));
    ASSERT_TRUE(b && s);
    Run(L"SetImageNum(\"B\", 1);");
    EXPECT_EQ(b->imageIndex, 1);
    // Comparing pointers works because LoadImage gives back the cached picture for a name that is
    // already loaded.
    EXPECT_EQ(b->image, window->LoadImage(L"two.png"));
    Run(L"SETIN(\"S\", 2);");
    EXPECT_EQ(s->imageIndex, 2);
    // A negative number or a missing picture changes nothing.
    Run(L"SetImageNum(\"B\", -1); SetImageNum(\"S\", 4);");
    EXPECT_EQ(b->imageIndex, 1);
    EXPECT_EQ(s->imageIndex, 2);
}

TEST_F(NativesFixture, RefreshAllResetsTheWindowOrAChildWindowOnly) {
    YXSubBitmap* buffer = window->BackBuffer();
    const DWORD painted = buffer->PixelAt(5, 5);
    // A green pixel put straight into the buffer serves as a marker: it survives as long as
    // nothing is drawn again, and a redraw brings back the colour saved just before.
    buffer->Fill(5, 5, 1, 1, 0xFF00FF00);
    Run(L"RefreshAll(\"B\");"); // a button is not a child window
    EXPECT_EQ(buffer->PixelAt(5, 5), 0xFF00FF00u);
    Run(L"RefreshAll(\"\");");
    // Out of view, the reset window is drawn when its picture is asked for.
    EXPECT_EQ(window->BackBuffer()->PixelAt(5, 5), painted);
    YXWindowMain* child = window->GetChildWindow(14);
    ASSERT_NE(child, nullptr);
    YXSubBitmap* childBuffer = child->BackBuffer();
    const DWORD childPainted = childBuffer->PixelAt(1, 1);
    // The same marker in the child's own buffer, which has to be renewed when the child window is
    // named by its ID.
    childBuffer->Fill(1, 1, 1, 1, 0xFF00FF00);
    Run(L"RA(\"C\");");
    // The child window is out of view: its picture is drawn when it is asked for.
    EXPECT_EQ(child->BackBuffer()->PixelAt(1, 1), childPainted);
}

TEST_F(NativesFixture, SendCommandReachesTheOwner) {
    // Drops what the owner was sent during the build, so that the list below holds the command of
    // this script alone. GO is a defined id without a control, which is enough for a command.
    owner->notes.clear();
    Run(L"SendCommand(\"GO\");");
    EXPECT_EQ(Commands(), (std::vector<int>{16}));
}

TEST_F(NativesFixture, OwnerNativesValuesAndFunctionCalls) {
    // One call registers the function under a long and a short name. The script uses both: 4 * 2 +
    // 1 * 2 = 10.
    ASSERT_TRUE(window->RegisterScriptApiFor(L"Twice", L"TW", L"Ii", &TwiceNative));
    EXPECT_EQ(Run(L"SetControlText(\"OUT\", itoa(Twice(4) + TW(1)));"), L"10");
    // A name that exists is refused.
    EXPECT_FALSE(window->RegisterScriptApiWithAlias(L"atoi", L"", L"Is", &TwiceNative, nullptr));
    // "$" values.
    EXPECT_EQ(window->EvaluateValue(L"$itoa(5)"), L"5");
    EXPECT_EQ(window->EvaluateValue(L"plain"), L"plain");
    EXPECT_EQ(window->EvaluateValue(L"$atoi(\"5\")"), L"$atoi(\"5\")"); // not a string: the value itself
    // An expression that does not parse is given back as it was written, like one whose result is
    // not a string.
    EXPECT_EQ(window->EvaluateValue(L"$Broken("), L"$Broken(");
    // A function called with values: text from outside stays text.
    const std::wstring hostile = L"\"); SetControlText(\"T\", \"changed";
    ASSERT_TRUE(window->CallScriptFunction(L"Echo", {YXSVal::String(hostile), YXSVal::Int(3)}));
    EXPECT_EQ(window->GetControl(11)->texts[0], hostile + L"/3");
    EXPECT_EQ(window->GetControl(10)->texts[0], L"start");
    EXPECT_FALSE(window->CallScriptFunction(L"Missing", {}));
    // The natives stay across skins; the script's functions do not.
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"OUT\" Align=\"client\"/>", "<DefineControlID ID=\"OUT\" Value=\"11\"/>")))
        << ErrorText();
    EXPECT_FALSE(window->ScriptHost()->HasFunction(L"Echo"));
    // TW was registered before this second skin was loaded and still answers: 21 * 2 = 42. The new
    // skin defines OUT as 11 again because Run reads its result there.
    EXPECT_EQ(Run(L"SetControlText(\"OUT\", itoa(TW(21)));"), L"42");
}

// A skin whose script is written to hang or crash the program: the load fails
// with the script error, promptly, and the window loads the next skin.
TEST_F(SkinHarness, HostileScriptsFailTheLoad) {
    const auto repeat = [](const std::string& piece, size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    // "code" is the script engine's own error number, which is looked for in the message;
    // loadError holds kSkinErrScript in all of these cases.
    struct Case {
        const char* name;
        std::string script;
        int code;
    } cases[] = {
        {"nested parentheses", "int x; x = " + repeat("(", 100000) + "1" + repeat(")", 100000) + ";",
         YXS_ERR_PARSE_NESTING},
        {"a megabyte of statements", "int a;\n" + repeat("a = 1;\n", (1 << 20) / 7), YXS_ERR_PARSE_BUDGET},
        {"endless recursion", "void f() { f(); } f();", YXS_ERR_RUN_NESTING},
        {"exponential fan-out",
         "int f(int n) { int b; if (n < 1) return 0; b = n - 1; return f(b) + f(b); } f(40);", YXS_ERR_RUN_STEPS},
        {"string doubling", "string s; s = \"x\"; void d(int n) { s = s + s; if (n > 0) d(n - 1); } d(100);",
         YXS_ERR_STRING_LENGTH},
    };
    const std::string controls = "<StaticControl ID=\"OUT\" Align=\"client\"/>";
    const std::string ids = "<DefineControlID ID=\"OUT\" Value=\"11\"/>";
    // The scripts run into different limits. "a = 1;" with its line break has 7 characters, so
    // 149796 copies make just under a megabyte. f(40) is only 41 calls deep but would need about
    // 2^41 calls, so the step count stops it and not the depth. The string starts with one
    // character and doubles with each call of d, which would reach 2^101.
    for (const Case& c : cases) {
        std::string xml = Description(controls, ids);
        xml.insert(xml.find("<PreDefine>"), "<?Script\n" + c.script + "\n?>");
        window->loadError = 0;
        window->loadErrorDetail.clear();
        EXPECT_FALSE(Build(xml)) << c.name;
        EXPECT_EQ(window->loadError, kSkinErrScript) << c.name << ": " << ErrorText();
        EXPECT_NE(ErrorText().find("code:" + std::to_string(c.code)), std::string::npos)
            << c.name << ": " << ErrorText();
        // Nothing of the refused skin may stay in the window, not even the harmless OUT control.
        EXPECT_TRUE(window->Controls().empty()) << c.name;
    }
    std::string xml = Description(controls, ids);
    // The same window now gets a proper script. OUT stands after the script in the description,
    // yet the text set by the call of main() has to be in the control once the load is done.
    xml.insert(xml.find("<PreDefine>"), "<?Script\nvoid main() { SetControlText(\"OUT\", \"fine\"); }\nmain();\n?>");
    ASSERT_TRUE(Build(xml)) << ErrorText();
    EXPECT_EQ(window->GetControl(11)->texts[0], L"fine");
}

} // namespace script_natives_test
