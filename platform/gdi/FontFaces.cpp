/*
 * Translates a face name or a font handle into Qt's terms through the GDI layer's own resolver,
 * giving up early when no Qt GUI application is available.
 */
#include "platform/gdi/FontFaces.h"

#include "platform/gdi/GdiInternal.h"

namespace vek::gdi {

std::wstring InstalledFamilyForFace(const std::wstring& face) {
    if (face.empty() || !EnsureGuiApp()) return std::wstring();
    FamilyMatch m = FindInstalledFamily(face);
    return m.found ? FromQString(m.family) : std::wstring();
}

bool QtFontOf(HFONT font, QFont& out) {
    auto obj = FindAs<FontObj>(font, Kind::Font);
    if (!obj || !EnsureGuiApp()) return false;
    out = MakeQFont(*Resolved(*obj));
    return true;
}

} // namespace vek::gdi
