// The portable Java 21 runtime: query, download, checked unpack, swap, test run.

#include <cxxabi.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <typeinfo>

#include "ostrel/server/java_finder.hpp"
#include "ostrel/server/jre_archive.hpp"
#include "ostrel/server/server_setup.hpp"
#include "ostrel/server/setup_stream.hpp"

namespace ostrel::server_setup {

namespace fs = std::filesystem;

namespace {

std::mutex hook_mutex;
std::function<void()>& before_final_move_hook() {
    static std::function<void()> hook;
    return hook;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool starts_with_any(std::string_view s, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& p) { return s.rfind(p, 0) == 0; });
}

std::string upper_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// The name of an error's kind: its type's own name without namespaces ("DownloadError").
std::string kind_name(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

using detail::UnexpectedAnswer;

const Json& need_object(const Json& obj, const char* key) {
    if (!obj.is_object()) throw UnexpectedAnswer{};
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_object()) throw UnexpectedAnswer{};
    return *it;
}

const std::string& need_text(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) throw UnexpectedAnswer{};
    return it->get_ref<const std::string&>();
}

std::int64_t size_of(const Json& obj) {
    auto it = obj.find("size");
    if (it == obj.end()) return 0;
    bool type_error = false;
    auto size = detail::whole_number(*it, type_error);
    if (!size) throw UnexpectedAnswer{};
    return *size;
}

struct Asset {
    std::string name;
    std::string link;
    std::string checksum;
    std::int64_t size = 0;
};

// Element 0 of the asset list, its "binary" and then the object `what` ("package", "installer").
Asset read_asset(const Json& answer, const char* what, bool with_name) {
    if (!answer.is_array() || answer.empty() || !answer[0].is_object()) throw UnexpectedAnswer{};
    const Json& item = need_object(need_object(answer[0], "binary"), what);
    Asset out;
    if (with_name) out.name = need_text(item, "name");
    out.link = need_text(item, "link");
    out.checksum = detail::lower_ascii(need_text(item, "checksum"));
    out.size = size_of(item);
    return out;
}

// Removes a folder tree, every error ignored.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// The Java search's probe.
ProbeResult run_default_probe(const std::string& java, const std::string& source, double timeout_s);

}  // namespace

void detail::move_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return;
    if (ec != std::errc::cross_device_link) throw fs::filesystem_error("cannot move folder", from, to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(from);
}

namespace testing {
void set_before_final_move(std::function<void()> hook) {
    std::lock_guard lock(hook_mutex);
    before_final_move_hook() = std::move(hook);
}
}  // namespace testing

SetupError _java_error(std::exception_ptr e, const std::string& what, const Endpoints& endpoints) {
    const std::string& site = endpoints.vendor_site;
    auto tls = [&](const std::string& text) {
        return SetupError("The secure connection to " + site + " failed (" + text +
                              "). Check the PC's date and time, or a security program that inspects internet "
                              "traffic, then try again.",
                          e);
    };
    auto unreachable = [&](const std::string& reason) {
        return SetupError(
            "Can't reach " + site + " (" + reason + "). Check the internet connection and try again.", e);
    };
    auto other = [&](const std::string& kind, const std::string& text) {
        return SetupError(what + " could not be installed (" + kind + ": " + text + "). Try again.", e);
    };
    try {
        std::rethrow_exception(e);
    } catch (const SetupError& s) {
        return s;
    } catch (const std::system_error& s) {
        const int err = s.code().value();
        const bool os =
            s.code().category() == std::generic_category() || s.code().category() == std::system_category();
        if (os && (err == EACCES || err == EPERM)) {
            std::string name;
            if (auto* f = dynamic_cast<const fs::filesystem_error*>(&s)) name = f->path1().string();
            if (name.empty()) name = "the app folder";
            return SetupError(what + " could not be saved: access to " + name +
                                  " was refused. Close other Velmora windows and try again; if it keeps "
                                  "happening, make sure your user may write to the app folder.",
                              e);
        }
        if (os && err == ENOSPC)
            return SetupError("Not enough free disk space for " + what +
                                  " (it needs about 150 MB). Free some space and try again.",
                              e);
        if (upper_ascii(s.what()).find("CERTIFICATE") != std::string::npos) return tls(s.what());
        if (os && (err == ECONNREFUSED || err == ECONNRESET || err == ECONNABORTED || err == EPIPE ||
                   err == ETIMEDOUT || err == EHOSTUNREACH || err == ENETUNREACH))
            return unreachable(s.what());
        return other(kind_name(s), s.what());
    } catch (const DownloadError& d) {
        if (d.kind() == NetFailure::Tls || upper_ascii(d.what()).find("CERTIFICATE") != std::string::npos)
            return tls(d.what());
        switch (d.kind()) {
            case NetFailure::HttpStatus:
            case NetFailure::Unreachable:
            case NetFailure::Timeout:
            case NetFailure::Connection:
                return unreachable(d.reason());
            default:
                return other(kind_name(d), d.what());
        }
    } catch (const std::exception& x) {
        if (upper_ascii(x.what()).find("CERTIFICATE") != std::string::npos) return tls(x.what());
        return other(kind_name(x), x.what());
    } catch (...) {
        return other("unknown", "unknown error");
    }
}

std::string install_java21(const fs::path& dest, const Progress& progress, const Opener& opener,
                           const JavaProbe& probe, const Endpoints& endpoints) {
    const JavaProbe run_probe = probe ? probe : JavaProbe(&run_default_probe);
    const Opener open = opener_or_default(opener, endpoints);
    const std::string unexpected_answer =
        endpoints.vendor_site + " sent an unexpected answer for Java 21. Try again later.";

    // The query.
    Asset asset;
    try {
        Json answer;
        try {
            answer = _get_json(endpoints.jre21_api(), open);
        } catch (const JsonSyntaxError&) {
            throw SetupError(unexpected_answer, std::current_exception());
        }
        asset = read_asset(answer, "package", false);
    } catch (const SetupError&) {
        throw;
    } catch (const UnexpectedAnswer&) {
        throw SetupError(unexpected_answer);
    } catch (...) {
        throw _java_error(std::current_exception(), "Java 21", endpoints);
    }

    // The link rule: only the vendor's two places, only an archive of the runtime. The addresses it
    // redirects to are not held to it.
    const bool tar_gz = ends_with(asset.link, ".tar.gz");
    if (!starts_with_any(asset.link, endpoints.temurin_hosts()) || !(tar_gz || ends_with(asset.link, ".zip")))
        throw SetupError(endpoints.vendor_site + " sent an unexpected download link. Refused.");

    const fs::path parent = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
    fs::path tmp;
    try {
        fs::create_directories(parent);
        std::string tmpl = (parent / ".java21-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw fs::filesystem_error("cannot create folder", parent,
                                       std::error_code(errno, std::generic_category()));
        tmp = tmpl;
        try {
            const fs::path archive = tmp / (tar_gz ? "jre.tar.gz" : "jre.zip");
            const std::string digest =
                detail::stream_to_file(open, asset.link, archive, asset.size, progress);
            if (digest != asset.checksum)
                throw SetupError(
                    "The downloaded Java 21 failed its SHA-256 check and was deleted. Try again.");

            const fs::path x = tmp / "x";
            fs::create_directory(x);
            detail::extract_checked(archive, tar_gz ? detail::ArchiveKind::TarGz : detail::ArchiveKind::Zip,
                                    x);

            std::vector<fs::path> tops;
            for (const auto& item : fs::directory_iterator(x)) {
                if (item.is_directory()) tops.push_back(item.path());
            }
            if (tops.size() != 1 || !fs::exists(tops.front() / "bin" / "java"))
                throw SetupError("The Java 21 download has an unexpected layout. Try again.");

            fs::path old = dest;
            old += ".old";
            if (fs::exists(fs::symlink_status(old))) remove_quietly(old);
            bool moved_aside = false;
            if (fs::exists(fs::symlink_status(dest))) {
                fs::rename(dest, old);
                moved_aside = true;
            }
            try {
                std::function<void()> hook;
                {
                    std::lock_guard lock(hook_mutex);
                    hook = before_final_move_hook();
                }
                if (hook) hook();
                detail::move_tree(tops.front(), dest);
            } catch (...) {
                // The earlier runtime goes back, so a failed swap never leaves the program without one.
                if (moved_aside) {
                    std::error_code ec;
                    fs::rename(old, dest, ec);
                }
                throw;
            }
            remove_quietly(old);
        } catch (...) {
            remove_quietly(tmp);
            throw;
        }
        // Removing the temporary folder belongs to the install: a file held open fails it.
        fs::remove_all(tmp);
    } catch (const detail::ArchiveDamaged&) {
        throw SetupError("The Java 21 download is damaged. Try again.", std::current_exception());
    } catch (...) {
        throw _java_error(std::current_exception(), "Java 21", endpoints);
    }

    const fs::path java_path = dest / "bin" / "java";
    const std::string java = java_path.string();
    if (!fs::exists(java_path))
        throw SetupError("Java 21 was unpacked, but " + java +
                         " is gone: another program probably removed it. Allow " + dest.string() +
                         " in that program (an antivirus, a cleaner) and try again.");
    const ProbeResult info = run_probe(java, "Velmora's own Java", 60.0);
    if (info.major != 21 || !info.bits64)
        throw SetupError("Java 21 was unpacked but does not start properly (" + info.version +
                         "). An antivirus program may be blocking " + java + "; allow it and try again.");
    return java;
}

InstallerRecord temurin_installer(const Opener& opener, const Endpoints& endpoints) {
    const Opener open = opener_or_default(opener, endpoints);
    Asset asset;
    try {
        asset = read_asset(_get_json(endpoints.temurin_api(), open), "installer", true);
    } catch (const SetupError&) {
        throw;
    } catch (...) {
        const std::string text = [] {
            try {
                throw;
            } catch (const std::exception& x) {
                return std::string(x.what());
            } catch (const UnexpectedAnswer&) {
                return std::string("unexpected answer");
            } catch (...) {
                return std::string("unknown error");
            }
        }();
        throw SetupError("Can't reach " + endpoints.vendor_site + " (" + text +
                             "). Check the internet connection and try again.",
                         std::current_exception());
    }
    if (!starts_with_any(asset.link, endpoints.temurin_hosts()) || !ends_with(asset.name, ".msi"))
        throw SetupError(endpoints.vendor_site + " sent an unexpected download link. Refused.");
    return {asset.name, asset.link, asset.checksum, asset.size};
}

std::string download_temurin(const fs::path& dest_dir, const Progress& progress, const Opener& opener,
                             const Endpoints& endpoints) {
    const Opener open = opener_or_default(opener, endpoints);
    const InstallerRecord record = temurin_installer(open, endpoints);
    fs::create_directories(dest_dir);
    const fs::path target = dest_dir / "temurin21.msi";
    fs::path part;
    bool verified = false;
    try {
        verified =
            detail::download_verified(open, record.url, target, record.size, record.sha256, progress, part);
    } catch (const DownloadError& e) {
        throw SetupError(std::string("The Java download stopped (") + e.what() + "). Try again.",
                         std::current_exception());
    } catch (const std::system_error& e) {
        throw SetupError(std::string("The Java download stopped (") + e.what() + "). Try again.",
                         std::current_exception());
    }
    if (!verified)
        throw SetupError("The downloaded Java installer failed its SHA-256 check and was deleted. Try again.");
    fs::rename(part, target);
    return target.string();
}

namespace {

ProbeResult run_default_probe(const std::string& java, const std::string& source, double timeout_s) {
    const java_finder::JavaInfo info = java_finder::probe(java, source, timeout_s);
    return {info.major, info.bits64, info.version};
}

}  // namespace

}  // namespace ostrel::server_setup
