/*
 * Binds the types and free functions of two chip families to one set of member names, so that a
 * test body can be written once against its type parameter. The Family template builds the shared
 * records from a tag and takes the family's own types as arguments; Mirel2 and Mirel2b inherit
 * these aliases and add static functions that forward to their own namespace. The list of both
 * types drives the typed suites, and the naming class labels their results. Two helpers work on
 * any such family: one fills a record with random values through its reflected members, the other
 * reduces a list of events to its register words. No state is kept here; the random engine belongs
 * to the caller.
 */
#pragma once
// The CNN pair, mirel2 and mirel2b, as the parameter of the typed suites that test what
// the two share (chip/cnn): each family's records, its whole-chip functions and its name.
// A case of a typed suite runs once for each family.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "Mirel2Configurations.hpp"
#include "Mirel2bConfigurations.hpp"
#include "chip/cnn/ConfigRecords.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/Configuration.hpp"
#include "mirel2/Event.hpp"
#include "mirel2/Validation.hpp"
#include "mirel2b/ConfigToEventTranslator.hpp"
#include "mirel2b/Configuration.hpp"
#include "mirel2b/Event.hpp"
#include "mirel2b/Validation.hpp"

namespace cnn {

// The records of one family, as the shared templates and the family name them.
template <class Tag, class Whole, class Factory, class Debug, class DvsDebug, class Inputs, class Outputs>
struct Family {
    using F = Tag;
    using MirelConfiguration = Whole;
    using FactoryConfig = Factory;
    using DebugConfig = Debug;
    using DvsDebugConfig = DvsDebug;
    using InputEvent = Inputs;
    using OutputEvent = Outputs;
    using CnnLayerConfig = chip::cnn::configuration::CnnLayerConfig<Tag>;
    using CnnLayerDestination = chip::cnn::configuration::CnnLayerDestination<Tag>;
    using CnnLayerFactoryConfig = chip::cnn::configuration::CnnLayerFactoryConfig<Tag>;
    using CnnLayerDebugConfig = chip::cnn::configuration::CnnLayerDebugConfig<Tag>;
    using DvsLayerConfig = chip::cnn::configuration::DvsLayerConfig<Tag>;
    using DvsCoreFactoryConfig = chip::cnn::configuration::DvsCoreFactoryConfig<Tag>;
    using NeuronConfig = chip::cnn::configuration::NeuronConfig<Tag>;
    using ReadoutConfig = chip::cnn::configuration::ReadoutConfig<Tag>;
    using ReadoutDebugConfig = chip::cnn::configuration::ReadoutDebugConfig<Tag>;
    using IIDebugConfig = chip::cnn::configuration::IIDebugConfig<Tag>;
    using IOShape = chip::cnn::configuration::IOShape<Tag>;
    using CnnLayerDimensions = chip::cnn::configuration::CnnLayerDimensions<Tag>;
    using DvsLayerDestination = chip::cnn::configuration::DvsLayerDestination<Tag>;
    using TimingControlSRAM = chip::cnn::configuration::TimingControlSRAM<Tag>;
    using WriteRegisterValue = chip::cnn::event::WriteRegisterValue<Tag>;
    using InputEventList = std::vector<InputEvent>;
};

// The base is a concrete specialization, so MirelConfiguration, InputEventList and the other
// aliases can be used below without typename or qualification.
struct Mirel2
    : Family<mirel2::Tag, mirel2::configuration::MirelConfiguration, mirel2::configuration::FactoryConfig,
             mirel2::configuration::DebugConfig, mirel2::configuration::DvsDebugConfig, mirel2::event::InputEvent,
             mirel2::event::OutputEvent> {
    static constexpr const char* name = "mirel2";
    static InputEventList translate(const MirelConfiguration& c) { return mirel2::event::mirelConfigurationToEvent(c); }
    static std::pair<bool, std::string> validateConfiguration(const MirelConfiguration& c)
    {
        // The two parts of the result are unpacked and put into a pair, which gives typed tests
        // the same return type for both families.
        const auto [valid, report] = mirel2::validateConfiguration(c);
        return {valid, report};
    }
    // The auto return type passes on whatever the family returns, so these wrappers do not tie the
    // two families to one result type.
    static auto computeWeightMemory(const CnnLayerConfig& l) { return mirel2::configuration::computeWeightMemory(l); }
    static auto computeNeuronMemory(const CnnLayerConfig& l) { return mirel2::configuration::computeNeuronMemory(l); }
    static MirelConfiguration populated() { return fixtures::populatedMirel2Configuration(); }
};

// Must offer the same static member names as Mirel2. A typed body is compiled for both, so a
// function present in only one of them would break the build of each case that uses it.
struct Mirel2b
    : Family<mirel2b::Tag, mirel2b::configuration::MirelConfiguration, mirel2b::configuration::FactoryConfig,
             mirel2b::configuration::DebugConfig, mirel2b::configuration::DvsDebugConfig, mirel2b::event::InputEvent,
             mirel2b::event::OutputEvent> {
    static constexpr const char* name = "mirel2b";
    static InputEventList translate(const MirelConfiguration& c) { return mirel2b::event::mirelConfigurationToEvent(c); }
    static std::pair<bool, std::string> validateConfiguration(const MirelConfiguration& c)
    {
        // Returned as it is, which requires the family's result to convert to the pair.
        return mirel2b::validateConfiguration(c);
    }
    static auto computeWeightMemory(const CnnLayerConfig& l) { return mirel2b::configuration::computeWeightMemory(l); }
    static auto computeNeuronMemory(const CnnLayerConfig& l) { return mirel2b::configuration::computeNeuronMemory(l); }
    static MirelConfiguration populated() { return fixtures::populatedMirel2bConfiguration(); }
};

using Families = ::testing::Types<Mirel2, Mirel2b>;

// The shared records of a family under their usual names, for the body of a typed case.
#define CNN_CONFIGURATION_NAMES(P)                                                                     \
    using MirelConfiguration = typename P::MirelConfiguration;                                         \
    using FactoryConfig = typename P::FactoryConfig;                                                   \
    using DebugConfig = typename P::DebugConfig;                                                       \
    using CnnLayerConfig = typename P::CnnLayerConfig;                                                 \
    using CnnLayerDestination = typename P::CnnLayerDestination;                                       \
    using CnnLayerDimensions = typename P::CnnLayerDimensions;                                         \
    using IOShape = typename P::IOShape;                                                               \
    using DvsLayerDestination = typename P::DvsLayerDestination;                                       \
    using TimingControlSRAM = typename P::TimingControlSRAM;                                           \
    using NeuronConfig = typename P::NeuronConfig;                                                     \
    using CnnLayerFactoryConfig = typename P::CnnLayerFactoryConfig;                                   \
    using CnnLayerDebugConfig = typename P::CnnLayerDebugConfig;                                       \
    using ReadoutConfig = typename P::ReadoutConfig

// Names the typed cases by family: "CnnRegisters/mirel2.Case".
struct FamilyName {
    // GoogleTest calls this with the position of the type in the list. The position is ignored, so
    // the reported names stay the same if the list is reordered.
    template <class T>
    static std::string GetName(int)
    {
        return T::name;
    }
};

// Tells fixed-size arrays apart from other members: false by default, and true through the
// specialization below, which matches any element type and length.
template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

// Every number and flag of a record, nested records included, drawn at random; tensors kept.
template <class T>
void randomize(T& record, std::mt19937& engine)
{
    // Members are visited in table order and each draw advances the engine, so a given seed
    // reproduces the same record. Adding or moving a member shifts the values of the members after
    // it. Members of a type that none of the branches takes keep their value.
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) {
        auto& field = row.ref(record);
        using M = std::decay_t<decltype(field)>;
        // This branch must come before the integral one, since bool is an integral type too. A
        // cast of the whole draw would be true for any nonzero number; the lowest bit gives both
        // values equally often.
        if constexpr (std::is_same_v<M, bool>) field = engine() & 1;
        else if constexpr (std::is_integral_v<M>) field = static_cast<M>(engine());
        else if constexpr (IsStdArray<M>::value)
            for (auto& item : field) randomize(item, engine);
        else if constexpr (kestrum::isReflected<M> && !std::decay_t<decltype(row)>::hasAccessors)
            randomize(field, engine); // nested records and pairs; not the tensors
    });
}

// The data of every register write, in order.
template <class InputEvent>
std::vector<std::uint16_t> registerData(const std::vector<InputEvent>& events)
{
    using Write = chip::cnn::event::WriteRegisterValue<chip::cnn::event::FamilyOf<InputEvent>>;
    std::vector<std::uint16_t> data;
    // std::get throws if an event is not a register write, so a stray event of another kind ends
    // the test instead of shifting the positions of the words after it.
    for (const auto& event : events) data.push_back(std::get<Write>(event).data);
    return data;
}

} // namespace cnn
