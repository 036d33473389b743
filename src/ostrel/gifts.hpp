#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// One gift event as the engine sees it, whatever its source (TikTok LIVE or the simulator).
struct GiftInput {
    std::string msg_id;       // TikTok's message id; empty when the event carries none
    std::string user_id;      // the sender's TikTok user id
    std::string nickname;     // the sender's display name; becomes the jobs' viewer
    std::int64_t gift_id = 0;
    std::string gift_name;
    std::int64_t repeat_count = 0;  // running count in a streak, else the number of gifts
    bool repeat_end = false;        // true on the event that ends a streak
    bool streakable = false;
    std::int64_t group_id = 0;      // TikTok's combo group; part of the streak key
};

}  // namespace ostrel
