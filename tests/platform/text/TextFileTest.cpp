/*
 * Checks the decoding of file bytes into wide text plus a number for their form, and the way back.
 * A byte order mark decides the form where there is one; otherwise the bytes are read in the page
 * that VEK_ACP names and the form is CP_ACP. The tests change that variable for the whole process,
 * so the fixture saves it before each test and puts it back after.
 */
#include "platform/text/TextFile.h"

#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace vek::text;

namespace {

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("VEK_ACP")) old_ = old;
    }
    void TearDown() override {
        if (old_)
            setenv("VEK_ACP", old_->c_str(), 1);
        else
            unsetenv("VEK_ACP");
    }

private:
    // Empty means the variable was not set, so TearDown unsets it instead of leaving an empty
    // value behind.
    std::optional<std::string> old_;
};

std::vector<uint8_t> Bytes(std::string_view s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace

TEST_F(TextFileTest, DecodesByMarkOrAnsiPage) {
    struct Case {
        const char* acp;
        std::string bytes;
        std::wstring text;
        UINT form;
    } cases[] = {
        {"949", std::string("\xFF\xFE[\0a\0\x00\xAC", 8), L"[a\uAC00", 1200},
        {"949", std::string("\xFE\xFF\0[\xAC\x00", 6), L"[\uAC00", 1201},
        {"949", "\xEF\xBB\xBF[\xEA\xB0\x80]", L"[\uAC00]", 65001},
        {"949", "[\xB0\xA1]\r\n", L"[\uAC00]\r\n", CP_ACP},
        {"65001", "[\xEA\xB0\x80]", L"[\uAC00]", CP_ACP},
        {"1252", "caf\xE9", L"caf\u00E9", CP_ACP},
        {"949", "", L"", CP_ACP},
        {"949", "\xFF\xFE", L"", 1200},
        {"949", "\xFF", L"\uF8F7", CP_ACP},       // one stray byte is not a mark
        {"949", "\xFF\xFE\x41", L"\uFFFD", 1200}, // cut-off unit
    };
    for (const Case& c : cases) {
        setenv("VEK_ACP", c.acp, 1);
        // No case expects 4711, so a call that leaves the form unwritten fails below.
        UINT form = 4711;
        EXPECT_EQ(DecodeTextFile(c.bytes, &form), c.text) << c.acp << " " << c.bytes.size();
        EXPECT_EQ(form, c.form);
        EXPECT_EQ(DecodeTextFile(Bytes(c.bytes)), c.text);
    }
    EXPECT_EQ(DecodeTextFile(nullptr, 10), L"");
}

TEST_F(TextFileTest, EncodedFilesDecodeToTheSameTextAndForm) {
    setenv("VEK_ACP", "949", 1);
    const std::wstring text = L"[\uAC00\U0001F600]\r\nkey=value\r\n";
    for (UINT form : {1200u, 1201u, 65001u}) {
        UINT back = 0;
        EXPECT_EQ(DecodeTextFile(EncodeTextFile(text, form), &back), text) << form;
        EXPECT_EQ(back, form);
    }
    EXPECT_EQ(EncodeTextFile(L"[\uAC00]", CP_ACP), Bytes("[\xB0\xA1]"));
    // 0x1F600 - 0x10000 = 0xF600 splits into the surrogates D83D and DE00, each stored low byte
    // first.
    EXPECT_EQ(EncodeUtf16LeWithBom(L"a\U0001F600"),
              (std::vector<uint8_t>{0xFF, 0xFE, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(EncodeUtf16LeWithBom(L""), (std::vector<uint8_t>{0xFF, 0xFE}));
}
