#pragma once
// The emulated mirel test board on an Opal Kelly module: beside the module's ADC (1) and
// DAC (3) models, the chip of the mirel design at module 2 and a small memory self-test
// module at module 5, which answers each start action with the self-test records a
// program scripted, as extended packets of code 12 with 6-byte words.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "emulation/ChipModule.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/meta/BaseClasses.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel/emulation/ChipHandle.hpp"

namespace mirel::emulated {

// The USB ids the emulated test board is plugged in with (an Opal Kelly module's vendor).
inline constexpr std::uint16_t TestBoardVendorId = 0x151F;
inline constexpr std::uint16_t TestBoardProductId = 0x0120;

// One self-test record as the module sends it: layer in bits 0-3, address 4-16, block
// 17-19, wordPart 20-21, type 22-23, expected 25-33, data 34-42, errorCode 43-44.
// std::invalid_argument for a field that does not fit.
std::uint64_t bistWord(const std::array<std::int64_t, 8>& fields);

class BistModule : public ::emulation::ChipModule {
public:
    static constexpr unsigned ModuleId = 5;
    static constexpr std::uint16_t StartAction = 240;
    static constexpr std::uint8_t ResultCode = 12;
    static constexpr std::size_t ResultBytes = 6;

    BistModule() : ChipModule(ModuleId, ResultBytes) {}

    // What every later start action answers with.
    void setResults(std::vector<std::uint64_t> words);
    std::uint64_t starts() const;

protected:
    void onAction(std::uint16_t action) override;

private:
    std::vector<std::uint64_t> results_;
    std::uint64_t starts_ = 0;
};

// What a program holds of the test board's chips: the chip's handle, and the self-test
// module's records and script.
class TestBoardHandle : public mirel::emulated::ChipHandle {
public:
    TestBoardHandle(std::shared_ptr<mirel::emulated::Chip> chip, std::shared_ptr<BistModule> bist);

    // Records of [layer, address, block, wordPart, type, data, expected, errorCode].
    void setBistResults(const std::vector<std::vector<std::int64_t>>& records);
    std::vector<std::uint16_t> bistRouteValues() const;
    // Register writes to the self-test module, flat: address, value, address, value, ...
    std::vector<std::uint16_t> bistRegisterWrites() const;
    std::vector<std::uint16_t> bistActions() const;
    std::uint64_t bistStarts() const;
    bool awaitBistPackets(std::uint64_t n, int timeoutMs) const;

private:
    std::shared_ptr<BistModule> bist_;
};

} // namespace mirel::emulated

EMULATION_LINK_CHIPS(mirelTestBoards);

KESTRUM_MEMBERS(mirel::emulated::TestBoardHandle, "_emulation::MirelTestBoardChip", (), ());
KESTRUM_BASES(mirel::emulated::TestBoardHandle, mirel::emulated::ChipHandle);
KESTRUM_FUNCTIONS(mirel::emulated::TestBoardHandle,
                  KESTRUM_FUNCTION(setBistResults, "records")
                      .documented("The self-test records the emulated test board answers: [layer, address, block, "
                                  "word part, type, data, expected, error code] each."),
                  KESTRUM_FUNCTION(bistRouteValues), KESTRUM_FUNCTION(bistRegisterWrites),
                  KESTRUM_FUNCTION(bistActions), KESTRUM_FUNCTION(bistStarts),
                  KESTRUM_WAITING_FUNCTION(awaitBistPackets, "n", "timeout_ms"));
