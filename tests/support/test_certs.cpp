/*
 * Builds a short-lived chain in memory: a self-signed authority and a server certificate signed
 * with its key, returned as PEM text. make() generates both keys, make_cert fills in and signs
 * each certificate, and pem() collects the output of an OpenSSL writer through a memory BIO. A
 * step that fails a check() throws std::runtime_error, and the unique_ptr owners then free the
 * keys and certificates.
 */
#include "test_certs.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace ostrel::testing {

namespace {

// The free function is a template argument, so the deleter holds no state and each pointer type is
// tied to its matching release call.
template <class T, void (*F)(T*)>
struct Freer {
    void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, appended at the end for -1, so the original is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate name itself as issuer; the caller then passes the same key
// as `key` and `signer`.
CertPtr make_cert(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* cn, bool ca, long serial) {
    CertPtr cert(X509_new());
    X509* x = cert.get();
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Starting an hour back tolerates a slightly slow clock; the certificate is valid for 25 hours
    // in all.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                               0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    if (ca) {
        add_ext(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        // "hash" is computed from the subject's public key, so the key must be set before this.
        add_ext(x, &ctx, NID_subject_key_identifier, "hash");
    } else {
        add_ext(x, &ctx, NID_basic_constraints, "CA:FALSE");
        add_ext(x, &ctx, NID_key_usage, "critical,digitalSignature");
        add_ext(x, &ctx, NID_ext_key_usage, "serverAuth");
        // Clients that connect by address match it against this entry.
        add_ext(x, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // Signed last, because the signature covers every field and extension set above.
    check(X509_sign(x, signer, EVP_sha256()) > 0, "signing");
    return cert;
}

template <class Write>
std::string pem(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio && write(bio), "PEM");
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the bytes are copied before BIO_free.
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

}  // namespace

TestCerts TestCerts::make() {
    KeyPtr ca_key(EVP_EC_gen("P-256"));
    KeyPtr server_key(EVP_EC_gen("P-256"));
    check(ca_key && server_key, "key");
    // The authority comes first: its subject name becomes the server certificate's issuer.
    CertPtr ca = make_cert(ca_key.get(), ca_key.get(), nullptr, "Test CA", true, 1);
    CertPtr server = make_cert(server_key.get(), ca_key.get(), ca.get(), "127.0.0.1", false, 2);
    TestCerts out;
    out.ca_pem = pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()) == 1; });
    out.server_cert_pem = pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()) == 1; });
    out.server_key_pem = pem([&](BIO* b) {
        // The null cipher leaves the key unencrypted, so it loads without a password.
        return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    return out;
}

}  // namespace ostrel::testing
