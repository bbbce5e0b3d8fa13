#pragma once
// A listener that reads the first TLS record a client sends (its ClientHello), notes which
// application protocols (ALPN) it offers, and hangs up: enough to see what a client would
// negotiate over https without any certificate.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The ALPN protocol names of a TLS ClientHello record (header included), in the client's order;
// empty when the record offers none. Throws std::runtime_error when the bytes are not a ClientHello.
std::vector<std::string> client_hello_alpn(const std::vector<std::uint8_t>& record);

class TlsHelloRecorder {
public:
    TlsHelloRecorder();
    ~TlsHelloRecorder();
    std::uint16_t port() const;
    std::string base_url() const; // "https://127.0.0.1:<port>/api/v1/"
    // The ALPN offers of every ClientHello received so far, one entry per connection.
    std::vector<std::vector<std::string>> offers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace testsupport
