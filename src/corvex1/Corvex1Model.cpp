/*
 * Runs one board from opening to closing. Start-up builds the two generators, starts the
 * acquisition, clears each chip and resets the board's time; the destructor stops the generators
 * before it closes the board. Configurations and bias changes are checked, sent as differences
 * against the stored configuration and stored after the write, so the stored copy is the base of
 * the next difference. Spikes travel the other way: the library's notification reaches
 * dataCallback, which fetches a container, decodes it and hands the events to the source node as
 * one batch.
 */
#include "corvex1/Corvex1Model.hpp"

#include <stdexcept>
#include <string>
#include <thread>

#include "caer/CaerDevices.hpp"
#include "corvex1/Corvex1Wrapper.hpp"
#include "kestrum/base/Log.hpp"
#include "util/Output.hpp"

namespace corvex1 {

std::atomic<std::uint8_t> Corvex1Model::deviceId{0};
std::chrono::milliseconds Corvex1Model::startupPause{1000};

namespace {

// Bits 6 to 11 of a spike word hold 14 for a timestamp wrap.
constexpr std::uint32_t WrapMark = 14;

std::unique_ptr<Corvex1Interface> openBoard(const device::DeviceInfo& info)
{
    // The id is taken first: a failed open uses one up too.
    const std::uint8_t id = Corvex1Model::deviceId.fetch_add(1);
    // Bus and address are cut to their low 8 bits, the width the wrapper takes.
    return std::make_unique<Corvex1Wrapper>(id, static_cast<std::uint8_t>(info.usb_bus_number & 0xFF),
                                            static_cast<std::uint8_t>(info.usb_device_address & 0xFF),
                                            info.serial_number);
}

void checkCoarse(const Corvex1Parameter& parameter)
{
    // The wrapper complements the value within three bits, where 8 would come out like 0. It tests
    // the range too, but only as it writes; testing here lets a whole group be refused before its
    // first bias goes out.
    if (parameter.coarseValue > 7)
        throw std::invalid_argument("coarse value of " + kestrum::bounded(parameter.paramName) +
                                    " must be between 0 and 7: " +
                                    std::to_string(parameter.coarseValue));
}

// The stored entry of that name, once the name is one of the 25 biases.
Corvex1Parameter& storedEntry(Corvex1Configuration& configuration, const std::string& name, std::uint8_t chipId,
                              std::uint8_t coreId)
{
    // Neither id is checked here: callers pass them through getCmdChipId and checkedCoreId first.
    auto& map = configuration.chips[chipId].cores[coreId].parameterGroup.paramMap;
    const auto found = map.find(name);
    // The map can be filled with other names, so the bias table is asked as well: a name outside
    // it has no row to form an address from.
    if (found == map.end() || ParamNameToIdMap.find(name) == ParamNameToIdMap.end())
        throw std::invalid_argument("there is no parameter name called " + kestrum::bounded(name));
    // A reference, so that the caller can update the stored configuration in place.
    return found->second;
}

} // namespace

Corvex1Model::Corvex1Model(const device::DeviceInfo& info) : device(openBoard(info))
{
    startUp();
}

Corvex1Model::Corvex1Model(std::unique_ptr<Corvex1Interface> board) : device(std::move(board))
{
    // Tested before startUp dereferences it. The parameter is called board because one called
    // device would hide the member here and be tested after the move.
    if (!device) throw std::invalid_argument("Corvex1Model needs a board interface");
    startUp();
}

void Corvex1Model::startUp()
{
    // Set before dataStart, as the callback may read it from then on. The callback can't go
    // through the unique_ptr, whose reset() nulls the pointer before it destroys the board, while
    // data may still arrive.
    dataSource = device.get();
    poissonGen = std::make_unique<Corvex1PoissonGen>(*device);
    fpgaSpikeGen = std::make_unique<Corvex1FpgaSpikeGen>(*device);
    device->sendDefaultConfig();
    // The model itself is the user pointer that callbackDispatcher casts back; the decrease and
    // shutdown notifications stay unset.
    device->dataStart(&Corvex1Model::callbackDispatcher, nullptr, this, nullptr, nullptr);
    if (startupPause.count() > 0) std::this_thread::sleep_for(startupPause);
    for (std::uint8_t chip = 0; chip < ChipsPerBoard; ++chip) {
        device->clearSynapse(chip);
        device->clearDestination(chip);
        util::printWhole(util::standardOutput(), "Clearing chip ", static_cast<unsigned>(chip), "... DONE.\n");
    }
    // Comes last, so that board time starts over once the chips are cleared.
    device->resetTimestamp();
    util::writeWhole(util::standardOutput(), "CORVEX1 timestamp reset.\n");
}

Corvex1Model::~Corvex1Model()
{
    // Generators stop on their own (logging a failure); then the board closes, which ends
    // the data thread before the source node it writes to goes.
    fpgaSpikeGen.reset();
    poissonGen.reset();
    device.reset();
}

void Corvex1Model::applyConfiguration(const Corvex1Configuration& next)
{
    checkChipCount(next);
    std::array<std::vector<std::uint32_t>, ChipsPerBoard> words;
    // An entry out of range throws here, while the board and the stored copy are both still in
    // their old state.
    for (std::uint8_t c = 0; c < ChipsPerBoard; ++c) words[c] = chipDiffWords(configuration, next, c);
    if (&next != &configuration) {
        for (std::uint8_t c = 0; c < ChipsPerBoard; ++c) {
            // The words only tell whether there is anything to send. The board interface builds
            // them again from the stored chip, which therefore must not be overwritten before this
            // call.
            if (!words[c].empty()) device->applyDiffStateByChip(configuration, next, c);
            configuration.chips[c] = next.chips[c];
        }
    }
    util::writeWhole(util::standardOutput(), "New configuration applied to CORVEX1!\n");
}

void Corvex1Model::applyConfigurationByChip(const Corvex1Configuration& next, std::uint8_t chipId)
{
    getCmdChipId(chipId);
    checkChipCount(next);
    device->applyDiffStateByChip(configuration, next, chipId);
    // A throw from the send skips this copy, so the next call finds the same difference and sends
    // it again.
    if (&next != &configuration) configuration.chips[chipId] = next.chips[chipId];
    util::printWhole(util::standardOutput(), "New configuration applied to CORVEX1, chip ", static_cast<unsigned>(chipId), "!\n");
}

void Corvex1Model::applyConfigurationByCore(const Corvex1Configuration& next, std::uint8_t chipId, std::uint8_t coreId)
{
    getCmdChipId(chipId);
    checkedCoreId(coreId);
    checkChipCount(next);
    device->applyDiffStateByCore(configuration, next, chipId, coreId);
    // Only this core is copied: changes that next holds in other cores were not sent and must
    // still show up as differences later.
    if (&next != &configuration) configuration.chips[chipId].cores[coreId] = next.chips[chipId].cores[coreId];
    util::printWhole(util::standardOutput(), "New configuration applied to CORVEX1, chip ", static_cast<unsigned>(chipId), ", core ",
                     static_cast<unsigned>(coreId), "!\n");
}

void Corvex1Model::updateSingleParameter(Corvex1Parameter& parameter, std::uint8_t chipId, std::uint8_t coreId)
{
    getCmdChipId(chipId);
    checkedCoreId(coreId);
    auto& entry = storedEntry(configuration, parameter.paramName, chipId, coreId);
    checkCoarse(parameter);
    // Compared with the stored copy, not with the board, so an unchanged bias causes no traffic.
    // The N or P type below is taken from the stored entry too; the one in the caller's record is
    // ignored.
    if (entry.fineValue == parameter.fineValue && entry.coarseValue == parameter.coarseValue) return;
    device->updateParameter(chipId, biasAddress(parameter.paramName, coreId), parameter.fineValue,
                            parameter.coarseValue, entry.type == "N");
    // Stored once the board has it: a failed write is tried again in full next time.
    entry.fineValue = parameter.fineValue;
    entry.coarseValue = parameter.coarseValue;
}

void Corvex1Model::updateParameterGroup(Corvex1ParameterGroup& group, std::uint8_t chipId, std::uint8_t coreId)
{
    getCmdChipId(chipId);
    checkedCoreId(coreId);
    // The whole group is checked before its first bias is written.
    for (const auto& [name, parameter] : group.paramMap) {
        // Called for its exception alone; the entry it returns is not needed yet.
        storedEntry(configuration, name, chipId, coreId);
        checkCoarse(parameter);
    }
    for (const auto& [name, parameter] : group.paramMap) {
        auto copy = parameter;
        // The map key decides which bias is written, even if the record under it carries another
        // name.
        copy.paramName = name;
        // Each bias is stored as soon as it is written. If the library fails midway, the earlier
        // ones stay in effect, and a second call skips them as unchanged.
        updateSingleParameter(copy, chipId, coreId);
    }
}

void Corvex1Model::callbackDispatcher(void* model)
{
    static_cast<Corvex1Model*>(model)->dataCallback();
}

void appendCorvex1Events(const libcaer::events::EventPacketContainer& container, std::vector<Corvex1Event>& events)
{
    for (const auto& packet : container) {
        if (!packet || packet->getEventType() != libcaer::events::SPIKE_EVENT) continue;
        const auto* spikes = dynamic_cast<const libcaer::events::SpikeEventPacket*>(packet.get());
        if (spikes == nullptr) continue;
        const auto overflow = static_cast<std::uint32_t>(packet->getEventTSOverflow());
        // The packet's timestamps use 31 bits, so the lowest bit of the overflow count becomes bit
        // 31. Overflow 3 with timestamp 5 gives 0x80000005; overflow 2 with timestamp 5 gives 5
        // again, as the 32-bit time has wrapped.
        const std::uint32_t high = (overflow & 1u) << 31;
        events.reserve(events.size() + static_cast<std::size_t>(packet->getEventNumber()));
        for (const auto& e : *spikes) {
            const std::uint32_t w = e.data;
            const auto t = static_cast<std::uint32_t>(e.timestamp);
            // Has to be tested before the spike fields are read: the spike branch keeps just two
            // of these six bits, and 14 would look like 2 there. The log line shows the full
            // 64-bit time, the event its low 32 bits.
            if (((w >> 6) & 0x3Fu) == WrapMark) {
                util::printWhole(util::standardOutput(), "TimestampWrapEvent at t ",
                                 (static_cast<std::uint64_t>(overflow) << 31) | t, "\n");
                events.emplace_back(TimestampWrapEvent{high | t});
            } else {
                // A word of 0x5086 gives 2 from bits 6 and 7, 3 from bits 1 to 5 and 5 from bit 12
                // upwards.
                events.emplace_back(Spike{static_cast<std::uint8_t>((w >> 6) & 0x3u),
                                          static_cast<std::uint8_t>((w >> 1) & 0x1Fu),
                                          static_cast<std::uint16_t>((w >> 12) & 0xFFFFu), high | t});
            }
        }
    }
}

void Corvex1Model::dataCallback()
{
    // An exception that left this function would run into the library code that called it.
    try {
        const auto container = dataSource->dataGet();
        if (!container) return;
        std::vector<Corvex1Event> events;
        appendCorvex1Events(*container, events);
        // A container without spike packets still writes a batch, an empty one.
        sourceNode.write(std::move(events));
    } catch (const std::exception& e) {
        kestrum::classLogger("corvex1::Corvex1Model").error("dropped a container of board data: %s", e.what());
    } catch (...) {
        kestrum::classLogger("corvex1::Corvex1Model").error("dropped a container of board data");
    }
}

std::vector<device::DeviceInfo> Corvex1Discoverer::getDevices() const
{
    std::vector<device::DeviceInfo> found;
    // The -1 asks for devices of every type, so other boards are sorted out below.
    for (const auto& result : libcaer::devices::discover::device(-1)) {
        if (result.deviceType != CAER_DEVICE_CORVEX) continue;
        const auto& info = result.deviceInfo;
        device::DeviceInfo d;
        d.serial_number = info.deviceSerialNumber.c_str(); // up to its terminating zero
        d.usb_bus_number = info.deviceUSBBusNumber;
        d.usb_device_address = info.deviceUSBDeviceAddress;
        d.logic_version = info.logicVersion;
        d.device_type_name = CORVEX1_BOARD_NAME;
        d.daughter_board_num = 0;
        found.push_back(std::move(d));
    }
    return found;
}

} // namespace corvex1
