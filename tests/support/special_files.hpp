#pragma once

// Files that are not what a reader expects: a FIFO (opening one for reading waits for a writer
// for good), a file over a reader's size cap (sparse, so it costs no disk), and the bounded wait
// that shows a reader refused such a file instead of hanging on it.
//
//   make_fifo(dir / "config.json");
//   EXPECT_TRUE(returns_in_time([&] { EXPECT_THROW(load_config(dir / "config.json"), ...); },
//                               dir / "config.json"));

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::testing {

// A FIFO at `p` (its folder made first). Throws std::system_error.
void make_fifo(const std::filesystem::path& p);

// A file of `bytes` bytes at `p` (its folder made first): `head`, then zero bytes up to that size,
// which are not written to the disk.
void make_sparse(const std::filesystem::path& p, std::uintmax_t bytes, std::string_view head = {});

// While it lives, every write of the ".tmp" file `tmp` fails with "No space left on device" (the
// writers of util/files.hpp), as on a full disk. One at a time.
class FullDisk {
public:
    explicit FullDisk(std::filesystem::path tmp);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

// Runs `read` on a thread of its own and waits at most `limit_s` for it to return. A reader still
// blocked after that is released by opening `fifo` for writing and closing it again (it then reads
// an empty file), so the test program can end; the answer is then false.
bool returns_in_time(const std::function<void()>& read, const std::filesystem::path& fifo,
                     double limit_s = 30.0);

// The text of the std::filesystem::filesystem_error that `read` throws, waited for as
// returns_in_time waits: "" when it returns, "(still blocked)" when it did not return in time. Any
// other exception passes through.
std::string refusal_in_time(const std::function<void()>& read, const std::filesystem::path& fifo,
                            double limit_s = 30.0);

// One row of a reader's refusal table: what stands at the path, how to put it there, and the
// reader's text for it.
struct RefusedFileRow {
    std::string what;
    std::function<void()> make;
    std::string error;
};

// The rows every reader of a regular file of at most `cap_mb` MB refuses at `p`: a folder, a FIFO,
// and a file one byte over the cap that begins with `head`. A row's make() expects nothing at `p`.
std::vector<RefusedFileRow> refused_file_rows(const std::filesystem::path& p, unsigned cap_mb,
                                              std::string head = {});

// One row of a scratch-name table: what stands at a name the program writes a file under before
// renaming it into place (a download's ".part"), and how to put it there. `refused`: the writer
// stops with `error`; else it makes its file anew at the name and goes on.
struct ScratchRow {
    std::string what;
    std::function<void()> make;
    bool refused;
    std::string error;
};

// The rows at `scratch`: a link to `outside` (a file made holding OUTSIDE_BYTES), a FIFO (with a
// reader kept open, so a writer that opens it does not wait for good but writes into the pipe), and
// a folder, refused with "<scratch> is a folder where a temporary file goes; remove it.". A row's
// make() expects nothing at `scratch`.
inline constexpr std::string_view OUTSIDE_BYTES = "the streamer's own file";
std::vector<ScratchRow> scratch_rows(const std::filesystem::path& scratch,
                                     const std::filesystem::path& outside);

// What stands at `p` by lstat: "missing", "file", "link", "FIFO", "folder" or "other".
std::string kind_at(const std::filesystem::path& p);

// The scratch-name table of one writer (gtest expectations): for each row of scratch_rows, with
// `target` removed first, puts the row at `scratch` and calls `write`, which makes `target` through
// that scratch name and returns the text of what it threw ("" when nothing). A refused row: that
// text holds the row's error, the folder stays, no `target`. Any other row: no error, `target` a
// regular file holding `bytes`, nothing left at `scratch`. Every row: the link's file unchanged.
void expect_scratch_rule(const std::filesystem::path& scratch, const std::filesystem::path& target,
                         const std::string& bytes, const std::function<std::string()>& write);

}  // namespace ostrel::testing
