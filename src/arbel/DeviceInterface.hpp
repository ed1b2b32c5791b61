#pragma once
// What an arbel model needs of its chip: the family's event batches both ways, plus the
// chip's power, reset, mode, timestamp and readout-range controls and a liveness check.
// The board-link module is the real one; the slot order is fixed.
#include <cstdint>
#include <vector>

#include "arbel/ArbelFamily.hpp"
#include "arbel/Translation.hpp"
#include "chip/Device.hpp"

namespace arbel {

class ArbelDeviceAPIInterface : public chip::Device<Family> {
public:
    virtual void powerOn() = 0;
    virtual void assertReset() = 0;
    virtual void deassertReset() = 0;
    virtual void setOperationMode(OperationMode mode) = 0;
    virtual void setTimestamp(std::uint32_t timestamp) = 0;
    virtual void setReadoutMemories(const std::vector<MemoryRange>& ranges) = 0;
    // True when the chip reports its version in time; waits up to a second.
    virtual bool checkCommunication() = 0;
};

} // namespace arbel
