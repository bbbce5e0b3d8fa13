/*
 * Accepts connections on a loopback port, reads one TLS record from each and keeps the ALPN names
 * it offers. A coroutine on the recorder's own thread reads the record and hands it to
 * client_hello_alpn(), which walks it with a bounds-checked Reader. The results go into a list
 * guarded by a mutex, since offers() is called from another thread.
 */
#include "support/tls_hello.h"

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// A cursor over bytes held by reference, so the vector must outlive it. Each read checks the
// remaining length first and throws when too little is left, with the position unchanged.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes)
        : m_bytes(bytes) {}
    // Big-endian, as TLS writes its numbers: the bytes 01 02 with width 2 give 1 << 8 | 2 = 258.
    std::size_t number(std::size_t width) {
        need(width);
        std::size_t n = 0;
        for (std::size_t i = 0; i < width; ++i)
            n = n << 8 | m_bytes[m_at++];
        return n;
    }
    void skip(std::size_t n) {
        need(n);
        m_at += n;
    }
    std::string text(std::size_t n) {
        need(n);
        std::string s(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at),
                      m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at + n));
        m_at += n;
        return s;
    }
    std::size_t at() const { return m_at; }

private:
    void need(std::size_t n) const {
        if (m_at + n > m_bytes.size())
            throw std::runtime_error("ClientHello cut short");
    }
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_at = 0;
};

constexpr std::size_t kAlpnExtension = 16;

} // namespace

std::vector<std::string> client_hello_alpn(const std::vector<std::uint8_t>& record) {
    Reader r(record);
    if (r.number(1) != 22) // handshake record
        throw std::runtime_error("not a TLS handshake record");
    r.skip(2 + 2);        // record version, record length
    if (r.number(1) != 1) // ClientHello
        throw std::runtime_error("not a ClientHello");
    r.skip(3 + 2 + 32);  // handshake length, client version, random
    r.skip(r.number(1)); // session id
    r.skip(r.number(2)); // cipher suites
    r.skip(r.number(1)); // compression methods
    const std::size_t end = r.number(2) + r.at();
    std::vector<std::string> offered;
    while (r.at() < end) {
        const std::size_t type = r.number(2);
        const std::size_t length = r.number(2);
        if (type != kAlpnExtension) {
            r.skip(length);
            continue;
        }
        const std::size_t list_end = r.number(2) + r.at();
        while (r.at() < list_end)
            offered.push_back(r.text(r.number(1)));
    }
    return offered;
}

struct TlsHelloRecorder::Impl {
    net::io_context io;
    // Port 0 lets the system choose. Members are initialised in order, so the acceptor is bound
    // before its port is read and before the thread starts.
    tcp::acceptor acceptor{io, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)};
    std::uint16_t port = acceptor.local_endpoint().port();
    mutable std::mutex mutex;
    std::vector<std::vector<std::string>> offers;
    std::thread thread;

    Impl() {
        net::co_spawn(io, accept_loop(), net::detached);
        thread = std::thread([this] { io.run(); });
    }
    ~Impl() {
        // The thread must end before the members it uses are destroyed; without stop() the endless
        // accept loop would keep run(), and so join(), waiting.
        io.stop();
        thread.join();
    }

    net::awaitable<void> accept_loop() {
        for (;;) {
            // Declared outside the try block, so it closes at the end of the turn, after the entry
            // is stored: a client that sees the hang-up can count on its offer being listed.
            tcp::socket socket = co_await acceptor.async_accept(net::use_awaitable);
            try {
                std::vector<std::uint8_t> record(5);
                co_await net::async_read(socket, net::buffer(record), net::use_awaitable);
                // Bytes 3 and 4 of the five-byte header hold the length: 02 00 gives 512, so the
                // record grows to 517 bytes.
                const std::size_t length = std::size_t(record[3]) << 8 | record[4];
                record.resize(5 + length);
                co_await net::async_read(socket, net::buffer(record.data() + 5, length), net::use_awaitable);
                auto alpn = client_hello_alpn(record);
                std::lock_guard lock(mutex);
                offers.push_back(std::move(alpn));
            } catch (const std::exception&) {
                // A failed read or parse still leaves one entry for the connection, and the loop
                // goes on.
                std::lock_guard lock(mutex);
                offers.push_back({"<unreadable ClientHello>"});
            }
        }
    }
};

TlsHelloRecorder::TlsHelloRecorder()
    : m_impl(std::make_unique<Impl>()) {}

TlsHelloRecorder::~TlsHelloRecorder() = default;

std::uint16_t TlsHelloRecorder::port() const {
    return m_impl->port;
}

std::string TlsHelloRecorder::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port()) + "/api/v1/";
}

std::vector<std::vector<std::string>> TlsHelloRecorder::offers() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->offers;
}

} // namespace testsupport
