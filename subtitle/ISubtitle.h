#pragma once
// The subtitle module's face: the four exports and the ISubtitle object they
// hand out. Everything a holder does with a subtitle goes through the fourteen
// slots below, in this order; an object lives until DestroyInstance.
//
// Times are signed counts of 100 ns; INT64_MAX means "no time". Wide texts are
// the program's wchar_t, so the records are larger than their 16-bit-character
// originals (a name of 128 characters takes 512 bytes here).

#include "platform/core/WinTypes.h"

#include <cstdint>

struct BITMAPINFOHEADER;
struct ISubtitleStream;

struct SubtitleLanguageEntry {
    int id;
    wchar_t name[128]; // NUL-terminated
};

struct SubtitleTrackEntry {
    int id;
    wchar_t name[128];
    wchar_t language[128];
};

// Drawing style of text subtitles, copied by SetStyle. All zero until then.
struct SubtitleRenderStyle {
    wchar_t face[256];   // font face, NUL-terminated
    int size;            // pixels
    int flags;           // bit 0 bold, bit 1 italic
    int charSpacing;     // percent of the size
    int lineSpacing;     // percent of the font height
    int shadowDepth;     // pixels
    float outlineWidth;  // pixels
    uint32_t colours[3]; // ARGB of text, outline, shadow
    int reserved;        // 0
    int blur;            // nonzero: soften the picture
};

// Results of Render.
enum RenderResult : int {
    RenderNewPicture = 0, // a new picture is handed out
    RenderNothing = 1,    // nothing to show at this time
    RenderUnchanged = 2,  // the last picture is still right (ASS/SSA only)
    RenderFinished = 3,   // no cue any more, or the current language does not exist
};

// Kinds (GetKind).
enum SubtitleKind : int {
    SubtitleKindBitmap = 0, // VobSub
    SubtitleKindText = 1,
    SubtitleKindAss = 2,
};

struct ISubtitle {
    virtual bool SetSyncOffset(int64_t offset) = 0;                                        // 0
    virtual int64_t GetSyncOffset() = 0;                                                   // 1
    virtual bool GetLanguages(int* count, SubtitleLanguageEntry* entries) = 0;             // 2
    virtual bool GetTracks(int* count, SubtitleTrackEntry* entries) = 0;                   // 3
    virtual bool SelectLanguage(int id) = 0;                                               // 4
    virtual SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) = 0;     // 5
    virtual int GetKind() = 0;                                                             // 6
    virtual bool GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) = 0; // 7
    // The picture: 32 bits per pixel, bytes B, G, R, A, premultiplied, rows top-down,
    // stride width × 4. It stays the object's, valid until the next Render.
    virtual int Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
                       float scale) = 0;                         // 8
    virtual bool SetFrameSize(int width, int height) = 0;        // 9
    virtual bool SetStyle(const SubtitleRenderStyle* style) = 0; // 10
    virtual bool SetCentered(const int* centred) = 0;            // 11
    // direction 0 next, 1 previous; kind is the caller's copy of GetKind().
    virtual int64_t GetAdjacentCueTime(int direction, int64_t time, int kind) = 0; // 12
    // Destroys the object; bit 0 of flags frees its memory too. DestroyInstance calls it.
    virtual ISubtitle* DeletingDestructor(unsigned flags) = 0; // 13

protected:
    ~ISubtitle() = default; // only DestroyInstance ends an object
};

// The exports, by name, with C linkage.
extern "C" {
using CreateFromFileFn = BOOL (*)(const wchar_t* path, const int codePages[2], int defaultColour,
                                  ISubtitle** out);
using CreateFromStreamFn = BOOL (*)(ISubtitleStream** streams, int count, ISubtitle** out);
using AddStreamFn = BOOL (*)(ISubtitleStream** streams, int count, ISubtitle* subtitle);
using DestroyInstanceFn = void (*)(ISubtitle* subtitle);
}
