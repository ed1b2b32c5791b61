/*
 * Ties a monitor module to its channel and sends register writes, checking delivery under the
 * calling row's name.
 */
#include "tolvane/modules/MonitorModule.hpp"

namespace tolvane::modules {

MonitorModule::MonitorModule(int moduleId, PacketQueue& outgoing) : channel_(moduleId, outgoing) {}

void MonitorModule::sendConfig(std::uint16_t address, std::uint16_t value, kestrum::RowName row)
{
    channel_.requireDelivered(channel_.sendRegisterWrite(address, value), row);
}

} // namespace tolvane::modules
