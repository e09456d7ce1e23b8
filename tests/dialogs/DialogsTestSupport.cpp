/*
 * Lets a test act on a dialog while that dialog's modal loop keeps the test body waiting: a timer
 * without a window calls a free function, which finds the live Steps through a global pointer and
 * runs its next step. One Steps is served at a time, since a newer one takes over the pointer.
 * Both fixtures load the English texts and clear the message box script around every test.
 */
#include "tests/dialogs/DialogsTestSupport.h"

#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "platform/ui/Afx.h"

#include <cstdlib>

namespace dialogs_test {

namespace {
Steps* g_activeSteps = nullptr;
void CALLBACK StepsTick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_activeSteps) g_activeSteps->Tick();
}
} // namespace

Steps::Steps(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
    g_activeSteps = this;
    // With a null window the id passed in is ignored, so the returned id must be kept for
    // KillTimer.
    timer_ = SetTimer(nullptr, 0, 5, StepsTick);
}

Steps::~Steps() {
    if (timer_) KillTimer(nullptr, timer_);
    g_activeSteps = nullptr;
}

void Steps::Tick() {
    if (next_ < steps_.size()) {
        // A step may open a nested modal loop; it must not run again meanwhile.
        auto step = steps_[next_++];
        step();
    }
    // Also true for an empty list, whose first tick just stops the timer.
    if (next_ >= steps_.size() && timer_) {
        KillTimer(nullptr, timer_);
        timer_ = 0;
    }
}

void Press(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void UseEnglishTexts() {
    static ControlIdMap idMap;
    if (idMap.empty()) FillBuiltInControlIdMap(idMap);
    CUILanguage::GetInstance().UseBuiltInTables(GetBuiltInEnglishTables(), nullptr, &idMap);
}

std::string ReviewPath(const char* name) {
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    const char* home = std::getenv("HOME");
    return std::string(dir ? dir : (home ? home : "/tmp")) + "/" + name;
}

void DialogHeadless::SetUp() {
    uitest::HeadlessFixture::SetUp();
    UseEnglishTexts();
    ClearMessageDlgScript();
}

void DialogHeadless::TearDown() {
    ClearMessageDlgScript();
    uitest::HeadlessFixture::TearDown();
}

void DialogQt::SetUp() {
    uitest::QtFixture::SetUp();
    UseEnglishTexts();
    ClearMessageDlgScript();
}

void DialogQt::TearDown() {
    ClearMessageDlgScript();
    uitest::QtFixture::TearDown();
}

} // namespace dialogs_test
