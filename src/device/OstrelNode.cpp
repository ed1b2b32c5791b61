/*
 * Runs a server node whose store holds a DeviceController from construction on, so clients can
 * reach board handling through it. The static getters tell the USB ids of the corvex2 boards, and
 * the board-specific open methods end in an exception naming the method and the board.
 */
#include "device/OstrelNode.hpp"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "device/DeviceController.hpp"
#include "kestrum/Store.hpp"
#include "usb/LibUSBDevice.hpp"

namespace {
constexpr std::uint16_t Corvex2VendorId = 0x151F;
constexpr std::uint16_t Corvex2DevBoardProductId = 0x012B;
constexpr std::uint16_t Corvex2StackProductId = 0x0130;
constexpr std::uint16_t MirelDevKitVendorId = 0x04B4;
constexpr std::uint16_t MirelDevKitProductId = 0x5BC1;

// Marked noreturn because it always throws; the message starts with the method name the caller
// passes in.
[[noreturn]] void notInThisBuild(const std::string& method, const std::string& board)
{
    throw std::runtime_error(method + ": " + board + " is not supported by this build");
}
} // namespace

OstrelNode::OstrelNode(const std::string& senderEndpoint, const std::string& receiverEndpoint, std::uint64_t nodeId)
    : kestrum::ServerNode(senderEndpoint, receiverEndpoint, nodeId, 100)
{
    insertController();
}

OstrelNode::OstrelNode(const std::string& senderEndpoint, const std::string& receiverEndpoint, std::uint64_t nodeId,
                       const kestrum::NodeSettings& settings)
    : kestrum::ServerNode(senderEndpoint, receiverEndpoint, nodeId, settings)
{
    insertController();
}

void OstrelNode::insertController()
{
    // The controller is an element of the same store it receives by reference, so the boards it
    // opens are stored beside it. Both constructors come through here, after the base class has
    // been built and store() is usable.
    store().insert("DeviceController", std::make_unique<device::DeviceController>(store()));
}

std::pair<std::uint16_t, std::uint16_t> OstrelNode::getCorvex2DevBoardVidAndPid()
{
    return {Corvex2VendorId, Corvex2DevBoardProductId};
}

std::pair<std::uint16_t, std::uint16_t> OstrelNode::getCorvex2StackVidAndPid()
{
    return {Corvex2VendorId, Corvex2StackProductId};
}

// The arguments are unnamed because nothing reads them: the call throws whatever place is given.
// The next two methods behave alike.
void OstrelNode::openCorvex2DevBoard(std::uint32_t, std::uint32_t)
{
    notInThisBuild("open_corvex2_dev_board", "the corvex2 dev board");
}

void OstrelNode::openCorvex2Stack(std::uint32_t, std::uint32_t, std::uint32_t)
{
    notInThisBuild("open_corvex2_stack", "the corvex2 stack");
}

void OstrelNode::openMirelTestboard(std::int32_t, std::int32_t)
{
    notInThisBuild("open_mirel_testboard", "the mirel test board");
}

void OstrelNode::openDevKit()
{
    const auto kits = usb::getDevicesWithVidPid(usb::VendorId(MirelDevKitVendorId), usb::ProductId(MirelDevKitProductId));
    // Exactly one kit must be attached. With none, or with two or more, this prints the message
    // and returns normally; only a single match goes on to the exception below.
    if (kits.size() != 1) {
        std::cout << "Reopening failed to find device\n" << std::flush;
        return;
    }
    notInThisBuild("open_dev_kit", "the mirel dev kit");
}
