#pragma once
// A small chip of its own for the filter tests: an output variant laid out like
// the chips' ones (spikes first, DVS events second), and input variants whose
// second alternatives are a router event and a DVS input event.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "channel/Channel.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/meta/Meta.hpp"

namespace testchip::event {

struct Spike {
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint32_t timestamp = 0;
    friend bool operator==(const Spike&, const Spike&) = default;
};

struct DvsEvent {
    std::uint8_t layer = 0;
    bool p = false;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint32_t timestamp = 0;
    friend bool operator==(const DvsEvent&, const DvsEvent&) = default;
};

struct NeuronValue {
    std::uint8_t layer = 0;
    std::int16_t state = 0;
    friend bool operator==(const NeuronValue&, const NeuronValue&) = default;
};

struct RouterEvent {
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    friend bool operator==(const RouterEvent&, const RouterEvent&) = default;
};

struct WriteRegister {
    std::uint32_t address = 0;
    friend bool operator==(const WriteRegister&, const WriteRegister&) = default;
};

using OutputEvent = std::variant<Spike, DvsEvent, NeuronValue>;
using InputEvent = std::variant<WriteRegister, RouterEvent>;
using DvsInputEvent = std::variant<WriteRegister, DvsEvent>;

} // namespace testchip::event

KESTRUM_MEMBERS(testchip::event::Spike, "testchip::event::Spike",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(feature), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x),
                 KESTRUM_MEMBER(timestamp)),
                (kestrum::Constructor<>{}));
// As on a chip, the DVS event's layer is not reflected: member selection finds none.
KESTRUM_MEMBERS_EXCEPT(testchip::event::DvsEvent, "testchip::event::DvsEvent",
                       (KESTRUM_MEMBER(p), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(timestamp)),
                       (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(layer)));
KESTRUM_MEMBERS(testchip::event::NeuronValue, "testchip::event::NeuronValue",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(state)), (kestrum::Constructor<>{}));

KESTRUM_VARIANT("testchip::event::OutputEvent", testchip::event::OutputEvent);

namespace filtertest {

template <class E>
using BatchOf = std::shared_ptr<std::vector<E>>;

template <class E>
BatchOf<E> batchOf(std::vector<E> events)
{
    return std::make_shared<std::vector<E>>(std::move(events));
}

// A channel that a node can send to, standing in for a downstream node.
template <class E>
struct Probe {
    std::shared_ptr<iris::Channel<BatchOf<E>>> channel = std::make_shared<iris::Channel<BatchOf<E>>>();
    std::any handle = std::weak_ptr<iris::Channel<BatchOf<E>>>(channel);

    std::vector<BatchOf<E>> received()
    {
        std::vector<BatchOf<E>> out;
        while (auto item = channel->tryReceive()) out.push_back(std::move(*item));
        return out;
    }
};

// Feeds a node's input channel as an upstream node would.
template <class E>
void send(const iris::NodeInterface& node, BatchOf<E> batch)
{
    const auto* handle = std::any_cast<std::weak_ptr<iris::Channel<BatchOf<E>>>>(node.getInputChannel());
    ASSERT_NE(handle, nullptr);
    auto channel = handle->lock();
    ASSERT_NE(channel, nullptr);
    channel->push(std::move(batch));
}

} // namespace filtertest
