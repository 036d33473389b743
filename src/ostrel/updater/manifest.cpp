/*
 * Turns received JSON text into a checked Release. parse_exact builds a value tree that keeps big
 * integers digit for digit, and canonical writes such a tree back as one fixed byte sequence,
 * which ed25519_verify holds against the signature decoded by unb64. verify_manifest runs that
 * check first and looks at the payload's members only once the signature holds; make_release
 * relies on its checks and must come after it. version_tuple decides which release is newer. No
 * mutable state is shared between calls. Parsing and encoding failures are std::invalid_argument,
 * refusals of a manifest are UpdateError.
 */
#include "ostrel/updater/manifest.hpp"

#include <openssl/evp.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "ostrel/util/paths.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

#ifndef OSTREL_UPDATE_URL
#define OSTREL_UPDATE_URL ""
#endif
#ifndef OSTREL_UPDATE_KEY
#define OSTREL_UPDATE_KEY ""
#endif

namespace ostrel::updater {
namespace {

constexpr const char* BAD_SIGNATURE = "The update's signature is not valid. Refused.";
constexpr const char* NOT_A_RELEASE = "This is not a release manifest. Refused.";
constexpr const char* INVALID_VALUES = "The update's manifest has invalid values. Refused.";
// write_canonical walks the tree by recursion, so this cap also bounds the stack it needs for a
// parsed value.
constexpr std::size_t MAX_DEPTH = 512;
constexpr std::size_t MAX_NAME = 120;

// Builds the value tree from nlohmann's SAX events. Unlike the library's own tree builder it sees
// the literal of every number the lexer could not read as a 64-bit integer, so an integer of any
// size keeps its digits (the signature covers them exactly).
class ExactBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool v) { return add(Json(v)); }
    bool number_integer(number_integer_t v) { return add(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return add(Json(v)); }
    // An integer that fits neither 64-bit type arrives here as a rounded double beside its text.
    // 18446744073709551616 (2^64) has no ".", "e" or "E", so its 20 digits are stored as bytes;
    // 1e3 has an "e" and stays a double. Storing the double in both cases would change the
    // canonical bytes and make a genuine signature fail.
    bool number_float(number_float_t v, const string_t& literal) {
        if (literal.find_first_of(".eE") == string_t::npos)
            return add(Json::binary(std::vector<std::uint8_t>(literal.begin(), literal.end())));
        return add(Json(v));
    }
    bool string(string_t& v) { return add(Json(std::move(v))); }
    bool binary(binary_t&) { return false; }  // never produced by JSON text
    bool start_object(std::size_t) { return open(Json::object()); }
    // The key waits in key_ until place files the next value under it. A nested object may
    // overwrite key_ after that, because the outer slot is already taken.
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    // nlohmann's exceptions do not derive from std::invalid_argument, the type parse_exact
    // promises, so the error is thrown again under that type with its text.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        throw std::invalid_argument(e.what());
    }

    Json take() { return std::move(root_); }

private:
    bool add(Json v) {
        place(std::move(v));
        return true;
    }

    // Stores v at the current position and returns its address in the tree: the root when nothing
    // is open, else the end of the innermost array or the slot under key_ in the innermost object.
    // open keeps the address as the next parent; add ignores it.
    Json* place(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        // A repeated key keeps its last value, as Python's reader does.
        Json& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }

    bool open(Json container) {
        // Tested before the push, so 512 containers may be open together and the 513th throws.
        if (stack_.size() >= MAX_DEPTH) throw std::invalid_argument("JSON nested too deeply");
        // Children are added only to the innermost open container, so these pointers stay valid.
        stack_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Json*> stack_;
    std::string key_;
};

// Accepts an optional "-" and then at least one ASCII digit: "-12" passes, "-" alone and an empty
// byte string do not.
bool is_integer_literal(const Json::binary_t& bytes) {
    std::size_t i = !bytes.empty() && bytes[0] == '-' ? 1 : 0;
    if (i == bytes.size()) return false;
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                       [](std::uint8_t c) { return c >= '0' && c <= '9'; });
}

// Appends j to out, calling itself for each element and member. Signatures cover this output, so a
// change to spacing, escapes, member order or number form makes existing ones fail.
// {"b":[1,2],"a":null} gives {"a":null,"b":[1,2]}.
void write_canonical(std::string& out, const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
        case Json::value_t::boolean:
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            out += dump_line(j);
            return;
        case Json::value_t::number_float: {
            const double d = j.get<double>();
            if (!std::isfinite(d)) throw std::invalid_argument("a number JSON cannot hold");
            out += py::float_repr(d);
            return;
        }
        case Json::value_t::binary: {
            const auto& digits = j.get_binary();
            // The bytes go out raw, without quotes or escapes, so anything but an integer literal
            // could add arbitrary text to the signed form.
            if (!is_integer_literal(digits)) throw std::invalid_argument("a byte string that is no integer");
            out.append(digits.begin(), digits.end());
            return;
        }
        case Json::value_t::string:
            append_json_string(out, j.get_ref<const std::string&>(), true);
            return;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& x : j) {
                if (!first) out += ',';
                first = false;
                write_canonical(out, x);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            // UTF-8 byte order is code point order, so the keys sort as plain byte strings.
            std::vector<std::pair<const std::string*, const Json*>> members;
            members.reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it) members.emplace_back(&it.key(), &it.value());
            // std::string compares bytes as unsigned, so a key starting with 0x80 or above sorts
            // after the ASCII ones even where char is signed. Sorting pointers spares copying
            // whole subtrees.
            std::sort(members.begin(), members.end(),
                      [](const auto& a, const auto& b) { return *a.first < *b.first; });
            out += '{';
            bool first = true;
            for (const auto& [k, v] : members) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, *k, true);
                out += ':';
                write_canonical(out, *v);
            }
            out += '}';
            return;
        }
        default:
            throw std::invalid_argument("a value JSON cannot hold");
    }
}

// Gives a character's 6-bit value, such as 1 for "B", 27 for "b" and 52 for "0". Everything else
// is -1, "+", "/" and "=" included; unb64 deals with valid padding before it asks here.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Big integers held as bytes count too, so an oversized "size" is refused as an invalid value and
// not as an incomplete manifest.
bool is_integer(const Json& j) {
    return j.is_number_integer() || (j.is_binary() && is_integer_literal(j.get_binary()));
}

// The rule of a package's file name: 1 to 120 characters, each a word character, ".", "-" or a
// space (and "+" where `plus`), not beginning with ".". A separator, a colon or ".." cannot pass,
// so such a name never leaves the folder it is joined to.
bool plain_name(std::string_view text, bool plus) {
    if (text.empty() || text.front() == '.') return false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        // utf8_next moves i past the character it decodes, so the loop has no step of its own, and
        // the limit counts characters, not bytes.
        const std::int32_t cp = utf8_next(text, i);
        if (++count > MAX_NAME) return false;
        if (!(py_isword(cp) || cp == '.' || cp == '-' || cp == ' ' || (plus && cp == '+'))) return false;
    }
    return true;
}

// Upper-case digits are refused, so each digest has one accepted spelling.
bool is_sha256_hex(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Unsigned comes first because is_number_integer is true for unsigned values as well, and one
// above 2^63 - 1 read as int64_t would turn negative. Both ends of the range, 1 and MAX_PACKAGE,
// are accepted.
bool size_in_range(const Json& size) {
    if (size.is_number_unsigned())
        return size.get<std::uint64_t>() >= 1 && size.get<std::uint64_t>() <= MAX_PACKAGE;
    if (size.is_number_integer())
        return size.get<std::int64_t>() >= 1 && size.get<std::int64_t>() <= MAX_PACKAGE;
    return false;  // beyond 64 bits
}

bool is_decimal_digit(std::int32_t cp) { return cp >= 0 && utf8proc_category(cp) == UTF8PROC_CATEGORY_ND; }

// Every script keeps its digits zero to nine in one run, and runs of digits start at a zero.
unsigned digit_value(std::int32_t cp) {
    // For "7" (U+0037) the walk back stops at U+0030, which gives 7. The remainder serves runs
    // that touch: U+1D7D9 lies 11 after U+1D7CE, where its stretch of digits starts, and 11 % 10
    // is 1.
    std::int32_t start = cp;
    while (start > 0 && is_decimal_digit(start - 1)) --start;
    return static_cast<unsigned>((cp - start) % 10);
}

// The signed bytes are rebuilt from the parsed payload, so white space and member order in the
// received text do not matter. canonical and unb64 throw on bad input, which becomes false here so
// that verify_manifest has one answer for every cause.
bool signature_holds(const ReleaseService& client, const Json& manifest) {
    if (!manifest.is_object()) return false;
    const auto payload = manifest.find("payload");
    const auto sig = manifest.find("sig");
    if (payload == manifest.end() || sig == manifest.end() || !sig->is_string()) return false;
    try {
        return ed25519_verify(client.public_key, canonical(*payload),
                              unb64(sig->get_ref<const std::string&>()));
    } catch (const std::exception&) {
        return false;  // a forged, damaged or malformed manifest reads the same
    }
}

// Two digits make one byte: "0aff" becomes 0x0A, 0xFF.
std::string hex_bytes(std::string_view hex) {
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return c - 'A' + 10;  // the build checks the setting's digits
    };
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>((nibble(hex[i]) << 4) | nibble(hex[i + 1]));
    return out;
}

}  // namespace

ReleaseService release_service() {
    return ReleaseService{OSTREL_UPDATE_URL, hex_bytes(OSTREL_UPDATE_KEY), {}};
}

bool has_service(const ReleaseService& service) { return !service.url.empty(); }

Json parse_exact(std::string_view text) {
    ExactBuilder builder;
    // The parse is strict: empty text and text left over after the first value are errors too.
    // They leave this call as the exception thrown in parse_error.
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) throw std::invalid_argument("not JSON");
    return builder.take();
}

std::string canonical(const Json& value) {
    std::string out;
    write_canonical(out, value);
    return out;
}

// A 64-byte signature arrives as 86 characters and is padded to 88: 21 full groups give 63 bytes
// and the last group, with two "=", gives one.
std::string unb64(std::string_view text) {
    std::string padded(text);
    while (padded.size() % 4 != 0) padded += '=';
    std::string out;
    out.reserve(padded.size() / 4 * 3);
    for (std::size_t at = 0; at < padded.size(); at += 4) {
        const bool last = at + 4 == padded.size();
        int v[4];
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = padded[at + static_cast<std::size_t>(k)];
            // Padding counts only in the last two places of the last group. A lone "A" becomes
            // "A===", whose second place is "=", and is refused, since 6 bits cannot fill a byte.
            if (c == '=' && last && k >= 2) {
                ++pads;
                v[k] = 0;
                continue;
            }
            v[k] = base64_value(c);
            // The pads test refuses a letter after padding, as in "AA=A".
            if (v[k] < 0 || pads > 0) throw std::invalid_argument("not Base64");
        }
        // Four 6-bit values form 24 bits, cut into three bytes less one per "=". "TWE" is 19, 22,
        // 4 and a padded 0, so bits is 0x4D6100 and the result is "Ma".
        const std::uint32_t bits = (static_cast<std::uint32_t>(v[0]) << 18) |
                                   (static_cast<std::uint32_t>(v[1]) << 12) |
                                   (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out += static_cast<char>((bits >> 16) & 0xFF);
        if (pads < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (pads < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL takes this key
    // type only through the one-shot EVP_DigestVerify, not through update calls.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match. Failures may be 0 or negative, and a negative result would count as
    // true in a bare condition.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

bool plain_version(std::string_view version) { return plain_name(version, true); }

// The signature comes first, so every later message speaks about signed content. The payload is
// returned as a copy that does not depend on manifest's lifetime.
Json verify_manifest(const ReleaseService& client, const Json& manifest, std::string_view current,
                     bool require_newer) {
    if (!signature_holds(client, manifest)) throw UpdateError(BAD_SIGNATURE);
    const Json& payload = manifest.at("payload");

    if (!payload.is_object()) throw UpdateError(NOT_A_RELEASE);
    const auto kind = payload.find("kind");
    if (kind == payload.end() || *kind != "release") throw UpdateError(NOT_A_RELEASE);

    static const std::pair<const char*, bool> REQUIRED[] = {
        {"version", false}, {"file", false}, {"size", true}, {"sha256", false}, {"notes", false}};
    // This loop must precede the reads below: operator[] on a const Json requires the member to
    // exist, and get_ref throws on another type.
    for (const auto& [name, integer] : REQUIRED) {
        const auto it = payload.find(name);
        const bool typed = it != payload.end() && (integer ? is_integer(*it) : it->is_string());
        if (!typed)
            throw UpdateError(std::string("The update's manifest is incomplete (") + name + "). Refused.");
    }

    const auto& version = payload["version"].get_ref<const std::string&>();
    if (!is_sha256_hex(payload["sha256"].get_ref<const std::string&>()) || !size_in_range(payload["size"]) ||
        !plain_name(payload["file"].get_ref<const std::string&>(), false) || !plain_name(version, true))
        throw UpdateError(INVALID_VALUES);

    // An equal version is refused as well. Numbers are compared, not text: "1.10" gives {1, 10},
    // which is greater than {1, 9}.
    if (require_newer && !(version_tuple(version) > version_tuple(current)))
        throw UpdateError("Version " + version + " is not newer than " + std::string(current) + ".");
    return payload;
}

// The payload must have passed verify_manifest, as at and get throw on a missing or mistyped
// member. "published" is not checked there, so a missing, non-integer or too large value leaves 0
// here instead of failing.
Release make_release(const Json& payload, std::string download_url, const Json& manifest) {
    std::int64_t published = 0;
    if (const auto it = payload.find("published"); it != payload.end()) {
        if (it->is_number_unsigned()) {
            const auto u = it->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                published = static_cast<std::int64_t>(u);
        } else if (it->is_number_integer()) {
            published = it->get<std::int64_t>();
        }
    }
    return Release{payload.at("version").get<std::string>(),
                   payload.at("notes").get<std::string>(),
                   payload.at("file").get<std::string>(),
                   payload.at("size").get<std::int64_t>(),
                   payload.at("sha256").get<std::string>(),
                   published,
                   std::move(download_url),
                   canonical(manifest)};
}

// Any character that is no digit ends a run: "v1.20-b3" gives {1, 20, 3}. Text without digits
// gives an empty vector, smaller than every non-empty one.
std::vector<std::uint64_t> version_tuple(std::string_view version) {
    if (version.empty()) version = "0";
    constexpr std::uint64_t TOP = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> parts;
    bool in_run = false;
    for (std::size_t i = 0; i < version.size();) {
        const std::int32_t cp = utf8_next(version, i);
        if (!is_decimal_digit(cp)) {
            in_run = false;
            continue;
        }
        if (!in_run) {
            if (parts.size() == 4) break;  // a fifth group never counts
            parts.push_back(0);
            in_run = true;
        }
        std::uint64_t& v = parts.back();
        const unsigned d = digit_value(cp);
        // The test avoids overflow by dividing before it multiplies. With v at
        // 1844674407370955161, a next digit 5 still gives exactly TOP, while 6 would pass it and
        // is clamped. A clamped run stays at TOP whatever digits follow.
        v = v > (TOP - d) / 10 ? TOP : v * 10 + d;
    }
    return parts;
}

std::filesystem::path updates_dir() { return local_app_data() / "OSTREL" / "updates"; }

}  // namespace ostrel::updater
