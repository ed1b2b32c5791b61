/*
 * Answers the USB transfers of an emulated FPGA board: control requests for configuration, wires
 * and pipe set-ups, and bulk transfers that carry configuration data or the packets of link_. A
 * pipe transfer needs an earlier set-up of the same length, and each set-up serves one transfer.
 * Pipe-in data is cut into packets for the modules on the link. Pipe-out reads are filled from the
 * link and announce the credit that bounds what the host may write until its next read. mutex_
 * guards the state the handlers share and is released before link reads and module calls.
 */
#include "emulation/OpalKellyModule.hpp"
#include "emulation/Wire.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace emulation {

namespace {

// The module's side of the requests, written from the request table.
constexpr std::uint8_t ConfigurationRequest = 0xC0;
constexpr std::uint8_t WireInRequest = 0xC2;
constexpr std::uint8_t WireOutRequest = 0xC3;
constexpr std::uint8_t PipeSetupRequest = 0xC6;
constexpr std::uint8_t ConfigurationEndpoint = 0x01;
constexpr std::uint8_t PipeInEndpoint = 0x02;
// Bit 7 of a USB endpoint address marks the direction to the host, so this is endpoint 2 read,
// beside endpoint 2 written above.
constexpr std::uint8_t PipeOutEndpoint = 0x82;
constexpr std::size_t ConfigurationSetupBytes = 4096;
constexpr std::uint32_t ConfigurationMagic = 0xBE097C3D;
// 32 wires of 4 bytes each; wire i lies at byte 4 * i.
constexpr std::size_t WireBytes = 128;
constexpr std::size_t PipeSetupBytes = 32;
constexpr std::size_t MaxPipeIn = 1024;
constexpr std::size_t MaxPipeOut = 16384;
constexpr std::size_t BlockBytes = GpifLink::BlockBytes;

// Bytes of the pipe set-up that are the same in every block (the rest: length in 0-1,
// block size in 4-5, address in 14).
constexpr std::array<std::uint8_t, PipeSetupBytes> PipeSetupConstant = {
    0, 0, 0, 0, 0, 0, 0x0C, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0};

// Least significant byte first: 0x11223344 is stored as 44 33 22 11.
void putWord(std::uint8_t* at, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

} // namespace

OpalKellyModule::OpalKellyModule(usb::VendorId vendor, usb::ProductId product, std::string serialNumber)
    : EmulatedUsbDevice(vendor, product, std::move(serialNumber))
{
    link_.setCreditWords(creditWords_);
    // A pipe-out read is answered at once, as the FPGA fills unused blocks itself.
    link_.setIdleInterval(std::chrono::microseconds(1));
}

// Changes the credit for later reads only. Pipe-in data is still checked against announcedCredit_,
// the value the host was last told, until the next pipe-out read.
void OpalKellyModule::setCreditWords(std::uint32_t words)
{
    std::lock_guard lock(mutex_);
    creditWords_ = words;
    link_.setCreditWords(words);
}

std::array<std::uint32_t, 32> OpalKellyModule::wireIns() const
{
    std::lock_guard lock(mutex_);
    return wireIns_;
}

void OpalKellyModule::setWireOut(unsigned index, std::uint32_t value)
{
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an index past the last wire.
    wireOuts_.at(index) = value;
}

OpalKellyModule::Account OpalKellyModule::account() const
{
    std::lock_guard lock(mutex_);
    return account_;
}

// Enters a refusal in the account and gives the result for a failed transfer. The caller must hold
// mutex_, since this writes account_ without locking.
int OpalKellyModule::refuse(std::string why)
{
    ++account_.refused;
    account_.lastRefusal = std::move(why);
    return usb::TransferFailed;
}

// A new claim drops half-done work: pending pipe set-ups, a configuration in progress and a packet
// cut between transfers. Wires, the account and the credit setting stay.
void OpalKellyModule::onClaimed()
{
    {
        std::lock_guard lock(mutex_);
        pipeIn_.reset();
        pipeOut_.reset();
        configurationLength_.reset();
        bitstream_.clear();
        packet_.clear();
        packetWords_ = 0;
        // With no credit announced, the host must do a pipe-out read before the module takes any
        // packet words from it.
        announcedCredit_ = 0;
        wordsSinceRead_ = 0;
    }
    link_.newSession();
}

void OpalKellyModule::wakeTransfers() { link_.wake(); }

void OpalKellyModule::onReadCutShort(std::uint8_t endpoint)
{
    if (endpoint == PipeOutEndpoint) link_.dropCutPacket();
}

int OpalKellyModule::handleControlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data,
                                        const TransferScope&)
{
    std::lock_guard lock(mutex_);
    if (setup.requestType != VendorOut)
        return refuse("request " + hex(setup.request) + " with request type " + hex(setup.requestType));
    switch (setup.request) {
    case ConfigurationRequest:
        if (setup.value != 1 || setup.index != 0) return refuse("configuration set-up with value or index set");
        return configurationSetup(data);
    case WireInRequest:
        if (setup.value != 0 || setup.index != 0) return refuse("wire-ins with value or index set");
        if (data.size() != WireBytes) {
            // What came is not a whole set of wires: the module takes none of it.
            refuse("wire-ins of " + std::to_string(data.size()) + " bytes");
            return static_cast<int>(data.size());
        }
        for (std::size_t i = 0; i < wireIns_.size(); ++i) wireIns_[i] = le32(data, 4 * i);
        ++account_.wireInUpdates;
        return static_cast<int>(data.size());
    case PipeSetupRequest:
        // Value 0 sets up a pipe-in and value 1 a pipe-out.
        if (setup.value > 1 || setup.index != 0) return refuse("pipe set-up with value " + std::to_string(setup.value));
        return pipeSetup(setup.value == 1, data);
    default:
        return refuse("unknown request " + hex(setup.request));
    }
}

int OpalKellyModule::handleControlRead(const usb::USBSetupPacket& setup, std::span<std::uint8_t> buffer,
                                       const TransferScope&)
{
    std::lock_guard lock(mutex_);
    if (setup.requestType != VendorIn)
        return refuse("request " + hex(setup.request) + " with request type " + hex(setup.requestType));
    if (setup.request != WireOutRequest) return refuse("unknown request " + hex(setup.request));
    if (setup.value != 0 || setup.index != 0) return refuse("wire-outs with value or index set");
    std::array<std::uint8_t, WireBytes> bytes{};
    for (std::size_t i = 0; i < wireOuts_.size(); ++i) putWord(bytes.data() + 4 * i, wireOuts_[i]);
    // A shorter buffer gets only the first wires: 64 bytes hold wires 0 to 15.
    const std::size_t n = std::min(buffer.size(), bytes.size());
    std::memcpy(buffer.data(), bytes.data(), n);
    ++account_.wireOutReads;
    return static_cast<int>(n);
}

int OpalKellyModule::configurationSetup(std::span<const std::uint8_t> data)
{
    if (data.size() != ConfigurationSetupBytes) {
        // Here refuse() only fills the account; the transfer itself still completes with its full
        // length.
        refuse("configuration set-up of " + std::to_string(data.size()) + " bytes");
        return static_cast<int>(data.size());
    }
    // From here on a refused set-up also ends the configuration in progress, so later data is
    // refused until a good set-up comes.
    configurationLength_.reset();
    if (le32(data, 0) != ConfigurationMagic) return refuse("configuration set-up without its magic");
    const std::uint32_t length = le32(data, 8);
    // Only bytes 0-3 (the magic) and 8-11 (the length) may be set.
    for (std::size_t i = 4; i < data.size(); ++i) {
        if ((i < 8 || i >= 12) && data[i] != 0) return refuse("configuration set-up with byte " + std::to_string(i) + " set");
    }
    // The length counts expanded bytes, four for each bitstream byte: 4000 announces a bitstream
    // of 1000 bytes.
    if (length == 0 || length % 4 != 0)
        return refuse("configuration of " + std::to_string(length) + " bytes is not whole expanded bytes");
    configurationLength_ = length;
    bitstream_.clear();
    ++account_.configurationsStarted;
    return static_cast<int>(data.size());
}

// Takes one piece of the expanded bitstream. A piece may have any length that is a multiple of 4,
// and the configuration is complete once the announced length is reached exactly.
int OpalKellyModule::configurationData(std::span<const std::uint8_t> data)
{
    if (!configurationLength_) return refuse("configuration data without a set-up");
    // An error in the data gives up the whole configuration, so the host has to start again with a
    // set-up.
    const auto fail = [&](std::string why) {
        configurationLength_.reset();
        bitstream_.clear();
        return refuse(std::move(why));
    };
    if (data.size() % 4 != 0) return fail("configuration data of " + std::to_string(data.size()) + " bytes");
    // bitstream_ holds collapsed bytes, hence the factor 4. With 4000 announced and 750 bytes
    // kept, 1000 more complete it, while 1004 would make 4004 and fail.
    if (bitstream_.size() * 4 + data.size() > *configurationLength_)
        return fail("configuration data past the announced " + std::to_string(*configurationLength_) + " bytes");
    for (std::size_t i = 0; i < data.size(); i += 4) {
        if (data[i] != 0 || data[i + 2] != 0 || data[i + 3] != 0)
            return fail("configuration byte " + std::to_string(bitstream_.size()) + " is not expanded to 00 b 00 00");
        if (bitstream_.empty() && data[i + 1] != 0xFF) return fail("configuration data does not start with 0xFF");
        bitstream_.push_back(data[i + 1]);
    }
    if (bitstream_.size() * 4 == *configurationLength_) {
        ++account_.configurationsCompleted;
        account_.lastBitstream = std::move(bitstream_);
        // A moved-from vector has an unspecified content, so it is emptied explicitly for the next
        // configuration.
        bitstream_.clear();
        configurationLength_.reset();
    }
    return static_cast<int>(data.size());
}

// Checks a set-up and keeps it for the next bulk transfer in its direction; the two directions
// wait independently.
int OpalKellyModule::pipeSetup(bool pipeOut, std::span<const std::uint8_t> data)
{
    auto& pending = pipeOut ? pipeOut_ : pipeIn_;
    // Reset first, so that a bad set-up also voids an earlier one that was still unused.
    pending.reset();
    if (data.size() != PipeSetupBytes) {
        refuse("pipe set-up of " + std::to_string(data.size()) + " bytes");
        return static_cast<int>(data.size());
    }
    for (std::size_t i = 0; i < PipeSetupBytes; ++i) {
        if (i == 0 || i == 1 || i == 4 || i == 5 || i == 14) continue;
        if (data[i] != PipeSetupConstant[i]) return refuse("pipe set-up byte " + std::to_string(i) + " is " + hex(data[i]));
    }
    const PipeTransfer transfer{data[14], le16(data, 0), le16(data, 4)};
    // Each direction has 32 addresses: 0x80-0x9F for pipe-in and 0xA0-0xBF for pipe-out.
    const std::uint8_t first = pipeOut ? 0xA0 : 0x80;
    const std::size_t most = pipeOut ? MaxPipeOut : MaxPipeIn;
    if (transfer.address < first || transfer.address > first + 0x1F)
        return refuse("pipe set-up for address " + hex(transfer.address));
    // The test for a block size below 1 must stay ahead of the remainder, which would otherwise
    // divide by zero. 1024 bytes in blocks of 256 pass; 1000 bytes leave a remainder of 232 and
    // are refused.
    if (transfer.blockSize < 1 || transfer.blockSize > most || transfer.length < 1 || transfer.length > most ||
        transfer.length % transfer.blockSize != 0)
        return refuse("pipe set-up of " + std::to_string(transfer.length) + " bytes in blocks of " +
                      std::to_string(transfer.blockSize));
    pending = transfer;
    return static_cast<int>(data.size());
}

int OpalKellyModule::handleBulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, const TransferScope&)
{
    std::vector<Delivery> deliveries;
    int result = 0;
    {
        std::lock_guard lock(mutex_);
        if (endpoint == ConfigurationEndpoint) return configurationData(data);
        if (endpoint != PipeInEndpoint) return refuse("bulk write to endpoint " + hex(endpoint));
        // Taking the set-up out uses it up even when the data is then refused, so a retry needs a
        // new one.
        const auto transfer = std::exchange(pipeIn_, std::nullopt);
        if (!transfer || transfer->length != data.size())
            return refuse("pipe-in data of " + std::to_string(data.size()) + " bytes without a set-up for it");
        if (transfer->address != LinkPipeIn) return refuse("pipe-in data for address " + hex(transfer->address));
        ++account_.pipeInTransfers;
        result = linkPipeIn(data, deliveries);
        if (result < 0) return result;
    }
    // The packets go out in order after mutex_ is released; the branches below lock it again and
    // would deadlock if it were still held.
    for (auto& delivery : deliveries) {
        const auto module = link_.module(linkword::moduleId(delivery.header));
        if (!module) {
            std::lock_guard lock(mutex_);
            ++account_.unroutedPackets;
            continue;
        }
        try {
            module->receive(delivery.header, delivery.payload, link_);
        } catch (const std::exception& e) {
            // A module's exception is only recorded: the later packets are still delivered and the
            // transfer succeeds.
            std::lock_guard lock(mutex_);
            ++account_.moduleErrors;
            account_.lastModuleError = e.what();
        }
    }
    return result;
}

// The pipe-in data of the link: packets back to back, one possibly continued from the
// last transfer or into the next, and after the last packet a zero word and zero bytes
// to the end of the transfer.
int OpalKellyModule::linkPipeIn(std::span<const std::uint8_t> data, std::vector<Delivery>& deliveries)
{
    if (data.size() % 4 != 0) return refuse("pipe-in data of " + std::to_string(data.size()) + " bytes");
    // Works on a copy, so that refused padding leaves the packet carried over from the last
    // transfer as it was.
    std::vector<std::uint32_t> packet = packet_;
    std::size_t expected = packetWords_;
    std::uint32_t words = 0;
    const std::size_t n = data.size() / 4;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const std::uint32_t word = le32(data, 4 * i);
        // expected is 0 between packets, and only there does a zero word mean the end; inside a
        // packet it is payload. The packet size counts the header too, so a size of 3 means a
        // header and two payload words.
        if (expected == 0) {
            if (word == 0) break;
            expected = linkword::packetWords(word);
            packet.clear();
        }
        packet.push_back(word);
        ++words;
        if (packet.size() == expected) {
            Delivery delivery{packet.front(), std::vector<std::uint8_t>(linkword::payloadBytes(packet.front()))};
            std::memcpy(delivery.payload.data(), packet.data() + 1, delivery.payload.size());
            deliveries.push_back(std::move(delivery));
            expected = 0;
        }
    }
    // The loop stopped at the first zero word between packets or at the end of the data. After
    // three packet words and two words of padding, i is 3 and the last 8 bytes must be zero.
    if (std::any_of(data.begin() + static_cast<std::ptrdiff_t>(i * 4), data.end(), [](std::uint8_t b) { return b != 0; })) {
        deliveries.clear();
        return refuse("pipe-in padding after the last packet is not zero");
    }
    // The credit covers all transfers since the last pipe-out read, counting headers and payload
    // but not padding. With a credit of 100 and 60 words used, 40 more fit and 50 are refused.
    if (wordsSinceRead_ + words > announcedCredit_) {
        // The FIFO would have overflowed: the FPGA loses the framing of the stream.
        deliveries.clear();
        packet_.clear();
        packetWords_ = 0;
        ++account_.creditOverruns;
        return refuse("pipe-in of " + std::to_string(wordsSinceRead_ + words) + " words with a credit of " +
                      std::to_string(announcedCredit_));
    }
    wordsSinceRead_ += words;
    // An unfinished packet is kept with its full size for the next transfer, and is counted and
    // delivered only once complete.
    packet_ = std::move(packet);
    packetWords_ = expected;
    account_.packetsFromHost += deliveries.size();
    return static_cast<int>(data.size());
}

int OpalKellyModule::handleBulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, const TransferScope& scope)
{
    std::uint32_t credit = 0;
    {
        std::lock_guard lock(mutex_);
        if (endpoint != PipeOutEndpoint) return refuse("bulk read from endpoint " + hex(endpoint));
        const auto transfer = std::exchange(pipeOut_, std::nullopt);
        if (!transfer || transfer->length != buffer.size())
            return refuse("pipe-out read of " + std::to_string(buffer.size()) + " bytes without a set-up for it");
        if (transfer->address != LinkPipeOut) return refuse("pipe-out read from address " + hex(transfer->address));
        if (buffer.size() % BlockBytes != 0)
            return refuse("pipe-out read of " + std::to_string(buffer.size()) + " bytes is not whole link blocks");
        ++account_.pipeOutTransfers;
        credit = creditWords_;
        // Records what the host is being told and starts a new count of its words. The local copy
        // keeps the filler blocks below at this credit even if setCreditWords() runs during the
        // read.
        announcedCredit_ = credit;
        wordsSinceRead_ = 0;
    }
    // Called without mutex_, so that a waiting read does not hold up control or pipe-in transfers.
    const int result = link_.hostRead(buffer, scope);
    if (result < 0) return result;
    // Fills the blocks the link left unused with a credit word and zeros: if it gave one block of
    // four, three are written here. Both sizes must be whole blocks, or the last memset would run
    // past the buffer.
    for (std::size_t at = static_cast<std::size_t>(result); at < buffer.size(); at += BlockBytes) {
        putWord(buffer.data() + at, credit);
        std::memset(buffer.data() + at + 4, 0, BlockBytes - 4);
    }
    return static_cast<int>(buffer.size());
}

std::shared_ptr<GpifLink> linkOf(const std::shared_ptr<OpalKellyModule>& module)
{
    if (!module) return nullptr;
    // Points at the link but shares ownership of the module, so the module lives as long as the
    // returned pointer is held.
    return std::shared_ptr<GpifLink>(module, &module->link());
}

} // namespace emulation
