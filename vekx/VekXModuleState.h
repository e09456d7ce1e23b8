#pragma once
// What keeps the control module loaded: its live objects and server locks.

namespace vekx {

void ModuleObjectCreated();
void ModuleObjectDestroyed();
long ModuleObjectCount();

} // namespace vekx
