// The module's exports: the helper object is made and destroyed only here.

#include "vektvstrm/StreamerUtil.h"

#include <new>

#define VEKTVSTRM_EXPORT extern "C" __attribute__((visibility("default")))

VEKTVSTRM_EXPORT VekTVStreamerUtil* CreateVekTVStreamerUtil() {
    try {
        return new vektvstrm::StreamerUtil();
    } catch (...) {
        return nullptr; // no exception leaves the module
    }
}

VEKTVSTRM_EXPORT void DeleteVekTVStreamerUtil(VekTVStreamerUtil* util) {
    delete static_cast<vektvstrm::StreamerUtil*>(util);
}

VEKTVSTRM_EXPORT int GetVekTVStreamerUtil_PVersion() {
    return kVekTVStreamerUtilVersion;
}

#undef VEKTVSTRM_EXPORT
