// The scripted answers of modal user interface for tests.

#include "platform/ui/Scripting.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace vek::ui::detail {
namespace {

// Lets a test answer modal user interface in advance and see afterwards what was asked. The
// testing functions fill a queue of answers for each kind of dialog, and the Scripted functions
// take them from the front, first in, first out. An empty result means that nothing was queued and
// the caller decides what to do. Requests are recorded in separate lists, which tests read as
// copies. One mutex guards all of this, except for the scripted-only switch, which is atomic.
struct Script {
    std::mutex lock;
    std::atomic<bool> scriptedOnly{false};
    std::deque<int> boxes;
    std::vector<vek::ui::testing::MessageBoxShown> boxesShown;
    std::deque<vek::ui::testing::FileDialogAnswer> files;
    std::vector<vek::ui::testing::FileDialogShown> filesShown;
    std::deque<std::optional<std::wstring>> folders;
    std::vector<vek::ui::testing::FolderShown> foldersShown;
    std::deque<std::optional<COLORREF>> colors;
    std::vector<vek::ui::testing::ColorShown> colorsShown;
    std::deque<UINT> menus;
    std::function<UINT(HMENU)> chooser;
    std::vector<vek::ui::testing::MenuShown> menusShown;
};

Script& S() {
    // Never deleted, so it can still be used while other static objects are being destroyed at
    // exit.
    static Script* s = new Script;
    return *s;
}

} // namespace

bool ScriptedOnly() {
    return S().scriptedOnly.load();
}

std::optional<int> ScriptedMessageBox(const vek::ui::testing::MessageBoxShown& shown) {
    Script& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Recorded before the queue is checked, so a request that finds no answer is listed too.
    s.boxesShown.push_back(shown);
    if (s.boxes.empty()) return std::nullopt;
    int r = s.boxes.front();
    s.boxes.pop_front();
    return r;
}

std::optional<vek::ui::testing::FileDialogAnswer> ScriptedFileDialog(const vek::ui::testing::FileDialogShown& shown) {
    Script& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.filesShown.push_back(shown);
    if (s.files.empty()) return std::nullopt;
    auto r = s.files.front();
    s.files.pop_front();
    return r;
}

// The outer optional tells whether an answer was queued, the inner one is that answer and may
// itself be empty. Callers must test them separately. Nothing is recorded here; RecordFolder does
// that on its own.
std::optional<std::optional<std::wstring>> ScriptedFolder() {
    Script& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.folders.empty()) return std::nullopt;
    auto r = s.folders.front();
    s.folders.pop_front();
    return r;
}

void RecordFolder(const vek::ui::testing::FolderShown& shown) {
    Script& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.foldersShown.push_back(shown);
}

// Two layers as for folders: an outer empty value means no answer was queued, an inner one that
// the queued answer holds no colour. Unlike the folder version, this one also records the request.
std::optional<std::optional<COLORREF>> ScriptedColor(const vek::ui::testing::ColorShown& shown) {
    Script& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.colorsShown.push_back(shown);
    if (s.colors.empty()) return std::nullopt;
    auto r = s.colors.front();
    s.colors.pop_front();
    return r;
}

// A chooser takes precedence over the queued ids, which stay in the queue as long as one is set.
// Without a chooser, the next queued id is used.
std::optional<UINT> ScriptedMenuChoice(HMENU menu, const MenuShownRecord& shown) {
    Script& s = S();
    std::function<UINT(HMENU)> chooser;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.menusShown.push_back(shown);
        // Copied so that the call below needs no lock and the function stays alive even if
        // SetMenuChooser or ClearScript replaces it meanwhile. As the mutex isn't recursive, a
        // chooser that calls MenusShown would otherwise block itself.
        chooser = s.chooser;
        if (!chooser) {
            if (s.menus.empty()) return std::nullopt;
            UINT r = s.menus.front();
            s.menus.pop_front();
            return r;
        }
    }
    return chooser(menu); // outside the lock: a chooser may look at the menu
}

} // namespace vek::ui::detail

namespace vek::ui::testing {

using vek::ui::detail::S;

void SetScriptedOnly(bool on) {
    S().scriptedOnly.store(on);
}

// Drops unused answers, records and the menu chooser in one step under the lock. The scripted-only
// switch is not reset; SetScriptedOnly has to do that.
void ClearScript() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.boxes.clear();
    s.boxesShown.clear();
    s.files.clear();
    s.filesShown.clear();
    s.folders.clear();
    s.foldersShown.clear();
    s.colors.clear();
    s.colorsShown.clear();
    s.menus.clear();
    s.chooser = nullptr;
    s.menusShown.clear();
}

void QueueMessageBoxAnswer(int id) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.boxes.push_back(id);
}
std::vector<MessageBoxShown> MessageBoxesShown() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // The copy is made before the guard releases the lock, so the caller's list doesn't change
    // when more boxes are shown.
    return s.boxesShown;
}
void QueueFileDialogAnswer(FileDialogAnswer answer) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.files.push_back(std::move(answer));
}
std::vector<FileDialogShown> FileDialogsShown() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return s.filesShown;
}
// An empty optional is a real answer and takes a place in the queue; it isn't the same as queuing
// nothing.
void QueueFolderAnswer(std::optional<std::wstring> path) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.folders.push_back(std::move(path));
}
std::vector<FolderShown> FoldersShown() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return s.foldersShown;
}
void QueueColorAnswer(std::optional<COLORREF> color) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.colors.push_back(color);
}
std::vector<ColorShown> ColorsShown() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return s.colorsShown;
}
void QueueMenuChoice(UINT id) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.menus.push_back(id);
}
// An empty function removes the chooser, and the ids from QueueMenuChoice are used again.
void SetMenuChooser(std::function<UINT(HMENU)> chooser) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.chooser = std::move(chooser);
}
std::vector<MenuShown> MenusShown() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return s.menusShown;
}

} // namespace vek::ui::testing
