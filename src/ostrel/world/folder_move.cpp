#include "ostrel/world/folder_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>

#include "ostrel/util/files.hpp"

namespace fs = std::filesystem;

namespace ostrel::world {

namespace {

std::mutex hook_mu;
std::optional<fs::path> fail_source;  // under hook_mu
std::optional<fs::path> fail_reads;   // under hook_mu
FsStepHook step_hook;                 // under hook_mu
std::atomic<bool> copy_moves{false};

void check_hook(const fs::path& from, const fs::path& to) {
    std::lock_guard lock(hook_mu);
    if (fail_source && from.lexically_normal() == fail_source->lexically_normal())
        throw fs::filesystem_error("cannot move folder", from, to, std::make_error_code(std::errc::io_error));
}

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// One regular file, by read and write: the library's copy reports a disk that fills up under it as a
// short copy ("Input/output error"); write(2) says the disk is full.
void copy_file_bytes(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw fs::filesystem_error("cannot copy file", from, to, last_error());
    struct stat st {};
    int out = -1;
    std::error_code failed;
    if (::fstat(in, &st) != 0 ||
        (out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777)) < 0)
        failed = last_error();
    std::vector<char> buf(failed ? 0 : 1 << 16);
    while (!failed) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = last_error();
        if (n <= 0) break;
        for (ssize_t done = 0; done < n && !failed;) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) failed = last_error();
            if (w > 0) done += w;
        }
    }
    ::close(in);
    if (out >= 0 && ::close(out) != 0 && !failed) failed = last_error();
    if (failed) throw fs::filesystem_error("cannot copy file", from, to, failed);
}

// fs::copy's recursive copy, each file by copy_file_bytes. `follow_links`: a link is copied as what
// it leads to; else as a link.
void copy_entry(const fs::path& from, const fs::path& to, bool follow_links) {
    const fs::file_status st = follow_links ? fs::status(from) : fs::symlink_status(from);
    switch (st.type()) {
        case fs::file_type::directory:
            fs::create_directory(to, from);
            for (const auto& entry : fs::directory_iterator(from))
                copy_entry(entry.path(), to / entry.path().filename(), follow_links);
            return;
        case fs::file_type::symlink:
            fs::copy_symlink(from, to);
            return;
        case fs::file_type::regular:
            copy_file_bytes(from, to);
            return;
        default:
            throw fs::filesystem_error("cannot copy", from, to, std::make_error_code(std::errc::not_supported));
    }
}

void copy_tree(const fs::path& from, const fs::path& to, bool follow_links = false) {
    fs_step("copy", to);
    try {
        copy_entry(from, to, follow_links);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        throw;
    }
}

// fsync of one file or folder, never through a link.
void sync_path(const fs::path& p, bool folder) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (fd < 0) throw fs::filesystem_error("cannot sync", p, std::error_code(errno, std::generic_category()));
    const int failed = sync_fd(fd) != 0 ? errno : 0;
    ::close(fd);
    if (failed) throw fs::filesystem_error("cannot sync", p, std::error_code(failed, std::generic_category()));
}

}  // namespace

void fs_step(const char* op, const fs::path& path) {
    FsStepHook hook;
    {
        std::lock_guard lock(hook_mu);
        hook = step_hook;
    }
    if (hook) hook(op, path);
}

void sync_tree(const fs::path& root) {
    fs_step("sync", root);
    std::error_code ec;
    if (fs::symlink_status(root, ec).type() != fs::file_type::directory) return;
    if (!detail::fsync_hook) {
        // One flush of the file system that holds the tree: every file's data and every folder's
        // entries reach the disk before this returns, as an fsync of each would make sure, for the
        // cost of one flush in place of one per file (a world of 20,000 small files made 20,000).
        // Its error is the writeback error of any file there since the tree was written.
        const int fd = ::open(root.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY);
        if (fd < 0) throw fs::filesystem_error("cannot sync", root, std::error_code(errno, std::generic_category()));
        const int failed = ::syncfs(fd) != 0 ? errno : 0;
        ::close(fd);
        if (failed) throw fs::filesystem_error("cannot sync", root, std::error_code(failed, std::generic_category()));
        return;
    }
    // A test's failing disk sees every file and folder synced one by one, as it was written.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_type type = it->symlink_status().type();
        if (type == fs::file_type::regular || type == fs::file_type::directory)
            sync_path(it->path(), type == fs::file_type::directory);
    }
    sync_path(root, true);
}

void sync_folder(const fs::path& dir) {
    fs_step("sync", dir);
    sync_path(dir, true);
}

void remove_folder(const fs::path& path) {
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return;
    fs_step("remove", path);
    fs::remove_all(path);
}

void move_folder(const fs::path& from, const fs::path& to,
                 const std::function<void(const char*, const fs::path&)>& on_step) {
    check_hook(from, to);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec)))
        throw fs::filesystem_error("cannot move folder", from, to,
                                   std::make_error_code(std::errc::file_exists));
    if (!copy_moves) {
        fs_step("rename", from);
        fs::rename(from, to, ec);
        if (!ec) {
            sync_folder(to.parent_path());
            if (from.parent_path() != to.parent_path()) sync_folder(from.parent_path());
            return;
        }
        if (ec != std::errc::cross_device_link)
            throw fs::filesystem_error("cannot move folder", from, to, ec);
    }
    const fs::path part = to.parent_path() / (to.filename().string() + ".part");
    remove_folder(part);  // a copy that a kill cut short
    copy_tree(from, part);
    try {
        sync_tree(part);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(part, ignored);
        throw;
    }
    if (on_step) on_step("copied", part);
    fs_step("rename", part);
    fs::rename(part, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(part, ignored);
        throw fs::filesystem_error("cannot move folder", from, to, ec);
    }
    sync_folder(to.parent_path());
    if (on_step) on_step("crossed", to);
    remove_folder(from);
    sync_folder(from.parent_path());
}

void rename_folder(const fs::path& from, const fs::path& to) {
    check_hook(from, to);
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found)
        throw fs::filesystem_error("cannot move folder", from, to, std::make_error_code(std::errc::file_exists));
    fs_step("rename", from);
    fs::rename(from, to);
}

void copy_folder(const fs::path& from, const fs::path& to, bool follow_links) {
    check_hook(from, to);
    std::error_code ec;
    if (fs::exists(to, ec))
        throw fs::filesystem_error("cannot copy folder", from, to,
                                   std::make_error_code(std::errc::file_exists));
    copy_tree(from, to, follow_links);
}

std::vector<fs::directory_entry> list_folder(const fs::path& dir) {
    {
        std::lock_guard lock(hook_mu);
        std::error_code ignored;
        if (fail_reads && fs::weakly_canonical(dir, ignored) == fs::weakly_canonical(*fail_reads, ignored))
            throw fs::filesystem_error("cannot read folder", dir,
                                       std::make_error_code(std::errc::permission_denied));
    }
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) throw fs::filesystem_error("cannot read folder", dir, ec);
    return entries;
}

void fs_steps_for_tests(FsStepHook hook) {
    std::lock_guard lock(hook_mu);
    step_hook = std::move(hook);
}

void fail_folder_ops_for_tests(std::optional<fs::path> source) {
    std::lock_guard lock(hook_mu);
    fail_source = std::move(source);
}

void fail_folder_reads_for_tests(std::optional<fs::path> folder) {
    std::lock_guard lock(hook_mu);
    fail_reads = std::move(folder);
}

void force_copy_moves_for_tests(bool on) { copy_moves = on; }

namespace {

// Every entry under `part` is under `whole` too, of the same kind, a file of the same size: what a
// source partly removed after its whole copy crossed leaves. Links are compared as links.
bool held_in(const fs::path& part, const fs::path& whole) {
    const auto same = [](const fs::path& a, const fs::path& b) {
        std::error_code ea, eb;
        const fs::file_type type = fs::symlink_status(a, ea).type();
        if (ea || type != fs::symlink_status(b, eb).type() || eb) return false;
        if (type != fs::file_type::regular) return true;
        const auto size = fs::file_size(a, ea);
        return size == fs::file_size(b, eb) && !ea && !eb;
    };
    if (!same(part, whole)) return false;
    std::error_code ec;
    fs::recursive_directory_iterator it(part, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (!same(it->path(), whole / it->path().lexically_relative(part))) return false;
    return !ec;
}

}  // namespace

void move_folder_again(const fs::path& from, const fs::path& to,
                       const std::function<void(const char*, const fs::path&)>& on_step) {
    std::error_code ec;
    const bool source = fs::symlink_status(from, ec).type() != fs::file_type::not_found;
    if (fs::symlink_status(to, ec).type() == fs::file_type::not_found || (source && !held_in(from, to))) {
        move_folder(from, to, on_step);
        return;
    }
    if (source) fs::remove_all(from);
}

}  // namespace ostrel::world
