#pragma once
// What an emulated board comes with, by its USB identity: which chips sit on its I2C
// bus, whether its monitor modules answer, and which emulated chip its FPGA reaches.
// FX3 mother boards (0x04B4:0x5BC2) are told apart by their daughter-board chip-set
// id, every other board by its vendor and product ids. Each family files the profile
// of its boards from its own directory (EMULATION_LINK_CHIPS); a board whose identity
// has no profile gets the usual FPGA modules and I2C chips and no chip.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace emulation {

class ChipHandle;
class GpifLink;
class I2cSlave;

// One chip on the I2C master's bus.
struct I2cChip {
    std::uint32_t address = 0;
    std::function<std::shared_ptr<I2cSlave>()> make;
};

// The FPGA modules and I2C chips of a board.
struct BoardLayout {
    // None: the usual population (INA226 at 0x40, 0x41, 0x44, DAC7678 at 0x48,
    // ADS1119 at 0x4E, 0x4F).
    std::optional<std::vector<I2cChip>> i2cChips;
    // The cluster (module 3) and ATIS (module 4) monitor modules.
    bool monitors = true;
};

// Puts a new chip on the board's link and gives the handle programs reach it by.
using ChipInstaller = std::function<std::shared_ptr<ChipHandle>(const std::shared_ptr<GpifLink>& link)>;

struct BoardProfile {
    std::string name;
    BoardLayout layout;
    ChipInstaller installChip; // none: the board has no emulated chip
};

struct BoardKey {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::optional<std::uint8_t> chipSetId; // FX3 mother boards only
    auto operator<=>(const BoardKey&) const = default;
};

// An FX3 mother board (0x04B4:0x5BC2) with this daughter-board chip-set id.
BoardKey fx3ChipSet(std::uint8_t chipSetId);
// Any other board.
BoardKey usbProduct(std::uint16_t vendor, std::uint16_t product);
// The key a board with these ids is found under.
BoardKey boardKeyOf(std::uint16_t vendor, std::uint16_t product, std::uint8_t chipSetId);

class ChipRegistry {
public:
    static ChipRegistry& instance();

    // The first profile filed under a key holds; later ones are counted as duplicates.
    void add(const BoardKey& key, BoardProfile profile);
    std::optional<BoardProfile> find(const BoardKey& key) const;
    std::vector<std::string> duplicates() const;

private:
    ChipRegistry() = default;
    mutable std::mutex mutex_;
    std::map<BoardKey, BoardProfile> profiles_;
    std::vector<std::string> duplicates_;
};

// Files profiles when the program starts: a family defines one in its own .cpp.
struct ChipRegistration {
    ChipRegistration(std::initializer_list<std::pair<BoardKey, BoardProfile>> profiles);
};

} // namespace emulation

// Declares a family's registration and keeps it in every program that includes the
// declaration (a static archive would otherwise leave its object out).
#define EMULATION_LINK_CHIPS(NAME)                                                   \
    extern const ::emulation::ChipRegistration NAME;                                 \
    [[gnu::used]] static const void* const NAME##Linked = &NAME
