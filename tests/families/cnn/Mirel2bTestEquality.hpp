#pragma once
// Field-by-field equality of mirel2b's DVS filter records, which have none of their own,
// so that tests (the CNN pair's suites among them) compare whole batches of events.
#include <ostream>

#include "mirel2b/Event.hpp"

namespace mirel2b::event {

inline bool operator==(const FilterDvsEvent& a, const FilterDvsEvent& b)
{
    return a.x == b.x && a.y == b.y && a.p == b.p;
}
inline bool operator==(const FilterValueCurrent& a, const FilterValueCurrent& b) { return a.counterData == b.counterData; }
inline bool operator==(const FilterValuePrevious& a, const FilterValuePrevious& b)
{
    return a.counterData == b.counterData;
}
inline bool operator==(const WriteFilterValue& a, const WriteFilterValue& b)
{
    return a.x == b.x && a.y == b.y && a.data == b.data;
}
inline bool operator==(const ReadFilterValue& a, const ReadFilterValue& b) { return a.x == b.x && a.y == b.y; }

} // namespace mirel2b::event
