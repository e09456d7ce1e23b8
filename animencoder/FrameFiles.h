#pragma once
// The frame files the player's capture writes into the recording's folder:
// which names are frames, listing them in order, and reading one.

#include <deque>
#include <string>
#include <string_view>

extern "C" {
struct AVFrame;
}

namespace animencoder {

// The capture names its bitmaps "<title>_<play position in ms, at least 9
// characters>.bmp" or "<title>_<yyyymmdd>_<hhmmss>.<ms>.bmp" (the title may be
// empty, the extension in any case). Nothing else in the folder is a frame:
// other files are neither encoded nor deleted.
bool IsCaptureFrameName(std::wstring_view name);

// `folder` joined with a file name found in it.
std::wstring JoinFramePath(const std::wstring& folder, const std::wstring& name);

// Appends the frame files of `folder` to `queue` in name order (the order the
// capture writes them in); a folder that cannot be listed adds nothing.
void ListFrameFiles(const std::wstring& folder, std::deque<std::wstring>& queue);

enum class FrameLoad {
    Loaded,   // `picture` holds the frame
    NotReady, // no complete picture (yet): still being written, or damaged
    Gone,     // no such file, or not a regular file: not a frame to wait for
};

// Reads a bitmap file (any bit depth, bottom-up or top-down, rows padded as
// the format requires) into `picture`, which must be a fresh or unreferenced
// frame.
FrameLoad LoadFramePicture(const std::wstring& path, AVFrame* picture);

} // namespace animencoder
