/*
 * Finds the installed font file for a face and style through fontconfig and returns its bytes.
 * LoadFontData looks the path up in a process-wide table, lets FindFontFile search on the first
 * request, and reads the file after the lock is released. Only paths are cached; the bytes are
 * read again on each call.
 */
#include "subtitle/FontData.h"

#include "subtitle/CodePages.h"
#include "subtitle/FileBytes.h"

#include "platform/core/Files.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <tuple>

namespace vek::subtitle {

namespace {

std::mutex g_fontLock;
std::map<std::tuple<std::wstring, bool, bool>, std::string> g_fontFiles; // "" = not installed

// The file fontconfig picks for the face, when one of its family names is the face itself.
std::string FindFontFile(const std::string& face, bool bold, bool italic) {
    if (!FcInit()) return std::string();
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::string();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // FcFontMatch expects both substitutions to have been applied to the pattern first.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // This returns the nearest font, which may be a different family, hence the name check below.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    if (match) {
        bool named = false;
        FcChar8* family = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
            if (face == reinterpret_cast<const char*>(family)) named = true;
        FcChar8* path = nullptr;
        // The string belongs to `match`, so it is copied before the pattern is destroyed.
        if (named && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    return file;
}

} // namespace

std::vector<uint8_t> LoadFontData(const std::wstring& face, bool bold, bool italic) {
    if (face.empty()) return {};
    std::string file;
    {
        // Held during the search too, so two threads do not search for the same key at once.
        std::lock_guard<std::mutex> lock(g_fontLock);
        const auto key = std::make_tuple(face, bold, italic);
        auto it = g_fontFiles.find(key);
        // A miss is stored as well, so a font installed later stays unknown until the process
        // restarts.
        if (it == g_fontFiles.end())
            it = g_fontFiles.emplace(key, FindFontFile(WideToUtf8(face), bold, italic)).first;
        file = it->second;
    }
    if (file.empty()) return {};
    constexpr uint64_t kMaxFontFile = 256ull << 20;
    auto bytes = ReadFileBytes(vek::PathFromNative(file), kMaxFontFile);
    if (!bytes) return {};
    return std::move(*bytes);
}

} // namespace vek::subtitle
