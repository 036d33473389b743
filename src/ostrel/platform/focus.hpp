#pragma once

// The focus request between two starts of one configuration: the running window listens on a Unix
// socket beside its single-instance lock; a second start connects, sends "focus\n" and the window
// comes forward and answers "ok\n". Plain POSIX sockets, so the Qt window and the Tk window serve
// and ask alike (a QLocalServer's name is such a socket too). The serving side is driven by the
// window's own event loop: FocusServer says which descriptors to watch and is told when they are
// readable.
//
//   platform::FocusServer srv({[&](int fd, auto on_readable) { watch(fd, on_readable); },
//                              [&](int fd) { unwatch(fd); }},
//                             [&] { window.raise(); });
//   srv.listen(cfg_path);                                 // after the lock was taken
//   if (!platform::focus_existing(cfg_path)) ...          // the second start: nobody answered

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace ostrel::platform {

// The socket of the running window of `cfg_path`'s lock, in the lock's folder. Throws what
// lock_dir() throws.
std::filesystem::path focus_socket_path(const std::filesystem::path& cfg_path);

// Asks the running window of `cfg_path` to come forward; true only when it answered "ok\n"
// (at most 2 s to connect and send, 5 s for the answer).
bool focus_existing(const std::filesystem::path& cfg_path);

// A window's single-instance lock of the configuration file `cfg_path` (acquire_single_instance),
// taken before its start loads or writes anything: 0 when this process holds it (also when it
// already did), else 3 once the running window was asked forward. When none answered, `tell` is
// given "The app is already running (check your taskbar)." (error false); when no lock file could
// be opened, the InstanceLockError's text (error true). Each window shows it in its own box.
int hold_instance_lock(const std::filesystem::path& cfg_path,
                       const std::function<void(const std::string& text, bool error)>& tell);

class FocusServer {
public:
    // How the owner's event loop watches a descriptor for reading, and stops watching it.
    struct Watcher {
        std::function<void(int fd, std::function<void()> on_readable)> watch;
        std::function<void(int fd)> unwatch;
    };

    FocusServer(Watcher watcher, std::function<void()> bring_forward);
    ~FocusServer();
    FocusServer(const FocusServer&) = delete;
    FocusServer& operator=(const FocusServer&) = delete;

    // Listens on focus_socket_path(cfg_path) (a file left there by an ended run is replaced: the
    // caller holds the lock). False when the folder or the socket was refused.
    bool listen(const std::filesystem::path& cfg_path);
    void close();

private:
    void accept_all();
    void read_client(int fd);
    void drop_client(int fd);

    Watcher watcher_;
    std::function<void()> bring_forward_;
    int fd_ = -1;
    std::filesystem::path path_;
    std::map<int, std::string> clients_;  // what each connection sent so far
};

}  // namespace ostrel::platform
