// Keys as a person reads them: their names against the keyboard map, the
// key hints of the context menu (each names a key of its own command, or
// none) and the shortcut list the About sheet shows, line by line against the
// keys the player really has.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/PathFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/KeyNames.h"
#include "mainwnd/MainWndResources.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

namespace key_names_test {

namespace fs = std::filesystem;
using mainwnd::KeyName;
using mainwnd::NamedKey;
using mainwnd::ParseKeyName;

// Holds key names, menu hints and shortcut texts up against the accelerator table, which Map
// fetches. A printed name goes through ParseKeyName to a NamedKey, and CommandsOfKey or
// EntryAnswersKey leads from there to the commands or table entries it runs. The menu test gets
// its rows from Show, which splits them with Lines; the list test finds its files with
// ShortcutLists and decodes them with ReadText. Both then apply the same two rules: a key shown
// for a command must run it, and one wording must not stand for two commands.
std::span<const ACCEL> Map() {
    return mainwnd::MainAcceleratorTable();
}

TEST(KeyNames, NamesReadAsTheKeysTheyName) {
    struct Case {
        const wchar_t* name;
        UINT vk;
        bool ctrl, alt, shift;
        wchar_t ch;
    };
    // The last column is the character the key press yields, 0 where none is expected. Ctrl with a
    // letter or bracket gives the control code, the low five bits: Z is 0x5A, so 26, and ] is
    // 0x5D, so 29. A lone character that needs Shift sets shift by itself, so "{" and "Shift+["
    // give the same key. A bare "Z" is the unshifted key and yields a small z, and "+" is the main
    // keyboard's key, apart from "Numpad +".
    const Case cases[] = {
        {L"Left", VK_LEFT, false, false, false, 0},
        {L"Ctrl+Alt+Numpad 1", VK_NUMPAD1, true, true, false, 0},
        {L"Numpad +", VK_ADD, false, false, false, L'+'},
        {L"Ctrl+Alt+Numpad -", VK_SUBTRACT, true, true, false, 0},
        {L"PgDn", VK_NEXT, false, false, false, 0},
        {L"Alt+PageDn", VK_NEXT, false, true, false, 0},
        {L"Ctrl+BackSpace", VK_BACK, true, false, false, 0},
        {L"Shift+Del", VK_DELETE, false, false, true, 0},
        {L"Ctrl+Alt+Shift+F9", VK_F9, true, true, true, 0},
        {L"Ctrl+]", VK_OEM_6, true, false, false, 29},
        {L"Ctrl+[", VK_OEM_4, true, false, false, 27},
        {L"{", VK_OEM_4, false, false, true, L'{'},
        {L"Shift+[", VK_OEM_4, false, false, true, L'{'},
        {L"\"", VK_OEM_7, false, false, true, L'"'},
        {L"?", VK_OEM_2, false, false, true, L'?'},
        {L"`", VK_OEM_3, false, false, false, L'`'},
        {L"+", VK_OEM_PLUS, false, false, true, L'+'},
        {L"Ctrl+.", VK_OEM_PERIOD, true, false, false, 0},
        {L"Z", 'Z', false, false, false, L'z'},
        {L"Ctrl+Z", 'Z', true, false, false, 26},
        {L"Alt+7", '7', false, true, false, 0},
        {L"Space", VK_SPACE, false, false, false, L' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vek::text::WideToUtf8(c.name));
        const std::optional<NamedKey> key = ParseKeyName(c.name);
        // Has to be an ASSERT: the lines below read through the optional, which must not be empty
        // there.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->vk, c.vk);
        EXPECT_EQ(key->ctrl, c.ctrl);
        EXPECT_EQ(key->alt, c.alt);
        EXPECT_EQ(key->shift, c.shift);
        EXPECT_EQ(key->ch, c.ch);
    }
    // Near misses that must be refused whole: a modifier with no key after it, function keys just
    // outside F1 to F24, a numpad digit above 9, an unknown modifier.
    for (const wchar_t* notAKey : {L"Key", L"", L"Ctrl+", L"F0", L"F25", L"Numpad 10", L"Hyper+A"})
        EXPECT_FALSE(ParseKeyName(notAKey).has_value()) << vek::text::WideToUtf8(notAKey);
}

// Every key of the map has a name, and the name reads back as a key that
// runs the entry.
TEST(KeyNames, EveryKeyOfTheMapHasANameThatReadsBack) {
    for (const ACCEL& entry : Map()) {
        const std::wstring name = KeyName(entry);
        // The flag counts too: without FVIRTKEY the key field is a character code, and the same
        // number would then mean an ordinary character.
        if (entry.key == VK_PROCESSKEY && (entry.fVirt & FVIRTKEY)) {
            EXPECT_TRUE(name.empty()) << "the input method's key has no name";
            continue;
        }
        SCOPED_TRACE(vek::text::WideToUtf8(name) + " for " + std::to_string(entry.cmd));
        ASSERT_FALSE(name.empty());
        const std::optional<NamedKey> key = ParseKeyName(name);
        ASSERT_TRUE(key.has_value());
        // Asks whether the entry answers the key instead of comparing fields, since a table entry
        // holds either a virtual key or a character while a NamedKey carries both.
        EXPECT_TRUE(mainwnd::EntryAnswersKey(entry, *key));
    }
}

TEST(KeyNames, AHintNamingAnotherCommandsKeyGivesWayToTheCommandsOwn) {
    struct Case {
        const wchar_t* text;
        UINT command;
        const wchar_t* shown;
    };
    // Covers each outcome. A hint of another command is dropped along with its tab when the
    // command has no key (Ctrl+Z), or replaced by the command's own key (Space becomes
    // Ctrl+Space). In a list only the wrong name goes, so "M, F" becomes "F". Names the map does
    // not know stay as they are.
    const Case cases[] = {
        {L"Shutdown once finished playing the current file\tCtrl+Z", ID_SHUTDOWN_EOF,
         L"Shutdown once finished playing the current file"},
        {L"Exit VEK Player once finished playing files in Playlist\tCtrl+X", ID_SHUTDOWN_VEK_EOL,
         L"Exit VEK Player once finished playing files in Playlist"},
        {L"Mute On/Off\tM", ID_MUTE, L"Mute On/Off\tM"},
        {L"Next Frame\tCtrl+., F", ID_STEP_FRAME, L"Next Frame\tCtrl+., F"},
        {L"Stop\tSpace", ID_STOP, L"Stop\tCtrl+Space"},
        {L"Next Frame\tM, F", ID_STEP_FRAME, L"Next Frame\tF"},
        {L"Undo A-B Repeat End Point\tShift+]", ID_SECTIONRPT_UNSET_E, L"Undo A-B Repeat End Point\tShift+]"},
        {L"Exit\tAlt+F4", ID_EXIT, L"Exit\tAlt+F4"}, // not the map's: another part answers it
        {L"Open\tF2", ID_OPEN, L"Open\tF2"},
        {L"No hint", ID_OPEN, L"No hint"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mainwnd::MatchKeyHint(c.text, c.command, Map()), c.shown) << vek::text::WideToUtf8(c.text);
}

// ---- the context menu as the user opens it ----

struct MenuLine {
    // Still holds the tab and the key hint after the label.
    std::wstring text;
    // 0 marks a row without a command; the hint check skips those.
    UINT id = 0;
};

std::vector<MenuLine> Lines(const vek::ui::testing::MenuShown& menu) {
    std::vector<MenuLine> lines;
    // A row reads as indent, text, bar, id, bar, rest. With "  Open|57|0" the bars are at 6 and 9
    // and the indent is 2, which gives the text "Open" and the id 57. The bars are sought from the
    // right so that a bar inside the text does no harm. Both bars and a number between them must
    // be there, as stoul throws when it finds no digits.
    for (const std::wstring& raw : menu.items) {
        const size_t bar2 = raw.rfind(L'|');
        const size_t bar1 = raw.rfind(L'|', bar2 - 1);
        size_t indent = 0;
        while (indent < raw.size() && raw[indent] == L' ')
            ++indent;
        MenuLine line;
        line.text = raw.substr(indent, bar1 - indent);
        line.id = static_cast<UINT>(std::stoul(raw.substr(bar1 + 1, bar2 - bar1 - 1)));
        lines.push_back(line);
    }
    return lines;
}

class ContextMenuKeys : public mainwndtest::MainWndFixture {
protected:
    std::vector<MenuLine> Show(int submenu) {
        // Queued before the menu opens, so that the answer is already there when the menu is
        // shown.
        vek::ui::testing::QueueMenuChoice(0);
        wnd->ShowContextMenu(-1, -1, submenu, -1, 0);
        Pump();
        auto shown = vek::ui::testing::MenusShown();
        // The record can hold menus from earlier calls, as a test may call Show more than once;
        // the newest is last.
        return shown.empty() ? std::vector<MenuLine>{} : Lines(shown.back());
    }
};

// The Others menu: both shutdown items and both exit items showed Ctrl+Z and
// Ctrl+X, the keys that step through the choices; each shows its own key
// now, and none has one. Through the whole menu a hint that names a key of
// the map names one that runs the item.
TEST_F(ContextMenuKeys, EveryItemShowsAKeyOfItsOwnOrNone) {
    Create();
    Pump();
    const std::vector<MenuLine> others = Show(19);
    ASSERT_FALSE(others.empty());
    for (UINT id : {ID_SHUTDOWN_EOF, ID_SHUTDOWN_EOL, ID_SHUTDOWN_VEK_EOF, ID_SHUTDOWN_VEK_EOL}) {
        auto it = std::find_if(others.begin(), others.end(), [id](const MenuLine& l) { return l.id == id; });
        ASSERT_NE(it, others.end()) << id;
        EXPECT_EQ(it->text.find(L'\t'), std::wstring::npos) << vek::text::WideToUtf8(it->text);
        // Proves that only the hint went and the label itself is still there.
        EXPECT_NE(it->text.find(L"once finished"), std::wstring::npos);
    }
    const std::vector<MenuLine> all = Show(-1);
    // Keeps the loop below from passing on an empty or cut-down menu.
    ASSERT_GT(all.size(), 100u);
    std::map<std::wstring, UINT> hintOwners;
    for (const MenuLine& line : all) {
        const size_t tab = line.text.find(L'\t');
        if (tab == std::wstring::npos || line.id == 0) continue;
        const std::wstring hint = line.text.substr(tab + 1);
        SCOPED_TRACE(vek::text::WideToUtf8(line.text));
        size_t start = 0;
        for (;;) {
            const size_t comma = hint.find(L", ", start);
            const std::wstring name =
                hint.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
            // A name that does not parse, or that no entry of the map answers, is let through:
            // other parts may handle such keys, as with Alt+F4.
            if (std::optional<NamedKey> key = ParseKeyName(name)) {
                const std::vector<UINT> commands = mainwnd::CommandsOfKey(Map(), *key);
                if (!commands.empty())
                    EXPECT_NE(std::find(commands.begin(), commands.end(), line.id), commands.end())
                        << vek::text::WideToUtf8(name) << " runs another command";
            }
            if (comma == std::wstring::npos) break;
            // Skips the comma and the space. In "Ctrl+., F" the separator is at 6, so the first
            // name is "Ctrl+." and the next starts at 8.
            start = comma + 2;
        }
        // emplace keeps the first owner. The same command may appear again with its hint, but a
        // second command with the identical hint text fails.
        auto [owner, added] = hintOwners.emplace(hint, line.id);
        EXPECT_TRUE(added || owner->second == line.id) << "another item shows the same keys";
    }
}

// ---- the shortcut list of the About sheet ----

std::wstring ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // FF FE is the byte order mark of little-endian UTF-16. The casts matter where char is signed,
    // since 0xFF would otherwise compare as -1.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text;
        // Starts behind the mark and joins pairs low byte first, so 41 00 becomes 0x41, "A". A
        // single byte left over at the end is ignored.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return text;
    }
    return vek::text::Utf8ToWide(bytes);
}

std::vector<fs::path> ShortcutLists() {
    const char* bin = std::getenv("VEK_BIN_DIR");
    // An unset or empty variable falls back to the program's own folder.
    const fs::path folder =
        bin && *bin ? fs::path(bin) : fs::path(vek::PathToNative(Yul::GetProgramFolder()));
    std::vector<fs::path> lists;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 matches only at the start of the name, so this is a prefix test.
        if (entry.is_directory() && name.rfind("Text.", 0) == 0 && fs::exists(entry.path() / "Shortcut.txt"))
            lists.push_back(entry.path() / "Shortcut.txt");
    }
    return lists;
}

// The seconds each seek command jumps, as the player's settings start.
std::map<UINT, int> SeekSeconds() {
    // A fresh object, so values that other tests left in the global settings play no part.
    CGlobalSetting fresh;
    fresh.Reset(false);
    return {{ID_REW, fresh.dwSeekValue1},        {ID_FF, fresh.dwSeekValue1},
            {ID_BIGREW, fresh.dwSeekValue2},     {ID_BIGFF, fresh.dwSeekValue2},
            {ID_MOREBIGREW, fresh.dwSeekValue3}, {ID_MOREBIGFF, fresh.dwSeekValue3}};
}

// Each line "key<TAB>what it does" names a key of the keyboard map; all keys
// of one command read the same, different commands differently; every key of
// the map is listed; and a seek says the seconds the player really jumps.
TEST(ShortcutList, EveryLineIsAKeyThePlayerHasAndEveryKeyIsListed) {
    const std::vector<fs::path> lists = ShortcutLists();
    ASSERT_FALSE(lists.empty()) << "no Shortcut.txt in the program folder";
    const std::map<UINT, int> seeks = SeekSeconds();
    for (const fs::path& list : lists) {
        SCOPED_TRACE(list.string());
        const std::wstring text = ReadText(list);
        // The two maps check both directions: described catches one command with two wordings,
        // commandOf one wording used for two commands.
        std::map<UINT, std::wstring> described;
        std::map<std::wstring, UINT> commandOf;
        std::vector<NamedKey> listed;
        bool header = true;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(L'\n', start);
            if (end == std::wstring::npos) end = text.size();
            std::wstring line = text.substr(start, end - start);
            // For a last line without a line feed, end is the text's size, so start passes it and
            // the loop ends.
            start = end + 1;
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            const size_t tab = line.find(L'\t');
            // Comes before the header test, so the header is the first line that has a tab,
            // whatever titles or blank lines stand above it.
            if (tab == std::wstring::npos) continue;
            if (header) { // "Key<TAB>Function"
                header = false;
                continue;
            }
            const std::wstring name = line.substr(0, tab), what = line.substr(tab + 1);
            SCOPED_TRACE(vek::text::WideToUtf8(line));
            const std::optional<NamedKey> key = ParseKeyName(name);
            ASSERT_TRUE(key.has_value()) << "not a key";
            // Compares parsed keys, not spellings, so "{" and "Shift+[" on two lines count as the
            // same key listed twice.
            for (const NamedKey& k : listed)
                EXPECT_FALSE(k.vk == key->vk && k.ctrl == key->ctrl && k.alt == key->alt &&
                             k.shift == key->shift && k.ch == key->ch)
                    << "listed twice";
            listed.push_back(*key);
            const std::vector<UINT> commands = mainwnd::CommandsOfKey(Map(), *key);
            ASSERT_EQ(commands.size(), 1u) << "the player has no such key (or gives it several commands)";
            const UINT command = commands[0];
            auto [said, first] = described.emplace(command, what);
            EXPECT_TRUE(first || said->second == what)
                << "the same command is also described as \"" << vek::text::WideToUtf8(said->second) << "\"";
            auto [owner, fresh] = commandOf.emplace(what, command);
            EXPECT_TRUE(fresh || owner->second == command) << "another command is described the same";
            if (auto seek = seeks.find(command); seek != seeks.end()) {
                // Collects every number in the description. The set must hold just the setting's
                // value, so a missing number fails and so does an extra one.
                std::set<int> numbers;
                // Needs a name of its own, because the regex iterators point into the string while
                // the loop runs.
                const std::string narrow = vek::text::WideToUtf8(what);
                const std::regex digits("[0-9]+");
                for (std::sregex_iterator it(narrow.begin(), narrow.end(), digits), stop; it != stop; ++it)
                    numbers.insert(std::stoi(it->str()));
                EXPECT_EQ(numbers, std::set<int>{seek->second}) << "the seconds the key jumps";
            }
        }
        // Guards against a file whose lines were nearly all skipped for want of a tab.
        EXPECT_GT(listed.size(), 100u);
        for (const ACCEL& entry : Map()) {
            const std::wstring name = KeyName(entry);
            if (name.empty()) continue;
            // keys the player takes and does nothing with need no line
            const mainwnd::CommandRow* row = mainwnd::FindCommandRow(entry.cmd);
            // A command without a row in the table is not excused: its key must still be listed.
            if (row && row->single == &CBaseWnd::OnSwallowedCommand) continue;
            // Any listed spelling will do as long as the entry answers it; the text need not equal
            // what KeyName gives.
            const bool found = std::any_of(listed.begin(), listed.end(), [&](const NamedKey& k) {
                return mainwnd::EntryAnswersKey(entry, k);
            });
            EXPECT_TRUE(found) << vek::text::WideToUtf8(name) << " (command " << entry.cmd
                               << ") is not listed";
        }
    }
}

} // namespace key_names_test
