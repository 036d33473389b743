/*
 * Implements both ends of a one-line exchange over a non-blocking Unix stream socket. The asking
 * end, reached through hold_instance_lock when the lock is taken, runs straight through and waits
 * in poll against deadlines. The serving end never waits: the owner's event loop calls accept_all
 * and read_client, which gather each connection's bytes in clients_ until a newline settles it.
 * Both ends derive the socket path from the configuration path, so they meet without passing it
 * along. listen must follow taking the lock, since it deletes whatever file sits at that path.
 */
#include "ostrel/platform/focus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>

#include "ostrel/platform/instance_lock.hpp"

namespace fs = std::filesystem;

namespace ostrel::platform {

namespace {

constexpr std::string_view FOCUS_REQUEST = "focus\n";
constexpr std::string_view FOCUS_ANSWER = "ok\n";
// A request longer than this is not ours.
constexpr std::size_t MAX_REQUEST = 64;

bool make_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 are refused rather than cut short to another path.
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

// Clamped at zero because poll takes a negative timeout as no limit. Part of a millisecond rounds
// down to 0, so poll then only checks and returns.
int ms_left(std::chrono::steady_clock::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// True also on an error or hang-up, which the caller's next socket call reports. A signal restarts
// the wait with the time that remains, so it can't push back `end`.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point end) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms_left(end));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

fs::path focus_socket_path(const fs::path& cfg_path) {
    return lock_dir() / (instance_name(cfg_path) + ".focus");
}

int hold_instance_lock(const fs::path& cfg_path, const std::function<void(const std::string&, bool)>& tell) {
    try {
        if (acquire_single_instance(cfg_path)) return 0;
        // The result is 3 even when the other window came forward: this process still lacks the
        // lock.
        if (!focus_existing(cfg_path)) tell("The app is already running (check your taskbar).", false);
    } catch (const InstanceLockError& e) {
        tell(e.what(), true);
    }
    return 3;
}

bool focus_existing(const fs::path& cfg_path) {
    sockaddr_un addr{};
    try {
        if (!make_address(focus_socket_path(cfg_path), addr)) return false;
    } catch (const std::exception&) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = false;
    // A single-pass loop, so that a `break` at this level reaches the close below. Breaks in the
    // inner loops leave only those, hence the second check of `sent`.
    do {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (errno != EINPROGRESS && errno != EAGAIN) break;
            if (!wait_for(fd, POLLOUT, end)) break;
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) break;
        }
        std::size_t sent = 0;
        while (sent < FOCUS_REQUEST.size()) {
            const ssize_t n =
                ::send(fd, FOCUS_REQUEST.data() + sent, FOCUS_REQUEST.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!wait_for(fd, POLLOUT, end)) break;
            } else {
                break;
            }
        }
        if (sent < FOCUS_REQUEST.size()) break;
        // A fresh deadline, as the other side answers only after its bring_forward_ has returned.
        end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string answer;
        while (answer.find('\n') == std::string::npos && answer.size() < MAX_REQUEST) {
            if (!wait_for(fd, POLLIN, end)) break;
            char buf[64];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                answer.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        // The whole text must match: an early end of stream or extra bytes after the newline count
        // as no answer.
        ok = answer == FOCUS_ANSWER;
    } while (false);
    ::close(fd);
    return ok;
}

FocusServer::FocusServer(Watcher watcher, std::function<void()> bring_forward)
    : watcher_(std::move(watcher)), bring_forward_(std::move(bring_forward)) {}

FocusServer::~FocusServer() { close(); }

bool FocusServer::listen(const fs::path& cfg_path) {
    // Must come before path_ is overwritten, because close() unlinks the old socket by that name.
    close();
    sockaddr_un addr{};
    try {
        path_ = focus_socket_path(cfg_path);
    } catch (const std::exception&) {
        return false;  // the lock's folder was refused; there is no lock to share either
    }
    if (!make_address(path_, addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // We hold the lock: a socket file left there belongs to an ended run.
    ::unlink(path_.c_str());
    // The mode is narrowed before ::listen, while connecting is still refused.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    watcher_.watch(fd_, [this] { accept_all(); });
    return true;
}

void FocusServer::close() {
    while (!clients_.empty()) drop_client(clients_.begin()->first);
    // path_ is unlinked only while listening, so repeated calls do nothing more.
    if (fd_ >= 0) {
        watcher_.unwatch(fd_);
        ::close(fd_);
        ::unlink(path_.c_str());
        fd_ = -1;
    }
}

void FocusServer::accept_all() {
    // Takes every waiting connection until accept4 fails, normally because none is left.
    for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) return;
        // Creates the empty buffer before watching; read_client ignores a descriptor that has no
        // entry.
        clients_[c];
        watcher_.watch(c, [this, c] { read_client(c); });
    }
}

void FocusServer::read_client(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    char buf[64];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        drop_client(fd);
        return;
    }
    // A request may arrive in pieces: "foc" is kept, and "us\n" then completes it with the newline
    // at index 5, so 6 bytes are compared.
    it->second.append(buf, static_cast<std::size_t>(n));
    const auto nl = it->second.find('\n');
    if (nl == std::string::npos) {
        if (it->second.size() > MAX_REQUEST) drop_client(fd);
        return;
    }
    const bool ours = it->second.substr(0, nl + 1) == FOCUS_REQUEST;
    if (ours) {
        try {
            bring_forward_();
        } catch (...) {
            // Closed without an answer, so the asking side reads end of stream and reports
            // failure; the exception goes on to the event loop.
            drop_client(fd);
            throw;
        }
        (void)!::send(fd, FOCUS_ANSWER.data(), FOCUS_ANSWER.size(), MSG_NOSIGNAL);
    }
    drop_client(fd);
}

// Unwatched before closing, since the system may give the same number to the next connection.
// Erasing also ends any iterator to this entry, and read_client calls this from within the
// descriptor's own callback.
void FocusServer::drop_client(int fd) {
    watcher_.unwatch(fd);
    ::close(fd);
    clients_.erase(fd);
}

}  // namespace ostrel::platform
