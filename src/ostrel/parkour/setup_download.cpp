// The Parkour server's own software: the one streaming download of the Parkour setup, the portable
// Java 25 runtime and the newest Paper 26.2 build.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/jre_archive.hpp"
#include "ostrel/server/setup_stream.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/world/folder_move.hpp"

namespace ostrel::parkour {

namespace fs = std::filesystem;
using server_setup::SetupError;

namespace {

// Serves both as the name in the streamer's messages and as the `what` of _download, so a stopped
// transfer reads "The Java 25 download stopped".
const std::string JAVA = "Java " + std::to_string(JAVA_MAJOR);

// Whether `e` is a failure of the network, a file or the system (the download "stopped").
bool transfer_failure(const std::exception_ptr& e) {
    try {
        // A stored exception has no type that can be asked for, so it is thrown again here and
        // sorted by the handlers below; nothing leaves the function.
        std::rethrow_exception(e);
    } catch (const server_setup::DownloadError&) {
        return true;
    } catch (const std::system_error&) {  // std::filesystem::filesystem_error too
        return true;
    } catch (...) {
        return false;
    }
}

// A member of an answer; a missing one fails with the key named as the service's answer lacks it.
const Json& member(const Json& obj, const std::string& key) {
    // Checked apart from a missing key because find on a non-object simply yields end(), which
    // would then be reported as an absent key.
    if (!obj.is_object()) throw std::invalid_argument("the answer has no \"" + key + "\": not an object");
    const auto it = obj.find(key);
    if (it == obj.end()) throw std::out_of_range("'" + key + "'");
    return *it;
}

// The reference points into `obj`, so the Json handed in must outlive every use of the text.
const std::string& text_member(const Json& obj, const std::string& key) {
    const Json& v = member(obj, key);
    if (!v.is_string()) throw std::invalid_argument("\"" + key + "\" is not a text");
    return v.get_ref<const std::string&>();
}

// Call it only inside a catch block: both the message and the nested cause come from the exception
// being handled. The callers' catch-all brings an answer of the wrong shape here as well as a
// network failure.
SetupError cant_reach(const std::string& site) {
    return SetupError("Can't reach " + site + " (" + error_message(std::current_exception()) +
                          "). Check the internet connection and try again.",
                      std::current_exception());
}

}  // namespace

detail::TempFolder::TempFolder(const fs::path& parent, const std::string& prefix) {
    // mkdtemp overwrites the six X's in this buffer with the name it picked, so the string must be
    // writable and is read back into path_ afterwards. The parent must already exist.
    std::string tmpl = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        throw fs::filesystem_error("cannot create temporary folder", tmpl,
                                   std::error_code(errno, std::generic_category()));
    path_ = tmpl;
}

detail::TempFolder::~TempFolder() {
    // The error_code form keeps the destructor from throwing, which would end the program while
    // another exception unwinds.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string PAPER_API(const Endpoints& endpoints) {
    return endpoints.paper_service + "/v3/projects/paper/versions/" + MC_VERSION + "/builds/latest";
}

std::string JRE_API(const Endpoints& endpoints) {
    // The vendor's Linux JRE: the platform these machines run.
    return endpoints.vendor_api + "/v3/assets/latest/" + std::to_string(JAVA_MAJOR) +
           "/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse";
}

std::vector<std::string> JRE_LINK_PREFIXES(const Endpoints& endpoints) { return endpoints.temurin_hosts(); }

void _download(const std::string& url, const fs::path& dest, const std::string& sha256,
               const Progress& progress, const Opener& opener, const std::string& what) {
    // The scratch file lies beside the destination ("paper.jar" gives "paper.jar.part"), so the
    // final rename stays within one file system and replaces the name in one step.
    fs::path part = dest;
    part += ".part";
    std::string digest;
    try {
        digest = server_setup::detail::stream_to_file(server_setup::opener_or_default(opener), url, part, -1,
                                                      progress);
    } catch (const FileRefused& e) {
        // A folder at the scratch name is the streamer's: kept, and named.
        throw SetupError(e.what());
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        if (!transfer_failure(e)) throw;
        ::unlink(part.c_str());
        throw SetupError("The " + what + " download stopped (" + error_message(e) +
                             "). Check the internet connection and try again.",
                         e);
    }
    // The expected digest is lowered first, so "AB12" matches "ab12". The check comes before the
    // rename: a wrong body never takes the destination's name.
    if (!sha256.empty() && digest != server_setup::detail::lower_ascii(sha256)) {
        std::error_code ec;
        fs::remove(part, ec);
        throw SetupError("The downloaded " + what + " failed its SHA-256 check and was deleted. Try again.");
    }
    // Outside the try above, so a failing rename passes on as a filesystem_error and not as a
    // stopped download.
    fs::rename(part, dest);
    // The rename on the disk before anything relies on the file (the part itself was synced).
    world::sync_folder(dest.parent_path());
}

std::string install_java(const Progress& progress, const Opener& opener, const Endpoints& endpoints,
                         const java_finder::Places& places) {
    // A usable Java in any of `places` is enough, and then no request is sent.
    if (find_java(places)) return JAVA + " is there.";
    const Opener open = server_setup::opener_or_default(opener, endpoints);
    Json package;
    try {
        const Json answer = server_setup::_get_json(JRE_API(endpoints), open);
        if (!answer.is_array() || answer.empty()) throw std::out_of_range("list index out of range");
        package = member(member(answer[0], "binary"), "package");
    } catch (...) {
        throw cant_reach(endpoints.vendor_site);
    }
    const std::string& link = text_member(package, "link");
    const std::string& checksum = text_member(package, "checksum");
    const auto prefixes = JRE_LINK_PREFIXES(endpoints);
    // rfind with position 0 matches only at the start of the link; an allowed address further
    // along does not count.
    if (std::none_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& p) { return link.rfind(p, 0) == 0; }))
        throw SetupError(endpoints.vendor_site + " sent an unexpected download link. Refused.");

    {
        // Lives to the end of this block, so the archive and whatever is left of the unpacked tree
        // go on success and on every exception.
        const detail::TempFolder tmp(fs::temp_directory_path(), "velmora-java-");
        // The vendor's Linux runtime is a .tar.gz; a .zip link is read as a ZIP.
        const bool zip = link.size() >= 4 && link.compare(link.size() - 4, 4, ".zip") == 0;
        const fs::path archive = tmp.path() / (zip ? "jre.zip" : "jre.tar.gz");
        _download(link, archive, checksum, progress, open, JAVA);
        const fs::path x = tmp.path() / "x";
        // Unpacked into a folder of its own, so the archive itself is not among the entries
        // searched below.
        fs::create_directory(x);
        server_setup::detail::extract_checked(
            archive, zip ? server_setup::detail::ArchiveKind::Zip : server_setup::detail::ArchiveKind::TarGz,
            x);
        std::vector<fs::path> folders;
        for (const auto& item : fs::directory_iterator(x))
            if (item.is_directory() && !item.is_symlink()) folders.push_back(item.path());
        if (folders.empty()) throw std::runtime_error("the " + JAVA + " download holds no folder");
        // Directory order is unspecified; sorting makes the choice repeatable when the archive
        // holds several top folders.
        std::sort(folders.begin(), folders.end());
        // The old runtime goes only once the new one is downloaded, checked and unpacked, so an
        // earlier failure leaves it as it was. symlink_status also sees a dangling link at that
        // name.
        if (fs::exists(fs::symlink_status(RUNTIME()))) fs::remove_all(RUNTIME());
        fs::create_directories(RUNTIME().parent_path());
        server_setup::detail::move_tree(folders.front(), RUNTIME());
    }
    // Asks the same search as at the start, so success is reported only when it now finds a Java.
    if (!find_java(places)) throw SetupError(JAVA + " was unpacked but does not start. Try again.");
    return JAVA + " installed (in the app's folder, no admin rights needed).";
}

std::string install_paper(const fs::path& sd, const Progress& progress, const Opener& opener,
                          const Endpoints& endpoints) {
    // Only the name is looked at: an older paper.jar stays until somebody removes it.
    if (fs::exists(sd / "paper.jar")) return "Paper is there.";
    const Opener open = server_setup::opener_or_default(opener, endpoints);
    std::string id, url, sha;
    try {
        const Json answer = server_setup::_get_json(PAPER_API(endpoints), open);
        const Json& build_id = member(answer, "id");
        // A numeric id such as 42 becomes "42" through dump; a text is taken directly, since dump
        // would put quotes around it.
        id = build_id.is_string() ? build_id.get<std::string>() : build_id.dump();
        const Json& server = member(member(answer, "downloads"), "server:default");
        url = text_member(server, "url");
        sha = text_member(member(server, "checksums"), "sha256");
    } catch (const SetupError&) {
        // Already worded for the streamer, so it must not be wrapped in a second "Can't reach"
        // message.
        throw;
    } catch (...) {
        throw cant_reach(endpoints.paper_site);
    }
    // Refused before the folder is created, so a bad link leaves nothing on disk.
    if (url.rfind("https://", 0) != 0)
        throw SetupError(endpoints.paper_site + " sent a download link that isn't https. Refused.");
    fs::create_directories(sd);
    _download(url, sd / "paper.jar", sha, progress, open, std::string("Paper ") + MC_VERSION);
    return std::string("Paper ") + MC_VERSION + " build " + id + " downloaded and verified.";
}

}  // namespace ostrel::parkour
