#pragma once
// The subtitle object of the subtitle module, as the video decoder module uses
// it: the filter asks it for a picture of the cue at each frame time and hands
// that picture to the chain's subtitle layer. Objects are made and destroyed by
// the subtitle module only (its DestroyInstance export).

#include "filters/yvf/DibTypes.h"

#include <cstdint>

struct SubtitleLanguageEntry {
    int32_t id;
    wchar_t name[128];
};

struct SubtitleTrackEntry {
    int32_t id;
    wchar_t name[128];
    wchar_t language[128];
};

// The style record handed to a subtitle object.
struct SubtitleRenderStyle {
    wchar_t face[256];
    int32_t size;
    int32_t flags; // bit 0 bold, bit 1 italic
    int32_t charSpacing;
    int32_t lineSpacing;
    int32_t shadowDepth;
    float outlineWidth;
    uint32_t colours[3]; // ARGB of text, outline and shadow
    int32_t reserved;
    int32_t blur;
};

// Results of ISubtitle::Render.
enum RenderResult : int {
    RenderNewPicture = 0, // header and bits describe a new 32-bit top-down picture
    RenderNothing = 1,    // nothing to show at that time
    RenderUnchanged = 2,  // the picture handed out last is still right
    RenderNoCue = 3,      // no cue any more, or not ready
};

class ISubtitle {
public:
    virtual bool SetSyncOffset(int64_t offset) = 0;
    virtual int64_t GetSyncOffset() = 0;
    virtual bool GetLanguages(int* count, SubtitleLanguageEntry* entries) = 0;
    virtual bool GetTracks(int* count, SubtitleTrackEntry* entries) = 0;
    virtual bool SelectLanguage(int id) = 0;
    virtual SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) = 0;
    virtual int GetKind() = 0; // 0 bitmap, 1 text, 2 ASS/SSA
    virtual bool GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) = 0;
    // Times in 100-ns units; the bits stay owned by the object until its next Render.
    virtual int Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
                       float scale) = 0;
    virtual bool SetFrameSize(int width, int height) = 0;
    virtual bool SetStyle(const SubtitleRenderStyle* style) = 0;
    virtual bool SetCentered(const int* centred) = 0;
    virtual int64_t GetAdjacentCueTime(int direction, int64_t time, int kind) = 0;

protected:
    // Destroyed only through the module that made it.
    virtual ~ISubtitle() = default;
};
