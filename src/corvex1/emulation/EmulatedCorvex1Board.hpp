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
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "caer/CaerCorvex.hpp"
#include "caer/CaerEvents.hpp"
#include "emulation/EmulatedLibraryDevice.hpp"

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

class Board final : public emulation::SteppedLibraryDevice<BoardStep> {
public:
    static constexpr std::size_t Chips = 4;
    static constexpr std::size_t Neurons = 1024;

    explicit Board(std::string serialNumber);
    ~Board() override;

    // What the library's discovery reports.
    void setLogicVersion(std::int16_t version);

    // Spike packets. Scripted packets go out in order while the acquisition runs; the
    // generator's packets sweep the board's neurons.
    void emit(std::vector<libcaer::events::SpikeEvent> events, std::int32_t overflow);
    // When on, starting the spike generator plays its preloaded stimuli back as spikes.
    void setPlayback(bool on);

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

    std::uint16_t libraryDeviceType() const override;

private:
    class Handle;
    struct ChipState {
        std::vector<std::optional<caer_corvex_cam_entry>> cam;
        std::vector<std::optional<caer_corvex_sram_entry>> sram;
        std::map<std::uint8_t, caer_bias_corvex> biases;
        ChipState() : cam(Neurons * 64), sram(Neurons * 4) {}
    };

    caer::CameraInfo info(std::uint16_t deviceId) const override;
    bool sendDefaultConfig() override;
    bool configSet(std::int8_t module, std::uint8_t parameter, std::uint32_t value) override;
    bool configGet(std::int8_t module, std::uint8_t parameter, std::uint32_t& value) override;
    std::unique_ptr<Container> dataGet() override;
    std::unique_ptr<Container> generate(std::size_t events, double rate, Sweep& sweep) override;
    std::unique_ptr<caer::CameraHandle> newHandle(std::shared_ptr<emulation::EmulatedLibraryDevice> self,
                                                  std::uint16_t deviceId) override;
    bool sendWords(const std::uint32_t* words, std::size_t count);
    bool writeFpgaSramWords(const std::uint16_t* words, std::uint32_t base, std::size_t count);
    bool writePoissonRate(std::uint16_t neuron, float rate);
    void playBack(); // under lock_

    // Under lock_.
    std::int16_t logicVersion_ = 5;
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
};

// The data word of a spike as the board sends it.
std::uint32_t spikeWord(std::uint8_t chip, std::uint8_t core, std::uint16_t neuron);
// The data word of a timestamp wrap.
inline constexpr std::uint32_t WrapWord = 14u << 6;

} // namespace corvex1::emulated
