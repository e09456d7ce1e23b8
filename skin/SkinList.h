#pragma once
// Skin lists: the skins of a skins folder (folders and package files), each
// with the display names of the skins it holds, from its catalogue ("LIST.xml"
// or "LIST.ini") or from each description's "SkinInfo" element.

#include "skin/SkinTypes.h"

#include <list>
#include <string>

// The entry's catalogue; true when it names at least one skin.
bool ReadSkinCatalogue(const std::wstring& skinsFolder, const std::wstring& entry, const std::wstring& languageSuffix,
                       std::list<std::wstring>& fileNames, std::list<std::wstring>& names);
// The "SkinName" of a description (cached); true once the description was
// found (folder) or read and parsed (package).
bool GetSkinDisplayName(const std::wstring& skinsFolder, const std::wstring& entry, const std::wstring& fileName,
                        const std::wstring& folderSuffix, const std::wstring& languageSuffix, std::wstring& name);
// Every skin of the folder: the folders first, then the packages matching the
// pattern. False when the folder does not exist.
bool EnumSkins(const std::wstring& skinsFolder, const std::wstring& pattern, const std::wstring& fileName,
               const std::wstring& folderSuffix, const std::wstring& languageSuffix, std::list<SSkinListItem>& list,
               bool catalogueOnly);
// "SkinFileName" of the description inside a package; *failed when the
// package or entry cannot be read.
bool ReadSkinFileName(const std::wstring& packagePath, const std::wstring& fileName, std::wstring& name, int* failed);
// The information of one skin (a folder or a package).
bool ReadSkinInfo(const std::wstring& path, const std::wstring& fileName, const std::wstring& languageSuffix,
                  SSkinListItem& record);
// Forgets the cached display names.
void ClearSkinDisplayNameCache();
