// The install and update dialogs, headless: templates, translation, the
// confirmation chain of No, and the run flows with answers posted to the
// dialog they show.

#include "vektvstrm/StrmDialogs.h"

#include "vektvstrm/StreamerRuntime.h"
#include "vektvstrm/StrmLanguage.h"

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace dialogs_test {

namespace fs = std::filesystem;

// Checks the three templates against fixed numbers. Items are looked up by position, so the order
// in a template matters as well as the identifiers: 0 is Yes, 1 is No, 4 the title and 9 the
// hidden placeholder.
TEST(StrmDialogTemplates, NumbersSizesAndKoreanTexts) {
    struct Expect {
        int id;
        int title;
        const wchar_t* titleText;
        int placeholder;
    };
    for (const Expect& e : {Expect{101, 1007, L"벡TV 스트리머 프로그램 설치 안내", 1012},
                            Expect{102, 1006, L"벡TV 스트리머 프로그램 설치 안내", 1001},
                            Expect{103, 1013, L"벡TV 스트리머 프로그램 업데이트", 1018}}) {
        const DialogTemplate* t = vektvstrm::StrmDialogTemplate(e.id);
        ASSERT_NE(t, nullptr) << e.id;
        EXPECT_EQ(t->cx, 326);
        EXPECT_EQ(t->cy, 213);
        EXPECT_EQ(t->caption, L"벡TV 스트리머");
        ASSERT_EQ(t->items.size(), 10u);
        EXPECT_EQ(t->items[0].id, IDOK);
        EXPECT_EQ(t->items[0].text, L"예(&Y)");
        EXPECT_EQ(t->items[1].text, L"아니요(&N)");
        EXPECT_EQ(t->items[4].id, e.title);
        EXPECT_EQ(t->items[4].text, e.titleText);
        EXPECT_EQ(t->items[9].id, e.placeholder);
        // The placeholder must be in the template but not visible.
        EXPECT_FALSE(t->items[9].style & WS_VISIBLE);
    }
    // A number without a template gives null, so callers have to check before they use the result.
    EXPECT_EQ(vektvstrm::StrmDialogTemplate(104), nullptr);
}

// Plays the user without a screen. A test fills dialogCommands_ and boxAnswers_, calls
// RunStreamerDialog, and afterwards reads what the shown hook recorded from the windows.
class StrmDialogFixture : public uitest::HeadlessFixture {
protected:
    void SetUp() override {
        uitest::HeadlessFixture::SetUp();
        vektvstrm::ResetSeams();
        dir_ = fs::temp_directory_path() / ("strm-dialogs-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // Called for each window the run shows. It copies the texts at once, because the windows
        // are gone when RunStreamerDialog returns, and posts the answers so that the blocking run
        // can end.
        vektvstrm::Seams().shown = [this](HWND window, int kind) {
            shownKinds_.push_back(kind);
            if (kind == 0) {
                boxTexts_.push_back(uitest::TextOf(GetDlgItem(window, 27)));
                boxCaptions_.push_back(uitest::TextOf(window));
                // With no answer left the box gets 20, No, so an unexpected box closes too and
                // does not hang the test.
                PostMessageW(window, WM_COMMAND, boxAnswers_.empty() ? 20 : boxAnswers_.front(), 0);
                if (!boxAnswers_.empty()) boxAnswers_.erase(boxAnswers_.begin());
                return;
            }
            dialog_ = window;
            // The list covers the controls of all three templates. Those a template does not have
            // are skipped and leave no entry in texts_.
            for (int id : {1006, 1007, 1008, 1013, 1014, IDOK, IDCANCEL}) {
                HWND control = GetDlgItem(window, id);
                if (control) texts_[id] = uitest::TextOf(control);
            }
            // Key 0 holds the dialog's own caption.
            texts_[0] = uitest::TextOf(window);
            for (int id : dialogCommands_) PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(id), 0);
        };
    }
    void TearDown() override {
        // The hook captures this, so it has to go before the fixture object does.
        vektvstrm::ResetSeams();
        vektvstrm::theStrmLanguage.Load(L"", L"", L"");
        fs::remove_all(dir_);
        uitest::HeadlessFixture::TearDown();
    }
    // Names only the dialog 101 and the control 1007 in the ID file, and gives no text for 1008 or
    // for No. One dialog then shows translated and untranslated controls side by side.
    void LoadTestTexts() {
        std::ofstream(dir_ / "lang.ini")
            << "[TEXT]\nTEXT_APP_NAME=Streamer\nTEXT_MESSAGE_INSTALL_CANCEL=Skip install?\n"
               "TEXT_MESSAGE_INSTALL_CANCEL_EXIT=Cancel install and exit?\n"
               "TEXT_MESSAGE_UPDATE_MAJOR_CANCEL_EXIT=Cancel major update and exit?\n"
               "[DLGTEXT]\nIDC_INSTALL_TITLE=Install the streamer\nIDOK=&Yes\nIDD_INSTALL=Streamer setup\n";
        std::ofstream(dir_ / "ids.data") << "#define IDD_INSTALL 101\n#define IDC_INSTALL_TITLE 1007\n";
        const auto path = [this](const char* name) { return vek::text::Utf8ToWide((dir_ / name).string()); };
        vektvstrm::theStrmLanguage.Load(path("lang.ini"), path("none.ini"), path("ids.data"));
    }

    fs::path dir_;
    HWND dialog_ = nullptr;
    std::map<int, std::wstring> texts_;
    // Posted in this order to every dialog shown. The list is not used up, so a test with several
    // runs sets it again when the next run needs other commands.
    std::vector<int> dialogCommands_;
    std::vector<int> boxAnswers_; // 10 Yes, 20 No; No when none is left
    // The template number for a dialog and 0 for the message box, in the order shown.
    std::vector<int> shownKinds_;
    std::vector<std::wstring> boxTexts_, boxCaptions_;
};

// Follows a text from number to name to translation: 1007 is IDC_INSTALL_TITLE in ids.data, and
// that key under [DLGTEXT] gives "Install the streamer". IDOK needs no line in ids.data, since its
// name is known already.
TEST_F(StrmDialogFixture, TranslatedYesEndsWithOk) {
    LoadTestTexts();
    dialogCommands_ = {IDOK};
    EXPECT_EQ(vektvstrm::RunStreamerDialog(1, nullptr, 1), IDOK);
    EXPECT_EQ(texts_[1007], L"Install the streamer");
    EXPECT_EQ(texts_[1008], L"벡TV의 일부 서비스나 HQ+이상의 영상"); // no text: the template's
    EXPECT_EQ(texts_[IDOK], L"&Yes");
    EXPECT_EQ(texts_[IDCANCEL], L"아니요(&N)");
    EXPECT_EQ(texts_[0], L"Streamer setup");
    // Yes never opens the confirmation.
    EXPECT_TRUE(boxTexts_.empty());
}

TEST_F(StrmDialogFixture, NoAsksFirstAndOnlyYesThereCancels) {
    LoadTestTexts();
    // No, answered No (the dialog stays); No again, answered Yes (it ends).
    dialogCommands_ = {IDCANCEL, IDCANCEL};
    boxAnswers_ = {20, 10};
    EXPECT_EQ(vektvstrm::RunStreamerDialog(1, nullptr, 1), IDCANCEL);
    // Two entries show that the question was asked for each No, and that the first answer, 20,
    // left the dialog open.
    EXPECT_EQ(boxTexts_, (std::vector<std::wstring>{L"Cancel install and exit?", L"Cancel install and exit?"}));
    EXPECT_EQ(boxCaptions_, (std::vector<std::wstring>{L"Streamer", L"Streamer"}));

    boxTexts_.clear();
    boxAnswers_ = {10};
    dialogCommands_ = {IDCANCEL};
    // The last argument picks the question: 1 takes the text whose key ends in _EXIT, 0 the plain
    // one, here "Skip install?".
    EXPECT_EQ(vektvstrm::RunStreamerDialog(1, nullptr, 0), IDCANCEL);
    EXPECT_EQ(boxTexts_, (std::vector<std::wstring>{L"Skip install?"}));

    // The close box asks the same way.
    boxTexts_.clear();
    boxAnswers_ = {10};
    dialogCommands_ = {};
    // Wraps the fixture's hook. The capture copies the old hook before the assignment replaces it,
    // so the texts are still recorded and the box still gets its answer.
    vektvstrm::Seams().shown = [this, previous = vektvstrm::Seams().shown](HWND window, int kind) {
        previous(window, kind);
        // Only the dialog is closed this way. The box must be left to its posted answer.
        if (kind != 0) PostMessageW(window, WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(vektvstrm::RunStreamerDialog(2, nullptr, 1), IDCANCEL);
    EXPECT_EQ(boxTexts_, (std::vector<std::wstring>{L"Cancel major update and exit?"}));
}

// Missing texts do not skip the confirmation: the box comes up with an empty question and caption,
// and its Yes still ends the dialog with IDCANCEL.
TEST_F(StrmDialogFixture, WithoutTextsTheTemplateShowsAndTheQuestionIsEmpty) {
    vektvstrm::theStrmLanguage.Load(L"", L"", L"");
    dialogCommands_ = {IDCANCEL};
    boxAnswers_ = {10};
    EXPECT_EQ(vektvstrm::RunStreamerDialog(3, nullptr, 0), IDCANCEL);
    EXPECT_EQ(texts_[1006], L"벡TV 스트리머 프로그램 설치 안내");
    EXPECT_EQ(texts_[IDOK], L"예(&Y)");
    EXPECT_EQ(texts_[0], L"벡TV 스트리머");
    EXPECT_EQ(boxTexts_, (std::vector<std::wstring>{L""}));
    EXPECT_EQ(boxCaptions_, (std::vector<std::wstring>{L""}));
    // Run kind 3 uses template 102, the same one that the first test checks, and then shows one
    // box.
    EXPECT_EQ(shownKinds_, (std::vector<int>{102, 0}));
}

TEST_F(StrmDialogFixture, MajorUpdateUsesTemplate103) {
    dialogCommands_ = {IDOK};
    EXPECT_EQ(vektvstrm::RunStreamerDialog(2, nullptr, 0), IDOK);
    EXPECT_EQ(shownKinds_, (std::vector<int>{103}));
    EXPECT_EQ(texts_[1013], L"벡TV 스트리머 프로그램 업데이트");
    // A kind without a dialog returns -1, which is neither IDOK nor IDCANCEL.
    EXPECT_EQ(vektvstrm::RunStreamerDialog(7, nullptr, 0), -1);
}

} // namespace dialogs_test
