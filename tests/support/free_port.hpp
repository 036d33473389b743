#pragma once

// Loopback ports for tests. Ports come from below the kernel's ephemeral range, so no outgoing
// connection is handed one meanwhile, and each is reserved for the process's life by a lock on a
// file named after it (the lock goes when the process ends): test programs running side by side
// never pick the same port, as they could with ports the kernel hands out for port 0 and that are
// free again once released.
//
// The reservations live in a folder of the user's own: a folder shared by every user takes the
// first runner's umask, and after a run as root another user could reserve nothing.

#include <filesystem>

namespace ostrel::testing {

// The environment variable that names the reservation folder. The window tests' main sets it
// before it gives each test program a temporary folder of its own, so their reservations stay
// in the one folder that every test program of the user shares.
inline constexpr const char* PORTS_ENV = "VELMORA_TEST_PORTS";

// PORTS_ENV when set, else <temp>/velmora-test-ports-<uid>. Creates nothing.
std::filesystem::path port_folder();

// A free loopback port, reserved for this process's life. Throws std::runtime_error when the
// folder is not a folder of this user's, or when no port could be had.
int free_port();
// The first of `count` free loopback ports in a row, each reserved so: for a program that takes the
// next port when its own is held.
int free_ports(int count);

// A TCP socket bound to 127.0.0.1:port (0: one the system picks), with SO_REUSEADDR; -1 when the
// socket or the bind failed.
int loopback_socket(int port);

}  // namespace ostrel::testing
