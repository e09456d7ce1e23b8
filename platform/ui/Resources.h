#pragma once
// The resource registry's entries, for the layer's own loaders.

#include "platform/ui/WinResources.h"

#include <memory>
#include <string>
#include <vector>

namespace vek::ui::detail {

struct ResourceEntry {
    std::unique_ptr<DialogTemplate> dialog;
    std::unique_ptr<MenuTemplate> menu;
    std::vector<ACCEL> accel;
    std::vector<uint8_t> data; // pictures and raw data
    POINT hotspot{};
    uint64_t serial = 0; // tells registrations apart (a shared icon belongs to one)
};

// "#<id>" for an id (or a "#digits" name), the name in capitals otherwise.
std::wstring ResourceKey(LPCWSTR name);
ResourceEntry* FindResourceEntry(LPCWSTR type, LPCWSTR name);
// Whether any resource of a type is registered.
bool HasResourceType(LPCWSTR type);
const DialogTemplate* FindDialogResource(LPCWSTR name);
// A copy of a picture resource's data, hot spot and registration serial.
bool CopyResourcePicture(LPCWSTR type, LPCWSTR name, std::vector<uint8_t>& data, POINT& hotspot, uint64_t& serial);

} // namespace vek::ui::detail
