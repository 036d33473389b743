#include "ostrel/util/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "ostrel/util/log.hpp"

namespace ostrel {
namespace fs = std::filesystem;

FileRefused::FileRefused(const fs::path& file, const std::string& text, std::error_code code)
    : fs::filesystem_error(text, file, code), text_(std::make_shared<const std::string>(text)) {}

const char* FileRefused::what() const noexcept { return text_->c_str(); }

std::string unreadable_text(const fs::filesystem_error& e) {
    if (dynamic_cast<const FileRefused*>(&e)) return e.what();
    return "Could not read " + e.path1().string() + ": " + e.code().message();
}

std::string file_failure_text(const fs::filesystem_error& e) {
    if (dynamic_cast<const FileRefused*>(&e)) return e.what();
    // libstdc++'s text is "filesystem error: <what was tried>: <reason> [<path1>] [<path2>]".
    std::string tried = e.what();
    const std::string_view lead = "filesystem error: ";
    if (tried.rfind(lead, 0) == 0) tried.erase(0, lead.size());
    const std::string reason = e.code().message();
    if (const auto at = tried.find(": " + reason); at != std::string::npos) tried.erase(at);
    if (const auto at = tried.find(" ["); at != std::string::npos) tried.erase(at);
    if (tried.rfind("cannot ", 0) == 0) tried.erase(0, 7);
    std::string out = "Could not " + tried;
    if (!e.path1().empty()) out += " " + e.path1().string();
    if (!e.path2().empty()) out += " to " + e.path2().string();
    return out + ": " + reason;
}

namespace {
// The versions of damaged files warned of (warn_ignored_file); never destroyed, since detached
// threads may still read a file while the process ends.
struct Ignored {
    std::mutex mutex;
    std::set<std::string> versions;
};
Ignored& ignored() {
    static auto* state = new Ignored;
    return *state;
}
}  // namespace

void warn_ignored_file(const log::Logger& log, const fs::path& file, const std::exception& why,
                       std::string_view instead) {
    std::string reason;
    if (const auto* fe = dynamic_cast<const fs::filesystem_error*>(&why)) {
        if (fe->code() == std::errc::no_such_file_or_directory) return;
        const std::string prefix = file.string() + " ";
        const std::string text = fe->what();
        if (dynamic_cast<const FileRefused*>(fe) && text.starts_with(prefix) && text.ends_with("."))
            reason = "it " + text.substr(prefix.size(), text.size() - prefix.size() - 1);
        else
            reason = "it cannot be read (" + fe->code().message() + ")";
    } else {
        reason = std::string("it is damaged (") + why.what() + ")";
    }
    // The version: what stat() says of the file now (a failed stat is a version of its own).
    struct stat st {};
    std::string key = file.string();
    if (::stat(file.c_str(), &st) == 0)
        key += "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "|" +
               std::to_string(st.st_ino) + "|" + std::to_string(st.st_size);
    {
        std::lock_guard lock(ignored().mutex);
        if (!ignored().versions.insert(key).second) return;
    }
    log.warning("Ignored %s: %s; %s", file.string(), reason, std::string(instead));
}

void forget_ignored_files_for_tests() {
    std::lock_guard lock(ignored().mutex);
    ignored().versions.clear();
}

std::string file_kind_text(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular:
            return {};
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::fifo:
            return "a pipe";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "a special file";
    }
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

namespace {

fs::filesystem_error read_error(const fs::path& file, int err) {
    return fs::filesystem_error("cannot read file", file, std::error_code(err, std::generic_category()));
}

fs::file_type type_of(mode_t mode) {
    if (S_ISREG(mode)) return fs::file_type::regular;
    if (S_ISDIR(mode)) return fs::file_type::directory;
    if (S_ISFIFO(mode)) return fs::file_type::fifo;
    if (S_ISBLK(mode)) return fs::file_type::block;
    if (S_ISCHR(mode)) return fs::file_type::character;
    if (S_ISSOCK(mode)) return fs::file_type::socket;
    return fs::file_type::unknown;
}

[[noreturn]] void refuse_kind(const fs::path& file, mode_t mode) {
    const fs::file_type type = type_of(mode);
    throw FileRefused(file, file.string() + " is " + file_kind_text(type) + ", not a file.",
                      std::make_error_code(type == fs::file_type::directory ? std::errc::is_a_directory
                                                                            : std::errc::invalid_argument));
}

[[noreturn]] void refuse_link(const fs::path& file) {
    throw FileRefused(file, file.string() + " is a link, not a file.", std::make_error_code(std::errc::invalid_argument));
}

[[noreturn]] void refuse_size(const fs::path& file, unsigned cap_mb) {
    throw FileRefused(file, file.string() + " is larger than " + std::to_string(cap_mb) + " MB.",
                      std::make_error_code(std::errc::file_too_large));
}

// Fills `st` for `file`, or for the open `fd` when it is not -1, and refuses anything but a regular
// file; false only for a missing path, and only when `missing_ok`.
bool stat_regular(const fs::path& file, int fd, struct stat& st, bool missing_ok = false, bool follow = true) {
    if ((fd >= 0 ? ::fstat(fd, &st) : follow ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st)) != 0) {
        if (missing_ok && fd < 0 && errno == ENOENT) return false;
        throw read_error(file, errno);
    }
    if (S_ISLNK(st.st_mode)) refuse_link(file);
    if (!S_ISREG(st.st_mode)) refuse_kind(file, st.st_mode);
    return true;
}

// A regular file open for reading, closed at the end of its scope.
class RegularFile {
public:
    // The kind is looked at before the open, so a device is never opened (opening one may act on
    // it), and again on what was opened, since the path may name something else by then;
    // O_NONBLOCK keeps a FIFO put there meanwhile from blocking the open.
    // Without `follow`, a link in the last place of the path is refused, also one put there
    // between the look and the open (O_NOFOLLOW).
    explicit RegularFile(const fs::path& file, bool follow = true) : file_(file) {
        struct stat st {};
        stat_regular(file, -1, st, false, follow);
        fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (fd_ < 0 && errno == ELOOP && !follow) refuse_link(file);
        if (fd_ < 0) throw read_error(file, errno);
        try {
            stat_regular(file, fd_, st);
        } catch (...) {
            ::close(fd_);
            throw;
        }
        size_ = static_cast<std::uintmax_t>(st.st_size);
    }
    ~RegularFile() { ::close(fd_); }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    std::uintmax_t size() const { return size_; }

    void seek(std::uintmax_t offset) const {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw read_error(file_, errno);
    }

    // Appends the file to `out` up to `limit` bytes in all; false when it holds more (a file may
    // grow while it is read, and some report no size at all).
    bool read_into(std::string& out, std::size_t limit) const {
        char buf[65536];
        for (;;) {
            const std::size_t room = limit - std::min(limit, out.size());
            // One byte past the room tells a file that goes on from one that ends right there.
            const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, room + 1));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw read_error(file_, errno);
            }
            if (n == 0) return true;
            if (static_cast<std::size_t>(n) > room) {
                out.append(buf, room);
                return false;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    fs::path file_;
    int fd_ = -1;
    std::uintmax_t size_ = 0;
};

}  // namespace

namespace {

std::string read_whole(const fs::path& file, unsigned cap_mb, bool follow) {
    const std::size_t cap = static_cast<std::size_t>(cap_mb) * 1048576u;
    RegularFile f(file, follow);
    if (f.size() > cap) refuse_size(file, cap_mb);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(f.size()));
    if (!f.read_into(bytes, cap)) refuse_size(file, cap_mb);
    return bytes;
}

}  // namespace

std::string read_file(const fs::path& file, unsigned cap_mb) { return read_whole(file, cap_mb, true); }

std::string read_own_file(const fs::path& file, unsigned cap_mb) { return read_whole(file, cap_mb, false); }

void refuse_link_or_other(const fs::path& file, int fd) {
    struct stat st {};
    stat_regular(file, fd, st, true, false);
}

std::string read_file_head(const fs::path& file, std::size_t max_bytes) {
    RegularFile f(file);
    std::string bytes;
    f.read_into(bytes, max_bytes);
    return bytes;
}

std::string read_file_tail(const fs::path& file, std::size_t max_bytes, std::uintmax_t from) {
    RegularFile f(file);
    if (f.size() <= from) return {};
    f.seek(std::max(from, f.size() - std::min<std::uintmax_t>(f.size(), max_bytes)));
    std::string bytes;
    f.read_into(bytes, max_bytes);
    return bytes;
}

}  // namespace ostrel
