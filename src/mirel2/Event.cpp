/*
 * Builds the readable text of mirel2's event records, those sent to the chip as well as those it
 * returns. Each getDescription hands labels and field values in turn to chip::cnn::describe, which
 * makes the string from them. The labels carry their own commas and spaces, so a field added to a
 * record needs a label with its separator here or it stays out of the text. The functions change
 * nothing in their record and need no order of calls.
 */
#include "mirel2/Event.hpp"

#include "chip/cnn/EventDescription.hpp"

namespace mirel2::event {

using chip::cnn::describe;

// The time stamp is printed for spikes and DVS events only, since no other output record keeps the
// one from its word.
std::string Spike::getDescription() const
{
    return describe("Spike event layer ", layer, ", feature ", feature, ", x ", x, ", y ", y, ", timestamp ",
                    timestamp);
}

// DvsEvent is an alternative of both InputEvent and OutputEvent, so this text alone does not tell
// which way the event travelled.
std::string DvsEvent::getDescription() const
{
    return describe("DvsEvent event p ", p, ", x ", x, ", y ", y, ", timestamp ", timestamp);
}

std::string InputInterfaceEvent::getDescription() const
{
    return describe("InputInterfaceEvent event value ", value, ", msp ", msp);
}

std::string S2PMonitorEvent::getDescription() const { return describe("S2PMonitorEvent event value ", value); }

// Shows the tag but no layer or address: the matching ReadNeuronValue prints the same monitorTag
// beside both, which lets a reader pair the two lines.
std::string NeuronValue::getDescription() const
{
    return describe("NeuronValue event monitorTag ", monitor_tag, ", kill ", kill, ", neuronState ", neuron_state);
}

std::string BiasValue::getDescription() const
{
    return describe("BiasValue event monitorTag ", monitor_tag, ", kill ", kill, ", bias ", bias);
}

std::string WeightValue::getDescription() const
{
    return describe("WeightValue event monitorTag ", monitor_tag, ", kill ", kill, ", weight ", weight);
}

std::string RegisterValue::getDescription() const
{
    return describe("RegisterValue event layer ", layer, ", type ", type, ", index ", index, ", data ", data);
}

// Has no type field to print, unlike the memory requests, so the type has to be looked up in the
// request's own text.
std::string MemoryValue::getDescription() const
{
    return describe("MemoryValue event dataSel ", dataSel, ", id ", id, ", layer ", layer, ", address ", address,
                    ", data ", data);
}

std::string ReadoutValue::getDescription() const { return describe("ReadoutValue event value ", value); }

// The bare reply value, before decodeContextSensitiveEvent has joined it with its request; layer
// and address appear only in the text of the decoded RegisterValue or MemoryValue.
std::string ContextSensitiveEvent::getDescription() const
{
    return describe("ContextSensitiveEvent event value ", value);
}

std::string RouterEvent::getDescription() const
{
    return describe("Router event layer ", layer, ", feature ", feature, ", x ", x, ", y ", y);
}

std::string KillSensorPixel::getDescription() const { return describe("KillSensorPixel event x ", x, ", y ", y); }

std::string ResetSensorPixel::getDescription() const { return describe("ResetSensorPixel event x ", x, ", y ", y); }

std::string WriteNeuronValue::getDescription() const
{
    return describe("WriteNeuronValue event layer ", layer, ", address ", address, ", kill ", kill, ", neuronState ",
                    neuron_state);
}

std::string ReadNeuronValue::getDescription() const
{
    return describe("ReadNeuronValue event layer ", layer, ", address ", address, ", monitorTag ", monitor_tag);
}

std::string WriteWeightValue::getDescription() const
{
    return describe("WriteWeightValue event layer ", layer, ", address ", address, ", kill ", kill, ", weight ",
                    weight);
}

std::string ReadWeightValue::getDescription() const
{
    return describe("ReadWeightValue event layer ", layer, ", address ", address, ", monitorTag ", monitor_tag);
}

std::string WriteBiasValue::getDescription() const
{
    return describe("WriteBiasValue event layer ", layer, ", address ", address, ", kill ", kill, ", bias ", bias);
}

std::string ReadBiasValue::getDescription() const
{
    return describe("ReadBiasValue event layer ", layer, ", address ", address, ", monitorTag ", monitor_tag);
}

std::string WriteRegisterValue::getDescription() const
{
    return describe("WriteRegisterValue event layer ", layer, ", type ", type, ", index ", index, ", data ", data);
}

// A read has no data yet, so the text stops at the index; the value turns up in the RegisterValue
// that answers it.
std::string ReadRegisterValue::getDescription() const
{
    return describe("ReadRegisterValue event layer ", layer, ", type ", type, ", index ", index);
}

std::string WriteMemoryValue::getDescription() const
{
    return describe("WriteMemoryValue event dataSel ", dataSel, ", id ", id, ", layer ", layer, ", type ", type,
                    ", address ", address, ", data ", data);
}

std::string ReadMemoryValue::getDescription() const
{
    return describe("ReadMemoryValue event dataSel ", dataSel, ", id ", id, ", layer ", layer, ", type ", type,
                    ", address ", address);
}

} // namespace mirel2::event
