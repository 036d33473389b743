#pragma once

// What the updater knows of a release before it touches the network or the disk.
//
// The makers' release service publishes a manifest {"payload": {...}, "sig": "..."}: the payload
// names the release (version, package file, size, SHA-256, notes) and "sig" is its Ed25519
// signature, over the payload's canonical bytes, under the one public key this build was given.
// verify_manifest accepts a manifest only when the signature holds and the signed facts are sane,
// so nothing but the makers can put a file or a path into an update. The download address that
// comes beside a manifest is not signed: the package is trusted through the signed size and
// digest alone.
//
// Nothing here keeps state, logs, or writes a file; every function may run on any thread.
//
//     const Json answer = parse_exact(text);
//     const Json payload = verify_manifest(release_service(), answer.at("manifest"), OSTREL_VERSION);
//     Release rel = make_release(payload, url, answer.at("manifest"));  // throws UpdateError

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/server/download.hpp"
#include "ostrel/updater/updater.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::updater {

// The largest package a manifest may announce, in bytes (two thousand million, not 2^31).
inline constexpr std::int64_t MAX_PACKAGE = 2'000'000'000;

// The makers' release service: where the program asks for releases and the key their manifests
// must be signed with.
struct ReleaseService {
    std::string url;         // empty: this copy has no release service
    std::string public_key;  // the raw 32-byte Ed25519 public key
    // The HTTPS opener of the release query; empty: server_setup::curl_opener() (tests point one
    // at their own certificate authority).
    server_setup::Opener opener = {};
};

// This build's release service, from the build settings VELMORA_UPDATE_URL and VELMORA_UPDATE_KEY
// (empty by default: such a build gets its updates from the project folder, not a server). The key
// is fixed at build time, so nothing a streamer edits can make another key trusted.
ReleaseService release_service();

// Whether `service` names a release service at all (a build without one asks nobody).
bool has_service(const ReleaseService& service);

// Parses JSON text keeping what the signature depends on: an integer too large for 64 bits keeps
// its exact digits (held as a byte string, a type JSON text never yields, which canonical writes
// back as those digits), and 100.0 or 1e3 stay floating-point numbers. Nesting deeper than 512
// levels is refused. Throws std::invalid_argument on text that is not JSON.
Json parse_exact(std::string_view text);

// The signed bytes of a value: members sorted by code point at every depth, no white space,
// json.dumps's escapes with every character outside U+0020..U+007E as \uxxxx (U+007F included,
// surrogate pairs above U+FFFF), integers exactly, other numbers in their shortest round-trip form
// with a decimal point (1.0, 1e+16, 1e-05). Pure ASCII. Throws std::invalid_argument for a value
// JSON cannot hold (NaN, an infinity, a byte string that is not an integer's digits).
std::string canonical(const Json& value);

// Decodes URL-safe Base64 ("-" and "_"), adding the "=" padding the sender left off. Throws
// std::invalid_argument for text that is not Base64.
std::string unb64(std::string_view text);

// Pure Ed25519 (no context, no pre-hash): whether `signature` (64 bytes) signs `message` under the
// 32-byte `public_key`. Wrong lengths are false.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

// Checks a parsed manifest and returns its payload; throws UpdateError, first failure first:
// "The update's signature is not valid. Refused." (whatever the cause: not an object, a member
// missing, bad Base64, a signature that does not verify), "This is not a release manifest.
// Refused.", "The update's manifest is incomplete (<member>). Refused.", "The update's manifest has
// invalid values. Refused.", "Version <v> is not newer than <current>.". The version must also be
// a plain name (the rule of "file", "+" allowed), since it names the release's folder.
// `require_newer` false leaves the "newer than" rule out (a repair may run a release again that
// the installer had already half installed).
Json verify_manifest(const ReleaseService& client, const Json& manifest, std::string_view current,
                     bool require_newer = true);

// The rule a release's version passes before it names a folder (a plain name, "+" allowed).
bool plain_version(std::string_view version);

// The Release of a payload verify_manifest accepted: "published" when it is an integer that fits,
// else 0; `manifest` kept as its canonical text (one line that reads back to the same value).
Release make_release(const Json& payload, std::string download_url, const Json& manifest);

// The comparable form of a version: its first four runs of decimal digits (the digits of every
// script), each as an integer; "" reads as "0". A run beyond 2^64 - 1 counts as 2^64 - 1.
// Vectors compare as tuples do: the first difference decides, a prefix is smaller.
std::vector<std::uint64_t> version_tuple(std::string_view version);

// The update work folder: <local application data>/OSTREL/updates, computed at each call; nothing
// is created.
std::filesystem::path updates_dir();

}  // namespace ostrel::updater
