#pragma once

// One running program per Survival configuration file. The lock's name comes from the file's
// resolved path, so every way of writing one path names one lock. Here it is a lock file taken
// with flock in the user's runtime folder: the kernel drops it when the holder ends, however it
// ends, and a crashed run never leaves a stale lock behind.
//
//   if (!ostrel::platform::acquire_single_instance(cfg_path)) -> another process holds it

#include <filesystem>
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

// A held lock; released when destroyed.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock named for `cfg_path` in `dir` (lock_dir() when empty). False when another
    // holder has it. A lock file that cannot be opened or locked for another reason counts as
    // taken by us (true), so an odd runtime folder never keeps the program from starting.
    bool try_acquire(const std::filesystem::path& cfg_path, const std::filesystem::path& dir = {});
    bool held() const { return fd_ >= 0; }
    // The lock file, empty before try_acquire.
    const std::filesystem::path& file() const { return file_; }
    void release();

private:
    int fd_ = -1;
    std::filesystem::path file_;
};

// The process-wide lock of the window and the console's "run": true when this process is the
// first holder. The lock stays held until the process ends. Calling it again replaces the lock.
// When lock_dir() refuses its folder, one warning line goes to standard error and the result is
// true without a lock.
bool acquire_single_instance(const std::filesystem::path& cfg_path);

}  // namespace ostrel::platform
