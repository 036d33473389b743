/*
 * Keeps a list of gifts in a JSON file and their PNG pictures in a folder under the same state
 * directory. A raw reply passes through normalize into sorted entries, and Catalog::save merges
 * them with gifts marked live. Changes to the list run under write_mu_: they reread the file if
 * its stamp moved, write it whole and load it back, so memory follows the file. Readers take the
 * published list without that lock. IconCache downloads pictures over pooled connections and
 * indexes the address each came from, while LiveGiftRecorder adds gifts met in events.
 */
#include "ostrel/gifts/catalog.hpp"

#include <curl/curl.h>
#include <sys/stat.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <system_error>

#include "ostrel/gifts/catalog_log.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace fs = std::filesystem;

namespace ostrel::gift_catalog {
namespace {

// As in Python, true equals 1, so a type of true, 1 or 1.0 makes a gift streakable; the text "1"
// does not.
bool equals_one(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return v.is_number() && v.get<double>() == 1.0;
}

// The text form of a name: a text unchanged, a number in decimal, an empty value "".
std::string text_form(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (!py_truthy(v)) return {};
    return py::str(to_py(v));
}

// ---- Unicode ---------------------------------------------------------------------------------

// Python's str.isdigit for one character: decimal digits and the digits of other forms
// (superscripts, subscripts, circled digits, ...).
bool is_digit_cp(std::int32_t cp) {
    if (cp < 0) return false;
    if (utf8proc_category(cp) == UTF8PROC_CATEGORY_ND) return true;
    // Category Nd holds only decimal digits. These ranges add characters with a digit value but
    // another category, so U+00B2 (superscript two) passes while U+00BD (one half) does not.
    static constexpr std::pair<std::int32_t, std::int32_t> DIGIT_RANGES[] = {
        {0x00B2, 0x00B3}, {0x00B9, 0x00B9},   {0x1369, 0x1371},   {0x19DA, 0x19DA},   {0x2070, 0x2070},
        {0x2074, 0x2079}, {0x2080, 0x2089},   {0x2460, 0x2468},   {0x2474, 0x247C},   {0x2488, 0x2490},
        {0x24EA, 0x24EA}, {0x24F5, 0x24FD},   {0x24FF, 0x24FF},   {0x2776, 0x277E},   {0x2780, 0x2788},
        {0x278A, 0x2792}, {0x10A40, 0x10A43}, {0x10E60, 0x10E68}, {0x11052, 0x1105A}, {0x1F100, 0x1F10A},
    };
    for (auto [lo, hi] : DIGIT_RANGES)
        if (cp >= lo && cp <= hi) return true;
    return false;
}

// Cuts at runs of blanks, so " a  b " gives two words and a blank text gives none. Blanks are
// judged by code point, but the bytes are copied by offset, which keeps multi-byte characters
// whole.
std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> words;
    std::string cur;
    for (const auto& c : utf8_chars(s)) {
        if (py_isspace(c.cp)) {
            if (!cur.empty()) words.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // gathers in it.
            cur.clear();
        } else {
            cur.append(s.substr(c.begin, c.end - c.begin));
        }
    }
    if (!cur.empty()) words.push_back(std::move(cur));
    return words;
}

// ---- files -----------------------------------------------------------------------------------

// Python's float() of a text: surrounding blanks allowed, "inf" and "nan" too.
std::optional<double> number_from_text(const std::string& text) {
    std::string t = py_strip(text);
    if (t.empty()) return std::nullopt;
    // Python's float() takes no hexadecimal text such as "0x1p3". No decimal number, "inf" or
    // "nan" holds an x or a p, so nothing valid is lost here.
    if (t.find_first_of("xXpP") != std::string::npos) return std::nullopt;
    return py::parse_float(t);
}

// Writes a picture through its scratch file "<name>.part", then moves it over the picture.
void store_picture(const fs::path& dir, const fs::path& target, std::string_view body) {
    fs::create_directories(dir);
    fs::path part = target;
    part += ".part";
    write_scratch(part, body);
    // Within one directory the rename replaces the picture in one step, so a reader finds the old
    // picture or the whole new one. Errors are thrown to the caller.
    fs::rename(part, target);
}

// Takes an optional minus and ASCII digits, up to 20 characters, the length of
// "-9223372036854775808". No slash or dot can pass, so the text names only a file directly in the
// picture folder. "" and a lone "-" fail.
bool canonical_id_text(std::string_view s) {
    std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i >= s.size() || s.size() > 20) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool web_address(std::string_view url) {
    auto starts = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

// ---- HTTP ------------------------------------------------------------------------------------

constexpr long TIMEOUT_S = 15;
constexpr long TOTAL_TIMEOUT_S = 60;  // a server that trickles bytes ends too
constexpr long MAX_REDIRECTS = 20;
constexpr int POOL_SIZE = 6;

// Older libcurl builds do not allow curl_global_init from several threads at once, so it runs
// once, before the first handle is made.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body is filled only with OK and the error only with FAILED. As FAILED is the starting value,
// an early return needs to set just the reason.
struct Download {
    enum Outcome { OK, REFUSED, FAILED } outcome = FAILED;
    std::string body;
    std::string error;
};

// Gathers one response. The flag is needed because curl reports a transfer stopped by on_body only
// as a write error.
struct Body {
    std::string data;
    bool too_big = false;
};

// curl calls this for each chunk, and a return value below len stops the transfer. The size is
// tested before appending, so data never exceeds MAX_ICON_BYTES, while a body of exactly that size
// is kept.
std::size_t on_body(char* ptr, std::size_t size, std::size_t n, void* user) {
    auto* body = static_cast<Body*>(user);
    std::size_t len = size * n;
    if (body->data.size() + len > MAX_ICON_BYTES) {
        body->too_big = true;
        return 0;  // ends the transfer
    }
    body->data.append(ptr, len);
    return len;
}

// One GET of a picture. Refused (silently): a final status other than 200, a body that is not a
// PNG, a body over MAX_ICON_BYTES. Failed (with the reason): everything the transfer itself met.
Download get_picture(const std::string& url, CURLSH* share) {
    Download out;
    if (!web_address(url)) {
        out.error = "only http and https addresses are fetched";
        return out;
    }
    global_init();
    CURL* easy = curl_easy_init();
    if (!easy) {
        out.error = "could not make an HTTP request";
        return out;
    }
    Body body;
    // Must stay alive through the transfer, as curl writes its reason here. It starts empty so
    // that the code below can tell when curl left no text and use the general message instead.
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for timeouts; they act on the whole process and do not mix
    // with downloads on several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
#if LIBCURL_VERSION_NUM >= 0x075500
    // Binds the redirects as well as the first request, so a server cannot lead the download to
    // another kind of address, such as a local file.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, TIMEOUT_S);
    // Ends a transfer that stays below 1 byte per second for 15 seconds. A slow one that keeps
    // moving has until TOTAL_TIMEOUT_S.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, TIMEOUT_S);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, TOTAL_TIMEOUT_S);
    // Stops at once when the server announces a larger body; one sent without a length is still
    // cut by on_body.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_ICON_BYTES));
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, static_cast<long>(POOL_SIZE));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // Without a share, as in Catalog::download_icon, the connection belongs to this handle alone
    // and ends with it.
    if (share) curl_easy_setopt(easy, CURLOPT_SHARE, share);
    CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);

    // Tested before rc, because a body cut by on_body also leaves an error in rc and would
    // otherwise count as FAILED.
    if (body.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
        out.outcome = Download::REFUSED;
        return out;
    }
    if (rc != CURLE_OK) {
        out.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        return out;
    }
    static constexpr char PNG[] = {'\x89', 'P', 'N', 'G'};
    // An error page sent with status 200 is turned away by its first bytes. The length is tested
    // first so that memcmp never reads beyond the body.
    if (status != 200 || body.data.size() < 4 || std::memcmp(body.data.data(), PNG, 4) != 0) {
        out.outcome = Download::REFUSED;
        return out;
    }
    out.outcome = Download::OK;
    out.body = std::move(body.data);
    return out;
}

}  // namespace

// ---- entries and order ---------------------------------------------------------------------

bool is_digit_text(std::string_view s) {
    // An empty text is not a number, as with str.isdigit. search uses the answer to choose between
    // ids and names.
    auto cps = utf8_chars(s);
    return !cps.empty() &&
           std::all_of(cps.begin(), cps.end(), [](const Utf8Char& c) { return is_digit_cp(c.cp); });
}

// Rewrites the end of an address to ask for a PNG, the one format get_picture accepts:
// "a~tplv-x:100.webp" becomes "a~tplv-obj.png". An address without that ending comes back
// unchanged, so a second call alters nothing.
std::string png_url(std::string_view url) {
    auto is_name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '-';
    };
    // "~tplv-<name>.webp" ending the text (or just before a final line break, as the pattern's
    // "$" allows).
    auto rewrite = [&](std::size_t end) -> std::optional<std::string> {
        constexpr std::string_view WEBP = ".webp";
        if (end < WEBP.size() || url.substr(end - WEBP.size(), WEBP.size()) != WEBP) return std::nullopt;
        std::size_t name_end = end - WEBP.size();
        // Walks back over the name to the "~". Capitals are not name characters, so
        // "a~tplv-X.webp" stops at the X and is left alone. At least one character must follow
        // "tplv-".
        std::size_t q = name_end;
        while (q > 0 && is_name_char(url[q - 1])) --q;
        if (q == 0 || url[q - 1] != '~' || url.substr(q, 5) != "tplv-" || q + 5 >= name_end)
            return std::nullopt;
        return std::string(url.substr(0, q - 1)) + "~tplv-obj.png" + std::string(url.substr(end));
    };
    if (auto r = rewrite(url.size())) return *r;
    if (!url.empty() && url.back() == '\n')
        if (auto r = rewrite(url.size() - 1)) return *r;
    return std::string(url);
}

// An empty value such as null gives "", but a filled value of another type throws, which makes
// normalize give up the whole reply.
std::string png_url(const Json& url) {
    if (!py_truthy(url)) return {};
    if (!url.is_string()) throw GiftListError("a picture address is not a text");
    return png_url(std::string_view(url.get_ref<const std::string&>()));
}

// A price that is no number, or is a boolean, ranks as NO_PRICE. A whole price goes straight from
// the integer to long double, since a double would round it above 2^53.
OrderKey order_key(const Json& entry) {
    OrderKey key;
    const Json& coins = json_member(entry, "coins");
    if (coins.is_number() && !coins.is_boolean()) {
        if (auto w = json_whole(coins))
            key.price = static_cast<long double>(*w);
        else
            key.price = static_cast<long double>(coins.get<double>());
    } else {
        key.price = static_cast<long double>(NO_PRICE);
    }
    const Json& name = json_member(entry, "name");
    key.name = py_lower(name.is_string() ? name.get_ref<const std::string&>() : text_form(name));
    return key;
}

// Works out each key once instead of at every comparison. The sort is stable, so entries with
// equal keys keep the order they came in.
void sort_entries(std::vector<EntryRef>& entries) {
    std::vector<std::pair<OrderKey, EntryRef>> keyed;
    keyed.reserve(entries.size());
    for (auto& e : entries) keyed.emplace_back(order_key(*e), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
}

// A file that stat cannot reach gives 0, the same as one dated at the epoch.
std::int64_t file_mtime_ns(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// This decimal text is the key of by_id and the value kept in ids_by_name; it must match the
// std::to_string form that names the pictures and their index entries.
std::optional<std::string> id_text(const Json& entry) {
    if (auto id = json_whole(json_member(entry, "id"))) return std::to_string(*id);
    return std::nullopt;
}

// A wrong shape throws and gives up the whole reply, while a gift without a whole-number id or a
// name is just skipped. Null in place of the list gives an empty array, which is left to the
// caller to judge.
Json normalize(const Json& reply) {
    if (!reply.is_object()) throw GiftListError("TikTok's gift list is not a JSON object");
    std::vector<EntryRef> result;
    std::unordered_set<std::int64_t> seen;
    const Json& gifts = json_member(reply, "gifts");
    if (!gifts.is_null() && !gifts.is_array())
        throw GiftListError("TikTok's gift list holds no list of gifts");
    if (gifts.is_array()) {
        for (const Json& g : gifts) {
            if (!g.is_object()) throw GiftListError("TikTok's gift list holds a gift that is not an object");
            auto id = json_whole(json_member(g, "id"));
            std::string name = py_strip(text_form(json_member(g, "name")));
            // The first gift with an id wins. The id is marked as seen only after this test, so a
            // nameless gift does not hide a later one that has a name.
            if (!id || name.empty() || seen.contains(*id)) continue;
            seen.insert(*id);
            // The URL list: the picture's, else the icon's; an empty value counts as no members.
            auto url_list = [](const Json& holder) -> const Json* {
                if (!py_truthy(holder)) return nullptr;
                if (!holder.is_object())
                    throw GiftListError("TikTok's gift list holds a picture that is not an object");
                const Json& list = json_member(holder, "url_list");
                if (!py_truthy(list)) return nullptr;
                if (!list.is_array())
                    throw GiftListError("TikTok's gift list holds a picture without an address list");
                return &list;
            };
            const Json* urls = url_list(json_member(g, "image"));
            // The icon is examined only when the picture gives no addresses, so its shape does not
            // matter otherwise.
            if (!urls) urls = url_list(json_member(g, "icon"));
            Json entry = Json::object();
            entry["id"] = *id;
            entry["name"] = name;
            // A price that is not a whole number becomes null, which order_key ranks as NO_PRICE.
            if (auto coins = json_whole(json_member(g, "diamond_count")))
                entry["coins"] = *coins;
            else
                entry["coins"] = nullptr;
            // A list from url_list is never empty, so the first address exists.
            entry["image"] = urls ? png_url((*urls)[0]) : std::string();
            entry["streakable"] = equals_one(json_member(g, "type"));
            result.push_back(std::make_shared<const Json>(std::move(entry)));
        }
    }
    sort_entries(result);
    Json out = Json::array();
    for (const auto& e : result) out.push_back(*e);
    return out;
}

// ---- the catalogue file ------------------------------------------------------------------------

const std::set<std::string>* IdsByName::find(const std::string& lower_name) const {
    // The name must already be in py_lower form, as the keys are. The pointer is valid only while
    // this IdsByName lives and stays unchanged.
    auto it = ids.find(lower_name);
    return it == ids.end() ? nullptr : &it->second;
}

// Starts with an empty list, so list() has one to give before anything is loaded. A file that
// cannot be used leaves the catalogue empty with a warning.
Catalog::Catalog(const fs::path& state_dir, Clock& clock)
    : file_(state_dir / CATALOG_FILE),
      icons_(state_dir / ICONS_DIR),
      clock_(clock),
      list_(std::make_shared<const CatalogList>()) {
    load();
}

// Hands out the current list. publish replaces the pointer, not the contents, so a list someone
// holds stays as it was after a reload.
std::shared_ptr<const CatalogList> Catalog::list() const { return list_.load(); }

void Catalog::publish(std::shared_ptr<const CatalogList> list) { list_.store(std::move(list)); }

void Catalog::load() {
    std::lock_guard lock(write_mu_);
    load_locked();
}

// Time, inode and size together tell versions apart: a replaced file usually has another inode,
// which shows a change even within one tick of the file time. A missing file gives the default
// stamp, so it compares equal to itself.
Catalog::FileStamp Catalog::stamp_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size)};
}

void Catalog::load_locked() {
    // Taken before the reading. If another process writes in between, the stamps differ and the
    // next reload_locked reads again; a stamp taken afterwards would hide that change.
    stamp_ = stamp_of(file_);
    auto fresh = std::make_shared<CatalogList>();
    try {
        Json doc = parse_json(read_text(file_));
        if (!doc.is_object()) throw std::runtime_error("not an object");
        const Json& gifts = json_member(doc, "gifts");
        if (!gifts.is_array()) throw std::runtime_error("no list of gifts");
        const Json& at = json_member(doc, "fetched_at");
        // Follows Python's float(): true is 1.0 and the text "12.5" is 12.5. A missing key leaves
        // 0.0, which stale() takes as never fetched, but an explicit null or a list makes the
        // whole file unusable.
        double fetched_at = 0.0;
        if (at.is_boolean()) {
            fetched_at = at.get<bool>() ? 1.0 : 0.0;
        } else if (at.is_number()) {
            fetched_at = at.get<double>();
        } else if (at.is_string()) {
            auto n = number_from_text(at.get<std::string>());
            if (!n) throw std::runtime_error("fetched_at is no number");
            fetched_at = *n;
        } else if (!at.is_null() || doc.contains("fetched_at")) {
            throw std::runtime_error("fetched_at is no number");
        }
        // Entries that are no gift (hand edits) are left out, so lookups, search and the sort
        // only ever meet entries with a whole-number id and a text name.
        for (const Json& e : gifts)
            if (e.is_object() && json_whole(json_member(e, "id")) && json_member(e, "name").is_string())
                fresh->gifts.push_back(std::make_shared<const Json>(e));
        fresh->fetched_at = fetched_at;
    } catch (const std::exception& e) {
        // The empty list is published too, so it replaces a list loaded earlier.
        fresh = std::make_shared<CatalogList>();
        warn_ignored_file(logger(), file_, e, "the gift list is empty until it is downloaded again");
    }
    publish(std::move(fresh));
}

// Takes write_mu_ itself; code that already holds the lock calls reload_locked, as save and
// add_gift do.
bool Catalog::reload_if_changed() {
    std::lock_guard lock(write_mu_);
    return reload_locked();
}

bool Catalog::reload_locked() {
    if (stamp_of(file_) == stamp_) return false;
    load_locked();
    return true;
}

// An empty list or a time of 0.0 is stale whatever the clock says. The limit itself still passes:
// with a max_age of 3600, a list fetched at 1000 is current at 4600 and stale just after.
bool Catalog::stale(std::optional<double> now, double max_age) const {
    auto l = list();
    if (l->gifts.empty() || l->fetched_at == 0.0) return true;
    double t = now ? *now : clock_.wall();
    return t - l->fetched_at > max_age;
}

// Needs write_mu_ held. Loading the file back makes the published list what the next start would
// read, and brings stamp_ up to date. If the write throws, the published list stays as it was.
void Catalog::write_locked(const std::vector<EntryRef>& gifts, double fetched_at) {
    fs::create_directories(file_.parent_path());
    Json doc = Json::object();
    doc["fetched_at"] = fetched_at;
    doc["source"] = SOURCE;
    Json list = Json::array();
    for (const auto& e : gifts) list.push_back(*e);
    doc["gifts"] = std::move(list);
    write_atomic(file_, dump_line(doc, false));
    load_locked();
}

// Replaces the list but keeps live gifts that the download lacks. With gifts 1 and 2 in the file,
// 2 being live, a download of 1 and 3 gives 1, 2 and 3. Once a download holds gift 2, its entry
// replaces the live one.
void Catalog::save(const Json& downloaded) {
    std::lock_guard lock(write_mu_);
    // The live gifts merged below come from the published list, so one that another process has
    // added to the file must be read in first or the write would lose it.
    reload_locked();
    if (!downloaded.is_array()) throw std::invalid_argument("a gift list must be a list of entries");
    std::unordered_set<std::int64_t> ids;
    std::vector<EntryRef> next;
    for (const Json& e : downloaded) {
        auto id = json_whole(json_member(e, "id"));
        // Thrown before anything is written, so one bad entry leaves the file untouched.
        if (!id) throw std::invalid_argument("a downloaded gift has no whole-number id");
        ids.insert(*id);
        next.push_back(std::make_shared<const Json>(e));
    }
    for (const auto& e : list()->gifts) {
        auto id = json_whole(json_member(*e, "id"));
        // Only a JSON true counts; a 1 or "true" put in by hand does not keep the gift.
        if (json_member(*e, "live") == Json(true) && id && !ids.contains(*id)) next.push_back(e);
    }
    sort_entries(next);
    write_locked(next, clock_.wall());
}

// Returns false without writing when the id is not a positive whole number, the name is blank or
// the id is already listed. The entry is rebuilt from known members, so others never reach the
// file.
bool Catalog::add_gift(const Json& entry) {
    std::lock_guard lock(write_mu_);
    reload_locked();
    auto id = json_whole(json_member(entry, "id"));
    std::string name = py_strip(text_form(json_member(entry, "name")));
    if (!id || *id <= 0 || name.empty()) return false;
    auto current = list();
    for (const auto& e : current->gifts)
        if (json_whole(json_member(*e, "id")) == id) return false;
    Json fresh = Json::object();
    fresh["id"] = *id;
    fresh["name"] = name;
    if (auto coins = json_whole(json_member(entry, "coins")))
        fresh["coins"] = *coins;
    else
        fresh["coins"] = nullptr;
    const Json& image = json_member(entry, "image");
    fresh["image"] =
        image.is_string() ? png_url(std::string_view(image.get_ref<const std::string&>())) : std::string();
    const Json& streakable = json_member(entry, "streakable");
    fresh["streakable"] = py_truthy(streakable);
    fresh["live"] = true;
    // Readers may still hold the current list, so the gift goes into a copy of the pointers; the
    // entries themselves are shared.
    std::vector<EntryRef> next = current->gifts;
    next.push_back(std::make_shared<const Json>(std::move(fresh)));
    sort_entries(next);
    // Keeps the old time, since one gift from a LIVE makes the rest of the list no newer and must
    // not put off the next download.
    write_locked(next, current->fetched_at);
    return true;
}

// If an edited file lists an id twice, the later entry wins. The map is a copy that later reloads
// do not change.
std::unordered_map<std::string, EntryRef> Catalog::by_id() const {
    std::unordered_map<std::string, EntryRef> out;
    for (const auto& e : list()->gifts)
        if (auto t = id_text(*e)) out[*t] = e;
    return out;
}

// Several gifts may share a name: "Rose" with id 1 and "ROSE" with id 2 both land under "rose".
// names holds each key once, in list order.
IdsByName Catalog::ids_by_name() const {
    IdsByName out;
    for (const auto& e : list()->gifts) {
        auto t = id_text(*e);
        if (!t) continue;
        // get throws on anything but a text; load_locked has already left out entries with another
        // kind of name.
        std::string key = py_lower(json_member(*e, "name").get<std::string>());
        auto [it, added] = out.ids.try_emplace(key);
        if (added) out.names.push_back(key);
        it->second.insert(*t);
    }
    return out;
}

// A blank text returns the whole list. Digits match the start of an id, so "56" finds 5655 but not
// 1565. Other words may stand anywhere in the name in any order, so "ro re" finds "Red Rose".
// Results keep the list's order.
std::vector<EntryRef> Catalog::search(std::string_view text) const {
    auto l = list();
    std::string t = py_lower(py_strip(text));
    if (t.empty()) return l->gifts;
    std::vector<EntryRef> out;
    if (is_digit_text(t)) {
        for (const auto& e : l->gifts)
            if (auto id = id_text(*e); id && id->starts_with(t)) out.push_back(e);
        return out;
    }
    auto words = split_words(t);
    for (const auto& e : l->gifts) {
        std::string name = py_lower(json_member(*e, "name").get<std::string>());
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& w) { return name.find(w) != std::string::npos; }))
            out.push_back(e);
    }
    return out;
}

fs::path Catalog::icon_path(std::int64_t id) const { return icons_ / (std::to_string(id) + ".png"); }

// Works without the picture index, so a non-empty file already on disk is returned even if the
// gift's address has changed. Failures give nullopt, and get_picture's refusals are not logged.
std::optional<fs::path> Catalog::download_icon(const Json& entry) const {
    auto id = json_whole(json_member(entry, "id"));
    if (!id) return std::nullopt;
    fs::path target = icon_path(*id);
    std::error_code ec;
    // On an error file_size returns the largest possible value, which passes "> 0", so ec has to
    // be tested after it.
    if (fs::exists(target, ec) && fs::file_size(target, ec) > 0 && !ec) return target;
    const Json& image = json_member(entry, "image");
    if (!image.is_string() || image.get_ref<const std::string&>().empty()) return std::nullopt;
    try {
        Download d = get_picture(image.get<std::string>(), nullptr);
        if (d.outcome == Download::REFUSED) return std::nullopt;
        if (d.outcome == Download::FAILED) {
            logger().debug("gift icon %s: %s", *id, d.error);
            return std::nullopt;
        }
        store_picture(icons_, target, d.body);
        return target;
    } catch (const std::exception& e) {
        logger().debug("gift icon %s: %s", *id, std::string(e.what()));
        return std::nullopt;
    }
}

// ---- the picture cache -------------------------------------------------------------------------

// The pooled client: one share handle keeps the connections (and DNS answers) of all downloads,
// and at most POOL_SIZE requests run at once.
struct IconCache::Http {
    Http() {
        global_init();
        share = curl_share_init();
        if (!share) throw std::runtime_error("could not make the HTTP client");
        // curl does no locking of its own on a share. The callbacks get this object's address, so
        // it must not move while the share exists.
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_cb);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_cb);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    // curl does not free a share that a handle still uses. get_picture ends its handle before
    // returning, so no download may be running at this point.
    ~Http() { curl_share_cleanup(share); }

    // Each kind of shared data has its own mutex, so DNS lookups do not wait for the connection
    // cache. Read access locks exclusively too, and unlock_cb must pick the same slot.
    static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Http*>(user)->locks[static_cast<std::size_t>(data) % LOCKS].lock();
    }
    static void unlock_cb(CURL*, curl_lock_data data, void* user) {
        static_cast<Http*>(user)->locks[static_cast<std::size_t>(data) % LOCKS].unlock();
    }

    Download get(const std::string& url) {
        slots.acquire();
        // Returns the slot even if get_picture throws. Otherwise POOL_SIZE such failures would
        // leave every later call waiting forever.
        struct Release {
            std::counting_semaphore<POOL_SIZE>& s;
            ~Release() { s.release(); }
        } release{slots};
        return get_picture(url, share);
    }

    static constexpr std::size_t LOCKS = 16;
    CURLSH* share = nullptr;
    std::mutex locks[LOCKS];
    std::counting_semaphore<POOL_SIZE> slots{POOL_SIZE};
};

// The index maps a gift id to the address its picture came from. A value that is no text is kept
// in its JSON form, which will not equal a web address, so the picture counts as outdated.
IconCache::IconCache(const Catalog& catalog)
    : catalog_(catalog), dir_(catalog.icons()), index_file_(catalog.icons() / INDEX_FILE) {
    try {
        Json doc = parse_json(read_text(index_file_));
        if (doc.is_object())
            for (const auto& [k, v] : doc.items())
                index_[k] = v.is_string() ? v.get<std::string>() : v.dump();
        else
            throw std::runtime_error("not a JSON object");
    } catch (const std::exception& e) {
        index_.clear();
        warn_ignored_file(logger(), index_file_, e, "the gift pictures are downloaded again");
    }
}

// Defined here because Http is an incomplete type outside this file, and deleting it needs the
// full type.
IconCache::~IconCache() = default;

// The client is made at the first download. If its constructor throws, call_once stays open and
// the next call tries again; fetch treats the exception as a failed download.
IconCache::Http& IconCache::http() {
    std::call_once(http_once_, [this] { http_ = std::make_unique<Http>(); });
    return *http_;
}

fs::path IconCache::path(std::int64_t id) const { return dir_ / (std::to_string(id) + ".png"); }

// Current means a file with content whose index entry names the same address, or that has no index
// entry. The disk is checked before lock_ is taken, so other threads do not wait for it.
bool IconCache::fresh(const Json& entry) const {
    auto id = json_whole(json_member(entry, "id"));
    if (!id) return false;
    std::error_code ec;
    auto size = fs::file_size(path(*id), ec);
    if (ec || size == 0) return false;
    const Json& image = json_member(entry, "image");
    std::string url = image.is_string() ? image.get<std::string>() : std::string();
    std::lock_guard lock(lock_);
    auto it = index_.find(std::to_string(*id));
    return it == index_.end() || it->second == url;
}

// Gifts without an address are left out, as fetch can do nothing for them.
std::vector<EntryRef> IconCache::missing() const {
    std::vector<EntryRef> out;
    for (const auto& e : catalog_.gifts()) {
        const Json& image = json_member(*e, "image");
        if (image.is_string() && !image.get_ref<const std::string&>().empty() && !fresh(*e)) out.push_back(e);
    }
    return out;
}

// Downloads without asking fresh() first; missing() gives the gifts that need it. Transfer trouble
// gives nullopt, while a failure to store the picture is thrown.
std::optional<fs::path> IconCache::fetch(const Json& entry) {
    auto id = json_whole(json_member(entry, "id"));
    const Json& image = json_member(entry, "image");
    if (!id || !image.is_string() || image.get_ref<const std::string&>().empty()) return std::nullopt;
    const std::string url = image.get<std::string>();
    const std::string key = std::to_string(*id);
    Download d;
    try {
        d = http().get(url);
    } catch (const std::exception& e) {
        d.outcome = Download::FAILED;
        d.error = e.what();
    }
    if (d.outcome == Download::FAILED) {
        logger().debug("gift icon %s: %s", key, d.error);
        return std::nullopt;
    }
    if (d.outcome == Download::REFUSED) return std::nullopt;
    fs::path target = path(*id);
    store_picture(dir_, target, d.body);
    std::lock_guard lock(lock_);
    // Set only after the picture is stored, so the index never names an address whose picture
    // failed to reach the disk. The entry stays in memory until save_index.
    index_[key] = url;
    return target;
}

// With the file gone, fresh() turns false and missing() lists the gift again if it has an address.
// The index on disk changes only at the next save_index.
void IconCache::damaged(const std::string& id) {
    // Only a gift id names a file here; any other text only loses its index entry.
    if (canonical_id_text(id)) {
        std::error_code ec;
        fs::remove(dir_ / (id + ".png"), ec);
    }
    std::lock_guard lock(lock_);
    index_.erase(id);
}

void IconCache::save_index() {
    // Several picture workers save at once: they share index.tmp, and the copy taken last must be
    // the one written last, so the copy is taken under the file's lock too.
    FileWriteLock file_lock(index_file_);
    std::map<std::string, std::string> copy;
    {
        // Held just for the copy, so lookups and finished downloads do not wait for the disk.
        std::lock_guard lock(lock_);
        copy = index_;
    }
    try {
        Json doc = Json::object();
        for (const auto& [k, v] : copy) doc[k] = v;
        fs::create_directories(dir_);
        write_atomic(index_file_, dump_line(doc, true));
    } catch (const std::system_error&) {
        // the next save tries again
    }
}

// Drops pictures whose gift now has another address, and removes those whose gift has left the
// list unless keep names its id. Returns the two counts in that order.
std::pair<int, int> IconCache::sync(const std::set<std::string>& keep) {
    std::unordered_map<std::string, std::string> current;
    for (const auto& e : catalog_.gifts()) {
        auto t = id_text(*e);
        if (!t) continue;
        const Json& image = json_member(*e, "image");
        current[*t] = image.is_string() ? image.get<std::string>() : std::string();
    }
    // An empty list may only mean that the catalogue file could not be read; going on would remove
    // every picture not named in keep.
    if (current.empty()) return {0, 0};
    int changed = 0, removed = 0;
    // index() returns a copy, so damaged() can take lock_ and erase from index_ during the loop.
    for (const auto& [id, url] : index()) {
        auto it = current.find(id);
        // A gift that has lost its address keeps its old picture, as nothing could be fetched in
        // its place.
        if (it != current.end() && !it->second.empty() && it->second != url) {
            damaged(id);
            ++changed;
        }
    }
    std::error_code ec;
    if (fs::is_directory(dir_, ec)) {
        // Gathered first and removed afterwards, because it is unspecified how a directory
        // iterator treats entries removed while it runs.
        std::vector<fs::path> gone;
        for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind_ec;
            if (it->is_directory(kind_ec)) continue;
            std::string name = it->path().filename().string();
            // Scratch files end in ".png.part" and the index has another ending, so both are
            // passed over.
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
            std::string stem = name.substr(0, name.size() - 4);
            if (current.contains(stem) || keep.contains(stem)) continue;
            gone.push_back(it->path());
        }
        for (const auto& p : gone) {
            std::error_code rm_ec;
            fs::remove(p, rm_ec);
            std::string stem = p.filename().string();
            stem.resize(stem.size() - 4);
            std::lock_guard lock(lock_);
            index_.erase(stem);
            ++removed;
        }
    }
    save_index();
    return {changed, removed};
}

std::map<std::string, std::string> IconCache::index() const {
    std::lock_guard lock(lock_);
    return index_;
}

// ---- gifts seen during a LIVE --------------------------------------------------------------

namespace {

// Python's int() of an event's id: a whole number, a fraction cut, or the text of a whole number.
std::optional<std::int64_t> id_number(const Json& v) {
    // Comes first because Python's int(True) is 1.
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (auto w = json_whole(v)) return w;
    if (v.is_number_float()) {
        double d = v.get<double>();
        // 2^63 is about 9.22e18, so the cast cannot overflow below this limit. NaN and infinity
        // have no whole number. 12.9 gives 12.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        std::string t = py_strip(v.get<std::string>());
        std::string digits;
        std::size_t i = 0;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        for (; i < t.size(); ++i) {
            char c = t[i];
            // An underscore is skipped only between two digits, as int() allows: "1_000" gives
            // 1000, while "_1", "1_" and "1__0" give nullopt.
            if (c >= '0' && c <= '9')
                digits += c;
            else if (c == '_' && !digits.empty() && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9')
                continue;
            else
                return std::nullopt;
        }
        // Any 18 digits fit in 64 bits, so stoll cannot overflow. Leading zeros count towards the
        // length.
        if (digits.empty() || digits.size() > 18) return std::nullopt;
        std::int64_t n = std::stoll(digits);
        return negative ? -n : n;
    }
    return std::nullopt;
}

}  // namespace

// Gives the same members as normalize, but answers null to an unusable gift instead of throwing,
// and record() turns that null away. The address stays as sent; add_gift rewrites it through
// png_url.
Json entry_from_event(const Json& gift) {
    if (!gift.is_object()) return nullptr;
    const Json& raw_id = json_member(gift, "id");
    std::int64_t id = 0;
    if (py_truthy(raw_id)) {
        auto n = id_number(raw_id);
        if (!n) return nullptr;
        id = *n;
    }
    std::string name = py_strip(text_form(json_member(gift, "name")));
    if (id <= 0 || name.empty()) return nullptr;
    std::string image;
    // The picture goes before the icon, and m_urls before url_list within each. The first list
    // that is not empty decides, even if its first address is blank.
    for (const char* which : {"image", "icon"}) {
        const Json& pic = json_member(gift, which);
        if (!pic.is_object()) continue;
        const Json* urls = nullptr;
        for (const char* list : {"m_urls", "url_list"}) {
            const Json& l = json_member(pic, list);
            if (l.is_array() && !l.empty()) {
                urls = &l;
                break;
            }
        }
        if (urls) {
            image = text_form((*urls)[0]);
            break;
        }
    }
    Json entry = Json::object();
    entry["id"] = id;
    entry["name"] = name;
    if (auto coins = json_whole(json_member(gift, "diamond_count")))
        entry["coins"] = *coins;
    else
        entry["coins"] = nullptr;
    entry["image"] = image;
    entry["streakable"] = equals_one(json_member(gift, "type"));
    return entry;
}

// Starts with every id in the file, so record() can answer for a known gift without touching the
// disk.
LiveGiftRecorder::LiveGiftRecorder(const fs::path& catalog_dir, Clock& clock) : catalog_(catalog_dir, clock) {
    for (const auto& e : catalog_.gifts())
        if (auto id = json_whole(json_member(*e, "id"))) known_.insert(*id);
}

// Checks go from cheap to costly: known_, then the file's stamp, then add_gift, which looks once
// more under the write lock. A gift sent again and again ends at the first check.
bool LiveGiftRecorder::record(const Json& entry) {
    if (!entry.is_object() || entry.empty()) return false;
    auto id = json_whole(json_member(entry, "id"));
    if (id && known_.contains(*id)) return false;
    bool added = false;
    try {
        // Another process may have written a new list, so its ids join known_. Ids that have left
        // the file stay there, so this recorder does not add them again.
        if (catalog_.reload_if_changed()) {
            for (const auto& e : catalog_.gifts())
                if (auto k = json_whole(json_member(*e, "id"))) known_.insert(*k);
            if (id && known_.contains(*id)) return false;
        }
        added = catalog_.add_gift(entry);
    } catch (const std::system_error& e) {
        const Json& name = json_member(entry, "name");
        logger().warning("Could not add the gift %s to the gift list: %s", to_py(name),
                         std::string(e.what()));
        // The id is not remembered on this path, so the next event with the gift tries again.
        return false;
    }
    // Remembered even when add_gift refused the entry, so the same gift does not reach the file
    // check again.
    if (id) known_.insert(*id);
    if (added) {
        // add_gift returns true only for a whole-number id, so *id holds a value here.
        const Json& coins = json_member(entry, "coins");
        py::Value shown = coins.is_null() ? py::Value("?") : to_py(coins);
        logger().info("Gift list: added %s (ID %s, %s coins) from the LIVE",
                      to_py(json_member(entry, "name")), *id, shown);
    }
    return added;
}

}  // namespace ostrel::gift_catalog
