/*
 * Runs the suite over four fixture lists, first adding a change rule for string-keyed maps.
 */
#include "BoardFixtureTypes.hpp"
#include "ConformanceSuite.hpp"
#include "FixtureTypes.hpp"

namespace conformance {
// Maps of the fixtures: one more entry.
template <class V>
struct Change<std::map<std::string, V>> {
    static std::map<std::string, V> apply(const std::map<std::string, V>& value)
    {
        auto out = value;
        // The key comes from the size before insertion: an empty map gains "changed0".
        out["changed" + std::to_string(out.size())] = changed(V{});
        return out;
    }
};
} // namespace conformance

KESTRUM_CONFORMANCE(Fixture, FIXTURE_TYPES);
KESTRUM_CONFORMANCE(RowFixture, ROW_FIXTURE_TYPES);
KESTRUM_CONFORMANCE(ServerFixture, SERVER_FIXTURE_TYPES);
KESTRUM_CONFORMANCE(BoardFixture, BOARD_FIXTURE_TYPES);
