#pragma once
// Shared pieces of the gallery, sheet and capture tests: media whose frames
// show their second as a colour, a scratch folder with its own trash, a
// listener that records what a maker reports, and picture comparisons.

#include "dialogs/GalleryMaker.h"
#include "platform/core/BitmapTypes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CGlobalSetting;

namespace gallerytest {

// `seconds` of 160x90 video at 10 frames per second, a key frame every
// second, every frame of second s filled with SecondColour(s); made once per
// run. Empty without ffmpeg.
std::string SecondsMedia(int seconds, int width = 160, int height = 90);
COLORREF SecondColour(int second);
bool Near(COLORREF a, COLORREF b, int tolerance);

// A fresh folder, removed at the end; the user's data folder (and so the
// trash) points into it while it lives.
struct Scratch {
    Scratch();
    ~Scratch();
    std::wstring W() const;
    // Copies the media into the folder under `name`; the copy's path.
    std::wstring CopyMedia(const std::string& media, const std::string& name) const;
    std::filesystem::path path;
    std::string oldDataHome;
    bool hadDataHome = false;
};
bool InTrash(const Scratch& scratch, const std::string& name);

// File names of a folder, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder);
GalleryMediaItem Item(const std::wstring& path);
// A grabbed frame as the engine hands it: a 32-bit time, then a bottom-up
// 24-bit DIB of one colour.
std::vector<BYTE> GrabbedFrame(int width, int height, COLORREF colour);

class Listener : public GalleryMakerListener {
public:
    void OnPrepare(int total) override;
    void OnProgress(int count, bool itemStarted) override;
    void OnFinish(int result) override;
    // True once OnFinish came (within two minutes).
    bool WaitFinish();

    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> prepares;
    std::vector<int> progress;
    int finish = -1;
    bool finished = false;
    std::function<void(int)> onProgress;
};

class MakerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // A wrapper that owns a file graph with the test's settings.
    IGraphWrapper* NewWrapper();
    std::unique_ptr<CGlobalSetting> settings;
    Listener listener;
};

} // namespace gallerytest
