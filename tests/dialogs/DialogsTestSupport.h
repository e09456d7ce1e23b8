#pragma once
// Shared pieces of the dialog tests: steps run one per timer tick inside a
// dialog's modal loop, button presses, the English built-in texts, and where
// pictures for review go.

#include "tests/platform/ui/UiTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace dialogs_test {

// Runs each step on a timer tick of the calling thread while it lives.
class Steps {
public:
    explicit Steps(std::vector<std::function<void()>> steps);
    ~Steps();
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    bool AllRan() const { return next_ == steps_.size(); }
    void Tick();

private:
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
    UINT_PTR timer_ = 0;
};

void Press(HWND dialog, int id);
// The built-in English language tables, as the start-up uses them without a
// language file.
void UseEnglishTexts();
// $VEK_SCREENSHOT_DIR/name, or $HOME/name.
std::string ReviewPath(const char* name);

class DialogHeadless : public uitest::HeadlessFixture {
protected:
    void SetUp() override;
    void TearDown() override;
};

class DialogQt : public uitest::QtFixture {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace dialogs_test
