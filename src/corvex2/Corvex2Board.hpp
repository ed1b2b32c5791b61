#pragma once
// What both corvex2 Opal Kelly boards are, over their profile: the FPGA's corvex2 logic
// (module 1) routed in the dispatcher, the chip model, the output and error queues, the
// SADC period, module configuration, and configure and reset. Each board says how it
// addresses its chips, enables its outputs and reads what its FPGA measures.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "boards/common/KitProfile.hpp"
#include "boards/common/OkBoard.hpp"
#include "corvex2/Corvex2BoardCommon.hpp"
#include "corvex2/Corvex2Interface.hpp"
#include "corvex2/Corvex2Model.hpp"
#include "device/DeviceInfo.hpp"

namespace corvex2 {

// What tells the boards apart here: the kit (its device type name and USB ids) and the
// bytes of one error event its FPGA reports.
struct Corvex2BoardProfile {
    const boards::common::KitProfile& kit;
    std::size_t errorEventBytes;
};

class Corvex2Board : public Corvex2Interface, public boards::common::OkBoard {
public:
    ~Corvex2Board() override;

    std::string getDeviceTypeName() const override { return profile.kit.name; }
    bool configureOpalKelly(std::string bitFile) override;
    bool resetFpga() override;
    Corvex2Model& getModel() override;
    std::vector<std::uint32_t> outputRead() override;
    double setSadcSamplePeriod_ms(double period) override;
    double getSadcSamplePeriod_ms() const override;
    std::vector<std::uint64_t> getErrorEvents() override;
    void clearErrorQueue() override;

    // Raw packets of module 1, on the link thread.
    virtual void receiveRawEvents(tolvane::PacketBufferPtr packet) = 0;

    Corvex2ReceiveCounts receiveCounts() const;
    // What the board let go of its output, for a client: packets the full output and
    // error queues dropped, and trailing pieces of output packets short of a word.
    std::uint64_t outputPacketsDropped() const { return outputs.dropped(); }
    std::uint64_t errorPacketsDropped() const { return errorQueue.dropped(); }
    std::uint64_t shortOutputParts() const { return counters.shortOutputParts.load(); }
    // The output words and error events the dropped packets carried.
    std::uint64_t outputWordsDropped() const { return outputs.droppedWords(); }
    std::uint64_t errorEventsDropped() const { return errorQueue.droppedEvents(); }

protected:
    Corvex2Board(const device::DeviceInfo& info, const Corvex2BoardProfile& boardProfile, Corvex2QueueBounds bounds);

    // Drops the model and stops the link: a board calls it first in its destructor, as
    // the link thread writes what the board holds.
    void tearDown() noexcept;
    // setFpgaCorvex2ModuleConfig, named as the board's row: the value checked, and a SADC
    // period left to setSadcSamplePeriod_ms, which keeps it.
    void setModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name, std::uint16_t value,
                         kestrum::RowName row);
    // Sends a module configuration value and waits for it, named as the caller's row; a
    // mask of outputs enabled is kept once it reached the FPGA.
    void writeModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name, std::uint16_t value,
                           kestrum::RowName row);
    // The output enable mask went to the FPGA.
    virtual void enableMaskSent(std::uint16_t mask) = 0;
    // The model was made, under modelMutex.
    virtual void modelMade() {}

    // The FPGA's corvex2 logic (module 1) and calibration DAC (module 2). A call that writes
    // through them returns once the link sent its packets, and raises "The <row> call to
    // module <id> did not reach the board: ..." when they were lost or not sent in time
    // (tolvane::ModuleChannel::requireDelivered); event words are not waited for.
    const tolvane::ModuleChannel corvex2Module;
    const tolvane::ModuleChannel calibrationDacModule;
    Corvex2ErrorQueue errorQueue;
    Corvex2OutputQueue outputs;
    Corvex2Counters counters;
    std::mutex modelMutex; // the model, and what the board fixes when it is made

private:
    const Corvex2BoardProfile profile;
    double sadcSamplePeriod_ms = 1.0;
    std::unique_ptr<Corvex2Model> model;
};

} // namespace corvex2
