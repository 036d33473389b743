#include "ostrel/qtui/kit/look/picture_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "ostrel/util/process_exit.hpp"

namespace ostrel::qtui::look {

namespace fs = std::filesystem;

namespace {

struct FolderState {
    std::mutex mutex;
    std::optional<fs::path> folder;
    PictureWriteFn write_fn;
};

FolderState& state() {
    static FolderState* s = new FolderState;  // never destroyed: used until the process ends
    return *s;
}

// Lives as a child of the application object: forgets the chosen folder when the application
// goes, and removes a private one.
class FolderKeeper : public QObject {
public:
    FolderKeeper(fs::path folder, bool is_private, QObject* parent)
        : QObject(parent), folder_(std::move(folder)), private_(is_private) {}
    ~FolderKeeper() override {
        {
            std::lock_guard lock(state().mutex);
            if (state().folder == folder_) state().folder.reset();
        }
        if (private_) {
            std::error_code ec;
            fs::remove_all(folder_, ec);
        }
    }

private:
    fs::path folder_;
    bool private_;
};

fs::path temp_base() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) return fs::path(tmp);
    return fs::path("/tmp");
}

[[noreturn]] void fail(const std::string& what, const fs::path& p, int err) {
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// True when `shared` may be used: a real folder of ours that no one else can write into.
bool usable_shared(const fs::path& shared) {
    int fd = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;  // a link, not a folder, or unreadable
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

// True when `folder` is there (made now or before) and usable; throws when it cannot be made.
bool claim(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return usable_shared(folder);
    fail("cannot create the picture folder", folder, errno);
}

fs::path choose_folder(bool& is_private) {
    fs::path base = temp_base();
    is_private = false;
    if (claim(base / "larkvane_ui")) return base / "larkvane_ui";
    // Someone else's: this user's own, named by the uid, which every later run reuses.
    fs::path own = base / ("larkvane_ui-" + std::to_string(::geteuid()));
    if (claim(own)) return own;
    // Both taken: a folder of this run alone, which it removes however it ends.
    std::string tmpl = (base / "larkvane_ui-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) fail("cannot create a private picture folder", tmpl, errno);
    is_private = true;
    fs::path folder(tmpl);
    at_process_exit([folder] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    return folder;
}

fs::path current_folder(bool renew) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.folder && !renew) return *s.folder;
    bool is_private = false;
    fs::path folder = choose_folder(is_private);
    s.folder = folder;
    if (auto* app = QCoreApplication::instance()) {
        new FolderKeeper(folder, is_private, app);
    }
    return folder;
}

void write_all(int fd, std::string_view content, const fs::path& p) {
    PictureWriteFn fn;
    {
        std::lock_guard lock(state().mutex);
        fn = state().write_fn;
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = fn ? fn(fd, data, left) : ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write a picture", p, errno);
        }
        if (n == 0) fail("cannot write a picture", p, EIO);
        data += n;
        left -= std::size_t(n);
    }
}

// Writes one picture; false when the folder has gone (it is chosen again).
bool try_write(const fs::path& folder, const std::string& name, std::string_view content) {
    fs::path target = folder / name;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return true;
    std::string tmpl = (folder / ("." + name + ".XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        fail("cannot write a picture", target, errno);
    }
    try {
        write_all(fd, content, target);
        if (::fsync(fd) != 0) fail("cannot write a picture", target, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        throw;
    }
    ::close(fd);
    int rc = ::link(tmpl.c_str(), target.c_str());
    int err = errno;
    ::unlink(tmpl.c_str());
    if (rc != 0 && err != EEXIST) fail("cannot write a picture", target, err);
    return true;
}

}  // namespace

fs::path picture_folder() { return current_folder(false); }

std::string ensure_picture(const std::string& name, std::string_view content) {
    fs::path folder = current_folder(false);
    if (!try_write(folder, name, content)) {
        folder = current_folder(true);
        if (!try_write(folder, name, content)) fail("cannot write a picture", folder / name, ENOENT);
    }
    return (folder / name).generic_string();
}

void set_picture_write_for_tests(PictureWriteFn fn) {
    std::lock_guard lock(state().mutex);
    state().write_fn = std::move(fn);
}

void forget_picture_folder_for_tests() {
    std::lock_guard lock(state().mutex);
    state().folder.reset();
}

}  // namespace ostrel::qtui::look
