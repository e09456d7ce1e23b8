#pragma once
// Helpers shared by the subtitle engine's tests.

#include "subtitle/ISubtitle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace subtitle_test {

namespace fs = std::filesystem;

// A private folder for one test's files, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path Write(const std::string& name, const std::string& bytes) const;
    std::wstring WPath(const std::string& name) const { return (path_ / name).wstring(); }

private:
    fs::path path_;
};

// The shared real-world files, or empty when they are absent.
fs::path TestData(const std::string& relative);
// Makes the GUI application object that text rendering needs (once, offscreen).
void EnsureGuiApp();
// Runs a program with arguments; its exit code (−1 when it cannot start).
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);
bool HaveTool(const std::string& name);
std::string ReadAll(const fs::path& path);

std::string Utf16Le(const std::wstring& text, bool bom);
std::string Utf16Be(const std::wstring& text, bool bom);
std::string Utf8(const std::wstring& text);
std::string Cp949(const std::wstring& text);
std::string CodePageBytes(unsigned codePage, const std::wstring& text);

// Cue lists of the shared files: start ms, end ms, text with "\n" for breaks.
struct ExpectedCue {
    long start;
    long end;
    std::string text;
};
std::vector<ExpectedCue> ReadExpected(const fs::path& tsv);

// The module as its host loads it: subtitle.so of the program folder, reached
// through its exports only.
class SubtitleModuleFile {
public:
    SubtitleModuleFile();
    ~SubtitleModuleFile();
    bool Loaded() const { return createFromFile && destroyInstance; }
    // A subtitle object of the file, or null.
    ISubtitle* Open(const fs::path& file, int forcedCodePage, int defaultCodePage) const;

    void* handle = nullptr;
    CreateFromFileFn createFromFile = nullptr;
    CreateFromStreamFn createFromStream = nullptr;
    AddStreamFn addStream = nullptr;
    DestroyInstanceFn destroyInstance = nullptr;
};

// The stand-in converter beside the test program under the converters' names,
// where the module looks for them (its host's folder). Made once and left in
// place: other processes of the same test program may be using it.
void PlaceConverters();

// The real converters do the work while the object lives (the stand-in hands
// over to them).
class RealConverters {
public:
    RealConverters();
    ~RealConverters();

private:
    std::string savedMode_;
    bool hadMode_ = false;
};

// A cue as a viewer sees it: start and end in ms, the text without marks, each
// line trimmed with its runs of blanks made one space, empty lines left out,
// lines joined by "\n" (the form of the expected lists).
struct ShownCue {
    long start;
    long end;
    std::string text;
    bool operator==(const ShownCue& o) const { return start == o.start && end == o.end && text == o.text; }
};
std::ostream& operator<<(std::ostream& out, const ShownCue& cue);
std::string PlainText(const std::wstring& markup);
// The same for a text of an expected list ("\n" written as two characters).
std::string PlainExpectedText(const std::string& text);

// Every cue of the current language that shows text, found through GetText
// alone: the cue in force changes only at cue starts, which a bisection of the
// time line finds.
// With `keepMarks` the texts are the cues' markup as the module hands it out.
std::vector<ShownCue> CueList(ISubtitle* subtitle, bool keepMarks = false);
// Runs `work` on a thread of its own and waits for it at most `bound`. Work
// that does not end in time is reported and the program leaves at once: the
// work still uses the test's objects, so it can neither be waited for nor
// left behind.
void EndsWithin(std::chrono::milliseconds bound, const std::string& what, const std::function<void()>& work);

// Compares whole lists, naming the first difference.
void ExpectSameCues(const std::vector<ShownCue>& actual, const std::vector<ShownCue>& expected,
                    const std::string& what, long tolerance = 0);

} // namespace subtitle_test
