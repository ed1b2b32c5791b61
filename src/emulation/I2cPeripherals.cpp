/*
 * Models I2C chips as small register sets that take raw byte writes and reads, and a bus master
 * that turns link packets into those calls. The master decodes a packet, looks up the chip by
 * address, calls it, and for a read sends the data back over the link. A read depends on what went
 * before it: the INA226 keeps a register pointer, the ADS1119 remembers its last read command, and
 * the DAC7678 picks the register from the request's tag. Each chip and the master lock their own
 * mutex, and the master calls a chip without holding its own.
 */
#include "emulation/I2cPeripherals.hpp"
#include "emulation/Wire.hpp"

#include <stdexcept>
#include <string>

namespace emulation {

namespace {

constexpr std::uint8_t I2cCode = 14;
constexpr std::uint8_t ActionCode = 0;
constexpr std::size_t ReadRequestBytes = 12;
// A reply starts with 8 bytes of address and tag, and a link packet carries at most 256 payload
// bytes, which leaves 248 for data.
constexpr std::size_t MaxReplyData = 256 - 8;

// A register read: the value most significant byte first, then the idle bus.
std::vector<std::uint8_t> bigEndianRead(std::uint16_t value, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count, 0xFF);
    if (count > 0) bytes[0] = static_cast<std::uint8_t>(value >> 8);
    if (count > 1) bytes[1] = static_cast<std::uint8_t>(value);
    return bytes;
}

} // namespace

// ---- INA226 ----

Ina226Model::Ina226Model() { resetRegisters(); }

// Callers hold mutex_, apart from the constructor. The whole map is replaced, so values placed by
// setRegister() are lost too, while the register pointer stays.
void Ina226Model::resetRegisters()
{
    registers_ = {{0x00, defaultConfiguration}, {0x01, 0}, {0x02, 0}, {0x03, 0}, {0x04, 0},
                  {0x05, 0},       {0x06, 0},       {0x07, 0}, {0xFE, 0x5449}, {0xFF, 0x2260}};
}

void Ina226Model::write(std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    if (bytes.empty()) return; // an address probe
    // The pointer outlasts this write: a write of one byte only selects the register, and later
    // reads return it until another write moves the pointer.
    pointer_ = bytes[0];
    if (bytes.size() < 3) return;
    const auto value = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    switch (pointer_) {
    case 0x00:
        if (value & 0x8000) resetRegisters();
        else registers_[0x00] = static_cast<std::uint16_t>((value & 0x0FFF) | 0x4000); // bits 12-14 read 100
        break;
    case 0x05: registers_[0x05] = value & 0x7FFF; break; // bit 15 is not used
    case 0x06:
    case 0x07: registers_[pointer_] = value; break;
    default: break; // read-only
    }
}

std::vector<std::uint8_t> Ina226Model::read(std::size_t count, std::uint32_t)
{
    std::lock_guard lock(mutex_);
    const auto found = registers_.find(pointer_);
    return bigEndianRead(found == registers_.end() ? 0 : found->second, count);
}

// Stores the value as given, past the masks and read-only rules that write() applies.
void Ina226Model::setRegister(std::uint8_t reg, std::uint16_t value)
{
    std::lock_guard lock(mutex_);
    registers_[reg] = value;
}

std::uint16_t Ina226Model::reg(std::uint8_t reg) const
{
    std::lock_guard lock(mutex_);
    const auto found = registers_.find(reg);
    return found == registers_.end() ? 0 : found->second;
}

// ---- ADS1119 ----

void Ads1119Model::write(std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    if (bytes.empty()) return;
    // A command that asks for data only notes in pending_ what the next read() returns.
    const std::uint8_t command = bytes[0];
    switch (command) {
    case 0x06: // reset
        configuration_ = 0;
        result_ = 0;
        dataReady_ = false;
        poweredDown_ = false;
        pending_ = Pending::nothing;
        return;
    case 0x08: // start/sync: one conversion of the inputs selected now
        poweredDown_ = false;
        // The top three bits of the configuration select the input: 0x60 gives sample 3. The value
        // is latched here, so a later setSample() does not change a single conversion's result.
        result_ = samples_[configuration_ >> 5];
        dataReady_ = true;
        ++conversions_;
        return;
    case 0x02: poweredDown_ = true; return;
    case 0x10:
        // In continuous mode the latest conversion is always of the inputs in force.
        if ((configuration_ & 0x02) && !poweredDown_) result_ = samples_[configuration_ >> 5];
        pending_ = Pending::data;
        // The ready flag falls with the command, not with the read that follows, so a status read
        // after it shows 0 until the next start command.
        dataReady_ = false;
        return;
    case 0x20: pending_ = Pending::configuration; return;
    case 0x24: pending_ = Pending::status; return;
    case 0x40:
        if (bytes.size() >= 2) configuration_ = bytes[1];
        return;
    default: return; // no such command: the chip ignores it
    }
}

std::vector<std::uint8_t> Ads1119Model::read(std::size_t count, std::uint32_t)
{
    std::lock_guard lock(mutex_);
    // The selection serves one read; a second read without a new command returns only 0xFF bytes.
    const Pending pending = std::exchange(pending_, Pending::nothing);
    switch (pending) {
    case Pending::data: return bigEndianRead(result_, count);
    // The one-byte register goes in the high byte, which is sent first, so configuration 0x62
    // reads as 62 FF.
    case Pending::configuration: return bigEndianRead(static_cast<std::uint16_t>(configuration_ << 8 | 0xFF), count);
    case Pending::status:
        return bigEndianRead(static_cast<std::uint16_t>((dataReady_ ? 0x80 : 0) << 8 | 0xFF), count);
    default: return std::vector<std::uint8_t>(count, 0xFF);
    }
}

void Ads1119Model::setSample(std::uint8_t muxCode, std::uint16_t value)
{
    // The limit matches the three configuration bits that index samples_.
    if (muxCode > 7) throw std::invalid_argument("an ADS1119 multiplexer code is 0 to 7: " + std::to_string(muxCode));
    std::lock_guard lock(mutex_);
    samples_[muxCode] = value;
}

std::uint8_t Ads1119Model::reg(std::uint8_t reg) const
{
    std::lock_guard lock(mutex_);
    if (reg == 0) return configuration_;
    if (reg == 1) return dataReady_ ? 0x80 : 0;
    throw std::invalid_argument("the ADS1119 has registers 0 and 1: " + std::to_string(reg));
}

std::uint64_t Ads1119Model::conversions() const
{
    std::lock_guard lock(mutex_);
    return conversions_;
}

// ---- DAC7678 ----

void Dac7678Model::reset()
{
    // The caller holds mutex_.
    input_.fill(0);
    dac_.fill(0);
    powerDown_ = clearCode_ = ldac_ = reference_ = 0;
}

void Dac7678Model::write(std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    // Bytes past the third are ignored.
    if (bytes.size() < 3) return; // the chip acts on whole words only
    const std::uint8_t command = bytes[0] >> 4;
    const std::uint8_t access = bytes[0] & 0x0F;
    const auto value = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    // Access code 15 addresses all eight channels, 0 to 7 a single one, and 8 to 14 none, so a
    // channel command with such a code changes no input.
    const bool all = access == 0x0F;
    const auto each = [&](auto&& f) {
        for (std::uint8_t ch = 0; ch < 8; ++ch)
            if (all || ch == access) f(ch);
    };
    switch (command) {
    case 0x0: each([&](std::uint8_t ch) { input_[ch] = value; }); break;
    case 0x1: each([&](std::uint8_t ch) { dac_[ch] = input_[ch]; }); break;
    case 0x2:
        each([&](std::uint8_t ch) { input_[ch] = value; });
        // The new value goes to the addressed inputs only, but every output is then loaded from
        // its input, so values stored earlier by command 0 take effect here as well.
        dac_ = input_;
        break;
    case 0x3: each([&](std::uint8_t ch) { dac_[ch] = input_[ch] = value; }); break;
    case 0x4: powerDown_ = value; break;
    case 0x5: clearCode_ = value; break;
    case 0x6: ldac_ = value; break;
    case 0x7: reset(); break;
    case 0x8:
    case 0x9: reference_ = value; break;
    default: break;
    }
}

// Takes no lock: read() and registerFor() already hold mutex_ when they call it.
std::uint16_t Dac7678Model::registerForLocked(std::uint8_t command) const
{
    const std::uint8_t access = command & 0x0F;
    const bool channel = access < 8;
    switch (command >> 4) {
    case 0x0: return channel ? input_[access] : 0;
    case 0x1: return channel ? dac_[access] : 0;
    case 0x4: return powerDown_;
    case 0x5: return clearCode_;
    case 0x6: return ldac_;
    case 0x8:
    case 0x9: return reference_;
    default: return 0;
    }
}

std::vector<std::uint8_t> Dac7678Model::read(std::size_t count, std::uint32_t tag)
{
    std::lock_guard lock(mutex_);
    // The low byte of the tag serves as the command byte: 0x13 reads the output register of
    // channel 3.
    return bigEndianRead(registerForLocked(static_cast<std::uint8_t>(tag)), count);
}

std::uint16_t Dac7678Model::registerFor(std::uint8_t command) const
{
    std::lock_guard lock(mutex_);
    return registerForLocked(command);
}

std::uint16_t Dac7678Model::outputCode(std::uint8_t channel) const
{
    std::lock_guard lock(mutex_);
    // The 12-bit code sits at the top of the 16-bit register, so 0x8000 is code 0x800. at() throws
    // for a channel out of range.
    return static_cast<std::uint16_t>(dac_.at(channel) >> 4);
}

std::uint16_t Dac7678Model::inputCode(std::uint8_t channel) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::uint16_t>(input_.at(channel) >> 4);
}

// ---- The I2C master ----

void I2cMasterModule::setSlave(std::uint32_t address, std::shared_ptr<I2cSlave> slave)
{
    std::lock_guard lock(mutex_);
    // A null chip clears the address without keeping the old one, so restoreSlave() cannot bring
    // it back as it can after removeSlave().
    if (slave) slaves_[address] = std::move(slave);
    else slaves_.erase(address);
}

void I2cMasterModule::removeSlave(std::uint32_t address)
{
    std::lock_guard lock(mutex_);
    const auto found = slaves_.find(address);
    if (found == slaves_.end()) return;
    removed_[address] = std::move(found->second);
    slaves_.erase(found);
}

void I2cMasterModule::restoreSlave(std::uint32_t address)
{
    std::lock_guard lock(mutex_);
    const auto found = removed_.find(address);
    if (found == removed_.end())
        throw std::invalid_argument("No chip was removed from I2C address " + std::to_string(address));
    // Any chip set at the address in the meantime is replaced.
    slaves_[address] = std::move(found->second);
    removed_.erase(found);
}

std::shared_ptr<I2cSlave> I2cMasterModule::slave(std::uint32_t address) const
{
    std::lock_guard lock(mutex_);
    const auto found = slaves_.find(address);
    // The caller gets shared ownership, so the chip stays alive during a transfer even if it is
    // taken off the bus.
    return found == slaves_.end() ? nullptr : found->second;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> I2cMasterModule::configWrites() const
{
    std::lock_guard lock(mutex_);
    return configWrites_;
}

std::vector<I2cMasterModule::Transfer> I2cMasterModule::transfers() const
{
    std::lock_guard lock(mutex_);
    return transfers_;
}

std::vector<I2cMasterModule::Transfer> I2cMasterModule::transfers(std::uint32_t address) const
{
    std::vector<Transfer> chosen;
    std::lock_guard lock(mutex_);
    for (const auto& transfer : transfers_)
        if (transfer.address == address) chosen.push_back(transfer);
    return chosen;
}

I2cMasterModule::Statistics I2cMasterModule::statistics() const
{
    std::lock_guard lock(mutex_);
    return statistics_;
}

bool I2cMasterModule::awaitPackets(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The count runs from the module's creation, not from this call: to wait for one more packet,
    // pass the current count plus one. The result is false if the time runs out first.
    return changed_.wait_for(lock, timeout, [&] { return statistics_.packets >= n; });
}

// The callback runs under mutex_ and must not lock it again. It updates the log and counters in
// the same locked step as the packet count, so a thread released by awaitPackets() finds the entry
// already there.
void I2cMasterModule::handled(const std::function<void(Statistics&)>& count)
{
    {
        std::lock_guard lock(mutex_);
        count(statistics_);
        ++statistics_.packets;
    }
    changed_.notify_all();
}

// Decodes by format and extension code, and each return goes through handled(), so malformed and
// unanswered packets count towards awaitPackets() as well.
void I2cMasterModule::receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link)
{
    const std::uint32_t format = linkword::format(header);
    const std::uint8_t code = linkword::extension(header);
    if (format == linkword::RouteFormat) return handled([](Statistics& s) { ++s.routes; });
    if (format == linkword::RegisterPairFormat) {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
        // Each four bytes are two little-endian 16-bit values; a tail shorter than that is
        // dropped. The counter below goes up by one per packet, however many pairs it held.
        for (std::size_t at = 0; at + 4 <= payload.size(); at += 4) pairs.emplace_back(le16(payload, at), le16(payload, at + 2));
        return handled([&](Statistics& s) {
            configWrites_.insert(configWrites_.end(), pairs.begin(), pairs.end());
            ++s.configWrites;
        });
    }
    // The address takes the first four bytes and the rest goes to the chip. A payload of exactly
    // four bytes is thus an empty write, which counts as a write if a chip is there and as a nack
    // if not.
    if (format == linkword::ExtendedFormat && code == I2cCode && payload.size() >= 4) {
        const std::uint32_t address = le32(payload, 0);
        const auto target = slave(address);
        if (target) target->write(payload.subspan(4));
        return handled([&](Statistics& s) {
            // Once the log is full, transfers still run and are counted but no longer recorded.
            if (target && transfers_.size() < TransferLogLimit)
                transfers_.push_back(Transfer{address, false, {payload.begin() + 4, payload.end()}, 0, 0});
            ++(target ? s.writes : s.nacks);
        });
    }
    if (format == linkword::ExtendedFormat && code == ActionCode) {
        // A read request is 12 bytes: two zero bytes, then address, count and tag at offsets 2, 6
        // and 8. Other action packets are only counted.
        if (payload.size() != ReadRequestBytes || le16(payload, 0) != 0)
            return handled([](Statistics& s) { ++s.actions; });
        const std::uint32_t address = le32(payload, 2);
        const std::size_t count = le16(payload, 6);
        const std::uint32_t tag = le32(payload, 8);
        const auto target = slave(address);
        if (count == 0 || count > MaxReplyData) return handled([](Statistics& s) { ++s.malformed; });
        // The host gets no reply when the address has no chip.
        if (!target) return handled([](Statistics& s) { ++s.nacks; });
        std::vector<std::uint8_t> data = target->read(count, tag);
        // Forces the data to the requested length, whatever number of bytes the chip returned.
        data.resize(count, 0xFF);
        std::vector<std::uint8_t> reply(8);
        // Address and tag go back least significant byte first, so address 0x40 becomes 40 00 00
        // 00, and the host can match the reply to its request.
        for (int b = 0; b < 4; ++b) {
            reply[b] = static_cast<std::uint8_t>(address >> (8 * b));
            reply[4 + b] = static_cast<std::uint8_t>(tag >> (8 * b));
        }
        reply.insert(reply.end(), data.begin(), data.end());
        // Sent before the packet is counted, so the reply is already queued once awaitPackets()
        // sees this packet.
        link.sendToHost(linkword::moduleId(header), linkword::ExtendedFormat, reply, I2cCode);
        return handled([&](Statistics& s) {
            if (transfers_.size() < TransferLogLimit) transfers_.push_back(Transfer{address, true, {}, count, tag});
            ++s.reads;
        });
    }
    handled([](Statistics& s) { ++s.malformed; });
}

} // namespace emulation
