// The registration capture of one thread.

#include "platform/registry/RegistryCapture.h"

#include "platform/registry/RegistryControl.h"

#include <cstdint>

namespace {
// Per thread: a module's registration runs on the thread that captures it,
// while other threads of the program go on writing their real settings.
thread_local bool t_capture = false;
constexpr uintptr_t kCaptureKey = 0x12345678u;
} // namespace

namespace vek::registry {

void SetThreadRegistrationCapture(bool on) {
    t_capture = on;
}
bool IsThreadRegistrationCaptureActive() {
    return t_capture;
}
HKEY RegistrationCaptureKey() {
    return reinterpret_cast<HKEY>(kCaptureKey);
}

namespace capture {

bool Active() {
    return t_capture;
}
bool IsCaptureKey(HKEY key) {
    return reinterpret_cast<uintptr_t>(key) == kCaptureKey;
}
bool IsCaptureKeyOrRoot(HKEY key) {
    return IsCaptureKey(key) || static_cast<int32_t>(reinterpret_cast<uintptr_t>(key)) < 0;
}

} // namespace capture
} // namespace vek::registry
