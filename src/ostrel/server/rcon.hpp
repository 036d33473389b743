#pragma once

// A minimal, blocking, thread-safe Source RCON client, as Paper and vanilla Minecraft servers
// speak it. It talks to loopback hosts only: the program never sends RCON over a network.
//
//   RconClient rcon("127.0.0.1", 25575, password);
//   std::string reply = rcon.command("list");   // logs in on first use

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ostrel/util/errors.hpp"

namespace ostrel {

// Packet types.
inline constexpr std::int32_t SERVERDATA_AUTH = 3;
// A command request, and also the type of the server's login answer.
inline constexpr std::int32_t SERVERDATA_EXECCOMMAND = 2;
// A command answer; replies are matched by request id, never by type.
inline constexpr std::int32_t SERVERDATA_RESPONSE_VALUE = 0;

// Longest outgoing body in UTF-8 bytes: the packet is then 1460 bytes with a length field of 1456.
inline constexpr std::size_t RCON_MAX_BODY = 1446;
// Accepted range of an incoming length field (10 is an empty body).
inline constexpr std::int32_t RCON_MIN_LENGTH = 10;
inline constexpr std::int32_t RCON_MAX_LENGTH = 1'000'000;
// Request ids run 1 .. RCON_MAX_ID and then start again at 1 (never 0, never -1).
inline constexpr std::int32_t RCON_MAX_ID = 2'000'000'000;

// Every failure of the client; the message is plain text for the user. A command that failed
// after its retry carries the error of the last attempt as its cause.
class RconError : public UserError {
public:
    explicit RconError(const std::string& message, std::exception_ptr cause = nullptr);
    const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

// The server refused the password.
class RconAuthError : public RconError {
public:
    using RconError::RconError;
};

// The command went out and no reply came back (the connection closed, or the time-out passed): the
// server may have run it. The client never sends such a command again; its caller decides.
class RconReplyLost : public RconError {
public:
    using RconError::RconError;
};

// Raised before a connection is opened: the client's owner check says the server on its port is
// not the one it may talk to (another program's). The text is the check's reason.
class NotOurServer : public RconError {
public:
    using RconError::RconError;
};

// Returns for a loopback host ("localhost" in any letter case, an IPv4 literal in 127.0.0.0/8,
// ::1, or an IPv4-mapped IPv6 literal in 127.0.0.0/8); throws RconError otherwise. Literals are
// parsed strictly (four decimal parts, no leading zeros) and no name is ever looked up.
void assert_loopback(std::string_view host);

class RconClient {
public:
    // Checks the host (throws RconError for a non-loopback host); opens no connection.
    // "localhost" in any letter case is stored as "127.0.0.1". `timeout` (seconds) bounds the
    // connect, every send, and each reply whole (the login's answer, a command's reply with any
    // packets of other ids before it); it must be positive.
    RconClient(std::string_view host, int port, std::string password, double timeout = 5.0);
    // The same with an owner check, asked (under the client's lock) before every connection, the
    // retry's included, and before every command on an open one (there `open_check` where one is
    // given): a reason closes the connection and fails the call with NotOurServer before anything
    // is sent. The
    // program makes its clients of a folder's server through server_ports::client only.
    RconClient(std::string_view host, int port, std::string password, double timeout,
               std::function<std::string()> owner_check);
    // The same, with `open_check` asked before every command on an open connection in place of
    // `owner_check`.
    RconClient(std::string_view host, int port, std::string password, double timeout,
               std::function<std::string()> owner_check, std::function<std::string()> open_check);
    ~RconClient();
    RconClient(const RconClient&) = delete;
    RconClient& operator=(const RconClient&) = delete;

    // Runs one command and returns the reply text (empty when the server answers nothing).
    // Logs in first when there is no connection, and first reconnects when the server has closed
    // the one held. With `retry`, a failure before the command went out (the connection or the
    // login, the send) is followed by one more attempt on a new connection; once the command is
    // on the wire it is never sent again: a reply that does not come raises RconReplyLost.
    // Throws RconAuthError (never retried) or RconError.
    std::string command(std::string_view cmd, bool retry = true);

    // Closes any connection, then connects and logs in. Throws RconAuthError, RconError, or the
    // socket layer's std::system_error (refused, timed out, unreachable) unchanged.
    void connect();

    // Closes the connection; closing a closed client does nothing.
    void close();

    // True while a logged-in connection is held; says nothing of whether the server still answers.
    bool connected() const noexcept { return sock_.load() >= 0; }

    // Duration of the last successful command (send to reply) in milliseconds; 0.0 before.
    double last_latency_ms() const noexcept { return last_latency_ms_.load(); }

    const std::string& host() const noexcept { return host_; }
    int port() const noexcept { return port_; }
    double timeout() const noexcept { return timeout_; }

    // "RconClient(127.0.0.1:25575)", for log lines.
    std::string repr() const;

    // Test-only: the request id the next packet takes.
    void set_next_id_for_tests(std::int32_t id);

private:
    struct Packet {
        std::int32_t id = 0;
        std::int32_t type = 0;
        std::string body;
    };

    // All of these expect lock_ held.
    void connect_locked();
    void close_locked() noexcept;
    std::int32_t send_packet(std::int32_t type, std::string_view body);
    // The time by which a reply must have arrived whole: `timeout` seconds from now.
    using Deadline = std::chrono::steady_clock::time_point;
    Deadline reply_deadline() const;
    // Exactly `n` bytes, or one packet, by `deadline`; past it, std::system_error (timed out).
    std::string recv_exact(std::size_t n, Deadline deadline);
    Packet recv_packet(Deadline deadline);
    // The held connection has been closed by the server (nothing can be read but its end).
    bool peer_closed() const noexcept;

    std::string host_;
    int port_;
    std::string password_;
    double timeout_;
    std::function<std::string()> owner_check_;
    std::function<std::string()> open_check_;  // before a command on an open connection

    std::mutex lock_;
    std::atomic<int> sock_{-1};
    std::int32_t next_id_ = 1;
    std::atomic<double> last_latency_ms_{0.0};
};

}  // namespace ostrel
