#pragma once
// Keeps the desktop from blanking the screen while the player plays: an
// inhibit request of the freedesktop screen saver service, else of the desktop
// portal's idle inhibitor, held until it is released. Without a session bus or
// a service nothing happens.

#include <cstdint>
#include <mutex>
#include <string>

namespace vek::user {

class ScreenSaverInhibitor {
public:
    // The program's one, on the session bus.
    static ScreenSaverInhibitor& Instance();

    // busAddress empty: the session bus; otherwise the bus at that address.
    explicit ScreenSaverInhibitor(std::string busAddress = {});
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    // Asks for the inhibition unless it is held already; true when held afterwards.
    bool Hold();
    // Gives a held inhibition back.
    void Release();
    bool IsHeld() const;

private:
    mutable std::mutex lock_;
    std::string busAddress_;
    std::string connectionName_;
    bool held_ = false;
    bool viaPortal_ = false;
    uint32_t cookie_ = 0;
    std::string portalHandle_;
};

} // namespace vek::user
