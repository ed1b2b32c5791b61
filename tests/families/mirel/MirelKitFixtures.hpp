#pragma once
// Element "kit" (object 0) of mirel-kit-test-server: an emulated mirel dev kit's board
// road in the server's own process (emulated 0x5BC1 FX3 board and chip, USB, link, chip
// module, model), reached the way the kit reaches its model and chip module. Its other
// methods tell a client what the emulated chip received, waiting for it.
//   rows: 0 get_model() -> MirelModel&            1 get_io_module() -> TolvaneModule&
//         2 takeGroupWords(group, n)              the words of input group 1 to 7, once it has n (at most 20 s)
//         3 takeModuleRegisterWrites(n)           the FPGA module's (address, value) writes, flat, once it has n
//         4 takeChipActions(n)                    the module's actions, once it has n
//         5 playSpikes(count)                     the chip sends Spike {1, 2, 3, 4, i}, i = 0 .. count - 1
#include <cstdint>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "mirel/MirelModel.hpp"
#include "mirel/TolvaneModule.hpp"

namespace fixtures {

// Abstract, so that a client's proxy class needs no code of the server's board.
class MirelKit {
public:
    MirelKit() = default;
    MirelKit(const MirelKit&) = delete;
    MirelKit& operator=(const MirelKit&) = delete;
    virtual ~MirelKit() = default;

    virtual mirel::MirelModel& getModel() = 0;
    virtual mirelDevKit::TolvaneModule& getIoModule() = 0;

    virtual std::vector<std::uint64_t> takeGroupWords(std::uint32_t group, std::uint64_t atLeast) const = 0;
    virtual std::vector<std::uint16_t> takeModuleRegisterWrites(std::uint64_t atLeast) const = 0;
    virtual std::vector<std::uint16_t> takeChipActions(std::uint64_t atLeast) const = 0;
    virtual void playSpikes(std::uint32_t count) = 0;
};

} // namespace fixtures

KESTRUM_MEMBERS(fixtures::MirelKit, "fixtures::MirelKit", (), ());
KESTRUM_FUNCTIONS(fixtures::MirelKit, KESTRUM_NAMED_FUNCTION("get_model", getModel),
                  KESTRUM_NAMED_FUNCTION("get_io_module", getIoModule),
                  KESTRUM_FUNCTION(takeGroupWords, "group", "at_least"),
                  KESTRUM_FUNCTION(takeModuleRegisterWrites, "at_least"),
                  KESTRUM_FUNCTION(takeChipActions, "at_least"), KESTRUM_FUNCTION(playSpikes, "count"));
