#pragma once

#include <string>

namespace ostrel::testing {

// A certificate authority and a server certificate for the IP address 127.0.0.1 (P-256 keys),
// made with OpenSSL at run time, so no key material is kept in the tree.
struct TestCerts {
    std::string ca_pem;
    std::string server_cert_pem;
    std::string server_key_pem;
    static TestCerts make();
};

}  // namespace ostrel::testing
