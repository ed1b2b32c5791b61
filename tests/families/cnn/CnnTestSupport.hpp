#pragma once
// What the CNN pair's own tests share: the texts their failures print (words in hex,
// events by their descriptions), the names a record reflects, the error a codec call
// throws, and the events the emulated chip parsed and the model sent, as a test waits
// for them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "kestrum/meta/Meta.hpp"

namespace cnn {

inline std::string hexWords(const std::vector<std::uint64_t>& words)
{
    std::string out;
    char buffer[24];
    for (auto word : words) {
        std::snprintf(buffer, sizeof buffer, "%s0x%llX", out.empty() ? "" : " ", static_cast<unsigned long long>(word));
        out += buffer;
    }
    return out;
}

// Each event by its description, "; " after each; a record with no description of its
// own by its registered name and its members.
template <class InputEvent>
std::string describe(const std::vector<InputEvent>& events)
{
    std::string out;
    for (const auto& event : events)
        out += std::visit(
                   [](const auto& e) -> std::string {
                       using E = std::decay_t<decltype(e)>;
                       if constexpr (requires { e.getDescription(); }) {
                           return e.getDescription();
                       } else {
                           std::string text(kestrum::MetaHolder<E>::name);
                           kestrum::forEach(kestrum::MetaHolder<E>::members, [&](const auto& row) {
                               text += std::string(" ") + row.name + " " + std::to_string(+row.ref(e));
                           });
                           return text;
                       }
                   },
                   event) +
               "; ";
    return out;
}

// The reflected names of a record's members, in their order.
template <class T>
std::vector<std::string> memberNames()
{
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) { names.emplace_back(row.name); });
    return names;
}


// The events an emulated chip parsed, once it holds n of them at least.
template <class Chip>
auto inputEventsOnceAtLeast(const Chip& chip, std::size_t n)
{
    EXPECT_TRUE(chip.awaitInputEvents(n, std::chrono::seconds(30)))
        << "the chip parsed " << chip.inputEventCount() << " of " << n << " events";
    return chip.inputEvents();
}

// A buffer wired to the model's output, and n events taken from it.
template <class Buffer, class Model>
std::unique_ptr<Buffer> bufferOf(Model& model)
{
    auto buffer = std::make_unique<Buffer>();
    EXPECT_TRUE(model.getSourceNode().addDestination(buffer->getInputChannel()));
    return buffer;
}

template <class Buffer>
auto take(Buffer& buffer, std::size_t n)
{
    auto events = buffer.getNEvents(n, std::chrono::milliseconds(30000), {});
    EXPECT_EQ(events.size(), n);
    return events;
}

} // namespace cnn
