#pragma once

// The base of the program's own errors whose text is written for the user (the streamer): a
// configuration problem, a refused RCON login, an unusable sound file, a failed installation step.
// The window shows such a text as it is; every other exception is only logged.

#include <stdexcept>

namespace ostrel {

class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ostrel
