/*
 * Checks a set of keyboard shortcuts from its command catalogue through adding, lookup and removal
 * to the INI file that stores it. The fixture writes a small XML catalogue into a scratch folder
 * and loads it into keys_, because a binding is accepted only for a command found there. Tests of
 * storage write the INI text by hand, call Load and then look at the bindings or at the file that
 * Save leaves. Tests about a missing or late catalogue build their own key set instead of using
 * keys_.
 */
#include "AppTestSupport.h"

#include "app/CustomKeySet.h"
#include "platform/profile/Profile.h"
#include "platform/user/WinUser.h"

using namespace apptest;

namespace {

class CustomKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FilePath is static and knows nothing of the scratch folder, so the tests share one
        // bindings file. It is deleted before and after each of them to keep stored keys from
        // leaking across.
        file_ = Native(CCustomKeySet::FilePath());
        ::unlink(file_.c_str());
        // Two entries are usable. ID_NODESC has an empty description and ID_BADID an ID that is
        // not a number, so bindings to either must be refused.
        ASSERT_TRUE(WriteFile(dir_.Native("ControlIDENG2.XML"),
                              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ROOT><CONTROL_ID>"
                              "<ID_PLAYPAUSE ID=\"32780\" DESC=\"Play or pause\"/>"
                              "<ID_STOP ID=\"32774\" DESC=\"Stop\"/>"
                              "<ID_NODESC ID=\"1\" DESC=\"\"/>"
                              "<ID_BADID ID=\"x1\" DESC=\"Bad\"/>"
                              "</CONTROL_ID></ROOT>"));
        ASSERT_TRUE(keys_.LoadCatalogue(dir_.Path(L"ControlIDENG2.XML")));
    }
    void TearDown() override { ::unlink(file_.c_str()); }

    // Fills in just the caller's part; AddBinding supplies the command id, description and key
    // text.
    SCustomKey Binding(WORD vk, WORD mods, const wchar_t* command) {
        SCustomKey b;
        b.wVirtualKey = vk;
        b.wModifiers = mods;
        b.sCommandName = command;
        return b;
    }
    void WriteIni(const std::string& text) { ASSERT_TRUE(WriteFile(file_, text)); }

    Scratch dir_;
    std::string file_;
    CCustomKeySet keys_;
};

} // namespace

TEST(KeyNames, ComboTextsFollowTheLayout) {
    // The modifier bits are 1 for Shift, 2 for Ctrl, 4 for Alt and 8 for an extended key, so 2 | 1
    // gives both names, with Ctrl first whatever the order of the bits.
    EXPECT_EQ(GetKeyComboText('F', 2 | 1), L"Ctrl + Shift + F");
    EXPECT_EQ(GetKeyComboText('P', 4), L"Alt + P");
    EXPECT_EQ(GetKeyComboText(0, 0), L"");
    EXPECT_EQ(GetKeyComboText(0x10000, 0), L"");
    // The arrow keys share their codes with the numeric keypad. Without bit 8 VK_LEFT is the
    // keypad's 4; with it, the separate arrow key.
    EXPECT_EQ(GetKeyComboText(VK_LEFT, 0), L"Num 4");
    EXPECT_EQ(GetKeyComboText(VK_LEFT, 8), L"Left");
    EXPECT_EQ(GetKeyComboText(VK_RIGHT, 2 | 8), L"Ctrl + Right");
    EXPECT_EQ(GetKeyName(VK_F12, false), L"F12");
    EXPECT_EQ(GetKeyName(VK_SPACE, false), L"Space");
    EXPECT_EQ(GetKeyName(VK_BROWSER_BACK, false), L"BrowserBack");
    EXPECT_EQ(GetKeyName(VK_BROWSER_FORWARD, true), L"BrowserForward");
    EXPECT_EQ(GetKeyName(VK_BROWSER_REFRESH, false), L"");
}

TEST_F(CustomKeyTest, BindingsNeedACommandOfTheCatalogue) {
    EXPECT_TRUE(keys_.AddBinding(Binding('P', 2, L"ID_PLAYPAUSE")));
    // Four refusals: a command not in the catalogue, one without a description, one with a bad ID,
    // and a name in the wrong case. The size check below shows that none of them left an entry
    // behind.
    EXPECT_FALSE(keys_.AddBinding(Binding('Q', 2, L"ID_UNKNOWN")));
    EXPECT_FALSE(keys_.AddBinding(Binding('Q', 2, L"ID_NODESC")));
    EXPECT_FALSE(keys_.AddBinding(Binding('Q', 2, L"ID_BADID")));
    EXPECT_FALSE(keys_.AddBinding(Binding('Q', 2, L"id_playpause")));
    ASSERT_EQ(keys_.Bindings().size(), 1u);
    const SCustomKey& b = keys_.Bindings()[0];
    EXPECT_EQ(b.nCommandId, 32780u);
    EXPECT_EQ(b.sDescription, L"Play or pause");
    EXPECT_EQ(b.sKeyText, L"Ctrl + P");

    CCustomKeySet none;
    EXPECT_FALSE(none.LoadCatalogue(dir_.Path(L"missing.xml")));
    EXPECT_FALSE(none.AddBinding(Binding('P', 2, L"ID_PLAYPAUSE")));
}

// A catalogue only named is read when the first binding is added: stored keys
// are checked against it as before, a missing one drops them, and a file that
// appears after it was named (nothing read it meanwhile) is the one used.
TEST_F(CustomKeyTest, ANamedCatalogueIsReadAtTheFirstBinding) {
    WriteIni("[GENERAL]\nCOUNT=1\n[LIST0]\nVIRTUALKEYCODE=80\nMODIFIERS=0\nCOMMANDID=ID_PLAYPAUSE\n");
    SCustomKey found;
    {
        CCustomKeySet keys;
        keys.UseCatalogueFile(dir_.Path(L"ControlIDENG2.XML"));
        EXPECT_TRUE(keys.Load());
        ASSERT_TRUE(keys.Lookup('P', 0, found));
        EXPECT_EQ(found.nCommandId, 32780u);
        EXPECT_EQ(found.sDescription, L"Play or pause");
    }
    {
        CCustomKeySet keys;
        keys.UseCatalogueFile(dir_.Path(L"missing.xml"));
        // Load returns false because the single stored binding was dropped, not because the INI
        // file is missing.
        EXPECT_FALSE(keys.Load());
        EXPECT_FALSE(keys.Lookup('P', 0, found));
        EXPECT_FALSE(keys.AddBinding(Binding('S', 2, L"ID_STOP")));
    }
    {
        CCustomKeySet keys;
        // The file does not exist yet at this point. Reading it here would leave an empty
        // catalogue and make the AddBinding below fail.
        keys.UseCatalogueFile(dir_.Path(L"later.xml"));
        ASSERT_TRUE(WriteFile(dir_.Native("later.xml"), "<ROOT><CONTROL_ID><ID_STOP ID=\"32774\" DESC=\"Stop\"/>"
                                                         "</CONTROL_ID></ROOT>"));
        ASSERT_TRUE(keys.AddBinding(Binding('S', 2, L"ID_STOP")));
        EXPECT_EQ(keys.Bindings().back().nCommandId, 32774u);
    }
}

TEST_F(CustomKeyTest, LookupIgnoresTheExtendedBitAndTheLaterBindingWins) {
    // Stored with modifiers 10 (Ctrl and extended) but looked up with 2: bit 8 affects the key
    // text, not the match.
    ASSERT_TRUE(keys_.AddBinding(Binding(VK_RIGHT, 2 | 8, L"ID_PLAYPAUSE")));
    SCustomKey found;
    ASSERT_TRUE(keys_.Lookup(VK_RIGHT, 2, found));
    EXPECT_EQ(found.sKeyText, L"Ctrl + Right");
    ASSERT_TRUE(keys_.AddBinding(Binding(VK_RIGHT, 2, L"ID_STOP")));
    ASSERT_TRUE(keys_.Lookup(VK_RIGHT, 2 | 8, found));
    EXPECT_EQ(found.sCommandName, L"ID_STOP");
    // The replaced binding stays in the list; only the lookup prefers the later one.
    EXPECT_EQ(keys_.Bindings().size(), 2u);
    EXPECT_FALSE(keys_.Lookup(VK_RIGHT, 1, found));
}

TEST_F(CustomKeyTest, RemovingRebuildsTheKeyMap) {
    ASSERT_TRUE(keys_.AddBinding(Binding('A', 0, L"ID_PLAYPAUSE")));
    ASSERT_TRUE(keys_.AddBinding(Binding('B', 0, L"ID_STOP")));
    ASSERT_TRUE(keys_.AddBinding(Binding('C', 1, L"ID_STOP")));
    ASSERT_TRUE(keys_.RemoveByCommand(L"ID_PLAYPAUSE"));
    SCustomKey found;
    EXPECT_FALSE(keys_.Lookup('A', 0, found));
    // Removing the first binding shifts the others down the list, so B and C are looked up again
    // to prove that their keys still lead to the right entries.
    ASSERT_TRUE(keys_.Lookup('B', 0, found));
    EXPECT_EQ(found.sKeyText, L"B");
    ASSERT_TRUE(keys_.Lookup('C', 1, found));
    EXPECT_EQ(found.sKeyText, L"Shift + C");
    // A key text that matches nothing removes the command's first binding.
    ASSERT_TRUE(keys_.RemoveBinding(L"ID_STOP", L"Ctrl + Z"));
    EXPECT_FALSE(keys_.Lookup('B', 0, found));
    EXPECT_TRUE(keys_.Lookup('C', 1, found));
    EXPECT_TRUE(keys_.FindBinding(L"ID_STOP", L"nothing", found));
    EXPECT_FALSE(keys_.RemoveByCommand(L"ID_PLAYPAUSE"));
}

TEST_F(CustomKeyTest, LoadDropsUnknownCommandsAndSaveRewritesTheCount) {
    // Key 65 is A, dropped with its unknown command. Key 39 is VK_RIGHT and modifiers 10 are 2 |
    // 8, hence "Ctrl + Right". Saving then renumbers this survivor from LIST1 to LIST0 and lowers
    // the count from 2 to 1.
    WriteIni("[GENERAL]\nCOUNT=2\n[LIST0]\nVIRTUALKEYCODE=65\nMODIFIERS=2\nCOMMANDID=ID_GONE\n"
             "[LIST1]\nVIRTUALKEYCODE=39\nMODIFIERS=10\nCOMMANDID=ID_STOP\n");
    EXPECT_TRUE(keys_.Load());
    ASSERT_EQ(keys_.Bindings().size(), 1u);
    EXPECT_EQ(keys_.Bindings()[0].sKeyText, L"Ctrl + Right");
    EXPECT_TRUE(keys_.Save());
    const std::wstring file = CCustomKeySet::FilePath();
    // The default of -1 tells a missing value apart from a stored one.
    EXPECT_EQ(GetPrivateProfileIntW(L"GENERAL", L"COUNT", -1, file.c_str()), 1u);
    WCHAR text[64];
    GetPrivateProfileStringW(L"LIST0", L"COMMANDID", L"", text, 64, file.c_str());
    EXPECT_EQ(std::wstring(text), L"ID_STOP");
    EXPECT_EQ(GetPrivateProfileIntW(L"LIST0", L"MODIFIERS", -1, file.c_str()), 10u);
    // The earlier section of index 1 stays; the count tells readers to ignore it.
    GetPrivateProfileStringW(L"LIST1", L"COMMANDID", L"", text, 64, file.c_str());
    EXPECT_EQ(std::wstring(text), L"ID_STOP");
}

TEST_F(CustomKeyTest, AHugeCountReadsOnlyTheSectionsThatAreThere) {
    // A damaged count must not make start-up walk two billion missing sections;
    // a gap between sections still loses nothing after it.
    WriteIni("[GENERAL]\nCOUNT=2000000000\n[LIST0]\nVIRTUALKEYCODE=80\nMODIFIERS=0\nCOMMANDID=ID_PLAYPAUSE\n"
             "[list7]\nVIRTUALKEYCODE=39\nMODIFIERS=2\nCOMMANDID=ID_STOP\n[LISTX]\n[LIST]\n");
    EXPECT_TRUE(keys_.Load());
    // Sections 0 and 7 are both found, the latter despite its lower-case name, while LISTX and
    // LIST carry no index and add nothing.
    ASSERT_EQ(keys_.Bindings().size(), 2u);
    EXPECT_EQ(keys_.Bindings()[1].sCommandName, L"ID_STOP");
}

TEST_F(CustomKeyTest, NothingIsWrittenWithoutAChange) {
    EXPECT_FALSE(keys_.Load());
    // Save with nothing to write still reports success. ReadFile returns an empty string for a
    // missing file, so the next line holds when none was created.
    EXPECT_TRUE(keys_.Save());
    EXPECT_TRUE(ReadFile(file_).empty());
    WriteIni("[GENERAL]\nCOUNT=0\n");
    EXPECT_FALSE(keys_.Load());
    // Loading a binding counts as a change.
    WriteIni("[GENERAL]\nCOUNT=1\n[LIST0]\nVIRTUALKEYCODE=80\nMODIFIERS=0\nCOMMANDID=ID_PLAYPAUSE\n");
    EXPECT_TRUE(keys_.Load());
    EXPECT_TRUE(keys_.IsModified());
}

TEST_F(CustomKeyTest, WithoutACatalogueEveryStoredBindingIsDropped) {
    WriteIni("[GENERAL]\nCOUNT=1\n[LIST0]\nVIRTUALKEYCODE=80\nMODIFIERS=0\nCOMMANDID=ID_PLAYPAUSE\n");
    CCustomKeySet keys;
    EXPECT_FALSE(keys.LoadCatalogue(dir_.Path(L"none.xml")));
    EXPECT_FALSE(keys.Load());
    SCustomKey found;
    EXPECT_FALSE(keys.Lookup('P', 0, found));
    // Dropping bindings for want of a catalogue is not a change, so a following Save has no reason
    // to overwrite the stored keys.
    EXPECT_FALSE(keys.IsModified());
}
