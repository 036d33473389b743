#pragma once

// Plugin jars made by the tests with libarchive's writer: ZIP archives whose members are stored
// uncompressed, so a test can damage one member's data.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "temp_root.hpp"

namespace ostrel::testing {

inline std::filesystem::path make_jar(const std::filesystem::path& file,
                                      const std::vector<std::pair<std::string, std::string>>& members) {
    std::filesystem::create_directories(file.parent_path());
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=store");
    archive_write_open_filename(a, file.c_str());
    for (const auto& [name, data] : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return file;
}

// A Felnor jar of `version`.
inline std::filesystem::path plugin_jar(const std::filesystem::path& file, const std::string& version) {
    return make_jar(file, {{"plugin.yml", "name: Felnor\nversion: " + version + "\nmain: x.Main\n"}});
}

// A jar the server could start from as far as the setup guide looks: a manifest, nothing else.
inline std::filesystem::path server_jar(const std::filesystem::path& file) {
    return make_jar(file, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: x.Main\n"}});
}

// Flips one byte of `text` inside the file, so the member holding it fails its CRC.
inline bool damage(const std::filesystem::path& file, const std::string& text) {
    std::string bytes = read_file(file);
    const auto at = bytes.find(text);
    if (at == std::string::npos) return false;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    write_file(file, bytes);
    return true;
}

}  // namespace ostrel::testing
