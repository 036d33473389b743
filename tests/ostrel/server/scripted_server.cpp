/*
 * One background thread serves connections in turn: it reads a length-framed packet, records it,
 * asks the script for an answer and writes that back until either side ends the connection. The
 * mutex guards what this thread shares with the test's thread: the record, the connection count,
 * the open descriptor and the stop flag. The destructor shuts the sockets down to wake the thread,
 * then joins it.
 */
#include "scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "free_port.hpp"
#include "ostrel/server/rcon_packet.hpp"

namespace ostrel::testing {

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
    listen_fd_ = loopback_socket(0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("scripted server cannot listen");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
        // run() closes the descriptor and resets conn_fd_ under this same lock, so the number
        // cannot belong to another file here. The shutdown ends a blocked read.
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
    // The length leaves out its own four bytes: body "ok" with the default trailer gives 2 + 8 + 2
    // = 12.
    rcon_wire::put_i32(out, static_cast<std::int32_t>(body.size() + 8 + trailer.size()));
    rcon_wire::put_i32(out, id);
    rcon_wire::put_i32(out, type);
    out.append(body);
    out.append(trailer);
    return out;
}

std::string ScriptedServer::length_field(std::int32_t length) {
    std::string out;
    rcon_wire::put_i32(out, length);
    return out;
}

void ScriptedServer::run() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        int conn;
        {
            std::lock_guard lk(mu_);
            // Checked under the lock that publishes conn_fd_, so a connection accepted during
            // destruction is either shut down there or closed here.
            if (stopping_ || fd < 0) {
                if (fd >= 0) ::close(fd);
                return;
            }
            conn_fd_ = fd;
            conn = connections_++;
        }
        for (;;) {
            char head[4];
            if (rcon_wire::recv_exact(fd, head, 4) != 0) break;
            RawPacket p;
            p.conn = conn;
            p.length = rcon_wire::get_i32(head);
            // Ten bytes are id, type and trailer around an empty body; less would make the
            // subtraction for the body wrap around.
            if (p.length < 10 || p.length > 4096) break;
            std::string data(static_cast<std::size_t>(p.length), '\0');
            if (rcon_wire::recv_exact(fd, data.data(), data.size()) != 0) break;
            p.id = rcon_wire::get_i32(data.data());
            p.type = rcon_wire::get_i32(data.data() + 4);
            p.body = data.substr(8, data.size() - 10);
            {
                std::lock_guard lk(mu_);
                // Recorded before the answer goes out, so a client holding its reply finds the
                // packet in received().
                received_.push_back(p);
            }
            const std::optional<std::string> answer = script_(p);
            if (!answer || rcon_wire::send_all(fd, *answer) != 0) break;
        }
        std::lock_guard lk(mu_);
        ::close(fd);
        conn_fd_ = -1;
    }
}

}  // namespace ostrel::testing
