#include "ostrel/util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/read.hpp"

namespace ostrel {
namespace fs = std::filesystem;

namespace {

fs::filesystem_error file_error(const char* what, const fs::path& p, int err) {
    return fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// Per-target locks live for the whole process: there are only a handful of files.
std::recursive_mutex& lock_for(const fs::path& target) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::unique_ptr<std::recursive_mutex>> registry;
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(target, ec), ec);
    if (ec) key = fs::absolute(target, ec).lexically_normal();
    std::lock_guard guard(registry_mutex);
    auto& slot = registry[key.string()];
    if (!slot) slot = std::make_unique<std::recursive_mutex>();
    return *slot;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

namespace json_text {

std::size_t skip_ws(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    return i;
}

std::size_t skip_string(std::string_view s, std::size_t i) {
    for (std::size_t k = i + 1; k < s.size(); ++k) {
        if (s[k] == '\\')
            ++k;
        else if (s[k] == '"')
            return k + 1;
    }
    return npos;
}

std::size_t skip_value(std::string_view s, std::size_t i, Unclosed* unclosed) {
    if (i >= s.size()) return i;
    const char c = s[i];
    if (c == '"' || c == '{' || c == '[') {
        int depth = 0;
        for (std::size_t k = i; k < s.size(); ++k) {
            const char d = s[k];
            if (d == '"') {
                const std::size_t after = skip_string(s, k);
                if (after == npos) {
                    if (unclosed) *unclosed = {k, '"'};
                    return npos;
                }
                if (c == '"') return after;
                k = after - 1;
            } else if (d == '{' || d == '[') {
                ++depth;
            } else if ((d == '}' || d == ']') && --depth == 0) {
                return k + 1;
            }
        }
        if (unclosed) *unclosed = {i, c};
        return npos;
    }
    std::size_t k = i;
    while (k < s.size() && std::string_view(",}] \t\r\n\"{[:").find(s[k]) == npos) ++k;
    return k;
}

std::string key_text(std::string_view s, std::size_t begin, std::size_t end) {
    const std::string_view raw = s.substr(begin, end - begin);
    if (raw.find('\\') != npos) {
        try {
            Json j = parse_json(raw);
            if (j.is_string()) return j.get<std::string>();
        } catch (const JsonSyntaxError&) {
        }
    }
    return std::string(raw.substr(1, raw.size() - 2));
}

}  // namespace json_text

namespace {

// A depth-aware, forgiving scan of JSON text: it follows strings (with escapes) and nesting, and
// only refuses text that ends inside a string, object or array.
class SpanScanner {
public:
    explicit SpanScanner(std::string_view text) : s_(text) {}

    std::optional<TextSpan> find(const std::vector<std::string>& key_path) {
        std::size_t i = 0;
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
        i = skip_ws(i);
        if (i >= s_.size() || s_[i] != '{') return std::nullopt;
        if (key_path.empty()) return TextSpan{i, skip_value(i)};
        TextSpan span{i, i};
        for (const auto& key : key_path) {
            if (s_[span.begin] != '{') return std::nullopt;
            auto member = find_member(span.begin, key);
            if (!member) return std::nullopt;
            span = *member;
        }
        return span;
    }

private:
    [[noreturn]] void not_closed(std::size_t at, const char* what) const {
        int line = 1;
        std::size_t line_start = 0;
        for (std::size_t k = 0; k < at; ++k) {
            if (s_[k] == '\n') {
                ++line;
                line_start = k + 1;
            }
        }
        int column = 1;
        for (std::size_t k = line_start; k < at; ++k)
            column += (static_cast<unsigned char>(s_[k]) & 0xC0) != 0x80;
        throw JsonSyntaxError(line, column, std::string("Unterminated ") + what + " starting at");
    }

    std::size_t skip_ws(std::size_t i) const { return json_text::skip_ws(s_, i); }

    // s_[i] is '"'; returns the index after the closing quote.
    std::size_t skip_string(std::size_t i) const {
        const std::size_t end = json_text::skip_string(s_, i);
        if (end == json_text::npos) not_closed(i, "string");
        return end;
    }

    // Returns the index just after the value that starts at i (an empty span for a missing value).
    std::size_t skip_value(std::size_t i) const {
        json_text::Unclosed open;
        const std::size_t end = json_text::skip_value(s_, i, &open);
        if (end == json_text::npos)
            not_closed(open.at, open.kind == '"' ? "string" : open.kind == '{' ? "object" : "array");
        return end;
    }

    std::string decode_key(std::size_t begin, std::size_t end) const {
        return json_text::key_text(s_, begin, end);
    }

    // The value of the direct member `key` of the object at `obj`; the last one when repeated,
    // as a JSON reader keeps the last.
    std::optional<TextSpan> find_member(std::size_t obj, const std::string& key) const {
        std::optional<TextSpan> found;
        std::size_t i = obj + 1;
        for (;;) {
            i = skip_ws(i);
            if (i >= s_.size()) not_closed(obj, "object");
            char c = s_[i];
            if (c == '}') return found;
            if (c == '"') {
                std::size_t key_end = skip_string(i);
                std::size_t k = skip_ws(key_end);
                if (k < s_.size() && s_[k] == ':') {
                    std::size_t v = skip_ws(k + 1);
                    std::size_t v_end = skip_value(v);
                    if (decode_key(i, key_end) == key) found = TextSpan{v, v_end};
                    i = v_end > v ? v_end : v;
                } else {
                    i = key_end;
                }
                continue;
            }
            std::size_t next = skip_value(i);
            i = next > i ? next : i + 1;  // stray ',', ':' or ']'
        }
    }

    std::string_view s_;
};

}  // namespace

fs::path tmp_path_for(const fs::path& target) {
    fs::path tmp = target;
    tmp.replace_extension(".tmp");
    if (tmp == target) tmp += ".tmp";  // a target that is itself named *.tmp
    return tmp;
}

fs::path bak_path_for(const fs::path& target) {
    fs::path bak = target;
    bak.replace_extension(".json.bak");
    return bak;
}

int sync_fd(int fd) { return detail::fsync_hook ? detail::fsync_hook(fd) : ::fsync(fd); }

namespace {

// Flushes the folder that holds `file` with `sync`, so a rename in it is durable; the error of a
// flush that failed, none when the folder cannot be opened.
std::error_code sync_folder_of(const fs::path& file, int (*sync)(int)) {
    const fs::path dir = file.parent_path();
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return {};
    std::error_code failed;
    if (sync(dfd) != 0) failed = std::error_code(errno, std::generic_category());
    ::close(dfd);
    return failed;
}

// The ".tmp" name is the program's own: whatever stands there (a link, a hard link to a file
// elsewhere, a pipe, a leftover of a killed run) goes, unlinked without being followed, and the file
// is made anew, so nothing that was there is written through, emptied or blocked on. A folder is
// not the program's to empty: it is named, with what to remove.
int create_tmp(const fs::path& tmp, int flags, mode_t bits) {
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        struct stat st {};
        if (::lstat(tmp.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw FileRefused(tmp, tmp.string() + " is a folder where a temporary file goes; remove it.",
                              std::make_error_code(std::errc::is_a_directory));
        throw file_error("cannot write file", tmp, err);
    }
    const int fd = ::open(tmp.c_str(), flags | O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, bits);
    if (fd < 0) throw file_error("cannot write file", tmp, errno);
    return fd;
}

// Writes `bytes` into the new file `fd` made at `file` and closes it; on a failure the file is
// removed and the error thrown.
void fill_and_close(int fd, const fs::path& file, std::string_view bytes) {
    try {
        if (detail::tmp_write_fault)
            if (const int err = detail::tmp_write_fault(file)) throw err;
        write_all(fd, bytes);
    } catch (int err) {
        ::close(fd);
        ::unlink(file.c_str());
        throw file_error("cannot write file", file, err);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(file.c_str());
        throw file_error("cannot write file", file, err);
    }
}

}  // namespace

void write_atomic(const fs::path& target, std::string_view bytes, std::optional<unsigned> mode) {
    const fs::path tmp = tmp_path_for(target);
    const mode_t bits = mode ? static_cast<mode_t>(*mode) : 0666;
    int fd = create_tmp(tmp, 0, bits);
    try {
        // The bits asked for, whatever the umask; before the secret goes in.
        if (mode && ::fchmod(fd, bits) != 0) throw errno;
        if (detail::tmp_write_fault)
            if (const int err = detail::tmp_write_fault(tmp)) throw err;
        write_all(fd, bytes);
        if (sync_fd(fd) != 0) throw errno;
    } catch (int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw file_error("cannot write file", tmp, err);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw file_error("cannot write file", tmp, err);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw fs::filesystem_error("cannot replace file", tmp, target,
                                   std::error_code(err, std::generic_category()));
    }
    // The rename itself must reach the disk: a caller goes on as if it had (the next step of a world
    // change relies on its record), so a failed flush is its error, though the file is in place.
    if (const std::error_code failed = sync_folder_of(target, sync_fd))
        throw fs::filesystem_error("cannot sync the folder of", target, failed);
}

std::string link_refusal(const fs::path& target) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return {};
    const fs::path where = fs::read_symlink(target, ec);
    return target.string() + " is a link" + (ec ? std::string() : " to " + where.string()) +
           ": Velmora writes this file only as a file of its own in " + target.parent_path().string() +
           ", never through a link. Put the file itself there in place of the link.";
}

void rewrite_in_folder(const fs::path& target, std::string_view bytes) {
    if (std::string why = link_refusal(target); !why.empty()) throw UserError(why);
    // A file the streamer keeps private (its RCON password) stays so after the rewrite.
    std::optional<unsigned> mode;
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = static_cast<unsigned>(st.st_mode & 07777);
    write_atomic(target, bytes, mode);
}

struct FileWriteLock::Impl {
    std::recursive_mutex* mutex;
};

FileWriteLock::FileWriteLock(const fs::path& target) : impl_(new Impl{&lock_for(target)}) {
    impl_->mutex->lock();
}

FileWriteLock::~FileWriteLock() {
    impl_->mutex->unlock();
    delete impl_;
}

void edit_config(const fs::path& path, const std::function<void(Json&)>& edit) {
    FileWriteLock lock(path);
    Json j = parse_json(read_text(path, true));
    if (!j.is_object()) throw std::runtime_error(path.string() + ": the top level is not a JSON object");
    edit(j);
    write_atomic(path, dump_indented(j, 2));
}

void write_config_section(const fs::path& path, const std::string& section, const Json& value) {
    edit_config(path, [&](Json& j) { j[section] = value; });
}

std::optional<TextSpan> find_value_span(std::string_view text, const std::vector<std::string>& key_path) {
    return SpanScanner(text).find(key_path);
}

std::string patch_config_text(const fs::path& path, bool backup,
                              const std::function<std::string(const std::string& old_text)>& patch) {
    FileWriteLock lock(path);
    const std::string old_text = read_text(path, true);
    std::string new_text = patch(old_text);
    if (new_text == old_text) return new_text;
    parse_json(new_text);  // never replace a file with broken JSON
    if (backup) write_atomic(bak_path_for(path), old_text);
    write_atomic(path, new_text);
    return new_text;
}

// The ".tmp" then rename rule, without waiting for the disk. The guarantee: the file is safe
// against a killed process as soon as the rename returns; BackgroundSync makes it durable against a
// power cut at most a second later, so a power cut may lose the last second of writes. (On
// ext4's default mount the rename waits for the data and a power cut leaves the old or the new
// file; file systems that do not order them, such as XFS, may leave an empty file, which the next
// start moves aside as unreadable. An fsync per write would cost a disk flush per gift event.)
void replace_file(const fs::path& target, std::string_view bytes) {
    const fs::path tmp = tmp_path_for(target);
    fill_and_close(create_tmp(tmp, 0, 0666), tmp, bytes);
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw fs::filesystem_error("cannot replace file", tmp, target,
                                   std::error_code(err, std::generic_category()));
    }
}

void probe_write(const fs::path& target) {
    const fs::path tmp = tmp_path_for(target);
    const int fd = create_tmp(tmp, O_NONBLOCK, 0666);
    ::close(fd);
    ::unlink(tmp.c_str());
}

int create_scratch(const fs::path& scratch, unsigned mode) {
    return create_tmp(scratch, O_NONBLOCK, static_cast<mode_t>(mode));
}

void write_scratch(const fs::path& scratch, std::string_view bytes) {
    fill_and_close(create_scratch(scratch), scratch, bytes);
}

void copy_to_scratch(const fs::path& from, const fs::path& scratch) {
    // The source is opened without blocking (a pipe put there) and read only as a regular file.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        throw fs::filesystem_error("cannot copy file", from, scratch,
                                   std::error_code(errno, std::generic_category()));
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(in);
        throw fs::filesystem_error("cannot copy file", from, scratch,
                                   std::error_code(err, std::generic_category()));
    }
    int out = -1;
    try {
        out = create_scratch(scratch, st.st_mode & 07777);
    } catch (...) {
        ::close(in);
        throw;
    }
    int failed = 0;
    std::vector<char> piece(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = errno;
        if (n <= 0) break;
        try {
            write_all(out, std::string_view(piece.data(), static_cast<std::size_t>(n)));
        } catch (int err) {
            failed = err;
            break;
        }
    }
    // The bits whatever the umask, and the source's times, on the descriptor: never through a name.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!failed && ::fchmod(out, st.st_mode & 07777) != 0) failed = errno;
    if (!failed && ::futimens(out, times) != 0) failed = errno;
    ::close(in);
    if (::close(out) != 0 && !failed) failed = errno;
    if (failed) {
        ::unlink(scratch.c_str());
        throw fs::filesystem_error("cannot copy file", from, scratch,
                                   std::error_code(failed, std::generic_category()));
    }
}

void copy_into_place(const fs::path& from, const fs::path& scratch, const fs::path& target) {
    copy_to_scratch(from, scratch);
    std::error_code ec;
    fs::rename(scratch, target, ec);
    if (ec) {
        ::unlink(scratch.c_str());
        throw fs::filesystem_error("cannot replace file", scratch, target, ec);
    }
}

std::error_code sync_to_disk(const fs::path& file) {
    std::error_code failed;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        if (sync_fd(fd) != 0) failed = std::error_code(errno, std::generic_category());
        ::close(fd);
    }
    const std::error_code folder = sync_folder_of(file, sync_fd);
    return failed ? failed : folder;
}

fs::path numbered_copy_name(const fs::path& file, std::string_view tag, int n) {
    std::string name = file.stem().string();
    name += '.';
    name += tag;
    if (n > 1) name += "." + std::to_string(n);
    name += file.extension().string();
    return file.parent_path() / name;
}

namespace {

// The numbers of the copies of `file` under `tag` in its folder, whatever each entry is.
std::vector<int> copy_numbers(const fs::path& file, std::string_view tag) {
    const std::string stem = file.stem().string() + "." + std::string(tag);
    const std::string ext = file.extension().string();
    std::vector<int> out;
    std::error_code ec;
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < stem.size() + ext.size() || !name.starts_with(stem) || !name.ends_with(ext))
            continue;
        const std::string_view middle =
            std::string_view(name).substr(stem.size(), name.size() - stem.size() - ext.size());
        if (middle.empty()) {
            out.push_back(1);
            continue;
        }
        int n = 0;
        if (middle.size() < 2 || middle[0] != '.') continue;
        const auto [end_at, err] = std::from_chars(middle.data() + 1, middle.data() + middle.size(), n);
        // Only the names numbered_copy_name makes count: a stray name (a number past the bound, a
        // leading zero) must not hold every later copy back.
        if (err == std::errc() && end_at == middle.data() + middle.size() && n > 1 &&
            n <= MAX_NUMBERED_COPIES && middle[1] != '0')
            out.push_back(n);
    }
    if (ec) throw std::runtime_error("cannot list " + dir.string() + ": " + ec.message());
    return out;
}

// The name after the highest copy's.
fs::path next_copy_name(const fs::path& file, std::string_view tag, const std::vector<int>& numbers) {
    const int next = numbers.empty() ? 1 : *std::max_element(numbers.begin(), numbers.end()) + 1;
    if (next > MAX_NUMBERED_COPIES)
        throw std::runtime_error("the numbered copies have reached " +
                                 numbered_copy_name(file, tag, MAX_NUMBERED_COPIES).filename().string() +
                                 ", the last name a copy may take");
    return numbered_copy_name(file, tag, next);
}

// Whether `path` is a regular file holding exactly `bytes`; anything else (a FIFO included) is
// never opened.
bool holds(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || fs::file_size(path, ec) != bytes.size() || ec)
        return false;
    try {
        // One byte more tells a file that grew meanwhile from one that ends there.
        return read_file_head(path, bytes.size() + 1) == bytes;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

}  // namespace

int open_own_file(const fs::path& file, int flags) {
    // Looked at first, so that a FIFO or a folder there is named as such; again on what was opened.
    refuse_link_or_other(file);
    const int fd = ::open(file.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP) refuse_link_or_other(file);  // throws FileRefused "... is a link, not a file."
        throw file_error("cannot open file", file, err);
    }
    try {
        refuse_link_or_other(file, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

void append_file(const fs::path& file, std::string_view bytes) {
    const int fd = open_own_file(file, O_APPEND | O_CREAT);
    try {
        write_all(fd, bytes);
    } catch (int err) {
        ::close(fd);
        throw file_error("cannot append to file", file, err);
    }
    ::close(fd);
}

std::string read_own_text(const fs::path& file, unsigned cap_mb) {
    const std::string bytes = read_own_file(file, cap_mb);
    if (auto err = utf8_error(bytes)) throw std::runtime_error(*err);
    return normalize_newlines(bytes);
}

void empty_own_file(const fs::path& file) {
    int fd = -1;
    try {
        fd = open_own_file(file, 0);
    } catch (const fs::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) return;
        throw;
    }
    const int rc = ::ftruncate(fd, 0);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw file_error("cannot empty file", file, err);
}

fs::path keep_copy(const fs::path& file, std::string_view tag, std::string_view bytes) {
    const std::vector<int> numbers = copy_numbers(file, tag);
    for (int n : numbers)
        if (holds(numbered_copy_name(file, tag, n), bytes)) return numbered_copy_name(file, tag, n);
    const fs::path copy = next_copy_name(file, tag, numbers);
    try {
        write_atomic(copy, bytes);
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error("cannot write " + copy.filename().string() + ": " + e.code().message());
    }
    return copy;
}

fs::path move_aside(const fs::path& file, std::string_view tag) {
    const fs::path copy = next_copy_name(file, tag, copy_numbers(file, tag));
    if (::rename(file.c_str(), copy.c_str()) != 0)
        throw std::runtime_error("cannot rename it to " + copy.filename().string() + ": " +
                                 std::error_code(errno, std::generic_category()).message());
    return copy;
}

CopyBeforeWrite::Made CopyBeforeWrite::make(const fs::path& file, std::function<fs::path()> copier) {
    file_ = file;
    copier_ = nullptr;
    try {
        return {copier(), {}};
    } catch (const std::exception& e) {
        copier_ = std::move(copier);
        return {std::nullopt, e.what()};
    }
}

CopyBeforeWrite::Made CopyBeforeWrite::set_aside(const log::Logger& logger, const fs::path& file,
                                                 const std::string& why, std::string_view instead,
                                                 std::string_view held) {
    Made made = make(file, [file] { return move_aside(file, "corrupt"); });
    if (made.copy)
        logger.error("Could not read %s (%s); saved a copy as %s and starting %s", file.string(), why,
                     made.copy->string(), std::string(instead));
    else
        logger.error(
            "Could not read %s (%s); it could not be moved aside (%s), so it stays where it is%s; "
            "starting %s",
            file.string(), why, made.error, std::string(held), std::string(instead));
    return made;
}

void CopyBeforeWrite::before_write(const log::Logger& logger) {
    if (!copier_) return;
    fs::path copy;
    try {
        copy = copier_();
    } catch (const std::exception& e) {
        throw std::runtime_error("no copy of " + file_.string() + " could be made (" + e.what() +
                                 "), so it is not written over");
    }
    copier_ = nullptr;
    logger.warning("Saved a copy of %s as %s before writing it anew", file_.string(), copy.string());
}

namespace {

// A flush per write would keep the file system's journal busy and slow every write of a gift storm
// several times over: one flush a second.
constexpr auto SYNC_INTERVAL = std::chrono::seconds(1);

}  // namespace

void BackgroundSync::mark(const std::shared_ptr<BackgroundSync>& self) {
    std::lock_guard lock(self->mu);
    // Already marked: the thread knows, and a wake-up per write would cost a gift's road a
    // thread switch on a busy machine.
    if (self->dirty && self->started) return;
    self->dirty = true;
    if (!self->started) {
        self->started = true;
        try {
            std::thread([self] { run(self); }).detach();
        } catch (const std::system_error&) {
            self->started = false;  // no thread: the shutdown flush still syncs
            return;
        }
    }
    self->cv.notify_one();
}

bool BackgroundSync::take_failed(const std::shared_ptr<BackgroundSync>& self) {
    return self->failed.exchange(false);
}

void BackgroundSync::finish(const std::shared_ptr<BackgroundSync>& self) {
    std::lock_guard lock(self->mu);
    self->stop = true;
    self->dirty = false;
    self->cv.notify_one();
}

void BackgroundSync::run(std::shared_ptr<BackgroundSync> self) {
    static const log::Logger logger("app");
    run_guarded_thread(logger, self->thread_name, [&] {
        std::unique_lock lock(self->mu);
        for (;;) {
            self->cv.wait(lock, [&] { return self->dirty || self->stop; });
            if (self->stop) return;
            self->dirty = false;
            const auto next = std::chrono::steady_clock::now() + SYNC_INTERVAL;
            lock.unlock();
            bool all_held = true;
            for (const auto& file : self->files) {
                const std::error_code failed = sync_to_disk(file);
                if (!failed) continue;
                all_held = false;
                // Once per spell of failures: with every flush of the folder failing, each second
                // would say it again.
                if (!self->failing.exchange(true))
                    logger.error("Could not flush %s to the disk (%s); it is written again",
                                 file.string(), failed.message());
                self->failed = true;
            }
            if (all_held) self->failing = false;
            lock.lock();
            self->cv.wait_until(lock, next, [&] { return self->stop; });
            if (self->stop) return;
        }
    });
}

}  // namespace ostrel
