/*
 * Builds the set-up blocks of the module's USB protocol and runs the transfers that follow them.
 * Configuring goes from the bit file to its bitstream, then through one announcement of the total
 * length to a run of bulk transfers; pipe data is announced again for each chunk. A transfer
 * counts as done only when it moved exactly its length, and the first that did not ends the
 * operation. The wire copies are plain vectors without a lock, so callers on several threads must
 * order their wire calls themselves; the time-out and the pause are atomics and may be set from
 * another thread.
 */
#include "opalkelly/OpalKellyDevice.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>

#include "kestrum/base/Log.hpp"
#include "util/RegularFile.hpp"

namespace opalkelly {

namespace {

log4cpp::Category& logger() { return kestrum::classLogger("opalkelly::OpalKellyDevice"); }

// Writes the low `bytes` bytes of value, lowest first: 0x1234 in two bytes becomes 34 12. The
// caller provides the room and keeps bytes within 4.
void putLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Zero and negative times become 1 ms, because libusb takes a time-out of 0 as no limit at all.
// Times too long for an int are cut to its maximum.
int clampedMs(std::chrono::milliseconds timeout)
{
    return static_cast<int>(std::clamp<std::int64_t>(timeout.count(), 1, std::numeric_limits<int>::max()));
}

// A pipe's set-up block, then its data: each must move exactly its length.
bool announcePipeChunk(usb::LibUSBDevice& device, std::uint16_t setupValue, std::size_t length, int blockSize,
                       std::uint8_t address, int timeoutMs)
{
    // The casts to 16 bits lose nothing: callers keep both the chunk length and the block size at
    // or below 16384.
    const PipeSetup setup =
        makePipeSetup(static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(blockSize), address);
    return device.controlWrite({vendorOut, pipeSetupRequest, setupValue, 0}, setup, timeoutMs) ==
           static_cast<int>(setup.size());
}

// The configuration set-up for `length` bytes of data, between the module's settling
// pauses: true when all of it went.
bool announceConfiguration(usb::LibUSBDevice& device, std::uint32_t length, std::chrono::milliseconds pause,
                           int timeoutMs)
{
    const std::vector<std::uint8_t> setup = generateFlashSetupBytes(length);
    std::this_thread::sleep_for(pause);
    const int moved = device.controlWrite({vendorOut, configurationRequest, 1, 0}, setup, timeoutMs);
    // On a short set-up the second pause is skipped, and the caller must send no data.
    if (moved != static_cast<int>(setup.size())) return false;
    std::this_thread::sleep_for(pause);
    return true;
}

} // namespace

const PipeSetup& pipeSetupTemplate()
{
    // Built on the first call; later calls share the same constant block. The four bytes set here
    // lie outside the fields makePipeSetup fills in, so they reach the module unchanged.
    static const PipeSetup bytes = [] {
        PipeSetup t{};
        t[6] = 0x0C;
        t[10] = 0x01;
        t[19] = 0x01;
        t[24] = 0x01;
        return t;
    }();
    return bytes;
}

PipeSetup makePipeSetup(std::uint16_t length, std::uint16_t blockSize, std::uint8_t address)
{
    PipeSetup setup = pipeSetupTemplate();
    // For 1024 bytes in blocks of 512 to address 0x80, bytes 0-1 become 00 04, bytes 4-5 become 00
    // 02 and byte 14 becomes 80.
    putLittleEndian(setup.data(), length, 2);
    putLittleEndian(setup.data() + 4, blockSize, 2);
    setup[14] = address;
    return setup;
}

std::vector<std::uint8_t> readBitstreamFromBitFile(const std::string& path)
{
    // The path may come from a peer: logged escaped and bounded, and no faster than the limit.
    static kestrum::LineLimit refusals;
    // Logs the reason and yields the empty vector, which is the only sign of failure callers get.
    const auto refuse = [&](const std::string& reason) {
        refusals.error(logger(), "the bit file \"%s\" is refused: it %s", kestrum::bounded(path).c_str(),
                       reason.c_str());
        return std::vector<std::uint8_t>{};
    };
    util::FileRead read = util::readRegularFile(path, maxBitFileBytes);
    if (!read) return refuse(read.reason);
    std::vector<std::uint8_t>& bytes = read.bytes;
    const auto start = std::find(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
    if (start == bytes.end()) return refuse("holds no configuration data (no byte 0xFF)");
    // The header goes in place: the file's one buffer is the bitstream.
    bytes.erase(bytes.begin(), start);
    // The move is needed: bytes is a reference into read, not a local object, so a plain return
    // would copy the whole bitstream.
    return std::move(bytes);
}

// AA 99 becomes 00 AA 00 00 00 99 00 00. The size of `into` is not checked here, so the caller
// must provide four bytes for each one of the bitstream.
void expandBitstream(std::span<const std::uint8_t> bitstream, std::span<std::uint8_t> into)
{
    for (std::size_t i = 0; i < bitstream.size(); ++i) {
        std::uint8_t* group = into.data() + 4 * i;
        group[0] = 0;
        group[1] = bitstream[i];
        group[2] = 0;
        group[3] = 0;
    }
}

std::vector<std::uint8_t> readConfigBytesFromBitFile(const std::string& path)
{
    const std::vector<std::uint8_t> bitstream = readBitstreamFromBitFile(path);
    std::vector<std::uint8_t> data(bitstream.size() * 4);
    expandBitstream(bitstream, data);
    return data;
}

std::vector<std::uint8_t> generateFlashSetupBytes(std::uint32_t length)
{
    // Only bytes 0-3 (the magic) and 8-11 (the length) are filled in; the rest of the block stays
    // zero.
    std::vector<std::uint8_t> setup(configurationSetupBytes, 0);
    putLittleEndian(setup.data(), configurationMagic, 4);
    putLittleEndian(setup.data() + 8, length, 4);
    return setup;
}

bool usbBlockWrite(usb::LibUSBDevice& device, std::uint8_t endpoint, std::span<const std::uint8_t> data, int blockSize,
                   std::chrono::milliseconds timeout)
{
    // A block size of 0 would never advance the loop, and a negative one would become a huge step
    // once cast to size_t.
    if (blockSize <= 0) return false;
    const int timeoutMs = clampedMs(timeout);
    // 40000 bytes in blocks of 16384 go as 16384, 16384 and 7232. Empty data makes no transfer and
    // counts as success.
    for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(blockSize)) {
        const auto chunk = data.subspan(at, std::min(data.size() - at, static_cast<std::size_t>(blockSize)));
        // A short transfer left the FPGA with part of its data: a failure, not a success.
        if (device.bulkWrite(endpoint, chunk, timeoutMs) != static_cast<int>(chunk.size())) return false;
    }
    return true;
}

bool opkFlashDevice(usb::LibUSBDevice& device, const std::vector<std::uint8_t>& data, std::chrono::milliseconds pause,
                    std::chrono::milliseconds timeout)
{
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    if (!announceConfiguration(device, static_cast<std::uint32_t>(data.size()), pause, clampedMs(timeout)))
        return false;
    return usbBlockWrite(device, configurationEndpoint, data, static_cast<int>(configurationChunkBytes), timeout);
}

bool opkFlashBitstream(usb::LibUSBDevice& device, std::span<const std::uint8_t> bitstream,
                       std::chrono::milliseconds pause, std::chrono::milliseconds timeout)
{
    // The limit is divided by 4 rather than the size multiplied, so the comparison cannot
    // overflow, and the product announced below fits in 32 bits.
    if (bitstream.empty() || bitstream.size() > std::numeric_limits<std::uint32_t>::max() / 4) return false;
    const int timeoutMs = clampedMs(timeout);
    if (!announceConfiguration(device, static_cast<std::uint32_t>(bitstream.size() * 4), pause, timeoutMs))
        return false;
    // Each transfer carries the expansion of the next quarter-chunk of the bitstream.
    constexpr std::size_t perTransfer = configurationChunkBytes / 4;
    // One buffer serves every transfer. A bitstream of 10000 bytes is taken as 4096, 4096 and
    // 1808, and goes out as 16384, 16384 and 7232.
    std::vector<std::uint8_t> chunk(configurationChunkBytes);
    for (std::size_t at = 0; at < bitstream.size(); at += perTransfer) {
        const auto part = bitstream.subspan(at, std::min(bitstream.size() - at, perTransfer));
        // The view covers just this part's expansion, so a shorter last transfer does not send
        // what the previous one left in the buffer.
        const std::span<std::uint8_t> expanded(chunk.data(), part.size() * 4);
        expandBitstream(part, expanded);
        // A short transfer left the FPGA with part of its data: a failure, not a success.
        if (device.bulkWrite(configurationEndpoint, expanded, timeoutMs) != static_cast<int>(expanded.size()))
            return false;
    }
    return true;
}

OpalKellyDevice::OpalKellyDevice(std::unique_ptr<usb::LibUSBDevice> device, const std::string& bitFilePath)
    : device_(std::move(device)), wireIns_(wireCount, 0), wireOuts_(wireCount, 0)
{
    if (!device_) throw std::invalid_argument("OpalKellyDevice needs an opened USB device");
    // The member defaults are already in place here, so this load uses the default pause and
    // time-out. For other values, construct without a path, set them, then call configure.
    if (!bitFilePath.empty()) configure(bitFilePath);
}

OpalKellyDevice::~OpalKellyDevice() = default;

bool OpalKellyDevice::configure(const std::string& bitFilePath)
{
    const std::vector<std::uint8_t> bitstream = readBitstreamFromBitFile(bitFilePath);
    if (bitstream.empty()) return false;
    // Pause and time-out are read once, before the load starts: setting them during a load affects
    // the next one.
    return opkFlashBitstream(*device_, bitstream, std::chrono::milliseconds(configurationPauseMs_.load()),
                             transferTimeout());
}

void OpalKellyDevice::wireInWrite(int index, std::uint32_t value)
{
    if (index < 0 || index >= static_cast<int>(wireCount)) return;
    wireIns_[static_cast<std::size_t>(index)] = value;
}

bool OpalKellyDevice::updateWireIns()
{
    std::array<std::uint8_t, wireBytes> bytes{};
    // Word i takes bytes 4i to 4i+3. All words go each time, including those not written since the
    // last update.
    for (std::size_t i = 0; i < wireCount; ++i) putLittleEndian(bytes.data() + 4 * i, wireIns_[i], 4);
    return device_->controlWrite({vendorOut, wireInRequest, 0, 0}, bytes, timeoutMs()) ==
           static_cast<int>(bytes.size());
}

bool OpalKellyDevice::updateWireOuts()
{
    // Read into a local buffer first, so that wireOuts_ changes only once the whole block has
    // arrived.
    std::array<std::uint8_t, wireBytes> bytes{};
    if (device_->controlRead({vendorIn, wireOutRequest, 0, 0}, bytes, timeoutMs()) != static_cast<int>(bytes.size()))
        return false;
    for (std::size_t i = 0; i < wireCount; ++i) {
        const std::uint8_t* p = bytes.data() + 4 * i;
        // The bytes 78 56 34 12 give 0x12345678. Each is widened to unsigned before its shift;
        // otherwise a top byte of 0x80 or more would be shifted into the sign bit of an int.
        wireOuts_[i] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                       static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    return true;
}

std::uint32_t OpalKellyDevice::wireOutRead(int index) const
{
    // Index 32 is slot 0 and index 63 is slot 31. A result of 0 may be a word's real value as well
    // as a refused index.
    if (index < firstWireOut || index >= firstWireOut + static_cast<int>(wireCount)) return 0;
    return wireOuts_[static_cast<std::size_t>(index - firstWireOut)];
}

bool OpalKellyDevice::writeToBlockPipeIn(std::uint8_t address, int blockSize, std::span<const std::uint8_t> data)
{
    if (address < firstPipeIn || address > lastPipeIn) return false;
    if (blockSize < 1 || blockSize > static_cast<int>(maxPipeInChunk)) return false;
    // Empty data passes this check and returns true without a transfer, whereas the read below
    // refuses an empty buffer.
    if (data.size() % static_cast<std::size_t>(blockSize) != 0) return false;
    const int timeout = timeoutMs();
    // With a block size of 512, 2560 bytes go as chunks of 1024, 1024 and 512. Each set-up block
    // must come right before its own data, as it carries that chunk's length.
    for (std::size_t at = 0; at < data.size(); at += maxPipeInChunk) {
        const auto chunk = data.subspan(at, std::min(data.size() - at, maxPipeInChunk));
        if (!announcePipeChunk(*device_, pipeInSetupValue, chunk.size(), blockSize, address, timeout)) return false;
        if (device_->bulkWrite(pipeInEndpoint, chunk, timeout) != static_cast<int>(chunk.size())) return false;
    }
    return true;
}

bool OpalKellyDevice::readFromBlockPipeOut(int address, int blockSize, std::span<std::uint8_t> into)
{
    if (address < firstPipeOut || address > lastPipeOut) return false;
    if (blockSize < 1 || blockSize > static_cast<int>(maxPipeOutChunk)) return false;
    if (into.empty() || into.size() % static_cast<std::size_t>(blockSize) != 0) return false;
    const int timeout = timeoutMs();
    for (std::size_t at = 0; at < into.size(); at += maxPipeOutChunk) {
        // The chunk is a window on the caller's buffer, so data lands in place; if a later chunk
        // fails, the earlier ones stay filled.
        const auto chunk = into.subspan(at, std::min(into.size() - at, maxPipeOutChunk));
        if (!announcePipeChunk(*device_, pipeOutSetupValue, chunk.size(), blockSize,
                               static_cast<std::uint8_t>(address), timeout))
            return false;
        if (device_->bulkRead(pipeOutEndpoint, chunk, timeout) != static_cast<int>(chunk.size())) return false;
    }
    return true;
}

std::vector<std::uint8_t> OpalKellyDevice::readFromBlockPipeOut(int address, int blockSize, int length)
{
    // These checks come before the allocation: a negative length cast to size_t would ask for an
    // enormous vector, and a refused request should allocate nothing.
    if (length <= 0 || blockSize < 1 || length % blockSize != 0) return {};
    if (address < firstPipeOut || address > lastPipeOut || blockSize > static_cast<int>(maxPipeOutChunk)) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
    if (!readFromBlockPipeOut(address, blockSize, std::span<std::uint8_t>(bytes))) return {};
    return bytes;
}

void OpalKellyDevice::cancelPipeTransfers()
{
    // A pipe call whose transfer is cancelled sees a shortfall and returns false without starting
    // its next chunk.
    device_->cancelEndpointTransfers(pipeOutEndpoint);
    device_->cancelEndpointTransfers(pipeInEndpoint);
}

// Stored as given and clamped only when used: after setting 0, transferTimeout returns 0 while
// transfers wait 1 ms. A pipe call already running keeps the value it read at its start.
void OpalKellyDevice::setTransferTimeout(std::chrono::milliseconds timeout) { timeoutMs_.store(timeout.count()); }

std::chrono::milliseconds OpalKellyDevice::transferTimeout() const
{
    return std::chrono::milliseconds(timeoutMs_.load());
}

void OpalKellyDevice::setConfigurationPause(std::chrono::milliseconds pause)
{
    // A negative pause is stored as 0, which means no settling time.
    configurationPauseMs_.store(std::max<std::int64_t>(pause.count(), 0));
}

int OpalKellyDevice::timeoutMs() const { return clampedMs(transferTimeout()); }

} // namespace opalkelly
