#pragma once
// Driver of a Texas Instruments DAC7678 (12-bit, eight-channel DAC) on an I2C master.
// Each operation writes a command/access byte and a 16-bit data word, most significant
// byte first; channel codes are left-aligned in the word. Channels past 7 and codes
// past 4095 are refused, never folded into another channel or code.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "tolvane/MasterSlaveInterface.hpp"
#include "tolvane/I2cReply.hpp"
#include "tolvane/ReplyInbox.hpp"

namespace tolvane::dac::dac7678 {

struct RegisterValue {
    std::uint8_t address = 0; // the command/access byte the read was issued with
    std::uint16_t value = 0;
};

class Dac7678 {
public:
    static constexpr std::uint8_t channels = 8;
    static constexpr std::uint16_t maxCode = 4095;

    // The interface is the board's and outlives the driver. Sends nothing.
    Dac7678(int address, MasterSlaveInterface& interface);
    Dac7678(const Dac7678&) = delete;
    Dac7678& operator=(const Dac7678&) = delete;

    void reset();
    // The command byte and the value as they are.
    void writeRegister(std::uint8_t command, std::uint16_t value);
    // A 2-byte read tagged with the command byte.
    void issueReadRegister(std::uint8_t command);
    // std::invalid_argument for a channel past 7 or a code past 4095.
    void writeChannel(std::uint8_t channel, std::uint16_t code);
    void writeAllChannels(std::uint16_t code);
    void updateChannel(std::uint8_t channel);
    void updateAllChannels();
    void writeSingleChannelAndUpdate(std::uint8_t channel, std::uint16_t code);
    void writeAllChannelsAndUpdate(std::uint16_t code);
    void writeSingleChannelAndUpdateAll(std::uint8_t channel, std::uint16_t code);
    void setInternalReferenceEnable(bool enable);
    // The replies to the reads issued before it that no other read claimed, in the order
    // they were issued, once all have come; std::runtime_error when one does not come in
    // time (see ReplyInbox).
    std::vector<RegisterValue> read();
    // How long a read waits for its replies.
    void setReplyTimeout(std::chrono::milliseconds timeout) { replies_.setReplyTimeout(timeout); }
    // How long a request given up is remembered once it left, its reply not come.
    void setForgetAfter(std::chrono::milliseconds after) { replies_.setForgetAfter(after); }

    int address() const { return address_; }
    // Where the board hands this chip's replies.
    void deliverReply(PacketBufferPtr reply) { replies_.deliver(std::move(reply)); }
    const I2cReplyInbox& replyInbox() const { return replies_; }
    std::uint64_t shortReplies() const { return counts_.shortReplies.load(); }
    // Packets that are no reply to a read of this driver's waiting for it (given up,
    // unknown), let go undecoded.
    std::uint64_t discardedReplies() const { return counts_.discarded.load() + replies_.discarded(); }
    // Replies let go because nothing read them: more requests waited unread than the inbox
    // keeps.
    std::uint64_t droppedReplies() const { return replies_.dropped(); }

private:
    int address_;
    MasterSlaveInterface& interface_;
    I2cReplyInbox replies_;
    I2cReplyCounts counts_;
};

} // namespace tolvane::dac::dac7678

// Named so that the register values a read brings reach Python as objects.
KESTRUM_MEMBERS(tolvane::dac::dac7678::RegisterValue, "tolvane::dac::dac7678::RegisterValue",
                (KESTRUM_MEMBER(address), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(tolvane::dac::dac7678::Dac7678, "tolvane::dac::dac7678::Dac7678", (), ());
KESTRUM_FUNCTIONS(tolvane::dac::dac7678::Dac7678,
                  KESTRUM_WAITING_FUNCTION(reset)
                      .documented("Resets the DAC."),
                  KESTRUM_WAITING_FUNCTION(writeRegister, "command", "value"),
                  KESTRUM_WAITING_FUNCTION(issueReadRegister, "command"),
                  KESTRUM_WAITING_FUNCTION(writeChannel, "channel", "code"),
                  KESTRUM_WAITING_FUNCTION(writeAllChannels, "code"),
                  KESTRUM_WAITING_FUNCTION(updateChannel, "channel"), KESTRUM_WAITING_FUNCTION(updateAllChannels),
                  KESTRUM_WAITING_FUNCTION(writeSingleChannelAndUpdate, "channel", "code"),
                  KESTRUM_WAITING_FUNCTION(writeAllChannelsAndUpdate, "code"),
                  KESTRUM_WAITING_FUNCTION(writeSingleChannelAndUpdateAll, "channel", "code"),
                  KESTRUM_WAITING_FUNCTION(setInternalReferenceEnable, "enable")
                      .documented("Turns the DAC's internal reference on or off."),
                  KESTRUM_WAITING_FUNCTION(read)
                      .documented("The replies to the register reads asked for since the last call, in order, "
                                  "waiting for them."),
                  KESTRUM_FUNCTION(droppedReplies));
