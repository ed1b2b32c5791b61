#pragma once
// What the cluster and ATIS monitor modules share: the packets they send to their FPGA
// module, an inbox of their own where the board routes the module's packets, and a
// read that decodes only the raw packets of their own module id. A packet of another
// module or format that reaches the inbox anyway is let go undecoded and counted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketQueue.hpp"

namespace tolvane::modules {

class MonitorModule {
public:
    // std::out_of_range "Bad target ID" for a module id outside 0 to 63.
    MonitorModule(int moduleId, PacketQueue& outgoing);
    MonitorModule(const MonitorModule&) = delete;
    MonitorModule& operator=(const MonitorModule&) = delete;

    // Where the board routes the module's packets.
    Inbox& inbox() { return input_; }
    // Packets let go because the inbox was full.
    std::uint64_t droppedPackets() const { return input_.dropped(); }
    // Packets read that were not this module's raw packets.
    std::uint64_t discardedPackets() const { return discarded_.load(); }
    // Packets whose payload ended inside a monitor word; that word is dropped.
    std::uint64_t shortPackets() const { return short_.load(); }

protected:
    const ModuleChannel& channel() const { return channel_; }

    // One register-write packet; returns once it reached the board, and raises when the
    // link lost it ("The <row> call to module <id> did not reach the board: ..."), named
    // by the module's row that calls it. Queued before the link starts, it waits for the
    // link and returns at once.
    void sendConfig(std::uint16_t address, std::uint16_t value, kestrum::RowName row);

    // Takes the packets waiting now; calls decode(payload bytes, n) with the n whole words of
    // wordBytes each that a raw packet of this module carries.
    template <class Decode>
    void drain(std::size_t wordBytes, Decode&& decode)
    {
        for (auto& packet : input_.takeWaiting()) {
            const PacketBuffer& p = *packet;
            if (p.format() != PktFmt::raw || p.moduleId() != channel_.moduleId() || p.count > maxPayloadBytes) {
                discarded_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            if (p.count % wordBytes != 0) short_.fetch_add(1, std::memory_order_relaxed);
            decode(p.payload.data(), p.count / wordBytes);
        }
    }

private:
    ModuleChannel channel_;
    Inbox input_;
    std::atomic<std::uint64_t> discarded_{0};
    std::atomic<std::uint64_t> short_{0};
};

} // namespace tolvane::modules
