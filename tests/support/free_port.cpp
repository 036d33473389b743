/*
 * Reserves runs of loopback ports from 20000 to 31999 by a file lock plus a trial bind.
 * free_ports() draws a random start, locks one file per port in the folder that own_folder() has
 * checked, and asks bindable() whether the port can be bound at this moment. The descriptors of a
 * successful run are left open on purpose, since closing one would drop its lock.
 */
#include "free_port.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::testing {

namespace {

bool bindable(int port) {
    const int fd = loopback_socket(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The reservation folder, made when missing. Another user's folder (or a file) of that name is
// refused by name: files in it could not be opened, and every port would look taken.
std::filesystem::path own_folder() {
    const std::filesystem::path dir = port_folder();
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    // EEXIST is accepted because another test program may have made the folder first. The lstat()
    // below then judges what is there; it does not follow a symlink, so a link fails S_ISDIR.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make the test port folder " + dir.string());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw std::runtime_error("the test port folder " + dir.string() + " is not a folder of this user");
    return dir;
}

}  // namespace

std::filesystem::path port_folder() {
    if (const char* set = std::getenv(PORTS_ENV); set && *set) return set;
    return std::filesystem::temp_directory_path() / ("velmora-test-ports-" + std::to_string(::geteuid()));
}

int free_port() { return free_ports(1); }

int free_ports(int count) {
    static std::mutex mu;
    static std::mt19937 rng{std::random_device{}()};
    std::lock_guard lock(mu);
    const std::filesystem::path dir = own_folder();
    for (int tries = 0; tries < 2000; ++tries) {
        // `count` must be from 1 to 12000. With 3, the start is at most 31997 and the last port
        // 31999.
        const int first = std::uniform_int_distribution<int>(20000, 32000 - count)(rng);
        std::vector<int> held;
        bool all = true;
        for (int port = first; all && port < first + count; ++port) {
            const int fd =
                ::open((dir / std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) held.push_back(fd);
            // The lock comes before the bind, so two programs do not probe one port at once and
            // each find it taken. A flock() belongs to the open file, so a later call in this same
            // process is refused as well.
            all = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && bindable(port);
        }
        if (all) return first;  // the reservations stay open
        for (int fd : held) ::close(fd);
    }
    throw std::runtime_error("no free loopback port for the test");
}

int loopback_socket(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace ostrel::testing
