// kuv-sim: the analyzer device and a simulated LonTalk channel behind a pseudo-terminal.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <iostream>

#include "sim/channel/channel.h"
#include "sim/channel/transaction_log.h"
#include "sim/device/device_host.h"
#include "cli/option_checks.h"

namespace {

// Signal handlers take no user data, so the host is reached through this pointer. It is set for
// the time of host.Run() and cleared before main returns and destroys the host.
kuvsim::CDeviceHost* g_host = nullptr;

// Asks the host to stop and returns; the cleanup happens in main once Run() has come back. With no
// host set, the signal does nothing.
void OnSignal(int)
{
    if (g_host)
        g_host->RequestStop();
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"kuv-sim: the analyzer device and a simulated LonTalk channel on a pseudo-terminal.\n"
                 "Prints the pty's path as its first line, then serves until killed.\n"
                 "Control commands on stdin, one per line (try 'help')."};
    kuvsim::ChannelOptions channelOptions;
    kuvsim::HostOptions hostOptions;
    bool verbose = false;
    // Parsed into a variable of its own and copied to the device options after parsing, when the 1
    // to 65535 check has passed.
    unsigned long bufferSize = kuvsim::kDefaultBufferCapacity;

    app.add_option("--network", channelOptions.networkFile,
                   "network description file (JSON); default: the built-in demo network")
        ->check(CLI::ExistingFile);
    app.add_option("--seed", channelOptions.seed, "seed of the channel's random traffic and faults");
    app.add_option("--exit-after", hostOptions.exitAfterSeconds, "end after S seconds (default: run until killed)")
        ->check(cli::PositiveNumber());
    app.add_option("--link", hostOptions.linkPath, "also make a symbolic link to the pty at PATH");
    app.add_option("--ident", hostOptions.device.ident, "identification text (the PC reads at most 10 characters)")
        ->check([](const std::string& text) {
            // An empty string accepts the value, any other text is the error shown: 200 characters
            // pass, 201 do not.
            return text.size() <= 200 ? std::string() : std::string("at most 200 characters");
        });
    app.add_option("--tick-num", hostOptions.device.tickNum, "timer ticks per --tick-den milliseconds (numerator)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--tick-den", hostOptions.device.tickDen, "tick rate denominator")->check(CLI::Range(1, 65535));
    app.add_option("--rate", channelOptions.trafficScale, "traffic scale (1 = the network's own rates)")
        ->check(cli::NonNegativeNumber());
    app.add_option("--crc-error-rate", channelOptions.crcErrorRate,
                   "share of frames with a CRC error (default: the network's)")
        ->check(cli::NumberFromTo(0, 1));
    app.add_option("--buffer", bufferSize, "recorder buffer size in packets")->check(CLI::Range(1, 65535));
    app.add_flag("--line-model", hostOptions.device.lineModel,
                 "delay reply bytes as a real line at the current rate would");
    std::string transactionsPath;
    app.add_option("--transactions", transactionsPath,
                   "write a line for every transaction the nodes carry out to FILE, as each ends");
    app.add_flag("-v,--verbose", verbose, "trace the serial exchange and the channel on stderr");
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        return "kuv-sim: " + CLI::FailureMessage::simple(failed, e);
    });
    try {
        // CLI::Success derives from CLI::ParseError, so its handler has to come first; otherwise
        // --help would end with status 2.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help
    } catch (const CLI::ParseError& e) {
        // exit() prints the message; its own code is dropped so that usage errors give 2, apart
        // from the 1 of a failed start.
        app.exit(e);
        return 2;
    }

    hostOptions.device.bufferCapacity = bufferSize;
    // One --seed drives both the channel and the device.
    hostOptions.device.seed = channelOptions.seed;
    if (verbose)
        hostOptions.trace = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

    std::string error;
    std::unique_ptr<kuvsim::CSimChannel> channel = kuvsim::CreateSimChannel(channelOptions, error);
    if (!channel) {
        std::fprintf(stderr, "kuv-sim: %s\n", error.empty() ? "cannot create the channel" : error.c_str());
        return 1;
    }

    std::FILE* transactions = nullptr;
    if (!transactionsPath.empty()) {
        transactions = std::fopen(transactionsPath.c_str(), "w");
        if (!transactions) {
            std::fprintf(stderr, "kuv-sim: %s: %s\n", transactionsPath.c_str(), std::strerror(errno));
            return 1;
        }
        std::fprintf(transactions, "%s\n", kuvsim::TxLogHeader().c_str());
        std::fflush(transactions);
        // The sink holds a copy of the FILE pointer, so the file stays open until Run() has
        // returned. It is set here because the channel is moved into the host below. Flushing
        // after each line keeps the file current while the simulator runs.
        channel->SetTransactionSink([transactions](const std::string& line) {
            std::fprintf(transactions, "%s\n", line.c_str());
            std::fflush(transactions);
        });
    }

    // With SIGPIPE ignored, writing to a pipe whose reader has gone fails with EPIPE instead of
    // ending the simulator.
    std::signal(SIGPIPE, SIG_IGN);
    kuvsim::CDeviceHost host(std::move(channel), hostOptions);
    if (!host.Open(error)) {
        std::fprintf(stderr, "kuv-sim: %s\n", error.c_str());
        return 1;
    }
    // The path is known once Open() has succeeded. A piped stdout is block buffered, so without
    // the flush a script waiting for this line would get nothing while Run() serves.
    std::printf("%s\n", host.SlavePath().c_str());
    std::fflush(stdout);

    // Set before the handlers are installed, so that a signal they catch finds the host.
    g_host = &host;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    host.Run();
    g_host = nullptr;
    if (transactions)
        std::fclose(transactions);
    return 0;
}
