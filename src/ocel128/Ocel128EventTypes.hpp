/*
 * Lists the two event variants and their records once, for the declaration below and the
 * instantiation in the matching source. The first six records are those the codec's encoder takes
 * from an InputEvent; the last four are those its output decoders return inside an OutputEvent.
 */
#pragma once
// The ocel128 event variants and the records they hold, as Python sees them.
#include "kestrum/node/TypeList.hpp"
#include "ocel128/Event.hpp"

// The variants are values and proxies; their records are local classes, in variant order.
#define OCEL128_EVENT_TYPES(X)                                                                         \
    X(both, ocel128::event::InputEvent)                                                                \
    X(both, ocel128::event::OutputEvent)                                                               \
    X(local, ocel128::event::WriteRegisterValue)                                                       \
    X(local, ocel128::event::ReadRegisterValue)                                                        \
    X(local, ocel128::event::KillSensorPixel)                                                          \
    X(local, ocel128::event::ResetSensorPixel)                                                         \
    X(local, ocel128::event::WriteFilterValue)                                                         \
    X(local, ocel128::event::ReadFilterValue)                                                          \
    X(local, ocel128::event::DvsEvent)                                                                 \
    X(local, ocel128::event::FilterValueCurrent)                                                       \
    X(local, ocel128::event::FilterValuePrevious)                                                      \
    X(local, ocel128::event::RegisterValue)

// The list is passed by its name alone, and the macro supplies the X that each row is handed to.
// The matching source passes the same name, so a row added above needs no second entry there.
KESTRUM_DECLARE_TYPES(OCEL128_EVENT_TYPES);
