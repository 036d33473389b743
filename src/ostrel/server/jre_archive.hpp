#pragma once

// The Java runtime archive (the vendor's ".tar.gz", or a ".zip"): every member checked before
// anything is written, then a safe extraction into one folder. Part of the Java installer.

#include <filesystem>
#include <stdexcept>

namespace ostrel::server_setup::detail {

enum class ArchiveKind { Zip, TarGz };

// The file is no archive of its kind, or a header or a member's data failed its check.
struct ArchiveDamaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// First pass: every member's name, kind and link target is tested, in the archive's order, and
// nothing is written. A name that leaves the archive's folder, a link whose target leaves the top
// folder that holds it, a device, FIFO or socket member give SetupError "Unexpected file in the
// Java download: <name as stored>. Refused.". Second pass: every member is extracted below `into`
// (an existing folder), files with at most mode 0755, folders 0755, never an owner or a set-uid bit.
// Throws ArchiveDamaged, SetupError, or std::filesystem::filesystem_error for a write that failed.
void extract_checked(const std::filesystem::path& archive, ArchiveKind kind,
                     const std::filesystem::path& into);

// Whether a member name stays inside the archive's folder: it does not begin with "/" or "\", and
// no part of it (backslashes read as "/") is "..".
bool member_name_ok(const std::string& name);

}  // namespace ostrel::server_setup::detail
