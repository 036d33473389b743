#pragma once

// The base of the program's own errors whose text is written for the user (the streamer): a
// configuration problem, a refused RCON login, an unusable sound file, a failed installation step.
// The window shows such a text as it is; every other exception is only logged.
//
// And the last line against exceptions on the program's own threads: an exception that leaves a
// thread's body ends the whole process (std::terminate), so every thread the program starts runs
// its body through run_guarded_thread(), which logs the failure and ends that thread only.
//
//   std::thread([self] { run_guarded_thread(logger, "queue-sync", [&] { self->run(); }); }).detach();

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

namespace log {
class Logger;
}

class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure's own text, as the streamer reads it (a time-out's is "no answer within 10 s");
// "unknown error" for one that carries none, "" for no failure.
std::string error_message(const std::exception_ptr& e);

// The name an error shows under: the class name of the program's own errors (those declared in
// namespace ostrel, such as ConfigError), "Error" for any other exception.
std::string exception_type_name(const std::exception& e);

// "<Type>: <text>" of an exception pointer, as the failure lines show it.
std::string describe_exception(const std::exception_ptr& e);

// Logs ERROR "<what> failed: <Type>: <text>" on `logger`. Never throws.
void report_failure(const log::Logger& logger, std::string_view what, const std::exception_ptr& e) noexcept;

// The body of a thread the program starts: names the thread (`name`), gives it its alternate signal
// stack, runs fn and reports what escapes it under `name` on `logger`; that ends this thread only.
void run_guarded_thread(const log::Logger& logger, const std::string& name,
                        const std::function<void()>& fn) noexcept;

}  // namespace ostrel
