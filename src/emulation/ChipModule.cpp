/*
 * Turns the packets a host sends to one module of a link into counts, records and hook calls, and
 * sends the chip's words back. On the way in, receive works under mutex_ and sends the replies its
 * hooks queued once the lock is released. On the way out, play gives the link a callback that owns
 * a Script and draws words from it until the script ends or stopScript marks it stopped. Where
 * both are needed, outputMutex_ is taken before mutex_, and the code here calls into the link with
 * mutex_ released.
 */
#include "emulation/ChipModule.hpp"
#include "emulation/Wire.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "emulation/GpifLink.hpp"

namespace emulation {

namespace {
// Output words a script hands the link per call: about a read's worth.
constexpr std::size_t ScriptChunkWords = 1024;
// How long a paced script holds back a packet it could not fill.
constexpr std::chrono::duration<double> PartialPacketWait = std::chrono::milliseconds(1);
} // namespace

// What a playing script shares with the link's source callback.
struct ChipModule::Script {
    // Guards the script between the link's callback and stopScript, which may run on different
    // threads.
    std::mutex mutex;
    unsigned moduleId = 0;
    std::size_t wordBytes = 8;
    std::vector<std::uint64_t> words;
    double rate = 0;
    std::uint64_t total = 0; // 0: no end
    Stamp stamp = nullptr;
    // Set once by stopScript and not cleared again: each play makes a new Script.
    bool stopped = false;
    // Counts over all repetitions: with 3 words and 7 emitted, the next is word 7 % 3 = 1 of the
    // third round.
    std::uint64_t emitted = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    PacketSizes packing;
    std::vector<std::uint64_t> chunk; // the words of the call being served
    std::vector<std::size_t> sizes;   // words of each of its packets

    // Held output: nothing is due, and the rate counts from when it is let go.
    bool wait()
    {
        std::lock_guard lock(mutex);
        if (stopped || words.empty() || (total != 0 && emitted >= total)) return false;
        // Moves the start back by the time the emitted words stand for, so that no burst follows a
        // hold. At 1000 words a second with 500 emitted, the start lies half a second back and the
        // words due equal the words emitted.
        start = std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(rate > 0 ? emitted / rate : 0.0));
        return true;
    }

    // The link's source: the words now due, in packets of the script's sizes.
    bool appendTo(std::vector<std::uint32_t>& link, std::atomic<std::uint64_t>& counter)
    {
        std::lock_guard lock(mutex);
        // False means the script is over, true that it may have more later, even if this call adds
        // nothing. The check for empty words also protects the modulo in put.
        if (stopped || words.empty() || (total != 0 && emitted >= total)) return false;
        std::uint64_t n = ScriptChunkWords;
        if (total != 0) n = std::min(n, total - emitted);
        if (rate > 0) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            const auto due = static_cast<std::uint64_t>(rate * elapsed.count());
            if (due <= emitted) return true; // nothing due yet
            n = std::min(n, due - emitted);
            // Whole packets, as the FPGA packs a fast chip's words: asked often, a paced
            // script would otherwise send many small packets. The rest of a script, and a
            // part of a packet whose first word has waited PartialPacketWait, go as they are.
            const std::uint64_t perPacket = MaxPayloadBytes / wordBytes;
            // With the end of the script in n, no later words could fill the packet, so the tail
            // must not be held back.
            const bool last = total != 0 && total - emitted == n;
            // With 8-byte words a packet holds 32, so 70 due words send 64 and leave 6 for a later
            // call. At 10000 words a second a packet never fills in time, and about 10 words go
            // once a millisecond has passed.
            if (!last && n >= perPacket) n -= n % perPacket;
            else if (!last && elapsed.count() - static_cast<double>(emitted) / rate < PartialPacketWait.count())
                return true;
        }
        // The stamps go on from the chip's count over all its scripts, while emitted starts at 0
        // with each script.
        const std::uint64_t count = counter.load(); // the chip's running count: one script plays at a time
        // Fills sizes, which both branches below read.
        split(n);
        if (wordBytes == 8 && std::endian::native == std::endian::little) {
            // Whole link words: each packet's words go straight into the link's queue.
            const std::size_t base = link.size();
            // Room for one header per packet and two link words per output word: 1024 words in 32
            // full packets take 32 + 2048 = 2080 entries.
            link.resize(base + sizes.size() + 2 * n);
            std::uint32_t* out = link.data() + base;
            std::uint64_t first = 0;
            for (const std::size_t inPacket : sizes) {
                *out++ = linkword::header(moduleId, linkword::RawFormat, inPacket * 8);
                put(emitted + first, inPacket, count + first, reinterpret_cast<std::byte*>(out));
                out += 2 * inPacket;
                first += inPacket;
            }
        } else {
            // Other widths are stamped as whole 8-byte words first and cut to their low bytes when
            // packed.
            chunk.resize(n);
            put(emitted, n, count, reinterpret_cast<std::byte*>(chunk.data()));
            packInto(link);
        }
        emitted += n;
        counter.fetch_add(n);
        return true;
    }

    // n words of the script from position `from` on (round and round), stamped from
    // count on, at out: each its 8 bytes in the machine's order.
    void put(std::uint64_t from, std::size_t n, std::uint64_t count, std::byte* out) const
    {
        // Only the first run may start inside the list, later ones start at 0. With 3 words, from
        // 5 and n 4, the runs are word 2 alone, then words 0 to 2.
        for (std::size_t index = from % words.size(); n > 0; index = 0) {
            const std::size_t run = std::min(n, words.size() - index);
            const std::span<const std::uint64_t> part(words.data() + index, run);
            if (stamp) stamp(part, count, out);
            else std::memcpy(out, part.data(), run * 8);
            out += run * 8;
            count += run;
            n -= run;
        }
    }

    // The words of each packet of the next n words.
    void split(std::uint64_t n)
    {
        const std::size_t perPacket = MaxPayloadBytes / wordBytes;
        sizes.clear();
        for (std::uint64_t left = n; left > 0;) {
            // The last packet takes what is left, whatever size was drawn: 1024 words of 3 bytes
            // make 12 packets of 85 and one of 4.
            const std::size_t inPacket = std::min<std::uint64_t>(packing.next(perPacket), left);
            sizes.push_back(inPacket);
            left -= inPacket;
        }
    }

    // The chunk into the link's queue as the packets `sizes` gives, each word its low
    // bytes, least significant first.
    void packInto(std::vector<std::uint32_t>& link) const
    {
        std::size_t first = 0;
        for (const std::size_t inPacket : sizes) {
            const std::size_t bytes = inPacket * wordBytes;
            link.push_back(linkword::header(moduleId, linkword::RawFormat, bytes));
            const std::size_t base = link.size();
            // Rounds up to whole link words and fills them with zeros, which the byte branch needs
            // for its |= and which pad the end. The header still carries the exact byte count: 255
            // bytes take 64 link words.
            link.resize(base + (bytes + 3) / 4, 0u);
            std::uint32_t* out = link.data() + base;
            if (wordBytes % 4 == 0) {
                // Whole link words, each word's low half first.
                for (std::size_t i = 0; i < inPacket; ++i)
                    for (std::size_t w = 0; w < wordBytes / 4; ++w)
                        *out++ = static_cast<std::uint32_t>(chunk[first + i] >> (32 * w));
            } else {
                // The byte position runs on across words, so with 3-byte words the first byte of
                // the second word has at = 3 and lands in the top byte of the first link word.
                for (std::size_t i = 0, at = 0; i < inPacket; ++i)
                    for (std::size_t b = 0; b < wordBytes; ++b, ++at)
                        out[at / 4] |= static_cast<std::uint32_t>(
                                           static_cast<std::uint8_t>(chunk[first + i] >> (8 * b)))
                                       << (8 * (at % 4));
            }
            first += inPacket;
        }
    }
};

ChipModule::ChipModule(unsigned moduleId, std::size_t outputWordBytes)
    : moduleId_(moduleId), outputWordBytes_(outputWordBytes)
{
    if (moduleId >= linkword::ModuleCount)
        throw std::invalid_argument("module id must be below 64: " + std::to_string(moduleId));
    // Packet sizes are found by dividing by this width, and words are cut by shifts of up to 8 *
    // (width - 1) bits, so both need it within 1 to 8.
    if (outputWordBytes < 1 || outputWordBytes > 8)
        throw std::invalid_argument("output words are 1 to 8 bytes, not " + std::to_string(outputWordBytes));
}

// A callback already running stays valid, since it owns the script, the counter and the held flag
// and does not refer to the chip.
ChipModule::~ChipModule() { stopOutput(); }

void ChipModule::attach(const std::shared_ptr<GpifLink>& link)
{
    if (!link) throw std::invalid_argument("no link to attach the chip to");
    {
        std::lock_guard lock(mutex_);
        link_ = link;
    }
    // Needs a shared pointer to own the chip already, so attach cannot be called from a
    // constructor. The call is made after mutex_ is released.
    link->setModule(moduleId_, shared_from_this());
}

std::shared_ptr<GpifLink> ChipModule::link() const
{
    std::lock_guard lock(mutex_);
    return link_.lock();
}

void ChipModule::receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link)
{
    // Takes the queued replies out of the chip, so that they can be sent without the lock.
    std::vector<Reply> replies;
    {
        std::lock_guard lock(mutex_);
        ++statistics_.packets;
        if (keeping_ && packets_.size() < PacketRecordLimit) // the payload is copied only when it is kept
            packets_.push_back(Packet{header, std::vector<std::uint8_t>(payload.begin(), payload.end())});
        switch (linkword::format(header)) {
        case linkword::RouteFormat: {
            ++statistics_.routePackets;
            std::vector<std::uint16_t> values;
            // Reads whole pairs of bytes only: 5 bytes give two values. The hook gets every value
            // even when the record list is full or switched off.
            for (std::size_t at = 0; at + 2 <= payload.size(); at += 2) {
                values.push_back(le16(payload, at));
                keep(routeValues_, values.back());
            }
            onRoute(values);
            break;
        }
        case linkword::RegisterPairFormat:
            // Checked before the loop, so a packet of 6 bytes applies no write at all rather than
            // its first one.
            if (payload.size() % 4 != 0) {
                protocolError("a register packet of " + std::to_string(payload.size()) + " bytes", header);
                break;
            }
            for (std::size_t at = 0; at < payload.size(); at += 4) {
                const std::uint16_t address = le16(payload, at), value = le16(payload, at + 2);
                ++statistics_.registerWrites;
                keep(moduleWrites_, std::make_pair(address, value));
                onRegisterWrite(address, value);
            }
            break;
        case linkword::ExtendedFormat:
            if (linkword::extension(header) == 0) {
                // Only the first two bytes make the action; bytes after them are not read.
                if (payload.size() < 2) {
                    protocolError("an action of " + std::to_string(payload.size()) + " byte", header);
                    break;
                }
                ++statistics_.actions;
                keep(actions_, le16(payload, 0));
                onAction(le16(payload, 0));
            } else {
                ++statistics_.extendedPackets;
                onExtended(linkword::extension(header), payload);
            }
            break;
        default: onRaw(payload); break;
        }
        // Leaves replies_ empty for the next packet. A reply made with replyPacket counts as one
        // below, whatever its length.
        replies.swap(replies_);
        statistics_.repliesSent += replies.size();
    }
    // Waiters wake before the replies go out, so a wait that returns true does not mean the host
    // has its answers.
    received_.notify_all();
    if (!replies.empty()) sendReplies(link, moduleId_, replies);
}

// Runs of replies of one kind share packets, in order.
void ChipModule::sendReplies(GpifLink& link, unsigned moduleId, std::span<const Reply> replies)
{
    std::vector<std::uint8_t> payload;
    for (std::size_t first = 0; first < replies.size();) {
        const Reply& kind = replies[first];
        // A whole packet has bytes = 0 and must leave here, before the division below. replyPacket
        // refuses empty payloads, so a filled packet field is enough to tell the two kinds apart.
        if (!kind.packet.empty()) {
            link.sendToHost(moduleId, kind.format, kind.packet, kind.extension);
            ++first;
            continue;
        }
        const std::size_t perPacket = MaxPayloadBytes / kind.bytes;
        std::size_t last = first;
        payload.clear();
        // Takes at least one reply, as perPacket is 32 or more, so the outer loop moves on. 40
        // replies of 8 bytes go as packets of 32 and 8; a change of format, extension or width
        // starts a new packet.
        while (last < replies.size() && last - first < perPacket && replies[last].packet.empty() &&
               replies[last].format == kind.format &&
               replies[last].extension == kind.extension && replies[last].bytes == kind.bytes) {
            for (std::size_t b = 0; b < kind.bytes; ++b)
                payload.push_back(static_cast<std::uint8_t>(replies[last].word >> (8 * b)));
            ++last;
        }
        link.sendToHost(moduleId, kind.format, payload, kind.extension);
        first = last;
    }
}

// By default these three do nothing beyond what receive has recorded. An override runs with mutex_
// held, which is not recursive, so it must not call methods that lock it, such as statistics,
// emitWords or play; reply and its variants are the way to answer.
void ChipModule::onRoute(std::span<const std::uint16_t>) {}
void ChipModule::onRegisterWrite(std::uint16_t, std::uint16_t) {}
void ChipModule::onAction(std::uint16_t) {}

void ChipModule::onExtended(std::uint8_t code, std::span<const std::uint8_t>)
{
    // The code stands in the text twice, in decimal and in hex: code 16 reads "code 16 (0x10)".
    protocolError("an extended packet of code " + std::to_string(code), code);
}

void ChipModule::onRaw(std::span<const std::uint8_t>) { protocolError("a raw packet from the host", 0); }

void ChipModule::takeInputWords(std::span<const std::uint8_t> payload, std::size_t bytesPerWord,
                                const std::function<void(std::uint32_t)>& take)
{
    // A payload that does not divide evenly is refused whole, before any word is counted: 7 bytes
    // of 4-byte words give one error and no words. The width stops at 4 because the words are 32
    // bits.
    if (bytesPerWord < 1 || bytesPerWord > 4 || payload.size() % bytesPerWord != 0) {
        protocolError("input words of " + std::to_string(bytesPerWord) + " bytes in " +
                          std::to_string(payload.size()) + " bytes",
                      0);
        return;
    }
    for (std::size_t at = 0; at < payload.size(); at += bytesPerWord) {
        std::uint32_t word = 0;
        // The bytes 0x34, 0x12 make the word 0x1234.
        for (std::size_t b = 0; b < bytesPerWord; ++b) word |= std::uint32_t{payload[at + b]} << (8 * b);
        ++statistics_.inputWords;
        keep(words_, word);
        take(word);
    }
}

void ChipModule::reply(std::uint64_t word)
{
    // Only queues the word: receive sends it after the hook returns. The width needs no check
    // here, as the constructor made it.
    replies_.push_back(Reply{word, outputWordBytes_, linkword::RawFormat, 0, {}});
}

void ChipModule::replyExtended(std::uint8_t extension, std::uint64_t word, std::size_t bytesPerWord)
{
    // sendReplies divides by this width, so a bad one has to fail here.
    if (bytesPerWord < 1 || bytesPerWord > 8)
        throw std::invalid_argument("words are 1 to 8 bytes, not " + std::to_string(bytesPerWord));
    replies_.push_back(Reply{word, bytesPerWord, linkword::ExtendedFormat, extension, {}});
}

void ChipModule::replyPacket(std::uint32_t format, std::uint8_t extension, std::vector<std::uint8_t> payload)
{
    if (payload.empty() || payload.size() > MaxPayloadBytes)
        throw std::invalid_argument("a reply packet holds 1 to " + std::to_string(MaxPayloadBytes) + " bytes, not " +
                                    std::to_string(payload.size()));
    replies_.push_back(Reply{0, 0, format, extension, std::move(payload)});
}

// Changes the statistics without locking, so the caller must hold mutex_. Each error replaces the
// text of the one before, while the count goes on.
void ChipModule::protocolError(const std::string& what, std::uint32_t word)
{
    std::ostringstream text;
    text << what << " (0x" << std::hex << word << ")";
    ++statistics_.protocolErrors;
    statistics_.lastProtocolError = text.str();
}

bool ChipModule::awaitCondition(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const
{
    std::unique_lock lock(mutex_);
    // The condition is tested under the lock before any waiting, so one that holds already gives
    // true even with a time-out of 0. It must read the members directly, since the locking getters
    // would block on mutex_.
    return received_.wait_for(lock, timeout, condition);
}

bool ChipModule::awaitPackets(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    // Counts from the chip's construction, and clearRecords does not reset it. To wait for 5 more
    // packets, add 5 to the count read before they are sent.
    return awaitCondition(timeout, [&] { return statistics_.packets >= n; });
}

bool ChipModule::awaitInputWords(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [&] { return statistics_.inputWords >= n; });
}

std::vector<ChipModule::Packet> ChipModule::packets() const
{
    std::lock_guard lock(mutex_);
    return packets_;
}

std::vector<std::uint16_t> ChipModule::routeValues() const
{
    std::lock_guard lock(mutex_);
    return routeValues_;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> ChipModule::moduleRegisterWrites() const
{
    std::lock_guard lock(mutex_);
    return moduleWrites_;
}

std::vector<std::uint16_t> ChipModule::actions() const
{
    std::lock_guard lock(mutex_);
    return actions_;
}

std::vector<std::uint32_t> ChipModule::inputWords() const
{
    std::lock_guard lock(mutex_);
    return words_;
}

ChipModule::Statistics ChipModule::statistics() const
{
    std::lock_guard lock(mutex_);
    auto out = statistics_;
    // Scripts count their words in an atomic on the link's side, without mutex_, so the field is
    // filled in only in this copy.
    out.wordsEmitted = emitted_->load();
    return out;
}

void ChipModule::clearRecords()
{
    std::lock_guard lock(mutex_);
    // Emptied lists have room again, so a chip that had reached its record limits goes back to
    // keeping what arrives.
    packets_.clear();
    routeValues_.clear();
    moduleWrites_.clear();
    actions_.clear();
    words_.clear();
    clearOwnRecords();
}

void ChipModule::keepRecords(bool keep)
{
    std::lock_guard lock(mutex_);
    keeping_ = keep;
    if (keep) return;
    // Unlike clear, which leaves a vector its capacity, letGo frees the memory. The counts stay.
    letGo(packets_);
    letGo(routeValues_);
    letGo(moduleWrites_);
    letGo(actions_);
    letGo(words_);
    clearOwnRecords();
}

void ChipModule::sendWords(GpifLink& link, unsigned moduleId, std::span<const std::uint64_t> words,
                           std::size_t bytesPerWord)
{
    const std::size_t perPacket = MaxPayloadBytes / bytesPerWord;
    std::vector<std::uint8_t> payload;
    for (std::size_t first = 0; first < words.size(); first += perPacket) {
        const std::size_t count = std::min(perPacket, words.size() - first);
        payload.clear();
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t b = 0; b < bytesPerWord; ++b)
                payload.push_back(static_cast<std::uint8_t>(words[first + i] >> (8 * b)));
        link.sendToHost(moduleId, linkword::RawFormat, payload);
    }
}

void ChipModule::emitWords(std::span<const std::uint64_t> words, std::size_t bytesPerWord)
{
    if (bytesPerWord < 1 || bytesPerWord > 8)
        throw std::invalid_argument("words are 1 to 8 bytes, not " + std::to_string(bytesPerWord));
    // The words are dropped without an error when the link is gone. 100 words of 4 bytes go as
    // packets of 64 and 36.
    if (const auto target = link()) sendWords(*target, moduleId_, words, bytesPerWord);
}

void ChipModule::play(std::vector<std::uint64_t> words, double eventsPerSecond, std::uint64_t repetitions,
                      bool stampTimes)
{
    // Written as a negation so that NaN, which fails every comparison, is refused too. Throwing
    // this early leaves a script that is already playing untouched.
    if (!(eventsPerSecond >= 0) || !std::isfinite(eventsPerSecond))
        throw std::invalid_argument("events per second must be 0 (unthrottled) or a positive finite rate");
    auto script = std::make_shared<Script>();
    script->moduleId = moduleId_;
    script->wordBytes = outputWordBytes_;
    script->words = std::move(words);
    script->rate = eventsPerSecond;
    // Repetitions past what the count holds play without end, as 0 does.
    const std::size_t n = script->words.size();
    // The division finds an overflow without causing one: 3 words repeated 2^63 times exceed 64
    // bits and become 0, without end. The test of n keeps an empty list from dividing by zero.
    script->total = repetitions == 0 || (n > 0 && repetitions > UINT64_MAX / n) ? 0 : repetitions * n;
    script->stamp = stampTimes ? stamper() : nullptr;
    // The script draws from its own copy, so each play after packRandomly starts the same series
    // of sizes again.
    script->packing = packetSizes();
    std::lock_guard output(outputMutex_);
    // Comes before the check for empty words, so playing an empty list simply stops the current
    // output.
    stopScript();
    if (script->words.empty()) return;
    const auto target = link();
    if (!target) return;
    // The callback captures shared pointers and not this, so it can outlive the chip. While output
    // is held it calls wait, which moves the clock along and adds nothing to the queue.
    const auto id = target->addSource(
        [script, counter = emitted_, held = held_](std::vector<std::uint32_t>& queue) {
            return held->load() ? script->wait() : script->appendTo(queue, *counter);
        });
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    scriptSource_ = id;
}

// Takes no lock: a chip's hooks let their output go with the chip's lock held. The
// link asks the script again at its next read.
void ChipModule::holdOutput(bool held) { held_->store(held); }

void ChipModule::emitPacket(std::uint32_t format, std::uint8_t extension, std::span<const std::uint8_t> payload)
{
    // link() locks mutex_ for a moment, so a hook must use replyPacket instead.
    if (const auto target = link()) target->sendToHost(moduleId_, format, payload, extension);
}

void ChipModule::stopOutput()
{
    std::lock_guard output(outputMutex_);
    stopScript();
}

void ChipModule::stopScript()
{
    // The caller holds outputMutex_ but not mutex_, which is taken here and again in link().
    std::shared_ptr<Script> script;
    std::uint64_t source = 0;
    {
        std::lock_guard lock(mutex_);
        script = std::exchange(script_, nullptr);
        source = std::exchange(scriptSource_, 0);
    }
    if (!script) return;
    {
        std::lock_guard lock(script->mutex);
        // Waits for a call of the callback in progress, and from then on the script adds no words,
        // even if the link asks again before the source is removed or is gone already.
        script->stopped = true;
    }
    if (const auto target = link()) target->removeSource(source);
}

// The sum over all scripts of this chip; replies and words sent by emitWords are not in it.
std::uint64_t ChipModule::wordsEmitted() const { return emitted_->load(); }

void ChipModule::packRandomly(std::uint64_t seed)
{
    std::lock_guard lock(mutex_);
    // A script that is playing keeps the copy it took at its start, so this counts from the next
    // play.
    packing_ = PacketSizes(seed);
}

void ChipModule::packFully()
{
    std::lock_guard lock(mutex_);
    packing_ = PacketSizes();
}

PacketSizes ChipModule::packetSizes() const
{
    std::lock_guard lock(mutex_);
    return packing_;
}

} // namespace emulation
