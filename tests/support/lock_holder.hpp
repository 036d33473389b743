#pragma once

// Another program holding a lock file: a child process takes flock on the file, writes its pid
// into it (as a holder does) and keeps the lock until let_go() closes the pipe it waits on, then
// ends; the kernel lets go of its lock, the file stays behind as a killed holder leaves it. No
// sleeps: the constructor returns once the child holds the lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ostrel::testing {

class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& file) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            // No allocation after a fork of a process with threads: the pid is written by hand.
            char pid[24];
            char* end = pid + sizeof pid;
            char* p = end;
            *--p = '\n';
            for (long n = ::getpid(); n > 0; n /= 10) *--p = static_cast<char>('0' + n % 10);
            if (::write(fd, p, static_cast<std::size_t>(end - p)) < 0) ::_exit(1);
            char c = 1;
            if (::write(ready[1], &c, 1) != 1) ::_exit(1);
            while (::read(release[0], &c, 1) < 0) {
            }  // until the test lets go (or ends)
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char c = 0;
        const bool held = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        if (!held) {
            let_go();
            throw std::runtime_error("the lock holder did not take " + file.string());
        }
    }
    ~LockHolder() { let_go(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    pid_t pid() const { return pid_; }

    // The holder ends (its lock gone with it); returns once it has.
    void let_go() {
        if (release_ < 0) return;
        ::close(release_);
        release_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

}  // namespace ostrel::testing
