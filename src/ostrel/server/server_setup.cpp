#include "ostrel/server/server_setup.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "ostrel/server/server_proc.hpp"
#include "ostrel/server/setup_stream.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/scan.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::server_setup {

namespace fs = std::filesystem;

SetupError::SetupError(const std::string& message, std::exception_ptr cause)
    : UserError(message), cause_(std::move(cause)) {}

std::string Endpoints::api() const {
    return paper_service + "/v3/projects/paper/versions/" + MC_VERSION + "/builds";
}

std::string Endpoints::jre21_api() const {
    return vendor_api +
           "/v3/assets/latest/21/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse";
}

std::string Endpoints::temurin_api() const {
    // The vendor's installer is a Windows .msi; no installer is published for Linux.
    return vendor_api +
           "/v3/assets/latest/21/hotspot?architecture=x64&image_type=jdk&os=windows&vendor=eclipse";
}

std::vector<std::string> Endpoints::temurin_hosts() const {
    return {vendor_code_host + "/adoptium/", vendor_api + "/"};
}

Opener opener_or_default(const Opener& opener, const Endpoints& endpoints) {
    return opener ? opener : curl_opener(endpoints.ca_file);
}

Json _get_json(const std::string& url, const Opener& opener) {
    constexpr std::size_t MAX_JSON = 4'194'304;
    const Opener open = opener_or_default(opener);
    std::unique_ptr<Answer> answer = open(Request{url, UA}, 30.0);
    std::string body(MAX_JSON, '\0');
    try {
        body.resize(answer->read(body.data(), body.size()));
    } catch (...) {
        answer->close();
        throw;
    }
    answer->close();
    return parse_json(body);
}

// ---- streaming a download ----

namespace detail {

namespace {

[[noreturn]] void throw_file_error(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

}  // namespace

std::string stream_to_file(const Opener& opener, const std::string& url, const fs::path& file,
                           std::int64_t size, const Progress& progress) {
    std::unique_ptr<Answer> answer = opener(Request{url, UA}, 60.0);
    // Created anew only once the server has answered; an earlier attempt's leftover goes first.
    int fd = create_scratch(file, 0644);
    Sha256 digest;
    std::vector<char> piece(DOWNLOAD_PIECE);
    std::int64_t count = 0;
    if (size < 0) size = answer->content_length();
    try {
        for (;;) {
            const std::size_t n = answer->read(piece.data(), piece.size());
            if (n == 0) break;
            count += static_cast<std::int64_t>(n);
            digest.update(piece.data(), n);
            for (std::size_t done = 0; done < n;) {
                ssize_t w = ::write(fd, piece.data() + done, n - done);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    throw_file_error("cannot write file", file, errno);
                }
                done += static_cast<std::size_t>(w);
            }
            if (progress) progress(count, size);
        }
    } catch (...) {
        ::close(fd);
        answer->close();
        throw;
    }
    answer->close();
    // On disk before the caller renames it into place: after a power cut an installed file must
    // not be an empty one.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw_file_error("cannot write file", file, err);
    }
    if (::close(fd) != 0) throw_file_error("cannot write file", file, errno);
    return digest.hex();
}

namespace {

constexpr std::size_t PART_TAG = 8;  // hexadecimal digits between the stem and ".part"

}  // namespace

fs::path unique_part(const fs::path& target) {
    unsigned char bytes[PART_TAG / 2];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no strong random source");
    static const char* const hex = "0123456789abcdef";
    std::string tag;
    for (unsigned char b : bytes) {
        tag.push_back(hex[b >> 4]);
        tag.push_back(hex[b & 15]);
    }
    return target.parent_path() / (target.stem().string() + "." + tag + ".part");
}

namespace {

// Whether `file` has the name unique_part gives a download of `target`: only the program's own
// part files are ever removed.
bool is_part_of(const fs::path& file, const fs::path& target) {
    const std::string name = file.filename().string();
    const std::string head = target.stem().string() + ".";
    static constexpr std::string_view TAIL = ".part";
    if (name.size() != head.size() + PART_TAG + TAIL.size() || !name.starts_with(head) ||
        !name.ends_with(TAIL))
        return false;
    const std::string_view tag = std::string_view(name).substr(head.size(), PART_TAG);
    return std::all_of(tag.begin(), tag.end(),
                       [](char c) { return scan::digit(c) || (c >= 'a' && c <= 'f'); });
}

// Removes the part files of earlier downloads of `target` (plain files only); what cannot be
// removed stays, and the download goes on.
void remove_stale_parts(const fs::path& target) {
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!is_part_of(it->path(), target) || it->symlink_status(type_ec).type() != fs::file_type::regular)
            continue;
        std::error_code gone;
        fs::remove(it->path(), gone);
    }
}

// Hands the file to `take` in pieces of DOWNLOAD_PIECE bytes; throws filesystem_error.
template <class Take>
void read_pieces(const fs::path& path, Take take) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_file_error("cannot read file", path, errno);
    std::vector<char> piece(DOWNLOAD_PIECE);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw_file_error("cannot read file", path, err);
        }
        if (n == 0) break;
        take(piece.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
}

std::string file_sha256(const fs::path& path) {
    Sha256 digest;
    read_pieces(path, [&](const char* data, std::size_t n) { digest.update(data, n); });
    return digest.hex();
}

}  // namespace

bool download_verified(const Opener& opener, const std::string& url, const fs::path& target, std::int64_t size,
                       const std::string& sha256, const Progress& progress, fs::path& part) {
    // One install runs at a time: what earlier downloads of this target left (a kill, a crash, a
    // closed guide) is stale now, tens of MB each.
    remove_stale_parts(target);
    part = unique_part(target);
    std::error_code ec;
    try {
        stream_to_file(opener, url, part, size, progress);
        // The file that will be renamed is the one checked, not the bytes as they passed by.
        if (file_sha256(part) == sha256) return true;
    } catch (...) {
        fs::remove(part, ec);
        throw;
    }
    fs::remove(part, ec);
    return false;
}

std::string read_bytes(const fs::path& path) {
    std::string out;
    read_pieces(path, [&](const char* data, std::size_t n) { out.append(data, n); });
    return out;
}

std::string lower_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::optional<std::int64_t> whole_number(const Json& v, bool& type_error) {
    type_error = false;
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // Outside 64 bits (1e30) the cast would be undefined: no usable whole number.
        if (!std::isfinite(d) || d < -0x1p63 || d >= 0x1p63) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        // A whole number as int() reads it: blanks around it and a sign allowed.
        std::string_view s = v.get_ref<const std::string&>();
        while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r')))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.remove_suffix(1);
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        std::int64_t out = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
        return out;
    }
    type_error = true;
    return std::nullopt;
}

}  // namespace detail

// ---- Paper ----

namespace {

using detail::lower_ascii;
using detail::UnexpectedAnswer;

const Json& need(const Json& obj, const char* key) {
    if (!obj.is_object()) throw UnexpectedAnswer{};
    auto it = obj.find(key);
    if (it == obj.end()) throw UnexpectedAnswer{};
    return *it;
}

// The builds list's newest build: the greatest "id" (none counts 0; the first of equals wins).
Json newest_of(const Json& list) {
    if (!list.is_array() || list.empty()) return Json();
    const Json* best = nullptr;
    double best_id = 0;
    for (const Json& b : list) {
        if (!b.is_object()) throw std::runtime_error("a build in the list is not an object");
        double id = 0;
        auto it = b.find("id");
        if (it != b.end()) {
            if (!it->is_number()) throw std::runtime_error("a build id is not a number");
            id = it->get<double>();
        }
        if (!best || id > best_id) {
            best = &b;
            best_id = id;
        }
    }
    return *best;
}

std::string id_text(const Json& id) {
    if (id.is_string()) return id.get<std::string>();
    return dump_line(id);
}

}  // namespace

BuildRecord latest_build(const Opener& opener, const Endpoints& endpoints) {
    const Opener open = opener_or_default(opener, endpoints);
    const std::string api = endpoints.api();
    Json build;
    try {
        build = _get_json(api + "/latest", open);
    } catch (...) {
        try {
            build = newest_of(_get_json(api, open));
        } catch (const std::exception& e) {
            throw SetupError("Can't reach " + endpoints.paper_site + " (" + e.what() +
                                 "). Check the internet connection and try again.",
                             std::current_exception());
        }
    }
    try {
        BuildRecord record;
        record.id = id_text(need(build, "id"));
        const Json& d = need(need(build, "downloads"), "server:default");
        const Json& url = need(d, "url");
        if (!url.is_string()) throw UnexpectedAnswer{};
        record.url = url.get<std::string>();
        const Json& sha = need(need(d, "checksums"), "sha256");
        if (!sha.is_string()) throw std::runtime_error("the published SHA-256 digest is not text");
        record.sha256 = lower_ascii(sha.get<std::string>());
        auto it = d.find("size");
        if (it != d.end()) {
            bool type_error = false;
            auto size = detail::whole_number(*it, type_error);
            if (type_error) throw UnexpectedAnswer{};
            if (!size) throw std::runtime_error("the published size is not a whole number");
            record.size = *size;
        }
        return record;
    } catch (const UnexpectedAnswer&) {
        throw SetupError(endpoints.paper_site + " sent an unexpected answer for Paper " + MC_VERSION + ".");
    }
}

std::string download_paper(const fs::path& server_dir, const Progress& progress, const Opener& opener,
                           const Endpoints& endpoints) {
    const fs::path jar = server_dir / "paper.jar";
    std::error_code ec;
    const bool there = fs::symlink_status(jar, ec).type() != fs::file_type::not_found && !ec;
    const server_proc::JarFault fault = there ? server_proc::jar_fault(jar) : server_proc::JarFault::not_a_file;
    if (fault == server_proc::JarFault::none) return "Paper is already there.";
    if (there && fs::is_directory(jar, ec))
        throw SetupError(jar.string() + " is a folder, not the Paper server. Move it away, then try again.");
    // Any other file there (a download cut short, a file renamed to paper.jar, another program's
    // archive) would only fail at the server's start ("Invalid or corrupt jarfile", "no main manifest
    // attribute"): the download below replaces it.

    const Opener open = opener_or_default(opener, endpoints);
    const BuildRecord build = latest_build(open, endpoints);
    if (build.url.rfind("https://", 0) != 0)
        throw SetupError(endpoints.paper_site + " sent a download link that isn't https. Refused.");
    fs::create_directories(server_dir);

    fs::path part;
    bool verified = false;
    try {
        verified = detail::download_verified(open, build.url, jar, build.size, build.sha256, progress, part);
    } catch (const DownloadError& e) {
        throw SetupError(std::string("The download stopped (") + e.what() + "). Try again.",
                         std::current_exception());
    } catch (const std::system_error& e) {
        throw SetupError(std::string("The download stopped (") + e.what() + "). Try again.",
                         std::current_exception());
    }
    if (!verified)
        throw SetupError("The downloaded Paper server failed its SHA-256 check and was deleted. Try again.");
    fs::rename(part, jar);
    return (there ? "The paper.jar there was " + server_proc::jar_fault_text(fault) + ": replaced. " : std::string()) +
           "Paper " +
           MC_VERSION + " build " + build.id + " downloaded and verified.";
}

// ---- server.properties ----

namespace {

// The RCON password: 24 strong random bytes in URL-safe Base64 without padding (32 characters),
// with "-" and "_" removed, so only letters and digits remain.
std::string new_password() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no strong random source");
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < sizeof bytes; i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            char c = alphabet[(v >> shift) & 63];
            if (c != '-' && c != '_') out.push_back(c);
        }
    }
    return out;
}

// The file's text as ASCII lines: decoded as UTF-8 with replacement, split as splitlines() does,
// every character outside ASCII written as "?".
std::vector<std::string> ascii_lines(std::string_view bytes) {
    std::vector<std::string> lines = split_lines(decode_utf8_replacing(bytes));
    for (std::string& line : lines) {
        std::string ascii;
        for (const Utf8Char& c : utf8_chars(line))
            ascii.push_back(c.cp >= 0 && c.cp < 0x80 ? static_cast<char>(c.cp) : '?');
        line = std::move(ascii);
    }
    return lines;
}

struct Wanted {
    const char* key;
    bool keep_set_value;  // a non-empty existing value stays
};

constexpr Wanted WANTED[] = {
    {"enable-rcon", false},           {"rcon.port", true}, {"rcon.password", true},
    {"broadcast-rcon-to-ops", false}, {"server-ip", true}, {"motd", true},
};

}  // namespace

void write_properties(const fs::path& server_dir) {
    const fs::path file = server_dir / "server.properties";
    std::vector<std::string> lines;
    std::error_code ec;
    // Never read through a link: its target's lines would be copied in here.
    if (std::string why = link_refusal(file); !why.empty()) throw UserError(why);
    // Only a regular file: a FIFO in its place would hold the setup for good.
    if (fs::exists(file, ec)) lines = ascii_lines(read_file(file, SMALL_FILE_MB));

    const std::string password = new_password();
    auto value_of = [&](const Wanted& w) -> std::string {
        std::string_view key = w.key;
        if (key == "enable-rcon") return "true";
        if (key == "rcon.port") return "25575";
        if (key == "rcon.password") return password;
        if (key == "broadcast-rcon-to-ops") return "false";
        if (key == "server-ip") return "127.0.0.1";
        return "Velmora";
    };
    // A key as the game reads it: blanks around it and before its value do not count, so
    // "server-ip =0.0.0.0" sets server-ip.
    auto split = [](const std::string& line, std::string& key, std::string& value) {
        std::string_view rest(line);
        rest.remove_prefix(scan::run_end(rest, 0, scan::space));
        if (rest.empty() || rest[0] == '#') return false;
        const auto eq = rest.find('=');
        if (eq == std::string_view::npos) return false;
        key = py_strip(rest.substr(0, eq));
        std::string_view v = rest.substr(eq + 1);
        v.remove_prefix(scan::run_end(v, 0, scan::space));
        value = std::string(v);
        return true;
    };

    // The value a key was last set to is the one the game uses: it decides whether the key's
    // value stays.
    std::vector<std::optional<std::string>> last(std::size(WANTED));
    std::string key, value;
    for (const auto& line : lines) {
        if (!split(line, key, value)) continue;
        for (std::size_t i = 0; i < std::size(WANTED); ++i) {
            if (key == WANTED[i].key) last[i] = value;
        }
    }
    // Every line of a key is rewritten: the first in place, the later ones (which the game would
    // read last) dropped.
    std::vector<bool> seen(std::size(WANTED), false);
    std::vector<std::string> kept;
    for (auto& line : lines) {
        bool drop = false;
        if (split(line, key, value)) {
            for (std::size_t i = 0; i < std::size(WANTED); ++i) {
                if (key != WANTED[i].key) continue;
                if (seen[i]) {
                    drop = true;
                    break;
                }
                seen[i] = true;
                const bool keep_value = WANTED[i].keep_set_value && !last[i]->empty();
                line = key + "=" + (keep_value ? *last[i] : value_of(WANTED[i]));
            }
        }
        if (!drop) kept.push_back(std::move(line));
    }
    lines = std::move(kept);
    for (std::size_t i = 0; i < std::size(WANTED); ++i) {
        if (!seen[i]) lines.push_back(std::string(WANTED[i].key) + "=" + value_of(WANTED[i]));
    }
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    rewrite_in_folder(file, text);
}

bool install_plugin(const fs::path& server_dir, const fs::path& plugin) {
    struct stat st {};
    if (::stat(plugin.c_str(), &st) != 0) return false;
    const fs::path dir = server_dir / "plugins";
    fs::create_directories(dir);
    const fs::path target = dir / plugin.filename();
    // Through a part the next start removes should a kill cut the copy: a half jar never stands
    // where the server loads its plugins.
    const fs::path part = dir / (plugin.filename().string() + ".part");
    copy_into_place(plugin, part, target);  // the mode and times with it
    return true;
}

std::string setup(const fs::path& server_dir, const fs::path& plugin, const Progress& progress,
                  const Opener& opener, const Endpoints& endpoints) {
    std::string text = download_paper(server_dir, progress, opener, endpoints);
    write_properties(server_dir);
    install_plugin(server_dir, plugin);
    return text + " Remote control switched on (this computer only).";
}

}  // namespace ostrel::server_setup
