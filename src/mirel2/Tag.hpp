#pragma once
// The mirel2 chip among the CNN chips: the tag of the records it shares with its
// siblings (chip/cnn), which names where they are registered and spelled.
namespace mirel2 {

struct Tag {
    static constexpr const char* eventScope = "mirel2::event";
};

} // namespace mirel2
