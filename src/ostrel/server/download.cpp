/*
 * Turns libcurl's callback-driven transfer into a blocking answer that a caller reads piece by
 * piece. Opening an answer drives the transfer until the final response headers are in, so a
 * failed connection or an error status is thrown before there is anything to read. After that,
 * read() drains a buffer filled by the body callback and drives the transfer further whenever the
 * buffer runs empty. The callbacks run inside the libcurl calls of the reading thread, so buffer
 * and flags have no lock and an answer belongs to one thread at a time. Separately, a thin wrapper
 * over OpenSSL computes SHA-256 in pieces.
 */
#include "ostrel/server/download.hpp"
#include "ostrel/util/text.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace ostrel::server_setup {

// An empty `reason` falls back to the full text, so reason() has something to show for failures
// without an HTTP status.
DownloadError::DownloadError(NetFailure kind, const std::string& text, std::string reason, long status,
                             std::string body)
    : std::runtime_error(text),
      kind_(kind),
      reason_(reason.empty() ? text : std::move(reason)),
      status_(status),
      body_(std::move(body)) {}

// Used when the status line carried no phrase of its own. The table starts at 300 because
// CurlAnswer turns statuses from 300 up into errors.
std::string http_reason_phrase(long status) {
    switch (status) {
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 418:
            return "I'm a Teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 507:
            return "Insufficient Storage";
        case 511:
            return "Network Authentication Required";
        // An unlisted code such as 599 gives "": the error text becomes "HTTP Error 599: ", and
        // DownloadError, seeing an empty reason, takes that whole text as its reason().
        default:
            return "";
    }
}

namespace {

struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The function-local static runs curl_global_init once, on the first request; C++ makes concurrent
// callers wait until it has finished.
void ensure_curl() { static CurlInit init; }

// The connect limit and the low-speed limit both end in CURLE_OPERATION_TIMEDOUT, so they share
// one kind.
NetFailure failure_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return NetFailure::Timeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return NetFailure::Unreachable;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return NetFailure::Tls;
        case CURLE_PARTIAL_FILE:
            return NetFailure::Incomplete;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return NetFailure::Connection;
        // Too many redirects, or a redirect to a scheme other than https, end up here.
        default:
            return NetFailure::Other;
    }
}

// Bytes held for the reader before the transfer is paused: the body is never held whole.
constexpr std::size_t MAX_PENDING = 1u << 20;

// Gives one easy handle a multi handle of its own, so the caller's thread can advance the transfer
// in steps. libcurl keeps `this` as the callback argument, so the object must stay at one address;
// the opener hands it out in a unique_ptr. The unread bytes are those of pending_ from pos_ to its
// end.
class CurlAnswer final : public Answer {
public:
    CurlAnswer(const Request& request, double timeout_s, const std::string& ca_file) {
        ensure_curl();
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (!easy_ || !multi_) {
            close();
            throw DownloadError(NetFailure::Other, "the download could not be prepared");
        }
        curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
        // Keeps libcurl from using signals for its time-outs, which do not mix with several
        // threads.
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
        // HTTP/1.1 keeps the reason phrase of an error status.
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        // With 2 the certificate must also name the requested host; VERIFYPEER checks just the
        // chain.
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!ca_file.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, ca_file.c_str());
        // At least 1 ms, because libcurl takes a connect time-out of 0 as its own long default.
        const long ms = std::max(1L, static_cast<long>(std::lround(timeout_s * 1000)));
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, ms);
        // Less than one byte a second for the whole time-out ends the transfer: a bound on each
        // wait for data, not on the download.
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // The option counts whole seconds, so the time-out is rounded up: 2.5 s is 2500 ms, and
        // (2500 + 999) / 1000 gives 3. A 0 would switch the check off.
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, std::max(1L, (ms + 999) / 1000));
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlAnswer::on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlAnswer::on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        for (const auto& [name, value] : request.headers) {
            std::string line = name + ": " + value;
            headers_ = curl_slist_append(headers_, line.c_str());
        }
        // libcurl does not copy the list, so it must live as long as the transfer; close() frees
        // it after the easy handle.
        if (headers_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_multi_add_handle(multi_, easy_);
        added_ = true;

        // A constructor that throws gets no destructor call, so the catch block has to release the
        // handles.
        try {
            while (!answered_ && !done_) pump();
            // The transfer may fail in the same step that brought the headers; that failure then
            // wins over the status.
            if (done_ && result_ != CURLE_OK) throw_failure();
            // A 304, or a redirect without a Location header, also gets here, since libcurl has
            // nothing to follow.
            if (status_ >= 300) {
                std::string phrase = reason_.empty() ? http_reason_phrase(status_) : reason_;
                std::string body = error_body();
                throw DownloadError(NetFailure::HttpStatus,
                                    "HTTP Error " + std::to_string(status_) + ": " + phrase, phrase, status_,
                                    std::move(body));
            }
        } catch (...) {
            close();
            throw;
        }
    }

    ~CurlAnswer() override { close(); }

    long status() const override { return status_; }
    std::int64_t content_length() const override { return content_length_; }

    // Copies what is buffered, then advances the transfer, until `max` bytes are stored or the
    // body ends. With max 10 and 4 bytes buffered it copies 4, empties the buffer, pumps until
    // more arrives and takes up to 6 of that.
    std::size_t read(char* buffer, std::size_t max) override {
        std::size_t copied = 0;
        while (copied < max) {
            const std::size_t take = std::min(max - copied, pending_.size() - pos_);
            if (take > 0) {
                std::memcpy(buffer + copied, pending_.data() + pos_, take);
                pos_ += take;
                copied += take;
                continue;
            }
            if (done_) {
                // Bytes already copied are handed over first; the next call finds copied still 0
                // and throws.
                if (result_ != CURLE_OK && copied == 0) throw_failure();
                break;
            }
            if (!easy_) break;
            // The whole buffer has been read at this point. It must be emptied before the transfer
            // resumes, because curl_easy_pause can call on_body at once, which appends to it.
            pending_.clear();
            pos_ = 0;
            if (paused_) {
                // Reset before the call, since on_body may run inside it and set the flag again.
                paused_ = false;
                curl_easy_pause(easy_, CURLPAUSE_CONT);
            }
            pump();
        }
        return copied;
    }

    // The easy handle must leave the multi handle before either is cleaned up. Each pointer is
    // nulled after its release, which makes a second call harmless.
    void close() override {
        if (multi_ && easy_ && added_) curl_multi_remove_handle(multi_, easy_);
        added_ = false;
        if (easy_) curl_easy_cleanup(easy_);
        easy_ = nullptr;
        if (multi_) curl_multi_cleanup(multi_);
        multi_ = nullptr;
        if (headers_) curl_slist_free_all(headers_);
        headers_ = nullptr;
        // Closing early counts as a normal end: the buffer is dropped and read() returns 0. After
        // a finished transfer the unread bytes and the result stay, so read() can still deliver
        // them.
        if (!done_) {
            done_ = true;
            result_ = CURLE_OK;
            pending_.clear();
            pos_ = 0;
        }
    }

private:
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlAnswer*>(user);
        const size_t n = size * count;
        self->answered_ = true;
        // Tested before appending, so the buffer can pass the limit by one chunk: with 1,048,575
        // unread bytes the next chunk is still taken, and the one after it pauses the transfer.
        if (self->pending_.size() - self->pos_ >= MAX_PENDING) {
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same bytes again after the pause
        }
        if (self->pos_ > 0 && self->pos_ == self->pending_.size()) {
            self->pending_.clear();
            self->pos_ = 0;
        }
        self->pending_.append(data, n);
        // Any count other than n, the pause code aside, makes libcurl abort the transfer with a
        // write error.
        return n;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlAnswer*>(user);
        const size_t n = size * count;
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.substr(0, 5) == "HTTP/") {
            // "HTTP/1.1 404 Not Found": a new answer (after a redirect or an interim answer)
            self->status_ = 0;
            self->reason_.clear();
            self->location_ = false;
            self->content_length_ = 0;
            // For "HTTP/1.1 404 Not Found" the first blank ends the version, `code` is "404" and
            // the reason "Not Found". Without a second blank the reason stays empty.
            auto sp = line.find(' ');
            if (sp != std::string_view::npos) {
                std::string_view rest = line.substr(sp + 1);
                auto sp2 = rest.find(' ');
                std::string_view code = rest.substr(0, sp2);
                long status = 0;
                for (char c : code) {
                    if (c < '0' || c > '9') break;
                    status = status * 10 + (c - '0');
                }
                self->status_ = status;
                if (sp2 != std::string_view::npos) self->reason_ = std::string(rest.substr(sp2 + 1));
            }
        } else if (line.empty()) {
            // A blank line ends one set of headers. After a 100 to 199, or a 3xx with a Location,
            // another set follows, so the constructor must go on waiting.
            const bool interim = self->status_ >= 100 && self->status_ < 200;
            const bool redirect = self->status_ >= 300 && self->status_ < 400 && self->location_;
            if (!interim && !redirect) self->answered_ = true;
        } else if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
            self->location_ = true;
        } else if (line.size() >= 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
            std::string_view value = line.substr(15);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            std::int64_t length = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            // Counts just when the whole value was read: "1024" gives 1024, while "12, 12", a
            // negative or an overflowing number gives 0.
            self->content_length_ = ec == std::errc() && end == value.data() + value.size() && length > 0 ? length : 0;
        }
        return n;
    }

    // The start of an error status's body: what has arrived once MAX_ERROR_BODY bytes are there,
    // the body has ended, or the transfer failed (a time-out included).
    std::string error_body() {
        while (!done_ && pending_.size() - pos_ < MAX_ERROR_BODY) {
            if (paused_) {
                paused_ = false;
                curl_easy_pause(easy_, CURLPAUSE_CONT);
            }
            pump();
        }
        return pending_.substr(pos_, MAX_ERROR_BODY);
    }

    void pump() {
        const bool was_answered = answered_;
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi_, &running);
        // A failure of the multi handle brings no message about the transfer, so the end is
        // recorded here; CURLE_RECV_ERROR makes it count as a broken connection.
        if (mc != CURLM_OK) {
            done_ = true;
            result_ = CURLE_RECV_ERROR;
            std::snprintf(error_, sizeof error_, "%s", curl_multi_strerror(mc));
            return;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                done_ = true;
                result_ = msg->data.result;
            }
        }
        // Only the news that the answer has come returns at once; otherwise wait for the socket, so
        // a reader waiting for data does not spin.
        if (done_ || (answered_ && !was_answered) || pending_.size() > pos_) return;
        // Wakes on socket activity or after 200 ms at the latest, so that the next perform can
        // apply the time-outs.
        curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
    }

    [[noreturn]] void throw_failure() {
        // error_ holds libcurl's detailed text if it wrote one; otherwise the general text of the
        // code serves.
        std::string text = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(result_));
        throw DownloadError(failure_of(result_), text);
    }

    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    bool added_ = false;
    char error_[CURL_ERROR_SIZE] = {};
    std::string pending_;
    std::size_t pos_ = 0;
    bool paused_ = false;
    bool answered_ = false;
    bool location_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    long status_ = 0;
    std::int64_t content_length_ = 0;
    std::string reason_;
};

}  // namespace

// Each call of the opener starts a transfer with its own handles and returns after the final
// headers have come.
Opener curl_opener(std::string ca_file) {
    return
        [ca_file = std::move(ca_file)](const Request& request, double timeout_s) -> std::unique_ptr<Answer> {
            return std::make_unique<CurlAnswer>(request, timeout_s, ca_file);
        };
}

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

void Sha256::update(const char* data, std::size_t size) { EVP_DigestUpdate(impl_->ctx, data, size); }

// Ends the digest: the context takes no more data afterwards, so call this once, after the last
// update(). SHA-256 gives a len of 32, hence 64 characters.
std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(impl_->ctx, digest, &len);
    return hex_lower(digest, len);
}

}  // namespace ostrel::server_setup
