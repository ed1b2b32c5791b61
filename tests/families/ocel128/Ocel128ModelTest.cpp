// The ocel128 model over a recording device: configurations, batches through its sink,
// direct reads and writes; and the family's named converter.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "chip/ChipSuites.hpp"
#include "ocel128/Ocel128Model.hpp"
#include "ocel128/Ocel128Nodes.hpp"
#include "ocel128/Translation.hpp"

using namespace ocel128::event;
using ocel128::configuration::Ocel128Configuration;

namespace {

class Ocel128ModelTest : public testing::Test {
protected:
    // Declared before the model because members are built in this order and destroyed in reverse:
    // the reference the model borrows stays valid until its destructor has run.
    chiptest::RecordingDevice<ocel128::Family> device;
    ocel128::Ocel128Model model{device}; // borrowed: the device outlives the model
};

} // namespace

TEST_F(Ocel128ModelTest, TheDefaultConfigurationIsOneWriteOfItsTwentyRegisters)
{
    model.applyConfiguration(Ocel128Configuration{});
    const auto writes = device.writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], ocel128ConfigurationToEvent(Ocel128Configuration{}));
    EXPECT_EQ(writes[0].size(), 20u);
}

TEST_F(Ocel128ModelTest, AnInvalidConfigurationRaisesItsReportAndWritesNothing)
{
    Ocel128Configuration c;
    // 9 falls in the gap of the accepted set, between 8 and 12, so a plain upper-bound check would
    // let it through.
    c.dvsLayer.destination = 9;
    try {
        model.applyConfiguration(c);
        FAIL() << "applied";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "destination layer must be in {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13}. Actual: 9\n"
                               "DVS Layer is configured incorrectly.\n");
    }
    EXPECT_TRUE(device.writes().empty());
}

TEST_F(Ocel128ModelTest, BatchesThroughTheSinkReachTheDeviceInOrder)
{
    graph::nodes::BasicSourceNode<InputEvent> producer;
    ASSERT_TRUE(producer.addDestination(model.getSinkNode().getInputChannel()));
    const std::vector<InputEvent> first{KillSensorPixel{1, 2}, WriteRegisterValue{3, 4}};
    const std::vector<InputEvent> second{ReadFilterValue{5, 6}};
    producer.write(first);
    producer.write(second);
    // Batches sent through the sink may still be on their way when write returns, so both are
    // awaited before the comparison.
    ASSERT_TRUE(device.awaitWrites(2));
    // Comparing lists of lists checks the batch borders too: the three events merged into one
    // write would fail.
    EXPECT_EQ(device.writes(), (std::vector<std::vector<InputEvent>>{first, second}));

    std::vector<InputEvent> direct{ReadRegisterValue{7}};
    // Passed as a named, non-const list so that the check below can tell whether write altered it.
    model.write(direct);
    ASSERT_TRUE(device.awaitWrites(3));
    EXPECT_EQ(direct, (std::vector<InputEvent>{ReadRegisterValue{7}})) << "the list is not changed";
    EXPECT_TRUE(model.read().empty());
}

TEST(Ocel128Model, AModelBuiltAndDestroyedAtOnceStopsItsWorker)
{
    chiptest::RecordingDevice<ocel128::Family> device;
    const auto start = std::chrono::steady_clock::now();
    // Each pass destroys the model right after building it; the ten seconds cover all five passes
    // together.
    for (int i = 0; i < 5; ++i) ocel128::Ocel128Model model{device};
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Ocel128Nodes, TheDvsConverterIsBuiltByNameAndDrawsDvsEventsOnly)
{
    using Batch = std::shared_ptr<std::vector<OutputEvent>>;
    using VantorBatch = std::shared_ptr<std::vector<vantor::Event>>;
    const auto node = graph::EventFilterNodeFactory::getInstance().buildEventFilterNode("Ocel128DvsToVantorConverter");
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_NE((dynamic_cast<graph::nodes::FunctionFilter<Batch, VantorBatch>*>(node.get())), nullptr);

    const auto in = std::make_shared<std::vector<OutputEvent>>(std::vector<OutputEvent>{
        DvsEvent{13, true, 100, 50, 7}, RegisterValue{1, 2}, FilterValueCurrent{1, 2, 3}, DvsEvent{2, false, 1, 2, 9}});
    std::vector<vantor::Event> out;
    graph::nodes::detail::appendDvsAsVantor<OutputEvent, DvsEvent>(in, out);
    ASSERT_EQ(out.size(), 2u);
    // Of DvsEvent{13, true, 100, 50, 7} the values 100, 50 and 7 carry over, true becomes the
    // closing 1, and 13 is not kept.
    EXPECT_EQ(out[0], vantor::Event(0, 100, 50, 0, 7, 1));
    EXPECT_EQ(out[1], vantor::Event(0, 1, 2, 0, 9, 0));
}
