/*
 * Runs a small RCON server on a loopback port, so that a test can decide each answer. One
 * background thread accepts a connection, reads packets from it, records them and sends back what
 * the script returns, and it accepts the next connection only when the current one has ended. The
 * mutex guards the state shared with the test's thread: the recorded packets, the connection
 * count, the stop flag and the open socket. The destructor sets that flag and shuts both sockets
 * down before it joins the thread.
 */
#include "scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace ostrel::testing {

namespace {

void put_i32(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

// Going through unsigned char keeps a byte of 0x80 or more from sign-extending over the others.
// Bytes 0A 00 00 00 give 10.
std::int32_t get_i32(const char* p) {
    std::uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<std::int32_t>(u);
}

bool read_exact(int fd, char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buf + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a closed connection into a false return; otherwise SIGPIPE could
// end the test process.
bool write_all(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t r = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the system choose a free port, and getsockname then reads it back.
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("scripted server cannot listen");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
        if (conn_fd_ >= 0) ::shutdown(conn_fd_, SHUT_RDWR);
    }
    ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
    thread_.join();
    ::close(listen_fd_);
}

std::vector<RawPacket> ScriptedServer::received() const {
    std::lock_guard lk(mu_);
    return received_;
}

std::vector<RawPacket> ScriptedServer::commands() const {
    std::vector<RawPacket> out;
    for (auto& p : received())
        if (p.type == 2) out.push_back(p);
    return out;
}

int ScriptedServer::connections() const {
    std::lock_guard lk(mu_);
    return connections_;
}

std::string ScriptedServer::packet(std::int32_t id, std::int32_t type, std::string_view body,
                                   std::string_view trailer) {
    std::string out;
    // The length leaves out its own four bytes: a 2-byte body and a 2-byte trailer give 2 + 8 + 2
    // = 12.
    put_i32(out, static_cast<std::int32_t>(body.size() + 8 + trailer.size()));
    put_i32(out, id);
    put_i32(out, type);
    out.append(body);
    out.append(trailer);
    return out;
}

std::string ScriptedServer::length_field(std::int32_t length) {
    std::string out;
    put_i32(out, length);
    return out;
}

void ScriptedServer::run() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        int conn;
        {
            std::lock_guard lk(mu_);
            // A connection accepted while the destructor runs is closed here, since the destructor
            // saw no conn_fd_ to shut down.
            if (stopping_ || fd < 0) {
                if (fd >= 0) ::close(fd);
                return;
            }
            conn_fd_ = fd;
            conn = connections_++;
        }
        for (;;) {
            char head[4];
            if (!read_exact(fd, head, 4)) break;
            RawPacket p;
            p.conn = conn;
            p.length = get_i32(head);
            if (p.length < 10 || p.length > 4096) break;
            std::string data(static_cast<std::size_t>(p.length), '\0');
            if (!read_exact(fd, data.data(), data.size())) break;
            p.id = get_i32(data.data());
            p.type = get_i32(data.data() + 4);
            // Id and type take 8 bytes and the ending 2, so length 14 leaves a 4-byte body.
            p.body = data.substr(8, data.size() - 10);
            {
                std::lock_guard lk(mu_);
                received_.push_back(p);
            }
            const std::optional<std::string> answer = script_(p);
            if (!answer || !write_all(fd, *answer)) break;
        }
        // Closing and resetting under one lock keeps the destructor from shutting down a
        // descriptor number that is already closed.
        std::lock_guard lk(mu_);
        ::close(fd);
        conn_fd_ = -1;
    }
}

}  // namespace ostrel::testing
