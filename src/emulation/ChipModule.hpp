#pragma once
// The base of every emulated chip behind an FPGA module of a board link. It takes the
// packets the host sends the module, keeps bounded records of them (packets, route
// values, the module's register writes, actions, input words), counts them, lets tests
// wait for them, and hands each to the family's chip by its link format: onRoute,
// onRegisterWrite, onAction (extended code 0) and onExtended (every other code). It
// also sends the chip's output words to the host, at once (emitWords) or as a script
// played at a chosen rate (play), in full packets or in packets of seeded random sizes.
//
// A family's chip is its word parser and its state on top: the hooks run one packet at
// a time with the chip's lock held; words they answer with (reply) go out after the
// packet, in order.
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "emulation/FpgaModule.hpp"

namespace emulation {

// How many words each packet of a sender's stream carries: as many as the packet holds,
// or a seeded random count from 1 to that (the same counts for the same seed), so that a
// host's count of what it let go is tested on packets of every size.
class PacketSizes {
public:
    PacketSizes() = default;
    explicit PacketSizes(std::uint64_t seed) : random_(true), state_(seed) {}

    // The words of the next packet, of at most `most` (at least 1).
    std::size_t next(std::size_t most)
    {
        if (!random_ || most <= 1) return most;
        // splitmix64: one step per packet, and the same on every platform.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return 1 + static_cast<std::size_t>((z ^ (z >> 31)) % most);
    }

private:
    bool random_ = false;
    std::uint64_t state_ = 0;
};

class ChipModule : public FpgaModule, public std::enable_shared_from_this<ChipModule> {
public:
    // Kept at most per record list (packets, whose payloads are large, fewer); what comes
    // later is counted, not kept.
    static constexpr std::size_t RecordLimit = 1'000'000;
    static constexpr std::size_t PacketRecordLimit = 65536;
    // The payload of one link packet.
    static constexpr std::size_t MaxPayloadBytes = 256;

    struct Packet {
        std::uint32_t header = 0;
        std::vector<std::uint8_t> payload;
    };

    struct Statistics {
        std::uint64_t packets = 0;
        std::uint64_t routePackets = 0;
        std::uint64_t registerWrites = 0;
        std::uint64_t actions = 0;
        std::uint64_t extendedPackets = 0; // of a code other than 0
        std::uint64_t inputWords = 0;
        std::uint64_t repliesSent = 0;    // words the chip answered with
        std::uint64_t wordsEmitted = 0;   // scripted output words sent to the host
        std::uint64_t protocolErrors = 0; // words or packets the chip could not take
        std::string lastProtocolError;
    };

    // outputWordBytes: the width of the chip's output words on the link (1 to 8).
    ChipModule(unsigned moduleId, std::size_t outputWordBytes);
    ~ChipModule() override;
    ChipModule(const ChipModule&) = delete;
    ChipModule& operator=(const ChipModule&) = delete;

    unsigned moduleId() const { return moduleId_; }
    std::size_t outputWordBytes() const { return outputWordBytes_; }

    // Puts the chip (held by a shared pointer) at its module id on the link. The chip
    // reaches the link only while the link's owner lives (pass an aliasing pointer into
    // the board).
    void attach(const std::shared_ptr<GpifLink>& link);

    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link) final;

    // ---- What arrived, in order ----
    std::vector<Packet> packets() const;
    std::vector<std::uint16_t> routeValues() const;
    // The FPGA module's register writes (address, value), from register-pair packets.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> moduleRegisterWrites() const;
    std::vector<std::uint16_t> actions() const;
    std::vector<std::uint32_t> inputWords() const;
    Statistics statistics() const;
    // Waits until n packets arrived (or n input words); false when the time-out passes first.
    bool awaitPackets(std::uint64_t n, std::chrono::milliseconds timeout) const;
    bool awaitInputWords(std::uint64_t n, std::chrono::milliseconds timeout) const;
    // Forgets the records (not the counts, nor the chip's state).
    void clearRecords();
    // Whether the chip keeps records of what arrives, as it does unless told otherwise:
    // told not to, it keeps only its counts, and lets go of the records it kept, their
    // memory too (a test that measures what its process holds keeps none).
    void keepRecords(bool keep);

    // ---- Output ----
    // Sends the words to the host now, each its low bytesPerWord bytes, least
    // significant first, as many to a raw packet as 256 bytes hold.
    void emitWords(std::span<const std::uint64_t> words, std::size_t bytesPerWord);
    // Sends the words (output words of the chip) at eventsPerSecond (0: as fast as the
    // host reads), repetitions times over (0: without end), replacing any script still
    // playing. With stampTimes each word goes through the chip's stamper with the chip's running
    // count of scripted words. std::invalid_argument for a rate that is negative or not finite.
    void play(std::vector<std::uint64_t> words, double eventsPerSecond = 0, std::uint64_t repetitions = 1,
              bool stampTimes = false);
    void stopOutput();
    std::uint64_t wordsEmitted() const;
    // Scripts played from now on put a seeded random count of words into each packet (1
    // to as many as 256 bytes hold), the same counts for the same seed; packFully goes
    // back to full packets, as the FPGA packs a fast chip's words.
    void packRandomly(std::uint64_t seed);
    void packFully();
    // While held, a playing script sends nothing and its rate's clock waits: a chip
    // whose output starts only once the host releases it. Not held unless a chip says so.
    void holdOutput(bool held);
    // Sends one packet of this format and extension with these bytes, as they are (a
    // test's own, possibly hostile, packet). std::invalid_argument for a payload outside
    // 1 to 256 bytes.
    void emitPacket(std::uint32_t format, std::uint8_t extension, std::span<const std::uint8_t> payload);

protected:
    // The family's chip. Each runs with the chip's lock held, one packet at a time.
    virtual void onRoute(std::span<const std::uint16_t> values);
    virtual void onRegisterWrite(std::uint16_t address, std::uint16_t value);
    virtual void onAction(std::uint16_t action);
    virtual void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload);
    // A raw packet from the host: no chip takes one unless it says so.
    virtual void onRaw(std::span<const std::uint8_t> payload);
    // How a played script with stampTimes stamps its words: it writes them to out, each
    // stamped with the chip's running count of scripted words (the first with
    // firstCount, each next one with one more), as its 8 bytes in the machine's order.
    // None leaves the words as they are. A plain function, since the link may ask the
    // script for words while the chip goes away; it takes a run of words at once, so
    // that a stamp costs no call per word.
    using Stamp = void (*)(std::span<const std::uint64_t> words, std::uint64_t firstCount, std::byte* out);
    virtual Stamp stamper() const { return nullptr; }
    // The families' stamp: a word whose low half `stamped` picks gets the low 32 bits of
    // its count as its high half. Written on the halves, so that it compiles to vector code.
    template <bool (*Stamped)(std::uint32_t low)>
    static void stampHighHalf(std::span<const std::uint64_t> words, std::uint64_t firstCount, std::byte* out)
    {
        constexpr std::size_t lowAt = std::endian::native == std::endian::little ? 0 : 4;
        constexpr std::size_t highAt = 4 - lowAt;
        const auto* in = reinterpret_cast<const std::byte*>(words.data());
        const auto first = static_cast<std::uint32_t>(firstCount);
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::uint32_t low = 0, high = 0;
            std::memcpy(&low, in + 8 * i + lowAt, 4);
            std::memcpy(&high, in + 8 * i + highAt, 4);
            high = Stamped(low) ? first + static_cast<std::uint32_t>(i) : high;
            std::memcpy(out + 8 * i + lowAt, &low, 4);
            std::memcpy(out + 8 * i + highAt, &high, 4);
        }
    }

    // Helpers for the hooks (the lock is held).
    // Splits a payload into words of bytesPerWord bytes (least significant first),
    // records and counts each and hands it to take; a trailing part shorter than a word
    // is a protocol error.
    void takeInputWords(std::span<const std::uint8_t> payload, std::size_t bytesPerWord,
                        const std::function<void(std::uint32_t)>& take);
    // An answer word, sent to the host after the packet (in raw packets of the chip's
    // output words).
    void reply(std::uint64_t word);
    // The same in extended packets of this code, each word its low bytesPerWord bytes.
    void replyExtended(std::uint8_t extension, std::uint64_t word, std::size_t bytesPerWord);
    // A whole packet of this format and extension with these bytes (1 to 256), for a chip
    // whose answers are packets of their own layout. std::invalid_argument otherwise.
    void replyPacket(std::uint32_t format, std::uint8_t extension, std::vector<std::uint8_t> payload);
    void protocolError(const std::string& what, std::uint32_t word);
    template <class T>
    void keep(std::vector<T>& list, T value)
    {
        if (keeping_ && list.size() < RecordLimit) list.push_back(std::move(value));
    }
    // For a family's own waits: waits on the chip's lock for a condition that packets bring about.
    bool awaitCondition(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const;
    std::mutex& chipMutex() const { return mutex_; }
    // For a family's own records, under the chip's lock: each list let go with its memory.
    virtual void clearOwnRecords() {}
    template <class T>
    static void letGo(std::vector<T>& list)
    {
        std::vector<T>().swap(list);
    }
    // How the next script packs its words, for a chip's own streams too.
    PacketSizes packetSizes() const;

private:
    struct Script;
    std::shared_ptr<GpifLink> link() const;
    void stopScript();
    static void sendWords(GpifLink& link, unsigned moduleId, std::span<const std::uint64_t> words,
                          std::size_t bytesPerWord);

    const unsigned moduleId_;
    const std::size_t outputWordBytes_;
    mutable std::mutex mutex_;
    mutable std::condition_variable received_; // after every packet
    std::weak_ptr<GpifLink> link_;
    // Records.
    std::vector<Packet> packets_;
    std::vector<std::uint16_t> routeValues_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> moduleWrites_;
    std::vector<std::uint16_t> actions_;
    std::vector<std::uint32_t> words_;
    Statistics statistics_;
    bool keeping_ = true;
    struct Reply {
        std::uint64_t word;
        std::size_t bytes;
        std::uint32_t format;
        std::uint8_t extension;
        std::vector<std::uint8_t> packet; // a whole packet's payload, sent alone
    };
    static void sendReplies(GpifLink& link, unsigned moduleId, std::span<const Reply> replies);
    std::vector<Reply> replies_; // of the packet being handled
    // Output: play and stop one at a time, so that no script is left playing unseen.
    std::mutex outputMutex_;
    std::shared_ptr<Script> script_;
    std::uint64_t scriptSource_ = 0; // the link's id of the script's source
    PacketSizes packing_;            // under mutex_
    // Shared with the scripts' sources, which run on the link's side.
    const std::shared_ptr<std::atomic<std::uint64_t>> emitted_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    const std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
};

// A new chip of type C (constructible from no argument) at its module id on the link.
template <class C>
std::shared_ptr<C> installChipModule(const std::shared_ptr<GpifLink>& link)
{
    auto chip = std::make_shared<C>();
    chip->attach(link);
    return chip;
}

} // namespace emulation
