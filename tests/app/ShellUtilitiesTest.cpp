// Shell and dialog utilities of the application core: number and time texts,
// text files shown in dialog controls, the folder chooser with its option, the
// codec page address and the association object's slot.

#include "AppTestSupport.h"

#include "app/DlgOpenDir.h"
#include "app/ShellUtilities.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/com/Unknown.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinDialogs.h"

#include <atomic>
#include <climits>

using namespace apptest;

// Exercises the shell helpers through what a caller can observe. Pure text functions run from
// tables of inputs and results, the file viewer fills a real control that is then read back, and
// the folder chooser takes answers queued in advance. The association object comes from a factory
// the test installs and ends in a global slot. Script, language tables, factories and slot live
// outside the tests, so order matters: answers and factories are set before the call that uses
// them.
TEST(ShellUtilities, FormatThousands) {
    const struct {
        int value;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"},
        {7, L"7"},
        {999, L"999"},
        {1000, L"1,000"},
        {123456, L"123,456"},
        {1234567, L"1,234,567"},
        {-1, L"-1"},
        {-999, L"-999"},
        {-1000, L"-1,000"},
        {-123456, L"-123,456"},
        {INT_MAX, L"2,147,483,647"},
        {INT_MIN, L"-2,147,483,648"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
}

TEST(ShellUtilities, FormatHmsAndInsertText) {
    EXPECT_EQ(FormatHms(0), L"00:00:00");
    EXPECT_EQ(FormatHms(59), L"00:00:59");
    // 3725 seconds is 1 * 3600 + 2 * 60 + 5, so each field is padded to two digits.
    EXPECT_EQ(FormatHms(3725), L"01:02:05");
    // 360000 / 3600 is 100: hours neither wrap at 24 nor get cut to two digits.
    EXPECT_EQ(FormatHms(360000), L"100:00:00");

    // A position outside the text is clamped: 99 in a text of three characters appends, -5 inserts
    // at the front. Inserting nothing leaves the text as it was.
    const struct {
        const wchar_t* text;
        int position;
        const wchar_t* insert;
        const wchar_t* result;
    } cases[] = {
        {L"abc", 1, L"X", L"aXbc"},   {L"abc", 0, L"XY", L"XYabc"}, {L"abc", 3, L"X", L"abcX"},
        {L"abc", 99, L"X", L"abcX"},  {L"abc", -5, L"X", L"Xabc"},  {L"abc", 1, L"", L"abc"},
        {L"", 4, L"X", L"X"},
    };
    for (const auto& c : cases) {
        // InsertText edits its argument in place, so each row works on a copy of its own.
        std::wstring text = c.text;
        // The return value is the length of the new text: "abc" with "X" added gives 4.
        EXPECT_EQ(InsertText(text, c.position, c.insert), static_cast<int>(std::wcslen(c.result)));
        EXPECT_EQ(text, c.result);
    }
}

namespace {

// A dialog with one edit control (id 100) to show files in.
class TextDialog {
public:
    TextDialog() {
        DialogTemplate t;
        t.style = WS_POPUP | DS_SETFONT;
        t.cx = 100;
        t.cy = 50;
        t.items = {DialogItemTemplate{WC_EDITW, L"before", 100, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 0, 100,
                                      50, 0}};
        // The procedure returns FALSE for every message, which leaves all handling to the dialog
        // manager. The control starts with the text "before", so a viewer that did nothing would
        // be noticed.
        hwnd = CreateDialogIndirectParamW(nullptr, &t, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR {
            return FALSE;
        }, 0);
    }
    ~TextDialog() {
        if (hwnd) DestroyWindow(hwnd);
    }
    std::wstring Text() const {
        // The buffer starts zeroed and the read is limited to its size, so the result is
        // terminated; a text of 4096 characters or more would come back cut.
        std::vector<wchar_t> buffer(4096);
        GetDlgItemTextW(hwnd, 100, buffer.data(), static_cast<int>(buffer.size()));
        return buffer.data();
    }
    HWND hwnd = nullptr;
};

} // namespace

TEST(ShellUtilities, TextFilesShownInADialogControl) {
    Scratch scratch;
    TextDialog dialog;
    ASSERT_NE(dialog.hwnd, nullptr);
    const std::wstring korean = L"안녕하세요 the license\r\n둘째 줄";

    // UTF-16 after FF FE; an odd last byte is dropped.
    std::string utf16 = "\xFF\xFE";
    // The bytes are appended one by one because the text holds zero bytes, at which a C string
    // append would stop.
    for (uint8_t b : vek::text::WideToUtf16Le(korean)) utf16 += static_cast<char>(b);
    // The UTF-16 rows pass code page 949 as well, so the FF FE mark must win over the code page. A
    // file with nothing but the mark must empty the control, not keep the previous row's text.
    const struct {
        const char* name;
        std::string bytes;
        UINT codePage;
        std::wstring shown;
    } cases[] = {
        {"utf16.txt", utf16, 949, korean},
        {"odd.txt", utf16 + "\x41", 949, korean},
        {"cp949.txt", vek::text::WideToCodePage(949, korean), 949, korean},
        {"ansi.txt", "plain text", 1252, L"plain text"},
        {"mark-only.txt", "\xFF\xFE", 949, L""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(scratch.Native(c.name), c.bytes));
        EXPECT_TRUE(ShowTextFileInDlgItem(dialog.hwnd, 100, scratch.Path(vek::text::Utf8ToWide(c.name)),
                                          c.codePage))
            << c.name;
        EXPECT_EQ(dialog.Text(), c.shown) << c.name;
    }
    // A known text is put in first, so that a control left alone can be told from one that was
    // emptied by the failed read.
    SetDlgItemTextW(dialog.hwnd, 100, L"kept");
    EXPECT_FALSE(ShowTextFileInDlgItem(dialog.hwnd, 100, scratch.Path(L"missing.txt"), 949));
    EXPECT_EQ(dialog.Text(), L"kept");
}

namespace {

class FolderChooserTest : public ::testing::Test {
protected:
    // The script is shared by the whole process. It is emptied before and after each test so that
    // a queued answer cannot reach another one.
    void SetUp() override {
        vek::ui::testing::ClearScript();
        vek::ui::testing::SetScriptedOnly(true);
    }
    void TearDown() override {
        vek::ui::testing::SetScriptedOnly(false);
        vek::ui::testing::ClearScript();
    }
};

} // namespace

TEST_F(FolderChooserTest, AChosenFolderAndTheOptionComeBack) {
    std::wstring folder = L"/home/u/Videos";
    int option = 1;
    // The answer has to be queued before the call, which asks for it while it runs.
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/media/films"));
    EXPECT_TRUE(BrowseForFolderWithOption(nullptr, L"Open folder", folder, option));
    EXPECT_EQ(folder, L"/media/films");
    EXPECT_EQ(option, 1) << "the check box started from the flag and kept it";
    const auto shown = vek::ui::testing::FoldersShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, L"Open folder");
    // The folder passed in is the one preselected; the variable itself already holds the chosen
    // folder by now.
    EXPECT_EQ(shown[0].selectedByCallback, L"/home/u/Videos");
}

TEST_F(FolderChooserTest, ACancelledChooserChangesNothing) {
    std::wstring folder = L"/home/u/Videos";
    int option = 0;
    // An empty optional plays the part of the user cancelling.
    vek::ui::testing::QueueFolderAnswer(std::nullopt);
    EXPECT_FALSE(BrowseForFolderWithOption(nullptr, L"Open folder", folder, option));
    EXPECT_EQ(folder, L"/home/u/Videos");
    EXPECT_EQ(option, 0);
}

// The option dialog: its check box is labelled from the language tables,
// starts from the flag, and its last state is what the dialog keeps.
TEST(DlgOpenDir, TheCheckBoxStartsFromTheFlagAndIsReadBackWhenItGoes) {
    // The language object receives the address of this map. Being static, the map outlives the
    // test, so that address stays valid.
    static ControlIdMap ids;
    FillBuiltInControlIdMap(ids);
    CUILanguage::GetInstance().UseBuiltInTables(GetBuiltInEnglishTables(), nullptr, &ids);
    HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    for (int start : {0, 1}) {
        CDlgOpenDir dialog(L"/x", start);
        ASSERT_TRUE(dialog.Create(CDlgOpenDir::IDD, CWnd::FromHandle(parent)));
        HWND check = GetDlgItem(dialog.m_hWnd, IDC_CHECK_RECURSIVE);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), start ? BST_CHECKED : BST_UNCHECKED);
        wchar_t text[64] = L"";
        GetWindowTextW(check, text, 64);
        EXPECT_EQ(std::wstring(text), L"Add subdirectories");
        // The box is flipped away from its starting state, so returning the constructor's flag
        // unchanged would fail below.
        SendMessageW(check, BM_SETCHECK, start ? BST_UNCHECKED : BST_CHECKED, 0);
        // The window must go before Option() is asked, since the check box is read back as the
        // dialog is destroyed: start 1 is unchecked here and gives 0.
        dialog.DestroyWindow();
        EXPECT_EQ(dialog.Option(), start ? 0 : 1);
    }
    DestroyWindow(parent);
}

TEST(ShellUtilities, OnlyAnHttpCodecPageIsOpened) {
    using vek::app::MakeCodecPageUrl;
    EXPECT_EQ(MakeCodecPageUrl(L"https://codecs.example/find?id=%d&name=%s", 7, L"H.264"),
              L"https://codecs.example/find?id=7&name=H.264");
    // The number goes to the first placeholder and the name to the second, whichever letters they
    // carry.
    EXPECT_EQ(MakeCodecPageUrl(L"http://h/%s/%d", 1, L"x"), L"http://h/1/x") << "filled in order";
    EXPECT_EQ(MakeCodecPageUrl(L"", 1, L"x"), L"");
    EXPECT_EQ(MakeCodecPageUrl(L"file:///etc/%s%d", 1, L"passwd"), L"");
    // The single placeholder takes the number, giving "1". That does not begin with an http
    // scheme, so the result is empty.
    EXPECT_EQ(MakeCodecPageUrl(L"%s", 1, L"javascript:alert(1)"), L"") << "a mismatched format fills what it can";
    EXPECT_EQ(OpenCodecPage(1, L"x"), 0) << "no page is configured";
    EXPECT_FALSE(HasCodecPage());
    EXPECT_FALSE(ClearJumpList());
}

namespace {

struct CountedObject final : IUnknown {
    // The count starts at 1: whoever creates the object holds the first reference and must release
    // it.
    std::atomic<ULONG> refs{1};
    // The flag lives outside the object, because the object is gone by the time the test looks at
    // it.
    std::atomic<bool>* released;
    explicit CountedObject(std::atomic<bool>* r) : released(r) {}
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local, since the member must not be read after delete this.
        const ULONG left = --refs;
        if (left == 0) {
            *released = true;
            delete this;
        }
        return left;
    }
};

} // namespace

TEST_F(MemoryRegistryTest, TheAssociationObjectComesFromTheAssociationCode) {
    // With no factory installed the call reports an unregistered class and the slot stays null.
    EXPECT_EQ(CreateElevatedAssocObject(nullptr), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(g_pElevatedAssocObject, nullptr);

    std::atomic<bool> released{false};
    HWND ownerSeen = nullptr;
    // The factory captures locals by reference, so it may be called only while this test is
    // running.
    vek::app::Seams().createAssociationObject = [&](HWND owner, IUnknown** out) {
        ownerSeen = owner;
        *out = new CountedObject(&released);
        return S_OK;
    };
    // 0x42 is only a marker to compare; no window stands behind it.
    EXPECT_EQ(CreateElevatedAssocObject(reinterpret_cast<HWND>(0x42)), S_OK);
    EXPECT_EQ(ownerSeen, reinterpret_cast<HWND>(0x42));
    ASSERT_NE(g_pElevatedAssocObject, nullptr);
    // The slot holds the only reference, so one release takes the count from 1 to 0 and sets the
    // flag. An extra AddRef left unpaired would keep it false.
    ReleaseElevatedAssocObject();
    EXPECT_TRUE(released);
    EXPECT_EQ(g_pElevatedAssocObject, nullptr);
}
