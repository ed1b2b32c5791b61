// Records of several megabytes inline, as whole chip configurations are, through every
// road a record takes (binary form, JSON state, the Python dict form, a served call and
// a proxy's call and read), each on a thread whose stack is a quarter of a megabyte: no
// road may keep a copy of the record on the stack.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pthread.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "NodeTestSupport.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/wire/LargeValue.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/python/Local.hpp"
#include "kestrum/remote/Class.hpp"

namespace py = pybind11;
using namespace kestrum;

namespace large {
struct Cell {
    std::uint64_t id = 0;
    double gain = 0;
    bool operator==(const Cell&) const = default;
};

template <std::size_t N>
struct Slab {
    std::uint32_t id = 0;
    std::array<Cell, N> cells{};
    std::map<std::string, std::uint16_t> biases;
    bool operator==(const Slab&) const = default;
};

// Serves a slab: takes one whole and hands out a copy of it.
template <class S>
struct Bench {
    S slab{};
    void store(const S& next) { slab = next; }
    S current() const { return slab; }
};

using Slab2 = Slab<2 * 1024 * 1024 / sizeof(Cell)>;
using Slab4 = Slab<4 * 1024 * 1024 / sizeof(Cell)>;
} // namespace large

KESTRUM_MEMBERS(large::Cell, "large::Cell", (KESTRUM_MEMBER(id), KESTRUM_MEMBER(gain)), (kestrum::Constructor<>{}));
#define LARGE_SLAB_TABLES(SLAB)                                                                        \
    KESTRUM_MEMBERS(large::SLAB, "large::" #SLAB,                                                      \
                    (KESTRUM_MEMBER(id), KESTRUM_MEMBER(cells), KESTRUM_MEMBER(biases)),               \
                    (kestrum::Constructor<>{}));                                                       \
    KESTRUM_MEMBERS(large::Bench<large::SLAB>, "large::Bench" #SLAB, (KESTRUM_MEMBER(slab)),           \
                    (kestrum::Constructor<>{}));                                                       \
    KESTRUM_FUNCTIONS(large::Bench<large::SLAB>, KESTRUM_FUNCTION(store, "next"), KESTRUM_FUNCTION(current))
LARGE_SLAB_TABLES(Slab2);
LARGE_SLAB_TABLES(Slab4);
#undef LARGE_SLAB_TABLES

namespace {
using namespace std::chrono_literals;

constexpr std::size_t smallStack = 256 * 1024;

// Runs `work` on a thread with a small stack and returns the text of what it threw.
std::string onSmallStack(const std::function<void()>& work)
{
    struct Job {
        const std::function<void()>* work;
        std::string error;
    } job{&work, ""};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, smallStack);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        auto& j = *static_cast<Job*>(argument);
        try {
            (*j.work)();
        } catch (const std::exception& e) {
            j.error = e.what();
        }
        return nullptr;
    };
    EXPECT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return job.error;
}

// A slab whose every part differs from the default.
template <class S>
std::unique_ptr<S> sample(std::uint32_t id)
{
    auto slab = std::make_unique<S>();
    slab->id = id;
    for (std::size_t i = 0; i < slab->cells.size(); ++i) slab->cells[i] = {i * 3 + id, static_cast<double>(i) / 4};
    slab->biases = {{"leak", 7}, {"gain", static_cast<std::uint16_t>(id)}};
    return slab;
}

PyModuleDef* freshDefinition()
{
    static std::deque<PyModuleDef> definitions;
    return &definitions.emplace_back();
}

template <class S>
class LargeRecord : public ::testing::Test {};
using Slabs = ::testing::Types<large::Slab2, large::Slab4>;
TYPED_TEST_SUITE(LargeRecord, Slabs);
} // namespace

TYPED_TEST(LargeRecord, BinaryAndJsonForms)
{
    using S = TypeParam;
    static_assert(sizeof(S) >= 2 * 1024 * 1024 && isLargeValue<S>);
    const auto original = sample<S>(5);
    auto fromBinary = std::make_unique<S>();
    auto fromJson = std::make_unique<S>();
    EXPECT_EQ(onSmallStack([&] {
                  deserializeExactInto(serializeToBuffer(*original), *fromBinary);
                  loadStateFromJSON(*fromJson, saveStateToJSON(*original));
              }),
              "");
    EXPECT_TRUE(*fromBinary == *original);
    EXPECT_TRUE(*fromJson == *original);

    // A text that fails half way leaves the target as it was (its copy is on the heap).
    const std::string bad = R"({"value0": {"id": 9, "cells": []}})";
    std::string error = onSmallStack([&] { loadStateFromJSON(*fromJson, bad); });
    EXPECT_NE(error, "");
    EXPECT_TRUE(*fromJson == *original);
}

TYPED_TEST(LargeRecord, DictForm)
{
    using S = TypeParam;
    py::module_ module = py::module_::create_extension_module("large_records", nullptr, freshDefinition());
    python::Local::addType<large::Cell>(module);
    python::Local::addType<S>(module);
    const auto original = sample<S>(6);
    py::object target = py::cast(new S(), py::return_value_policy::take_ownership);
    std::string error;
    {
        py::object source = py::cast(*original);
        py::dict form;
        form["id"] = source.attr("id");
        form["cells"] = source.attr("cells");
        form["biases"] = source.attr("biases");
        py::gil_scoped_release release;
        error = onSmallStack([&] {
            py::gil_scoped_acquire acquire;
            python::Local::memberValueFromDictionary(target.cast<S&>(), form);
            // A property write of the whole array, and a dict that fails: the record is restored.
            target.attr("cells") = source.attr("cells");
            py::dict failing;
            failing["id"] = 1;
            failing["cells"] = py::list();
            bool refused = false;
            try {
                python::Local::memberValueFromDictionary(target.cast<S&>(), failing);
            } catch (const std::exception&) {
                refused = true;
            }
            if (!refused) throw std::runtime_error("an empty list of cells was taken");
        });
    }
    EXPECT_EQ(error, "");
    EXPECT_TRUE(target.cast<const S&>() == *original);
}

TYPED_TEST(LargeRecord, ServedCallsAndMembers)
{
    using S = TypeParam;
    using B = large::Bench<S>;
    static_assert(isLargeValue<B>);
    MessageChannel channel;
    Store store{channel, 1};
    const StoreRef ref = store.insert("bench", std::make_unique<B>());
    const auto original = sample<S>(7);
    const std::string uuid = "00000000-0000-0000-0000-00000000002a";
    const auto served = [&](auto message, bool answered) {
        if (answered) appendArgsToBuffer(message.buffer, std::uint64_t{2}, uuid);
        store.receiveMsg(message.header, message.buffer);
    };
    std::unique_ptr<S> called;
    std::unique_ptr<S> read;
    const std::string error = onSmallStack([&] {
        // store(slab): a call whose argument is the record.
        served(makeCall(ref, 0, *original), true);
        (void)channel.tryReceive();
        // current(): a result that is the record, read back as a proxy reads it.
        served(makeCall(ref, 1), true);
        RPCFuture<S> answer(1s);
        auto handler = answer.handler();
        auto response = std::get<messages::Response>(*channel.tryReceive());
        auto [text, stream] = splitUUIDAndResponse(response.buffer);
        handler.onReply(stream);
        called = answer.getBoxed();
        // The member written whole by a set, then read by a get.
        served(makeSet(ref, 0, *sample<S>(8)), false);
        served(makeGet(ref, 0), true);
        auto got = std::get<messages::Response>(*channel.tryReceive());
        auto [gotText, gotStream] = splitUUIDAndResponse(got.buffer);
        read = std::make_unique<S>();
        deserializeInto(gotStream, *read);
    });
    EXPECT_EQ(error, "");
    ASSERT_TRUE(called && read);
    EXPECT_TRUE(*called == *original);
    EXPECT_TRUE(*read == *sample<S>(8));
}

TYPED_TEST(LargeRecord, ProxyCallsThroughNodes)
{
    using S = TypeParam;
    using B = large::Bench<S>;
    ServerNode server("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1);
    ClientNode client(server.receiverEndpoint(), server.senderEndpoint(), 2);
    ASSERT_TRUE(nodetest::requestContent(client, 1, 30s));
    const StoreRef ref = server.store().insert("bench", std::make_unique<B>());
    const remote::Class<B> proxy(client.channelHandle(), ref);
    const auto original = sample<S>(9);
    std::unique_ptr<S> result;
    std::unique_ptr<S> member;
    const std::string error = onSmallStack([&] {
        proxy.methodMap().at("store").template invoke<void, const S&>(*original);
        result = proxy.methodMap().at("current").template invokeBoxed<S>();
        member = proxy.memberMap().at("slab").template getBoxed<S>();
    });
    EXPECT_EQ(error, "");
    ASSERT_TRUE(result && member);
    EXPECT_TRUE(*result == *original);
    EXPECT_TRUE(*member == *original);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    py::scoped_interpreter interpreter;
    // A loaded machine answers slowly; a lost answer still ends the test.
    const remote::ScopedDeadlines deadlines({std::chrono::seconds(30), std::chrono::seconds(30), std::chrono::seconds(30)});
    return RUN_ALL_TESTS();
}
