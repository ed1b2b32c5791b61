#pragma once
// What every board with an FPGA that the host can load offers: a new bitstream from the
// host, and a reset.
#include <cstdint>
#include <vector>

namespace board {

class FpgaInterface {
public:
    virtual ~FpgaInterface() = default;
    virtual void programFpga(const std::vector<std::uint8_t>& bitstream) = 0;
    virtual void resetFpga() = 0;
};

} // namespace board
