#pragma once
// The built-in source "Feedmill": its class and its control interface, as
// the file graph and the thumbnail graph call them. Every value is a 32-bit
// integer; methods are counted from 0 with IUnknown's three.

#include "platform/com/Unknown.h"
#include "platform/core/Guid.h"

// {9F9A1391-B0B9-4A28-9AF8-DB123B24AFAD}
VEK_GUID(CLSID_FeedmillSource, 0x9F9A1391, 0xB0B9, 0x4A28, 0x9A, 0xF8, 0xDB, 0x12, 0x3B, 0x24, 0xAF, 0xAD);
// {52C7552F-F778-4C63-BB9B-418675F794BD}
VEK_GUID(IID_IFeedmillControl, 0x52C7552F, 0xF778, 0x4C63, 0xBB, 0x9B, 0x41, 0x86, 0x75, 0xF7, 0x94, 0xBD);

struct IFeedmillControl : public IUnknown {
    // 3: where the next seeks come from: 0 the seek bar, anything else the
    // other commands. 1 at first. Every seek lands by its own flags whatever
    // the mode: on a key frame when it asks for one (AM_SEEKING_SeekToKeyFrame;
    // the first at or after a position ahead of where playback stands, else
    // the last at or before it), else exactly on the position, the
    // frames from the key frame before it decoded and not shown - the user
    // who turned key-frame seeking off gets the frame of the spot clicked on
    // the seek bar too.
    STDMETHOD(SetSeekMode)(int mode) = 0;
    // 4: nonzero lets the first seek past the end of the file's key-frame index
    // scan the file once to complete it (formats that index while reading,
    // AVI without its index). Off at first.
    STDMETHOD(SetCachedIndexRebuilding)(int enable) = 0;
    // 5: the clockwise rotation in whole degrees (0, 90, 180, 270) of the
    // stream-th video stream of the loaded file, from its display matrix.
    // E_POINTER, E_UNEXPECTED before a file is loaded, E_INVALIDARG when there
    // is no such video stream.
    STDMETHOD(GetRotation)(int stream, int* degrees) = 0;
    // 6: nonzero leaves attached pictures (album art, covers) without an output
    // pin; taken at the next Load. Pictures are offered at first.
    STDMETHOD(SetAlbumArtDisabled)(int disable) = 0;
};
VEK_COM_INTERFACE_IID(IFeedmillControl, IID_IFeedmillControl);
