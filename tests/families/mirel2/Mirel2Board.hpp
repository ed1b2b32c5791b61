#pragma once
// An emulated mirel2 dev kit's FX3 board, put together as the board classes do: the
// emulated chip at module 2, the FX3 board and its link opened at its place, the chip
// module (its packets routed to its queue) and the model that owns it.
#include <memory>
#include <utility>

#include "EmulatedFx3.hpp"
#include "boards/common/Fx3LinkBoard.hpp"
#include "mirel2/emulation/ChipHandle.hpp"
#include "mirel2/Mirel2Model.hpp"
#include "mirel2/TolvaneModule.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace testsupport {

struct Mirel2Board {
    PluggedFx3 plugged{"MIREL2-EMU", mirel2::emulated::Chip::ChipSetId};
    std::shared_ptr<mirel2::emulated::Chip> chip =
        emulation::installChipModule<mirel2::emulated::Chip>(emulation::gpifOf(plugged.board));
    boards::common::Fx3LinkBoard board{device::DeviceInfo(plugged.board->serialNumber(), plugged.board->busNumber(),
                                                          plugged.board->deviceAddress(), 0, "Mirel2DevKit")};
    tolvane::TolvaneReaderWriter& link = board.readerWriter();
    mirel2::TolvaneModule* module = nullptr; // owned by the model
    std::unique_ptr<mirel2::Mirel2Model> model;

    // With startLink false the link runs only when a test steps it.
    explicit Mirel2Board(bool startLink = true)
    {
        auto owned = std::make_unique<mirel2::TolvaneModule>(mirel2::emulated::Chip::ModuleId, board.outgoingQueue());
        module = owned.get();
        board.dispatcher().setDispatchQueue(mirel2::emulated::Chip::ModuleId, owned->inbox());
        model = std::make_unique<mirel2::Mirel2Model>(std::move(owned));
        if (startLink) link.start();
    }
    // The link goes first: it hands packets to the module's queue.
    ~Mirel2Board()
    {
        link.stop();
        model.reset();
    }
    Mirel2Board(const Mirel2Board&) = delete;
    Mirel2Board& operator=(const Mirel2Board&) = delete;
};

} // namespace testsupport
