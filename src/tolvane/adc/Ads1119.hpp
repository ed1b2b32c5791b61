#pragma once
// Driver of a Texas Instruments ADS1119 (16-bit, four-input ADC) on an I2C master:
// its commands and configuration register, tagged reads of conversion results and
// registers, and the decoding of the replies the board hands to its reply inbox.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/TypeName.hpp"
#include "tolvane/MasterSlaveInterface.hpp"
#include "tolvane/I2cReply.hpp"
#include "tolvane/ReplyInbox.hpp"

namespace tolvane::adc::ads1119 {

struct Configuration {
    bool externalReference = false;
    bool continuousConversion = false;
    std::uint8_t dataRate = 0; // low 2 bits used
    bool gain4 = false;
    std::uint8_t inputMuxSel = 0; // low 3 bits used
};

// The inputs a conversion measures.
struct ChannelPair {
    int p = 0;
    int n = 1;
    bool singleEnded = false;   // p against AGND; n not looked at
    bool bothToHalfVdd = false; // both inputs at AVDD/2; overrides the rest
};

struct RegisterValue {
    std::uint8_t address = 0; // 0 configuration, 1 status
    std::uint8_t value = 0;
};

struct Sample {
    ChannelPair address; // the inputs the sample was requested with
    std::uint16_t value = 0;
};

using OutputEvent = std::variant<RegisterValue, Sample>;

inline constexpr std::uint8_t noMuxCode = 255;

// bit 0 externalReference, bit 1 continuousConversion, bits 2-3 dataRate, bit 4 gain4,
// bits 5-7 inputMuxSel.
std::uint8_t configToRegisterTranslator(const Configuration& configuration);
// The chip's multiplexer code of a pair, or 255 for a pair the chip cannot select.
std::uint8_t channelPairToMuxSelTranslator(const ChannelPair& pair);
// The pair of a code; (0, 1, differential) for 0 and codes past 7.
ChannelPair muxSelToChannelPairTranslator(std::uint8_t code);

class Ads1119 {
public:
    // The interface is the board's and outlives the driver. Sends nothing.
    Ads1119(int address, MasterSlaveInterface& interface);
    Ads1119(const Ads1119&) = delete;
    Ads1119& operator=(const Ads1119&) = delete;

    // 0x06; the remembered configuration becomes all zero.
    void reset();
    void startConversion();
    void powerDown();
    // 0x40 and the configuration byte; the configuration is remembered.
    void configure(const Configuration& configuration);
    // The pair's multiplexer code into the remembered configuration, then configure. A
    // pair the chip cannot select is reported on standard error and nothing is sent.
    void setChannelConfiguration(const ChannelPair& pair);
    // Register 0 (configuration) or 1 (status); std::invalid_argument for others.
    void issueReadRegister(std::uint8_t reg);
    // 0x10, then a 2-byte read tagged with the multiplexer code in force.
    void issueReadData();
    // The replies to the reads issued before it that no other read claimed, in the order
    // they were issued, once all have come; std::runtime_error when one does not come in
    // time (see ReplyInbox).
    std::vector<OutputEvent> read();
    // The same in two steps, for a read over several chips that claims each chip's requests
    // before it waits for any (see ReplyClaim).
    ReplyClaim claimReplies() { return replies_.claim(); }
    std::vector<OutputEvent> readClaimed(ReplyClaim& claim);
    // How long a read waits for its replies.
    void setReplyTimeout(std::chrono::milliseconds timeout) { replies_.setReplyTimeout(timeout); }
    // How long a request given up is remembered once it left, its reply not come.
    void setForgetAfter(std::chrono::milliseconds after) { replies_.setForgetAfter(after); }

    // The remembered configuration itself, for the reflection layer; the driver's own
    // calls change it under their lock, a caller who writes it here answers for its turn.
    Configuration& getCurConfig() { return config_; }

    int address() const { return address_; }
    // Where the board hands this chip's replies.
    void deliverReply(PacketBufferPtr reply) { replies_.deliver(std::move(reply)); }
    const I2cReplyInbox& replyInbox() const { return replies_; }
    // Replies too short for what their tag asks, and packets that are no reply to a read of
    // this driver's waiting for it (given up, unknown, of another kind); both are let go
    // undecoded.
    std::uint64_t shortReplies() const { return counts_.shortReplies.load(); }
    std::uint64_t discardedReplies() const { return counts_.discarded.load() + replies_.discarded(); }
    // Replies let go because nothing read them: more requests waited unread than the inbox
    // keeps.
    std::uint64_t droppedReplies() const { return replies_.dropped(); }

private:
    void command(std::uint8_t byte);
    void configureLocked(const Configuration& configuration);

    int address_;
    MasterSlaveInterface& interface_;
    // A read is two packets, the command and the request: one caller's pair at a time, or
    // another caller's command would be read under this caller's tag. The configuration
    // that a read's tag names goes with them.
    std::mutex chip_;
    Configuration config_;
    I2cReplyInbox replies_;
    I2cReplyCounts counts_;
};

} // namespace tolvane::adc::ads1119

KESTRUM_MEMBERS(tolvane::adc::ads1119::Configuration, "tolvane::adc::ads1119::Configuration",
                (KESTRUM_MEMBER(externalReference), KESTRUM_MEMBER(continuousConversion), KESTRUM_MEMBER(dataRate),
                 KESTRUM_MEMBER(gain4), KESTRUM_MEMBER(inputMuxSel)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(tolvane::adc::ads1119::ChannelPair, "tolvane::adc::ads1119::ChannelPair",
                (KESTRUM_MEMBER(p), KESTRUM_MEMBER(n), KESTRUM_MEMBER(singleEnded), KESTRUM_MEMBER(bothToHalfVdd)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(tolvane::adc::ads1119::RegisterValue, "tolvane::adc::ads1119::RegisterValue",
                (KESTRUM_MEMBER(address), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(tolvane::adc::ads1119::Sample, "tolvane::adc::ads1119::Sample",
                (KESTRUM_MEMBER(address), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));

// The output variant has no name of its own: it is registered under the compiler's
// text of its type.
template <>
struct kestrum::RegisterImplementation<tolvane::adc::ads1119::OutputEvent> {
    static std::string registerName() { return std::string(typeName<tolvane::adc::ads1119::OutputEvent>()); }
};

KESTRUM_MEMBERS(tolvane::adc::ads1119::Ads1119, "tolvane::adc::ads1119::Ads1119", (), ());
KESTRUM_FUNCTIONS(tolvane::adc::ads1119::Ads1119,
                  KESTRUM_WAITING_FUNCTION(reset)
                      .documented("Resets the ADC; its remembered configuration goes back to the chip's default."),
                  KESTRUM_WAITING_FUNCTION(startConversion), KESTRUM_WAITING_FUNCTION(powerDown),
                  KESTRUM_WAITING_FUNCTION(configure, "configuration")
                      .documented("Writes this configuration to the ADC."),
                  KESTRUM_WAITING_FUNCTION(setChannelConfiguration, "channels"),
                  KESTRUM_WAITING_FUNCTION(issueReadRegister, "register"), KESTRUM_WAITING_FUNCTION(issueReadData),
                  KESTRUM_WAITING_FUNCTION(read)
                      .documented("The replies to the register reads asked for since the last call, in order, "
                                  "waiting for them."),
                  KESTRUM_FUNCTION(getCurConfig), KESTRUM_FUNCTION(droppedReplies));
