/*
 * Plays the device side of a corvex1 board in memory. Host calls arrive through Board::Handle,
 * pass the step's failure switch and the plugged check, and then change the state under lock_,
 * which the query methods read back under the same lock. Configuration goes to the chip selected
 * last, so the host has to select a chip before it sends biases or CAM and SRAM words. Spikes
 * travel the other way: emit and playBack queue containers with script, generate makes them on
 * demand, and dataGet hands the next ready one to the host.
 */
#include "corvex1/emulation/EmulatedCorvex1Board.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "caer/CaerDevices.hpp"

namespace corvex1::emulated {

namespace {
// The most stimuli one playback turns into spikes.
constexpr std::uint64_t MaxPlayback = 1u << 20;
constexpr emulation::LibraryDeviceNames BoardNames{"corvex1::emulated::Board", "emulated board", "spike rate",
                                                   "per second", "spikes per packet"};
} // namespace

// Packs the neuron into bits 12 to 19, the chip into bits 6 and 7 and the core into bits 1 and 2.
// Chip 1, core 2, neuron 5 gives 0x5000 | 0x40 | 0x4 = 0x5044.
std::uint32_t spikeWord(std::uint8_t chip, std::uint8_t core, std::uint16_t neuron)
{
    // The limits keep the fields from overlapping and leave bits 8 to 11 clear, so no spike can
    // equal WrapWord (0x380), which has bits 8 and 9 set.
    if (chip > 3 || core > 3 || neuron > 255)
        throw std::invalid_argument("a spike comes from chip 0 to 3, core 0 to 3, neuron 0 to 255: chip " +
                                    std::to_string(chip) + ", core " + std::to_string(core) + ", neuron " +
                                    std::to_string(neuron));
    return static_cast<std::uint32_t>(neuron) << 12 | static_cast<std::uint32_t>(chip) << 6 |
           static_cast<std::uint32_t>(core) << 1;
}

// What the library holds of an opened board: the camera calls, and the board's own.
class Board::Handle final : public emulation::LibraryHandle<caer::CorvexHandle> {
public:
    // The pointer is copied, not moved, into the base, because board is read again for board_
    // afterwards.
    Handle(std::shared_ptr<Board> board, std::uint16_t deviceId) : LibraryHandle(board, deviceId), board_(*board) {}

    // The overrides take no lock and test no switch themselves; the Board methods of the same
    // names do both.
    bool sendWords(const std::uint32_t* words, std::size_t count) override { return board_.sendWords(words, count); }
    bool writeFpgaSramWords(const std::uint16_t* words, std::uint32_t base, std::size_t count) override
    {
        return board_.writeFpgaSramWords(words, base, count);
    }
    bool writePoissonRate(std::uint16_t neuron, float rate) override { return board_.writePoissonRate(neuron, rate); }

private:
    Board& board_; // held by the handle underneath
};

Board::Board(std::string serialNumber)
    : SteppedLibraryDevice(usb::VendorId(BoardVendorId), usb::ProductId(BoardProductId), std::move(serialNumber),
                           BoardNames)
{
}

// The acquisition ends here, while the members and overrides such as generate still exist. In the
// base's destructor they would already be gone.
Board::~Board()
{
    dataStop(false);
}

void Board::setLogicVersion(std::int16_t version)
{
    std::lock_guard lock(lock_);
    logicVersion_ = version;
}

std::uint16_t Board::libraryDeviceType() const
{
    return CAER_DEVICE_CORVEX;
}

caer::CameraInfo Board::info(std::uint16_t deviceId) const
{
    std::lock_guard lock(lock_);
    auto info = placeInfo(deviceId);
    info.deviceString = "Corvex1 ID-" + std::to_string(deviceId) + " SN-" + serialNumber();
    info.logicVersion = logicVersion_;
    return info;
}

// self must be this very Board, since the cast to Board is not checked at run time.
std::unique_ptr<caer::CameraHandle> Board::newHandle(std::shared_ptr<emulation::EmulatedLibraryDevice> self,
                                                     std::uint16_t deviceId)
{
    return std::make_unique<Handle>(std::static_pointer_cast<Board>(std::move(self)), deviceId);
}

bool Board::sendDefaultConfig()
{
    std::lock_guard lock(lock_);
    // The switch is asked before the plugged check, here and in the other steps, so a call on an
    // unplugged board also reaches it.
    return !failing(BoardStep::sendDefaultConfig) && plugged();
}

// Records one register write and then applies its side effects. A refused write leaves no trace in
// the triples, the registers or the chips.
bool Board::configSet(std::int8_t module, std::uint8_t parameter, std::uint32_t value)
{
    std::lock_guard lock(lock_);
    if (failing(BoardStep::configSet) || !plugged()) return false;
    triples_.push_back({module, parameter, value});
    // Registers of every module are stored, and before the side effects, because playBack reads
    // its settings from here.
    registers_[{module, parameter}] = value;
    // Only the low two bits count, so the index always fits chips_: a value of 6 selects chip 2.
    if (module == 5 && parameter == 1) selected_ = static_cast<std::uint8_t>(value & 3);
    if (module == 5 && parameter == 2) {
        const auto bias = caerBiasCorvexParse(value);
        chips_[selected_].biases[bias.biasAddress] = bias;
    }
    // Module 10 clears the CAM of the selected chip whatever the parameter, while module 11 names
    // the chip to clear in its parameter and ignores the selection.
    if (module == 10) std::fill(chips_[selected_].cam.begin(), chips_[selected_].cam.end(), std::nullopt);
    if (module == 11 && parameter < Chips)
        std::fill(chips_[parameter].sram.begin(), chips_[parameter].sram.end(), std::nullopt);
    if (module == 16 && parameter == 0 && value == 1 && playback_) playBack();
    changed_.notify_all();
    return true;
}

// A register never written reads as 0 and still succeeds; moduleRegister is the query that tells
// the two apart. On an unplugged board value stays untouched.
bool Board::configGet(std::int8_t module, std::uint8_t parameter, std::uint32_t& value)
{
    std::lock_guard lock(lock_);
    if (!plugged()) return false;
    const auto found = registers_.find({module, parameter});
    value = found == registers_.end() ? 0 : found->second;
    return true;
}

bool Board::sendWords(const std::uint32_t* words, std::size_t count)
{
    std::lock_guard lock(lock_);
    if (failing(BoardStep::sendWords) || !plugged()) return false;
    auto& chip = chips_[selected_];
    // A word of no known kind is refused whole, as the board's parser would stall on it.
    for (std::size_t i = 0; i < count; ++i) {
        // This pass only checks. Storing in the same loop would leave the words before a bad one
        // applied.
        const auto kind = caerCorvexWordKind(words[i]);
        if (kind != CAER_CORVEX_WORD_CAM && kind != CAER_CORVEX_WORD_SRAM) return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (caerCorvexWordKind(words[i]) == CAER_CORVEX_WORD_CAM) {
            const auto e = caerCorvexParseCamBits(words[i]);
            // Each neuron owns 64 consecutive CAM slots: neuron 2, CAM 5 is slot 133. The SRAM
            // works alike with 4 slots, so neuron 2, SRAM 3 is slot 11.
            chip.cam[std::size_t{e.neuronAddress} * 64 + e.camId] = e;
        } else {
            const auto e = caerCorvexParseSramBits(words[i]);
            chip.sram[std::size_t{e.neuronAddress} * 4 + e.sramId] = e;
        }
    }
    // Only accepted calls are counted, and an empty one counts as a send of 0 words.
    ++wordSends_;
    wordsReceived_ += count;
    changed_.notify_all();
    return true;
}

bool Board::writeFpgaSramWords(const std::uint16_t* words, std::uint32_t base, std::size_t count)
{
    std::lock_guard lock(lock_);
    if (failing(BoardStep::writeFpgaSram) || !plugged()) return false;
    // Addresses wrap at 32 bits: with base 0xFFFFFFFF the second word lands at address 0.
    for (std::size_t i = 0; i < count; ++i) fpgaSram_[static_cast<std::uint32_t>(base + i)] = words[i];
    return true;
}

bool Board::writePoissonRate(std::uint16_t neuron, float rate)
{
    std::lock_guard lock(lock_);
    if (failing(BoardStep::writePoissonRate) || !plugged() || neuron >= Neurons) return false;
    rates_[neuron] = rate;
    ++rateWrites_;
    return true;
}

// Turns the stimuli in the FPGA's SRAM into one spike packet, using the module 16 registers. It
// calls script directly, as configSet already holds the lock_ that emit would take.
void Board::playBack()
{
    const auto reg = [this](std::uint8_t p) {
        const auto found = registers_.find({16, p});
        return found == registers_.end() ? 0u : found->second;
    };
    const bool variable = reg(1) != 0;
    const std::uint32_t base = reg(2);
    // Register 3 holds the number of stimuli minus one: 0 means one stimulus, and 0xFFFFFFFF wraps
    // to none. The minimum bounds the time spent under lock_.
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t{reg(3)} + 1 & 0xFFFFFFFFu, MaxPlayback);
    // A multiplier of 0 or one never set counts as 1. With 10 in register 4 and 2 in register 5,
    // stimuli fall at 20, 40, 60.
    const std::uint32_t fixedIsi = reg(4) * std::max(1u, reg(5));
    std::vector<libcaer::events::SpikeEvent> spikes;
    std::uint32_t t = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        // With variable intervals a stimulus takes two words, the event and then its interval, so
        // stimulus 3 starts at base + 6.
        const auto at = static_cast<std::uint32_t>(base + i * (variable ? 2 : 1));
        const auto word = fpgaSram_.count(at) ? fpgaSram_.at(at) : std::uint16_t{0};
        const auto isi = variable ? (fpgaSram_.count(at + 1) ? fpgaSram_.at(at + 1) : 0u) : fixedIsi;
        // The interval is added before the spike is stamped, so the first stimulus already waits
        // one. A word without core bits yields no spike but still moves the time on.
        t += isi;
        // Bits 14 and 15 are the chip, 6 to 13 the neuron, 0 to 3 a core mask. 0x4085 is chip 1,
        // neuron 2, cores 0 and 2: two spikes with one timestamp.
        const auto chip = static_cast<std::uint8_t>(word >> 14);
        const auto neuron = static_cast<std::uint16_t>((word >> 6) & 0xFF);
        for (std::uint8_t core = 0; core < 4; ++core) {
            if (word & (1u << core))
                spikes.push_back({spikeWord(chip, core, neuron), static_cast<std::int32_t>(t & 0x7FFFFFFF)});
        }
    }
    if (spikes.empty()) return;
    // Counted before the move below empties the vector.
    const auto events = spikes.size();
    auto container = std::make_unique<Container>();
    container->addEventPacket(std::make_shared<libcaer::events::SpikeEventPacket>(std::move(spikes), 1, 0));
    script(std::move(container), events);
}

void Board::emit(std::vector<libcaer::events::SpikeEvent> events, std::int32_t overflow)
{
    // Checked before anything is built, so a rejected call queues nothing.
    if (overflow < 0) throw std::invalid_argument("the overflow counter cannot be negative");
    const auto n = events.size();
    auto container = std::make_unique<Container>();
    container->addEventPacket(std::make_shared<libcaer::events::SpikeEventPacket>(std::move(events), 1, overflow));
    std::lock_guard lock(lock_);
    script(std::move(container), n);
}

// Takes effect at the next start: a generator started while this was off is not played back later.
void Board::setPlayback(bool on)
{
    std::lock_guard lock(lock_);
    playback_ = on;
}

std::unique_ptr<Board::Container> Board::dataGet()
{
    std::lock_guard lock(lock_);
    // The container is taken before the switch is asked, so polls that find nothing ready do not
    // use up a scripted failure.
    auto next = takeReady();
    if (!next) return nullptr;
    // A failed get loses that container, as a failed transfer would.
    if (failing(BoardStep::dataGet)) throw std::runtime_error("Failed to get data.");
    return deliver(std::move(*next));
}

// Uses only the sweep, which carries position and timestamp from packet to packet. Timestamps grow
// by one per spike, whatever the rate.
std::unique_ptr<Board::Container> Board::generate(std::size_t events, double, Sweep& sweep)
{
    std::vector<libcaer::events::SpikeEvent> spikes(events);
    for (auto& s : spikes) {
        // The key counts through 4 chips x 4 cores x 256 neurons = 4096 and starts over. 1541
        // (0x605) is chip 1, core 2, neuron 5.
        const std::uint32_t key = sweep.position++ % 4096;
        s.data = spikeWord(static_cast<std::uint8_t>(key >> 10), static_cast<std::uint8_t>((key >> 8) & 3),
                           static_cast<std::uint16_t>(key & 0xFF));
        s.timestamp = static_cast<std::int32_t>(sweep.timestamp++ & 0x7FFFFFFF);
    }
    auto container = std::make_unique<Container>();
    container->addEventPacket(std::make_shared<libcaer::events::SpikeEventPacket>(std::move(spikes), 1, 0));
    return container;
}

// Answers a copy, so the caller can walk it while the host goes on configuring.
std::vector<ConfigTriple> Board::configTriples() const
{
    std::lock_guard lock(lock_);
    return triples_;
}

// Empties the log alone; registers, biases and the selected chip keep what the triples set.
void Board::clearConfigTriples()
{
    std::lock_guard lock(lock_);
    triples_.clear();
}

std::uint8_t Board::selectedChip() const
{
    std::lock_guard lock(lock_);
    return selected_;
}

std::optional<caer_bias_corvex> Board::bias(std::uint8_t chip, std::uint8_t address) const
{
    std::lock_guard lock(lock_);
    // A chip out of range and a bias never written both answer nullopt.
    if (chip >= Chips) return std::nullopt;
    const auto found = chips_[chip].biases.find(address);
    if (found == chips_[chip].biases.end()) return std::nullopt;
    return found->second;
}

std::optional<caer_corvex_cam_entry> Board::camEntry(std::uint8_t chip, std::uint16_t neuron, std::uint8_t camId) const
{
    std::lock_guard lock(lock_);
    // The camId check matters even inside the vector: neuron 0 with camId 64 would read slot 0 of
    // neuron 1.
    if (chip >= Chips || neuron >= Neurons || camId >= 64) return std::nullopt;
    return chips_[chip].cam[std::size_t{neuron} * 64 + camId];
}

std::optional<caer_corvex_sram_entry> Board::sramEntry(std::uint8_t chip, std::uint16_t neuron,
                                                       std::uint8_t sramId) const
{
    std::lock_guard lock(lock_);
    if (chip >= Chips || neuron >= Neurons || sramId >= 4) return std::nullopt;
    return chips_[chip].sram[std::size_t{neuron} * 4 + sramId];
}

std::vector<std::uint16_t> Board::fpgaSramWords(std::uint32_t base, std::size_t count) const
{
    std::lock_guard lock(lock_);
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = fpgaSram_.find(static_cast<std::uint32_t>(base + i));
        // An address never written reads as 0, so the answer always has count words.
        words.push_back(found == fpgaSram_.end() ? 0 : found->second);
    }
    return words;
}

std::optional<float> Board::poissonRate(std::uint16_t neuron) const
{
    std::lock_guard lock(lock_);
    if (neuron >= Neurons) return std::nullopt;
    return rates_[neuron];
}

std::uint64_t Board::poissonRateWrites() const
{
    std::lock_guard lock(lock_);
    return rateWrites_;
}

std::optional<std::uint32_t> Board::moduleRegister(std::int8_t module, std::uint8_t parameter) const
{
    std::lock_guard lock(lock_);
    const auto found = registers_.find({module, parameter});
    if (found == registers_.end()) return std::nullopt;
    return found->second;
}

std::uint64_t Board::wordSends() const
{
    std::lock_guard lock(lock_);
    return wordSends_;
}

std::uint64_t Board::wordsReceived() const
{
    std::lock_guard lock(lock_);
    return wordsReceived_;
}

} // namespace corvex1::emulated
