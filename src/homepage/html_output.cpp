#include "homepage/html_output.h"

#include "base/diagnostics.h"

#include <iostream>

namespace homepage {

HtmlOutput::HtmlOutput(std::ostream& out)
    : m_out(out) {}

HtmlOutput::Ticket HtmlOutput::reserve() {
    return m_next++;
}

void HtmlOutput::fill(Ticket ticket, std::string html) {
    settle(ticket, std::move(html));
}

void HtmlOutput::abandon(Ticket ticket) {
    settle(ticket, std::nullopt);
}

void HtmlOutput::settle(Ticket ticket, std::optional<std::string> html) {
    if (ticket < m_written || ticket >= m_next)
        return; // settled already, or never handed out
    m_waiting.emplace(ticket, std::move(html));
    bool wrote = false;
    for (auto it = m_waiting.begin(); it != m_waiting.end() && it->first == m_written;
         it = m_waiting.erase(it), ++m_written) {
        if (it->second) {
            // A page is the site's text: escaped, its line ends cannot forge the program's lines.
            m_out << base::escape_controls(*it->second) << '\n';
            wrote = true;
        }
    }
    // Whoever reads the program's output (a log, a test) sees each page as soon as it is there.
    if (wrote)
        m_out.flush();
}

HtmlOutput& standard_output() {
    static HtmlOutput output(std::cout);
    return output;
}

} // namespace homepage
