#include "ostrel/world/folder_move.hpp"

#include <atomic>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace ostrel::world {

namespace {

std::mutex hook_mu;
std::optional<fs::path> fail_source;  // under hook_mu
std::optional<fs::path> fail_reads;   // under hook_mu
std::atomic<bool> copy_moves{false};

void check_hook(const fs::path& from, const fs::path& to) {
    std::lock_guard lock(hook_mu);
    if (fail_source && from.lexically_normal() == fail_source->lexically_normal())
        throw fs::filesystem_error("cannot move folder", from, to, std::make_error_code(std::errc::io_error));
}

void copy_tree(const fs::path& from, const fs::path& to, bool follow_links = false) {
    try {
        fs::copy(from, to,
                 fs::copy_options::recursive | (follow_links ? fs::copy_options::none : fs::copy_options::copy_symlinks));
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        throw;
    }
}

}  // namespace

void move_folder(const fs::path& from, const fs::path& to,
                 const std::function<void(const char*, const fs::path&)>& on_step) {
    check_hook(from, to);
    std::error_code ec;
    if (fs::exists(to, ec))
        throw fs::filesystem_error("cannot move folder", from, to,
                                   std::make_error_code(std::errc::file_exists));
    if (!copy_moves) {
        fs::rename(from, to, ec);
        if (!ec) return;
        if (ec != std::errc::cross_device_link)
            throw fs::filesystem_error("cannot move folder", from, to, ec);
    }
    const fs::path part = to.parent_path() / (to.filename().string() + ".part");
    fs::remove_all(part, ec);  // a copy that a kill cut short
    copy_tree(from, part);
    if (on_step) on_step("copied", part);
    fs::rename(part, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(part, ignored);
        throw fs::filesystem_error("cannot move folder", from, to, ec);
    }
    if (on_step) on_step("crossed", to);
    fs::remove_all(from, ec);
    if (!ec) return;
    // Part of the source may be gone already: the complete copy puts it back before the copy
    // itself goes, so the caller still finds its world where it was.
    std::error_code back;
    fs::copy(to, from,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::skip_existing,
             back);
    if (!back) fs::remove_all(to, back);
    throw fs::filesystem_error("cannot move folder", from, to, ec);
}

void rename_folder(const fs::path& from, const fs::path& to) {
    check_hook(from, to);
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found)
        throw fs::filesystem_error("cannot move folder", from, to, std::make_error_code(std::errc::file_exists));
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
