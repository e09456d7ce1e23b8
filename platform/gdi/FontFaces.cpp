#include "platform/gdi/FontFaces.h"

#include "platform/gdi/GdiInternal.h"

namespace vek::gdi {

std::wstring InstalledFamilyForFace(const std::wstring& face) {
    if (face.empty() || !EnsureGuiApp()) return std::wstring();
    FamilyMatch m = FindInstalledFamily(face);
    return m.found ? FromQString(m.family) : std::wstring();
}

} // namespace vek::gdi
