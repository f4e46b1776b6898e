// quintar status: connects and prints the analyzer's status block.
#include "cli/cli_link.h"
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/link/serial_link.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Microseconds as milliseconds with three decimals ("0.174 ms").
std::string RoundTripText(uint32_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%03u ms", us / 1000, us % 1000);
    return text;
}

int RunStatus(const cli::CLinkOptions& options)
{
    auto context = cli::MakeContext();
    std::string text, error;
    CAnalyzerLink* link = cli::ConnectAnalyzer(*context, options, text, error);
    if (!link)
        return cli::Fail(error);
    if (!link->GetStatus(true))
        return cli::Fail("the analyzer did not answer the status request");
    const CLinkStatus s = link->GetStatusBlock();
    const auto* serialLink = dynamic_cast<const CSerialLink*>(link);
    const uint32_t roundTripUs = serialLink ? serialLink->GetMeanRoundTripUs() : 0;
    const bool haveId = link->ReadOwnNeuronId();
    const auto* serial = dynamic_cast<const CSerialLink*>(link);
    std::cout << "Identification: " << text << '\n';
    if (serial)
        std::cout << "Port: " << serial->GetPortName() << " at " << serial->GetBaudRate() << " baud\n";
    else
        std::cout << "Link: " << cli::LinkName(*link) << '\n';
    std::cout << "Recording: " << (s.recording ? "yes" : "no") << '\n'
              << "Filters: " << (s.filters ? "active" : "off") << '\n'
              << "Packets in buffer: " << s.packetsInBuffer << '\n'
              << "Packets up to trigger: " << s.packetsToTrigger << '\n'
              << "Packet counter: " << s.packetCounter << '\n';
    if (serial)
        std::cout << "Analyzer time: " << s.analyzerTime << " ticks\n"
                  << "Tick rate: " << serial->GetTickNumerator() << "/" << serial->GetTickDenominator()
                  << " ticks per ms\n"
                  << "Round trip: " << RoundTripText(roundTripUs) << " per reply byte (status request)\n";
    else
        std::cout << "Analyzer time: " << s.analyzerTime << " ms\n";
    std::cout << "Neuron ID: " << (haveId ? link->GetOwnNeuronIdText() : std::string("unknown")) << '\n';
    return 0;
}

cli::CCommandRegistrar reg(110, "status", "Connect and print the analyzer's status block",
                           [](CLI::App& sub) -> cli::RunFunction {
                               auto options = std::make_shared<cli::CLinkOptions>();
                               cli::AddLinkOptions(sub, *options);
                               return [options] { return RunStatus(*options); };
                           });

}  // namespace
