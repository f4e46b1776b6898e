#pragma once
// The simulated LonTalk channel as the analyzer device sees it.
//
// Contract between the device side (sim/device: serial protocol, recorder, filter table,
// control channel) and the channel side (sim/channel: nodes, memory images, network
// management, traffic, the analyzer's own node, network files). The channel side owns
// this header; changes to it are additive so that the device side keeps compiling.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kuvsim {

// One frame as it passed on the wire, as the analyzer's receiver saw it.
struct ChannelFrame {
    std::vector<uint8_t> bytes;      // layer-2 header through the end of the APDU, no CRC
    uint16_t crc = 0;                // CRC as sent on the wire (wrong when crcError)
    bool crcError = false;           // the frame arrived with a bad CRC
    bool shortFrame = false;         // fewer bytes than a valid frame (a fragment)
    bool failedTransaction = false;  // part of a transaction that was retried or failed
    uint8_t lineQuality = 0;         // 0 = clean .. higher = worse, as the analyzer reports it
    uint64_t endUs = 0;              // channel time (microseconds) when the frame ended
};

struct ChannelCounters {
    uint64_t framesOnChannel = 0;  // every frame put on the wire, good or bad
    uint64_t badFrames = 0;        // CRC errors and fragments among them
    uint64_t busyUs = 0;           // channel time the frames took on the wire (preamble to CRC)
    uint64_t accessWaitUs = 0;     // time the frames waited, once ready, for their start (CSMA)
    uint64_t collisions = 0;       // packet cycles in which two or more nodes sent in the same slot
};

class CSimChannel {
public:
    virtual ~CSimChannel() = default;

    // The recorder of the device side receives every frame on the channel here,
    // including the frames the analyzer's own node sends.
    using FrameSink = std::function<void(const ChannelFrame&)>;
    virtual void SetFrameSink(FrameSink sink) = 0;

    // Runs the channel (traffic, deliveries, responses, retries, timers) up to nowUs.
    // The device side calls this often (at least every few milliseconds of real time).
    virtual void RunUntil(uint64_t nowUs) = 0;

    // The analyzer's own node, host side. Messages are in the application-buffer form
    // (command/queue byte, count, message header, data length, explicit address, data).
    // HostSend queues a message from the PC (serial command 0x90 after the device side
    // has rebuilt the count byte); false when the node cannot take it (the device side
    // still replies). HostReceive takes the next message of the node's receive queue
    // (serial command 0x10), with its count byte; nothing when the queue is empty.
    virtual bool HostSend(const std::vector<uint8_t>& message) = 0;
    virtual std::optional<std::vector<uint8_t>> HostReceive() = 0;

    // Level analysis of the analyzer's transceiver (serial commands 91 00, 91 02 xx yy
    // and 13): the reply data bytes for the given command frame bytes; nothing when the
    // command is not a level-analysis command.
    virtual std::optional<std::vector<uint8_t>> LevelCommand(const std::vector<uint8_t>& command) = 0;

    // Neuron IDs heard on the channel (service pin messages, Query ID responses,
    // Neuron-ID-addressed frames) since the last call, oldest first, at most maxCount;
    // the rest stay for the next call.
    virtual std::vector<std::array<uint8_t, 6>> TakeHeardIds(size_t maxCount) = 0;

    // Control channel: the answer lines for one command line that the device side does
    // not handle itself ("nodes", "pin NODE", "set NODE NV HEX", "mute NODE", ...);
    // nothing when the command is unknown to the channel.
    virtual std::optional<std::vector<std::string>> Control(const std::string& line) = 0;

    virtual ChannelCounters Counters() const = 0;

    // -v: a readable line for each frame on the channel goes to this hook.
    virtual void SetTrace(std::function<void(const std::string&)> trace) = 0;

    // Ground truth: a line (TxLogHeader's columns) for each transaction a node carried
    // out, as it ends.
    virtual void SetTransactionSink(std::function<void(const std::string&)> /*sink*/) {}
};

struct ChannelOptions {
    std::string networkFile;  // empty: the built-in demo network
    uint64_t seed = 1;
    double trafficScale = 1.0;  // multiplies the network's traffic rates
    double crcErrorRate = -1;   // < 0: as the network file says
};

// Creates the channel from a network file or the built-in demo network; on a bad file
// returns nothing and puts the reason in error.
std::unique_ptr<CSimChannel> CreateSimChannel(const ChannelOptions& options, std::string& error);

}  // namespace kuvsim
