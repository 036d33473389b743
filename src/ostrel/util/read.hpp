#pragma once

// Reading files that come from outside the program (the streamer, a game, another program), where
// a path may name anything. A reader takes only a regular file (a link to one counts) of at most
// its cap: a folder, a pipe, a device or a socket is refused before it is opened for reading (a
// FIFO would block the reader for good, a link to /dev/zero would fill memory), and so is a larger
// file, each with a text that names the file. Every reader of such a file goes through here.
//
//   const std::string bytes = read_file(dir / "eula.txt", SMALL_FILE_MB);
//   catch (const FileRefused& e) ... e.what(): "/srv/server/eula.txt is a pipe, not a file."

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrel {

namespace log {
class Logger;
}

// Caps by file kind, in units of 1,048,576 bytes as the texts say them ("larger than 16 MB").
inline constexpr unsigned SMALL_FILE_MB = 1;   // eula.txt, server.properties, a pid file, the
                                               // update's result and marker, the mod's settings
inline constexpr unsigned PICTURE_FILE_MB = 2;  // a gift picture (its download stops at 2,000,000 bytes)
inline constexpr unsigned STEAM_FILE_MB = 4;   // Steam's library list and app manifests
inline constexpr unsigned TEXT_FILE_MB = 16;   // configuration and state files: read_text's cap
inline constexpr unsigned LARGE_FILE_MB = 64;  // the mod's plugin, compared byte for byte

// A file refused for what it is or for its size. A filesystem_error, so callers that take any
// unreadable file alike go on doing so (code(): is_a_directory, invalid_argument for the other
// kinds, file_too_large); what() is the streamer's text: "<path> is a folder, not a file.",
// "<path> is a pipe, not a file.", "<path> is larger than 16 MB.".
class FileRefused : public std::filesystem::filesystem_error {
public:
    FileRefused(const std::filesystem::path& file, const std::string& text, std::error_code code);
    const char* what() const noexcept override;

private:
    std::shared_ptr<const std::string> text_;  // shared: copying an exception must not throw
};

// The streamer's text for a file a reader could not read: a FileRefused's own text, else "Could not
// read <path>: <the system's reason>" (no permission, a read error).
std::string unreadable_text(const std::filesystem::filesystem_error& e);

// The streamer's words for any file-system failure, in place of the library's "filesystem error:
// cannot copy file: File exists [a] [b]": "Could not copy file <a> to <b>: File exists".
std::string file_failure_text(const std::filesystem::filesystem_error& e);

// For a file the program keeps for itself and can do without (a cache, an index, a preference, the
// remembered mode) whose content is dropped because of `why` (what reading or checking it threw):
// one WARNING on `log`, "Ignored <file>: it is a pipe, not a file; <instead>" (or "it cannot be read
// (<reason>)", "it is damaged (<what>)"), once per version of the file in the process, since
// several readers may meet one damaged file. A missing file is no damage and says nothing.
void warn_ignored_file(const log::Logger& log, const std::filesystem::path& file, const std::exception& why,
                       std::string_view instead);
// Forgets which versions were warned of, so a test's rows each warn.
void forget_ignored_files_for_tests();

// A file of `type` in the refusal texts: "a folder", "a pipe", "a device", "a socket", "a special
// file"; empty for a regular file.
std::string file_kind_text(std::filesystem::file_type type);

// Whether `p` names an existing regular file (a link to one counts); a path whose status cannot be
// read counts as absent. A look, not a read: no cap, nothing is opened.
bool is_file(const std::filesystem::path& p);

// The whole file, at most `cap_mb` MB. Throws FileRefused, or std::filesystem::filesystem_error
// "cannot read file" with the system's code (missing, no permission, a read error).
std::string read_file(const std::filesystem::path& file, unsigned cap_mb);

// For the program's own state files (the queue, its journal, run files, records): like read_file,
// but a symbolic link in the last place of the path is refused with FileRefused "<path> is a link,
// not a file.", never followed.
std::string read_own_file(const std::filesystem::path& file, unsigned cap_mb);

// For a writer of an own file that opens it in place: throws FileRefused when `file` is there but is
// a link or no regular file (a missing one passes). With `fd`, the file it names once opened (with
// O_NOFOLLOW) is looked at instead, since the path may name something else by then.
void refuse_link_or_other(const std::filesystem::path& file, int fd = -1);

// At most the file's first `max_bytes` bytes (the head of a log of any length); refuses what
// read_file refuses but the size.
std::string read_file_head(const std::filesystem::path& file, std::size_t max_bytes);

// At most the file's last `max_bytes` bytes, none before offset `from` (the end of a log written
// since a mark); empty when the file is no longer than `from`. Refuses what read_file_head refuses.
std::string read_file_tail(const std::filesystem::path& file, std::size_t max_bytes, std::uintmax_t from = 0);

}  // namespace ostrel
