/*
 * Emulates the chip's side of the link in both directions. Host packets enter through receive,
 * which under the chip's lock records them and feeds the input words one by one to a state
 * machine; that machine fills the register and cell maps, logs decoded events and collects
 * replies, which go out once the lock is released. Its state outlives a packet, so a run may be
 * split over several. Output runs separately: play gives the link a callback that draws words from
 * a shared Script guarded by its own mutex, and only an atomic counter ties it back to the chip.
 */
#include "emulation/Mirel2Chip.hpp"

#include <algorithm>
#include <atomic>
#include <sstream>

#include "emulation/Fx3Board.hpp"

namespace emulation {

namespace {

using namespace mirel2::event;

// Bits 17-19 of an input-interface word.
enum WordKind : unsigned { DataWord = 0, PointerWord = 1, AsyncCommand = 2, SyncData = 4, SyncAddress = 5, SyncCommand = 6, LockWord = 7 };

// Bits above 19 are masked off, so 0x20000 gives 1, a pointer word, and 0xE3000 gives 7, a lock
// word. Value 3 has no enumerator, and takeCommand passes over it between runs.
constexpr unsigned kindOf(std::uint32_t word) { return (word >> 17) & 7; }
// The two clear-lock flags of a lock word, bits 12 and 13.
constexpr unsigned lockFlags(std::uint32_t word) { return (word >> 12) & 3; }
// count must stay below 32, since a shift by the full width is undefined. bits(0x380, 7, 3) gives
// 7.
constexpr std::uint32_t bits(std::uint32_t word, unsigned low, unsigned count)
{
    return (word >> low) & ((1u << count) - 1);
}

// The layer of the DVS block: a router pointer to it opens a run of DVS events.
constexpr std::uint8_t DvsLayer = 13;
constexpr std::uint8_t ReadoutLayer = 12;
constexpr std::uint8_t ReadoutConfigurationIndex = 14;

// Kept at most per record list (packets, whose payloads are large, fewer); what comes
// later is counted, not kept.
constexpr std::size_t RecordLimit = 1'000'000;
constexpr std::size_t PacketRecordLimit = 65536;
// Output words a script hands the link per call: about a read's worth.
constexpr std::size_t ScriptChunkWords = 1024;

// At the limit the value is dropped without a sign, so a list's size does not tell how much
// arrived.
template <class T>
void keep(std::vector<T>& list, T value)
{
    if (list.size() < RecordLimit) list.push_back(std::move(value));
}

// The kind takes bits 22 to 25, so the payload must fit in the 22 bits below or it would alter the
// kind: withKind(9, 0x4000) is 0x2404000. Bits 32 and up are left for a time stamp.
std::uint64_t withKind(unsigned kind, std::uint64_t payload) { return std::uint64_t{kind & 0xF} << 22 | payload; }

} // namespace

namespace mirel2words {

// The layer doubles as the word's kind. Layer 9 has seven-bit coordinates and one feature bit, the
// others six-bit coordinates and ten feature bits. Layer 2, feature 3, y 4, x 5 at time 0 gives
// 0x803105. Values too wide for their field are cut, not refused.
std::uint64_t spike(std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp)
{
    const std::uint64_t stamp = std::uint64_t{timestamp} << 32;
    if (layer == 9) // the one-bit feature form of kind 9
        return stamp | withKind(9, (feature & 1u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
    return stamp | withKind(layer, (feature & 0x3FFu) << 12 | (y & 0x3Fu) << 6 | (x & 0x3Fu));
}

std::uint64_t dvs(bool p, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp)
{
    return std::uint64_t{timestamp} << 32 | withKind(10, (p ? 1u : 0u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
}

// With msp set, the word shares kind 12 with monitor words. The mask to 20 bits keeps bit 21
// clear, and that bit is what tells the two apart.
std::uint64_t inputInterface(std::uint32_t value, bool msp) { return withKind(msp ? 12 : 11, value & 0xFFFFFu); }

std::uint64_t monitor(std::uint32_t value) { return withKind(12, 1u << 21 | (value & 0xFFFFFu)); }

// Kind 15 is shared with weightValue, whose highest payload bit is 16; bit 21, set here, marks the
// word as a reply to a synchronous command.
std::uint64_t reply(std::uint32_t value) { return withKind(15, 1u << 21 | (value & 0x1FFFFFu)); }

// The cast to unsigned 16 bits keeps a negative state from sign-extending over the kill flag and
// the tag: -1 becomes 0xFFFF.
std::uint64_t neuronValue(std::uint8_t tag, bool kill, std::int16_t state)
{
    return withKind(13, (tag & 0x1Fu) << 17 | (kill ? 1u : 0u) << 16 | static_cast<std::uint16_t>(state));
}

std::uint64_t biasValue(std::uint8_t tag, bool kill, std::int16_t bias)
{
    return withKind(14, (tag & 0x1Fu) << 17 | (kill ? 1u : 0u) << 16 | static_cast<std::uint16_t>(bias));
}

// Weights are narrower than neuron states and biases, which moves the flag to bit 8 and makes room
// for an eight-bit tag from bit 9. Tag 3, kill set and weight -1 give the payload 0x7FF.
std::uint64_t weightValue(std::uint8_t tag, bool kill, std::int8_t weight)
{
    return withKind(15, std::uint32_t{tag} << 9 | (kill ? 1u : 0u) << 8 | static_cast<std::uint8_t>(weight));
}

} // namespace mirel2words

// What a playing script shares with the link's source callback.
struct Mirel2Chip::Script {
    // Separate from the chip's mutex, so the link's callback can run while a packet is being
    // parsed. The code here does not hold both at once.
    std::mutex mutex;
    std::vector<std::uint64_t> words;
    // Words per second; 0 means no pacing, so each call hands out a full chunk.
    double rate = 0;
    std::uint64_t total = 0; // 0: no end
    bool stamp = false;
    bool stopped = false;
    // Words given out by this script alone: it sets the pace, the end, and the place in the
    // repeated list.
    std::uint64_t emitted = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // The link's source: the words now due, as whole packets.
    bool appendTo(std::vector<std::uint32_t>& link, std::atomic<std::uint64_t>& counter)
    {
        std::lock_guard lock(mutex);
        // False says that the script has nothing more to give, while true with nothing appended
        // says only that no word is due yet.
        if (stopped || words.empty() || (total != 0 && emitted >= total)) return false;
        std::uint64_t n = ScriptChunkWords;
        if (total != 0) n = std::min(n, total - emitted);
        if (rate > 0) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            // The pace is reckoned from the start and not from the last call, so rounding does not
            // add up and a late call catches up, one chunk at a time. At 1000 words per second,
            // after 0.5 s 500 words are due; with 480 emitted, 20 go out now.
            const auto due = static_cast<std::uint64_t>(rate * elapsed.count());
            if (due <= emitted) return true; // nothing due yet
            n = std::min(n, due - emitted);
        }
        // Straight into the link's queue: whole packets of 32 words, each word as its
        // low and high half.
        const std::size_t packets = (n + WordsPerPacket - 1) / WordsPerPacket;
        // The growth must equal what the loop writes through the raw pointer: one header per
        // packet and two halves per word. For 40 words that is 2 packets and 82 entries. The
        // pointer is taken after the resize, which may move the buffer.
        const std::size_t base = link.size();
        link.resize(base + packets + 2 * n);
        std::uint32_t* out = link.data() + base;
        const std::uint64_t count = counter.load(); // the chip's running count: one script plays at a time
        std::size_t index = emitted % words.size();
        for (std::uint64_t first = 0; first < n; first += WordsPerPacket) {
            const std::uint64_t inPacket = std::min<std::uint64_t>(WordsPerPacket, n - first);
            *out++ = linkword::header(ModuleId, linkword::RawFormat, inPacket * 8);
            // i runs through the whole chunk and not just the packet, so time stamps go on rising
            // across packet borders. Only the low 32 bits of the count survive the shift, so the
            // stamp wraps to 0 after 2^32 words.
            for (std::uint64_t i = first; i < first + inPacket; ++i) {
                std::uint64_t word = words[index];
                if (++index == words.size()) index = 0;
                // Kinds 0 to 10, the spikes and DVS events, carry a time stamp.
                if (stamp && ((word >> 22) & 0xF) <= 10) word = (word & 0xFFFFFFFFu) | (count + i) << 32;
                *out++ = static_cast<std::uint32_t>(word);
                *out++ = static_cast<std::uint32_t>(word >> 32);
            }
        }
        // emitted restarts with every script, but the counter belongs to the chip, so the stamps
        // of the next script continue where this one ended.
        emitted += n;
        counter.fetch_add(n);
        return true;
    }
};

std::shared_ptr<Mirel2Chip> Mirel2Chip::install(const std::shared_ptr<Fx3Board>& board)
{
    auto chip = std::make_shared<Mirel2Chip>(board);
    board->gpif().setModule(ModuleId, chip);
    return chip;
}

// Held weakly, so the chip does not keep its board alive; play has to lock the pointer and sets no
// source when the board is gone.
Mirel2Chip::Mirel2Chip(std::weak_ptr<Fx3Board> board) : board_(std::move(board)) {}

// The lock covers the parsing and the counting, but not the sending: replies are gathered in a
// local list so that the link is not called with mutex_ held.
void Mirel2Chip::receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link)
{
    std::vector<std::uint64_t> replies;
    {
        std::lock_guard lock(mutex_);
        ++statistics_.packets;
        if (packets_.size() < PacketRecordLimit) // the payload is copied only when it is kept
            packets_.push_back(Packet{header, std::vector<std::uint8_t>(payload.begin(), payload.end())});
        switch (linkword::format(header)) {
        case linkword::RouteFormat: ++statistics_.routePackets; break;
        case linkword::RegisterPairFormat:
            // A length that is no multiple of four refuses the whole packet, so no pair of it is
            // taken.
            if (payload.size() % 4 != 0) {
                protocolError("a register packet of " + std::to_string(payload.size()) + " bytes", header);
                break;
            }
            for (std::size_t i = 0; i < payload.size(); i += 4) {
                // Both halves come low byte first: the bytes 34 12 78 56 write 0x5678 to address
                // 0x1234. Repeated writes to an address are all kept in the list, while the map
                // holds the last value.
                const auto address = static_cast<std::uint16_t>(payload[i] | payload[i + 1] << 8);
                const auto value = static_cast<std::uint16_t>(payload[i + 2] | payload[i + 3] << 8);
                keep(moduleWrites_, std::make_pair(address, value));
                moduleRegisters_[address] = value;
            }
            break;
        case linkword::ExtendedFormat:
            if (linkword::extension(header) == 0 && payload.size() >= 2) {
                takeAction(static_cast<std::uint16_t>(payload[0] | payload[1] << 8));
            } else if (linkword::extension(header) == InputWordsExtension) {
                takeInputWords(payload, replies);
            } else {
                protocolError("an extended packet of extension " + std::to_string(linkword::extension(header)),
                              header);
            }
            break;
        default: protocolError("a raw packet from the host", header); break;
        }
        statistics_.repliesSent += replies.size();
    }
    // Wakes waiters after any packet, faulty ones included, as the packet count always grows. This
    // precedes the sending, so a waiter may return before the replies to that packet are on the
    // link.
    received_.notify_all();
    if (!replies.empty()) sendReplies(link, replies);
}

// n is a total since the chip was made, not a number of further events: to wait for five more, add
// 5 to the present count. It includes events beyond the record limit and is untouched by
// clearRecords.
bool Mirel2Chip::awaitInputEvents(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return received_.wait_for(lock, timeout, [&] { return statistics_.inputEvents >= n; });
}

bool Mirel2Chip::awaitPackets(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return received_.wait_for(lock, timeout, [&] { return statistics_.packets >= n; });
}

// Splits the replies into packets of at most WordsPerPacket words, each word low byte first, which
// is the same order as the low and high halves of scripted output.
void Mirel2Chip::sendReplies(GpifLink& link, const std::vector<std::uint64_t>& replies)
{
    std::vector<std::uint8_t> payload;
    for (std::size_t first = 0; first < replies.size(); first += WordsPerPacket) {
        const std::size_t count = std::min(WordsPerPacket, replies.size() - first);
        payload.clear();
        for (std::size_t i = 0; i < count; ++i)
            for (unsigned b = 0; b < 8; ++b) payload.push_back(static_cast<std::uint8_t>(replies[first + i] >> (8 * b)));
        link.sendToHost(ModuleId, linkword::RawFormat, payload);
    }
}

void Mirel2Chip::takeInputWords(std::span<const std::uint8_t> payload, std::vector<std::uint64_t>& replies)
{
    if (payload.size() % 3 != 0) {
        protocolError("input-interface words in " + std::to_string(payload.size()) + " bytes", 0);
        return;
    }
    for (std::size_t i = 0; i < payload.size(); i += 3) {
        // Three bytes, low one first: 34 12 02 make 0x21234, a pointer word. A packet with bytes
        // left over is refused before this loop, as its word borders would be in doubt.
        const std::uint32_t word = payload[i] | payload[i + 1] << 8 | payload[i + 2] << 16;
        ++statistics_.inputWords;
        keep(words_, word);
        takeWord(word, replies);
    }
}

void Mirel2Chip::takeCommand(std::uint32_t word)
{
    switch (kindOf(word)) {
    case AsyncCommand: {
        // The selector overlaps the upper three bits of the four-bit layer field read below.
        // Layers 12 and 13 would read as selector 6, and 14 and 15 as 7, so memory runs exist for
        // layers 0 to 11 only.
        const std::uint32_t selector = bits(word, 7, 3);
        if (selector == 7) {
            // A sensor run has no pointer, so it starts directly at its data.
            run_ = Run::sensor;
            step_ = Step::data;
        } else if (selector == 6) {
            run_ = Run::routerOrDvs;
            step_ = Step::pointer;
        } else {
            // bit 5: weight or bias, bit 4: bias, bit 3: read
            run_ = !(word & 0x20) ? Run::neuron : (word & 0x10) ? Run::bias : Run::weight;
            // For example 0x400E8 has bits 3, 5, 6 and 7 set and bit 4 clear: it opens a weight
            // run that reads from layer 3. Direction and layer hold for the whole run.
            read_ = (word & 0x08) != 0;
            layer_ = static_cast<std::uint8_t>(bits(word, 6, 4));
            step_ = Step::pointer;
        }
        break;
    }
    case SyncCommand:
        run_ = Run::sync;
        takeSyncCommand(word);
        break;
    case 3:
    case LockWord: break; // nothing to do between runs
    default: protocolError("a word outside a run that is no command", word); break;
    }
}

void Mirel2Chip::takeSyncCommand(std::uint32_t word)
{
    switch (bits(word, 15, 2)) {
    case 0:
        register_ = {static_cast<std::uint8_t>(bits(word, 6, 4)), static_cast<std::uint8_t>(bits(word, 4, 2)),
                     static_cast<std::uint8_t>(bits(word, 0, 4))};
        // The command does not say whether it reads or writes; the word after it decides, so
        // nothing is recorded yet.
        step_ = Step::afterRegister;
        break;
    case 1: run_ = Run::none; break; // the end of the sequence
    default:
        // Bit 16 alone marks a memory command, as bit 15 already belongs to the first field, bits
        // 14 and 15. The address stays 0 until the next word supplies it, so the key is not usable
        // before then.
        memoryCommand_ = {static_cast<std::uint8_t>(bits(word, 14, 2)), static_cast<std::uint8_t>(bits(word, 11, 2)),
                          static_cast<std::uint8_t>(bits(word, 6, 4)), static_cast<std::uint8_t>(bits(word, 4, 2)), 0};
        read_ = (word & 0x400) != 0;
        step_ = Step::address;
        break;
    }
}

void Mirel2Chip::takeWord(std::uint32_t word, std::vector<std::uint64_t>& replies)
{
    if (run_ == Run::none) {
        takeCommand(word);
        return;
    }
    const unsigned kind = kindOf(word);
    // Gives up the run, so the following word is read as a command. The offending word itself is
    // dropped unless the caller feeds it in again, and data words left from the broken run count
    // as further errors.
    const auto fail = [&](const char* what) {
        protocolError(what, word);
        run_ = Run::none;
    };
    switch (run_) {
    case Run::routerOrDvs:
    case Run::sensor:
        switch (step_) {
        case Step::pointer:
            if (kind != PointerWord) return fail("a router run without its pointer");
            layer_ = static_cast<std::uint8_t>(bits(word, 10, 4));
            feature_ = static_cast<std::uint16_t>(bits(word, 0, 10));
            dvsRun_ = layer_ == DvsLayer;
            step_ = Step::data;
            return;
        case Step::data:
            if (kind == DataWord) return takeRunData(word, replies);
            // A new pointer may follow data without a new command. The same word is fed in again
            // at the pointer step, so the target is decoded in one place. A sensor run refuses
            // pointers.
            if (kind == PointerWord && run_ == Run::routerOrDvs) {
                step_ = Step::pointer;
                return takeWord(word, replies);
            }
            // Both flags set announce that exactly one data word is left. A run thus ends with
            // 0xE3000, the last data word, then 0xE0000 with the flags clear; any other ending is
            // a protocol error.
            if (kind == LockWord && lockFlags(word) == 3) {
                step_ = Step::lastData;
                return;
            }
            return fail("a word in a run that is neither data, pointer nor its last lock");
        case Step::lastData:
            if (kind != DataWord) return fail("no data word after a run's last lock");
            takeRunData(word, replies);
            step_ = Step::closing;
            return;
        case Step::closing:
            if (kind != LockWord || lockFlags(word) != 0) return fail("a run not closed by a clear lock word");
            run_ = Run::none;
            return;
        default: return fail("a run in a state it cannot have");
        }
    case Run::neuron:
    case Run::weight:
    case Run::bias:
        if (step_ == Step::pointer) {
            if (kind != PointerWord) return fail("a memory run without its pointer");
            // Memory runs alternate pointer and data, one cell per pair. Bias addresses have 10
            // bits, the others 16, and bit 16 of the pointer marks the last pair, so the run ends
            // only after that pair's data.
            address_ = bits(word, 0, run_ == Run::bias ? 10 : 16);
            lastOfRun_ = (word & 0x10000) != 0;
            step_ = Step::data;
            return;
        }
        if (kind != DataWord) return fail("a memory run's pointer without data");
        takeRunData(word, replies);
        if (lastOfRun_) run_ = Run::none;
        else step_ = Step::pointer;
        return;
    case Run::sync:
        switch (step_) {
        case Step::afterRegister: {
            const auto [layer, type, index] = register_;
            // Set before the read path below feeds the word back into takeWord, which would
            // otherwise land in this step again without end.
            step_ = Step::next;
            if (kind == SyncData) {
                writeRegister(layer, type, index, static_cast<std::uint8_t>(bits(word, 0, 8)), replies);
                return;
            }
            // A read is recorded whether or not it is answered. A register that was not written
            // since the last reset answers 0.
            record(ReadRegisterValue{layer, type, index});
            if (answering_) {
                const auto it = registers_.find(register_);
                replies.push_back(mirel2words::reply(it == registers_.end() ? 0 : it->second));
            }
            return takeWord(word, replies); // a read consumes no word: this one is the next command
        }
        case Step::address: {
            if (kind != SyncAddress) return fail("a memory command without its address");
            // Completes the key begun in takeSyncCommand; both the read and the write path look up
            // memories_ with it.
            std::get<4>(memoryCommand_) = static_cast<std::uint16_t>(bits(word, 0, 13));
            const auto [dataSel, id, layer, type, address] = memoryCommand_;
            if (!read_) {
                step_ = Step::memoryData;
                return;
            }
            record(ReadMemoryValue{dataSel, id, layer, type, address});
            if (answering_) {
                const auto it = memories_.find(memoryCommand_);
                replies.push_back(mirel2words::reply(it == memories_.end() ? 0 : it->second));
            }
            step_ = Step::next;
            return;
        }
        case Step::memoryData: {
            if (kind != SyncData) return fail("a memory write without its data");
            // Nine bits are stored. The address does not advance, so every memory access needs its
            // own command and address word.
            const auto data = static_cast<std::uint16_t>(bits(word, 0, 9));
            const auto [dataSel, id, layer, type, address] = memoryCommand_;
            memories_[memoryCommand_] = data;
            record(WriteMemoryValue{dataSel, id, layer, type, address, data});
            step_ = Step::next;
            return;
        }
        case Step::next:
            if (kind != SyncCommand) {
                // The word that broke the sequence may open the next run, so it is tried again as
                // a command now that the run is given up; an asynchronous command here costs one
                // error but is not lost.
                fail("a synchronous sequence without its end");
                return takeWord(word, replies);
            }
            return takeSyncCommand(word);
        default: return fail("a synchronous sequence in a state it cannot have");
        }
    case Run::none: return;
    }
}

void Mirel2Chip::takeRunData(std::uint32_t word, std::vector<std::uint64_t>& replies)
{
    // address_ comes from the last memory pointer, so the key has meaning only in neuron, weight
    // and bias runs; the other runs ignore it.
    const CellKey key{layer_, address_};
    switch (run_) {
    case Run::routerOrDvs:
        if (dvsRun_)
            record(DvsEvent{(word & 0x10000) != 0, static_cast<std::uint8_t>(bits(word, 8, 8)),
                            static_cast<std::uint8_t>(bits(word, 0, 8)), 0});
        else
            record(RouterEvent{layer_, feature_, static_cast<std::uint8_t>(bits(word, 7, 7)),
                               static_cast<std::uint8_t>(bits(word, 0, 7))});
        return;
    case Run::sensor: {
        const auto y = static_cast<std::uint8_t>(bits(word, 7, 7));
        const auto x = static_cast<std::uint8_t>(bits(word, 0, 7));
        // Bit 14 picks the action: 0x4183 resets pixel y 3, x 3, and 0x0183 kills it.
        if (word & 0x4000) record(ResetSensorPixel{y, x});
        else record(KillSensorPixel{y, x});
        return;
    }
    case Run::neuron:
        if (read_) {
            const auto tag = static_cast<std::uint8_t>(bits(word, 0, 5));
            record(ReadNeuronValue{layer_, address_, tag});
            // Looks before indexing, because operator[] would insert a cell and make neuron()
            // report one that was not written. Such a cell is answered with the default Cell.
            // Unlike synchronous reads, this reply does not depend on answering_.
            const Cell cell = neurons_.count(key) ? neurons_[key] : Cell{};
            replies.push_back(mirel2words::neuronValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
        } else {
            // The low 16 bits are taken as a signed number, so 0x1FFFF sets the kill flag with the
            // value -1.
            const Cell cell{(word & 0x10000) != 0, static_cast<std::int16_t>(bits(word, 0, 16))};
            neurons_[key] = cell;
            record(WriteNeuronValue{layer_, address_, cell.kill, static_cast<std::int16_t>(cell.value)});
        }
        return;
    case Run::weight:
        if (read_) {
            const auto tag = static_cast<std::uint8_t>(bits(word, 0, 8));
            record(ReadWeightValue{layer_, address_, tag});
            const Cell cell = weights_.count(key) ? weights_[key] : Cell{};
            replies.push_back(mirel2words::weightValue(tag, cell.kill, static_cast<std::int8_t>(cell.value)));
        } else {
            // The kill flag sits at bit 8 here, just above the eight-bit signed weight: 0x1FF is
            // kill with -1, and 0x07F is 127 without it.
            const Cell cell{(word & 0x100) != 0, static_cast<std::int8_t>(bits(word, 0, 8))};
            weights_[key] = cell;
            record(WriteWeightValue{layer_, address_, cell.kill, static_cast<std::int8_t>(cell.value)});
        }
        return;
    case Run::bias:
        if (read_) {
            const auto tag = static_cast<std::uint8_t>(bits(word, 0, 5));
            record(ReadBiasValue{layer_, address_, tag});
            const Cell cell = biases_.count(key) ? biases_[key] : Cell{};
            replies.push_back(mirel2words::biasValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
        } else {
            const Cell cell{(word & 0x10000) != 0, static_cast<std::int16_t>(bits(word, 0, 16))};
            biases_[key] = cell;
            record(WriteBiasValue{layer_, address_, cell.kill, static_cast<std::int16_t>(cell.value)});
        }
        return;
    default: return;
    }
}

void Mirel2Chip::writeRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index, std::uint8_t data,
                               std::vector<std::uint64_t>& replies)
{
    // A register write is answered once for each side of it on which the readout
    // configuration asks for answers: twice while it does, once where the write turns it
    // on or off.
    const bool before = answering_;
    // The type plays no part in the check below, so a write to that layer and index under any type
    // switches the answers. Writing 0x40 there while answers are off gives one reply, and writing
    // it again gives two.
    registers_[{layer, type, index}] = data;
    if (layer == ReadoutLayer && index == ReadoutConfigurationIndex) answering_ = (data & 0xC0) != 0;
    record(WriteRegisterValue{layer, type, index, data});
    if (before) replies.push_back(mirel2words::reply(data));
    if (answering_) replies.push_back(mirel2words::reply(data));
}

void Mirel2Chip::takeAction(std::uint16_t action)
{
    keep(actions_, action);
    switch (action) {
    // The module's registers, the DVS switch, the records and the statistics are kept through this
    // reset.
    case 0: // everything
        registers_.clear();
        neurons_.clear();
        weights_.clear();
        biases_.clear();
        memories_.clear();
        answering_ = false;
        run_ = Run::none;
        break;
    case 1: run_ = Run::none; break; // the input interface's logic
    case 2: dvsEnabled_ = false; break;
    case 3: dvsEnabled_ = true; break;
    // answering_ follows from a register held in this map, so it must fall with it. Cells,
    // memories and a run in progress stay as they are.
    case 4:
        registers_.clear();
        answering_ = false;
        break;
    default: break; // clock pulses
    }
}

// Counts before keeping, so the total stays right once the list is full. It takes no lock itself
// and relies on the one receive holds.
void Mirel2Chip::record(InputEvent event)
{
    ++statistics_.inputEvents;
    keep(events_, std::move(event));
}

// Only the latest message is kept, while the count covers all of them. The number in brackets is
// the word, the packet header or 0, depending on the caller.
void Mirel2Chip::protocolError(const std::string& what, std::uint32_t word)
{
    std::ostringstream text;
    text << what << " (0x" << std::hex << word << ")";
    ++statistics_.protocolErrors;
    statistics_.lastProtocolError = text.str();
}

std::vector<Mirel2Chip::Packet> Mirel2Chip::packets() const
{
    std::lock_guard lock(mutex_);
    return packets_;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> Mirel2Chip::moduleRegisterWrites() const
{
    std::lock_guard lock(mutex_);
    return moduleWrites_;
}

std::vector<std::uint16_t> Mirel2Chip::actions() const
{
    std::lock_guard lock(mutex_);
    return actions_;
}

std::vector<std::uint32_t> Mirel2Chip::inputWords() const
{
    std::lock_guard lock(mutex_);
    return words_;
}

std::vector<InputEvent> Mirel2Chip::inputEvents() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

Mirel2Chip::Statistics Mirel2Chip::statistics() const
{
    std::lock_guard lock(mutex_);
    auto out = statistics_;
    // Filled in from the atomic counter, which the link's callback advances without mutex_, so it
    // may be newer than the other figures.
    out.wordsEmitted = wordsEmitted();
    return out;
}

// Empties the lists, which makes room below their limits again, but leaves statistics, registers,
// cells and the parser's state alone.
void Mirel2Chip::clearRecords()
{
    std::lock_guard lock(mutex_);
    packets_.clear();
    moduleWrites_.clear();
    actions_.clear();
    words_.clear();
    events_.clear();
}

// An empty result means not written since the last reset, which differs from a written 0; a read
// over the link answers 0 for both.
std::optional<std::uint8_t> Mirel2Chip::chipRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index) const
{
    std::lock_guard lock(mutex_);
    const auto it = registers_.find({layer, type, index});
    if (it == registers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint16_t> Mirel2Chip::moduleRegister(std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    const auto it = moduleRegisters_.find(address);
    if (it == moduleRegisters_.end()) return std::nullopt;
    return it->second;
}

namespace {
// Returns a copy, so the result stays valid after the caller's lock is released.
template <class Map, class Key>
auto lookUp(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type>
{
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}
} // namespace

std::optional<Mirel2Chip::Cell> Mirel2Chip::neuron(std::uint8_t layer, std::uint32_t address) const
{
    std::lock_guard lock(mutex_);
    return lookUp(neurons_, CellKey{layer, address});
}

std::optional<Mirel2Chip::Cell> Mirel2Chip::weight(std::uint8_t layer, std::uint32_t address) const
{
    std::lock_guard lock(mutex_);
    return lookUp(weights_, CellKey{layer, address});
}

std::optional<Mirel2Chip::Cell> Mirel2Chip::bias(std::uint8_t layer, std::uint32_t address) const
{
    std::lock_guard lock(mutex_);
    return lookUp(biases_, CellKey{layer, address});
}

std::optional<std::uint16_t> Mirel2Chip::memory(std::uint8_t dataSel, std::uint8_t id, std::uint8_t layer,
                                                std::uint8_t type, std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    return lookUp(memories_, MemoryKey{dataSel, id, layer, type, address});
}

bool Mirel2Chip::answersRequests() const
{
    std::lock_guard lock(mutex_);
    return answering_;
}

bool Mirel2Chip::dvsEnabled() const
{
    std::lock_guard lock(mutex_);
    return dvsEnabled_;
}

void Mirel2Chip::play(std::vector<std::uint64_t> words, double eventsPerSecond, std::uint64_t repetitions,
                      bool stampTimes)
{
    auto script = std::make_shared<Script>();
    script->words = std::move(words);
    script->rate = eventsPerSecond > 0 ? eventsPerSecond : 0;
    // Three repetitions of 100 words make 300. An empty list also gives 0, but it returns before a
    // source is set, so its effect is just to stop the previous script.
    script->total = repetitions == 0 ? 0 : repetitions * script->words.size();
    script->stamp = stampTimes;
    std::shared_ptr<Script> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(script_, script);
    }
    // Taking the old script's mutex waits out a chunk being written. Stopping it before the new
    // source is set keeps two scripts from reading the same count and stamping words alike.
    if (previous) {
        std::lock_guard lock(previous->mutex);
        previous->stopped = true;
    }
    if (script->words.empty()) return;
    const auto board = board_.lock();
    if (!board) return;
    // The callback captures the script and the counter but not the chip, so it does not depend on
    // the chip's lifetime.
    board->gpif().setSource(
        [script, counter = emitted_](std::vector<std::uint32_t>& link) { return script->appendTo(link, *counter); });
}

// Once this returns, the script appends nothing more, as appendTo holds the same mutex for a whole
// chunk. Words already in the link's queue are not taken back.
void Mirel2Chip::stopOutput()
{
    std::shared_ptr<Script> script;
    {
        std::lock_guard lock(mutex_);
        script = std::exchange(script_, nullptr);
    }
    if (!script) return;
    std::lock_guard lock(script->mutex);
    script->stopped = true;
}

std::uint64_t Mirel2Chip::wordsEmitted() const { return emitted_->load(); }

} // namespace emulation
