#pragma once
// The analyzer connection of the quintar subcommands: --port and --baud, the serial link
// in the application context, the connection sequence.

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

class CAnalyzerLink;
class CAppContext;

namespace cli {

struct CLinkOptions {
    std::string port;    // device path; empty: the profile's "COM" port
    int baud = 0;        // 0: the profile's "BAUDRATE"
    std::string device;  // driver device of devices.ini; empty: the serial analyzer
    bool trace = false;  // the link's trace lines on stderr
};

void AddLinkOptions(CLI::App& sub, CLinkOptions& options);

// The context the subcommands run in: the INI profile under an in-memory layer (options
// of this run never change the saved settings) and the system clock.
std::unique_ptr<CAppContext> MakeContext();
// Sets a setting for this run only.
void OverrideSetting(CAppContext& context, const std::string& key, const std::string& value);

// Creates the link in context (the serial link, or the driver link of --device), opens
// it and runs the connection sequence. On success identification holds the text; on
// failure error holds a one-line reason.
CAnalyzerLink* ConnectAnalyzer(CAppContext& context, const CLinkOptions& options, std::string& identification,
                               std::string& error);

// "port /dev/ttyUSB0" or "device LON1": where the link goes, for messages.
std::string LinkName(const CAnalyzerLink& link);

}  // namespace cli
