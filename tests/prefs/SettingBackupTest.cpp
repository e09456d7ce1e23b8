// The settings backup: a registry script of the settings key that reads back
// equal to the registry, named by date, written whole or not at all.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/RegistryExport.h"
#include "lang/ResourceIds.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace setting_backup_test {

using namespace prefs_test;

// A file that cannot be opened gives an empty vector, which ParseScript turns into an empty
// script.
std::vector<uint8_t> ReadBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The script's sections, each with its "name"=data lines.
struct Script {
    // The first line, whatever it holds; empty when the bytes lack the UTF-16 mark.
    std::wstring header;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> sections;
};

// Splits a UTF-16 little-endian script into sections. Bytes that do not start with FF FE give an
// empty Script, so a header comparison also tells whether a file is a script at all.
Script ParseScript(const std::vector<uint8_t>& bytes) {
    Script script;
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) return script;
    const std::wstring text = vek::text::Utf16LeToWide(bytes.data() + 2, bytes.size() - 2);
    std::wstring section;
    size_t at = 0;
    bool first = true;
    // The position moves one past each line end, so it exceeds the size once the last line is
    // read, with or without a final newline.
    while (at <= text.size()) {
        // A line ending in a backslash goes on in the next one.
        std::wstring line;
        for (;;) {
            size_t end = text.find(L'\n', at);
            if (end == std::wstring::npos) end = text.size();
            line += text.substr(at, end - at);
            at = end + 1;
            if (line.empty() || line.back() != L'\\' || at > text.size()) break;
            // The backslash and the line break stay in the joined line, so wrapped data is
            // compared in the same wrapped form that FormatRegistryValue gives.
            line += L'\n';
        }
        if (first) {
            script.header = line;
            first = false;
        } else if (line.size() > 2 && line.front() == L'[' && line.back() == L']') {
            section = line.substr(1, line.size() - 2);
            // Indexing creates the section even when no values follow, so an empty key is still
            // recorded.
            script.sections[section];
        } else if (!line.empty() && line.front() == L'"') {
            const size_t close = line.find(L"\"=");
            // For "bAutoSort"=dword:00000001 the closing quote is at 10: the name is the 9
            // characters from 1, and the data starts at 12.
            if (close != std::wstring::npos) script.sections[section][line.substr(1, close - 1)] = line.substr(close + 2);
        }
    }
    return script;
}

// The settings key's own values, formatted as the script writes them.
std::map<std::wstring, std::wstring> RegistryValues() {
    std::map<std::wstring, std::wstring> values;
    HKEY key = nullptr;
    // A missing key gives an empty map, as a key without values does.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[512] = {};
        DWORD nameLength = 512, type = 0, size = 0;
        // The first call asks only for the name, type and data size; the second fetches the data
        // into a buffer of that size.
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        // One spare byte keeps the buffer non-empty for a value without data; the formatter still
        // gets the true size.
        std::vector<BYTE> data(size + 1);
        // The name length is both input and output: the first call left the name's own length
        // there, too small to hold the terminator.
        nameLength = 512;
        RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size);
        values[name] = Yul::FormatRegistryValue(type, data.data(), size);
    }
    RegCloseKey(key);
    return values;
}

std::wstring TodaysName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t date[16] = {};
    std::wcsftime(date, 16, L"%Y%m%d", &local);
    return std::wstring(L"vekplayer_") + date;
}

class SettingBackup : public PrefsFixture {
protected:
    // Opens the frame, changes the General page's auto-sort box without
    // applying it, and presses "Backup Preferences".
    void Backup() {
        // The box is set without a click notification, so only applying the page can carry it into
        // the settings. The closing OK applies too, so a test that must tell the two apart has to
        // look at the file or check before OK.
        CSettingDlgMain frame(nullptr);
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 0, 0);
            ASSERT_NE(page, nullptr);
            CheckDlgButton(page, IDC_CK_AUTO_SORT, autoSort ? BST_CHECKED : BST_UNCHECKED);
            frame.SendMessage(WM_COMMAND, IDC_BUTTON_SAVE, 0);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    bool autoSort = true;
};

TEST_F(SettingBackup, ScriptHoldsTheSettingsKeyAsTheDialogShowsIt) {
    const std::wstring folder = ScratchFolder(L"backup");
    const std::wstring path = folder + L"mine.reg";
    // The setting starts at 0 while Backup ticks the box, so a 1 in the script proves that the
    // page was applied before the export.
    g_setting.bAutoSort = 0;
    g_setting.sSettingSavePath = L"";
    // Answers are queued beforehand because both dialogs come up while the button's message is
    // being handled.
    vek::ui::testing::QueueFileDialogAnswer({true, {path}, 0});
    QueueMessageDlgAnswer(IDOK);
    Backup();

    const auto dialogs = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].initialName, TodaysName());
    // Ten characters of "vekplayer_" plus eight digits make 18.
    EXPECT_EQ(dialogs[0].initialName.size(), 18u) << "eight digits of date";
    ASSERT_FALSE(dialogs[0].filters.empty());
    EXPECT_EQ(dialogs[0].filters[0].second, L"*.reg");

    const Script script = ParseScript(ReadBytes(path));
    EXPECT_EQ(script.header, L"Windows Registry Editor Version 5.00");
    const std::wstring section = L"HKEY_CURRENT_USER\\Software\\QUINDLE\\VekPlayer\\OPTION";
    // Must stop the test here, since at() below throws for a missing section.
    ASSERT_TRUE(script.sections.count(section));
    // The page was applied and the settings saved before the export.
    EXPECT_EQ(script.sections.at(section).at(L"bAutoSort"), L"dword:00000001");
    // Whole maps are compared, so a missing, extra or differently formatted value fails.
    EXPECT_EQ(script.sections.at(section), RegistryValues());

    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find(path), std::wstring::npos);
    EXPECT_EQ(g_setting.sSettingSavePath, folder);

    // The next backup starts in that folder, also from the saved settings.
    g_setting.Save();
    // Cleared in memory first, so the folder can only come back from the registry.
    g_setting.sSettingSavePath.clear();
    g_setting.Load();
    EXPECT_EQ(g_setting.sSettingSavePath, folder);
    // Drops the record of the first dialog, so the count below is 1 again. A cancelled answer is
    // enough, as only the starting folder matters.
    vek::ui::testing::ClearScript();
    vek::ui::testing::QueueFileDialogAnswer({false, {}, 0});
    Backup();
    ASSERT_EQ(vek::ui::testing::FileDialogsShown().size(), 1u);
    EXPECT_EQ(vek::ui::testing::FileDialogsShown()[0].initialDir, folder);
}

TEST_F(SettingBackup, ExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    const std::wstring path = ScratchFolder(L"overwrite") + L"old.reg";
    { std::ofstream(std::filesystem::path(path)) << "previous backup"; }
    struct Case {
        int answer;
        bool replaced;
    };
    // The refusal goes first: it leaves the old file in place for the round that replaces it.
    for (const Case c : {Case{IDNO, false}, Case{IDYES, true}}) {
        ClearMessageDlgScript();
        vek::ui::testing::ClearScript();
        g_setting.bAutoSort = 0;
        vek::ui::testing::QueueFileDialogAnswer({true, {path}, 0});
        QueueMessageDlgAnswer(c.answer);
        // After a refusal this second answer stays unused, which is why each round begins by
        // clearing the script.
        QueueMessageDlgAnswer(IDOK);
        Backup();
        const auto bytes = ReadBytes(path);
        // The old text has no FF FE mark, so it parses to an empty header and the comparison is
        // false until the file is replaced.
        EXPECT_EQ(ParseScript(bytes).header == L"Windows Registry Editor Version 5.00", c.replaced);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()) == "previous backup", !c.replaced);
        // A refusal shows only the question; a replacement shows the question and then the result
        // message.
        EXPECT_EQ(MessageDlgsShown().size(), c.replaced ? 2u : 1u);
    }
}

TEST_F(SettingBackup, FailedWriteKeepsThePreviousFileAndReportsTheError) {
    const std::wstring folder = ScratchFolder(L"readonly");
    // The parent folder does not exist, so the file cannot be created there.
    const std::wstring path = folder + L"missing-folder/x.reg";
    g_setting.sSettingSavePath = L"/kept/";
    vek::ui::testing::QueueFileDialogAnswer({true, {path}, 0});
    QueueMessageDlgAnswer(IDOK);
    Backup();
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u);
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(shown[0].text.rfind(L"Save failed. Error code: 0x", 0), 0u);
    // Code 0 would mean success, so the real error has to reach the message.
    EXPECT_NE(shown[0].text, L"Save failed. Error code: 0x0");
    // A failed backup must not change where the next one starts.
    EXPECT_EQ(g_setting.sSettingSavePath, L"/kept/");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
    // Nothing is left behind in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(folder)));
}

TEST_F(SettingBackup, CancelAppliesAndSavesNothing) {
    g_setting.bAutoSort = 0;
    vek::ui::testing::QueueFileDialogAnswer({false, {}, 0});
    CSettingDlgMain frame(nullptr);
    RunFrame(frame, {[&] {
        HWND page = PageWindow(frame, 0, 0);
        CheckDlgButton(page, IDC_CK_AUTO_SORT, BST_CHECKED);
        frame.SendMessage(WM_COMMAND, IDC_BUTTON_SAVE, 0);
        // Checked inside the step, because the OK that follows applies the page and would store
        // the tick.
        EXPECT_EQ(g_setting.bAutoSort, 0);
        EXPECT_TRUE(MessageDlgsShown().empty());
        frame.SendMessage(WM_COMMAND, IDOK, 0);
    }});
}

// A backup made with the frame's button is restored by the start-up switch's
// restore: the settings key reads back as it was backed up, and the settings
// load from it; a script that reaches outside the settings key changes nothing.
TEST_F(SettingBackup, ABackupRestoresTheSettingsItHolds) {
    const std::wstring folder = ScratchFolder(L"restore");
    const std::wstring path = folder + L"backup.reg";
    g_setting.bAutoSort = 0;
    // Quotes and backslashes have to be escaped in a script, so this path tests writing and
    // reading them back. The number below uses six different hex digits, so a swapped or dropped
    // one shows.
    g_setting.sRecentFolder = L"/films/\"quoted\" and \\back\\slashed/";
    g_setting.dwSeekValue2 = 0xABCDEF;
    g_setting.Save();
    vek::ui::testing::QueueFileDialogAnswer({true, {path}, 0});
    QueueMessageDlgAnswer(IDOK);
    Backup(); // also ticks auto-sort on the page
    ASSERT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_NE(MessageDlgsShown()[0].text.find(L"vek /restoresettings \"" + path + L"\""), std::wstring::npos)
        << "the message says how to restore";
    const auto backedUp = RegistryValues();
    ASSERT_EQ(backedUp.at(L"bAutoSort"), L"dword:00000001");

    g_setting.bAutoSort = 0;
    g_setting.sRecentFolder = L"/elsewhere/";
    g_setting.dwSeekValue2 = 7;
    g_setting.Save();
    // Makes sure the registry really differs now; otherwise the equality after the restore would
    // prove nothing.
    ASSERT_NE(RegistryValues(), backedUp);

    std::wstring message;
    ASSERT_TRUE(RestoreSettingsBackup(path, message)) << vek::text::WideToUtf8(message);
    EXPECT_NE(message.find(L"restored from"), std::wstring::npos);
    // The registry is compared before Load, which separates what the restore wrote from what the
    // settings read out of it.
    EXPECT_EQ(RegistryValues(), backedUp);
    g_setting.Load();
    EXPECT_EQ(g_setting.bAutoSort, 1);
    EXPECT_EQ(g_setting.sRecentFolder, L"/films/\"quoted\" and \\back\\slashed/");
    EXPECT_EQ(g_setting.dwSeekValue2, 0xABCDEF);

    // Scripts that are no backup of these settings: nothing is written.
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    // The first case opens with a valid settings section, and "bad data" with an extra value line
    // before its broken hex(1). Writing while reading would already have changed the key, so a
    // script must be checked to its end first. OPTIONS begins with OPTION, which catches a
    // comparison by prefix alone.
    const struct {
        const char* name;
        std::string text;
    } foreign[] = {
        {"another key", header + "[HKEY_CURRENT_USER\\Software\\QUINDLE\\VekPlayer\\OPTION]\r\n\"bAutoSort\"=dword:00000000\r\n"
                        "[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n\"x\"=dword:00000001\r\n"},
        {"a key beside it", header + "[HKEY_CURRENT_USER\\Software\\QUINDLE\\VekPlayer\\OPTIONS]\r\n\"x\"=\"y\"\r\n"},
        {"a deletion", header + "[-HKEY_CURRENT_USER\\Software\\QUINDLE\\VekPlayer\\OPTION]\r\n"},
        {"bad data", header + "[HKEY_CURRENT_USER\\Software\\QUINDLE\\VekPlayer\\OPTION]\r\n\"bAutoSort\"=dword:0\r\n"
                     "\"sRecentFolder\"=hex(1):6z,00\r\n"},
        {"no script", "bAutoSort=0\r\n"},
    };
    for (const auto& f : foreign) {
        SCOPED_TRACE(f.name);
        const std::wstring file = folder + L"foreign.reg";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the restore reads it. Binary mode keeps the bytes as given.
        std::ofstream(std::filesystem::path(file), std::ios::binary) << f.text;
        EXPECT_FALSE(RestoreSettingsBackup(file, message));
        EXPECT_NE(message.find(L"could not be restored"), std::wstring::npos);
        // Compared after every script, so the trace names the one that changed something.
        EXPECT_EQ(RegistryValues(), backedUp);
    }
    HKEY elsewhere = nullptr;
    // RegistryValues covers only the settings key, so the foreign key from the first script is
    // looked up separately.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Elsewhere", 0, KEY_READ, &elsewhere), ERROR_SUCCESS);
}

} // namespace setting_backup_test
