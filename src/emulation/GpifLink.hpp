#pragma once
// The FPGA's end of the board link on an emulated FX3 board, behind the GPIF bulk
// endpoints. It is written from the link's wire format alone, so that it checks the
// host's side instead of sharing its code.
//
// Host writes: packets back to back from the first word, zero-padded to whole 1 KiB
// blocks, at most 16 blocks, never more words than the credit last announced.
// Writes that break these rules are refused (the transfer fails) and counted.
// Host reads: blocks of a credit word and up to 255 packet words; a packet that
// does not fit goes on at word 1 of the next block, also in the next read.
//
// Packets from the host go to the FPGA module registered under their module id.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "emulation/EmulatedUsbDevice.hpp"
#include "emulation/FpgaModule.hpp"

namespace emulation {

class GpifLink {
public:
    static constexpr std::size_t BlockBytes = 1024;
    static constexpr std::size_t BlockWords = BlockBytes / 4;
    static constexpr std::size_t MaxWriteBlocks = 16;
    static constexpr std::uint32_t DefaultCreditWords = MaxWriteBlocks * BlockWords;

    struct Statistics {
        std::uint64_t writes = 0;           // host writes taken
        std::uint64_t packetsFromHost = 0;  // packets delivered to a module or counted unrouted
        std::uint64_t unroutedPackets = 0;  // packets for a module id without a module
        std::uint64_t refusedWrites = 0;    // host writes that broke the link's rules
        std::uint64_t reads = 0;            // host reads answered with blocks
        std::uint64_t blocksToHost = 0;
        std::uint64_t packetsToHost = 0;    // packets queued through sendToHost
        std::uint64_t moduleErrors = 0;     // packets whose module threw
        std::string lastRefusal;            // why the last refused write was refused
        std::string lastModuleError;
    };

    // Words that a source appends to the queue to the host when it runs low.
    // It appends whole packets and answers false once it has nothing more.
    using Source = std::function<bool(std::vector<std::uint32_t>& words)>;
    using SourceId = std::uint64_t;

    GpifLink();

    // The module table, by module id (0 to 63).
    void setModule(unsigned moduleId, std::shared_ptr<FpgaModule> module);
    std::shared_ptr<FpgaModule> module(unsigned moduleId) const;

    // Queues one packet to the host. Throws std::invalid_argument for a payload
    // outside 1 to 256 bytes or a module id past 63.
    void sendToHost(unsigned moduleId, std::uint32_t format, std::span<const std::uint8_t> payload,
                    std::uint8_t extension = 0);
    // Queues words as they are: a test's own, possibly hostile, link data.
    void sendWordsToHost(std::span<const std::uint32_t> words);
    // Several sources feed the link at once (a chip's script beside an ADC's samples),
    // each asked in turn when the queue runs low. setSource replaces them all by one.
    SourceId addSource(Source source);
    void removeSource(SourceId id);
    void setSource(Source source);
    std::size_t sourceCount() const;
    std::size_t wordsQueuedToHost() const;

    // The FIFO room announced in every block: how many words the host may write.
    void setCreditWords(std::uint32_t words);
    // With nothing to send, a read still returns a block with the credit after this
    // long, as the FPGA does, so the host's writes never wait for a read's time-out.
    // Zero: an idle read waits for data or its time-out.
    void setIdleInterval(std::chrono::microseconds interval);

    Statistics statistics() const;

    // The host's side, called by the emulated board's bulk endpoints.
    int hostWrite(std::span<const std::uint8_t> bytes, const TransferScope& scope);
    int hostRead(std::span<std::uint8_t> buffer, const TransferScope& scope);
    // A host opened the board: the credit is announced afresh, and the rest of a
    // packet whose start went to the previous host is dropped.
    void newSession();
    // The last read reached the host only in part: the rest of a packet whose start
    // was in it is dropped, so the next read starts on a packet, as the host expects.
    void dropCutPacket();
    void wake();

private:
    bool refuse(std::string why);
    // Words ready for the host, asking the source when the queue is short.
    std::size_t available(std::size_t wanted);
    void takeWords(std::uint8_t* into, std::size_t n);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<FpgaModule>> modules_;

    std::vector<std::uint32_t> queue_; // words to the host from queueHead_ on
    std::size_t queueHead_ = 0;
    std::size_t packetLeft_ = 0; // words of the packet at the queue's head whose start has gone out
    struct Feed {
        SourceId id;
        Source source;
    };
    std::vector<Feed> sources_;
    SourceId nextSourceId_ = 1;
    std::size_t nextFeed_ = 0; // the source asked first next time, so none starves the others

    std::uint32_t creditWords_ = DefaultCreditWords;
    std::uint32_t announced_ = 0;  // credit in the last block the host read
    std::uint32_t spent_ = 0;      // words the host wrote since
    std::chrono::microseconds idleInterval_{1000};
    Statistics statistics_;
};

} // namespace emulation
