#include "ostrel/server/jre_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ostrel/server/server_setup.hpp"

namespace ostrel::server_setup::detail {

namespace fs = std::filesystem;

namespace {

using Parts = std::vector<std::string>;

bool has_drive(std::string_view s) {
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// The parts of a member name or link target: backslashes read as "/", a drive prefix dropped,
// "." and empty parts skipped. ".." parts are kept (the callers refuse them or resolve them).
Parts split_parts(std::string_view s) {
    if (has_drive(s)) s.remove_prefix(2);
    Parts out;
    std::string part;
    auto flush = [&] {
        if (!part.empty() && part != ".") out.push_back(part);
        part.clear();
    };
    for (char c : s) {
        if (c == '/' || c == '\\')
            flush();
        else
            part.push_back(c);
    }
    flush();
    return out;
}

std::string join(const Parts& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i) out.push_back('/');
        out += parts[i];
    }
    return out;
}

[[noreturn]] void refuse(const std::string& name) {
    throw SetupError("Unexpected file in the Java download: " + name + ". Refused.");
}

struct Member {
    std::string name;  // as stored
    Parts parts;
    unsigned type = 0;
    std::optional<std::string> symlink;
    std::optional<std::string> hardlink;
};

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

struct Reader {
    // Owned by a member, so a constructor that refuses the file still frees the reader and closes
    // the file it opened.
    std::unique_ptr<archive, ArchiveFree> owner{archive_read_new()};
    archive* a = owner.get();
    explicit Reader(const fs::path& file, ArchiveKind kind) {
        if (!a) throw std::bad_alloc();
        // Only the formats this archive may have: a reader of every format would "read" a file that
        // is no archive at all.
        if (kind == ArchiveKind::Zip) {
            archive_read_support_format_zip_seekable(a);
        } else {
            archive_read_support_filter_gzip(a);
            archive_read_support_format_tar(a);
        }
        if (archive_read_open_filename(a, file.c_str(), 65536) != ARCHIVE_OK) damaged();
        // The filter is chosen at the open: a tar without gzip is not what was published.
        if (kind == ArchiveKind::TarGz && archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) damaged();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next member; nullptr at the end. Anything but a clean header is damage (a warning too).
    archive_entry* next() {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) return nullptr;
        if (r != ARCHIVE_OK) damaged();
        return entry;
    }

    [[noreturn]] void damaged() {
        const char* text = archive_error_string(a);
        throw ArchiveDamaged(text ? text : "damaged archive");
    }
};

std::string stored_name(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (!name) name = archive_entry_pathname_utf8(entry);
    return name ? name : "";
}

// Resolves a link target against the link's folder, following the archive's own symbolic links,
// and fails when the path ever leaves the top folder `top` (so it still resolves once that folder
// has been moved elsewhere).
std::optional<Parts> resolve(const std::map<std::string, const Member*>& links, Parts at,
                             const std::string& target, int hops) {
    if (hops > 40 || target.empty() || target[0] == '/' || target[0] == '\\' || has_drive(target))
        return std::nullopt;
    const std::string top = at.empty() ? std::string() : at.front();
    if (top.empty()) return std::nullopt;
    for (const std::string& part : split_parts(target)) {
        if (part == "..") {
            if (at.size() <= 1) return std::nullopt;
            at.pop_back();
            continue;
        }
        at.push_back(part);
        auto link = links.find(join(at, at.size()));
        if (link != links.end()) {
            Parts dir(at.begin(), at.end() - 1);
            auto through = resolve(links, dir, *link->second->symlink, hops + 1);
            if (!through || through->empty() || through->front() != top) return std::nullopt;
            at = *through;
        }
    }
    return at;
}

void check_members(const std::vector<Member>& members) {
    std::map<std::string, const Member*> links;
    for (const Member& m : members) {
        if (m.symlink) links[join(m.parts, m.parts.size())] = &m;
    }
    for (const Member& m : members) {
        if (m.hardlink) {
            const Parts target = split_parts(*m.hardlink);
            if (!member_name_ok(*m.hardlink) || m.parts.size() < 2 || target.size() < 2 ||
                target.front() != m.parts.front())
                refuse(m.name);
            continue;
        }
        if (m.type == AE_IFLNK) {
            if (!m.symlink || m.parts.size() < 2) refuse(m.name);
            Parts dir(m.parts.begin(), m.parts.end() - 1);
            auto resolved = resolve(links, dir, *m.symlink, 0);
            if (!resolved || resolved->empty() || resolved->front() != m.parts.front()) refuse(m.name);
            continue;
        }
        if (m.type != AE_IFREG && m.type != AE_IFDIR) refuse(m.name);
    }
}

// A ZIP member written without Unix modes: libarchive makes up 0664 (0444 when read-only) for it.
bool made_up_zip_mode(unsigned perm) { return perm == 0664 || perm == 0444; }

[[noreturn]] void write_failed(archive* w, const fs::path& path) {
    const int err = archive_errno(w);
    const char* text = archive_error_string(w);
    if (err == ENOSPC || err == EDQUOT || err == EACCES || err == EPERM || err == EROFS || err == EMFILE)
        throw fs::filesystem_error(text ? text : "cannot write file", path,
                                   std::error_code(err, std::generic_category()));
    throw ArchiveDamaged(text ? text : "cannot extract a member");
}

}  // namespace

bool member_name_ok(const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
    std::string part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "..") return false;
            part.clear();
        } else {
            part.push_back(name[i]);
        }
    }
    return true;
}

void extract_checked(const fs::path& file, ArchiveKind kind, const fs::path& into) {
    // Pass one: names, kinds and links, nothing written.
    std::vector<Member> members;
    {
        Reader reader(file, kind);
        while (archive_entry* entry = reader.next()) {
            Member m;
            m.name = stored_name(entry);
            if (!member_name_ok(m.name)) refuse(m.name);
            m.parts = split_parts(m.name);
            m.type = archive_entry_filetype(entry);
            if (const char* s = archive_entry_symlink(entry)) m.symlink = s;
            if (const char* h = archive_entry_hardlink(entry)) m.hardlink = h;
            members.push_back(std::move(m));
            if (archive_read_data_skip(reader.a) != ARCHIVE_OK) reader.damaged();
        }
    }
    check_members(members);

    // Pass two: every member rewritten to lie below `into`, modes set here.
    const fs::path base = fs::canonical(into);
    archive* w = archive_write_disk_new();
    if (!w) throw std::bad_alloc();
    struct WriterFree {
        archive* w;
        ~WriterFree() { archive_write_free(w); }
    } free_writer{w};
    // Every path handed to the writer is absolute (below `base`, built from checked parts): the
    // writer has no base-folder option and the working folder is the whole process's, so the
    // absolute-path refusal cannot be used; the names were refused above instead.
    archive_write_disk_set_options(
        w, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_TIME);

    Reader reader(file, kind);
    while (archive_entry* entry = reader.next()) {
        const Parts parts = split_parts(stored_name(entry));
        if (parts.empty()) {
            if (archive_read_data_skip(reader.a) != ARCHIVE_OK) reader.damaged();
            continue;
        }
        const fs::path target = base / join(parts, parts.size());
        archive_entry_set_pathname(entry, target.c_str());
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        const unsigned type = archive_entry_filetype(entry);
        if (const char* h = archive_entry_hardlink(entry)) {
            const Parts t = split_parts(h);
            archive_entry_set_hardlink(entry, (base / join(t, t.size())).c_str());
        } else if (type == AE_IFDIR) {
            archive_entry_set_perm(entry, 0755);
        } else if (type == AE_IFREG) {
            unsigned perm = archive_entry_perm(entry) & 07777;
            if (kind == ArchiveKind::Zip && made_up_zip_mode(perm))
                perm = parts.size() >= 3 && parts[1] == "bin" ? 0755 : 0644;
            archive_entry_set_perm(entry, perm & 0755);
        }
        if (archive_write_header(w, entry) != ARCHIVE_OK) write_failed(w, target);
        if (archive_entry_size(entry) > 0 && !archive_entry_hardlink(entry)) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int r = archive_read_data_block(reader.a, &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r != ARCHIVE_OK) reader.damaged();
                if (archive_write_data_block(w, block, size, offset) != ARCHIVE_OK) write_failed(w, target);
            }
        } else if (archive_read_data_skip(reader.a) != ARCHIVE_OK) {
            reader.damaged();
        }
        if (archive_write_finish_entry(w) != ARCHIVE_OK) write_failed(w, target);
    }
    if (archive_write_close(w) != ARCHIVE_OK) write_failed(w, base);
}

}  // namespace ostrel::server_setup::detail
