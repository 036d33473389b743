/*
 * Sets up paths that file readers and writers do not expect, and checks how the code under test
 * copes without letting the test program hang. Each table row pairs a make() that builds the
 * obstacle with the text to expect; expect_scratch_rule walks scratch_rows, runs a writer against
 * each row and inspects what is left through kind_at. refusal_in_time builds on returns_in_time,
 * which runs the read on a second thread and frees a stuck one through the FIFO. FullDisk works
 * through a process-wide hook and one static path.
 */
#include "special_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "ostrel/util/files.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;

namespace {
// The hook's lambda captures nothing, so it finds the path to fail here.
fs::path& full_tmp() {
    static fs::path tmp;
    return tmp;
}
}  // namespace

FullDisk::FullDisk(fs::path tmp) {
    // Stored before the hook is installed, so the hook has its path from the first write it sees.
    full_tmp() = std::move(tmp);
    detail::tmp_write_fault = [](const fs::path& written) { return written == full_tmp() ? ENOSPC : 0; };
}

FullDisk::~FullDisk() {
    // The hook goes first; it reads the path cleared after it.
    detail::tmp_write_fault = nullptr;
    full_tmp().clear();
}

void make_fifo(const fs::path& p) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    if (::mkfifo(p.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
}

void make_sparse(const fs::path& p, std::uintmax_t bytes, std::string_view head) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
    // An empty head writes 0 bytes and passes; a short write counts as a failure.
    const bool wrote = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    // Growing the file this way leaves a hole that reads as zeros; a head longer than `bytes`
    // would be cut.
    const int rc = wrote ? ::ftruncate(fd, static_cast<off_t>(bytes)) : -1;
    // Saved at once, since close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw std::system_error(err, std::generic_category(), "ftruncate");
}

// The packaged_task carries an exception from the reader thread to done.get(). in_time is settled
// before the release loop, so a reader freed by that loop still counts as late.
bool returns_in_time(const std::function<void()>& read, const fs::path& fifo, double limit_s) {
    std::packaged_task<void()> task(read);
    std::future<void> done = task.get_future();
    std::thread reader(std::move(task));
    const bool in_time = done.wait_for(std::chrono::duration<double>(limit_s)) == std::future_status::ready;
    if (!in_time) {
        // A reader blocked in open() returns once a writer comes; one that reads on waits for its
        // end of file, which comes when the writer closes. Until the reader has opened its end, a
        // non-blocking open for writing fails: try again until the reader is through.
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    reader.join();
    done.get();  // a failed expectation inside `read` is already recorded; rethrows its exception
    return in_time;
}

std::string refusal_in_time(const std::function<void()>& read, const fs::path& fifo, double limit_s) {
    std::string text;
    // Capturing by reference works because returns_in_time joins the thread before it returns:
    // `text` is not read while the reader may still write it.
    const bool in_time = returns_in_time(
        [&] {
            try {
                read();
            } catch (const fs::filesystem_error& e) {
                text = e.what();
            }
        },
        fifo, limit_s);
    // A late reader's text is dropped, as it came only after the release.
    return in_time ? text : "(still blocked)";
}

std::vector<RefusedFileRow> refused_file_rows(const fs::path& p, unsigned cap_mb, std::string head) {
    const std::string cap = std::to_string(cap_mb);
    // The lambdas capture by value, so the rows can outlive this call's arguments.
    return {
        {"a folder", [p] { fs::create_directory(p); }, p.string() + " is a folder, not a file."},
        {"a FIFO", [p] { make_fifo(p); }, p.string() + " is a pipe, not a file."},
        {"over " + cap + " MB",
         [p, cap_mb, head] { make_sparse(p, std::uintmax_t{cap_mb} * 1048576 + 1, head); },
         p.string() + " is larger than " + cap + " MB."},
    };
}

std::vector<ScratchRow> scratch_rows(const fs::path& scratch, const fs::path& outside) {
    auto make_outside = [outside] {
        fs::create_directories(outside.parent_path());
        const int fd = ::open(outside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, OUTSIDE_BYTES.data(), OUTSIDE_BYTES.size()) !=
                          static_cast<ssize_t>(OUTSIDE_BYTES.size()))
            throw std::system_error(errno, std::generic_category(), "outside file");
        ::close(fd);
    };
    // The FIFO's reader lives as long as the row's make() does: all rows of one table.
    const std::shared_ptr<int> reader(new int(-1), [](int* fd) {
        if (*fd >= 0) ::close(*fd);
        delete fd;
    });
    return {
        {"a link to a file elsewhere",
         [scratch, outside, make_outside] {
             // The link needs a real file behind it: a writer that followed the link would change
             // those bytes, which expect_scratch_rule compares afterwards.
             make_outside();
             fs::create_directories(scratch.parent_path());
             fs::create_symlink(outside, scratch);
         },
         false, ""},
        {"a FIFO",
         [scratch, reader] {
             make_fifo(scratch);
             // Running make() again closes the earlier reader first. The non-blocking open returns
             // at once although no writer exists yet.
             if (*reader >= 0) ::close(*reader);
             *reader = ::open(scratch.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         },
         false, ""},
        {"a folder", [scratch] { fs::create_directories(scratch); }, true,
         scratch.string() + " is a folder where a temporary file goes; remove it."},
    };
}

void expect_scratch_rule(const fs::path& scratch, const fs::path& target, const std::string& bytes,
                         const std::function<std::string()>& write) {
    // Two levels up, so the file lies outside the scratch folder: /t/a/x.part gives
    // /t/elsewhere/notes.txt.
    const fs::path outside = scratch.parent_path().parent_path() / "elsewhere" / "notes.txt";
    for (const ScratchRow& row : scratch_rows(scratch, outside)) {
        SCOPED_TRACE(row.what + " at " + scratch.filename().string());
        fs::remove(target);
        row.make();
        const std::string error = write();
        if (row.refused) {
            // A substring match, so the writer may wrap the message in more text.
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
            EXPECT_EQ(kind_at(scratch), "folder");
            EXPECT_EQ(kind_at(target), "missing");
        } else {
            EXPECT_EQ(error, "");
            // A FIFO renamed into place would hold a reader for good: only a file is read.
            ASSERT_EQ(kind_at(target), "file");
            // Reached only for a regular file: the ASSERT above leaves the whole function, so
            // later rows do not run after it fails.
            EXPECT_EQ(read_file(target), bytes);
            EXPECT_EQ(kind_at(scratch), "missing");
        }
        // Only the link row creates this file; for the others there is nothing to compare.
        if (kind_at(outside) != "missing") {
            EXPECT_EQ(read_file(outside), OUTSIDE_BYTES);
        }
        // Clears the way for the next make(), which expects nothing here. remove_all deletes a
        // link itself, not its target.
        fs::remove_all(scratch);
        fs::remove(outside);
    }
}

std::string kind_at(const fs::path& p) {
    struct stat st {};
    // Any lstat failure counts as missing, not just an absent entry. A dangling link is still a
    // "link".
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    if (S_ISREG(st.st_mode)) return "file";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISFIFO(st.st_mode)) return "FIFO";
    if (S_ISDIR(st.st_mode)) return "folder";
    return "other";
}

}  // namespace ostrel::testing
