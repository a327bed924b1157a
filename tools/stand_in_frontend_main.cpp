// Runs the service by hand as the frontend would: opens a device category,
// gives it focus, prints every line the service writes and asks for the
// catalog once a second until interrupted, then says "close".

#include "tools/stand_in_frontend.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

// Time between catalog requests, which is also how long the replies to each one are printed.
constexpr int catalog_period_ms = 1000;
// How often a wait looks at the interrupt flag.
constexpr int slice_ms = 100;

// The only kind of variable the handler writes; the loops poll it between waits.
volatile std::sig_atomic_t interrupted = 0;

// C linkage for std::signal; setting the flag is all it does.
extern "C" void on_interrupt(int) { interrupted = 1; }

void print_line(const QByteArray& line) {
    // Writing by size prints a line whole even if it holds NUL bytes; flushing each line shows it
    // at once when output is piped.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Prints what arrives until the period ends; false once the service is gone.
bool print_replies_for(tessera::tools::StandInFrontend& frontend, int period_ms) {
    const QDeadlineTimer deadline(period_ms);
    while (!interrupted && !deadline.hasExpired()) {
        // A 1000 ms period becomes ten slices of 100 ms, the last possibly shorter, so an
        // interrupt is seen within about one slice.
        const int slice = static_cast<int>(qMin<qint64>(slice_ms, deadline.remainingTime()));
        if (const auto line = frontend.read_line(slice)) {
            print_line(*line);
        } else if (!frontend.is_connected()) {
            // A timed-out read with the socket still connected just tries again.
            return false;
        }
    }
    return true;
}

int run(const QString& program, const QString& category) {
    tessera::tools::StandInFrontend frontend(program);
    const auto hello = frontend.start_connected();
    if (!hello) {
        std::fprintf(stderr, "the service did not connect and say hello\n");
    } else {
        print_line(*hello);
        qint64 sequence = 0;
        // Sequence numbers start at 1 and rise by one per request.
        frontend.send_request(++sequence, QStringLiteral("open"), QJsonObject{{"category", category}});
        frontend.send_request(++sequence, QStringLiteral("focus"), QJsonObject{{"focused", true}});
        // A short first pass prints the replies to open and focus before the first catalog
        // request.
        bool alive = print_replies_for(frontend, slice_ms);
        while (alive && !interrupted) {
            frontend.send_request(++sequence, QStringLiteral("catalog"));
            alive = print_replies_for(frontend, catalog_period_ms);
        }
        if (alive) {
            // Clearing the flag keeps the final print pass from ending at once, so the replies to
            // close still print.
            interrupted = 0;
            frontend.send_request(++sequence, QStringLiteral("close"));
            print_replies_for(frontend, slice_ms);
        }
    }
    // Runs even when the hello failed, so the exit code is still reported.
    const auto code = frontend.wait_for_exit(5000);
    std::fprintf(stderr, code ? "service exited with code %d\n" : "service did not exit normally\n", code.value_or(-1));
    // Printed as -1 but returned as 1 when the service did not end normally in time.
    return code.value_or(1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in frontend for tessera-input-setup"));
    parser.addHelpOption();
    const QCommandLineOption program_option(QStringLiteral("program"), QStringLiteral("Service program to start."),
                                            QStringLiteral("path"), QStringLiteral(TESSERA_SETUP_PROGRAM));
    parser.addOption(program_option);
    parser.addPositionalArgument(QStringLiteral("category"),
                                 QStringLiteral("keyboard, controller, lightgun, midi or wheel"));
    parser.process(app);
    // Exactly one category is accepted; otherwise help is shown and the process exits with code 2.
    if (parser.positionalArguments().size() != 1) {
        parser.showHelp(2);
    }

    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    try {
        return run(parser.value(program_option), parser.positionalArguments().constFirst());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
