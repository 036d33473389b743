#include "ostrel/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>

extern char** environ;

namespace ostrel::platform {
namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void release_fd() { fd_ = -1; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

void make_pipe(Fd& r, Fd& w) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    r.reset(p[0]);
    w.reset(p[1]);
}

// The spawn attributes every child gets: its own process group, every signal at its default
// action (this process ignores SIGPIPE; a child must not inherit that) and nothing blocked.
struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() {
        posix_spawnattr_init(&attr);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// True once the child has ended; it stays unreaped (a zombie), so its id cannot be reused while
// its group is still being killed.
bool ended_unreaped(pid_t pid) {
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid;
}

void reap(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads what is there without blocking, keeping at most CAPTURE_LIMIT bytes in `into` and
// dropping the rest; false at end of file. A child that writes as fast as it is read would keep
// this busy for ever: after 1 MB it returns, so the caller sees its deadline.
bool drain(int fd, std::string& into) {
    char buf[16384];
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            const std::size_t room = CAPTURE_LIMIT - std::min(CAPTURE_LIMIT, into.size());
            into.append(buf, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

// The null-terminated argument list posix_spawn and execve take; it points into `argv`.
std::vector<char*> exec_args(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

}  // namespace

RunResult run_captured(const std::vector<std::string>& argv, double timeout_s,
                       const std::filesystem::path& cwd) {
    RunResult r;
    if (argv.empty()) {
        r.error_number = EINVAL;
        r.error = std::strerror(EINVAL);
        return r;
    }
    Fd out_r, out_w, err_r, err_w;
    make_pipe(out_r, out_w);
    make_pipe(err_r, err_w);

    FileActions fa;
    posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.fa, out_w.get(), 1);
    posix_spawn_file_actions_adddup2(&fa.fa, err_w.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&fa.fa, 3);
    const std::string dir = cwd.string();
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, dir.c_str());
    SpawnAttr attr;

    std::vector<char*> args = exec_args(argv);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &fa.fa, &attr.attr, args.data(), environ);
    out_w.reset();
    err_w.reset();
    if (rc != 0) {
        r.error_number = rc;
        r.error = std::strerror(rc);
        return r;
    }
    r.started = true;
    ::fcntl(out_r.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_r.get(), F_SETFL, O_NONBLOCK);

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(timeout_s > 0 ? timeout_s : 0.0));
    bool out_open = true, err_open = true;
    for (;;) {
        // The child may end while something it started still holds the pipes: poll in short
        // slices and look at the child between them.
        if (ended_unreaped(pid)) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            r.timed_out = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (out_open) fds[n++] = {out_r.get(), POLLIN, 0};
        if (err_open) fds[n++] = {err_r.get(), POLLIN, 0};
        const int slice = static_cast<int>(left < 50 ? left : 50);
        if (n == 0) {
            ::poll(nullptr, 0, slice);
            continue;
        }
        if (::poll(fds, n, slice) < 0 && errno != EINTR) break;
        if (out_open) out_open = drain(out_r.get(), r.out);
        if (err_open) err_open = drain(err_r.get(), r.err);
    }
    // Whatever the child left in its group goes with it, before the child is reaped.
    ::kill(-pid, SIGKILL);
    int status = 0;
    reap(pid, status);
    if (!r.timed_out) {
        if (out_open) drain(out_r.get(), r.out);
        if (err_open) drain(err_r.get(), r.err);
        r.exit_code = exit_code_of(status);
    }
    return r;
}

// ---- detached server processes ---------------------------------------------------------------

std::shared_ptr<ServerProcess> ServerProcess::start(const std::vector<std::string>& argv,
                                                    const Options& options) {
    if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "no program");
    Fd in_r, in_w;
    make_pipe(in_r, in_w);
    Fd log(::open(options.log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (log.get() < 0) throw std::system_error(errno, std::generic_category(), options.log_file.string());

    std::vector<char*> args = exec_args(argv);
    const std::string dir = options.cwd.string();
    pid_t pid = -1;

    if (!options.low_priority) {
        FileActions fa;
        posix_spawn_file_actions_adddup2(&fa.fa, in_r.get(), 0);
        posix_spawn_file_actions_adddup2(&fa.fa, log.get(), 1);
        posix_spawn_file_actions_adddup2(&fa.fa, log.get(), 2);
        posix_spawn_file_actions_addclosefrom_np(&fa.fa, 3);
        if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, dir.c_str());
        SpawnAttr attr;
        short flags = 0;
        posix_spawnattr_getflags(&attr.attr, &flags);
        // A session of its own instead of our process group: the server outlives this program.
        flags = static_cast<short>((flags & ~POSIX_SPAWN_SETPGROUP) | POSIX_SPAWN_SETSID);
        posix_spawnattr_setflags(&attr.attr, flags);
        const int rc = ::posix_spawn(&pid, args[0], &fa.fa, &attr.attr, args.data(), environ);
        if (rc != 0) throw std::system_error(rc, std::generic_category(), argv[0]);
    } else {
        // posix_spawn cannot lower the priority: fork, and between fork and exec only
        // async-signal-safe calls; the exec's error number comes back through a close-on-exec pipe.
        Fd err_r, err_w;
        make_pipe(err_r, err_w);
        const int in_fd = in_r.get(), log_fd = log.get(), err_fd = err_w.get();
        const char* cwd = dir.empty() ? nullptr : dir.c_str();
        pid = ::fork();
        if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
        if (pid == 0) {
            ::setsid();
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
            int e = 0;
            if (::dup2(in_fd, 0) < 0 || ::dup2(log_fd, 1) < 0 || ::dup2(log_fd, 2) < 0) e = errno;
            if (!e && cwd && ::chdir(cwd) != 0) e = errno;
            if (!e) {
                errno = 0;
                if (::nice(10) == -1 && errno != 0) e = errno;
            }
            if (!e) {
                if (err_fd > 3) ::close_range(3, static_cast<unsigned>(err_fd) - 1, 0);
                ::close_range(static_cast<unsigned>(err_fd) + 1, ~0U, 0);
                ::execve(args[0], args.data(), environ);
                e = errno;
            }
            [[maybe_unused]] const ssize_t w = ::write(err_fd, &e, sizeof e);
            ::_exit(127);
        }
        err_w.reset();
        int e = 0;
        ssize_t n;
        while ((n = ::read(err_r.get(), &e, sizeof e)) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof e)) {
            int status = 0;
            reap(pid, status);
            throw std::system_error(e, std::generic_category(), argv[0]);
        }
    }
    const int input = in_w.get();
    in_w.release_fd();
    return std::shared_ptr<ServerProcess>(new ServerProcess(pid, input));
}

// ---- detached programs -------------------------------------------------------------------------

pid_t start_detached(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                     bool new_session) {
    if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "no program");
    FileActions fa;
    posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa.fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa.fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa.fa, 3);
    const std::string dir = cwd.string();
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, dir.c_str());
    SpawnAttr attr;
    if (new_session) {
        short flags = 0;
        posix_spawnattr_getflags(&attr.attr, &flags);
        flags = static_cast<short>((flags & ~POSIX_SPAWN_SETPGROUP) | POSIX_SPAWN_SETSID);
        posix_spawnattr_setflags(&attr.attr, flags);
    }
    std::vector<char*> args = exec_args(argv);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &fa.fa, &attr.attr, args.data(), environ);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), argv[0]);
    return pid;
}

ServerProcess::~ServerProcess() { close_input(); }

bool ServerProcess::poll() {
    std::lock_guard lock(mu_);
    if (reaped_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) status_ = status;
    reaped_ = true;  // ended, or no longer ours to wait for
    return false;
}

std::optional<int> ServerProcess::exit_code() {
    if (poll()) return std::nullopt;
    std::lock_guard lock(mu_);
    return exit_code_of(status_);
}

void ServerProcess::kill() {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
}

bool ServerProcess::write_input(std::string_view text) {
    std::lock_guard lock(mu_);
    if (input_fd_ < 0) return false;
    // SIGPIPE is ignored process-wide, but a broken pipe must not end a process that forgot to:
    // block it around the write and take back a signal the write raised.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    bool ok = true;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(input_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!ok && !was_pending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return ok;
}

void ServerProcess::close_input() {
    std::lock_guard lock(mu_);
    if (input_fd_ >= 0) ::close(input_fd_);
    input_fd_ = -1;
}

bool ServerProcess::input_open() const {
    std::lock_guard lock(mu_);
    return input_fd_ >= 0;
}

// ---- process queries ----------------------------------------------------------------------------

std::optional<std::filesystem::path> pid_program(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> pid_cwd(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
    if (ec) return std::nullopt;
    return p;
}

namespace {

// The fields of one /proc stat file after the process's name, from its state letter on (empty when
// it cannot be read).
std::string stat_fields(const std::string& file) {
    // Read with O_CLOEXEC: a game or server may be started from another thread meanwhile.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string stat;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        stat.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // "pid (comm) S ...": the name may hold blanks and parentheses, so the state follows the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return {};
    return stat.substr(close + 2);
}

// The state letter of one /proc stat file ('\0' when it cannot be read).
char stat_state(const std::string& file) {
    const std::string fields = stat_fields(file);
    return fields.empty() ? '\0' : fields[0];
}

bool ended(char state) { return state == '\0' || state == 'Z' || state == 'X' || state == 'x'; }

}  // namespace

bool pid_ending(pid_t pid) {
    if (pid <= 0) return false;
    // "state ppid pgrp session tty_nr tpgid flags ...": the kernel marks a task that has begun its
    // exit with PF_EXITING in its flags.
    constexpr unsigned long PF_EXITING = 0x4;
    const std::string fields = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    std::size_t at = 0;
    for (int i = 0; i < 6 && at != std::string::npos; ++i) at = fields.find(' ', at + 1);
    if (at == std::string::npos) return false;
    unsigned long flags = 0;
    const char* begin = fields.data() + at + 1;
    const auto [end, ec] = std::from_chars(begin, fields.data() + fields.size(), flags);
    return ec == std::errc() && end != begin && (flags & PF_EXITING) != 0;
}

std::optional<unsigned long long> pid_start_time(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // "state ppid ... starttime": the start time is the 20th field from the state on.
    const std::string fields = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    std::size_t at = 0;
    for (int i = 0; i < 19 && at != std::string::npos; ++i) at = fields.find(' ', at + 1);
    if (at == std::string::npos) return std::nullopt;
    unsigned long long start = 0;
    const char* begin = fields.data() + at + 1;
    const auto [end, ec] = std::from_chars(begin, fields.data() + fields.size(), start);
    if (ec != std::errc() || end == begin) return std::nullopt;
    return start;
}

bool pid_running(pid_t pid) {
    if (pid <= 0) return false;
    const std::string dir = "/proc/" + std::to_string(pid);
    if (!ended(stat_state(dir + "/stat"))) return true;
    // A process whose first thread has ended shows as a zombie while its other threads still run
    // (a window tearing down its render threads): it holds its files, a lock among them, until
    // the last one ends.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir + "/task", ec), end; !ec && it != end; it.increment(ec))
        if (!ended(stat_state(it->path().string() + "/stat"))) return true;
    return false;
}

}  // namespace ostrel::platform
