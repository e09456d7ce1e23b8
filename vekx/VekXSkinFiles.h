#pragma once
// The files of the control's built-in skin (its description and pictures),
// compiled into the module at build time; registered as the module's "SKIN"
// resources.

namespace vekx {

struct SkinFile {
    const wchar_t* name;
    const unsigned char* data;
    unsigned size;
};

extern const SkinFile kSkinFiles[];
extern const unsigned kSkinFileCount;

// Registers every file as a resource of type "SKIN" under its name (once).
void RegisterSkinResources();

} // namespace vekx
