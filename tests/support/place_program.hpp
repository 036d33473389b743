#pragma once

// The one way a test puts a built program (or any file it runs) into its own folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace ostrel::testing {

// Places `built` at `at` (its folders made, a file already there replaced) and returns `at`: a hard
// link where the test's folder shares the build tree's file system, else a copy (a temp folder on a
// tmpfs of its own, a workspace on another volume, a file system without hard links). Never a
// symbolic link: what runs it must see a program of its own folder. The copy is written
// close-on-exec under a scratch name and renamed into place whole, so nothing the test (or another
// of its threads) starts meanwhile holds it open for writing and makes its start "Text file busy".
inline std::filesystem::path place_program(const std::filesystem::path& built,
                                           const std::filesystem::path& at) {
    namespace fs = std::filesystem;
    const auto fail = [&](const char* what, int err) {
        throw fs::filesystem_error(what, built, at, std::error_code(err, std::generic_category()));
    };
    fs::create_directories(at.parent_path());
    if (::link(built.c_str(), at.c_str()) == 0) return at;
    if (errno == EEXIST) {
        if (::unlink(at.c_str()) != 0) fail("cannot replace the file at the program's place", errno);
        if (::link(built.c_str(), at.c_str()) == 0) return at;
    }
    if (errno == ENOENT) fail("cannot place a program that is not there", errno);

    const int in = ::open(built.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("cannot read the program to place", errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        fail("cannot read the program to place", err);
    }
    std::string scratch = (at.parent_path() / ("." + at.filename().string() + ".XXXXXX")).string();
    const int out = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        fail("cannot copy the program into place", err);
    }
    int err = ::fchmod(out, st.st_mode & 07777) == 0 ? 0 : errno;
    char buffer[1 << 16];
    while (err == 0) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) err = errno;
            break;
        }
        for (ssize_t done = 0; done < n && err == 0;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR) err = errno;
            if (w > 0) done += w;
        }
    }
    ::close(in);
    if (::close(out) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(scratch.c_str(), at.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(scratch.c_str());
        fail("cannot copy the program into place", err);
    }
    return at;
}

}  // namespace ostrel::testing
