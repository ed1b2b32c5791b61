/*
 * Plays the device end of the link for tests. Packets from the host reach the on... handlers, and
 * decode() turns each 40-bit device word into a cell of the addressed chip's state plus a count
 * that a test can wait for. Traffic to the host leaves through the send methods at once, or from
 * two sources that start() places on the link and that work from the shared StreamState under its
 * own mutex. Nothing is sent before start() supplies a link or after that link is gone.
 */
#include "corvex2/emulation/Corvex2Fpga.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace corvex2::emulated {

namespace emu = ::emulation;

namespace {

constexpr std::uint32_t SadcType = 7, ErrorType = 32, RateType = 170;
constexpr std::uint32_t RateType8 = RateType;

// The type goes into the top byte of the header, above what the link's own header function fills
// in for module 1.
std::uint32_t rawHeader(std::size_t payloadBytes, std::uint32_t type)
{
    return emu::linkword::header(1, emu::linkword::RawFormat, payloadBytes) | type << 24;
}

// Compares the top bits of a 40-bit word. Anything left above bit 39 would make every comparison
// fail, so onExtended() masks the chip index off first.
bool prefix(std::uint64_t word, unsigned bits, std::uint64_t value) { return (word >> (40 - bits)) == value; }

} // namespace

// The flag is written here and nowhere else, which lets isStack() read it without the stream
// mutex.
Fpga::Fpga(bool stack) : ChipModule(1, 4) { stream_->stack = stack; }

Fpga::~Fpga()
{
    // The link may already be gone, as only a weak pointer is held; its sources then need no
    // removal.
    if (const auto target = link())
        for (const auto id : sources_) target->removeSource(id);
}

void Fpga::start(const std::shared_ptr<emu::GpifLink>& link)
{
    link_ = link;
    // The sources capture the shared state and not this object, so they hold no pointer to the
    // chip and the state lives as long as they do.
    const auto state = stream_;
    // SADC samples at the configured period while the sADC bus is enabled.
    sources_.push_back(link->addSource([state](std::vector<std::uint32_t>& queue) {
        std::lock_guard lock(state->mutex);
        if ((state->enableMask & 0x80) == 0 || state->periodCycles == 0) return true;
        const auto now = std::chrono::steady_clock::now();
        // Converts cycles to nanoseconds at 100800 cycles per millisecond: the default period of
        // 100800 gives 1,000,000 ns, or 1 ms.
        const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(state->periodCycles * 1e6 / 100800.0));
        if (now - state->lastSadc < period) return true;
        // Set to the present time and not advanced by one period, so a late poll sends one sample
        // and missed periods are not made up.
        state->lastSadc = now;
        for (unsigned chip = 0; chip < Chips; ++chip) {
            // A chip sends nothing until setSadcValues() has given it a sample; the same sample
            // then repeats each period.
            if (!state->sadc[chip]) continue;
            queue.push_back(rawHeader(256, SadcType));
            for (unsigned i = 0; i < 64; ++i) {
                std::uint32_t w = (*state->sadc[chip])[i];
                // On the stack, the first word carries the chip index from bit 26 up and keeps its
                // low 26 bits as value. Chip 2 adds 0x08000000.
                if (i == 0 && state->stack) w = (w & 0x3FFFFFFU) | chip << 26;
                queue.push_back(w);
            }
            ++state->sadcPackets;
        }
        return true;
    }));
    // Output packets of counting words, as fast as the host reads.
    sources_.push_back(link->addSource([state](std::vector<std::uint32_t>& queue) {
        std::lock_guard lock(state->mutex);
        // At most 16 packets go out per call, so an endless stream cannot hold the link in this
        // loop.
        for (int n = 0; n < 16 && (state->streamEndless || state->streamPacketsLeft > 0); ++n) {
            const std::size_t words = state->streamPacking.next(64);
            queue.push_back(emu::linkword::header(1, emu::linkword::ExtendedFormat, 4 * words, 0));
            // The counter runs on across packets and across separate streams, so a gap seen by the
            // host means lost words.
            for (std::size_t i = 0; i < words; ++i) queue.push_back(state->nextStreamWord++);
            state->streamedWords += words;
            // An endless stream has zero packets left, and counting that down would wrap.
            if (!state->streamEndless) --state->streamPacketsLeft;
        }
        return true;
    }));
}

// Bits 39 downwards choose the kind of word. The prefixes exclude one another and 0000 falls to
// the last branch, so the order of the tests does not affect the result. Cells are overwritten by
// later words; a refused word is reported and changes neither state nor counts.
void Fpga::decode(unsigned chip, std::uint64_t w)
{
    // The stack's chip byte can hold up to 255, while chips_ has four entries.
    if (chip >= Chips) {
        protocolError("a device word for chip " + std::to_string(chip), static_cast<std::uint32_t>(w));
        return;
    }
    auto& s = chips_[chip];
    // Called after a word is accepted, so decodedWords() leaves out the refused ones.
    auto count = [this, &s](WordKind kind) {
        ++counts_[static_cast<unsigned>(kind)];
        ++s.words;
        ++decoded_;
    };
    if (prefix(w, 2, 0b11)) {
        // The neuron number is split: its low four bits are bits 0-3 and its high four are bits
        // 10-13, with the synapse between them. Core 1, neuron 2, synapse 3 lands in cell (256 +
        // 2) * 64 + 3 = 16515.
        const unsigned neuron = (w & 0xF) | ((w >> 10) & 0xF) << 4, synapse = (w >> 4) & 0x3F, core = (w >> 14) & 3;
        s.cam[(core * 256 + neuron) * 64 + synapse] = static_cast<std::int64_t>((w >> 16) & 0x3FFFFF);
        count(WordKind::cam);
    } else if (prefix(w, 3, 0b101)) {
        const unsigned index = w & 3, neuron = (w >> 2) & 0xFF, core = (w >> 10) & 3;
        s.r1Lut[(core * 256 + neuron) * 4 + index] = static_cast<std::int64_t>((w >> 12) & 0x7FFFFF);
        count(WordKind::r1Lut);
    } else if (prefix(w, 4, 0b1001)) {
        s.dvsLut[w & 0xFFF] = static_cast<std::int64_t>((w >> 12) & 0x7FFFFF);
        count(WordKind::dvsLut);
    } else if (prefix(w, 4, 0b1000)) {
        s.filter[w & 0x3F] = static_cast<std::int64_t>((w >> 6) & 0x3FFFF);
        count(WordKind::dvsFilter);
    } else if (prefix(w, 2, 0b01)) {
        const unsigned generator = (w >> 19) & 3, branch = (w >> 12) & 0x7F;
        // The table has 3 * 128 cells, so generator 3 would index past its end.
        if (generator > 2) {
            protocolError("a parameter word for generator 3", static_cast<std::uint32_t>(w));
            return;
        }
        s.parameters[generator * 128 + branch] = static_cast<std::int64_t>(w & 0xFFF);
        count(WordKind::parameter);
    } else if (prefix(w, 3, 0b001)) {
        // Past RecordLimit the spike is no longer stored but still counted, so the count can
        // exceed the size of inputSpikes.
        if (s.inputSpikes.size() < RecordLimit) s.inputSpikes.push_back(w & 0x7FFFFF);
        count(WordKind::inputSpike);
    } else if (prefix(w, 4, 0b0001)) {
        const unsigned reg = w & 0xF;
        if (reg > 7) {
            protocolError("an AER control word for register " + std::to_string(reg), static_cast<std::uint32_t>(w));
            return;
        }
        s.aer[reg] = static_cast<std::int64_t>((w >> 4) & 0xFFFFFFFF);
        count(WordKind::aerControl);
    } else {
        const unsigned type = w & 0xF, core = (w >> 13) & 3;
        if (type > 14) {
            protocolError("a latch word of type 15", static_cast<std::uint32_t>(w));
            return;
        }
        // Bit 12 separates the two: a set word latches the one neuron in bits 4-11, a reset word
        // clears that latch type for all 256 neurons of the core.
        if ((w >> 12) & 1) {
            s.latches[core][type].set((w >> 4) & 0xFF);
            count(WordKind::latchSet);
        } else {
            s.latches[core][type].reset();
            count(WordKind::latchReset);
        }
    }
}

void Fpga::onExtended(std::uint8_t code, std::span<const std::uint8_t> payload)
{
    if (code != 1) {
        protocolError("an extended packet of code " + std::to_string(code), code);
        return;
    }
    const std::size_t slot = isStack() ? 6 : 5;
    std::size_t at = 0;
    for (; at + slot <= payload.size(); at += slot) {
        std::uint64_t word = 0;
        // Bytes arrive least significant first. A 5-byte slot leaves bits 40-47 zero, so the
        // development board's words go to chip 0.
        for (std::size_t b = 0; b < slot; ++b) word |= static_cast<std::uint64_t>(payload[at + b]) << (8 * b);
        decode(static_cast<unsigned>(word >> 40), word & 0xFFFFFFFFFF);
    }
    // The complete slots before the trailing bytes have already been decoded by now.
    if (at != payload.size())
        protocolError("a raw word packet with " + std::to_string(payload.size() - at) + " trailing bytes",
                      static_cast<std::uint32_t>(payload.size()));
}

// Resets arrive as extended packets of code 0: the base hands over the payload's low 16 bits.
void Fpga::onAction(std::uint16_t action)
{
    // Bits 0-1 are the code and bits 2-9 the mask. Action 0x16 is code 2 with mask 5, which clears
    // chips 0 and 2 on the stack.
    const unsigned code = action & 3, mask = (action >> 2) & 0xFF;
    resets_.emplace_back(code, mask);
    if (code == 2 || code == 3) {
        // The development board's one chip is reset whatever the mask.
        const unsigned chips = isStack() ? mask : 1;
        for (unsigned c = 0; c < Chips; ++c)
            if ((chips >> c) & 1U) chips_[c] = ChipState{};
    }
}

void Fpga::onRegisterWrite(std::uint16_t address, std::uint16_t value)
{
    ++registerWrites_;
    const unsigned group = address >> 12, name = address & 0xFFF;
    std::lock_guard lock(stream_->mutex);
    if (group == 0 && name == 0) stream_->enableMask = value;
    if (group == 14 && name == 0) periodHigh_ = value;
    if (group == 14 && name == 1) periodLow_ = value;
    // The halves come in separate writes, so a new period passes through a mix of old and new. The
    // initial halves, 0x0001 and 0x89C0, make 100800, so a write to another register leaves the
    // default unchanged.
    stream_->periodCycles = std::uint32_t{periodHigh_} << 16 | periodLow_;
}

void Fpga::onRaw(std::span<const std::uint8_t> payload)
{
    // Event words come in pairs of four bytes each; a packet with a partial pair is refused whole.
    if (payload.size() % 8 != 0) {
        protocolError("an event packet of " + std::to_string(payload.size()) + " bytes",
                      static_cast<std::uint32_t>(payload.size()));
        return;
    }
    for (std::size_t at = 0; at < payload.size(); at += 4) {
        std::uint32_t w = 0;
        for (std::size_t b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(payload[at + b]) << (8 * b);
        keep(eventWords_, w);
    }
}

void Fpga::clearOwnRecords()
{
    letGo(resets_);
    letGo(eventWords_);
}

ChipState Fpga::chipState(unsigned chip) const
{
    if (chip >= Chips) throw std::invalid_argument("the emulated FPGA drives chips 0 to 3, not " + std::to_string(chip));
    std::lock_guard lock(chipMutex());
    // A full copy, so the caller can examine it while decoding goes on.
    return chips_[chip];
}

std::array<std::uint64_t, WordKinds> Fpga::wordCounts() const
{
    std::lock_guard lock(chipMutex());
    return counts_;
}

std::uint64_t Fpga::decodedWords() const
{
    std::lock_guard lock(chipMutex());
    return decoded_;
}

std::vector<std::pair<unsigned, unsigned>> Fpga::resets() const
{
    std::lock_guard lock(chipMutex());
    return resets_;
}

std::vector<std::uint32_t> Fpga::eventWords() const
{
    std::lock_guard lock(chipMutex());
    return eventWords_;
}

std::uint16_t Fpga::enableMask() const
{
    std::lock_guard lock(stream_->mutex);
    return stream_->enableMask;
}

std::uint32_t Fpga::sadcPeriodCycles() const
{
    std::lock_guard lock(stream_->mutex);
    return stream_->periodCycles;
}

std::uint64_t Fpga::sadcPacketsSent() const
{
    std::lock_guard lock(stream_->mutex);
    return stream_->sadcPackets;
}

bool Fpga::awaitDecodedWords(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    // The total covers the object's lifetime and is not lowered by a chip reset or
    // clearOwnRecords(), so a caller waiting for new words must add them to the earlier total.
    return awaitCondition(timeout, [this, n] { return decoded_ >= n; });
}

bool Fpga::awaitResets(std::size_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [this, n] { return resets_.size() >= n; });
}

bool Fpga::awaitEventWords(std::size_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [this, n] { return eventWords_.size() >= n; });
}

bool Fpga::awaitRegisterWrites(std::size_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [this, n] { return registerWrites_ >= n; });
}

void Fpga::setSadcValues(unsigned chip, const std::vector<std::uint32_t>& values)
{
    if (chip >= Chips) throw std::invalid_argument("the emulated FPGA drives chips 0 to 3, not " + std::to_string(chip));
    if (values.size() != 64)
        throw std::invalid_argument("a SADC sample holds 64 values, not " + std::to_string(values.size()));
    std::lock_guard lock(stream_->mutex);
    std::array<std::uint32_t, 64> sample;
    std::copy(values.begin(), values.end(), sample.begin());
    stream_->sadc[chip] = sample;
}

void Fpga::sendOutputWords(const std::vector<std::uint32_t>& words)
{
    const auto target = link();
    if (!target) return;
    // Cut into packets of up to 64 words: 130 words leave as 64, 64 and 2.
    for (std::size_t i = 0; i < words.size(); i += 64) {
        const std::size_t n = std::min<std::size_t>(64, words.size() - i);
        std::vector<std::uint8_t> payload(n * 4);
        std::memcpy(payload.data(), words.data() + i, n * 4);
        target->sendToHost(1, emu::linkword::ExtendedFormat, payload, 0);
    }
}

void Fpga::sendOutputBytes(const std::vector<std::uint8_t>& bytes)
{
    if (const auto target = link()) target->sendToHost(1, emu::linkword::ExtendedFormat, bytes, 0);
}

void Fpga::streamOutput(std::uint64_t packets)
{
    const auto packing = packetSizes();
    {
        std::lock_guard lock(stream_->mutex);
        stream_->streamPacking = packing;
        // Zero packets asks for an endless stream. The settings are kept even without a link, and
        // the source finds them once started.
        stream_->streamEndless = packets == 0;
        stream_->streamPacketsLeft = packets;
    }
    // Called with the stream mutex released: the sources take it under the link's lock, and taking
    // the two in the opposite order could deadlock.
    if (const auto target = link()) target->wake();
}

void Fpga::stopStream()
{
    std::lock_guard lock(stream_->mutex);
    stream_->streamEndless = false;
    stream_->streamPacketsLeft = 0;
}

std::uint64_t Fpga::streamedWords() const
{
    std::lock_guard lock(stream_->mutex);
    return stream_->streamedWords;
}

void Fpga::sendRaw(std::uint8_t type, const std::vector<std::uint32_t>& words)
{
    const auto target = link();
    if (!target || words.empty()) return;
    std::vector<std::uint32_t> packet{rawHeader(words.size() * 4, type)};
    packet.insert(packet.end(), words.begin(), words.end());
    target->sendWordsToHost(packet);
}

void Fpga::sendFiringRates(unsigned chip, unsigned core, unsigned block, const std::vector<std::uint32_t>& rates)
{
    if (chip > 63 || core > 3 || block > 3 || rates.size() != 64)
        throw std::invalid_argument("a firing rate packet is 64 rates of chip 0-63, core 0-3, block 0-3");
    auto words = rates;
    // The first word gives up its bits above 19 for the address. Chip 1, core 2, block 3 adds
    // 0x06C00000.
    words[0] = (words[0] & 0xFFFFFU) | chip << 26 | core << 24 | block << 22;
    sendRaw(RateType8, words);
}

void Fpga::sendErrorEvents(const std::vector<std::uint64_t>& events)
{
    // At 256 bytes a packet, this allows 32 events on the stack and 51 on the development board.
    const std::size_t width = isStack() ? 8 : 5;
    if (events.empty() || events.size() * width > 256)
        throw std::invalid_argument("an error packet holds 1 to " + std::to_string(256 / width) + " events");
    std::vector<std::uint8_t> bytes;
    for (const auto e : events)
        for (std::size_t b = 0; b < width; ++b) bytes.push_back(static_cast<std::uint8_t>(e >> (8 * b)));
    const auto target = link();
    if (!target) return;
    // The header gives the true byte length, while the last word is padded with zeros: two 5-byte
    // events are 10 bytes in three words.
    std::vector<std::uint32_t> packet{rawHeader(bytes.size(), ErrorType)};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t w = 0;
        for (std::size_t b = 0; b < 4 && i + b < bytes.size(); ++b) w |= std::uint32_t{bytes[i + b]} << (8 * b);
        packet.push_back(w);
    }
    target->sendWordsToHost(packet);
}

void Fpga::sendHostile(const std::string& kind)
{
    if (kind == "short") sendRaw(SadcType, std::vector<std::uint32_t>(10, 1));
    else if (kind == "type") sendRaw(0x55, std::vector<std::uint32_t>(64, 1));
    else if (kind == "chip") {
        std::vector<std::uint32_t> words(64, 2);
        words[0] = 63U << 26 | 5;
        sendRaw(SadcType, words);
        // The "chip" kind sends two packets, the second being firing rates for the same chip 63.
        words[0] = 63U << 26;
        sendRaw(RateType8, words);
    } else
        throw std::invalid_argument("hostile packets are \"short\", \"type\" or \"chip\", not \"" + kind + "\"");
}

void CalibrationDac::receive(std::uint32_t header, std::span<const std::uint8_t> payload, emu::GpifLink&)
{
    std::lock_guard lock(mutex_);
    // Only a packet that sets a code is kept.
    if (emu::linkword::format(header) != emu::linkword::ExtendedFormat || emu::linkword::extension(header) != 3 ||
        payload.size() != 4 || payload[0] != 0 || payload[2] != 1)
        return;
    // The code is big-endian in bytes 1 and 3: 0x12 and 0x34 give 0x1234.
    codes_.push_back(static_cast<std::uint16_t>(payload[1] << 8 | payload[3]));
}

std::vector<std::uint16_t> CalibrationDac::codes() const
{
    std::lock_guard lock(mutex_);
    return codes_;
}

} // namespace corvex2::emulated
