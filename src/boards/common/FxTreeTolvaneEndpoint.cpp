#include "boards/common/FxTreeTolvaneEndpoint.hpp"

namespace boards::common {

namespace {

tolvane::TransferResult resultOf(int result)
{
    if (result >= 0) return {static_cast<std::size_t>(result), tolvane::TransferStatus::completed};
    // A cancelled transfer ends like one that timed out: the link goes on or stops as it runs.
    if (result == usb::TransferTimedOut || result == usb::TransferCancelled)
        return {0, tolvane::TransferStatus::timedOut};
    return {0, tolvane::TransferStatus::failed};
}

} // namespace

tolvane::TransferResult FxTreeTolvaneEndpoint::readTolvaneEndpoint(std::span<std::uint8_t> buffer,
                                                                   std::chrono::milliseconds timeout)
{
    return resultOf(device_->readGpifInto(buffer, timeout));
}

tolvane::TransferResult FxTreeTolvaneEndpoint::writeTolvaneEndpoint(std::span<const std::uint8_t> bytes,
                                                                    std::chrono::milliseconds timeout)
{
    return resultOf(device_->writeGpifBytes(bytes, timeout));
}

void FxTreeTolvaneEndpoint::cancelTransfers()
{
    device_->cancelGpifTransfers();
}

} // namespace boards::common
