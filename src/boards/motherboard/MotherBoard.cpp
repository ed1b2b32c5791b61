/*
 * Holds the mother-board code that does not depend on the daughter-board type: a count check, a
 * guarded power-down, and flash and FPGA requests forwarded to fx3(). The MotherBoard template
 * runs the check before the base opens the board, and the guard during teardown.
 */
#include "boards/motherboard/MotherBoard.hpp"

#include <exception>
#include <stdexcept>

#include "kestrum/base/Log.hpp"

namespace motherBoard {

namespace {

log4cpp::Category& logger() { return kestrum::classLogger("motherBoard::MotherBoard"); }

} // namespace

namespace detail {

// Hands back the same reference, so the check can sit in the base-class initializer. With 1
// expected, a description naming 2 throws, and so does one naming 0.
const device::DeviceInfo& checkDaughterBoardCount(const device::DeviceInfo& info, unsigned expected,
                                                  const std::string& kind)
{
    if (info.daughter_board_num != expected)
        throw std::invalid_argument("A kit of " + kind + " has " + std::to_string(expected) +
                                    " daughter board(s); the description of " + info.getDescription() + " names " +
                                    std::to_string(unsigned{info.daughter_board_num}));
    return info;
}

} // namespace detail

// tearDown wraps each board's power-down separately, so one that throws does not keep the
// remaining boards from being powered down.
void MotherBoardBase::powerDownQuietly(const std::function<void()>& powerDown) noexcept
{
    try {
        powerDown();
    } catch (const std::exception& e) {
        logger().error("powering a daughter board down failed: %s", e.what());
    } catch (...) {
        logger().error("powering a daughter board down failed");
    }
}

void MotherBoardBase::programFpga(const std::vector<std::uint8_t>& bitstream) { fx3().programFpgaPc(bitstream); }

void MotherBoardBase::resetFpga() { fx3().resetFpgaFromPc(); }

void MotherBoardBase::writeFlash(const std::vector<std::uint8_t>& data, int address)
{
    fx3().writeSpiFlash(data, address);
}

std::vector<std::uint8_t> MotherBoardBase::readFlash(int length, int address)
{
    return fx3().readSpiFlash(length, address);
}

void MotherBoardBase::eraseFlash(int sector) { fx3().eraseSpiFlash(sector); }

void MotherBoardBase::programFpgaFromFlash(int first, int second) { fx3().configFpgaFromFlash(first, second); }

} // namespace motherBoard
