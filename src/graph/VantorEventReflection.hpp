#pragma once
// The visualiser's event as a record of its own, so that a program that receives a
// stream holds its events in Python.
#include <cstdint>

#include "kestrum/meta/Meta.hpp"
#include "vantor/Event.hpp"

KESTRUM_MEMBERS(vantor::Event, "vantor::Event",
                (KESTRUM_MEMBER(source), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x), KESTRUM_MEMBER(layer),
                 KESTRUM_MEMBER(timestamp), KESTRUM_MEMBER(feature)),
                (kestrum::Constructor<>{},
                 kestrum::Constructor<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint32_t,
                                      std::uint32_t>{"source", "y", "x", "layer", "timestamp", "feature"}));
