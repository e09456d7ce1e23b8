#pragma once
// The readers of outside input in online content, each run over one input as
// a fuzzer (or a seeded test) hands it over. Each returns 0, or traps on a
// broken promise of the reader (an inconsistent result, an unbounded field),
// so that the fuzzer reports it as a crash.

#include <cstddef>
#include <cstdint>

namespace onlinefuzz {

// The input as a ".kez" descriptor file.
int RunKezDescriptor(const uint8_t* data, size_t size);
// The input as a VAST document of an advertising entry.
int RunVastDocument(const uint8_t* data, size_t size);
// The input as the body of a live-command message.
int RunLiveCommand(const uint8_t* data, size_t size);

// Keeps the readers off the network: an advertising entry naming a URL
// reaches a proxy on a loopback port nobody listens on and fails at once.
void KeepOffTheNetwork();

} // namespace onlinefuzz
