/*
 * Each step is run on the base settings and on the bookmark list alike, so both are emptied, read
 * and written together.
 */
#include "vekx/VekXSetting.h"

namespace vek::vekx {

CVekXSetting::~CVekXSetting() {
    bookmarks.RemoveAll();
}

void CVekXSetting::Reset(bool load) {
    bookmarks.RemoveAll();
    CGlobalSetting::Reset(load);
    if (load) bookmarks.LoadIni();
}

void CVekXSetting::Load() {
    CGlobalSetting::Load();
    bookmarks.LoadIni();
}

void CVekXSetting::Save() {
    CGlobalSetting::Save();
    bookmarks.SaveIni();
}

} // namespace vek::vekx
