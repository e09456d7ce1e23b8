/*
 * Creates subtitle objects, hands them to the caller as raw pointers and keeps a locked table of
 * those not yet destroyed. Adding streams and destroying both begin with a lookup there, so a
 * pointer that is not in the table is refused before it is dereferenced.
 */
#include "subtitle/SubtitleRegistry.h"

#include "subtitle/FileSubtitle.h"
#include "subtitle/StreamSubtitle.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace vek::subtitle {

namespace {
std::mutex g_objectsLock;
std::unordered_map<ISubtitle*, SubtitleImpl*> g_objects;

void Register(SubtitleImpl* object) {
    std::lock_guard<std::mutex> guard(g_objectsLock);
    g_objects.emplace(static_cast<ISubtitle*>(object), object);
}
} // namespace

BOOL CreateSubtitleFromFile(const wchar_t* path, const int codePages[2], int defaultColour, ISubtitle** out) {
    if (!path || !out) return FALSE;
    try {
        const int defaults[2] = {-1, 0};
        auto object = std::make_unique<FileSubtitle>();
        if (!object->Load(path, codePages ? codePages : defaults, defaultColour)) return FALSE;
        // Registered while the unique_ptr still owns it: if the insert throws, the object is
        // freed, FALSE is returned and *out stays untouched.
        Register(object.get());
        *out = object.release();
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL CreateSubtitleFromStream(ISubtitleStream** streams, int count, ISubtitle** out) {
    if (!out) return FALSE;
    try {
        auto object = std::make_unique<StreamSubtitle>();
        object->AddStreams(streams, count);
        Register(object.get());
        *out = object.release();
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL AddSubtitleStream(ISubtitleStream** streams, int count, ISubtitle* subtitle) {
    try {
        // Held until AddStreams returns, so DestroySubtitle cannot take the object away meanwhile.
        // The order is table lock, then object lock.
        std::lock_guard<std::mutex> guard(g_objectsLock);
        auto it = g_objects.find(subtitle);
        if (it == g_objects.end() || !it->second->IsStream()) return FALSE;
        auto* stream = static_cast<StreamSubtitle*>(it->second);
        std::lock_guard<std::mutex> objectGuard(stream->lock);
        stream->AddStreams(streams, count);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

void DestroySubtitle(ISubtitle* subtitle) {
    if (!subtitle) return;
    {
        std::lock_guard<std::mutex> guard(g_objectsLock);
        // Of two calls racing to end one object, only one gets past this erase.
        if (g_objects.erase(subtitle) == 0) return;
    }
    subtitle->DeletingDestructor(1);
}

} // namespace vek::subtitle
