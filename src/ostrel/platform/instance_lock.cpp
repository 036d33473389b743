#include "ostrel/platform/instance_lock.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ostrel/util/text.hpp"

namespace fs = std::filesystem;

namespace ostrel::platform {

namespace {

[[noreturn]] void throw_errno(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

}  // namespace

fs::path resolve_config_path(const fs::path& cfg_path) {
    return fs::weakly_canonical(fs::absolute(cfg_path));
}

std::string instance_tag_of_text(std::string_view text) {
    const std::string bytes = py_lower(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha1(), nullptr) != 1 || len < 6)
        throw std::runtime_error("SHA-1 is not available");
    return hex_lower(digest, 6);
}

std::string instance_name(const fs::path& cfg_path) {
    return "Ostrel_" + instance_tag_of_text(resolve_config_path(cfg_path).string());
}

fs::path lock_dir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        fs::path dir(xdg);
        std::error_code ec;
        if (dir.is_absolute() && fs::is_directory(dir, ec)) return dir;
    }
    // A folder of our own: another user must not be able to hand us theirs (a symbolic link or a
    // folder they own), or they could hold our lock or make us write where they choose.
    const uid_t uid = ::geteuid();
    fs::path dir = fs::temp_directory_path() / ("ostrel-" + std::to_string(uid));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw_errno(errno, "cannot create " + dir.string());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) throw_errno(errno, "cannot read " + dir.string());
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0077) != 0)
        throw std::system_error(std::make_error_code(std::errc::permission_denied),
                                dir.string() + " is not a private folder of this user");
    return dir;
}

fs::path fallback_lock_file(const fs::path& cfg_path) {
    return resolve_config_path(cfg_path).parent_path() / "state" / (instance_name(cfg_path) + ".lock");
}

namespace {

// Opens and locks `file`: its descriptor, or -1 with `busy` set when another holder has it, or -1
// with `why` set when it could not be opened or locked.
int lock_file(const fs::path& file, bool& busy, std::string& why) {
    // O_CLOEXEC: a game server started by this process must not inherit the lock and keep it
    // after we have ended.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = std::generic_category().message(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            busy = true;
        else
            why = std::generic_category().message(err);
        return -1;
    }
    return fd;
}

}  // namespace

InstanceLock::~InstanceLock() { release(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      fallback_fd_(std::exchange(other.fallback_fd_, -1)),
      file_(std::move(other.file_)),
      problem_(std::move(other.problem_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        fallback_fd_ = std::exchange(other.fallback_fd_, -1);
        file_ = std::move(other.file_);
        problem_ = std::move(other.problem_);
    }
    return *this;
}

void InstanceLock::release() {
    // Closing the only descriptor drops the flock.
    if (fd_ >= 0) ::close(fd_);
    if (fallback_fd_ >= 0) ::close(fallback_fd_);
    fd_ = -1;
    fallback_fd_ = -1;
}

bool InstanceLock::try_acquire(const fs::path& cfg_path, const fs::path& dir) {
    release();
    problem_.clear();
    const std::string name = instance_name(cfg_path);
    bool busy = false;
    file_.clear();
    try {
        file_ = (dir.empty() ? lock_dir() : dir) / (name + ".lock");
        fd_ = lock_file(file_, busy, problem_);
        if (!problem_.empty()) problem_ = file_.string() + ": " + problem_;
    } catch (const std::system_error& e) {
        // A folder we may not trust is never used (the text names it).
        problem_ = e.what();
    }
    if (busy) return false;

    // Both locks, the state folder made for the second: a later run whose private lock cannot be
    // opened, or lives in another runtime folder, meets this one there.
    const fs::path fallback = fallback_lock_file(cfg_path);
    std::error_code ignored;
    fs::create_directory(fallback.parent_path(), ignored);  // a failure shows in the open
    std::string fallback_why;
    fallback_fd_ = lock_file(fallback, busy, fallback_why);
    if (busy) {
        release();
        return false;
    }
    if (fd_ < 0 && fallback_fd_ < 0) {
        const std::string both = "Cannot make sure that only one copy of the app uses " +
                                 resolve_config_path(cfg_path).string() + ": neither lock file could be opened (" +
                                 problem_ + "; " + fallback.string() + ": " + fallback_why + ").";
        problem_.clear();
        throw InstanceLockError(both);
    }
    if (fd_ < 0) file_ = fallback;
    return true;
}

bool acquire_single_instance(const fs::path& cfg_path) {
    // Never destroyed: the lock lives as long as the process.
    static auto* lock = new InstanceLock();
    // The start takes it before it writes anything and its window asks again: the held lock answers.
    static auto* held_name = new std::string();
    const std::string name = instance_name(cfg_path);
    if (lock->held() && *held_name == name) return true;
    held_name->clear();
    const bool first = lock->try_acquire(cfg_path);
    if (first) *held_name = name;
    if (first && !lock->problem().empty()) {
        const std::string line = "OSTREL: the private lock file could not be used (" + lock->problem() +
                                 "); the lock is kept in " + lock->file().string() + " instead\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    return first;
}

}  // namespace ostrel::platform
