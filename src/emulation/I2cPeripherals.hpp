#pragma once
// The I2C side of an emulated FX3 board's FPGA: the I2C master module and register
// models of the chips the boards put on its bus, written from the link's packet
// formats and the chips' register maps alone (not from the host's drivers).
//
// The I2C master (module 1) takes I2C writes (extended format, code 14: the slave
// address, then the bytes) and read requests (extended, code 0: u16 0, the slave
// address, a u16 byte count, a u32 tag) and answers a read with an extended packet of
// code 14: the slave address, the tag, then the bytes the slave gave. A slave that is
// not on the bus does not acknowledge: nothing is written and no reply comes.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "emulation/GpifLink.hpp"

namespace emulation {

class I2cSlave {
public:
    virtual ~I2cSlave() = default;
    // The bytes of one write transfer.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // The bytes of one read transfer of count bytes, for the request with this tag.
    virtual std::vector<std::uint8_t> read(std::size_t count, std::uint32_t tag) = 0;
};

// TI INA226: a register pointer set by the first byte of every write; three-byte
// writes load the pointed register (configuration, calibration, mask, alert limit),
// most significant byte first; reads give the pointed register.
class Ina226Model : public I2cSlave {
public:
    static constexpr std::uint16_t defaultConfiguration = 0x4127;

    Ina226Model();
    void write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> read(std::size_t count, std::uint32_t tag) override;

    // Any register, read-only ones included: what the chip measured.
    void setRegister(std::uint8_t reg, std::uint16_t value);
    std::uint16_t reg(std::uint8_t reg) const;

private:
    void resetRegisters();

    mutable std::mutex mutex_;
    std::map<std::uint8_t, std::uint16_t> registers_;
    std::uint8_t pointer_ = 0;
};

// TI ADS1119: command bytes (reset, start/sync, power-down, read data, read register,
// write register); a conversion takes the sample set for the multiplexer code in
// force. Reads give the conversion result (two bytes, most significant first) after a
// read-data command, a register after a read-register command.
class Ads1119Model : public I2cSlave {
public:
    void write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> read(std::size_t count, std::uint32_t tag) override;

    // What a conversion of inputs selected by the multiplexer code (0 to 7) gives.
    void setSample(std::uint8_t muxCode, std::uint16_t value);
    // 0 the configuration register, 1 the status register (bit 7: data ready).
    std::uint8_t reg(std::uint8_t reg) const;
    std::uint64_t conversions() const;

private:
    enum class Pending { nothing, data, configuration, status };

    mutable std::mutex mutex_;
    std::array<std::uint16_t, 8> samples_{};
    std::uint8_t configuration_ = 0;
    std::uint16_t result_ = 0;
    bool dataReady_ = false;
    bool poweredDown_ = false;
    Pending pending_ = Pending::nothing;
    std::uint64_t conversions_ = 0;
};

// TI DAC7678: a command/access byte and a 16-bit word per write, channel codes
// left-aligned. The host names the register a read gives by the request's tag alone,
// so a read gives the register that the tag's low byte, taken as a command/access
// byte, selects.
class Dac7678Model : public I2cSlave {
public:
    void write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> read(std::size_t count, std::uint32_t tag) override;

    // The 16-bit register a read with this command/access byte gives.
    std::uint16_t registerFor(std::uint8_t command) const;
    // The 12-bit code that drives a channel's output.
    std::uint16_t outputCode(std::uint8_t channel) const;
    std::uint16_t inputCode(std::uint8_t channel) const;

private:
    std::uint16_t registerForLocked(std::uint8_t command) const;
    void reset();

    mutable std::mutex mutex_;
    std::array<std::uint16_t, 8> input_{};
    std::array<std::uint16_t, 8> dac_{};
    std::uint16_t powerDown_ = 0;
    std::uint16_t clearCode_ = 0;
    std::uint16_t ldac_ = 0;
    std::uint16_t reference_ = 0;
};

class I2cMasterModule : public FpgaModule {
public:
    struct Statistics {
        std::uint64_t packets = 0;      // every packet handled
        std::uint64_t routes = 0;
        std::uint64_t configWrites = 0; // register pairs
        std::uint64_t writes = 0;       // acknowledged write transfers
        std::uint64_t reads = 0;        // acknowledged reads, each answered
        std::uint64_t nacks = 0;        // transfers to an address without a slave
        std::uint64_t actions = 0;      // other extended packets of code 0
        std::uint64_t malformed = 0;    // packets of no I2C form (short, other formats or codes)
    };

    // One transfer a slave acknowledged: a write with its bytes, or a read request with
    // its byte count and tag.
    struct Transfer {
        std::uint32_t address = 0;
        bool read = false;
        std::vector<std::uint8_t> bytes;
        std::size_t count = 0;
        std::uint32_t tag = 0;
        bool operator==(const Transfer&) const = default;
    };
    // Transfers kept at most; later ones are counted in the statistics only.
    static constexpr std::size_t TransferLogLimit = 65536;

    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link) override;

    void setSlave(std::uint32_t address, std::shared_ptr<I2cSlave> slave);
    // The slave leaves the bus, kept aside with its state; restoreSlave puts it back as it
    // was. std::invalid_argument for an address where no slave was removed.
    void removeSlave(std::uint32_t address);
    void restoreSlave(std::uint32_t address);
    std::shared_ptr<I2cSlave> slave(std::uint32_t address) const;
    template <class Model>
    std::shared_ptr<Model> slaveAs(std::uint32_t address) const
    {
        return std::dynamic_pointer_cast<Model>(slave(address));
    }

    // Register pairs of configuration writes, in order.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> configWrites() const;
    // The acknowledged transfers, in order; with an address, those of that slave alone.
    std::vector<Transfer> transfers() const;
    std::vector<Transfer> transfers(std::uint32_t address) const;
    Statistics statistics() const;
    // Waits until packets handled reach n; false when the time-out passes first.
    bool awaitPackets(std::uint64_t n, std::chrono::milliseconds timeout) const;

private:
    void handled(const std::function<void(Statistics&)>& count);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::uint32_t, std::shared_ptr<I2cSlave>> slaves_;
    std::map<std::uint32_t, std::shared_ptr<I2cSlave>> removed_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> configWrites_;
    std::vector<Transfer> transfers_;
    Statistics statistics_;
};

} // namespace emulation
