#pragma once

// Helpers of the download and installation tests: digests, the text of a SetupError, and archives
// (".tar.gz" or ".zip") written with libarchive at test time.

#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "digest.hpp"
#include "ostrel/server/server_setup.hpp"

namespace ostrel::testing {

namespace ss = ostrel::server_setup;

inline std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What the SetupError says (or "no error").
template <class F>
std::string setup_error_of(F&& f) {
    try {
        f();
    } catch (const ss::SetupError& e) {
        return e.what();
    }
    return "no error";
}

// One member of an archive made for a test.
struct Member {
    enum Kind { File, Dir, Symlink, Hardlink, Fifo };
    std::string name;
    Kind kind = File;
    std::string data{};  // a file's bytes, or a link's target
    unsigned mode = 0644;
};

// A ".tar.gz" (pax) or a ".zip" of `members`, in their order; `store` keeps the bytes as they are
// (a zip's members stored, a tar without gzip).
inline std::string make_archive(const std::vector<Member>& members, bool zip, bool store = false) {
    std::string out;
    archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
        if (store) archive_write_set_options(a, "zip:compression=store");
    } else {
        archive_write_set_format_pax_restricted(a);
        if (!store) archive_write_add_filter_gzip(a);
    }
    archive_write_set_bytes_in_last_block(a, 1);
    auto writer = [](archive*, void* user, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
    };
    if (archive_write_open(a, &out, nullptr, writer, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_mtime(e, 1'700'000'000, 0);
        switch (m.kind) {
            case Member::File:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
                break;
            case Member::Dir:
                archive_entry_set_filetype(e, AE_IFDIR);
                break;
            case Member::Symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, m.data.c_str());
                break;
            case Member::Hardlink:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_hardlink(e, m.data.c_str());
                break;
            case Member::Fifo:
                archive_entry_set_filetype(e, AE_IFIFO);
                break;
        }
        archive_entry_set_perm(e, m.kind == Member::Dir ? 0755 : m.mode);
        if (archive_write_header(a, e) < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
        if (m.kind == Member::File && !m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

}  // namespace ostrel::testing
