/*
 * Test fixture that owns a message channel and reads back, typed and one at a time, what code
 * under test pushed, plus helpers that build expected bytes.
 */
#pragma once
// A node channel of the test's own that proxies push into, and what they pushed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <variant>

#include "TestBytes.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/remote/Element.hpp"

namespace remotetest {

struct Channel : ::testing::Test {
    std::shared_ptr<kestrum::MessageChannel> channel = std::make_shared<kestrum::MessageChannel>();
    // Must stay declared after channel: members initialise in declaration order.
    kestrum::remote::ChannelHandle handle = channel;

    // The one message pushed since the last look.
    kestrum::messages::Message take()
    {
        auto message = channel->tryReceive();
        if (!message) throw std::runtime_error("nothing was pushed");
        // This second receive consumes any extra message, so later calls won't see it.
        EXPECT_FALSE(channel->tryReceive().has_value()) << "more than one message was pushed";
        return std::move(*message);
    }
    template <class M>
    M takeAs()
    {
        auto message = take();
        // A mismatch is recorded here with the actual index, then std::get throws.
        EXPECT_TRUE(std::holds_alternative<M>(message)) << "alternative " << message.index();
        return std::get<M>(std::move(message));
    }
    // When it returns false, the message it found is already gone.
    bool nothingPushed() { return !channel->tryReceive().has_value(); }
};

inline Bytes headerBytes(const kestrum::messages::Header& header) { return kestrum::serializeToBuffer(header); }

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace remotetest
