// mirel-kit-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node holding what a mirel dev kit's server holds, on an emulated board in its
// own process:
//   "kit"            (object 0) fixtures::MirelKit: the model and the chip module behind it
//   "output_counter" (object 1) graph::nodes::EventCounterSink<mirel::event::OutputEvent>
//   "input_counter"  (object 2) graph::nodes::EventCounterSink<mirel::event::InputEvent>
//   "input_event"    (object 3) mirel::event::InputEvent, "output_event" (object 4) mirel::event::OutputEvent
// Nothing is wired. Ports may be given as "*"; prints "ready <pub> <pull>" once bound;
// SIGTERM or SIGINT closes it with status 0.
#include <chrono>
#include <memory>
#include <thread>

#include "MirelBoard.hpp"
#include "MirelKitFixtures.hpp"
#include "ServerMain.hpp"
#include "mirel/MirelEventTypes.hpp"
#include "mirel/MirelNodes.hpp"

namespace {

// The chip's records are read when they are complete: at once, or at most 20 s later.
template <class Read>
auto once(Read read, std::uint64_t atLeast)
{
    auto values = read();
    testsupport::eventually([&] { return (values = read()).size() >= atLeast; }, std::chrono::seconds(20));
    return values;
}

class MirelKitOnBoard final : public fixtures::MirelKit {
public:
    mirel::MirelModel& getModel() override { return *road.model; }
    mirelDevKit::TolvaneModule& getIoModule() override { return *road.module; }

    std::vector<std::uint64_t> takeGroupWords(std::uint32_t group, std::uint64_t atLeast) const override
    {
        road.chip->awaitGroupWords(group, atLeast, std::chrono::seconds(20));
        return road.chip->groupWords(group);
    }
    std::vector<std::uint16_t> takeModuleRegisterWrites(std::uint64_t atLeast) const override
    {
        std::vector<std::uint16_t> flat;
        for (const auto& [address, value] : once([this] { return road.chip->moduleRegisterWrites(); }, atLeast)) {
            flat.push_back(address);
            flat.push_back(value);
        }
        return flat;
    }
    std::vector<std::uint16_t> takeChipActions(std::uint64_t atLeast) const override
    {
        return once([this] { return road.chip->actions(); }, atLeast);
    }
    void playSpikes(std::uint32_t count) override
    {
        road.chip->play({mirel::emulated::words::spike(1, 2, 3, 4, 0)}, 0, count, true);
    }

private:
    testsupport::MirelBoard road;
};

} // namespace

int main(int argc, char** argv)
{
    return fixtures::serveUntilSignalled(argc, argv, [](kestrum::Store& store) {
        store.insert("kit", std::unique_ptr<fixtures::MirelKit>(std::make_unique<MirelKitOnBoard>()));
        store.insert("output_counter", std::make_unique<mirel::nodes::Nodes::OutputCounter>());
        store.insert("input_counter", std::make_unique<mirel::nodes::Nodes::InputCounter>());
        store.insert("input_event", std::make_unique<mirel::event::InputEvent>());
        store.insert("output_event", std::make_unique<mirel::event::OutputEvent>());
    });
}
