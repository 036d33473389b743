// The signed release manifest: the canonical bytes, the Base64 and Ed25519 rules, the checks of
// verify_manifest in their order, the comparison of versions and the work folder.

#include "ostrel/updater/manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <nlohmann/json.hpp>

#include "temp_root.hpp"
#include "test_key.hpp"

namespace ostrel::updater {
namespace {

using testing::TestKey;

std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        unsigned v = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        out += static_cast<char>(v);
    }
    return out;
}

bool pure_ascii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

TEST(Canonical, WritesTheSignedBytes) {
    const struct {
        const char* json;
        const char* bytes;
    } rows[] = {
        {R"({"b": 1, "a": [1.0, 100.0, 1e16, 1.5e16, 1e-05, 0.0001, -0.0]})",
         R"({"a":[1.0,100.0,1e+16,1.5e+16,1e-05,0.0001,-0.0],"b":1})"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {R"({"n": [-123456789012345678901234567890, 18446744073709551615, -9223372036854775808]})",
         R"({"n":[-123456789012345678901234567890,18446744073709551615,-9223372036854775808]})"},
        {"[1e3, 100, 0.5, 1E-7, 12345678901234567.0]", "[1000.0,100,0.5,1e-07,1.2345678901234568e+16]"},
        {R"("é")", R"("\u00e9")"},
        {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
        {"\"\xF0\x9F\x98\x80\"", R"("\ud83d\ude00")"},
        {R"("\u007f")", R"("\u007f")"},
        {R"("a\tb\nc\r\b\f")", R"("a\tb\nc\r\b\f")"},
        {R"("\u0001")", R"("\u0001")"},
        {R"("a/b\/c \"q\" \\")", R"("a/b/c \"q\" \\")"},
        {R"({"b": 0, "B": 0, "é": 0, "a": 0})", R"({"B":0,"a":0,"b":0,"\u00e9":0})"},
        {R"({"z": {"y": [ {"b": true, "a": false} ], "x": null}, "a": {}})",
         R"({"a":{},"z":{"x":null,"y":[{"a":false,"b":true}]}})"},
        {"[true, false, null, [], \"\"]", R"([true,false,null,[],""])"},
    };
    for (const auto& row : rows) {
        const std::string got = canonical(parse_exact(row.json));
        EXPECT_EQ(got, row.bytes) << row.json;
        EXPECT_TRUE(pure_ascii(got)) << got;
    }
}

TEST(Canonical, ParseExactRefusesWhatIsNotJson) {
    for (const std::string& text : std::vector<std::string>{"{", "NaN", "[1,]", "{\"a\":1} x", "1e400",
                                                            std::string(600, '[') + std::string(600, ']')})
        EXPECT_THROW(parse_exact(text), std::invalid_argument) << text.substr(0, 20);
    EXPECT_NO_THROW(parse_exact(std::string(500, '[') + std::string(500, ']')));
}

TEST(Unb64, UrlSafeAlphabetWithThePaddingAdded) {
    EXPECT_EQ(unb64(""), "");
    EXPECT_EQ(unb64("QQ"), "A");
    EXPECT_EQ(unb64("QUI"), "AB");
    EXPECT_EQ(unb64("QUJD"), "ABC");
    EXPECT_EQ(unb64("QUI="), "AB");
    EXPECT_EQ(unb64("-_-_"), "\xfb\xff\xbf");
    for (const char* bad : {"Q", "QUJDR", "+/+/", "QU!D", "Q=JD", "QQ=A", "QQ==QQ", "QUJD\n"})
        EXPECT_THROW(unb64(bad), std::invalid_argument) << bad;
}

TEST(Ed25519, Rfc8032TestVectorsVerifyAndOneChangedBitFails) {
    const struct {
        const char* key;
        const char* message;
        const char* signature;
    } vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25"
         "bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387"
         "b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7"
         "c15e9716ed28dc027beceea1ec40a"},
    };
    for (const auto& v : vectors) {
        const std::string key = unhex(v.key), message = unhex(v.message), sig = unhex(v.signature);
        EXPECT_TRUE(ed25519_verify(key, message, sig)) << v.key;
        for (std::string changed : {key, sig}) {
            std::string k = key, s = sig;
            (changed.size() == 32 ? k : s)[5] ^= 0x01;
            EXPECT_FALSE(ed25519_verify(k, message, s)) << v.key;
        }
        if (!message.empty()) {
            std::string m = message;
            m[0] ^= 0x01;
            EXPECT_FALSE(ed25519_verify(key, m, sig)) << v.key;
        }
        EXPECT_FALSE(ed25519_verify(key, message, sig.substr(0, 63)));
        EXPECT_FALSE(ed25519_verify(key.substr(0, 31), message, sig));
    }
}

// The release 1.3.16 as the service signs it, and those bytes written out.
constexpr const char* SHA = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string SIGNED_BYTES = std::string(R"({"file":"velmora-1.3.16-setup.exe","kind":"release",)") +
                                 R"("notes":"Faster gift queue.","sha256":")" + SHA +
                                 R"(","size":48213,"version":"1.3.16"})";

Json payload_1316() {
    return parse_exact(std::string(R"({ "version" : "1.3.16", "size":48213,
        "notes": "Faster gift queue.", "sha256": ")") +
                       SHA + R"(", "kind":"release", "file": "velmora-1.3.16-setup.exe" })");
}

constexpr const char* BAD_SIG = "The update's signature is not valid. Refused.";
constexpr const char* NOT_RELEASE = "This is not a release manifest. Refused.";
constexpr const char* INVALID = "The update's manifest has invalid values. Refused.";

std::string verify_error(const ReleaseService& service, const Json& manifest) {
    try {
        verify_manifest(service, manifest, "1.3.15");
        return "";
    } catch (const UpdateError& e) {
        return e.what();
    }
}

TEST(VerifyManifest, SignedBytesAreTheCanonicalFormOfWhatWasReceived) {
    TestKey key;
    // Members reordered and spaced differently from the signed bytes.
    const Json manifest = key.manifest(payload_1316(), SIGNED_BYTES);
    EXPECT_EQ(verify_manifest(key.service(), manifest, "1.3.15"), payload_1316());

    // A non-ASCII letter is signed as its \u escape.
    Json payload = payload_1316();
    payload["notes"] = "Caf\xC3\xA9";
    std::string bytes = SIGNED_BYTES;
    bytes.replace(bytes.find("Faster gift queue."), 18, "Caf\\u00e9");
    EXPECT_EQ(verify_error(key.service(), key.manifest(payload, bytes)), "");

    // Another key's signature is no signature.
    EXPECT_EQ(verify_error(TestKey().service(), manifest), BAD_SIG);
    EXPECT_EQ(verify_error(ReleaseService{}, manifest), BAD_SIG);
}

TEST(VerifyManifest, ChecksInTheirOrderWithTheirMessages) {
    using Edit = std::function<void(Json&)>;
    const std::string file120 = std::string("Velmora Setup-1.3.16 ") + "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 " +
                                "\xE6\x9B\xB4\xE6\x96\xB0 " + std::string(87, 'x') + ".exe";
    const struct {
        const char* what;
        Edit payload;  // changed before signing
        Edit after;    // changed after signing
        std::string error;
    } rows[] = {
        {"valid", nullptr, nullptr, ""},
        {"value changed after signing", nullptr, [](Json& m) { m["payload"]["size"] = 48214; }, BAD_SIG},
        {"signature one character short", nullptr,
         [](Json& m) { m["sig"] = m["sig"].get<std::string>().substr(1); }, BAD_SIG},
        {"no sig", nullptr, [](Json& m) { m.erase("sig"); }, BAD_SIG},
        {"sig not a string", nullptr, [](Json& m) { m["sig"] = 5; }, BAD_SIG},
        {"manifest is a list", nullptr,
         [](Json& m) {
             m = Json::array({m["payload"], m["sig"]});
         },
         BAD_SIG},
        {"no payload", nullptr, [](Json& m) { m.erase("payload"); }, BAD_SIG},
        {"kind missing", [](Json& p) { p.erase("kind"); }, nullptr, NOT_RELEASE},
        {"kind patch", [](Json& p) { p["kind"] = "patch"; }, nullptr, NOT_RELEASE},
        {"signed payload is a list", [](Json& p) { p = Json::array({p}); }, nullptr, NOT_RELEASE},
        {"file and notes missing", [](Json& p) { p.erase("file"), p.erase("notes"); }, nullptr,
         "The update's manifest is incomplete (file). Refused."},
        {"size 100.0", [](Json& p) { p["size"] = 100.0; }, nullptr,
         "The update's manifest is incomplete (size). Refused."},
        {"size true", [](Json& p) { p["size"] = true; }, nullptr,
         "The update's manifest is incomplete (size). Refused."},
        {"notes null", [](Json& p) { p["notes"] = nullptr; }, nullptr,
         "The update's manifest is incomplete (notes). Refused."},
        {"digest upper case", [](Json& p) { p["sha256"] = std::string(64, 'A'); }, nullptr, INVALID},
        {"digest of 63", [](Json& p) { p["sha256"] = std::string(63, 'a'); }, nullptr, INVALID},
        {"digest of 65", [](Json& p) { p["sha256"] = std::string(65, 'a'); }, nullptr, INVALID},
        {"size 0", [](Json& p) { p["size"] = 0; }, nullptr, INVALID},
        {"size 2000000001", [](Json& p) { p["size"] = 2000000001; }, nullptr, INVALID},
        {"size -1", [](Json& p) { p["size"] = -1; }, nullptr, INVALID},
        {"size beyond 64 bits", [](Json& p) { p["size"] = parse_exact("123456789012345678901234567890"); },
         nullptr, INVALID},
        {"size 1", [](Json& p) { p["size"] = 1; }, nullptr, ""},
        {"size 2000000000", [](Json& p) { p["size"] = 2000000000; }, nullptr, ""},
        {"file ..", [](Json& p) { p["file"] = ".."; }, nullptr, INVALID},
        {"file .x", [](Json& p) { p["file"] = ".x"; }, nullptr, INVALID},
        {"file a/b", [](Json& p) { p["file"] = "a/b"; }, nullptr, INVALID},
        {"file a\\b", [](Json& p) { p["file"] = "a\\b"; }, nullptr, INVALID},
        {"file a:b", [](Json& p) { p["file"] = "a:b"; }, nullptr, INVALID},
        {"file empty", [](Json& p) { p["file"] = ""; }, nullptr, INVALID},
        {"file a+b", [](Json& p) { p["file"] = "a+b"; }, nullptr, INVALID},
        {"file of 121", [](Json& p) { p["file"] = std::string(121, 'a'); }, nullptr, INVALID},
        {"file of 120, other scripts", [&](Json& p) { p["file"] = file120; }, nullptr, ""},
        {"version ../1.3.16", [](Json& p) { p["version"] = "../1.3.16"; }, nullptr, INVALID},
        {"version 1.3.16/x", [](Json& p) { p["version"] = "1.3.16/x"; }, nullptr, INVALID},
        {"version 1.3.16+5", [](Json& p) { p["version"] = "1.3.16+5"; }, nullptr, ""},
        {"version release-1.3.16-rc2", [](Json& p) { p["version"] = "release-1.3.16-rc2"; }, nullptr, ""},
        {"version 1.3.15", [](Json& p) { p["version"] = "1.3.15"; }, nullptr,
         "Version 1.3.15 is not newer than 1.3.15."},
        {"extra members are signed too",
         [](Json& p) { p["channel"] = "stable", p["published"] = 1765000000; }, nullptr, ""},
    };
    ASSERT_EQ(std::u32string(U"Velmora Setup-1.3.16 \u0418\u0433\u0440\u0430 \u66f4\u65b0 ").size() + 87 + 4,
              120u);
    TestKey key;
    for (const auto& row : rows) {
        Json payload = payload_1316();
        if (row.payload) row.payload(payload);
        Json manifest = key.manifest(payload);
        if (row.after) row.after(manifest);
        const Json before = manifest;
        EXPECT_EQ(verify_error(key.service(), manifest), row.error) << row.what;
        EXPECT_EQ(manifest, before) << row.what << ": the manifest was changed";
    }
}

TEST(VerifyManifest, ReleaseKeepsTheSignedFactsAndTheManifest) {
    TestKey key;
    Json payload = payload_1316();
    payload["published"] = 1765000000;
    const Json manifest = key.manifest(payload);
    const Release rel = make_release(verify_manifest(key.service(), manifest, "1.3.15"),
                                     "https://cdn.example/p.exe", manifest);
    EXPECT_EQ(rel.version, "1.3.16");
    EXPECT_EQ(rel.notes, "Faster gift queue.");
    EXPECT_EQ(rel.file, "velmora-1.3.16-setup.exe");
    EXPECT_EQ(rel.size, 48213);
    EXPECT_EQ(rel.sha256, SHA);
    EXPECT_EQ(rel.published, 1765000000);
    EXPECT_EQ(rel.download_url, "https://cdn.example/p.exe");
    // The kept manifest reads back to one that verifies again.
    EXPECT_EQ(canonical(verify_manifest(key.service(), parse_exact(rel.manifest), "1.3.15")),
              canonical(payload));

    EXPECT_EQ(make_release(payload_1316(), "", manifest).published, 0);
}

TEST(VersionTuple, RunsOfDigitsCompareAsTuples) {
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(version_tuple("release-1.3.16-rc2"), (V{1, 3, 16, 2}));
    EXPECT_EQ(version_tuple(""), (V{0}));
    EXPECT_EQ(version_tuple("beta"), V{});
    EXPECT_EQ(version_tuple("\xD9\xA1.\xD9\xA4"), (V{1, 4}));  // Arabic-Indic one and four
    EXPECT_EQ(version_tuple("v007.1.2.3.4"), (V{7, 1, 2, 3}));
    EXPECT_EQ(version_tuple("99999999999999999999999"), (V{UINT64_MAX}));

    const struct {
        const char* version;
        const char* current;
        bool newer;
    } rows[] = {
        {"1.3.16", "1.3.15", true},
        {"1.4", "1.3.15", true},
        {"2", "1.3.15", true},
        {"1.3.15.0", "1.3.15", true},
        {"1.3.15", "1.3.15", false},
        {"1.3.14.9", "1.3.15", false},
        {"1.3", "1.3.15", false},
        {"beta", "1.3.15", false},
        {"1.3.15.0.9", "1.3.15.0", false},
        {"1.3.16", "", true},
        {"", "0", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(version_tuple(row.version) > version_tuple(row.current), row.newer)
            << row.version << " against " << row.current;
}

TEST(UpdatesDir, LocalApplicationDataThenOstrelUpdatesAndNothingMade) {
    testing::TempDir dir;
    {
        testing::ScopedEnv local("LOCALAPPDATA", dir.path().string());
        EXPECT_EQ(updates_dir(), dir.path() / "OSTREL" / "updates");
    }
    {
        testing::ScopedEnv local("LOCALAPPDATA", "");
        testing::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        testing::ScopedEnv home("HOME", dir.path().string());
        EXPECT_EQ(updates_dir(), dir.path() / ".local" / "share" / "OSTREL" / "updates");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ReleaseServiceSetting, TheBuildsSettingsAndNoServiceWithoutThem) {
    EXPECT_FALSE(has_service(ReleaseService{}));
    const ReleaseService built = release_service();
    const std::string url = TEST_UPDATE_URL, key = TEST_UPDATE_KEY;
    EXPECT_EQ(has_service(built), !url.empty());
    EXPECT_EQ(built.url, url);
    EXPECT_EQ(built.public_key, unhex(key));
}

}  // namespace
}  // namespace ostrel::updater
