#include "mirel2/Mirel2Model.hpp"

#include <exception>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "kestrum/Log.hpp"
#include "mirel2/ConfigToEventTranslator.hpp"
#include "mirel2/Validation.hpp"

namespace mirel2 {

namespace {
log4cpp::Category& logger() { return kestrum::classLogger("mirel2::Mirel2Model"); }
} // namespace

Mirel2Model::Mirel2Model(std::unique_ptr<Mirel2DeviceAPIInterface> device) : device(std::move(device))
{
    if (!this->device) throw std::invalid_argument("Mirel2Model: no device");
    worker = std::thread([this] { writeFromSinkReadToSource(); });
}

Mirel2Model::~Mirel2Model()
{
    running.store(false);
    if (worker.joinable()) worker.join();
}

void Mirel2Model::applyConfiguration(const configuration::MirelConfiguration& configuration)
{
    std::ostringstream report;
    if (!configuration::validate(configuration, report)) throw std::runtime_error(report.str());
    device->write(event::mirelConfigurationToEvent(configuration));
}

std::vector<event::OutputEvent> Mirel2Model::read() { return device->read(); }

void Mirel2Model::write(std::vector<event::InputEvent>& events) { device->write(events); }

void Mirel2Model::writeFromSinkReadToSource()
{
    while (running.load()) {
        // One bad batch or word never ends the thread (and with it the process).
        try {
            sinkNode.applyWaiting(inputWait);
            device->write(sinkNode.takeEvents());
            sourceNode.write(device->read());
        } catch (const std::exception& e) {
            failures.fetch_add(1);
            logger().error("worker turn failed: %s", e.what());
        } catch (...) {
            failures.fetch_add(1);
            logger().error("worker turn failed with an exception of unknown type");
        }
        turns.fetch_add(1);
    }
}

} // namespace mirel2
