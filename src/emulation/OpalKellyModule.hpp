#pragma once
// An emulated Opal Kelly FPGA module: the module's side of its USB protocol, written
// from the requests and byte layouts alone. It checks the FPGA configuration (set-up
// block, then data of the announced length, every byte expanded to 00 b 00 00 from the
// bit file's first 0xFF on), keeps the 32 wire-in and 32 wire-out words, and parses
// each pipe set-up before the bulk transfer it announces.
//
// Pipe-in 0x80 and pipe-out 0xA0 carry the board link: packets from the host go to the
// FPGA module registered under their module id on link(), and what modules queue to
// the host comes back in 1 KiB blocks, each starting with the write credit. A pipe-out
// read is always answered in full: blocks without packets carry the credit alone.
// Transfers that break the protocol fail and are counted, with the reason.
#include <array>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulation/EmulatedUsbDevice.hpp"
#include "emulation/GpifLink.hpp"

namespace emulation {

inline constexpr std::uint16_t OpalKellyVendorId = 0x151F;

class OpalKellyModule : public EmulatedUsbDevice {
public:
    static constexpr std::uint8_t LinkPipeIn = 0x80;
    static constexpr std::uint8_t LinkPipeOut = 0xA0;
    static constexpr std::uint32_t DefaultCreditWords = 16384;

    // What the module has seen of the host.
    struct Account {
        std::uint64_t configurationsStarted = 0;
        std::uint64_t configurationsCompleted = 0;
        std::vector<std::uint8_t> lastBitstream; // the bit file's bytes from its first 0xFF
        std::uint64_t wireInUpdates = 0;
        std::uint64_t wireOutReads = 0;
        std::uint64_t pipeInTransfers = 0;
        std::uint64_t pipeOutTransfers = 0;
        std::uint64_t packetsFromHost = 0;  // delivered to a module or counted unrouted
        std::uint64_t unroutedPackets = 0;  // for a module id without a module
        std::uint64_t creditOverruns = 0;   // pipe-in words beyond the credit last announced
        std::uint64_t moduleErrors = 0;     // packets whose module threw
        std::uint64_t refused = 0;          // transfers that broke the protocol
        std::string lastRefusal;
        std::string lastModuleError;
    };

    OpalKellyModule(usb::VendorId vendor, usb::ProductId product, std::string serialNumber);

    // The FPGA's end of the board link: its module table (setModule) and the packets
    // queued to the host (sendToHost, a source). Its own write path is not used here.
    GpifLink& link() { return link_; }
    // The room announced in every block read from pipe-out 0xA0.
    void setCreditWords(std::uint32_t words);

    std::array<std::uint32_t, 32> wireIns() const;
    void setWireOut(unsigned index, std::uint32_t value); // index 0 to 31 (word 0x20 + index)
    Account account() const;

protected:
    int handleControlWrite(const usb::USBSetupPacket& setup, std::span<const std::uint8_t> data,
                           const TransferScope& scope) override;
    int handleControlRead(const usb::USBSetupPacket& setup, std::span<std::uint8_t> buffer,
                          const TransferScope& scope) override;
    int handleBulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> data, const TransferScope& scope) override;
    int handleBulkRead(std::uint8_t endpoint, std::span<std::uint8_t> buffer, const TransferScope& scope) override;
    void onClaimed() override;
    void wakeTransfers() override;
    void onReadCutShort(std::uint8_t endpoint) override;

private:
    struct PipeTransfer {
        std::uint8_t address = 0;
        std::size_t length = 0;
        std::size_t blockSize = 0;
    };
    struct Delivery {
        std::uint32_t header;
        std::vector<std::uint8_t> payload;
    };

    int refuse(std::string why);
    int configurationSetup(std::span<const std::uint8_t> data);
    int configurationData(std::span<const std::uint8_t> data);
    int pipeSetup(bool pipeOut, std::span<const std::uint8_t> data);
    int linkPipeIn(std::span<const std::uint8_t> data, std::vector<Delivery>& deliveries);

    mutable std::mutex mutex_;
    GpifLink link_;
    std::uint32_t creditWords_ = DefaultCreditWords;
    std::uint32_t announcedCredit_ = 0; // in the last pipe-out read
    std::uint32_t wordsSinceRead_ = 0;  // pipe-in packet words since then
    std::vector<std::uint32_t> packet_; // a packet from the host still missing words
    std::size_t packetWords_ = 0;       // its length on the link, 0 between packets
    std::optional<PipeTransfer> pipeIn_;
    std::optional<PipeTransfer> pipeOut_;
    std::optional<std::uint32_t> configurationLength_;
    std::vector<std::uint8_t> bitstream_;
    std::array<std::uint32_t, 32> wireIns_{};
    std::array<std::uint32_t, 32> wireOuts_{};
    Account account_;
};

// The module's link, shared with the module: a chip holds it weakly and reaches it only
// while the module lives.
std::shared_ptr<GpifLink> linkOf(const std::shared_ptr<OpalKellyModule>& module);

} // namespace emulation
