// The key-script front end.
#include "pc/scripted_front_end.hpp"

// Hands out the listed keys in order, then returns nullopt and sets ended_.
std::optional<uint16_t> scripted_front_end::wait_key(pc_machine&)
{
    if (next_ == keys_.size()) {
        ended_ = true;
        return std::nullopt;
    }
    return keys_[next_++];
}
