#pragma once
// An emulated corvex1 board: on the emulated USB bus and behind the camera library's
// emulated back end, which opens and discovers it like the real library would. It
// records every configuration triple in order and keeps what the host set up: the
// selected chip, each chip's biases (decoded), CAM and SRAM entries, the FPGA's SRAM
// words, the Poisson rates and the registers of the generator modules 16 and 18. It
// sends spike packets to the host through the library's data notification: scripted,
// at a rate, or, when asked, as the playback of a started spike generator's stimuli.
// Every library step has a failure switch.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "caer/CaerCorvex.hpp"
#include "caer/CaerEvents.hpp"
#include "emulation/EmulatedUsbDevice.hpp"
#include "emulation/LibraryDevice.hpp"
#include "emulation/StepFaults.hpp"

namespace corvex1::emulated {

// Ids of our emulated board on the bus.
inline constexpr std::uint16_t BoardVendorId = 0x152A;
inline constexpr std::uint16_t BoardProductId = 0x8420;

enum class BoardStep : std::uint8_t {
    open = 0,
    sendDefaultConfig = 1,
    configSet = 2,
    dataStart = 3,
    dataStop = 4,
    dataGet = 5,
    sendWords = 6,
    writeFpgaSram = 7,
    writePoissonRate = 8,
};

struct ConfigTriple {
    std::int8_t module = 0;
    std::uint8_t parameter = 0;
    std::uint32_t value = 0;
    bool operator==(const ConfigTriple&) const = default;
};

class Board final : public emulation::EmulatedUsbDevice, public emulation::LibraryDevice {
public:
    using Container = libcaer::events::EventPacketContainer;
    static constexpr std::size_t Chips = 4;
    static constexpr std::size_t Neurons = 1024;
    static constexpr std::size_t ReadyCapacity = 16;

    explicit Board(std::string serialNumber);
    ~Board() override;

    // What the library's discovery reports.
    void setLogicVersion(std::int16_t version);

    // Spike packets. Scripted packets go out in order while the acquisition runs.
    void emit(std::vector<libcaer::events::SpikeEvent> events, std::int32_t overflow);
    // Packets of eventsPerPacket spikes (neurons swept over the board) at that rate;
    // 0 per second: as fast as the host takes them.
    void startGenerator(double eventsPerSecond, std::size_t eventsPerPacket);
    void stopGenerator();
    // When on, starting the spike generator plays its preloaded stimuli back as spikes.
    void setPlayback(bool on);

    // The first `skip` calls of the step pass; then `count` fail (-1: every one).
    void setFault(BoardStep step, unsigned skip, int count);
    void clearFaults();

    // What the host did.
    std::vector<ConfigTriple> configTriples() const;
    void clearConfigTriples();
    std::uint8_t selectedChip() const;
    std::optional<caer_bias_corvex> bias(std::uint8_t chip, std::uint8_t address) const;
    std::optional<caer_corvex_cam_entry> camEntry(std::uint8_t chip, std::uint16_t neuron, std::uint8_t camId) const;
    std::optional<caer_corvex_sram_entry> sramEntry(std::uint8_t chip, std::uint16_t neuron,
                                                    std::uint8_t sramId) const;
    std::vector<std::uint16_t> fpgaSramWords(std::uint32_t base, std::size_t count) const;
    std::optional<float> poissonRate(std::uint16_t neuron) const;
    std::uint64_t poissonRateWrites() const;
    std::optional<std::uint32_t> moduleRegister(std::int8_t module, std::uint8_t parameter) const;
    // Calls that sent configuration words, and the words they carried.
    std::uint64_t wordSends() const;
    std::uint64_t wordsReceived() const;
    bool isOpen() const;
    std::optional<std::uint16_t> openedId() const;
    bool isAcquiring() const;
    std::uint64_t eventsDelivered() const;
    bool awaitEventsDelivered(std::uint64_t n, std::chrono::milliseconds timeout) const;

    std::uint16_t libraryDeviceType() const override;
    std::unique_ptr<caer::CameraHandle> openLibraryHandle(const std::shared_ptr<emulation::EmulatedUsbDevice>& self,
                                                          std::uint16_t deviceId) override;
    caer::CameraInfo discoveryInfo() const override;

protected:
    int handleControlWrite(const usb::USBSetupPacket&, std::span<const std::uint8_t>,
                           const emulation::TransferScope&) override
    {
        return usb::TransferFailed;
    }
    int handleControlRead(const usb::USBSetupPacket&, std::span<std::uint8_t>, const emulation::TransferScope&) override
    {
        return usb::TransferFailed;
    }
    void wakeTransfers() override;

private:
    class Handle;
    struct Ready {
        std::unique_ptr<Container> container;
        std::uint64_t events = 0;
    };
    struct ChipState {
        std::vector<std::optional<caer_corvex_cam_entry>> cam;
        std::vector<std::optional<caer_corvex_sram_entry>> sram;
        std::map<std::uint8_t, caer_bias_corvex> biases;
        ChipState() : cam(Neurons * 64), sram(Neurons * 4) {}
    };

    bool failing(BoardStep step) { return faults_.failing(step); } // under lock_
    caer::CameraInfo info(std::uint16_t deviceId) const; // under lock_
    bool sendDefaultConfig();
    bool configSet(std::int8_t module, std::uint8_t parameter, std::uint32_t value);
    bool configGet(std::int8_t module, std::uint8_t parameter, std::uint32_t& value);
    bool dataStart(caer::DataNotify notify, void* notifyArgument, caer::ShutdownNotify shutdown, void* argument);
    bool dataStop(bool obeyFault);
    std::unique_ptr<Container> dataGet();
    bool sendWords(const std::uint32_t* words, std::size_t count);
    bool writeFpgaSramWords(const std::uint16_t* words, std::uint32_t base, std::size_t count);
    bool writePoissonRate(std::uint16_t neuron, float rate);
    void close();
    void playBack(); // under lock_
    void acquisitionLoop();
    void acquire();
    void tellReady(std::unique_lock<std::mutex>& lock);

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::int16_t logicVersion_ = 5;
    emulation::StepFaults<BoardStep> faults_;
    bool open_ = false;
    std::optional<std::uint16_t> openedId_;

    std::vector<ConfigTriple> triples_;
    std::uint8_t selected_ = 0;
    std::array<ChipState, Chips> chips_;
    std::map<std::uint32_t, std::uint16_t> fpgaSram_;
    std::array<std::optional<float>, Neurons> rates_{};
    std::uint64_t rateWrites_ = 0;
    std::map<std::pair<std::int8_t, std::uint8_t>, std::uint32_t> registers_;
    std::uint64_t wordSends_ = 0;
    std::uint64_t wordsReceived_ = 0;
    bool playback_ = false;

    bool acquiring_ = false;
    bool stopRequested_ = false;
    std::thread acquisition_;
    caer::DataNotify notify_ = nullptr;
    void* notifyArgument_ = nullptr;
    caer::ShutdownNotify shutdown_ = nullptr;
    void* shutdownArgument_ = nullptr;
    std::deque<Ready> ready_;
    std::deque<Ready> script_;
    bool generating_ = false;
    double rate_ = 0;
    std::size_t perPacket_ = 0;
    std::chrono::steady_clock::time_point nextDue_{};
    std::uint64_t eventsDelivered_ = 0;
};

// The data word of a spike as the board sends it.
std::uint32_t spikeWord(std::uint8_t chip, std::uint8_t core, std::uint16_t neuron);
// The data word of a timestamp wrap.
inline constexpr std::uint32_t WrapWord = 14u << 6;

} // namespace corvex1::emulated
