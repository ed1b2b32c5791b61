#pragma once
// The store of the mirel2b test server, on the configurations of Mirel2bConfigurations.hpp
// (beside the CNN pair's suites).
#include <memory>

#include "Mirel2bConfigurations.hpp"
#include "kestrum/node/Store.hpp"
#include "mirel2b/Configuration.hpp"

namespace fixtures {

// The store of mirel2b-test-server: "configuration" (object 0), the populated
// configuration; "filter" (object 1), a DVS filter {false, 0x1234, (3, 6)}.
inline void populateMirel2bConfigurations(kestrum::Store& store)
{
    using namespace mirel2b::configuration;
    store.insert("configuration", std::make_unique<MirelConfiguration>(populatedMirel2bConfiguration()));
    store.insert("filter", std::make_unique<DvsFilterConfig>(DvsFilterConfig{false, 0x1234, {3, 6}}));
}

} // namespace fixtures
