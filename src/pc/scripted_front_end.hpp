// A front end that types a fixed list of keys and then ends the input; the
// screen is only looked at afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "pc/pc_machine.hpp"

class scripted_front_end final : public pc_front_end {
public:
    explicit scripted_front_end(std::vector<uint16_t> keys) : keys_(std::move(keys)) {}

    std::optional<uint16_t> wait_key(pc_machine& pc) override;

    size_t keys_used() const { return next_; }
    bool input_ended() const { return ended_; }

private:
    std::vector<uint16_t> keys_;
    size_t next_ = 0;
    bool ended_ = false;  // asked for a key once the list had run out
};
