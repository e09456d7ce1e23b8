#pragma once
// The control's settings object: the program's settings with the control's
// own bookmark store ("bookmark.ini"), which its load reads, its save writes
// back and its reset empties.

#include "app/GlobalSetting.h"
#include "vekx/BookMarkList.h"

namespace vek::vekx {

class CVekXSetting : public CGlobalSetting {
public:
    CVekXSetting() = default;
    ~CVekXSetting() override;

    // Every field to its default and no bookmarks; with `load` the stored
    // values and bookmarks are read again.
    void Reset(bool load);
    void Load();
    void Save();

    CBookMarkList bookmarks;
};

} // namespace vek::vekx
