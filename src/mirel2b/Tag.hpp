#pragma once
// The mirel2b chip among the CNN chips: the tag of the records it shares with its
// siblings (chip/cnn), which names where they are registered and spelled.
namespace mirel2b {

struct Tag {
    static constexpr const char* eventScope = "mirel2b::event";
};

} // namespace mirel2b
