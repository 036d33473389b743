#pragma once

// The RCON wire format and the blocking socket loops both ends of a connection use: the client,
// the simulated game server and the tests' scripted server.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::rcon_wire {

// Little-endian 32-bit fields.
void put_i32(std::string& out, std::int32_t v);
std::int32_t get_i32(const char* p);

// One packet: length, id, type, body and two zero bytes.
std::string packet(std::int32_t id, std::int32_t type, std::string_view body);

// Reads exactly `n` bytes: 0 when they all arrived, -1 when the peer closed the stream first, else
// the errno of the failed receive. EINTR is retried.
int recv_exact(int fd, char* buf, std::size_t n);

// Sends all of `data` (never raising SIGPIPE): 0, or the errno of the failed send. EINTR is retried.
int send_all(int fd, std::string_view data);

}  // namespace ostrel::rcon_wire
