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

InstanceLock::~InstanceLock() { release(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        file_ = std::move(other.file_);
    }
    return *this;
}

void InstanceLock::release() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the flock
    fd_ = -1;
}

bool InstanceLock::try_acquire(const fs::path& cfg_path, const fs::path& dir) {
    release();
    const std::string name = instance_name(cfg_path);
    file_ = (dir.empty() ? lock_dir() : dir) / (name + ".lock");
    // O_CLOEXEC: a game server started by this process must not inherit the lock and keep it
    // after we have ended.
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err != EWOULDBLOCK;
    }
    fd_ = fd;
    return true;
}

bool acquire_single_instance(const fs::path& cfg_path) {
    // Never destroyed: the lock lives as long as the process.
    static auto* lock = new InstanceLock();
    fs::path dir;
    try {
        dir = lock_dir();
    } catch (const std::system_error& e) {
        // A folder we may not trust is never used; the program starts without the check instead.
        lock->release();
        const std::string line = std::string("OSTREL: no lock folder (") + e.what() +
                                 "); a second run on the same configuration will not be refused\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return true;
    }
    return lock->try_acquire(cfg_path, dir);
}

}  // namespace ostrel::platform
