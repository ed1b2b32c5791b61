/*
 * Holds the process's one camera back end behind a mutex; callers receive a shared pointer, so
 * replacing it does not destroy one still in use.
 */
#include "caer/CameraBackend.hpp"

#include <mutex>

namespace caer {

namespace {
std::mutex& backendMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<CameraBackend>& installed()
{
    static std::shared_ptr<CameraBackend> backend;
    return backend;
}
} // namespace

void setCameraBackend(std::shared_ptr<CameraBackend> backend)
{
    std::lock_guard lock(backendMutex());
    installed() = std::move(backend);
}

std::shared_ptr<CameraBackend> cameraBackend()
{
    std::lock_guard lock(backendMutex());
    return installed();
}

bool cameraBackendReaches(std::uint16_t busNumber, std::uint16_t deviceAddress)
{
    // This copy keeps the back end alive through the call, which runs after the lock is released.
    const auto backend = cameraBackend();
    return backend && backend->reaches(busNumber, deviceAddress);
}

} // namespace caer
