// File association in a scratch home with real registry files: the registry
// rules of taking types over and giving them back, Default Programs and
// AutoPlay, the registry service's method table, and the desktop side.

#include "prefs/FileAssociation.h"
#include "tests/platform/shell/ShellTestSupport.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/ShellUtilities.h"
#include "common/RegistryFunctions.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

namespace file_association_test {

using shelltest::RunTool;

// Read below HKEY_CURRENT_USER with the extension as the value name. After a foreign choice is
// taken over, the value holds its ProgID, such as .mkv = Other.mkv.
const wchar_t kBak[] = L"SOFTWARE\\QUINDLE\\VEKPLAYER\\OPTION\\FileExtsBak";

// Keeps a missing value apart from one that is present but empty: the first gives nullopt, the
// second an empty string. The give-back tests rely on that difference, so the two must not be
// folded into one result.
std::optional<std::wstring> Read(HKEY root, const std::wstring& key, const std::wstring& name) {
    std::wstring out;
    if (!Yul::ReadRegistryString(root, key, name, out)) return std::nullopt;
    return out;
}

// Opens the key for reading and closes it again, so no handle stays behind to get in the way of a
// later delete. Any failure to open counts as absent, not just a missing key.
bool Exists(HKEY root, const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// The result is relative to HKEY_CURRENT_USER. The Progid value in this key is the per-user choice
// that the tests seed, take over and give back.
std::wstring UserChoice(const std::wstring& ext) {
    return file_assoc::ExplorerKeyOf(ext) + L"\\UserChoice";
}

// Gives each test its own home and registry, so nothing one test registers is seen by the next.
// The desktop side starts switched off, and a test that needs it turns it on itself.
class FileAssociation : public ::testing::Test {
protected:
    // The home comes first, because the hive files and settings written afterwards belong inside
    // it. RealHives is asked here and not in a constructor, where a virtual call would not reach
    // the derived fixture's answer.
    void SetUp() override {
        home.emplace();
        // Real hive files in the scratch home for the desktop cases; the
        // long registry sequences run in memory to keep the suite quick.
        vek::registry::UseMemoryBackend(!RealHives());
        InstallAssociationServices();
        SetDesktopSideEnabled(false);
        // Language 1 yields the English texts that the tests compare, such as "VEK video file".
        // Setting it for each test also undoes the switch to 0 made by the Default Programs test.
        g_setting.nSettingLanguage = 1;
    }
    // Puts the desktop switch and the registry backend back for whatever runs later in the same
    // process.
    void TearDown() override {
        SetDesktopSideEnabled(true);
        home.reset();
        vek::registry::UseMemoryBackend(false);
    }
    virtual bool RealHives() const { return false; }
    // A foreign application's ProgID, known to HKCR.
    void ForeignProgId(const std::wstring& progId) {
        Yul::RegWriteString(HKEY_CLASSES_ROOT, progId, L"", L"Other player file");
    }
    // Optional so that the home's lifetime runs from SetUp to TearDown and not with the fixture
    // object itself.
    std::optional<shelltest::ScratchHome> home;
};

// For cases that should go through registry files and not the memory backend. It changes just the
// answer that SetUp asks for; the rest of the preparation is shared.
class FileAssociationOnDisk : public FileAssociation {
protected:
    bool RealHives() const override { return true; }
};

TEST_F(FileAssociation, ListsSelectRowsBySubstring) {
    struct Case {
        std::wstring list;
        // The order is that of the table, not of the list: .rmvb yields .rm first and then .rmvb.
        std::vector<std::wstring> selected; // distinct extensions, table order
    };
    const Case cases[] = {
        {L".mkv", {L".mkv"}},
        {L".lmp4", {L".lmp4"}},
        {L".wmv", {L".wmv", L".wm"}},
        {L".m2ts", {L".m2ts", L".m2t"}},
        {L".rmvb", {L".rm", L".rmvb"}},
        {L".vek.avi.divx.ogm.mkv.ifo.3gp.k3g.mp4.m4v.lmp4.skm.dmskm.flv.swf.dmb",
         {L".vek", L".avi", L".divx", L".ifo", L".dmb", L".mp4", L".m4v", L".k3g", L".3gp", L".skm", L".dmskm",
          L".lmp4", L".mkv", L".ogm", L".swf", L".flv"}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> got;
        // The find drops an extension that was already collected, since the table may hold more
        // than one row for it, as it does for .tp.
        for (const AssociationEntry& row : BuildAssociationTable())
            if (file_assoc::IsSelected(c.list, row.extension) &&
                std::find(got.begin(), got.end(), row.extension) == got.end())
                got.push_back(row.extension);
        EXPECT_EQ(got, c.selected) << vek::PathToNative(c.list);
    }
    size_t all = 0, tp = 0;
    for (const AssociationEntry& row : BuildAssociationTable()) {
        // Adds the bool as 0 or 1. The total is of rows and not of distinct extensions, so the two
        // .tp rows each count towards the 44.
        all += file_assoc::IsSelected(L"", row.extension);
        tp += row.extension == L".tp";
    }
    EXPECT_EQ(all, 44u);
    EXPECT_EQ(tp, 2u);
    EXPECT_EQ(BuildAssociationTable()[0].description, L"VEK video file");
}

// Mode 1 adds VEK.exe under the first unused letter unless it is already listed, and mode 0
// removes it. With x.exe in a and y.exe in b, the new entry lands in c. The name is compared
// without regard to case, so an existing vek.EXE is kept as it is in mode 1 and removed in mode 0.
TEST_F(FileAssociation, OpenWithListUsesTheFirstFreeLetter) {
    struct Case {
        std::vector<std::wstring> values; // "a", "b", ... in order
        int mode;
        std::vector<std::optional<std::wstring>> after; // "a".."c" and "z"
    };
    const std::wstring key = L"Software\\Test\\OpenWithList";
    // A list with all 26 letters taken. There is no free letter for VEK.exe, so the last case
    // expects the old entries to stay, z included.
    std::vector<std::wstring> full;
    for (wchar_t c = L'a'; c <= L'z'; ++c)
        full.push_back(L"app" + std::wstring(1, c) + L".exe");
    const Case cases[] = {
        {{L"x.exe", L"y.exe"}, 1, {L"x.exe", L"y.exe", L"VEK.exe", std::nullopt}},
        {{L"x.exe", L"vek.EXE"}, 1, {L"x.exe", L"vek.EXE", std::nullopt, std::nullopt}},
        {{L"x.exe", L"vek.EXE"}, 0, {L"x.exe", std::nullopt, std::nullopt, std::nullopt}},
        {{}, 1, {L"VEK.exe", std::nullopt, std::nullopt, std::nullopt}},
        {full, 1, {L"appa.exe", L"appb.exe", L"appc.exe", L"appz.exe"}},
    };
    for (const Case& c : cases) {
        // Clears the letters of the case before, which would otherwise fill gaps. In the case
        // without values the key does not exist at the call, so the update has to create it.
        SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
        for (size_t i = 0; i < c.values.size(); ++i)
            Yul::RegWriteString(HKEY_CURRENT_USER, key, std::wstring(1, wchar_t(L'a' + i)), c.values[i]);
        UpdateOpenWithList(key, c.mode);
        // These letters pair up by index with the four slots of after. The letter is cast to char
        // for the message because a wchar_t would not print as a character in a narrow stream.
        const wchar_t letters[] = {L'a', L'b', L'c', L'z'};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Read(HKEY_CURRENT_USER, key, std::wstring(1, letters[i])), c.after[i])
                << "case with " << c.values.size() << " values, letter " << char(letters[i]);
    }
    // Values past the scan are never touched, even when they are ours.
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    // Letters a and b are unset here, so the scan ends at the first gap and does not get as far as
    // c.
    Yul::RegWriteString(HKEY_CURRENT_USER, key, L"c", L"VEK.exe");
    UpdateOpenWithList(key, 0);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, key, L"c"), L"VEK.exe");
}

// Runs one extension through three calls: taking over from a foreign owner, taking over again
// while already owner, and giving back. The last argument picks the direction, 1 to take and 0 to
// give back.
TEST_F(FileAssociation, XpRuleBacksUpForeignChoicesAndRestoresThem) {
    const std::wstring icon = L"/opt/vek/icon.dll,28";
    const std::wstring program = L"/opt/vek/vek";
    ForeignProgId(L"Other.mkv");
    Yul::RegWriteString(HKEY_CURRENT_USER, UserChoice(L".mkv"), L"Progid", L"Other.mkv");
    // Hash works as a marker. It disappears if UserChoice is deleted and created anew, and
    // survives if just Progid is rewritten.
    Yul::RegWriteString(HKEY_CURRENT_USER, UserChoice(L".mkv"), L"Hash", L"abc");
    // A choice for .mkv can sit in UserChoice and in the extension's Explorer key, but the backup
    // key has one value for .mkv. An empty choice from this second place must therefore not
    // overwrite Other.mkv.
    Yul::RegWriteString(HKEY_CURRENT_USER, file_assoc::ExplorerKeyOf(L".mkv"), L"Progid", L"");
    Yul::RegWriteString(HKEY_CLASSES_ROOT, L".mkv", L"", L"Other.mkv");

    SetExtensionOwnerXP(L".mkv", icon, program, nullptr, 1);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, UserChoice(L".mkv"), L"Progid"), L"VekPlayer.mkv");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, UserChoice(L".mkv"), L"Hash"), std::nullopt) << "the key was replaced";
    EXPECT_EQ(Read(HKEY_CURRENT_USER, file_assoc::ExplorerKeyOf(L".mkv"), L"Progid"), L"VekPlayer.mkv");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kBak, L".mkv"), L"Other.mkv") << "an empty choice writes no backup";
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".mkv", L""), L"VekPlayer.mkv");
    // The machine-wide owner has a backup of its own, kept as a named value beside the default
    // value of the extension's key. It is separate from the per-user backup checked above.
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".mkv", L"VekPlayer_bak"), L"Other.mkv");
    // Both the program and %1 are quoted, so that a path with spaces still arrives as one
    // argument.
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"VekPlayer.mkv\\shell\\open\\command", L""),
              L"\"/opt/vek/vek\" /open \"%1\"");
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"VekPlayer.mkv\\shell\\Enqueue\\Command", L""),
              L"\"/opt/vek/vek\" /add \"%1\"");
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"VekPlayer.mkv\\DefaultIcon", L""), icon);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"VekPlayer.mkv", L""), L"VEK Player media file(.mkv)");
    // The shell hands the selected files to the COM class named under DropTarget. Open and Enqueue
    // name different classes, so each verb is checked against its own.
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"VekPlayer.mkv\\shell\\open\\DropTarget", L"Clsid"),
              L"{D0F0AD6B-ECCC-401E-8E71-C4363D41399C}");
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"VekPlayer.mkv\\shell\\Enqueue\\DropTarget", L"Clsid"),
              L"{6B866272-0A95-4EDC-9762-56A447040416}");

    // Taking over again: already ours, so nothing is backed up or replaced.
    Yul::RegWriteString(HKEY_CURRENT_USER, UserChoice(L".mkv"), L"Hash", L"kept");
    Yul::RegWriteString(HKEY_CURRENT_USER, kBak, L".mkv", L"Marker");
    SetExtensionOwnerXP(L".mkv", icon, program, nullptr, 1);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, UserChoice(L".mkv"), L"Hash"), L"kept");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kBak, L".mkv"), L"Marker");
    // Puts the true backup back, because the give-back below takes the owner to restore from it.
    Yul::RegWriteString(HKEY_CURRENT_USER, kBak, L".mkv", L"Other.mkv");

    SetExtensionOwnerXP(L".mkv", icon, program, nullptr, 0);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, UserChoice(L".mkv"), L"Progid"), L"Other.mkv");
    // This value was empty before the take-over. It now receives the backed-up ProgID as well, so
    // giving back does not reproduce the earlier state exactly.
    EXPECT_EQ(Read(HKEY_CURRENT_USER, file_assoc::ExplorerKeyOf(L".mkv"), L"Progid"), L"Other.mkv");
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".mkv", L""), L"Other.mkv");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kBak, L".mkv"), L"Other.mkv") << "backups stay";
}

// Covers giving back when the per-user backup has nothing to offer: first with no earlier owner at
// all, then with one known in HKEY_CLASSES_ROOT.
TEST_F(FileAssociationOnDisk, VistaGiveBackWithoutBackupLeavesAnEmptyChoice) {
    SetExtensionOwnerVista(L".flv", L"i,33", L"/opt/vek/vek", 1);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, UserChoice(L".flv"), L"Progid"), L"VekPlayer.flv");
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kBak, L".flv"), std::nullopt);
    EXPECT_TRUE(IsExtensionAssociated(L".flv"));
    SetExtensionOwnerVista(L".flv", L"i,33", L"/opt/vek/vek", 0);
    // The value is expected to exist and be empty, which Read reports differently from a missing
    // value.
    EXPECT_EQ(Read(HKEY_CURRENT_USER, UserChoice(L".flv"), L"Progid"), L"");
    EXPECT_FALSE(IsExtensionAssociated(L".flv"));

    // With the earlier owner kept in HKCR's bak value instead.
    Yul::RegWriteString(HKEY_CLASSES_ROOT, L".mov", L"", L"Other.mov");
    SetExtensionOwnerVista(L".mov", L"i,35", L"/opt/vek/vek", 1);
    // With the choice key gone, the give-back has to create it again and fill it from the owner
    // recorded in HKEY_CLASSES_ROOT. That is why Other.mov is then expected in both places.
    SHDeleteKeyW(HKEY_CURRENT_USER, UserChoice(L".mov").c_str());
    SetExtensionOwnerVista(L".mov", L"i,35", L"/opt/vek/vek", 0);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, UserChoice(L".mov"), L"Progid"), L"Other.mov");
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".mov", L""), L"Other.mov");
}

// Seeds one foreign choice, for .avi, so that the way back can be compared for an extension that
// had an owner and for one, .mkv, that had none.
TEST_F(FileAssociation, RegisteringEverythingThroughTheServiceAndBack) {
    ForeignProgId(L"Other.avi");
    Yul::RegWriteString(HKEY_CURRENT_USER, UserChoice(L".avi"), L"Progid", L"Other.avi");
    RegisterFileAssociations(L"");
    for (const AssociationEntry& row : BuildAssociationTable()) {
        // The extension keeps its dot in the ProgID, so .avi becomes VekPlayer.avi.
        const std::wstring progId = L"VekPlayer" + row.extension;
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, row.extension, L""), progId);
        EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, progId + L"\\shell\\Enqueue\\DropTarget"));
        EXPECT_TRUE(Exists(HKEY_CURRENT_USER, file_assoc::ExplorerKeyOf(row.extension) + L"\\OpenWithProgids"));
        // The scratch registry held no such lists before, so the program's entry gets the first
        // letter.
        EXPECT_EQ(Read(HKEY_CURRENT_USER, file_assoc::ExplorerKeyOf(row.extension) + L"\\OpenWithList", L"a"),
                  L"VEK.exe");
    }
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kBak, L".avi"), L"Other.avi");
    EXPECT_TRUE(AreExtensionsAssociated(L""));
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, file_assoc::kDvdHandlerKey, L"InvokeProgID"), L"VekPlayer.DVD");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, file_assoc::kMediaHandlerKey, L"DefaultIcon"),
              file_assoc::ProgramPath() + L",0");
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"VekPlayer.DVD\\DefaultIcon", L""), file_assoc::ProgramPath());
    EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, file_assoc::kDvdEventList, L"VEKPlayDVDOnArrival").has_value());
    const std::wstring owners = ListExtensionsWithOwner();
    // The list joins the extensions in table order without removing repeats. Finding .tp once
    // before .dmb and once between .mpeg and .trp proves that both of its rows were listed.
    EXPECT_NE(owners.find(L".tp.dmb"), std::wstring::npos);
    EXPECT_NE(owners.find(L".mpeg.tp.trp"), std::wstring::npos) << ".tp stands twice";

    UnregisterFileAssociations();
    for (const AssociationEntry& row : BuildAssociationTable()) {
        EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, L"VekPlayer" + row.extension));
        EXPECT_EQ(Read(HKEY_CURRENT_USER, file_assoc::ExplorerKeyOf(row.extension) + L"\\OpenWithList", L"a"),
                  std::nullopt);
    }
    EXPECT_EQ(Read(HKEY_CURRENT_USER, UserChoice(L".avi"), L"Progid"), L"Other.avi");
    // An extension without an earlier choice ends with no Progid value here, unlike the direct
    // Vista call on .flv, which leaves an empty one.
    EXPECT_EQ(Read(HKEY_CURRENT_USER, UserChoice(L".mkv"), L"Progid"), std::nullopt);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, file_assoc::kDvdHandlerKey));
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, L"VekPlayer.MediaFile"));
    EXPECT_FALSE(AreExtensionsAssociated(L".avi"));
}

// Separates three things that are easily mixed up: being offered as a program, having visible
// entries, and owning an extension. Hiding gives .mkv back, while showing restores the entries
// without taking it over again.
TEST_F(FileAssociation, DefaultProgramsAndTheIconSwitches) {
    RegisterFileAssociations(L".mkv");
    // Switched after the file types were registered, so that LocalizedString is written in Korean
    // while the plain client name stays "VEK Player".
    g_setting.nSettingLanguage = 0;
    RegisterDefaultPrograms();
    const std::wstring client = file_assoc::kClientKey;
    // The value holds a path below HKEY_LOCAL_MACHINE, under which Windows looks up what the
    // program can handle.
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", L"VekPlayer"),
              client + L"\\Capabilities");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, client, L""), L"VEK Player");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, client, L"LocalizedString"), L"벡플레이어");
    // Just .mkv was taken over above. .m2t is listed all the same, because Capabilities states
    // what the program can open and not what it currently owns.
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, client + L"\\Capabilities\\FileAssociations", L".m2t"), L"VekPlayer.m2t");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, client + L"\\InstallInfo", L"ReinstallCommand"),
              L"\"" + file_assoc::ProgramPath() + L"\" /reinstall");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, client + L"\\shell\\open\\command", L""), file_assoc::ProgramPath());
    // Starting from -1 and passing -1 as the default keeps a missing value from looking like
    // hidden (0) or visible (1).
    int visible = -1;
    Yul::RegReadDword(HKEY_LOCAL_MACHINE, client + L"\\InstallInfo", L"IconsVisible", &visible, -1);
    EXPECT_EQ(visible, 1);

    HideAppIcons();
    Yul::RegReadDword(HKEY_LOCAL_MACHINE, client + L"\\InstallInfo", L"IconsVisible", &visible, -1);
    EXPECT_EQ(visible, 0);
    EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, L"VekPlayer.mkv")) << "hiding keeps the ProgIDs";
    EXPECT_FALSE(IsExtensionAssociated(L".mkv"));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, file_assoc::kMediaHandlerKey));
    ShowAppIcons();
    Yul::RegReadDword(HKEY_LOCAL_MACHINE, client + L"\\InstallInfo", L"IconsVisible", &visible, -1);
    EXPECT_EQ(visible, 1);
    EXPECT_FALSE(IsExtensionAssociated(L".mkv")) << "showing takes nothing over";
    // .ogv was not in the list registered at the start, so this entry shows that ShowAppIcons
    // fills the Open With lists beyond the extensions taken over earlier.
    EXPECT_EQ(Read(HKEY_CURRENT_USER, file_assoc::ExplorerKeyOf(L".ogv") + L"\\OpenWithList", L"a"), L"VEK.exe");
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, file_assoc::kMediaHandlerKey)) << "AutoPlay stays removed";

    UnregisterDefaultPrograms();
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, client));
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", L"VekPlayer"), std::nullopt);
}

// Callers reach the service by the place of each method in its table.
TEST_F(FileAssociation, RegistryServiceByMethodPosition) {
    // Held as a plain IUnknown although the service's interface is requested, so the calls below
    // depend on table positions alone. Moving a method within the interface makes this test fail
    // even if it still compiles.
    IUnknown* object = nullptr;
    // An assertion and not an expectation, because the next statement dereferences the object.
    ASSERT_EQ(CoCreateInstance(CLSID_RegistryService, nullptr, CLSCTX_ALL, IID_IRegistryService,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    // A COM object starts with the pointer to its method table. Positions count from 0, with
    // QueryInterface, AddRef and Release in 0 to 2, and each call passes the object itself as the
    // first argument.
    void** table = *reinterpret_cast<void***>(object);
    using SetStringFn = HRESULT (*)(IUnknown*, int, LPCWSTR, LPCWSTR, LPCWSTR);
    using SetDwordFn = HRESULT (*)(IUnknown*, int, LPCWSTR, LPCWSTR, DWORD);
    using DeleteKeyFn = HRESULT (*)(IUnknown*, int, LPCWSTR);
    using DeleteValueFn = HRESULT (*)(IUnknown*, int, LPCWSTR, LPCWSTR);
    using ProgIdFn = HRESULT (*)(IUnknown*, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, DWORD);
    using VerbFn = HRESULT (*)(IUnknown*, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);
    using PairFn = HRESULT (*)(IUnknown*, LPCWSTR, LPCWSTR);
    // The number after the object selects the root: the reads below find the value written with 2
    // in HKEY_LOCAL_MACHINE and the one written with 1 in HKEY_CURRENT_USER.
    EXPECT_EQ(reinterpret_cast<SetStringFn>(table[4])(object, 2, L"SOFTWARE\\T", L"s", L"text"), S_OK);
    EXPECT_EQ(reinterpret_cast<SetDwordFn>(table[7])(object, 1, L"Software\\T", L"d", 7), S_OK);
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, L"SOFTWARE\\T", L"s"), L"text");
    int d = 0;
    Yul::RegReadDword(HKEY_CURRENT_USER, L"Software\\T", L"d", &d, 0);
    EXPECT_EQ(d, 7);
    EXPECT_EQ(reinterpret_cast<DeleteValueFn>(table[16])(object, 2, L"SOFTWARE\\T", L"s"), S_OK);
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, L"SOFTWARE\\T", L"s"), std::nullopt);
    EXPECT_EQ(reinterpret_cast<DeleteKeyFn>(table[15])(object, 1, L"Software\\T"), S_OK);
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, L"Software\\T"));
    EXPECT_EQ(reinterpret_cast<DeleteKeyFn>(table[15])(object, 1, L""), E_INVALIDARG) << "never a whole hive";

    Yul::RegWriteString(HKEY_CLASSES_ROOT, L".xyz", L"", L"Old.xyz");
    // The service joins prefix and extension into the ProgID, so P and .xyz give P.xyz. The name
    // of the backup value, P_bak, is built from the same prefix.
    EXPECT_EQ(reinterpret_cast<ProgIdFn>(table[20])(object, L"P", L".xyz", L"desc", L"icon,1", L"cmd", 0), S_OK);
    EXPECT_EQ(reinterpret_cast<VerbFn>(table[21])(object, L"P", L".xyz", L"Enqueue", L"Add", L"cmd2"), S_OK);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"P.xyz\\shell\\open\\command", L""), L"cmd");
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"P.xyz\\shell\\Enqueue\\Command", L""), L"cmd2");
    EXPECT_EQ(reinterpret_cast<PairFn>(table[23])(object, L"P", L".xyz"), S_OK);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".xyz", L""), L"P.xyz");
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".xyz", L"P_bak"), L"Old.xyz");
    // Giving back comes before position 22 deletes the ProgID, so .xyz is not left pointing at a
    // key that is gone.
    EXPECT_EQ(reinterpret_cast<PairFn>(table[24])(object, L"P", L".xyz"), S_OK);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".xyz", L""), L"Old.xyz");
    EXPECT_EQ(reinterpret_cast<PairFn>(table[22])(object, L"P", L".xyz"), S_OK);
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, L"P.xyz"));
    // Balances the reference that CoCreateInstance returned.
    object->Release();
}

// Follows one MIME type from another player to this program, away again by an outside change, back
// once more, and finally to the first player.
TEST_F(FileAssociationOnDisk, TheDesktopFollowsTakeOverAndGiveBack) {
    SetDesktopSideEnabled(true);
    // The other player has to be installed and set as default before the take-over, or there would
    // be no earlier default to return to at the end.
    shelltest::InstallFakeApplication(home->dataHome(), "oldplayer.desktop", "video/x-matroska;");
    shelltest::WriteTextFile(home->configHome() + "/mimeapps.list",
                             "[Default Applications]\nvideo/x-matroska=oldplayer.desktop;\n");
    const std::string entry = home->dataHome() + "/applications/vek-media.desktop";
    std::string out;

    RegisterFileAssociations(L".mkv.k3g");
    // The same string receives the output of each query. Asserting that the tool ran keeps an old
    // answer from being compared by mistake.
    ASSERT_TRUE(RunTool({"xdg-mime", "query", "default", "video/x-matroska"}, &out));
    EXPECT_EQ(out, "vek-media.desktop");
    // .mkv uses the common Matroska type, while .k3g is looked up under a type with the program's
    // own name in it.
    ASSERT_TRUE(RunTool({"xdg-mime", "query", "default", "video/x-vek-k3g"}, &out));
    EXPECT_EQ(out, "vek-media.desktop");
    EXPECT_TRUE(RunTool({"desktop-file-validate", entry}, &out)) << out;
    EXPECT_TRUE(IsExtensionAssociated(L".mkv"));
    EXPECT_FALSE(IsExtensionAssociated(L".avi"));

    // Default Programs shows the entry in menus; hiding the icons hides it again.
    RegisterDefaultPrograms();
    EXPECT_NE(shelltest::ReadTextFile(entry).find("NoDisplay=false"), std::string::npos);

    // The user picks another player elsewhere: the start-up check notices.
    ASSERT_TRUE(RunTool({"xdg-mime", "default", "oldplayer.desktop", "video/x-matroska"}, nullptr));
    // xdg-mime changed the desktop default and not the registry, so this answer shows that the
    // check also asks the desktop.
    EXPECT_FALSE(IsExtensionAssociated(L".mkv"));
    EXPECT_FALSE(AreExtensionsAssociated(L".mkv"));
    ApplyExtensionAssociation(L".mkv");
    EXPECT_TRUE(AreExtensionsAssociated(L".mkv"));

    UnregisterFileAssociations();
    ASSERT_TRUE(RunTool({"xdg-mime", "query", "default", "video/x-matroska"}, &out));
    // oldplayer.desktop was the default before both take-overs, so it is what comes back, and the
    // program's own entry file is removed.
    EXPECT_EQ(out, "oldplayer.desktop");
    EXPECT_FALSE(std::filesystem::exists(entry));
}

} // namespace file_association_test
