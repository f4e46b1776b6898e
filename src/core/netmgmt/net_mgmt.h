#pragma once
// Network-management transactions through the analyzer's own node.
//
// Requests are built in the network interface's application-buffer form and carried by
// the analyzer link (SendNetMessage / ReceiveNetMessage). One transaction runs at a
// time, under the link lock from the send to the end of the wait. Remote requests
// address their node by Neuron ID; a request without a node is a local command to the
// analyzer's own node.

#include "core/packet/nm_codes.h"

#include <array>
#include <cstdint>

class CAnalyzerLink;
class IRunContext;
class CNeuron;
struct CTransactionTimers;

class CNetMgmt {
public:
    // Message layout (application-buffer form).
    static constexpr int kOutSize = 245;
    static constexpr int kInSize = 2 + 255;
    static constexpr int kHeaderSize = 16;  // data (message code) starts here
    static constexpr int kMaxData = kOutSize - kHeaderSize;
    static constexpr int kScratchSize = 296;

    static constexpr std::uint8_t kCmdNetwork = 0x12;  // command 1, transaction queue 2
    static constexpr std::uint8_t kCmdLocal = 0x22;    // command 2, transaction queue 2
    static constexpr int kResponseQueue = 6;

    // Service types (message header 1, bits 5-6).
    static constexpr int kServiceAcked = 0;
    static constexpr int kServiceUnackedRepeat = 1;
    static constexpr int kServiceUnacked = 2;
    static constexpr int kServiceRequest = 3;

    // Remote completion codes.
    static constexpr int kCompletionNone = 0;
    static constexpr int kCompletionSuccess = 1;
    static constexpr int kCompletionFailed = 2;

    static constexpr std::uint32_t kRemoteDeadlineMs = 1500;
    static constexpr std::uint32_t kLocalDeadlineMs = 1000;

    static constexpr int kChunk = 32;
    static constexpr int kSmallChunk = 16;
    static constexpr int kWriteChunk = 8;

    // The context's link and timers, looked up at every use (no link: every
    // transaction fails).
    explicit CNetMgmt(IRunContext& context);
    // A given link (may be empty) and timer settings that outlive this object.
    CNetMgmt(CAnalyzerLink* link, const CTransactionTimers& timers);

    CAnalyzerLink* GetLink() const;

    // Lets the link read its own Neuron ID through a local NmRequest. The timers must
    // outlive the link.
    static void InstallLocalRequest(CAnalyzerLink& link, const CTransactionTimers& timers);

    // --- building blocks
    // Clears the outgoing buffer and fills bytes 0-4 (network command, count,
    // request/response service, explicit addressing, data length). False when the
    // data length does not fit the buffer.
    bool BuildNetMessage(int dataLength);
    // Bytes 5-15 in the Neuron-ID form with the current timers.
    void AddressByNeuronId(const std::uint8_t id[6]);
    // Bytes 5-15 in the broadcast form (subnet 0 = the whole domain).
    void AddressBroadcast(int subnet);
    // Neuron-ID form with the fixed timer bytes of the broadcast form and the given
    // subnet (the scan's Respond to Query off).
    void AddressByNeuronIdFixed(const std::uint8_t id[6], int subnet);
    void SetService(int service);
    void SetTag(int tag);
    void SetLocal();
    // Copies data bytes into the message from byte 16 on (bounded by the data length).
    void SetData(const std::uint8_t* data, int count, int offset = 0);

    static int ExpectedResponseCode(int requestCode) { return NmSuccessCode(requestCode); }
    static int FailureResponseCode(int requestCode) { return NmFailureCode(requestCode); }
    int ExpectedResponseCode() const { return ExpectedResponseCode(m_out[kHeaderSize]); }

    // Remote transaction: 1 succeeded, 2 failed, 0 the exchange failed or timed out.
    int TransactRemote();
    // Local transaction: 2 on failure, any other value on success.
    int TransactLocal();

    // --- operations (node empty = the analyzer's own node)
    // buffer holds the request (length bytes) and receives the response data
    // (response code first); capacity is its size. Returns the response length, 0 on
    // failure.
    int NmRequest(const CNeuron* node, std::uint8_t* buffer, int length, int capacity);
    bool NmSendUnacked(const CNeuron* node, const std::uint8_t* data, int length);
    bool NmReadMemory(const CNeuron* node, int mode, int address, int count, std::uint8_t* destination);
    bool NmReadSelfId(const CNeuron* node, int base, int offset, int count, std::uint8_t* destination);
    bool NmWriteMemory(const CNeuron* node, int mode, int address, int count, const std::uint8_t* data, int form);
    // The response bytes after the code (echoed index field, then the value), at most
    // destinationSize - 1; *received gets how many were copied.
    bool NmFetchNv(const CNeuron* node, int index, std::uint8_t* destination, int destinationSize,
                   int* received = nullptr);
    // Local 7D 01 01; the first 6 response bytes (from the code on).
    bool NmQueryInterfaceId(std::uint8_t destination[6]);

    // Chunk size of memory reads for this node.
    static int ReadChunkSize(const CNeuron* node);

    // --- buffers
    const std::uint8_t* Outgoing() const { return m_out.data(); }
    std::uint8_t* Outgoing() { return m_out.data(); }
    const std::uint8_t* Incoming() const { return m_in.data(); }
    // Length of the outgoing message (count + 2).
    int OutgoingLength() const { return m_out[1] + 2; }
    // Data length of the accepted response (0 when none).
    int ResponseDataLength() const { return m_in[4]; }

private:
    std::uint32_t Now(CAnalyzerLink& link) const;
    const CTransactionTimers& Timers() const;
    // Builds a request to node (or local) with the given data length and service.
    bool BuildRequest(const CNeuron* node, int dataLength, int service);
    // Runs the built request: true when it completed with a success response.
    bool RunChunk(const CNeuron* node);
    bool ReadChunked(const CNeuron* node, bool query, int mode, int address, int count, std::uint8_t* destination);

    IRunContext* m_context = nullptr;
    CAnalyzerLink* m_link = nullptr;
    const CTransactionTimers* m_timers = nullptr;
    std::array<std::uint8_t, kOutSize> m_out{};
    std::array<std::uint8_t, kInSize> m_in{};
};
