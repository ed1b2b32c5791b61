#pragma once
// The store of mirel2-test-server, filled in process too by the remote tests. Apart from
// Mirel2Fixtures.hpp: inserting compiles the store's holders and invokers of every
// type, which the units that only need the values should not pay for.
#include <memory>

#include "Mirel2Fixtures.hpp"
#include "kestrum/node/Store.hpp"

namespace fixtures {

// The store of mirel2-test-server: "events" (0), then one value of each variant:
// "input" (1) WriteRegisterValue {1, 2, 3, 0x1234}, "output" (2) Spike {2, 5, 3, 4, 10},
// "measurement" (3) PowerMeasurement {2, 1.5}; then "configuration" (4), the
// populated configuration of Mirel2Fixtures.hpp.
inline void populateMirel2(kestrum::Store& store)
{
    using namespace mirel2::event;
    store.insert("events", std::make_unique<Mirel2Echo>());
    store.insert("input", std::make_unique<InputEvent>(WriteRegisterValue{1, 2, 3, 0x1234}));
    store.insert("output", std::make_unique<OutputEvent>(Spike{2, 5, 3, 4, 10}));
    store.insert("measurement", std::make_unique<Measurement>(PowerMeasurement{2, 1.5}));
    store.insert("configuration",
                 std::make_unique<mirel2::configuration::MirelConfiguration>(populatedMirel2Configuration()));
}

} // namespace fixtures
