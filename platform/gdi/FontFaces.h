#pragma once
// The installed family behind a Windows face, for code that draws text with
// Qt itself rather than through a DC or GDI+ (the subtitle renderer, the
// controls' Qt views). It answers from the same alias table as every font
// the GDI layer makes.

#include "platform/gdi/WinGdi.h"

#include <string>

class QFont;

namespace vek::gdi {

// The family (as Qt names it) that draws `face`: the face itself when it is
// installed (under any of its names, without regard to case), otherwise the
// first installed stand-in that the alias table of Windows faces lists for
// it; empty when neither. Like every text call it needs a Qt GUI
// application and makes one when the process has no Qt application yet.
std::wstring InstalledFamilyForFace(const std::wstring& face);

// The Qt font that draws what `font` draws through a device context: the
// same installed family, weight, slant, decorations and em size (in pixels
// at 96 dots per inch, given as points at 96 dots per inch). False when the
// handle is no font.
bool QtFontOf(HFONT font, QFont& out);

// Reads the installed families (the font configuration, Qt's font database
// and the names every family goes by) on a thread of its own, once, for a
// process about to draw text: its first text call then finds them read, or
// waits only for the rest of the reading. Needs the Qt GUI application;
// without one nothing is started. WaitInstalledFontsAhead waits for that
// thread (a process ends no sooner); true when a reading was started.
void ReadInstalledFontsAhead();
bool WaitInstalledFontsAhead();

} // namespace vek::gdi
