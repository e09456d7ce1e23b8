#pragma once
// The stock DVD Navigator over libdvdnav: plays DVD-Video from a VIDEO_TS
// folder or an optical drive, answers IDvdControl2 and IDvdInfo2, and raises
// the DVD graph events.
//
// Output. One MPEG video pin and one audio pin (AC-3, MPEG audio, LPCM or DTS,
// by the first title set's attributes), for the layer's FFmpeg decoders, and a
// "SubPicture" pin for the DVD Subpicture Mixer (DvdSubpictureMixer.h). The
// navigator reads the program stream through libdvdnav and demultiplexes it
// with the media engines' demuxer; samples carry complete frames. Subpicture
// units of the stream shown are taken from the packs as they are read (a
// stream may first appear long after the demuxer has looked at the start),
// joined into whole units and stamped on the video's clock; the colour
// table, the selected button's highlight and the subtitle state go to the
// mixer through IDvdSubpictureControl as libdvdnav reports them.
//
// Threads. While the filter is paused or running one worker thread pulls
// blocks from libdvdnav, demultiplexes them and hands the samples to a queue
// per pin (each pin delivers on its own thread). Commands (titles, chapters,
// times, menus, buttons, rate) act on libdvdnav under its lock on the caller's
// thread and then make the worker flush downstream and start a new segment.
// A jump in the stream's time stamps (a new cell or title) starts a new
// demuxer without a flush, the sample times carrying on.
//
// Not here: CSS (encrypted discs play no picture), parental control, karaoke,
// DVD text, and the subpictures' colour changes by line.

#include "platform/dshow/DvdInterfaces.h"

#include <string>

namespace vek::dshow {

// Creates the navigator (COM creation function of CLSID_DVDNavigator).
HRESULT CreateDvdNavigator(IUnknown* outer, REFIID riid, void** ppv);
// Creates an empty state object (CLSID_DvdNavigatorState); IPersistStream::Load fills it.
HRESULT CreateDvdNavigatorState(IUnknown* outer, REFIID riid, void** ppv);

// The VIDEO_TS folder that a path names: the path itself when it holds a
// "VIDEO_TS.IFO" (any case); empty otherwise.
std::string ResolveVideoTsFolder(const std::string& path);
// The first optical drive ("/dev/sr0" ...) that exists; empty when none.
std::string DefaultDvdDevice();

} // namespace vek::dshow
