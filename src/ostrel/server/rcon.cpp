#include "ostrel/server/rcon.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include "ostrel/server/rcon_packet.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel {

namespace {

const log::Logger rcon_log("rcon");

[[noreturn]] void throw_errno(int err) { throw std::system_error(err, std::generic_category()); }

// A parsed loopback literal, ready for connect().
struct Address {
    int family = AF_UNSPEC;
    sockaddr_storage storage{};
    socklen_t size = 0;
};

// Parses an IP literal strictly (inet_pton: four decimal parts without leading zeros, or IPv6
// text form); no name look-up. Returns false for anything else.
bool parse_literal(std::string_view host, int port, Address& out) {
    if (host.find('\0') != std::string_view::npos) return false;
    const std::string text(host);
    in_addr a4{};
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&out.storage);
        sa->sin_family = AF_INET;
        sa->sin_addr = a4;
        sa->sin_port = htons(static_cast<std::uint16_t>(port));
        out.family = AF_INET;
        out.size = sizeof(sockaddr_in);
        return true;
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&out.storage);
        sa->sin6_family = AF_INET6;
        sa->sin6_addr = a6;
        sa->sin6_port = htons(static_cast<std::uint16_t>(port));
        out.family = AF_INET6;
        out.size = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

bool is_loopback(const Address& a) {
    if (a.family == AF_INET) {
        const auto* sa = reinterpret_cast<const sockaddr_in*>(&a.storage);
        return (ntohl(sa->sin_addr.s_addr) >> 24) == 127;
    }
    if (a.family == AF_INET6) {
        const auto* sa = reinterpret_cast<const sockaddr_in6*>(&a.storage);
        if (IN6_IS_ADDR_LOOPBACK(&sa->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&sa->sin6_addr) && sa->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

bool is_localhost_name(std::string_view host) {
    static constexpr std::string_view name = "localhost";
    if (host.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = host[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

// Opens a TCP connection with `timeout` seconds for the connect and for every later send and
// receive. Throws std::system_error; leaves nothing open on failure.
int open_connection(const Address& addr, double timeout) {
    int fd = ::socket(addr.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw_errno(errno);
    try {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr.storage), addr.size) != 0) {
            if (errno != EINPROGRESS) throw_errno(errno);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
            for (;;) {
                const auto left =
                    std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) throw_errno(ETIMEDOUT);
                pollfd p{fd, POLLOUT, 0};
                const int r = ::poll(&p, 1, static_cast<int>(std::ceil(left.count())));
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) throw_errno(errno);
                if (r == 0) continue;  // re-checks the deadline
                break;
            }
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) throw_errno(errno);
            if (err != 0) throw_errno(err);
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw_errno(errno);
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(timeout);
        tv.tv_usec = static_cast<suseconds_t>((timeout - static_cast<double>(tv.tv_sec)) * 1e6);
        if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // zero would mean "wait forever"
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
            throw_errno(errno);
        // Requests are small and each waits for its reply: never hold one back for coalescing.
        const int one = 1;
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) throw_errno(errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

}  // namespace

RconError::RconError(const std::string& message, std::exception_ptr cause)
    : UserError(message), cause_(std::move(cause)) {}

void assert_loopback(std::string_view host) {
    if (is_localhost_name(host)) return;
    Address addr;
    if (parse_literal(host, 0, addr) && is_loopback(addr)) return;
    throw RconError("Refusing non-localhost RCON host " + py::repr(py::Value(host)) +
                    "; only 127.0.0.1/localhost is allowed");
}

RconClient::RconClient(std::string_view host, int port, std::string password, double timeout)
    : port_(port), password_(std::move(password)), timeout_(timeout) {
    assert_loopback(host);
    host_ = is_localhost_name(host) ? std::string("127.0.0.1") : std::string(host);
    // A zero, negative or NaN time-out would make a receive wait forever.
    if (!(timeout > 0.0) || !std::isfinite(timeout))
        throw std::invalid_argument("RCON time-out must be a positive number of seconds");
}

RconClient::RconClient(std::string_view host, int port, std::string password, double timeout,
                       std::function<std::string()> owner_check)
    : RconClient(host, port, std::move(password), timeout) {
    owner_check_ = std::move(owner_check);
    open_check_ = owner_check_;
}

RconClient::RconClient(std::string_view host, int port, std::string password, double timeout,
                       std::function<std::string()> owner_check, std::function<std::string()> open_check)
    : RconClient(host, port, std::move(password), timeout) {
    owner_check_ = std::move(owner_check);
    open_check_ = std::move(open_check);
}

RconClient::~RconClient() {
    const int fd = sock_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

std::string RconClient::repr() const { return "RconClient(" + host_ + ":" + std::to_string(port_) + ")"; }

void RconClient::set_next_id_for_tests(std::int32_t id) {
    std::lock_guard lk(lock_);
    next_id_ = id;
}

void RconClient::connect() {
    std::lock_guard lk(lock_);
    connect_locked();
}

void RconClient::close() {
    std::lock_guard lk(lock_);
    close_locked();
}

void RconClient::close_locked() noexcept {
    const int fd = sock_.exchange(-1);
    if (fd >= 0) ::close(fd);  // an error of close leaves nothing to do
}

void RconClient::connect_locked() {
    close_locked();
    // Whose server answers is asked before the socket opens: the login itself would hand the
    // password to another program's server.
    if (owner_check_)
        if (std::string why = owner_check_(); !why.empty()) throw NotOurServer(why);
    Address addr;
    if (port_ < 0 || port_ > 65535) throw_errno(EINVAL);
    if (!parse_literal(host_, port_, addr)) throw_errno(EINVAL);  // host_ passed assert_loopback
    sock_.store(open_connection(addr, timeout_));
    try {
        const std::int32_t id = send_packet(SERVERDATA_AUTH, password_);
        const Deadline deadline = reply_deadline();
        for (int i = 0; i < 3; ++i) {
            const Packet p = recv_packet(deadline);
            if (p.type != SERVERDATA_EXECCOMMAND) continue;
            if (p.id == -1) throw RconAuthError("RCON password rejected by server");
            if (p.id == id) return;
        }
        throw RconError("No auth response from server");
    } catch (...) {
        close_locked();
        throw;
    }
}

std::int32_t RconClient::send_packet(std::int32_t type, std::string_view body) {
    const std::int32_t id = next_id_;
    next_id_ = static_cast<std::int32_t>(id % RCON_MAX_ID) + 1;
    if (body.size() > RCON_MAX_BODY) throw RconError("Command too long for RCON");

    // The whole packet goes out in one send call: length, id, type, body, two zero bytes.
    const int err = rcon_wire::send_all(sock_.load(), rcon_wire::packet(id, type, body));
    if (err == EAGAIN || err == EWOULDBLOCK) throw_errno(ETIMEDOUT);
    if (err != 0) throw_errno(err);
    return id;
}

std::string RconClient::recv_exact(std::size_t n, Deadline deadline) {
    std::string buf(n, '\0');
    const int fd = sock_.load();
    std::size_t got = 0;
    // Each wait is what is left of the reply's time, so neither a trickle of bytes nor a stream of
    // other packets holds the connection past it.
    while (got < n) {
        const std::chrono::duration<double, std::milli> left = deadline - std::chrono::steady_clock::now();
        if (left.count() <= 0) throw_errno(ETIMEDOUT);
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::ceil(left.count())));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw_errno(errno);
        if (r == 0) continue;  // re-checks the deadline
        const ssize_t k = ::recv(fd, buf.data() + got, n - got, MSG_DONTWAIT);
        if (k == 0) throw RconError("RCON connection closed by server");
        if (k < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throw_errno(errno);
        }
        got += static_cast<std::size_t>(k);
    }
    return buf;
}

RconClient::Deadline RconClient::reply_deadline() const {
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(timeout_));
}

RconClient::Packet RconClient::recv_packet(Deadline deadline) {
    const std::int32_t length = rcon_wire::get_i32(recv_exact(4, deadline).data());
    if (length < RCON_MIN_LENGTH || length > RCON_MAX_LENGTH)
        throw RconError("Bad RCON packet length " + std::to_string(length));
    const std::string data = recv_exact(static_cast<std::size_t>(length), deadline);
    Packet p;
    p.id = rcon_wire::get_i32(data.data());
    p.type = rcon_wire::get_i32(data.data() + 4);
    // The two trailing bytes are dropped unread.
    p.body = decode_utf8_replacing(std::string_view(data).substr(8, data.size() - 10));
    return p;
}

bool RconClient::peer_closed() const noexcept {
    char byte;
    const ssize_t n = ::recv(sock_.load(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

std::string RconClient::command(std::string_view cmd, bool retry) {
    std::lock_guard lk(lock_);
    for (int attempt = 1;; ++attempt) {
        std::string error;
        std::exception_ptr cause;
        bool on_wire = false;  // from here on the server may run it: never sent again
        try {
            // A connection the server closed meanwhile (a restart, an idle cut) is replaced before
            // the command goes out, not found closed after it.
            if (sock_.load() >= 0 && peer_closed()) {
                rcon_log.debug("RCON reconnecting: the server closed the connection");
                close_locked();
            }
            if (sock_.load() < 0) {
                connect_locked();
            } else if (open_check_) {
                // An open connection is asked again: the check looks anew only where what its last
                // verdict rests on changed (another program took the port, the server ended).
                if (std::string why = open_check_(); !why.empty()) {
                    close_locked();
                    throw NotOurServer(why);
                }
            }
            const auto start = std::chrono::steady_clock::now();
            const std::int32_t id = send_packet(SERVERDATA_EXECCOMMAND, cmd);
            on_wire = true;
            // One time-out for the whole reply, however many packets of other ids come before it.
            const Deadline deadline = reply_deadline();
            for (;;) {
                Packet p = recv_packet(deadline);
                if (p.id != id) continue;  // e.g. the further packets of an earlier reply
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - start;
                last_latency_ms_.store(took.count());
                return std::move(p.body);
            }
        } catch (const RconAuthError&) {
            close_locked();
            throw;
        } catch (const NotOurServer&) {
            throw;  // nothing was sent, and a retry would ask the same
        } catch (const RconError& e) {
            error = e.what();
            cause = std::current_exception();
        } catch (const std::system_error& e) {
            error = e.what();
            cause = std::current_exception();
        }
        // A late reply must not meet the next command: the connection goes with the failure.
        close_locked();
        const std::string text = "RCON command failed: " + error;
        if (on_wire) throw RconReplyLost(text, cause);
        if (attempt >= 2 || !retry) throw RconError(text, cause);
        rcon_log.debug("RCON reconnecting after error: %s", error);
    }
}

}  // namespace ostrel
