#pragma once

// The base of the program's own errors whose text is written for the user (the streamer): a
// configuration problem, a refused RCON login, an unusable sound file, a failed installation step.
// The window shows such a text as it is; every other exception is only logged.

#include <exception>
#include <stdexcept>
#include <string>

namespace ostrel {

class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure's own text, as the streamer reads it (a time-out's is "no answer within 10 s");
// "unknown error" for one that carries none, "" for no failure.
std::string error_message(const std::exception_ptr& e);

}  // namespace ostrel
