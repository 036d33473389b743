#pragma once

// Pieces shared by the Paper download, the Java installer and the Parkour setup's downloads and
// installs; not for other callers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ostrel/server/server_setup.hpp"

namespace ostrel::server_setup::detail {

// Downloads are read, hashed and written in pieces of this size; the body is never held whole.
inline constexpr std::size_t DOWNLOAD_PIECE = 65'536;

// One GET of `url` (UA headers, 60 s time-out) streamed into `file`, which is created (emptied)
// only once the server has answered. Every piece is counted, hashed, written, then reported to
// `progress` with `size` (a negative `size`: the answer's declared length, 0 when it has none). Returns the lower-case hexadecimal SHA-256 of the body. File errors are
// std::filesystem::filesystem_error carrying the file's path; transfer errors DownloadError.
std::string stream_to_file(const Opener& opener, const std::string& url, const std::filesystem::path& file,
                           std::int64_t size, const Progress& progress);

// The part file a download of `target` streams into: beside it, with a name of its own
// ("paper.3fa9c2d1.part"), so two downloads of one target never write into one file.
std::filesystem::path unique_part(const std::filesystem::path& target);

// Downloads `url` into a part file of its own and checks the SHA-256 of that file as it lies on
// disk against `sha256`; true with `part` holding the verified file, false (the file deleted)
// when the digests differ. Transfer and file errors as stream_to_file, the part file deleted.
// First the part files of earlier downloads of `target` go (names as unique_part gives them,
// plain files only): one install runs at a time, so they are what a kill or a crash left.
bool download_verified(const Opener& opener, const std::string& url, const std::filesystem::path& target,
                       std::int64_t size, const std::string& sha256, const Progress& progress,
                       std::filesystem::path& part);

std::string lower_ascii(std::string s);

// Thrown by the readers of a published answer (a builds list, an asset list) that lacks a field or
// holds one of the wrong kind; each download turns it into its own SetupError.
struct UnexpectedAnswer {};

// A rename, or, across file systems, a copy that keeps modes and relative links, then a delete.
void move_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// A published size as int() reads it: a number (a fraction cut), a truth value or a text of a whole
// number. nullopt with `type_error` false: a text that is no whole number (or a number that is not
// finite); nullopt with `type_error` true: null, an object or an array.
std::optional<std::int64_t> whole_number(const Json& v, bool& type_error);

// The whole file as bytes; throws std::filesystem::filesystem_error.
std::string read_bytes(const std::filesystem::path& path);

}  // namespace ostrel::server_setup::detail
