#pragma once
// The desktop side of the player's file types. The registry says which
// extensions the player is registered for (their ProgIDs exist) and which it
// has taken over (the user's choice names its ProgID); this layer makes the
// desktop agree:
// - the desktop entry "vek-media.desktop" in $XDG_DATA_HOME/applications
//   opens files with "/open", has an "Enqueue" action with "/add", lists the
//   MIME types of the registered extensions (so the player is offered in
//   every "Open With" list) and is hidden from menus unless icons are shown;
// - the types of taken-over extensions get the entry as their default
//   application (through xdg-mime, else by writing
//   $XDG_CONFIG_HOME/mimeapps.list); the default they had before is kept
//   through the caller's backup store and restored when the type is given
//   back, or our line is removed when there was none;
// - extensions that shared-mime-info gives no type (or only generic ones)
//   get a type of their own from a user MIME package
//   ($XDG_DATA_HOME/mime/packages/vek-media.xml, then update-mime-database).

#include <functional>
#include <string>
#include <vector>

namespace vek::shell {

extern const char kMediaDesktopEntryName[]; // "vek-media.desktop"

struct MediaExtension {
    std::string extension; // with its dot, as the player names it (".avi")
    bool registered = false;
    bool takenOver = false;
};

struct MediaDesktopState {
    std::string program;        // the player (native path)
    std::string name;           // the entry's name (the product's display name)
    std::string comment;        // its comment (the type description), may be empty
    std::string enqueueText;    // the name of the "Enqueue" action
    bool iconsVisible = false;  // shown in menus (NoDisplay otherwise)
    bool dvdHandler = false;    // offered for video DVDs (x-content/video-dvd)
    std::vector<MediaExtension> extensions;
};

// Where the previous default application of a MIME type is kept: read gives
// false when nothing is kept; write keeps a desktop id (empty: there was none).
struct DefaultAppBackup {
    std::function<bool(const std::string& mimeType, std::string& desktopId)> read;
    std::function<void(const std::string& mimeType, const std::string& desktopId)> write;
};

// The types the entry handles for an extension: shared-mime-info's own
// non-generic types, else the player's own type "video/x-vek-<ext>".
std::vector<std::string> MediaTypesOfExtension(const std::string& extension);

// The desktop entry's text for the state.
std::string MediaDesktopEntryText(const MediaDesktopState& state);
// The user MIME package declaring the player's own types of these extensions
// (without dots); empty for none.
std::string MediaMimePackageText(const std::vector<std::string>& extensions);

// Makes the desktop agree with the state. With no registered extension the
// entry and the package are removed and every type is given back. False when
// a file could not be written or the program path is not UTF-8.
bool SyncMediaAssociations(const MediaDesktopState& state, const DefaultAppBackup& backup);

// True when the desktop's current default for every type of the extension is
// the player's entry.
bool IsMediaExtensionDefault(const std::string& extension);

} // namespace vek::shell
