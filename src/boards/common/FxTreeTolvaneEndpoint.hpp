#pragma once
// The board link's block transport on an FX3 board: its GPIF bulk endpoints.
#include "fxtree/FxTreeDevice.hpp"
#include "tolvane/TolvaneEndpoint.hpp"

namespace boards::common {

class FxTreeTolvaneEndpoint final : public tolvane::TolvaneEndpoint {
public:
    // The device is the board's and outlives the endpoint.
    explicit FxTreeTolvaneEndpoint(fxtree::FxTreeDevice& device) : device_(&device) {}

    tolvane::TransferResult readTolvaneEndpoint(std::span<std::uint8_t> buffer,
                                                std::chrono::milliseconds timeout) override;
    tolvane::TransferResult writeTolvaneEndpoint(std::span<const std::uint8_t> bytes,
                                                 std::chrono::milliseconds timeout) override;
    // Ends the link's transfers in flight; the board's vendor requests go on.
    void cancelTransfers() override;

private:
    fxtree::FxTreeDevice* device_;
};

} // namespace boards::common
