#pragma once
// Writes the HTML of finished page loads in the order the loads finished, although the web engine
// hands the HTML back later and not necessarily in that order (one view may answer before another).
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace homepage {

class HtmlOutput {
public:
    using Ticket = std::uint64_t;

    explicit HtmlOutput(std::ostream& out);

    // Takes the next place in the order; call it when a load finishes.
    Ticket reserve();
    // The HTML of that place: written as one line (control characters escaped by
    // base::escape_controls) with a line end, as soon as every earlier place is settled.
    void fill(Ticket ticket, std::string html);
    // The place will get no HTML (its view went away first); later places need not wait for it.
    void abandon(Ticket ticket);

private:
    void settle(Ticket ticket, std::optional<std::string> html);

    std::ostream& m_out;
    Ticket m_next = 0;    // next place handed out
    Ticket m_written = 0; // every place below it is settled and written
    std::map<Ticket, std::optional<std::string>> m_waiting;
};

// The program's one writer on standard output.
HtmlOutput& standard_output();

} // namespace homepage
