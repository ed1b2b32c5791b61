#pragma once
// The node of the device-server process: a server node whose store starts with the
// device controller ("DeviceController", object 0), through which clients list, open
// and close the registered board types. The open rows run the openers that families
// file (deviceserver/DirectOpeners.hpp), the id rows answer the ids they file, and both
// refuse when this build has none. Python makes it and calls its methods on the Python
// thread; clients reach what it holds through the store.
#include <cstdint>
#include <string>
#include <utility>

#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/meta/Meta.hpp"

class OstrelNode : public kestrum::ServerNode {
public:
    // Binds the PUB socket on senderEndpoint and the PULL socket on receiverEndpoint
    // (a port given as "*" is chosen by the system; the endpoints report it).
    OstrelNode(const std::string& senderEndpoint, const std::string& receiverEndpoint, std::uint64_t nodeId);
    OstrelNode(const std::string& senderEndpoint, const std::string& receiverEndpoint, std::uint64_t nodeId,
               const kestrum::NodeSettings& settings);

    // USB vendor and product ids of the corvex2 dev board and of the corvex2 stack, as
    // their family files them.
    std::pair<std::uint16_t, std::uint16_t> getCorvex2DevBoardVidAndPid();
    void openCorvex2DevBoard(std::uint32_t busNumber, std::uint32_t deviceAddress);
    std::pair<std::uint16_t, std::uint16_t> getCorvex2StackVidAndPid();
    void openCorvex2Stack(std::uint32_t busNumber, std::uint32_t deviceAddress, std::uint32_t numberOfChips);
    void openMirelTestboard(std::int32_t busNumber, std::int32_t deviceAddress);
    // Opens the mirel dev kit as "MirelDevKit".
    void openDevKit();

private:
    void insertController();
};

KESTRUM_MEMBERS(OstrelNode, "OstrelNode", (),
                (kestrum::Constructor<std::string, std::string, std::uint64_t>{"sender_endpoint", "receiver_endpoint",
                                                                               "nodeID"}
                     .documented("The device server of this program, node nodeID: binds its PUB socket at "
                                 "sender_endpoint and its PULL socket at receiver_endpoint ('tcp://127.0.0.1:*' lets "
                                 "the system choose free ports) and serves its store, the DeviceController first, "
                                 "until it is gone.")));
// Call indices are row positions. The endpoints come last: a server started on ports of
// the system's choice tells its clients where it is.
KESTRUM_FUNCTIONS(OstrelNode,
                  KESTRUM_NAMED_FUNCTION("get_corvex2_dev_board_vid_and_pid", getCorvex2DevBoardVidAndPid)
                      .documented("The corvex2 dev board's USB vendor and product ids, a tuple."),
                  KESTRUM_NAMED_WAITING_FUNCTION("open_corvex2_dev_board", openCorvex2DevBoard, "bus_number",
                                                 "device_address")
                      .documented("Opens the corvex2 dev board at this USB bus number and device address and serves "
                                  "it until the node closes."),
                  KESTRUM_NAMED_FUNCTION("get_corvex2_stack_vid_and_pid", getCorvex2StackVidAndPid),
                  KESTRUM_NAMED_WAITING_FUNCTION("open_corvex2_stack", openCorvex2Stack, "bus_number",
                                                 "device_address", "number_of_chips")
                      .documented("Opens the corvex2 stack of number_of_chips chips (1 to 4) at this USB bus number "
                                  "and device address and serves it until the node closes."),
                  KESTRUM_NAMED_WAITING_FUNCTION("open_mirel_testboard", openMirelTestboard, "bus_number",
                                                 "device_address")
                      .documented("Opens the mirel test board (an Opal Kelly module) at this USB bus number and "
                                  "device address and serves it until the node closes."),
                  KESTRUM_NAMED_WAITING_FUNCTION("open_dev_kit", openDevKit)
                      .documented("Opens the mirel dev kit on USB and serves it as 'MirelDevKit' until the node "
                                  "closes."),
                  KESTRUM_NAMED_FUNCTION("sender_endpoint", senderEndpoint)
                      .documented("The endpoint the node's PUB socket is bound to (a '*' port resolved): a client's "
                                  "second argument to setup_local_node."),
                  KESTRUM_NAMED_FUNCTION("receiver_endpoint", receiverEndpoint)
                      .documented("The endpoint the node's PULL socket is bound to (a '*' port resolved): a client's "
                                  "first argument to setup_local_node."));
