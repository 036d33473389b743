#pragma once

// What one try of a paid action came to, read from the server's reply. Every action a gift can
// trigger returns one; the item pass, the boss pass and the mode controllers settle the job by it.
//
//   delivered  the reply holds the action's own success words
//   refused    the server will never take it as sent (the game's failure text, a plugin's refusal):
//              the job is set aside at once with these words
//   waiting    a cause that can change (no player, a chunk loading, a cool-down): tried again
//              later, the reason shown in the status views
//   unclear    any other reply (empty, unknown words): tried again, but only UNCLEAR_TRIES times
//
// There is no conversion to bool: a call site has to ask which one it got, so a refusal cannot pass
// as "not yet", and [[nodiscard]] keeps a result from being dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ostrel {

class [[nodiscard]] Outcome {
public:
    enum class Kind { delivered, refused, waiting, unclear };

    // What a result holder starts with before a try has run (an awaitable's slot): never delivered.
    Outcome() : Outcome(Kind::unclear, "no reply") {}

    static Outcome delivered() { return Outcome(Kind::delivered, {}); }
    static Outcome refused(std::string words) { return Outcome(Kind::refused, std::move(words)); }
    static Outcome waiting(std::string reason) { return Outcome(Kind::waiting, std::move(reason)); }
    // `reply` as the server gave it; an empty reply is named as such.
    static Outcome unclear(std::string reply) {
        return Outcome(Kind::unclear, reply.empty() ? std::string("an empty reply") : std::move(reply));
    }

    Kind kind() const { return kind_; }
    bool is(Kind k) const { return kind_ == k; }
    // The refusal's words, the wait's reason or the unclear reply; empty when delivered.
    const std::string& reason() const { return reason_; }
    bool operator==(const Outcome&) const = default;

private:
    Outcome(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
    Kind kind_;
    std::string reason_;
};

// How many unclear replies in a row a job gets before it is set aside with the last one.
inline constexpr int UNCLEAR_TRIES = 5;

// Whether the tries of one thing that is no queued job (a countdown's RESET, keyed by its serial)
// go on after a try came to `got`: none while they may (delivered, a wait, an unclear reply before
// the bound); otherwise the reason they end with (a refusal's words, or the bound's text with the
// last reply). A new key starts the count afresh.
class TryBound {
public:
    std::optional<std::string> ends(std::uint64_t key, const Outcome& got) {
        if (key != key_) {
            key_ = key;
            tries_ = 0;
        }
        if (got.is(Outcome::Kind::refused)) return got.reason();
        if (!got.is(Outcome::Kind::unclear)) {
            tries_ = 0;
            return std::nullopt;
        }
        if (++tries_ < UNCLEAR_TRIES) return std::nullopt;
        return "no confirmation after " + std::to_string(UNCLEAR_TRIES) + " tries; the game said: " + got.reason();
    }

private:
    std::uint64_t key_ = 0;
    int tries_ = 0;
};

}  // namespace ostrel
