#pragma once
// Every mirel2 item bound to Python, in the order of its binder key. The binding units
// and the tests expand these lists; a newly bound type or function is added here alone.
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/Configuration.hpp"
#include "mirel2/Event.hpp"
#include "mirel2/EventCodec.hpp"
#include "boards/motherboard/MotherBoard.hpp"
#include "mirel2/Mirel2DaughterBoard.hpp"
#include "mirel2/Mirel2Model.hpp"
#include "mirel2/Mirel2Nodes.hpp"
#include "mirel2/TolvaneModule.hpp"
#include "mirel2/Validation.hpp"

// Free functions: QUOTED(unit, registered name, function) under the quoted key form,
// BARE(unit, qualified name, function) under the bare one (after every quoted key).
// The unit, events or configuration, is the binding unit that binds it. The
// single-event encoder takes and returns its words in Python.
#define MIREL2_FREE_FUNCTIONS(QUOTED, BARE)                                                            \
    QUOTED(events, "mirel2::event::assembleRequestToMatchEvents", &mirel2::event::assembleRequestToMatchEvents) \
    QUOTED(events, "mirel2::event::decodeContextSensitiveEventAsReadoutEvent",                         \
           &mirel2::event::decodeContextSensitiveEventAsReadoutEvent)                                  \
    QUOTED(events, "mirel2::event::decodeContextSensitiveEvent", &mirel2::event::decodeContextSensitiveEvent) \
    QUOTED(events, "mirel2::event::decodeInputInterfaceEvents", &mirel2::event::decodeInputInterfaceEvents) \
    QUOTED(events, "mirel2::event::decodeOutputEvent", &mirel2::event::decodeOutputEvent)               \
    QUOTED(events, "mirel2::event::encodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords) \
    QUOTED(events, "mirel2::event::encodeInputInterfaceEvents", &mirel2::event::encodeInputInterfaceEvents) \
    QUOTED(configuration, "mirel2::event::mirelConfigurationToEvent", &mirel2::event::mirelConfigurationToEvent) \
    QUOTED(configuration, "mirel2::validateConfiguration", &mirel2::validateConfiguration)              \
    QUOTED(events, "mirel2EncodeInputInterfaceEvent", &mirel2::event::encodeInputInterfaceEventWords)   \
    BARE(configuration, mirel2::event::mirelConfigToEvent, &mirel2::event::mirelConfigurationToEvent)

// Types, each as a local class (LOCAL), a remote rule (REMOTE) or both (BOTH). The
// graph nodes' keys sort first, then the daughter board's, the model's and the chip
// module's, then the configuration records', then the events', and the dev kit's
// mother board last.
#define MIREL2_TYPES(LOCAL, REMOTE, BOTH)                                                              \
    MIREL2_NODE_TYPES(LOCAL, REMOTE, BOTH)                                                             \
    MIREL2_DEVICE_TYPES(LOCAL, REMOTE, BOTH)                                                           \
    MIREL2_CONFIGURATION_TYPES(LOCAL, REMOTE, BOTH)                                                    \
    MIREL2_EVENT_TYPES(LOCAL, REMOTE, BOTH)                                                            \
    MIREL2_KIT_TYPES(LOCAL, REMOTE, BOTH)

// The model's source and sink nodes have no key: their proxy classes come with the model's.
#define MIREL2_NODE_TYPES(LOCAL, REMOTE, BOTH)                                                         \
    LOCAL(graph::nodes::BufferSinkNode<mirel2::event::OutputEvent>)                                    \
    BOTH(graph::nodes::EventCounterSink<mirel2::event::InputEvent>)                                    \
    BOTH(graph::nodes::EventCounterSink<mirel2::event::OutputEvent>)                                   \
    LOCAL(graph::nodes::EventTypeFilterNode<mirel2::event::OutputEvent>)                               \
    LOCAL(graph::nodes::MemberSelectNode<mirel2::event::OutputEvent>)

#define MIREL2_DEVICE_TYPES(LOCAL, REMOTE, BOTH)                                                       \
    REMOTE(mirel2::Mirel2DaughterBoard)                                                                \
    REMOTE(mirel2::Mirel2Model)                                                                        \
    REMOTE(mirel2::TolvaneModule)

// The dev kit as a device server stores it: a mother board whose daughter board leads on.
#define MIREL2_KIT_TYPES(LOCAL, REMOTE, BOTH)                                                          \
    REMOTE(motherBoard::MotherBoard<mirel2::Mirel2DaughterBoard>)

#define MIREL2_CONFIGURATION_TYPES(LOCAL, REMOTE, BOTH)                                                \
    BOTH(mirel2::configuration::CnnLayerConfig)                                                        \
    BOTH(mirel2::configuration::CnnLayerDebugConfig)                                                   \
    BOTH(mirel2::configuration::CnnLayerDestination)                                                   \
    BOTH(mirel2::configuration::CnnLayerDimensions)                                                    \
    BOTH(mirel2::configuration::CnnLayerFactoryConfig)                                                 \
    BOTH(mirel2::configuration::DebugConfig)                                                           \
    BOTH(mirel2::configuration::DvsCoreFactoryConfig)                                                  \
    BOTH(mirel2::configuration::DvsDebugConfig)                                                        \
    BOTH(mirel2::configuration::DvsLayerConfig)                                                        \
    BOTH(mirel2::configuration::DvsLayerDestination)                                                   \
    BOTH(mirel2::configuration::FactoryConfig)                                                         \
    BOTH(mirel2::configuration::IIDebugConfig)                                                         \
    BOTH(mirel2::configuration::IOShape)                                                               \
    BOTH(mirel2::configuration::MirelConfiguration)                                                    \
    BOTH(mirel2::configuration::NeuronConfig)                                                          \
    BOTH(mirel2::configuration::ReadoutConfig)                                                         \
    BOTH(mirel2::configuration::ReadoutDebugConfig)                                                    \
    BOTH(mirel2::configuration::TimingControlSRAM)

#define MIREL2_EVENT_TYPES(LOCAL, REMOTE, BOTH)                                                        \
    BOTH(mirel2::event::InputEvent)                                                                    \
    BOTH(mirel2::event::Measurement)                                                                   \
    BOTH(mirel2::event::OutputEvent)

// The records that the variants above bind, in variant order (DvsEvent once).
#define MIREL2_EVENT_RECORDS(RECORD)                                                                   \
    RECORD(mirel2::event::Spike)                                                                       \
    RECORD(mirel2::event::DvsEvent)                                                                    \
    RECORD(mirel2::event::InputInterfaceEvent)                                                         \
    RECORD(mirel2::event::S2PMonitorEvent)                                                             \
    RECORD(mirel2::event::NeuronValue)                                                                 \
    RECORD(mirel2::event::BiasValue)                                                                   \
    RECORD(mirel2::event::WeightValue)                                                                 \
    RECORD(mirel2::event::RegisterValue)                                                               \
    RECORD(mirel2::event::MemoryValue)                                                                 \
    RECORD(mirel2::event::ReadoutValue)                                                                \
    RECORD(mirel2::event::ContextSensitiveEvent)                                                       \
    RECORD(mirel2::event::RouterEvent)                                                                 \
    RECORD(mirel2::event::KillSensorPixel)                                                             \
    RECORD(mirel2::event::ResetSensorPixel)                                                            \
    RECORD(mirel2::event::WriteNeuronValue)                                                            \
    RECORD(mirel2::event::ReadNeuronValue)                                                             \
    RECORD(mirel2::event::WriteWeightValue)                                                            \
    RECORD(mirel2::event::ReadWeightValue)                                                             \
    RECORD(mirel2::event::WriteBiasValue)                                                              \
    RECORD(mirel2::event::ReadBiasValue)                                                               \
    RECORD(mirel2::event::WriteRegisterValue)                                                          \
    RECORD(mirel2::event::ReadRegisterValue)                                                           \
    RECORD(mirel2::event::WriteMemoryValue)                                                            \
    RECORD(mirel2::event::ReadMemoryValue)                                                             \
    RECORD(mirel2::event::CurrentMeasurement)                                                          \
    RECORD(mirel2::event::PowerMeasurement)

// Expands its argument in the binding unit that binds UNIT's free functions (after that
// unit defines MIREL2_IN_<unit>(...) as its arguments and the others as nothing).
#define MIREL2_FOR_UNIT(UNIT, ...) MIREL2_IN_##UNIT(__VA_ARGS__)
