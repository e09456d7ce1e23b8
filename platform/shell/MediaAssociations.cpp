/*
 * Turns a list of extensions, each flagged as registered or taken over, into the files a
 * freedesktop system reads: a MIME package, a desktop entry and default-application lines in the
 * user's list. SyncMediaAssociations drives the work in a fixed order, package, entry, then
 * defaults, because each step names something the step before it has put in place.
 * MediaTypesOfExtension is the mapping shared by the entry, the defaults and the query, so they
 * agree on which types an extension stands for. The desktop's own tools are started as helpers,
 * and their outcome does not enter the result.
 */
#include "platform/shell/MediaAssociations.h"

#include "platform/shell/DesktopFiles.h"

#include "platform/core/Files.h"
#include "platform/core/Folders.h"

#include <algorithm>
#include <set>

namespace vek::shell {

const char kMediaDesktopEntryName[] = "vek-media.desktop";

namespace media_assoc {

const char kOwnTypePrefix[] = "video/x-vek-";
const char kPackageName[] = "vek-media.xml";
const char kDvdContentType[] = "x-content/video-dvd";

// Removes one leading dot and lowers ASCII letters only, without regard to the locale: ".AVI"
// becomes "avi", while "..avi" keeps its second dot.
std::string WithoutDot(const std::string& extension) {
    std::string out = extension;
    if (!out.empty() && out[0] == '.') out.erase(0, 1);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsOwnType(const std::string& type) {
    // sizeof counts the terminating zero, hence the -1. A type shorter than the prefix compares
    // unequal, so it needs no length check.
    return type.compare(0, sizeof(kOwnTypePrefix) - 1, kOwnTypePrefix) == 0;
}

// Only letters and digits make a type name and a glob that need no quoting.
bool IsPlainExtension(const std::string& extension) {
    // An empty extension would give a type that is nothing but the prefix, and the glob "*.".
    if (extension.empty()) return false;
    for (char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::string MimeFolder() {
    return vek::PathToNative(vek::UserDataFolder()) + "/mime";
}

void AddUnique(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

} // namespace media_assoc

std::vector<std::string> MediaTypesOfExtension(const std::string& extension) {
    const std::string ext = media_assoc::WithoutDot(extension);
    std::vector<std::string> types;
    // Our own types are filtered out so that the answer does not depend on whether our package is
    // already installed.
    for (const std::string& type : MimeTypesOfExtension(ext))
        if (!media_assoc::IsOwnType(type)) types.push_back(type);
    // With no other type known, ".xyz" yields "video/x-vek-xyz". An unknown extension that is not
    // plain, such as "a-b", yields an empty list, which callers must expect.
    if (types.empty() && media_assoc::IsPlainExtension(ext)) types.push_back(media_assoc::kOwnTypePrefix + ext);
    return types;
}

std::string MediaDesktopEntryText(const MediaDesktopState& state) {
    std::vector<std::string> types;
    for (const MediaExtension& e : state.extensions)
        if (e.registered)
            for (const std::string& type : MediaTypesOfExtension(e.extension))
                media_assoc::AddUnique(types, type);
    if (state.dvdHandler) media_assoc::AddUnique(types, media_assoc::kDvdContentType);
    std::string mimeTypes;
    // Every item ends with a semicolon, the last one too, as desktop entry lists are written.
    for (const std::string& type : types)
        mimeTypes += type + ";";
    // Two layers apply here: the program is quoted as an Exec argument first, and the whole
    // command line is then escaped as a desktop value below. Swapping them would leave the quoting
    // itself unescaped.
    const std::string program = QuoteExecArgument(state.program);
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=" +
                       EscapeDesktopValue(state.name.empty() ? std::string("VEK Player") : state.name) + "\n";
    if (!state.comment.empty()) text += "Comment=" + EscapeDesktopValue(state.comment) + "\n";
    text += "Exec=" + EscapeDesktopValue(program + " /open %f") + "\n";
    text += "Terminal=false\n";
    // The flag is inverted. NoDisplay only keeps the entry out of menus; its MIME types still
    // count.
    text += std::string("NoDisplay=") + (state.iconsVisible ? "false" : "true") + "\n";
    text += "Categories=AudioVideo;Player;Video;\n";
    text += "MimeType=" + mimeTypes + "\n";
    // The name listed here must match the "Desktop Action" group below, or the action is not
    // found.
    text += "Actions=Enqueue;\n\n";
    text += "[Desktop Action Enqueue]\n";
    text += "Name=" + EscapeDesktopValue(state.enqueueText.empty() ? std::string("Enqueue") : state.enqueueText) +
            "\n";
    text += "Exec=" + EscapeDesktopValue(program + " /add %f") + "\n";
    return text;
}

// The extensions go into the XML unescaped, so they must be plain ones; the sync passes only those
// that IsPlainExtension accepts.
std::string MediaMimePackageText(const std::vector<std::string>& extensions) {
    if (extensions.empty()) return {};
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const std::string& ext : extensions) {
        text += "  <mime-type type=\"" + std::string(media_assoc::kOwnTypePrefix) + ext + "\">\n";
        text += "    <comment>" + ext + " video</comment>\n";
        text += "    <sub-class-of type=\"application/octet-stream\"/>\n";
        text += "    <glob pattern=\"*." + ext + "\"/>\n";
        text += "  </mime-type>\n";
    }
    text += "</mime-info>\n";
    return text;
}

bool SyncMediaAssociations(const MediaDesktopState& state, const DefaultAppBackup& backup) {
    // Checked before anything is touched, so a refused program path leaves the files as they were.
    if (!IsValidUtf8(state.program) || state.program.empty()) return false;
    // The steps below put "&& ok" last, so each still runs after an earlier failure and the
    // failure is remembered.
    bool ok = true;
    bool anyRegistered = false;
    for (const MediaExtension& e : state.extensions)
        anyRegistered = anyRegistered || e.registered;

    // 1. Types of our own for what shared-mime-info does not know, before
    //    anything names them.
    std::vector<std::string> ownTypeExtensions;
    for (const MediaExtension& e : state.extensions) {
        if (!e.registered) continue;
        const std::string ext = media_assoc::WithoutDot(e.extension);
        // The same test as in MediaTypesOfExtension: an extension gets a declaration here exactly
        // when the entry would name our own type for it.
        bool known = false;
        for (const std::string& type : MimeTypesOfExtension(ext))
            known = known || !media_assoc::IsOwnType(type);
        if (!known && media_assoc::IsPlainExtension(ext)) media_assoc::AddUnique(ownTypeExtensions, ext);
    }
    const std::string packages = media_assoc::MimeFolder() + "/packages";
    const std::string packageFile = packages + "/" + media_assoc::kPackageName;
    const std::string packageText = MediaMimePackageText(ownTypeExtensions);
    const std::string oldPackage = ReadWholeFile(packageFile);
    // An unchanged package also skips the database rebuild.
    if (packageText != oldPackage) {
        if (packageText.empty()) {
            ok = RemoveFileIfPresent(packageFile) && ok;
        } else {
            ok = MakeFolders(packages) && WriteFileIfChanged(packageFile, packageText) && ok;
        }
        // The desktop's caches are rebuilt in the background: the user
        // answered a question and waits for the window, not for them.
        StartHelper(L"update-mime-database", {vek::PathFromNative(media_assoc::MimeFolder())});
    }

    // 2. The entry.
    const std::string applications = UserApplicationsFolder();
    const std::string entryFile = applications + "/" + kMediaDesktopEntryName;
    if (anyRegistered) {
        ok = MakeFolders(applications) && WriteFileIfChanged(entryFile, MediaDesktopEntryText(state)) && ok;
    } else {
        ok = RemoveFileIfPresent(entryFile) && ok;
    }
    StartHelper(L"update-desktop-database", {vek::PathFromNative(applications)});

    // 3. Defaults: every type of every table extension is either claimed (an
    //    extension of it is taken over) or, when it still names us, given back.
    std::vector<std::string> claimed, universe;
    // The universe covers unregistered extensions too, so types dropped earlier can be given back.
    // A type shared by two extensions is claimed as soon as one of them is taken over. With
    // nothing registered, the claimed list stays empty and everything goes to the give-back loop.
    for (const MediaExtension& e : state.extensions) {
        for (const std::string& type : MediaTypesOfExtension(e.extension)) {
            media_assoc::AddUnique(universe, type);
            if (anyRegistered && e.takenOver) media_assoc::AddUnique(claimed, type);
        }
    }
    std::vector<std::string> toClaim;
    for (const std::string& type : claimed) {
        const std::string current = DefaultApplication(type);
        // Skipping types that are already ours keeps our own id from replacing the remembered
        // default.
        if (current == kMediaDesktopEntryName) continue;
        if (backup.write) backup.write(type, current);
        toClaim.push_back(type);
    }
    // The user's own list names us for every claimed type.
    const std::string listFile = UserMimeAppsList();
    if (!toClaim.empty()) {
        const std::string before = ReadWholeFile(listFile);
        ok = MakeFolders(vek::PathToNative(vek::UserConfigFolder())) &&
             WriteFileIfChanged(listFile, SetDefaultApplications(before, kMediaDesktopEntryName, toClaim)) && ok;
    }
    // Read again, since the claim above may have just rewritten the list.
    const std::string before = ReadWholeFile(listFile);
    std::string after = before;
    for (const std::string& type : universe) {
        if (std::find(claimed.begin(), claimed.end(), type) != claimed.end()) continue;
        const std::string withoutUs = RemoveDefaultApplication(after, kMediaDesktopEntryName, {type});
        // Nothing to give back: the list has no line of ours for this type and the effective
        // default is not us either.
        if (withoutUs == after && DefaultApplication(type) != kMediaDesktopEntryName) continue;
        std::string previous;
        // The old default returns only if it is recorded, is not ourselves and its desktop file
        // can still be found. Otherwise our line is just dropped.
        if (backup.read && backup.read(type, previous) && !previous.empty() &&
            previous != kMediaDesktopEntryName && !FindDesktopFile(previous).empty())
            after = SetDefaultApplications(after, previous, {type});
        else
            after = withoutUs;
    }
    if (after != before) ok = WriteFileIfChanged(listFile, after) && ok;
    // The desktop's tool is asked, after our last write and without waiting
    // for it, only for types where a list read before the user's still names
    // another application.
    std::vector<std::wstring> arguments{L"default", vek::PathFromNative(kMediaDesktopEntryName)};
    for (const std::string& type : toClaim)
        if (DefaultApplication(type) != kMediaDesktopEntryName) arguments.push_back(vek::PathFromNative(type));
    // The first two arguments are fixed, so more than two means that at least one type is left to
    // set.
    if (arguments.size() > 2) StartHelper(L"xdg-mime", arguments);
    return ok;
}

bool IsMediaExtensionDefault(const std::string& extension) {
    const std::vector<std::string> types = MediaTypesOfExtension(extension);
    // Without this, an extension with no types would pass the loop below and count as ours.
    if (types.empty()) return false;
    for (const std::string& type : types)
        if (DefaultApplication(type) != kMediaDesktopEntryName) return false;
    return true;
}

} // namespace vek::shell
