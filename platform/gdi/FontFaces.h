#pragma once
// The installed family behind a Windows face, for code that draws text with
// Qt itself rather than through a DC or GDI+ (the subtitle renderer). It
// answers from the same alias table as every font the GDI layer makes.

#include <string>

namespace vek::gdi {

// The family (as Qt names it) that draws `face`: the face itself when it is
// installed (under any of its names, without regard to case), otherwise the
// first installed stand-in that the alias table of Windows faces lists for
// it; empty when neither. Like every text call it needs a Qt GUI
// application and makes one when the process has no Qt application yet.
std::wstring InstalledFamilyForFace(const std::wstring& face);

} // namespace vek::gdi
