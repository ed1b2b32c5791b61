#include "tolvane/modules/MonitorModule.hpp"

#include <stdexcept>

#include "tolvane/Tolvane.hpp"

namespace tolvane::modules {

MonitorModule::MonitorModule(int moduleId, PacketQueue& outgoing, PacketQueue& input)
    : moduleId_(moduleId), outgoing_(outgoing), input_(input)
{
    if (moduleId < 0 || moduleId > maxModuleId) throw std::out_of_range("Bad target ID");
}

void MonitorModule::sendConfig(std::uint16_t address, std::uint16_t value) { sendRegisterPairs({address, value}); }

namespace {
template <class T>
void send(PacketQueue& outgoing, int moduleId, PktFmt format, std::initializer_list<T> values)
{
    auto packet = Tolvane::getRawPacketBuffer(static_cast<std::uint8_t>(moduleId), HdrExtFmt::action, format);
    for (const T value : values) packet->push_back(value, sizeof(T));
    packet->prepToSend();
    outgoing.enqueue(std::move(packet));
}
} // namespace

void MonitorModule::sendRoute(std::initializer_list<std::uint16_t> values)
{
    send(outgoing_, moduleId_, PktFmt::route, values);
}

void MonitorModule::sendRegisterPairs(std::initializer_list<std::uint16_t> values)
{
    send(outgoing_, moduleId_, PktFmt::registerPairs, values);
}

void MonitorModule::sendRawWords(std::initializer_list<std::uint32_t> words)
{
    send(outgoing_, moduleId_, PktFmt::raw, words);
}

} // namespace tolvane::modules
