#pragma once
// One ASS/SSA track drawn through libass: the library, its renderer and track,
// and the faces already handed to the library.

#include "subtitle/CueStore.h"
#include "subtitle/SubtitleTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct ass_library;
struct ass_renderer;
struct ass_track;
struct ass_image;

namespace vek::subtitle {

// Composes libass's image lists into a frame-sized premultiplied BGRA picture,
// each image blended straight in. Given the picture it composed last (same
// buffer, same size), it clears only the spans of rows the last list drew.
class AssCompositor {
public:
    bool Compose(const ass_image* images, FrameSize frame, uint8_t* picture);
    // Whether `picture` is the one composed last, at this size.
    bool Drew(const uint8_t* picture, FrameSize frame) const {
        return picture && picture == last_ && frame.width == lastWidth_ && frame.height == lastHeight_;
    }
    // The next picture is cleared whole.
    void Forget() { last_ = nullptr; }

private:
    struct Span {
        int begin = 0;
        int end = 0;
    };
    const uint8_t* last_ = nullptr;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    std::vector<Span> spans_;
};

class AssTrackRenderer {
public:
    // Throws the integer −1 when libass cannot be set up.
    AssTrackRenderer();
    ~AssTrackRenderer();
    AssTrackRenderer(const AssTrackRenderer&) = delete;
    AssTrackRenderer& operator=(const AssTrackRenderer&) = delete;

    // updateMode: 1 always reload the renderer's fonts, 0 never, −1 only when data was added now.
    bool AddFont(const std::wstring& face, bool bold, bool italic, int updateMode);
    bool LoadFile(const std::wstring& path, int codePage);
    // The same on a file's bytes already read.
    bool LoadBytes(const uint8_t* bytes, size_t size, int codePage);
    LanguageTable BuildCues() const;
    bool CreateTrackFromCodecPrivate(const void* data, int size);
    bool FeedSample(const char* data, int size, int64_t startMs, int64_t durationMs);
    // time in 100-ns units (sync offset included). `stop` = 0xFFFFFFFF on entry asks
    // for the duration (ms) of the event nearest in time. Results as RenderResult.
    // `bits` may hold the picture this renderer gave last: it is drawn again in
    // place when the frame size is the same. `bits` is untouched unless 0 is returned.
    int RenderFrame(int64_t time, FrameSize frame, std::unique_ptr<uint8_t[]>& bits, int64_t& stop);

    bool HasTrack() const { return track_ != nullptr; }
    int EventCount() const;

    // The most events a track keeps on screen at once. libass lays out every
    // event shown at a time and fits each against the others, so a script
    // that shows thousands at once would hold every picture for minutes; no
    // screen has room for more than this many, and the events that would come
    // beyond it (the latest to start) are dropped when the track is read.
    static constexpr int kMaxShownEvents = 500;
    // Drops those events; a stream's track calls it after each batch it feeds.
    void LimitShownEvents();
    const std::set<std::wstring>& RegisteredFaces() const { return registeredFaces_; }

private:
    void RegisterTrackStyles();

    std::set<std::wstring> registeredFaces_;
    ass_library* library_ = nullptr;
    ass_renderer* renderer_ = nullptr;
    ass_track* track_ = nullptr;
    AssCompositor compositor_;
};

// Text made for libass: per-style code pages for files whose dialogue mixes
// encodings (exposed for tests).
std::string NormaliseToUtf8(ass_library* library, const std::string& text, int codePage);
std::vector<std::string> SplitLines(const std::string& text);
// Appends the text after the last comma of each dialogue line to the first style
// (in name order) whose name the line holds.
void CollectDialogueTextByStyle(std::map<std::string, std::string>& table,
                                const std::vector<std::string>& lines);
// The line converted from `codePage` to UTF-8 in place.
bool ConvertLineToUtf8(UINT codePage, std::string& line);

// Composes libass's image list into a frame-sized premultiplied BGRA picture
// cleared first.
bool ComposeAssImages(const ass_image* images, FrameSize frame, uint8_t* picture);

} // namespace vek::subtitle
