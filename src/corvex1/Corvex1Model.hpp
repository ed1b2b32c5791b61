#pragma once
// The device object of one corvex1 board, as the device server stores it: the board's
// interface, its two FPGA generators, the source node of its spikes and the
// configuration last applied. Configurations are written as differences against that
// stored copy; biases by name; the library's spike packets become batches of events.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "corvex1/Corvex1Configuration.hpp"
#include "corvex1/Corvex1Event.hpp"
#include "corvex1/Corvex1Interface.hpp"
#include "corvex1/FpgaGenerators.hpp"
#include "device/DeviceInfo.hpp"
#include "deviceserver/DeviceFactory.hpp"
#include "graph/SourceNode.hpp"
#include "kestrum/meta/Meta.hpp"

namespace corvex1 {

inline constexpr const char* CORVEX1_BOARD_NAME = "Corvex1DevKit";

class Corvex1Model {
public:
    // Opens the board the description names (its serial number, bus and address as
    // the library takes them) under the next library id.
    explicit Corvex1Model(const device::DeviceInfo& info);
    // The same start-up on a board interface the caller hands over.
    explicit Corvex1Model(std::unique_ptr<Corvex1Interface> device);
    Corvex1Model(const Corvex1Model&) = delete;
    Corvex1Model& operator=(const Corvex1Model&) = delete;
    ~Corvex1Model();

    Corvex1Configuration getConfiguration() const { return configuration; }
    // Every chip's words are built and checked first; then chip after chip is sent and
    // stored right after its send, so that after a library error the stored
    // configuration is what the board holds.
    void applyConfiguration(const Corvex1Configuration& next);
    void applyConfigurationByChip(const Corvex1Configuration& next, std::uint8_t chipId);
    void applyConfigurationByCore(const Corvex1Configuration& next, std::uint8_t chipId, std::uint8_t coreId);
    void updateSingleParameter(Corvex1Parameter& parameter, std::uint8_t chipId, std::uint8_t coreId);
    void updateParameterGroup(Corvex1ParameterGroup& group, std::uint8_t chipId, std::uint8_t coreId);

    graph::nodes::BasicSourceNode<Corvex1Event>& getSourceNode() { return sourceNode; }
    Corvex1Interface& getCorvex1Api() { return *device; }
    Corvex1PoissonGen& getPoissonGen() { return *poissonGen; }
    Corvex1FpgaSpikeGen& getFpgaSpikeGen() { return *fpgaSpikeGen; }

    // The data-ready function handed to the library: runs dataCallback on the model.
    static void callbackDispatcher(void* model);
    // Fetches one container and writes its spikes as one batch. Catches everything:
    // a failure is logged and that container dropped.
    void dataCallback();

    // The library id of the next board opened from a description; wraps after 255.
    static std::atomic<std::uint8_t> deviceId;
    // The pause between starting the acquisition and clearing the chips (1 s).
    static std::chrono::milliseconds startupPause;

private:
    void startUp();

    Corvex1Configuration configuration;
    graph::nodes::BasicSourceNode<Corvex1Event> sourceNode;
    std::unique_ptr<Corvex1Interface> device;
    // What the data callback reads from: stays valid while the board closes.
    Corvex1Interface* dataSource = nullptr;
    std::unique_ptr<Corvex1PoissonGen> poissonGen;
    std::unique_ptr<Corvex1FpgaSpikeGen> fpgaSpikeGen;
};

// Decodes the spike packets of a container (packets of other types are skipped) and
// appends their events.
void appendCorvex1Events(const libcaer::events::EventPacketContainer& container, std::vector<Corvex1Event>& events);

// Lists the connected corvex1 boards through the library's discovery.
class Corvex1Discoverer : public device::DeviceDiscovererInterface {
public:
    std::vector<device::DeviceInfo> getDevices() const override;
};

} // namespace corvex1

KESTRUM_METHODS(corvex1::Corvex1Model, "corvex1::Corvex1Model", (),
                KESTRUM_FUNCTION(getConfiguration)
                    .documented("The configuration last applied."),
                KESTRUM_WAITING_FUNCTION(applyConfiguration, "configuration")
                    .documented("Checks the configuration and writes every chip's biases; an invalid one raises with "
                                "its report and writes nothing."),
                KESTRUM_WAITING_FUNCTION(applyConfigurationByChip, "configuration", "chip_id"),
                KESTRUM_WAITING_FUNCTION(applyConfigurationByCore, "configuration", "chip_id", "core_id"),
                KESTRUM_WAITING_FUNCTION(updateSingleParameter, "parameter", "chip_id", "core_id")
                    .documented("Writes one bias parameter to chip chip_id, core core_id."),
                KESTRUM_WAITING_FUNCTION(updateParameterGroup, "group", "chip_id", "core_id"),
                KESTRUM_FUNCTION(getSourceNode)
                    .documented("The node the chips' spikes come out of, to wire into graphs with add_destination."),
                KESTRUM_FUNCTION(getCorvex1Api),
                KESTRUM_FUNCTION(getPoissonGen)
                    .documented("The board's FPGA Poisson generator: per-neuron rates in Hz."),
                KESTRUM_FUNCTION(getFpgaSpikeGen)
                    .documented("The board's FPGA spike generator: preload stimuli and start it."));
