#pragma once
// The host's side of the I2C master in the board's FPGA: I2C writes and tagged read
// requests become board-link packets; the read replies that come back are routed by
// slave address through the master's link dispatcher to the chip drivers.
#include <cstdint>
#include <vector>

#include "tolvane/LinkPacketDispatcher.hpp"
#include "tolvane/MasterSlaveInterface.hpp"
#include "tolvane/PacketQueue.hpp"

namespace tolvane::modules::i2c {

class I2cMaster : public MasterSlaveInterface {
public:
    static constexpr int maxSlaveAddress = 127; // 7-bit addressing
    static constexpr std::size_t maxWriteBytes = maxPayloadBytes - 4;
    static constexpr int maxReadBytes = static_cast<int>(maxPayloadBytes) - 8; // what one reply can carry

    // Queues the route packet. std::out_of_range "Bad target ID" for a module id above 63.
    I2cMaster(std::uint32_t moduleId, PacketQueue& outgoing);
    I2cMaster(const I2cMaster&) = delete;
    I2cMaster& operator=(const I2cMaster&) = delete;

    void writeRoute();
    void writeConfig(std::uint16_t address, std::uint16_t value);
    // std::invalid_argument for a slave address outside 0 to 127 or more than 252 bytes.
    void write(int slave, const std::vector<std::uint8_t>& bytes) override;
    // std::invalid_argument for a slave address outside 0 to 127 or a count outside 1
    // to 248 (what one reply can carry).
    void issueRead(int slave, int count, int tag) override;
    void issueRead(int slave, int count, int tag, Sending& sending) override;

    // Where boards register the reply inboxes of their chip drivers, by slave address.
    LinkPacketDispatcher& getLinkDispatcher() { return linkDispatcher_; }
    // The handler of the master's extended packets in the board's packet dispatcher.
    void dispatch(PacketBufferPtr packet) { linkDispatcher_.dispatch(std::move(packet)); }

private:
    std::uint32_t moduleId_;
    PacketQueue& outgoing_;
    LinkPacketDispatcher linkDispatcher_;
};

} // namespace tolvane::modules::i2c
