/*
 * Models an ADC and a DAC that are driven by link packets. The ADC's receive only changes settings
 * and queues single shots; its samples are made later, when the link's source calls produce, which
 * works out from the clock how many are due. The DAC has no output path and just keeps the latest
 * code of each channel. Each model guards its state with its own mutex, and input it cannot
 * interpret is counted as malformed, not thrown.
 */
#include "emulation/FpgaAdcDac.hpp"
#include "emulation/Wire.hpp"

#include <algorithm>

namespace emulation {

namespace {

constexpr std::uint8_t ActionExtension = 0;
constexpr std::uint8_t SampleExtension = 7;
constexpr std::uint8_t DacWordsExtension = 3;
constexpr std::uint16_t ResetAction = 0x1000;
constexpr std::uint16_t SingleShotAction = 0x2000;
constexpr std::uint16_t NRegister = 0x0000;
constexpr std::uint16_t RunRegister = 0x2000;
constexpr std::uint16_t DividerRegister = 0x2001;
constexpr std::size_t SamplePayloadBytes = 20;
// At most this many samples go into one read's worth of words.
constexpr std::size_t SamplesPerProduce = 64;

// An action packet: extended, code 0, one 16-bit action.
bool isAction(std::uint32_t header, std::span<const std::uint8_t> payload)
{
    return linkword::format(header) == linkword::ExtendedFormat && linkword::extension(header) == ActionExtension &&
           payload.size() == 2;
}

} // namespace

FpgaAdcModel::FpgaAdcModel(unsigned moduleId) : moduleId_(moduleId) {}

void FpgaAdcModel::receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink&)
{
    // Samples go out through produce only, so they leave in the order of their numbers;
    // nothing here calls the link.
    std::lock_guard lock(mutex_);
    const auto format = linkword::format(header);
    if (format == linkword::RouteFormat) {
        ++state_.routes;
        return;
    }
    if (isAction(header, payload)) {
        const auto action = le16(payload, 0);
        if (action == ResetAction) {
            state_.running = false;
            state_.divider = InitialDivider;
            state_.n = InitialN;
            state_.nextSampleNumber = 0;
            ++state_.resets;
            // Shots queued but not yet read are dropped too, so the first sample after a reset is
            // number 0.
            pendingSingleShots_ = 0;
        } else if (action == SingleShotAction) {
            ++state_.singleShots;
            ++pendingSingleShots_;
        } else {
            ++state_.malformed;
        }
        return;
    }
    if (format != linkword::RegisterPairFormat || payload.size() % 4 != 0) {
        ++state_.malformed;
        return;
    }
    // Pairs take effect one by one, in order: a bad pair is counted and those around it still
    // apply. A zero divider lands in the last branch, which keeps produce from dividing by zero.
    for (std::size_t at = 0; at < payload.size(); at += 4) {
        const auto value = le16(payload, at);
        const auto address = le16(payload, at + 2);
        if (address == NRegister) {
            state_.n = value;
        } else if (address == DividerRegister && value != 0) {
            state_.divider = value;
            // Periods are counted from startedAt_ in units of the divider, so a new divider needs
            // a new start. Otherwise, after 1000 periods at 10000, a change to 20000 would make
            // the same time count as 500, and no sample would fall due until the clock caught up.
            startedAt_ = Clock::now();
            periodsCounted_ = 0;
        } else if (address == RunRegister && value <= 1) {
            // Writing 1 while already running leaves the timing alone, so due samples are kept.
            if (value == 1 && !state_.running) {
                startedAt_ = Clock::now();
                periodsCounted_ = 0;
            }
            state_.running = value == 1;
        } else {
            ++state_.malformed;
        }
    }
}

// The caller holds mutex_. A packet is six words: the header, the sample number, and four words
// with two readings each, the lower-numbered input in the low half. The readings are the inputs at
// the time of sending.
void FpgaAdcModel::appendSample(std::vector<std::uint32_t>& words)
{
    words.push_back(linkword::header(moduleId_, linkword::ExtendedFormat, SamplePayloadBytes, SampleExtension));
    words.push_back(state_.nextSampleNumber++);
    for (std::size_t k = 0; k < inputs_.size(); k += 2)
        words.push_back(static_cast<std::uint32_t>(inputs_[k]) | static_cast<std::uint32_t>(inputs_[k + 1]) << 16);
    ++state_.samplesSent;
}

void FpgaAdcModel::produce(std::vector<std::uint32_t>& words)
{
    std::lock_guard lock(mutex_);
    std::size_t room = SamplesPerProduce;
    for (; pendingSingleShots_ > 0 && room > 0; --pendingSingleShots_, --room) appendSample(words);
    if (!state_.running) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - startedAt_).count();
    const auto periods = static_cast<std::uint64_t>(elapsed) / 10 / state_.divider; // a clock tick is 10 ns
    // At divider 10000 a period is 100 us. After one second without a read, 10000 are due: 8976
    // are written off, the sample number jumps by as many so the host can see the gap, and 1024
    // remain. This call sends up to 64 of them and later calls send the rest, since
    // periodsCounted_ advances only with what was sent or lost.
    std::uint64_t due = periods - std::min(periods, periodsCounted_);
    if (due > FifoSamples) {
        // Converted while nobody read: the FIFO kept only its newest samples.
        const std::uint64_t lost = due - FifoSamples;
        state_.samplesLost += lost;
        state_.nextSampleNumber += static_cast<std::uint32_t>(lost);
        periodsCounted_ += lost;
        due = FifoSamples;
    }
    for (; due > 0 && room > 0; --due, --room, ++periodsCounted_) appendSample(words);
}

GpifLink::Source FpgaAdcModel::source()
{
    // shared_from_this requires that a shared_ptr already owns the model.
    return [self = shared_from_this()](std::vector<std::uint32_t>& words) {
        self->produce(words);
        return true; // a converter never runs dry for good
    };
}

void FpgaAdcModel::setInputs(const std::array<std::uint16_t, 8>& inputs)
{
    std::lock_guard lock(mutex_);
    inputs_ = inputs;
}

FpgaAdcModel::State FpgaAdcModel::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

void FpgaDacModel::receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink&)
{
    std::lock_guard lock(mutex_);
    if (isAction(header, payload) && le16(payload, 0) == ResetAction) {
        state_.codes.fill(0);
        ++state_.resets;
        return;
    }
    if (linkword::format(header) != linkword::ExtendedFormat || linkword::extension(header) != DacWordsExtension ||
        payload.size() % 4 != 0) {
        ++state_.malformed;
        return;
    }
    // Every word is checked before any channel changes: the packet is taken whole or not at all.
    for (std::size_t at = 0; at < payload.size(); at += 4) {
        const std::uint32_t word = le32(payload, at);
        // The top byte must be 3 and the low four bits zero. The word 0x03512340 passes and sets
        // channel 5 to 0x1234; if a channel appears twice, the later word wins.
        if ((word & 0xFF00000Fu) != 0x03000000u) {
            ++state_.malformed;
            return;
        }
    }
    for (std::size_t at = 0; at < payload.size(); at += 4) {
        const std::uint32_t word = le32(payload, at);
        state_.codes[(word >> 20) & 0xF] = static_cast<std::uint16_t>(word >> 4);
    }
    ++state_.updates;
}

FpgaDacModel::State FpgaDacModel::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace emulation
