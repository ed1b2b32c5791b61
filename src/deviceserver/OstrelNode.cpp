/*
 * Sets up the device-server node by putting a DeviceController into its store, then forwards each
 * board-specific row to DirectOpeners under a fixed row name. Both constructors end in
 * insertController, so the controller is there before any open row can add a board. A row for
 * which no family has filed an opener or ids throws std::runtime_error.
 */
#include "deviceserver/OstrelNode.hpp"

#include <memory>

#include "deviceserver/DeviceController.hpp"
#include "deviceserver/DirectOpeners.hpp"
#include "kestrum/node/Store.hpp"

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
    // The dispatcher goes before the store: the controller never reads a dispatcher that is gone.
    kestrum::Dispatcher& node = dispatcher();
    // The lambda holds the dispatcher by reference and asks it on every call, so getRefusedWrites
    // gives the current count.
    store().insert("DeviceController", std::make_unique<device::DeviceController>(
                                           store(), [&node] { return node.refusedWrites(); }));
}

// The boards behind these rows belong to families that file their ids and openers
// themselves.
std::pair<std::uint16_t, std::uint16_t> OstrelNode::getCorvex2DevBoardVidAndPid()
{
    return device::DirectOpeners::usbIds("get_corvex2_dev_board_vid_and_pid", "the corvex2 dev board");
}

std::pair<std::uint16_t, std::uint16_t> OstrelNode::getCorvex2StackVidAndPid()
{
    return device::DirectOpeners::usbIds("get_corvex2_stack_vid_and_pid", "the corvex2 stack");
}

void OstrelNode::openCorvex2DevBoard(std::uint32_t busNumber, std::uint32_t deviceAddress)
{
    // The argument types select the opener's signature: one filed with std::int32_t parameters
    // would not match these std::uint32_t values, and open would throw std::logic_error.
    device::DirectOpeners::open("open_corvex2_dev_board", "the corvex2 dev board", store(), busNumber, deviceAddress);
}

void OstrelNode::openCorvex2Stack(std::uint32_t busNumber, std::uint32_t deviceAddress, std::uint32_t numberOfChips)
{
    device::DirectOpeners::open("open_corvex2_stack", "the corvex2 stack", store(), busNumber, deviceAddress,
                                numberOfChips);
}

void OstrelNode::openMirelTestboard(std::int32_t busNumber, std::int32_t deviceAddress)
{
    // Signed here, unlike the corvex2 rows, so the filed opener must take two std::int32_t.
    device::DirectOpeners::open("open_mirel_testboard", "the mirel test board", store(), busNumber, deviceAddress);
}

void OstrelNode::openDevKit()
{
    device::DirectOpeners::open("open_dev_kit", "the mirel dev kit", store());
}
