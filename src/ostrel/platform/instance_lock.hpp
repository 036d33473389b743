#pragma once

// One running program per Survival configuration file. The lock's name comes from the file's
// resolved path, so every way of writing one path names one lock. Here it is a lock file taken
// with flock in the user's runtime folder: the kernel drops it when the holder ends, however it
// ends, and a crashed run never leaves a stale lock behind.
//
// Every run also holds a lock file of the same name in the configuration's own state folder (made
// when missing), so two runs meet even when one of them cannot open the private file or has
// another runtime folder.
//
//   if (!ostrel::platform::acquire_single_instance(cfg_path)) -> another process holds it

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel::platform {

// The path made absolute against the working folder, symbolic links followed, "." and ".."
// removed; a trailing part that does not exist is kept as written.
std::filesystem::path resolve_config_path(const std::filesystem::path& cfg_path);

// The first 12 lower-case hexadecimal digits of the SHA-1 of the UTF-8 bytes of `text` after
// Unicode lower-casing.
std::string instance_tag_of_text(std::string_view text);

// "Ostrel_" + the tag of the resolved path's text.
std::string instance_name(const std::filesystem::path& cfg_path);

// Where the lock files live: $XDG_RUNTIME_DIR when it names a folder, else a folder of this
// user's own under the temp folder ("ostrel-<uid>", mode 0700), created when missing. Throws
// std::system_error when that folder cannot be made or belongs to someone else.
std::filesystem::path lock_dir();

// Neither lock file could be opened: the program must not start, since a second run could then
// drive the same configuration. The text names both files and why each failed.
class InstanceLockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lock file's second place: "<name>.lock" in the state folder beside the configuration file
// (created when missing).
std::filesystem::path fallback_lock_file(const std::filesystem::path& cfg_path);

// A held lock; released when destroyed.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock named for `cfg_path` in `dir` (lock_dir() when empty) and the one of the same
    // name in the configuration's state folder (fallback_lock_file, the folder made when missing),
    // each that can be opened: a run that could open only one of the two still meets a holder of
    // either. False when another holder has either. Throws InstanceLockError when neither could be
    // opened and locked.
    bool try_acquire(const std::filesystem::path& cfg_path, const std::filesystem::path& dir = {});
    bool held() const { return fd_ >= 0 || fallback_fd_ >= 0; }
    // The first lock file held (the private one unless only the fallback opened); before
    // try_acquire empty.
    const std::filesystem::path& file() const { return file_; }
    // Why the private lock file could not be used (empty when it is held).
    const std::string& problem() const { return problem_; }
    void release();

private:
    int fd_ = -1;
    int fallback_fd_ = -1;
    std::filesystem::path file_;
    std::string problem_;
};

// The process-wide lock of the window and the console's "run": true when this process is the
// first holder. The lock stays held until the process ends. Calling it again for the file whose
// lock this process holds answers true and keeps that lock; for another file it replaces the lock.
// When the private lock cannot be used and the fallback is taken, one warning line goes to
// standard error. Throws InstanceLockError when neither lock file can be opened.
bool acquire_single_instance(const std::filesystem::path& cfg_path);

}  // namespace ostrel::platform
