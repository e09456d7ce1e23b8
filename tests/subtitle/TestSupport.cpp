/*
 * Gives the subtitle tests their shared tools: temporary folders, test data, child processes, text
 * encodings, loading of the subtitle module and comparison of cue lists. CueList rebuilds a list
 * through GetText alone, PlainText and PlainExpectedText bring both sides to one plain form, and
 * ExpectSameCues compares them. Some helpers change state of the whole process, such as
 * environment variables and the single QGuiApplication, so they should not run while other threads
 * read it.
 */
#include "TestSupport.h"

#include "platform/text/TextConv.h"

#include <QGuiApplication>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <dlfcn.h>
#include <map>
#include <random>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace subtitle_test {

TempDir::TempDir() {
    std::random_device rd;
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
    for (;;) {
        path_ = base / ("vek-subtitle-test-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false when the folder already exists, so a name taken by
        // another test leads to a new number and no folder is shared.
        if (fs::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    // With an error code remove_all does not throw on a file system error, which would end the
    // process if it left a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempDir::Write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    // Binary mode keeps the bytes as given. The file is closed when out leaves scope, so the
    // caller can hand the path to another program at once.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

fs::path TestData(const std::string& relative) {
    const char* dir = std::getenv("VEK_TESTDATA_DIR");
    fs::path base = dir ? fs::path(dir) : fs::path("/work/shared/testdata");
    const fs::path p = base / relative;
    std::error_code ec;
    // An empty path means that the data is absent, and callers have to test for it.
    return fs::exists(p, ec) ? p : fs::path();
}

void EnsureGuiApp() {
    if (QGuiApplication::instance()) return;
    // The last argument, 0, keeps a platform that the environment has already chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does. The
    // application is never deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "test_subtitle";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// Finds the program through PATH and collects its stdout and stderr together. Returns the exit
// code, or -1 when the program could not be started or was ended by a signal; if it did not start,
// output is left as it was.
int RunTool(const std::vector<std::string>& args, std::string* output) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its copy of the write end, or read would never report the end of the
    // data after the child exits.
    close(pipeFd[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Reading goes on to the end before waitpid. A child that writes more than the pipe holds
    // would otherwise block while the parent waits for its exit.
    while ((n = read(pipeFd[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(pipeFd[0]);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Utf16Le(const std::wstring& text, bool bom) {
    std::vector<uint8_t> b = vek::text::WideToUtf16Le(text);
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    out.append(b.begin(), b.end());
    return out;
}

std::string Utf16Be(const std::wstring& text, bool bom) {
    std::string le = Utf16Le(text, false);
    // Swaps the two bytes of each unit, so 41 00 becomes 00 41. The byte order mark is added
    // afterwards and so is not swapped.
    for (size_t i = 0; i + 1 < le.size(); i += 2)
        std::swap(le[i], le[i + 1]);
    return (bom ? std::string("\xFE\xFF", 2) : std::string()) + le;
}

std::string Utf8(const std::wstring& text) {
    return vek::text::WideToUtf8(text);
}
std::string Cp949(const std::wstring& text) {
    return vek::text::WideToCodePage(949, text);
}
std::string CodePageBytes(unsigned codePage, const std::wstring& text) {
    return vek::text::WideToCodePage(codePage, text);
}

std::vector<ExpectedCue> ReadExpected(const fs::path& tsv) {
    std::vector<ExpectedCue> cues;
    std::ifstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string a, b, text;
        // A line without two leading fields is skipped. The text takes the rest of the line, tabs
        // included, while start and end must be numbers, or stol throws.
        if (!std::getline(fields, a, '\t') || !std::getline(fields, b, '\t')) continue;
        std::getline(fields, text);
        cues.push_back(ExpectedCue{std::stol(a), std::stol(b), text});
    }
    return cues;
}

SubtitleModuleFile::SubtitleModuleFile() {
    const char* bin = std::getenv("VEK_BIN_DIR");
    const fs::path folder =
        bin && *bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path() / ".." / "bin";
    // If loading fails, the constructor returns before the lookups; Open therefore tests
    // createFromFile before it calls it.
    handle = dlopen((folder / "subtitle.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    createFromFile = reinterpret_cast<CreateFromFileFn>(dlsym(handle, "CreateFromFile"));
    createFromStream = reinterpret_cast<CreateFromStreamFn>(dlsym(handle, "CreateFromStream"));
    addStream = reinterpret_cast<AddStreamFn>(dlsym(handle, "AddStream"));
    destroyInstance = reinterpret_cast<DestroyInstanceFn>(dlsym(handle, "DestroyInstance"));
}

SubtitleModuleFile::~SubtitleModuleFile() {
    // The module's functions and the code of the objects it made go away here, so subtitles opened
    // through it must be destroyed first.
    if (handle) dlclose(handle);
}

ISubtitle* SubtitleModuleFile::Open(const fs::path& file, int forcedCodePage, int defaultCodePage) const {
    const int codePages[2] = {forcedCodePage, defaultCodePage};
    ISubtitle* subtitle = nullptr;
    if (!createFromFile || !createFromFile(file.wstring().c_str(), codePages, 0xFFFFFF, &subtitle))
        return nullptr;
    return subtitle;
}

void PlaceConverters() {
    const fs::path host = fs::read_symlink("/proc/self/exe").parent_path();
    for (const char* name : {"quillconv", "tesselink"}) {
        std::error_code ec;
        // A link that already points to the fake converter is left alone; anything else under that
        // name is replaced.
        if (fs::is_symlink(host / name, ec) &&
            fs::read_symlink(host / name, ec) == fs::path(VEK_FAKE_CONVERTER))
            continue;
        fs::remove(host / name, ec);
        fs::create_symlink(VEK_FAKE_CONVERTER, host / name, ec); // another process may have been quicker
    }
}

RealConverters::RealConverters() {
    PlaceConverters();
    // Remembers whether the variable was set at all, so that the destructor can tell an unset
    // variable from an empty one and put back the same state.
    if (const char* mode = std::getenv("VEK_FAKECONV_MODE")) {
        hadMode_ = true;
        savedMode_ = mode;
    }
    setenv("VEK_FAKECONV_MODE", "real", 1);
}

RealConverters::~RealConverters() {
    if (hadMode_)
        setenv("VEK_FAKECONV_MODE", savedMode_.c_str(), 1);
    else
        unsetenv("VEK_FAKECONV_MODE");
}

void EndsWithin(std::chrono::milliseconds bound, const std::string& what, const std::function<void()>& work) {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread worker([&] {
        work();
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        changed.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    if (!changed.wait_for(guard, bound, [&] { return done; })) {
        std::fprintf(stderr, "%s: still working after %lld ms\n", what.c_str(),
                     static_cast<long long>(bound.count()));
        ADD_FAILURE() << what << ": still working after " << bound.count() << " ms";
        std::fflush(nullptr);
        // A running thread cannot be stopped from outside, and it still refers to locals of this
        // function, so returning is not possible. _Exit skips destructors and stdio cleanup, hence
        // the flush just before.
        std::_Exit(1);
    }
    guard.unlock();
    worker.join();
}

std::ostream& operator<<(std::ostream& out, const ShownCue& cue) {
    return out << cue.start << ".." << cue.end << " \"" << cue.text << "\"";
}

namespace {
// Trims each line, shrinks runs of blanks to one space, drops empty lines and joins the rest with
// a backslash and an n. Lines " a  b " and " c" become a b\nc.
std::string JoinTrimmedLines(const std::wstring& text) {
    std::wstring out, line;
    auto flush = [&] {
        std::wstring trimmed;
        bool blank = false;
        for (wchar_t c : line) {
            const bool space = c == L' ' || c == L'\t' || c == L'\r' || c == 0xA0;
            if (space) {
                // Set only once something has been kept, so leading blanks vanish. The space is
                // written only before a next character, so trailing blanks vanish too.
                blank = !trimmed.empty();
                continue;
            }
            if (blank) trimmed.push_back(L' ');
            blank = false;
            trimmed.push_back(c);
        }
        if (!trimmed.empty()) {
            if (!out.empty()) out += L"\\n";
            out += trimmed;
        }
        line.clear();
    };
    for (wchar_t c : text) {
        if (c == L'\n')
            flush();
        else
            line.push_back(c);
    }
    // The last line has no line feed after it to trigger this.
    flush();
    return vek::text::WideToUtf8(out);
}
} // namespace

std::string PlainText(const std::wstring& markup) {
    std::wstring out;
    for (size_t i = 0; i < markup.size(); ++i) {
        if (markup.compare(i, 2, L"@@") == 0 && i + 2 < markup.size()) {
            // The loop adds one more, so 8 passes the nine characters of a mark like @@^ff0000 and
            // 2 the three of one like @@/.
            i += markup[i + 2] == L'^' ? 8 : 2;
            continue;
        }
        out.push_back(markup[i]);
    }
    return JoinTrimmedLines(out);
}

std::string PlainExpectedText(const std::string& text) {
    std::wstring wide = vek::text::Utf8ToWide(text);
    std::wstring out;
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide.compare(i, 2, L"\\n") == 0) {
            out.push_back(L'\n');
            ++i;
        } else {
            out.push_back(wide[i]);
        }
    }
    return JoinTrimmedLines(out);
}

// Finds the cues by bisection over time: a span whose ends report different starts is halved until
// the change is pinned down, and each start found is then queried for its text and end.
std::vector<ShownCue> CueList(ISubtitle* subtitle, bool keepMarks) {
    struct Found {
        int64_t start, stop;
        std::wstring text;
    };
    auto probe = [&](int64_t t) {
        wchar_t* text = nullptr;
        // These values remain when GetText sets no times, and they serve below as "no cue" and "no
        // end".
        int64_t start = INT64_MAX, stop = INT64_MAX;
        subtitle->GetText(t, &text, &start, &stop);
        return Found{start, stop, text ? text : L""};
    };
    // The cue in force at t is the one with the latest start at or before t (or the
    // first cue before it): it changes only where a cue starts.
    std::map<int64_t, bool> starts;
    const int64_t lo = -100000LL * 10000000, hi = 1000000LL * 10000000;
    struct Span {
        int64_t a, sa, b, sb;
    };
    const Found first = probe(lo), last = probe(hi);
    starts[first.start] = true;
    starts[last.start] = true;
    std::vector<Span> spans{{lo, first.start, hi, last.start}};
    while (!spans.empty()) {
        const Span s = spans.back();
        spans.pop_back();
        if (s.sa == s.sb) continue;
        // Two neighbouring times cannot be halved any further, so the change lies at the later
        // one.
        if (s.b - s.a <= 1) {
            starts[probe(s.b).start] = true;
            continue;
        }
        const int64_t mid = s.a + (s.b - s.a) / 2;
        const int64_t sm = probe(mid).start;
        starts[sm] = true;
        spans.push_back({s.a, s.sa, mid, sm});
        spans.push_back({mid, sm, s.b, s.sb});
    }
    std::vector<ShownCue> cues;
    for (const auto& [start, unused] : starts) {
        if (start == INT64_MAX) continue;
        const Found f = probe(start);
        if (f.start != start) continue;
        const std::string plain = PlainText(f.text);
        if (plain.empty()) continue;
        // Goes from 100 ns units to milliseconds, so 15000000 becomes 1500. An end of -1 stands
        // for none given.
        cues.push_back(ShownCue{static_cast<long>(f.start / 10000),
                                f.stop == INT64_MAX ? -1 : static_cast<long>(f.stop / 10000),
                                keepMarks ? vek::text::WideToUtf8(f.text) : plain});
    }
    return cues;
}

void ExpectSameCues(const std::vector<ShownCue>& actual, const std::vector<ShownCue>& expected,
                    const std::string& what, long tolerance) {
    // Running to the longer length lets a missing or an extra cue at the end be reported. Only the
    // first difference is reported, since one lost cue would shift all that follow.
    const size_t n = std::max(actual.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
        if (i >= actual.size()) {
            ADD_FAILURE() << what << ": cue " << i << " missing, expected " << expected[i];
            return;
        }
        if (i >= expected.size()) {
            ADD_FAILURE() << what << ": cue " << i << " is extra: " << actual[i];
            return;
        }
        const ShownCue& a = actual[i];
        const ShownCue& e = expected[i];
        // A negative expected end matches whatever end the cue has. The tolerance applies to times
        // only; the text must be equal.
        const bool same = std::labs(a.start - e.start) <= tolerance &&
                          (e.end < 0 || std::labs(a.end - e.end) <= tolerance) && a.text == e.text;
        if (!same) {
            ADD_FAILURE() << what << ": cue " << i << " is " << a << ", expected " << e << " ("
                          << actual.size() << " cues, expected " << expected.size() << ")";
            return;
        }
    }
}

} // namespace subtitle_test
