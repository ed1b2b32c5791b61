#pragma once
// The ocel128 sensor's module on the test board's link (module 2). The board takes its
// words in three packet kinds, chosen by the word's alternative: pixel and filter words
// (6 bytes, extension 1), register writes (4 bytes, extension 3) and register reads
// (2 bytes, extension 4); it answers with DVS words in raw packets (8 bytes), filter
// records (6 bytes, extension 1) and register values (4 bytes, extension 8).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "kestrum/Meta.hpp"
#include "ocel128/DeviceInterface.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketQueue.hpp"

namespace ocel128Testboard {

class TolvaneModule : public ocel128::Ocel128DeviceAPIInterface {
public:
    static constexpr std::uint8_t defaultModuleId = 2;
    static constexpr std::uint16_t routeValue = 64;
    static constexpr std::uint16_t logicResetRelease = 1;
    static constexpr std::uint16_t dvsResetRelease = 3;
    // Word sizes on the link, by packet extension.
    static constexpr std::uint8_t pixelExtension = 1, registerWriteExtension = 3, registerReadExtension = 4;
    static constexpr std::size_t pixelWordBytes = 6, registerWriteBytes = 4, registerReadBytes = 2;
    static constexpr std::uint8_t filterExtension = 1, registerValueExtension = 8;
    static constexpr std::size_t dvsWordBytes = 8, filterRecordBytes = 6, registerValueBytes = 4;

    // Queues the route packet, ahead of everything the module sends later.
    explicit TolvaneModule(tolvane::PacketQueue& outgoing, std::uint8_t moduleId = defaultModuleId);
    ~TolvaneModule() override;

    // Decodes the packets waiting, in arrival order; packets of other kinds are let go.
    // A trailing piece shorter than a word or record is dropped and counted, a filter
    // record that is no filter value is skipped and counted: the rest still decodes.
    std::vector<ocel128::event::OutputEvent> read() override;
    // Encodes the whole batch first (a refused event sends nothing), then queues the
    // pixel and filter words, the register writes and the register reads, in that order.
    void write(const std::vector<ocel128::event::InputEvent>& events) override;
    bool wakeOnOutput(std::function<void()> wake) override;

    // One register-pair packet.
    void writeConfig(std::uint16_t address, std::uint16_t value);
    void deassertLogicReset();
    void deassertDvsReset();

    // Where the board routes this module's packets.
    void receive(tolvane::PacketBufferPtr packet) { inbox_.enqueue(std::move(packet)); }
    std::uint64_t droppedPackets() const { return inbox_.dropped(); }
    std::uint64_t shortWords() const { return shortWords_.load(); }
    std::uint64_t refusedRecords() const { return refusedRecords_.load(); }
    std::uint64_t otherPackets() const { return otherPackets_.load(); }

private:
    void decode(const tolvane::PacketBuffer& packet, std::vector<ocel128::event::OutputEvent>& out);

    const tolvane::ModuleChannel channel_;
    tolvane::Inbox inbox_;
    std::mutex mutex_; // the worker and direct callers write and read at once
    std::atomic<std::uint64_t> shortWords_{0};
    std::atomic<std::uint64_t> refusedRecords_{0};
    std::atomic<std::uint64_t> otherPackets_{0};
};

} // namespace ocel128Testboard

KESTRUM_METHODS(ocel128Testboard::TolvaneModule, "ocel128Testboard::TolvaneModule", (), KESTRUM_FUNCTION(read),
                KESTRUM_FUNCTION(write), KESTRUM_FUNCTION(writeConfig));
