// The module as its host sees it: loaded by name, reached only through its four
// exports and the ISubtitle slots.
#include "subtitle/ISubtitle.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

using namespace subtitle_test;

namespace {
// Loads the module as its host would and keeps its exports as plain function pointers. They point
// into the mapping that handle keeps open, so each instance has to be destroyed before this object
// goes out of scope.
struct Module {
    void* handle = nullptr;
    CreateFromFileFn createFromFile = nullptr;
    CreateFromStreamFn createFromStream = nullptr;
    AddStreamFn addStream = nullptr;
    DestroyInstanceFn destroyInstance = nullptr;
    Module() {
        // Without the variable the folder is found from the running executable, not the working
        // directory: a test in /a/tests looks in /a/tests/../bin.
        const char* bin = std::getenv("VEK_BIN_DIR");
        const std::string folder =
            bin ? std::string(bin)
                : (fs::read_symlink("/proc/self/exe").parent_path() / ".." / "bin").string();
        const std::string path = folder + "/subtitle.so";
        // RTLD_NOW resolves undefined functions at load, so an unresolved one fails here and not
        // at its first call. On failure the pointers stay null and the test prints dlerror.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        createFromFile = reinterpret_cast<CreateFromFileFn>(dlsym(handle, "CreateFromFile"));
        createFromStream = reinterpret_cast<CreateFromStreamFn>(dlsym(handle, "CreateFromStream"));
        addStream = reinterpret_cast<AddStreamFn>(dlsym(handle, "AddStream"));
        destroyInstance = reinterpret_cast<DestroyInstanceFn>(dlsym(handle, "DestroyInstance"));
    }
    ~Module() {
        if (handle) dlclose(handle);
    }
};
} // namespace

TEST(SubtitleModule, ExportsAndSlots) {
    Module m;
    ASSERT_TRUE(m.handle) << dlerror();
    ASSERT_TRUE(m.createFromFile && m.createFromStream && m.addStream && m.destroyInstance);
    // This is the mangled name of a SubtitleImpl destructor. A C++ internal must not be found by
    // name beside the four exports.
    EXPECT_EQ(dlsym(m.handle, "_ZN3vek8subtitle12SubtitleImplD2Ev"), nullptr);

    TempDir dir;
    const auto path =
        dir.Write("a.smi", "<SAMI><BODY><SYNC Start=1000><P Class=KRCC>\xEC\x95\x88\xEB\x85\x95\n"
                           "<SYNC Start=3000><P Class=KRCC>&nbsp;\n</BODY></SAMI>\n");
    const int codePages[2] = {65001, 949};
    // A made-up address that is never dereferenced. Unlike a null start value, it tells an out
    // parameter left alone from one that was set to null.
    ISubtitle* sub = reinterpret_cast<ISubtitle*>(0x1234);
    EXPECT_FALSE(m.createFromFile(dir.WPath("missing.smi").c_str(), codePages, -1, &sub));
    EXPECT_EQ(sub, reinterpret_cast<ISubtitle*>(0x1234)); // untouched on failure
    ASSERT_TRUE(m.createFromFile(path.wstring().c_str(), codePages, -1, &sub));
    EXPECT_EQ(sub->GetKind(), 1);
    // 1042 is the Windows id of Korean. The document has no STYLE block to declare a language, yet
    // its KRCC class must be selectable under that id.
    EXPECT_TRUE(sub->SelectLanguage(1042));
    wchar_t* text = nullptr;
    int64_t start = 0, stop = 0;
    // Times are in units of 100 ns: 20000000 is 2 s, inside the cue that runs from 1000 to 3000
    // ms, so stop is 30000000.
    ASSERT_TRUE(sub->GetText(20000000, &text, &start, &stop));
    EXPECT_EQ(std::wstring(text), L"\uC548\uB155"); // the source's line end is no line break
    EXPECT_EQ(stop, 30000000);
    EXPECT_TRUE(sub->SetSyncOffset(5));
    EXPECT_EQ(sub->GetSyncOffset(), 5);
    EXPECT_TRUE(sub->SetFrameSize(640, 360));
    SubtitleRenderStyle style{};
    EXPECT_TRUE(sub->SetStyle(&style));
    int centred = 1;
    EXPECT_TRUE(sub->SetCentered(&centred));
    // The header is the caller's, zeroed and 40 bytes long; the picture comes back through bits,
    // which the test does not free.
    BITMAPINFOHEADER* header = static_cast<BITMAPINFOHEADER*>(std::calloc(1, 40));
    void* bits = nullptr;
    EXPECT_EQ(sub->Render(20000000, header, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
    EXPECT_TRUE(bits);
    std::free(header);
    // The offset of 5 set above is taken off the cue's start: 1000 ms is 10000000 units, less 5.
    EXPECT_EQ(sub->GetAdjacentCueTime(0, 0, 1), 10000000 - 5);
    SubtitleLanguageEntry current{};
    EXPECT_EQ(sub->GetCurrentLanguage(&current), &current);
    EXPECT_EQ(current.id, 1042);
    int count = 0;
    // A null array asks for the number of languages only.
    EXPECT_TRUE(sub->GetLanguages(&count, nullptr));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(m.addStream(nullptr, 0, sub)); // a file subtitle takes no streams
    m.destroyInstance(sub);

    // A stream subtitle may start without a stream. With nothing to draw, Render must answer
    // RenderFinished although header and bits are null.
    ISubtitle* streams = nullptr;
    ASSERT_TRUE(m.createFromStream(nullptr, 0, &streams));
    EXPECT_TRUE(m.addStream(nullptr, 0, streams));
    EXPECT_EQ(streams->Render(0, nullptr, nullptr, nullptr, nullptr, 1.0f), RenderFinished);
    m.destroyInstance(streams);
    // Destroying null must simply return; a crash is the only way this line can fail.
    m.destroyInstance(nullptr);
}

// The module needs OpenCV only for the blur, which lives in a module of its own
// that the renderer opens at the first blurred cue: loading the subtitle module
// maps neither OpenCV nor the numeric libraries OpenCV brings.
TEST(SubtitleModule, OpenCvOnlyThroughTheBlurModule) {
    const char* bin = std::getenv("VEK_BIN_DIR");
    const fs::path folder = bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path() / ".." / "bin";
    // Returns the names in the object's NEEDED entries, separated by blanks. These are its direct
    // dependencies only, not what those libraries load in turn. If the command cannot run, the
    // result is empty, which is why the test first looks for a library that must be there.
    auto needed = [](const fs::path& object) {
        std::string out;
        const std::string command = "readelf -d '" + object.string() + "'";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            pclose(pipe);
        }
        std::string names;
        // An entry reads like "(NEEDED) Shared library: [libass.so]", and the text between the
        // brackets after each marker is taken.
        for (size_t at = out.find("(NEEDED)"); at != std::string::npos; at = out.find("(NEEDED)", at + 1)) {
            const size_t open = out.find('[', at), close = out.find(']', open);
            if (open != std::string::npos && close != std::string::npos)
                names += out.substr(open + 1, close - open - 1) + " ";
        }
        return names;
    };
    const std::string module = needed(folder / "subtitle.so");
    ASSERT_NE(module.find("libass"), std::string::npos) << module; // readelf read it
    EXPECT_EQ(module.find("libopencv"), std::string::npos) << module;
    const std::string blur = needed(folder / "subtitle_blur.so");
    EXPECT_NE(blur.find("libopencv_imgproc"), std::string::npos) << blur;
}
