#pragma once
// The FX3 mother board of the dev kits whose chip sits on a daughter board behind the
// board's FPGA. The mother board owns what these kits share: the USB device with the
// FX3 firmware's requests (flash, FPGA), the board link (its hub and reader/writer) and
// the daughter boards. It builds the daughter boards, lets each route its packets,
// starts the link once, powers them up in order, and tears down in reverse: each
// powered down (last first), the link stopped, each destroyed (last first).
// Everything chip-specific lives in the daughter-board type D:
//
//   D(std::uint8_t id, tolvane::PacketQueue& outgoing)
//       builds the board's modules; they send through the outgoing queue;
//   void routes(tolvane::PacketDispatcher&)
//       registers the board's packet routes, before the link runs;
//   void powerUp(), void powerDown()
//       with the link running;
//   static constexpr std::uint8_t daughterBoardsPerKit (optional): a description that
//       names another number of daughter boards is refused before anything is opened;
//   static constexpr std::uint16_t vendorId, productId and std::uint8_t chipSetId
//       (optional): the USB ids the place must have before it is opened, and the
//       chip-set id the opened board's daughter board must answer.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "boards/common/FpgaInterface.hpp"
#include "boards/common/Fx3LinkBoard.hpp"
#include "device/DeviceInfo.hpp"
#include "fxtree/FxTreeDevice.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/SnakeCase.hpp"
#include "tolvane/PacketDispatcher.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace motherBoard {

// The part of every mother board that does not depend on its daughter boards: the FX3
// board and its link, and the FX3 firmware's flash and FPGA requests.
class MotherBoardBase : public board::FpgaInterface, public boards::common::Fx3LinkBoard {
public:
    void programFpga(const std::vector<std::uint8_t>& bitstream) override;
    void resetFpga() override;
    void writeFlash(const std::vector<std::uint8_t>& data, int address);
    std::vector<std::uint8_t> readFlash(int length, int address);
    void eraseFlash(int sector);
    void programFpgaFromFlash(int first, int second);

protected:
    // Opens the board the description names and builds its link, not started.
    explicit MotherBoardBase(const device::DeviceInfo& info) : Fx3LinkBoard(info) {}

    // Runs a daughter board's power-down for teardown: a failure is logged, never thrown.
    static void powerDownQuietly(const std::function<void()>& powerDown) noexcept;
};

namespace detail {
// The description, or std::invalid_argument when it names another number of daughter
// boards than a kit of this kind has.
const device::DeviceInfo& checkDaughterBoardCount(const device::DeviceInfo& info, unsigned expected,
                                                  const std::string& kind);
} // namespace detail

template <class D>
class MotherBoard : public MotherBoardBase {
public:
    explicit MotherBoard(const device::DeviceInfo& info) : MotherBoardBase(checked(info))
    {
        try {
            if constexpr (requires { D::chipSetId; })
                boards::common::checkChipSetId(fx3(), D::chipSetId, info, std::string(kestrum::registeredName<D>()));
            for (unsigned id = 0; id < info.daughter_board_num; ++id)
                daughterBoards_.push_back(std::make_unique<D>(static_cast<std::uint8_t>(id), outgoingQueue()));
            for (auto& board : daughterBoards_) board->routes(dispatcher());
            // From here on the queued packets leave in order.
            startReaderWriter();
            for (auto& board : daughterBoards_) {
                board->powerUp();
                ++poweredUp_;
            }
            // Opened means every packet of the power-up reached the board: one unplugged
            // on the way fails the open.
            requireOpeningDelivered();
        } catch (...) {
            tearDown();
            throw;
        }
    }

    // The link stops before the first daughter board goes: nothing is dispatched into
    // a board that is being destroyed.
    ~MotherBoard() override { tearDown(); }

    // std::runtime_error "Daughter board id exceeds the limit." past the mounted boards.
    D& getDaughterBoard(std::uint8_t id)
    {
        if (id >= daughterBoards_.size()) throw std::runtime_error("Daughter board id exceeds the limit.");
        return *daughterBoards_[id];
    }
    std::size_t daughterBoardCount() const { return daughterBoards_.size(); }

private:
    static const device::DeviceInfo& checked(const device::DeviceInfo& info)
    {
        if constexpr (requires { D::vendorId; D::productId; })
            boards::common::checkUsbIds(info, D::vendorId, D::productId, std::string(kestrum::registeredName<D>()));
        if constexpr (requires { D::daughterBoardsPerKit; })
            return detail::checkDaughterBoardCount(info, D::daughterBoardsPerKit,
                                                   std::string(kestrum::registeredName<D>()));
        else return info;
    }

    void tearDown() noexcept
    {
        while (poweredUp_ > 0) {
            --poweredUp_;
            powerDownQuietly([&] { daughterBoards_[poweredUp_]->powerDown(); });
        }
        stopLinkQuietly();
        while (!daughterBoards_.empty()) daughterBoards_.pop_back(); // last first
    }

    std::vector<std::unique_ptr<D>> daughterBoards_;
    std::size_t poweredUp_ = 0;
};

} // namespace motherBoard

// Served tables of every mother board: the row order is the call index on the wire.
KESTRUM_TEMPLATE_MEMBERS(class D, motherBoard::MotherBoard<D>, (), ());
KESTRUM_TEMPLATE_FUNCTIONS(class D, motherBoard::MotherBoard<D>,
                           KESTRUM_NAMED_WAITING_FUNCTION("program_fpga", programFpga, "bitstream"),
                           KESTRUM_NAMED_WAITING_FUNCTION("reset_fpga", resetFpga),
                           KESTRUM_NAMED_WAITING_FUNCTION("write_flash", writeFlash, "data", "address")
                               .documented("Writes data into the board's SPI flash at address."),
                           KESTRUM_NAMED_WAITING_FUNCTION("read_flash", readFlash, "length", "address")
                               .documented("Reads length bytes of the board's SPI flash from address."),
                           KESTRUM_NAMED_WAITING_FUNCTION("erase_flash", eraseFlash, "sector")
                               .documented("Erases this sector of the board's SPI flash."),
                           KESTRUM_NAMED_WAITING_FUNCTION("read_tolvane_endpoint", readTolvaneEndpoint, "blocks")
                               .documented("Reads blocks x 1024 bytes from the board's link endpoint in one "
                                           "transfer."),
                           KESTRUM_NAMED_WAITING_FUNCTION("write_tolvane_endpoint", writeTolvaneEndpoint, "bytes"),
                           KESTRUM_NAMED_WAITING_FUNCTION("program_fpga_from_flash", programFpgaFromFlash, "first",
                                                          "second"),
                           KESTRUM_NAMED_FUNCTION("start_reader_writer", startReaderWriter)
                               .documented("Starts the board's link thread, which reads and writes the board from "
                                           "then on; a running link stays running."),
                           KESTRUM_NAMED_WAITING_FUNCTION("stop_reader_writer", stopReaderWriter)
                               .documented("Stops the board's link thread; what is queued waits until it starts "
                                           "again."),
                           KESTRUM_NAMED_WAITING_FUNCTION("read_write", readWrite)
                               .documented("One read and write turn of the link on this thread, for a link whose "
                                           "thread is stopped."),
                           KESTRUM_NAMED_FUNCTION("get_daughter_board", getDaughterBoard, "slot")
                               .documented("The daughter board in this slot (0 for the first): its chip, supply "
                                           "rails and power readings."),
                           KESTRUM_NAMED_FUNCTION("get_link_statistics", getLinkStatistics)
                               .documented("What the board's link sent, lost and failed to write, as a "
                                           "LinkStatistics record."));

// "motherBoard::MotherBoard_" and the daughter board's registered name, snake-cased.
template <class D>
struct kestrum::RegisterImplementation<motherBoard::MotherBoard<D>> {
    static std::string registerName()
    {
        return "motherBoard::MotherBoard_" + kestrum::snakeCase(kestrum::registeredName<D>());
    }
};
