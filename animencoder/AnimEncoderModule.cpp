// The module's exports are added here as its subsystem is built.
