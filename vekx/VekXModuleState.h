#pragma once
// What keeps the control module loaded: its live objects and server locks;
// the module's start-up settings and its text cache.

#include <string>

namespace vekx {

void ModuleObjectCreated();
void ModuleObjectDestroyed();
long ModuleObjectCount();

// Once per process, before the first control works: the per-server
// connection limits of the internet layer raised to 20 (several controls on
// one page stream from one server).
void ModuleStart();

// The text of string-table entry `id`, loaded once and kept for the
// process; an id without text gives the empty string (not kept).
std::wstring LoadText(unsigned id);
// The control's status texts in the string table (once).
void RegisterModuleStrings();

} // namespace vekx
