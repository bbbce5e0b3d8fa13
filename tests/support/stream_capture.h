#pragma once
// Collects what the program writes to a standard stream (diagnostic lines on std::cout, failures on
// std::cerr) for as long as the capture lives.
#include <iostream>
#include <sstream>
#include <string>

namespace testsupport {

class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream)
        : m_stream(stream)
        , m_previous(stream.rdbuf(m_buffer.rdbuf())) {}
    ~StreamCapture() { m_stream.rdbuf(m_previous); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() const { return m_buffer.str(); }

private:
    std::ostream& m_stream;
    std::ostringstream m_buffer;
    std::streambuf* m_previous;
};

struct CoutCapture : StreamCapture {
    CoutCapture()
        : StreamCapture(std::cout) {}
};

struct CerrCapture : StreamCapture {
    CerrCapture()
        : StreamCapture(std::cerr) {}
};

} // namespace testsupport
