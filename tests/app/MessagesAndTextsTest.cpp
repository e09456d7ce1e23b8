/*
 * Pins down tables and texts that other code relies on: registered message numbers, skin keywords,
 * module names and the web addresses built from setting.ini. The address tests write that file
 * into the user's folder and call the functions again after each change, so a result has to follow
 * the file's present content. The chosen language decides which section is read.
 */
#include "AppTestSupport.h"

#include "app/GlobalTexts.h"
#include "app/RegisteredMessages.h"
#include "app/ShellUtilities.h"
#include "app/SkinKeywords.h"
#include "platform/core/Folders.h"

#include <set>
#include <string>

using namespace apptest;

TEST(RegisteredMessages, EveryNameHasTheSystemsNumberForIt) {
    const auto messages = RegisteredMessages();
    ASSERT_EQ(messages.size(), 79u);
    std::set<UINT> numbers;
    std::set<std::string> names;
    size_t perSource = 0, narrow = 0;
    for (const RegisteredMessageInfo& m : messages) {
        // Windows gives registered messages numbers from 0xC000 to 0xFFFF. A value outside that
        // range was never registered and could collide with ordinary window messages.
        EXPECT_GE(*m.value, 0xC000u) << m.name;
        EXPECT_LE(*m.value, 0xFFFFu) << m.name;
        const std::wstring wide(m.name, m.name + std::strlen(m.name));
        EXPECT_EQ(*m.value, RegisterWindowMessageW(wide.c_str())) << m.name;
        // The wide and the narrow call must yield the same number for a name, or two programs
        // registering it differently would not understand each other.
        EXPECT_EQ(*m.value, RegisterWindowMessageA(m.name)) << m.name;
        numbers.insert(*m.value);
        names.insert(m.name);
        perSource += m.perSourceCopy;
        narrow += m.narrow;
    }
    // The sets drop repeats, so 79 numbers and 79 names mean that no two entries share either. A
    // message added to the table changes these counts.
    EXPECT_EQ(numbers.size(), 79u);
    EXPECT_EQ(names.size(), 79u);
    EXPECT_EQ(perSource, 47u);
    EXPECT_EQ(narrow, 2u);
    EXPECT_EQ(WM_VEKBM_INFO, RegisterWindowMessageW(L"WM_VEKBM_INFO"));
    EXPECT_EQ(WM_MASTERVOLUME, RegisterWindowMessageW(L"wm_mastervolume"));
    EXPECT_EQ(TaskbarCreated, RegisterWindowMessageW(L"TaskbarCreated"));
}

// Several words exist twice and differ only in the case of the first letter. Merging such a pair
// would change what is matched in a skin.
TEST(SkinKeywords, WordsKeepTheirCase) {
    EXPECT_STREQ(SkinKw::Placement::kLeft, L"Left");
    EXPECT_STREQ(SkinKw::Placement::kValLeft, L"left");
    EXPECT_STREQ(SkinKw::Marquee::kVertical, L"Vertical");
    EXPECT_STREQ(SkinKw::Slider::kValVertical, L"vertical");
    EXPECT_STREQ(SkinKw::Window::kDraggable, L"Draggable");
    EXPECT_STREQ(SkinKw::ListBox::kValDraggable, L"draggable");
    EXPECT_STREQ(SkinKw::Button::kValMinus3, L"-3");
    EXPECT_STREQ(SkinKw::Script::kValDollar, L"$");
    EXPECT_STREQ(SkinKw::Catalogue::kYXSkin, L"YXSkin");
}

TEST(SkinKeywords, TextAlignValuesGiveDrawingFlags) {
    // The words add up to DrawText flags: DT_CENTER 1, DT_VCENTER 4 and DT_SINGLELINE 32 make 37.
    EXPECT_EQ(TextAlignFlagsFromValue(L"hcenter vcenter singleline"), 37u);
    // DT_LEFT and DT_TOP are both 0, so "lefttop" gives the same result as a text with no known
    // word. Words are matched in lower case only, which is why HCENTER gives 0 as well.
    EXPECT_EQ(TextAlignFlagsFromValue(L"lefttop"), 0u);
    EXPECT_EQ(TextAlignFlagsFromValue(L"nothing here"), 0u);
    EXPECT_EQ(TextAlignFlagsFromValue(L"right|bottom|wordbreak|endellipsis"), 2u | 8u | 16u | 0x8000u);
    EXPECT_EQ(TextAlignFlagsFromValue(L"HCENTER"), 0u);
    EXPECT_EQ(TextAlignFlagsFromValue(L"noprefix pathellipsis internal"), 0x0800u | 0x4000u | 0x1000u);
}

TEST(GlobalTexts, ModulesAndFixedTexts) {
    EXPECT_STREQ(SuiteModuleFileName(0), L"yvf.ax");
    EXPECT_STREQ(SuiteModuleFileName(2), L"Feedmill.ax");
    EXPECT_STREQ(SuiteModuleFileName(4), L"ysfu.ax");
    EXPECT_STREQ(SuiteModuleFileName(14), L"ysfu.ax");
    EXPECT_STREQ(SuiteModuleFileName(15), L"ynf.ax");
    EXPECT_STREQ(SuiteModuleFileName(21), L"CaptionMixer.dll");
    // Index 21 is the last entry. One past it gives null rather than a name, so a caller can walk
    // the table until null.
    EXPECT_EQ(SuiteModuleFileName(22), nullptr);
    EXPECT_EQ(g_strProgramFolder, vek::ProgramFolder());
    EXPECT_STREQ(kImageFormatNames[0], L"BMP");
    EXPECT_STREQ(kImageFormatNames[2], L"PNG");
}

class ServiceTextsTest : public MemoryRegistryTest {
protected:
    void SetUp() override {
        MemoryRegistryTest::SetUp();
        ini_ = Native(vek::UserMirrorFolder()) + "setting.ini";
        MakeFolders(Native(vek::UserMirrorFolder()));
        // Language 1 reads the [URLENG] section that these tests write; with language 0 the same
        // file names no address.
        g_setting.nSettingLanguage = 1;
    }
    void TearDown() override {
        ::unlink(ini_.c_str());
        MemoryRegistryTest::TearDown();
    }
    std::string ini_;
};

TEST_F(ServiceTextsTest, NothingIsAddressedWithoutAConfiguredHost) {
    EXPECT_EQ(MakeVideoSearchUrl(L"cats"), L"");
    EXPECT_EQ(MakeAssocAnswerUrl(true), L"");
    ASSERT_TRUE(WriteFile(ini_, "[URLENG]\nMINIAPP_HOST=mini.example\nAPP_HOST=bad host/x\n"));
    // A host with a space or a slash in it is refused as if none were set, so no address is built
    // from it.
    EXPECT_EQ(MakeAssocAnswerUrl(true), L"");
    EXPECT_EQ(MakeVideoSearchUrl(L""), L"");
    // The placeholder text of the search box counts as no search words, just like an empty string.
    EXPECT_EQ(MakeVideoSearchUrl(kVideoSearchPlaceholder), L"");
    // Words are percent-encoded as UTF-8: the space becomes %20 and U+00E9 the two bytes %C3%A9.
    EXPECT_EQ(MakeVideoSearchUrl(L"a b\u00e9"), L"https://mini.example/es/search/?from=main&q=a%20b%C3%A9");
}

TEST_F(ServiceTextsTest, ACodecPageIsThereOnlyWhenAWebAddressIsNamed) {
    EXPECT_FALSE(HasCodecPage());
    ASSERT_TRUE(WriteFile(ini_, "[URLENG]\nCODEC_PAGE=file:///codecs/%d/%s\n"));
    // A file address does not count as a codec page, even with both placeholders in it.
    EXPECT_FALSE(HasCodecPage());
    ASSERT_TRUE(WriteFile(ini_, "[URLENG]\nCODEC_PAGE=https://codecs.example/find?kind=%d&id=%s\n"));
    EXPECT_TRUE(HasCodecPage());
    g_setting.nSettingLanguage = 0; // another language's section names none
    EXPECT_FALSE(HasCodecPage());
}

TEST_F(ServiceTextsTest, DefaultDatabaseRecordsInTheirOrder) {
    ASSERT_TRUE(WriteFile(ini_, "[URLENG]\nMINIAPP_HOST=mini.example\nIMAGE_HOST=img.example\n"));
    const auto records = DefaultMiniAppRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].title, L"Videos populares - Youtube");
    EXPECT_EQ(records[0].detailLink, L"https://mini.example/es/youtube/index.vek?mode=recent");
    EXPECT_EQ(records[0].thumbnail, L"https://img.example/es/img/app_youtube.gif");
    EXPECT_EQ(records[2].title, L"Deportes populares - Youtube");
    EXPECT_EQ(records[3].type, L"youtube");
    EXPECT_EQ(records[3].duration, L"3:05");
    // The last record differs from the other three: its id has 11 characters instead of 32 and is
    // repeated as the feedid of its player address.
    EXPECT_EQ(records[3].id.size(), 11u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(records[i].id.size(), 32u);
    EXPECT_NE(records[3].playAddress.find(L"/es/common/youtube_player.vek?feedid=" + records[3].id),
              std::wstring::npos);
}
