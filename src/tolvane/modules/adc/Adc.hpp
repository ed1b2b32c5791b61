#pragma once
// The host's side of an FPGA ADC module on the board link: its sample rate (a divider
// of the FPGA's 100 MHz clock), starting and stopping sampling, single samples, and the
// decoding of the sample packets the module sends back.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/OrderedReplyInbox.hpp"

namespace tolvane::modules::adc {

// One sample of the module: its number and the eight channel readings (16-bit
// converter codes, widened), channel 0 first.
struct AdcSample {
    std::uint32_t sample_number = 0;
    std::array<std::uint32_t, 8> channel_values{};
};

class Adc {
public:
    static constexpr std::uint32_t clockHz = 100'000'000;
    static constexpr std::uint16_t initialDivider = 10000; // 10 kHz
    static constexpr std::uint16_t initialN = 200;
    // The rates the module can be set to: its 16-bit divider gives 1,526 Hz and up,
    // and the rate it answers is 16 bits wide, which ends at 65,530 Hz.
    static constexpr std::uint32_t minSampleRate = 1526;
    static constexpr std::uint32_t maxSampleRate = 65530;
    // Register addresses of the module's register pairs (value first, then address).
    static constexpr std::uint16_t nRegister = 0x0000;
    static constexpr std::uint16_t runRegister = 0x2000;
    static constexpr std::uint16_t dividerRegister = 0x2001;
    static constexpr std::uint16_t resetAction = 0x1000;
    static constexpr std::uint16_t singleShotAction = 0x2000;
    static constexpr std::uint16_t routeValue = 64;
    static constexpr std::size_t samplePayloadBytes = 20;

    // Sends nothing. The queue must outlive the module. std::invalid_argument for a
    // module id past 63.
    Adc(std::uint8_t moduleId, PacketQueue& outgoing);

    // Keeps the divider for the rate and answers the rate it gives (100 MHz / divider);
    // sends nothing (see updateSampleRate). std::invalid_argument, with nothing changed,
    // for a rate outside minSampleRate to maxSampleRate.
    std::uint16_t setSampleRate(std::uint32_t rate);
    std::uint16_t getSampleRate() const;
    // Sends the divider, preceded by a smaller n when n would not fit the new period.
    void updateSampleRate();
    // Every sample packet that arrived since the last call, in arrival order; other
    // packets, and sample packets too short to hold a sample, are dropped. It waits for
    // the samples of the single shots asked for before it that no other call waits for,
    // and raises std::runtime_error when one does not come in time: the samples that did
    // come go with it, and one that comes later is let go (see ReplyInbox). Nothing of a
    // single shot asked for before a reset is handed to a call made after it.
    std::vector<AdcSample> getSamples();
    // How long getSamples waits for the samples of single shots.
    void setReplyTimeout(std::chrono::milliseconds timeout) { input_.setReplyTimeout(timeout); }
    // How long a request given up is remembered once it left, its reply not come.
    void setForgetAfter(std::chrono::milliseconds after) { input_.setForgetAfter(after); }
    // The calls that send return once the link has sent what they queued
    // (tolvane::ModuleChannel::requireDelivered, naming the rows as Python knows them).
    void start();
    void stop();
    // The module's route packet, then its reset action. What single shots asked for before
    // it bring goes to no call made after it: the samples come and not taken are let go,
    // those on their way when the module was reset are let go when they come, and the
    // module drops the shots it had not answered (a call that waits for one raises). Also
    // when the call raises: a reset the link lost leaves the module's shots to come, and
    // their samples are let go as they do. Where no sample has come since the module's
    // count began, it first waits, at most the reply time-out, for the samples of the shots
    // that went out (see OrderedReplyInbox::awaitBeforeRestart).
    void reset();
    // Asks the module for one sample.
    void singleShot();
    // The board is opened (maybe again), or its FPGA loaded or reset, so that the module
    // begins afresh, or may still answer shots of before: nothing of the shots asked for
    // before goes to a call from now on (calls waiting for them raise), and samples that come
    // before anything queued from now on has left are let go. Sends nothing.
    void beginAfresh() { input_.beginAfresh(channel_.outgoing()); }

    std::uint8_t moduleId() const { return channel_.moduleId(); }
    // Where the board hands the module's packets.
    void deliver(PacketBufferPtr packet) { input_.deliver(std::move(packet)); }
    const OrderedReplyInbox& inbox() const { return input_; }
    // Packets let go because more waited unread than the inbox keeps, the oldest first.
    std::uint64_t droppedPackets() const { return input_.dropped(); }
    std::uint16_t divider() const { return divider_; }
    std::uint16_t n() const { return n_; }

private:
    ModuleChannel channel_;
    // Single shots and resets are queued, and noted by the inbox, in one order.
    std::mutex order_;
    std::uint16_t divider_ = initialDivider;
    std::uint16_t n_ = initialN;
    // A sample carries the module's own count of samples, not its request's: the host
    // cannot tell which number a single shot will get (sampling, a full FIFO and a reset
    // move the count), so samples answer single shots in order.
    OrderedReplyInbox input_;
};

} // namespace tolvane::modules::adc

KESTRUM_MEMBERS(tolvane::modules::adc::AdcSample, "tolvane::modules::adc::AdcSample",
                (KESTRUM_MEMBER(sample_number), KESTRUM_MEMBER(channel_values)), (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(tolvane::modules::adc::Adc, "tolvane::modules::adc::Adc", (), ());
KESTRUM_FUNCTIONS(tolvane::modules::adc::Adc, KESTRUM_NAMED_FUNCTION("set_sample_rate", setSampleRate, "rate"),
                  KESTRUM_NAMED_FUNCTION("get_sample_rate", getSampleRate),
                  KESTRUM_NAMED_WAITING_FUNCTION("update_sample_rate", updateSampleRate),
                  KESTRUM_NAMED_WAITING_FUNCTION("get_samples", getSamples)
                      .documented("The ADC samples asked for since the last call, waiting for them."),
                  KESTRUM_NAMED_WAITING_FUNCTION("start", start)
                      .documented("Starts the ADC module sampling continuously."),
                  KESTRUM_NAMED_WAITING_FUNCTION("stop", stop)
                      .documented("Stops the ADC module's continuous sampling."),
                  KESTRUM_NAMED_WAITING_FUNCTION("reset", reset)
                      .documented("Resets the ADC module; samples asked for before go to no later call."),
                  KESTRUM_NAMED_WAITING_FUNCTION("single_shot", singleShot)
                      .documented("Asks the ADC module for one sample; get_samples() takes it."),
                  KESTRUM_NAMED_FUNCTION("dropped_packets", droppedPackets)
                      .documented("Packets the module let go because its queue was full."));
