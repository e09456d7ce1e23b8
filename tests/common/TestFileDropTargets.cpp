/*
 * These tests cover the two COM drop targets, their registration, and the shell file operations. A
 * drop is played against a target with a fake data object; its result shows up either as a message
 * posted to a hidden window, carrying a list of names, or as the arguments recorded by a script
 * started in place of the program. The DropTargetHost installed beforehand decides between the
 * two, so a test sets it before dropping. The file operation tests work on real files in scratch
 * folders and compare the return value with the m_bDone flag.
 */
#include "common/FileDropTargets.h"
#include "common/ShellFileOperation.h"

#include "platform/core/Folders.h"
#include "platform/core/Trash.h"
#include "platform/registry/Registry.h"
#include "platform/ui/WinShell.h"
#include "platform/user/UserLayer.h"

#include "UtilityTestSupport.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Names = std::list<std::wstring>;

// A data object offering dropped files (CF_HDROP), or nothing.
class DropData : public IDataObject {
public:
    // With offerFiles false, GetData refuses CF_HDROP too, which imitates dragging something other
    // than files.
    explicit DropData(std::vector<std::wstring> files, bool offerFiles = true)
        : files_(std::move(files)), offer_(offerFiles) {}
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the tests keep these objects on the stack: scope ends their
    // life, and Release must not delete them.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override {
        if (!offer_ || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        // Every call builds a new memory block. The null pUnkForRelease below hands it to the
        // receiver, which frees it with ReleaseStgMedium.
        medium->hGlobal = MakeDropFiles(files_, POINT{0, 0}, false);
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHOD(QueryGetData)(FORMATETC*) override { return E_NOTIMPL; }
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(EnumFormatEtc)(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(DUnadvise)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::vector<std::wstring> files_;
    bool offer_;
};

class FileDropTest : public utiltest::MemoryRegistryTest {
protected:
    void SetUp() override {
        utiltest::MemoryRegistryTest::SetUp();
        // A false result from SelectBackend is accepted as long as the headless backend is already
        // the active one.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless) ||
                    vek::user::ActiveBackend() == vek::user::Backend::Headless);
        ASSERT_TRUE(scratch.Ok());
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"FileDropTestMain";
        RegisterClassW(&wc);
        // HWND_MESSAGE makes a message-only window: it is never shown, but it has a queue from
        // which Posted can read what the targets send.
        main =
            CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr);
        // A program that records its arguments stands in for a new instance.
        const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                   scratch.Native("args.tmp") + "\"\nmv \"" + scratch.Native("args.tmp") +
                                   "\" \"" + scratch.Native("args") + "\"\n";
        // The script writes args.tmp and renames it only when complete, so whoever waits for
        // "args" to appear never reads a half-written list. Each argument ends with a newline.
        utiltest::WriteBytes(scratch.Native("instance"), script);
        ::chmod(scratch.Native("instance").c_str(), 0755);
        Host(false, false);
    }
    void TearDown() override {
        // The host goes first, because its callback still returns the window destroyed below. The
        // queue is emptied while the window exists, since the name lists in pending messages are
        // owned by nobody else.
        Yul::SetDropTargetHost({});
        Posted(); // frees what is left
        DestroyWindow(main);
        utiltest::MemoryRegistryTest::TearDown();
    }
    // Replaces the whole host, so settings from an earlier call do not linger. The window handle
    // is copied into the callback, so main must have been created before this is called.
    void Host(bool multiple, bool embedded) {
        Yul::DropTargetHost host;
        host.mainWindow = [w = main] { return w; };
        host.multipleInstances = [multiple] { return multiple; };
        host.startedEmbedded = embedded;
        host.programPath = scratch.Path(L"instance");
        Yul::SetDropTargetHost(host);
    }
    struct Post {
        UINT message;
        WPARAM count;
        Names names;
    };
    // Empties the window's queue and takes ownership of each list: lParam is treated as a
    // heap-allocated Names and deleted after copying. Nothing else may therefore post a message to
    // main with a different meaning in lParam. A null lParam yields an empty list.
    std::vector<Post> Posted() {
        std::vector<Post> posts;
        MSG msg{};
        while (PeekMessageW(&msg, main, 0, 0, PM_REMOVE)) {
            std::unique_ptr<Names> list(reinterpret_cast<Names*>(msg.lParam));
            posts.push_back({msg.message, msg.wParam, list ? *list : Names{}});
        }
        return posts;
    }
    // The new instance runs as a separate process, so this polls for its file, 500 times 10 ms or
    // about five seconds at most. The bytes are then cut at newlines, so an argument that itself
    // contained one would come back as two.
    std::vector<std::string> InstanceArguments() {
        for (int i = 0; i < 500 && !std::filesystem::exists(scratch.Native("args")); ++i)
            std::this_thread::sleep_for(10ms);
        const auto bytes = utiltest::ReadBytes(scratch.Native("args"));
        std::vector<std::string> lines;
        std::string line;
        for (uint8_t b : bytes) {
            if (b == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(b);
            }
        }
        return lines;
    }
    // Follows the order OLE uses: enter, over, drop. The effect is set to a wrong value before
    // each of the first two calls, so the target must write DROPEFFECT_COPY itself to pass. Drop's
    // result is left for the caller to check.
    HRESULT DropOn(IDropTarget* target, DropData& data) {
        DWORD effect = DROPEFFECT_MOVE;
        EXPECT_EQ(target->DragEnter(&data, 0, POINTL{0, 0}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
        effect = 0;
        EXPECT_EQ(target->DragOver(0, POINTL{0, 0}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
        return target->Drop(&data, 0, POINTL{0, 0}, &effect);
    }
    // The caller owns the returned reference and has to Release it.
    IDropTarget* Make(bool open) {
        void* object = nullptr;
        const HRESULT hr = open ? Yul::CFileOpen::CreateInstance(nullptr, IID_IDropTarget, &object)
                                : Yul::CFileAdd::CreateInstance(nullptr, IID_IDropTarget, &object);
        EXPECT_EQ(hr, S_OK);
        return static_cast<IDropTarget*>(object);
    }

    utiltest::Scratch scratch;
    HWND main = nullptr;
    // RegisterWindowMessageW returns the same number for the same string, so these equal the
    // identifiers the targets post if they register the same names.
    const UINT openMessage = RegisterWindowMessageW(L"WM_DROPFILE_OPEN");
    const UINT addMessage = RegisterWindowMessageW(L"WM_DROPFILE_ADD");
};

TEST_F(FileDropTest, SeveralFilesAreOpenedByThisInstance) {
    // Multiple instances are allowed here, yet three files still go to this window in a single
    // message: the number of files decides, not the setting alone.
    Host(true, false);
    IDropTarget* open = Make(true);
    DropData data({L"/m/a b.avi", L"/m/-c.mkv", L"/m/d.mp3"});
    EXPECT_EQ(DropOn(open, data), S_OK);
    const auto posts = Posted();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, openMessage);
    EXPECT_EQ(posts[0].count, 3u);
    EXPECT_EQ(posts[0].names, (Names{L"/m/a b.avi", L"/m/-c.mkv", L"/m/d.mp3"}));
    EXPECT_FALSE(std::filesystem::exists(scratch.Native("args")));
    open->Release();
}

TEST_F(FileDropTest, OneFileStartsANewInstanceWithOneArgument) {
    Host(true, false);
    IDropTarget* open = Make(true);
    // The path has spaces, quotes and a part that looks like a switch. It must arrive as one
    // argument, which fails if the command line is split or quoted wrongly on the way.
    DropData data({L"/media/my \"film\" /regassoc.avi"});
    EXPECT_EQ(DropOn(open, data), S_OK);
    EXPECT_EQ(InstanceArguments(), (std::vector<std::string>{"/media/my \"film\" /regassoc.avi"}));
    EXPECT_TRUE(Posted().empty());
    open->Release();
}

TEST_F(FileDropTest, AComStartedInstanceOrOneInstanceOnlyPostsTheFile) {
    // The first pair shows that an embedded start overrides permission for multiple instances; the
    // second shows that without that permission a single file stays here as well.
    for (const auto& [multiple, embedded] : {std::pair{true, true}, std::pair{false, false}}) {
        Host(multiple, embedded);
        IDropTarget* open = Make(true);
        DropData data({L"/m/one.avi"});
        EXPECT_EQ(DropOn(open, data), S_OK);
        const auto posts = Posted();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].message, openMessage);
        EXPECT_EQ(posts[0].names, (Names{L"/m/one.avi"}));
        open->Release();
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.Native("args")));
}

TEST_F(FileDropTest, AddTargetAndDataWithoutFiles) {
    IDropTarget* add = Make(false);
    DropData files({L"/m/x.avi", L"/m/y.avi"});
    EXPECT_EQ(DropOn(add, files), S_OK);
    DropData none({}, false);
    // A drop without files still succeeds and posts a message with a count of zero. DropOn expects
    // the copy effect here too, so the feedback during a drag does not depend on what is carried.
    EXPECT_EQ(DropOn(add, none), S_OK);
    EXPECT_EQ(add->DragLeave(), S_OK);
    const auto posts = Posted();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].message, addMessage);
    EXPECT_EQ(posts[0].names, (Names{L"/m/x.avi", L"/m/y.avi"}));
    EXPECT_EQ(posts[1].count, 0u);
    EXPECT_TRUE(posts[1].names.empty());
    // without a main window nothing is posted (and nothing leaks)
    Yul::DropTargetHost host;
    host.mainWindow = [] { return HWND{}; };
    Yul::SetDropTargetHost(host);
    EXPECT_EQ(DropOn(add, files), S_OK);
    EXPECT_TRUE(Posted().empty());
    add->Release();
    // Both creations fail and leave nothing to release: the first passes an outer object, and the
    // second asks for an interface a drop target does not offer.
    void* object = nullptr;
    EXPECT_EQ(Yul::CFileAdd::CreateInstance(reinterpret_cast<IUnknown*>(add), IID_IDropTarget, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(Yul::CFileOpen::CreateInstance(nullptr, IID_IDataObject, &object), E_NOINTERFACE);
}

TEST_F(FileDropTest, RegistrationWritesTheLocalServer) {
    ASSERT_EQ(Yul::CFileOpen::UpdateRegistry(TRUE), S_OK);
    ASSERT_EQ(Yul::CFileAdd::UpdateRegistry(TRUE), S_OK);
    wchar_t value[1024] = {};
    // RegQueryValueW takes the buffer size in bytes, not characters, and reads the default value
    // of the subkey.
    LONG size = sizeof value;
    EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT,
                             L"CLSID\\{D0F0AD6B-ECCC-401E-8E71-C4363D41399C}\\LocalServer32", value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), vek::ProgramFilePath());
    // Only one of the two classes is unregistered. The other key and the CLSID parent must
    // survive, which would fail if removal took more than the class's own branch.
    EXPECT_EQ(Yul::CFileOpen::UpdateRegistry(FALSE), S_OK);
    HKEY key = nullptr;
    EXPECT_NE(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{D0F0AD6B-ECCC-401E-8E71-C4363D41399C}", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{6B866272-0A95-4EDC-9762-56A447040416}", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(ShellFileOperation, InvalidPathCombinationsNeverRun) {
    utiltest::Scratch scratch;
    utiltest::WriteBytes(scratch.Native("a"), "a");
    utiltest::WriteBytes(scratch.Native("b"), "b");
    Yul::ShellFileOperation copy;
    copy.m_bReady = TRUE;
    copy.m_op.wFunc = FO_COPY;
    copy.m_sources = {scratch.Path(L"a"), scratch.Path(L"b")};
    // Three destinations for two sources fit neither accepted form, which is one shared folder or
    // one destination per source.
    copy.m_destinations = {scratch.Path(L"x"), scratch.Path(L"y"), scratch.Path(L"z")};
    EXPECT_EQ(copy.Execute(), 0);
    EXPECT_FALSE(copy.m_bDone);
    copy.m_destinations.clear();
    EXPECT_EQ(copy.Execute(), 0);
    EXPECT_FALSE(copy.m_bDone);
    // The FO_ codes run from 1 to 4, so 5 names no operation.
    copy.m_op.wFunc = 5;
    copy.m_destinations = {scratch.Path(L"x")};
    EXPECT_EQ(copy.Execute(), 0);
    copy.m_op.wFunc = FO_COPY;
    // The function code is valid again and there is one destination for two sources, so it is the
    // cleared m_bReady that holds Execute back.
    copy.m_bReady = FALSE;
    EXPECT_EQ(copy.Execute(), 0);
    EXPECT_FALSE(std::filesystem::exists(scratch.Native("x")));
}

TEST(ShellFileOperation, CopyRenameAndMove) {
    utiltest::Scratch scratch;
    utiltest::WriteBytes(scratch.Native("a"), "a");
    utiltest::WriteBytes(scratch.Native("b"), "b");
    ::mkdir(scratch.Native("dir").c_str(), 0700);
    Yul::ShellFileOperation copy; // many sources into one folder
    copy.m_bReady = TRUE;
    copy.m_op.wFunc = FO_COPY;
    copy.m_sources = {scratch.Path(L"a"), scratch.Path(L"b")};
    copy.m_destinations = {scratch.Path(L"dir")};
    EXPECT_EQ(copy.Execute(), 1);
    EXPECT_TRUE(copy.m_bDone);
    EXPECT_EQ(utiltest::ReadBytes(scratch.Native("dir/b")), (utiltest::Bytes{'b'}));

    Yul::ShellFileOperation rename; // pairwise
    rename.m_bReady = TRUE;
    rename.m_op.wFunc = FO_RENAME;
    // These sources still exist because the operation before was a copy, so the order of the two
    // steps matters.
    rename.m_sources = {scratch.Path(L"a"), scratch.Path(L"b")};
    rename.m_destinations = {scratch.Path(L"a2"), scratch.Path(L"b2")};
    EXPECT_EQ(rename.Execute(), 1);
    // The test never sets this flag; Execute adds it when sources and destinations are paired, so
    // that the second list is read as separate targets.
    EXPECT_TRUE(rename.m_op.fFlags & FOF_MULTIDESTFILES);
    EXPECT_TRUE(std::filesystem::exists(scratch.Native("b2")));
    EXPECT_FALSE(std::filesystem::exists(scratch.Native("b")));

    Yul::ShellFileOperation move;
    move.m_bReady = TRUE;
    move.m_op.wFunc = FO_MOVE;
    move.m_sources = {scratch.Path(L"missing")};
    move.m_destinations = {scratch.Path(L"dir")};
    // A missing source returns 0 just as an invalid combination does, but m_bDone is set: the flag
    // says that the operation was attempted, the return value whether it succeeded.
    EXPECT_EQ(move.Execute(), 0);
    EXPECT_TRUE(move.m_bDone);
}

TEST(ShellFileOperation, MoveToRecycleBin) {
    utiltest::Scratch scratch;
    EXPECT_EQ(Yul::MoveToRecycleBin(nullptr, scratch.Path(L"does not exist")), 0);
    // a file under the home trash's file system goes to the home trash
    const std::string home = vek::PathToNative(vek::HomeTrashFolder()) + "/../vek-common3-trash-test";
    // The folder sits beside the home trash rather than in the scratch folder, which may be on
    // another file system and so might not use the home trash.
    std::filesystem::create_directories(home);
    const std::string file = home + "/clip.avi";
    utiltest::WriteBytes(file, "x");
    EXPECT_EQ(Yul::MoveToRecycleBin(nullptr, vek::PathFromNative(file)), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    // With an error code argument remove_all reports failure instead of throwing, so a cleanup
    // problem does not fail the test.
    std::error_code error;
    std::filesystem::remove_all(home, error);
}

} // namespace
