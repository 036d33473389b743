/*
 * Streams a release package into a ".part" file while counting and hashing it, and renames the
 * file to its final name once count and hash fit the signed release. Network errors arrive as
 * DownloadError and disk errors as FileFailure; `download` turns both into UpdateError after
 * removing the part file. `verify_file` repeats the size and hash test on a finished file, reading
 * it back from disk.
 */
#include "ostrel/updater/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "ostrel/updater/manifest.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t STREAM_PIECE = 65'536;
constexpr std::size_t VERIFY_PIECE = 1'048'576;
constexpr const char* BIGGER = "The download is bigger than the signed release says. Refused.";
constexpr const char* MISMATCH =
    "The downloaded file does not match the signed release (damaged or tampered). It was deleted; nothing "
    "was installed.";

// A failed read or write of a file, with the system's own text.
struct FileFailure {
    std::string text;
};

// The ".part" file, made anew only once the server has answered.
class PartFile {
public:
    // When `open` throws, the object was never built and its destructor does not run; there is no
    // descriptor to close then.
    explicit PartFile(const fs::path& path) : fd_(open(path)) {}
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void write(const char* data, std::size_t size) {
        while (size > 0) {
            // write may take fewer bytes than offered: if 40,000 of 65,536 are taken, `data` moves
            // on by 40,000 and the loop offers the other 25,536. After EINTR the same bytes are
            // offered again.
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail();
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // On disk before it is renamed, so a power loss cannot leave a verified name on half a file.
    void finish() {
        if (::fsync(fd_) != 0) fail();
        // The member is cleared before close, so the destructor does not close the same descriptor
        // a second time when close reports an error.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail();
    }

private:
    static int open(const fs::path& path) {
        try {
            return create_scratch(path, 0644);
        } catch (const fs::filesystem_error& e) {
            throw FileFailure{file_failure_text(e)};
        }
    }
    // Reads errno, so it has to come straight after the failing call, before anything else can
    // change it.
    [[noreturn]] static void fail() { throw FileFailure{std::generic_category().message(errno)}; }
    int fd_;
};

// "Download refused (HTTP 404). gone": the "message" of an error body that is a JSON object.
std::string refused_text(const server_setup::DownloadError& e) {
    std::string message;
    try {
        // A body longer than the limit is cut; if that leaves invalid JSON, parsing throws and
        // only the status is shown.
        const Json body = parse_json(std::string_view(e.body()).substr(0, server_setup::MAX_ERROR_BODY));
        if (body.is_object()) {
            const auto it = body.find("message");
            if (it != body.end() && it->is_string()) message = it->get<std::string>();
        }
    } catch (const std::exception&) {
        // not JSON: the status alone
    }
    // With no message the text would end in a space after the full stop; the outer strip removes
    // it.
    return py_strip("Download refused (HTTP " + std::to_string(e.status()) + "). " + py_strip(message));
}

}  // namespace

const server_setup::Opener& default_opener() {
    static const server_setup::Opener opener = server_setup::curl_opener();
    return opener;
}

fs::path download(const Release& rel, const Progress& progress, const server_setup::Opener& opener,
                  const std::optional<fs::path>& dest_dir) {
    const fs::path folder = (dest_dir ? *dest_dir : updates_dir()) / rel.version;
    fs::create_directories(folder);
    const fs::path package = folder / rel.file;
    const fs::path part = folder / (rel.file + ".part");
    // Only the download's own file: a folder at its name is the streamer's.
    auto drop_part = [&] { ::unlink(part.c_str()); };

    server_setup::Sha256 sha;
    std::int64_t count = 0;
    const server_setup::Request request{rel.download_url, {{"User-Agent", USER_AGENT}}};
    try {
        auto answer = (opener ? opener : default_opener())(request, TIMEOUT_S);
        PartFile file(part);
        std::vector<char> piece(STREAM_PIECE);
        while (const std::size_t n = answer->read(piece.data(), piece.size())) {
            count += static_cast<std::int64_t>(n);
            // Tested before the piece is written, so the part file never grows past the signed
            // size. For a size of 100,000 and two full pieces of 65,536, the count reaches 131,072
            // at the second one, which is refused unwritten.
            if (count > rel.size) {
                answer->close();
                drop_part();
                throw UpdateError(BIGGER);
            }
            sha.update(piece.data(), n);
            file.write(piece.data(), n);
            // Called outside any clean-up: what it throws reaches the caller with the part kept.
            if (progress) progress(count, rel.size);
        }
        answer->close();
        file.finish();
    } catch (const server_setup::DownloadError& e) {
        // `file` is already closed here, as its destructor ran when the exception left the try
        // block.
        drop_part();
        if (e.kind() == server_setup::NetFailure::HttpStatus) throw UpdateError(refused_text(e));
        throw UpdateError(std::string("Download failed: ") + e.what());
    } catch (const FileFailure& e) {
        drop_part();
        throw UpdateError("Download failed: " + e.text);
    }

    // A transfer that ended early is caught here by its count; one that ran over was refused in
    // the loop.
    if (count != rel.size || sha.hex() != rel.sha256) {
        drop_part();
        throw UpdateError(MISMATCH);
    }
    // Both names are in one folder, so the rename happens in one step and replaces an older
    // package of the same name.
    fs::rename(part, package);
    // Beside the package, so a repair can check the release against its signature again.
    if (!rel.manifest.empty()) write_atomic(folder / "manifest.json", rel.manifest);
    return package;
}

bool verify_file(const fs::path& path, const Release& rel) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fs::filesystem_error("cannot read the package", path,
                                   std::error_code(errno, std::generic_category()));
    server_setup::Sha256 sha;
    std::vector<char> piece(VERIFY_PIECE);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept first because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            throw fs::filesystem_error("cannot read the package", path,
                                       std::error_code(err, std::generic_category()));
        }
        if (n == 0) break;
        sha.update(piece.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto size = fs::file_size(path);
    return size == static_cast<std::uintmax_t>(rel.size) && sha.hex() == rel.sha256;
}

}  // namespace ostrel::updater
