/*
 * Serialises packets byte by byte, so the host's byte order never matters, and moves data over a
 * socket by looping until the full count has passed or a call fails.
 */
#include "ostrel/server/rcon_packet.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace ostrel::rcon_wire {

void put_i32(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

std::int32_t get_i32(const char* p) {
    std::uint32_t u = 0;
    // Without the unsigned cast, a byte of 0x80 or more would sign-extend and overwrite the higher
    // bytes already gathered.
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<std::int32_t>(u);
}

std::string packet(std::int32_t id, std::int32_t type, std::string_view body) {
    std::string out;
    out.reserve(body.size() + 14);
    // The length field leaves itself out: a 4-byte body gives 4 + 4 + 4 + 2 = 14, in a packet of
    // 18 bytes.
    put_i32(out, static_cast<std::int32_t>(body.size() + 10));
    put_i32(out, id);
    put_i32(out, type);
    out.append(body);
    out.append(2, '\0');
    return out;
}

int recv_exact(int fd, char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buf + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) return -1;
        got += static_cast<std::size_t>(r);
    }
    return 0;
}

int send_all(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t r = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            // Part of the data may already be out, and the count is not reported, so a caller
            // cannot resume the packet.
            return errno;
        }
        if (r == 0) return EPIPE;  // nothing taken: the connection is gone
        sent += static_cast<std::size_t>(r);
    }
    return 0;
}

}  // namespace ostrel::rcon_wire
