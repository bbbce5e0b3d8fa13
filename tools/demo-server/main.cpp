// demo-server: a loyalty server for trying the program out on one machine.
#include "demo_server.h"
#include "demo_state.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

const char* const usage =
    "usage: demo-server [--port N] [--state-file FILE] [--auto-confirm PHONE [--auto-confirm-after "
    "SECONDS]] [--lose-answers PERCENT] [--gateway-errors PERCENT] [--history-length N]\n"
    "       demo-server --list-stores\n"
    "  --port N                 listen on 127.0.0.1:N (default 8731; 0 picks a free port)\n"
    "  --state-file FILE        keep the state in FILE, shared with another instance (a backup)\n"
    "  --auto-confirm PHONE     confirm every tablet saving request with PHONE\n"
    "  --auto-confirm-after S   ... after S seconds (default 3)\n"
    "  --lose-answers PERCENT   apply PERCENT of the change requests (savings, uses, tablet\n"
    "                           requests) and then close the connection with no answer\n"
    "  --gateway-errors PERCENT apply PERCENT of the change requests and then answer 502, 503\n"
    "                           and 504 in turn, as a gateway in front of the server does\n"
    "  --history-length N       list at most N savings in a history look-up (default 20)\n"
    "  --list-stores            print the seed stores and exit\n"
    "POST /demo/stop-listening or SIGUSR1 stops listening; SIGUSR2 listens again.\n"
    "POST /demo/lose-answers with percent=N sets the share of lost answers while running;\n"
    "POST /demo/gateway-errors with percent=N the share of gateway errors.\n";

// Wrong usage ends the process with status 2, a failure of the server itself with 1. Since this
// never returns, the code after a failed check can rely on the value being in range.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << "demo-server: " << message << "\n" << usage;
    std::exit(2);
}

// A share of the change requests: a whole number from 0 to 100.
int percent_of(const std::string& arg, const std::string& percent) {
    // The length is checked before std::stoi runs, so the conversion cannot overflow, and the
    // digit check keeps out signs, blanks and fractions. "100" passes, "101" and "-1" do not.
    if (percent.empty() || percent.size() > 3 ||
        percent.find_first_not_of("0123456789") != std::string::npos || std::stoi(percent) > 100)
        fail(arg + " needs a whole number from 0 to 100");
    return std::stoi(percent);
}

} // namespace

int main(int argc, char** argv) {
    demo::ServerOptions options;
    // These three are set before the options are read. Of them, only the port can be changed from
    // the command line.
    options.port = 8731;
    options.handle_signals = true;
    options.log_requests = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read a value as an
        // option: with "--port 80" i goes from 1 to 2 and the loop continues at 3. Each call
        // consumes one argument, so a branch calls it once.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(arg + " needs a value");
            return argv[++i];
        };
        try {
            if (arg == "--port") {
                // The range is checked on the int, before the cast to 16 bits: 65536 would
                // otherwise turn into 0 and pick a free port.
                const int port = std::stoi(value());
                if (port < 0 || port > 65535)
                    fail("--port out of range");
                options.port = static_cast<std::uint16_t>(port);
            } else if (arg == "--state-file") {
                options.state_file = value();
            } else if (arg == "--auto-confirm") {
                options.auto_confirm_phone = value();
                if (!demo::is_phone(*options.auto_confirm_phone, 10, 11))
                    fail("--auto-confirm needs a phone number of 10 or 11 digits");
            } else if (arg == "--auto-confirm-after") {
                const double seconds = std::stod(value());
                if (seconds < 0 || seconds > 3600)
                    fail("--auto-confirm-after out of range");
                // The multiplication comes before the cast, so fractions of a second survive: 1.5
                // becomes 1500 ms.
                options.auto_confirm_after =
                    std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
            } else if (arg == "--lose-answers") {
                options.lose_answers_percent = percent_of(arg, value());
            } else if (arg == "--gateway-errors") {
                options.gateway_errors_percent = percent_of(arg, value());
            } else if (arg == "--history-length") {
                const std::string length = value();
                // Four digits at most make 9999 the upper limit without a further comparison; "0"
                // and "0000" fail the last test.
                if (length.empty() || length.size() > 4 ||
                    length.find_first_not_of("0123456789") != std::string::npos || std::stoi(length) < 1)
                    fail("--history-length needs a whole number from 1 to 9999");
                options.history_length = static_cast<std::size_t>(std::stoi(length));
            } else if (arg == "--list-stores") {
                // Prints from a freshly seeded state and returns at once, so no server is started
                // and the arguments after this one are not looked at.
                const demo::DemoState seed = demo::DemoState::seeded(demo::Clock::now());
                for (const auto& [login, store] : seed.stores())
                    std::cout << login << "\t" << store.kind << "\n";
                return 0;
            } else if (arg == "--help" || arg == "-h") {
                std::cout << usage;
                return 0;
            } else {
                fail("unknown option " + arg);
            }
        } catch (const std::logic_error&) {
            // std::stoi and std::stod report text that is no number, or one out of range, with
            // exceptions derived from std::logic_error, which end up here.
            fail("bad value for " + arg);
        }
    }

    try {
        demo::DemoServer server(options);
        // The port is asked from the server, because options.port is still 0 when a free one was
        // requested. std::endl flushes the line before run() is entered, so a program reading it
        // through a pipe is not kept waiting for the port and pid.
        std::cout << "demo-server listening on http://127.0.0.1:" << server.port() << "/ (pid " << ::getpid()
                  << ")" << std::endl;
        server.run();
    } catch (const std::exception& error) {
        std::cerr << "demo-server: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
