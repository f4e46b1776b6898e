#include "core/netmgmt/net_mgmt.h"

#include "core/link/run_context.h"
#include "core/base/clock.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_db.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr std::uint8_t kZeroId[6] = {0, 0, 0, 0, 0, 0};
const CTransactionTimers kDefaultTimers;

int Tag(const std::uint8_t* message)
{
    return message[2] & 0x0F;
}
bool IsResponse(const std::uint8_t* message)
{
    return (message[3] & 0x01) != 0;
}
int CompletionField(const std::uint8_t* message)
{
    return (message[3] >> 4) & 0x03;
}

}  // namespace

CNetMgmt::CNetMgmt(IRunContext& context) : m_context(&context) {}

// The timers are kept by address, so they must outlive this object.
CNetMgmt::CNetMgmt(CAnalyzerLink* link, const CTransactionTimers& timers) : m_link(link), m_timers(&timers) {}

// With a context the link is asked for on every call, so a link changed there is used by the next
// transaction. The result can be null, which both transactions check.
CAnalyzerLink* CNetMgmt::GetLink() const
{
    return m_context ? m_context->GetLink() : m_link;
}

const CTransactionTimers& CNetMgmt::Timers() const
{
    if (m_context)
        return m_context->Timers();
    return m_timers ? *m_timers : kDefaultTimers;
}

std::uint32_t CNetMgmt::Now(CAnalyzerLink& link) const
{
    return link.GetClock().TickMs();
}

// The callback keeps the addresses of the link and the timers, so both must stay alive as long as
// it can be called. Each call makes its own CNetMgmt, so it does not disturb the buffers of
// another one. The null node sends the request down the local path.
void CNetMgmt::InstallLocalRequest(CAnalyzerLink& link, const CTransactionTimers& timers)
{
    CAnalyzerLink* target = &link;
    const CTransactionTimers* settings = &timers;
    link.SetLocalRequest([target, settings](std::uint8_t* buffer, std::uint16_t length, std::size_t capacity) {
        CNetMgmt netMgmt(target, *settings);
        // The cap keeps the returned length within the callback's 16-bit result.
        const int limit = static_cast<int>(std::min<std::size_t>(capacity, 0xFFFF));
        return static_cast<std::uint16_t>(netMgmt.NmRequest(nullptr, buffer, length, limit));
    });
}

// --- building blocks

bool CNetMgmt::BuildNetMessage(int dataLength)
{
    // The frame is cleared even when the length is then refused, so nothing of the previous
    // request remains.
    m_out.fill(0);
    if (dataLength < 0 || dataLength > kMaxData)
        return false;
    m_out[0] = kCmdNetwork;
    // Counts the bytes after the first two: 5 data bytes give 19, for a message of 21 bytes. The
    // receiving side adds the same 2 back.
    m_out[1] = static_cast<std::uint8_t>(14 + dataLength);
    m_out[2] = static_cast<std::uint8_t>(kServiceRequest << 5);
    m_out[3] = 0x08;  // explicit addressing
    m_out[4] = static_cast<std::uint8_t>(dataLength);
    return true;
}

void CNetMgmt::AddressByNeuronId(const std::uint8_t id[6])
{
    const CTransactionTimers& t = Timers();
    m_out[5] = 2;
    m_out[6] = 0;
    // Two four-bit values share each byte, and higher bits are cut off: rpt_timer 4 and retry 3
    // give 0x43.
    m_out[7] = static_cast<std::uint8_t>(((t.rpt_timer & 0x0F) << 4) | (t.retry & 0x0F));
    m_out[8] = static_cast<std::uint8_t>(((t.rcv_timer & 0x0F) << 4) | (t.tx_timer & 0x0F));
    m_out[9] = 0;
    std::memcpy(&m_out[10], id ? id : kZeroId, 6);
}

void CNetMgmt::AddressBroadcast(int subnet)
{
    // Clears the whole address area, including a neuron ID left there by an earlier addressing
    // call.
    std::fill(m_out.begin() + 5, m_out.begin() + 16, 0);
    m_out[5] = 3;
    m_out[6] = 0;
    m_out[7] = 0x43;
    m_out[8] = 0x05;
    m_out[9] = static_cast<std::uint8_t>(subnet);
}

void CNetMgmt::AddressByNeuronIdFixed(const std::uint8_t id[6], int subnet)
{
    // This must run first, since it also writes bytes 7 to 9, which the fixed values below
    // replace.
    AddressByNeuronId(id);
    m_out[7] = 0x43;
    m_out[8] = 0x05;
    m_out[9] = static_cast<std::uint8_t>(subnet);
}

void CNetMgmt::SetService(int service)
{
    // Only bits 5 and 6 change, so the tag in the low four bits survives, and SetTag in turn keeps
    // the service.
    m_out[2] = static_cast<std::uint8_t>((m_out[2] & ~0x60) | ((service & 0x03) << 5));
}

void CNetMgmt::SetTag(int tag)
{
    m_out[2] = static_cast<std::uint8_t>((m_out[2] & ~0x0F) | (tag & 0x0F));
}

void CNetMgmt::SetLocal()
{
    m_out[0] = kCmdLocal;
}

// Copies into the data area but never past the length declared in m_out[4]: with 8 declared, 5
// bytes at offset 6 are cut to 2. A call before BuildNetMessage would be measured against the old
// frame's length.
void CNetMgmt::SetData(const std::uint8_t* data, int count, int offset)
{
    const int length = m_out[4];
    if (!data || offset < 0 || count <= 0 || offset >= length)
        return;
    count = std::min(count, length - offset);
    std::memcpy(&m_out[static_cast<std::size_t>(kHeaderSize + offset)], data, static_cast<std::size_t>(count));
}

// --- transactions

namespace {

// A message of an earlier transaction (given up on) that arrived while this one waits.
void TraceStale(CAnalyzerLink& link, const char* what, int staleTag, int tag)
{
    link.Trace(std::string("discarded a late ") + what + " of an earlier transaction (tag " + std::to_string(staleTag) +
               ", waiting for tag " + std::to_string(tag) + ")");
}

}  // namespace

int CNetMgmt::TransactRemote()
{
    CAnalyzerLink* link = GetLink();
    if (!link)
        return kCompletionNone;
    std::lock_guard<std::recursive_mutex> lock(link->GetLock());
    // Responses and the completion event carry the request's tag; a new tag for every
    // transaction keeps the answers of one given up on from being taken for this one's.
    const int tag = link->NextTransactionTag();
    SetTag(tag);
    // The deadline covers the whole transaction, the send and every exchange in it.
    const std::uint32_t start = Now(*link);
    const CExchangeDeadline deadline(*link, start + kRemoteDeadlineMs);
    if (!link->SendNetMessage(m_out.data(), m_out.size()))
        return kCompletionNone;

    const int expected = ExpectedResponseCode();
    bool found = false;
    std::uint8_t scratch[kScratchSize];
    for (;;) {
        const std::uint32_t elapsed = Now(*link) - start;
        if (elapsed >= kRemoteDeadlineMs)
            return kCompletionNone;
        std::memset(scratch, 0, sizeof scratch);
        const int n = link->ReceiveNetMessage(scratch, sizeof scratch, kRemoteDeadlineMs - elapsed);
        if (n == 0)
            return kCompletionNone;
        if (n < 4)  // 1 or 2: nothing received
            continue;
        // The message's own count must not claim more than was delivered.
        const int length = std::min({n, scratch[1] + 2, kInSize});
        if (length < 4)  // no message header
            continue;
        if (IsResponse(scratch)) {
            if (Tag(scratch) != tag) {
                TraceStale(*link, "response", Tag(scratch), tag);
                continue;
            }
            if (length > kHeaderSize && CompletionField(scratch) == 0 && scratch[kHeaderSize] == expected) {
                m_in.fill(0);
                std::memcpy(m_in.data(), scratch, static_cast<std::size_t>(length));
                m_in[1] = static_cast<std::uint8_t>(length - 2);
                m_in[4] = static_cast<std::uint8_t>(std::min<int>(m_in[4], length - kHeaderSize));
                found = true;
            }
            continue;
        }
        // Completion code 0 marks a message that is no completion event (an incoming
        // message to the analyzer's node): it ends nothing.
        if (CompletionField(scratch) == 0)
            continue;
        if (Tag(scratch) != tag) {
            TraceStale(*link, "completion event", Tag(scratch), tag);
            continue;
        }
        if (!found) {
            m_in[1] = 0;
            m_in[4] = 0;
            m_in[kHeaderSize] = 0;
        }
        return CompletionField(scratch);
    }
}

int CNetMgmt::TransactLocal()
{
    CAnalyzerLink* link = GetLink();
    if (!link)
        return kCompletionFailed;
    std::lock_guard<std::recursive_mutex> lock(link->GetLock());
    const int tag = link->NextTransactionTag();
    SetTag(tag);
    const std::uint32_t start = Now(*link);
    const CExchangeDeadline deadline(*link, start + kLocalDeadlineMs);
    if (!link->SendNetMessage(m_out.data(), m_out.size()))
        return kCompletionFailed;

    const int expected = ExpectedResponseCode();
    const int failure = NmFailureCode(m_out[kHeaderSize]);
    for (;;) {
        const std::uint32_t elapsed = Now(*link) - start;
        if (elapsed >= kLocalDeadlineMs)
            break;
        std::uint8_t scratch[kScratchSize] = {};
        const int n = link->ReceiveNetMessage(scratch, sizeof scratch, kLocalDeadlineMs - elapsed);
        if (n == 0)
            return kCompletionFailed;
        if (n < 4)
            continue;
        const int length = std::min({n, scratch[1] + 2, kInSize});
        if ((scratch[0] & 0x0F) != kResponseQueue)
            continue;
        if (Tag(scratch) != tag) {
            TraceStale(*link, IsResponse(scratch) ? "response" : "completion event", Tag(scratch), tag);
            continue;
        }
        m_in.fill(0);
        std::memcpy(m_in.data(), scratch, static_cast<std::size_t>(length));
        m_in[1] = static_cast<std::uint8_t>(length - 2);
        if (length <= kHeaderSize) {
            m_in[4] = 0;
            continue;
        }
        m_in[4] = static_cast<std::uint8_t>(std::min<int>(m_in[4], length - kHeaderSize));
        if (m_in[kHeaderSize] == expected)
            return CompletionField(m_in.data());
        if (m_in[kHeaderSize] == failure)
            break;
    }
    m_in[1] = 0;
    m_in[4] = 0;
    m_in[kHeaderSize] = 0;
    return kCompletionFailed;
}

// --- operations

bool CNetMgmt::BuildRequest(const CNeuron* node, int dataLength, int service)
{
    if (!BuildNetMessage(dataLength))
        return false;
    if (node) {
        const auto id = node->GetNeuronId();
        AddressByNeuronId(id.data());
    } else {
        AddressByNeuronId(kZeroId);
        SetLocal();
    }
    SetService(service);
    return true;
}

// A remote chunk needs full success, while a local one passes with any completion except failure.
// Both need at least the response code in the answer.
bool CNetMgmt::RunChunk(const CNeuron* node)
{
    if (node)
        return TransactRemote() == kCompletionSuccess && m_in[4] != 0;
    return TransactLocal() != kCompletionFailed && m_in[4] != 0;
}

// The buffer carries the request in and the response out, code byte first. The result is the
// response length cut to capacity, or 0 on failure, in which case the buffer still holds the
// request.
int CNetMgmt::NmRequest(const CNeuron* node, std::uint8_t* buffer, int length, int capacity)
{
    if (!buffer || length <= 0 || length > kMaxData)
        return 0;
    if (!BuildRequest(node, length, kServiceRequest))
        return 0;
    SetData(buffer, length);
    if (node) {
        if (TransactRemote() != kCompletionSuccess)
            return 0;
    } else if (TransactLocal() == kCompletionFailed) {
        return 0;
    }
    const int responseLength = std::min<int>(m_in[4], capacity);
    if (responseLength <= 0)
        return 0;
    std::memcpy(buffer, &m_in[kHeaderSize], static_cast<std::size_t>(responseLength));
    return responseLength;
}

bool CNetMgmt::NmSendUnacked(const CNeuron* node, const std::uint8_t* data, int length)
{
    if (!node || !data || length <= 0 || length > kMaxData)
        return false;
    if (!BuildRequest(node, length, kServiceUnacked))
        return false;
    SetData(data, length);
    // No response data is looked for; only the completion tells whether the message went out.
    return TransactRemote() == kCompletionSuccess;
}

int CNetMgmt::ReadChunkSize(const CNeuron* node)
{
    return node && node->HasSmallBuffers() ? kSmallChunk : kChunk;
}

bool CNetMgmt::ReadChunked(const CNeuron* node, bool query, int mode, int address, int count, std::uint8_t* destination)
{
    if (count < 0 || (count > 0 && !destination))
        return false;
    const int chunk = ReadChunkSize(node);
    if (!BuildRequest(node, query ? 4 : 5, kServiceRequest))
        return false;
    m_out[kHeaderSize] = query ? kNmQuerySnvt : kNmReadMemory;
    int position = 0;
    while (position < count) {
        const int length = std::min(chunk, count - position);
        const int at = (address + position) & 0xFFFF;
        if (query) {
            m_out[17] = static_cast<std::uint8_t>(at >> 8);
            m_out[18] = static_cast<std::uint8_t>(at);
            m_out[19] = static_cast<std::uint8_t>(length);
        } else {
            m_out[17] = static_cast<std::uint8_t>(mode);
            m_out[18] = static_cast<std::uint8_t>(at >> 8);
            m_out[19] = static_cast<std::uint8_t>(at);
            m_out[20] = static_cast<std::uint8_t>(length);
        }
        if (!RunChunk(node))
            return false;
        // Only the bytes the response carries; a short answer fails the read.
        const int carried = m_in[4] - 1;
        if (carried < length)
            return false;
        std::memcpy(destination + position, &m_in[kHeaderSize + 1], static_cast<std::size_t>(length));
        position += length;
    }
    return true;
}

bool CNetMgmt::NmReadMemory(const CNeuron* node, int mode, int address, int count, std::uint8_t* destination)
{
    return ReadChunked(node, false, mode, address, count, destination);
}

bool CNetMgmt::NmReadSelfId(const CNeuron* node, int base, int offset, int count, std::uint8_t* destination)
{
    if (base == 0xFFFF)
        return ReadChunked(node, true, 0, offset, count, destination);
    return ReadChunked(node, false, kNmMemoryAbsolute, base + offset, count, destination);
}

bool CNetMgmt::NmWriteMemory(const CNeuron* node, int mode, int address, int count, const std::uint8_t* data, int form)
{
    if (count < 0 || (count > 0 && !data))
        return false;
    int position = 0;
    while (position < count) {
        const int length = std::min(kWriteChunk, count - position);
        const int at = (address + position) & 0xFFFF;
        if (!BuildRequest(node, length + 6, kServiceRequest))
            return false;
        const std::uint8_t head[6] = {kNmWriteMemory,
                                      static_cast<std::uint8_t>(mode),
                                      static_cast<std::uint8_t>(at >> 8),
                                      static_cast<std::uint8_t>(at),
                                      static_cast<std::uint8_t>(length),
                                      static_cast<std::uint8_t>(form)};
        SetData(head, 6);
        SetData(data + position, length, 6);
        if (!RunChunk(node))
            return false;
        position += length;
    }
    return true;
}

bool CNetMgmt::NmFetchNv(const CNeuron* node, int index, std::uint8_t* destination, int destinationSize, int* received)
{
    if (received)
        *received = 0;
    if (!node || !destination || destinationSize < 1 || index < 0 || index > 0xFFFF)
        return false;
    if (index < 255) {
        BuildRequest(node, 2, kServiceRequest);
        const std::uint8_t data[2] = {kNmNvFetch, static_cast<std::uint8_t>(index)};
        SetData(data, 2);
    } else {
        BuildRequest(node, 4, kServiceRequest);
        const std::uint8_t data[4] = {kNmNvFetch, 0xFF, static_cast<std::uint8_t>(index >> 8),
                                      static_cast<std::uint8_t>(index)};
        SetData(data, 4);
    }
    if (TransactRemote() != kCompletionSuccess || m_in[4] == 0)
        return false;
    const int count = std::min(m_in[4] - 1, destinationSize - 1);
    if (count > 0)
        std::memcpy(destination, &m_in[kHeaderSize + 1], static_cast<std::size_t>(count));
    if (received)
        *received = std::max(count, 0);
    return true;
}

bool CNetMgmt::NmQueryInterfaceId(std::uint8_t destination[6])
{
    std::uint8_t buffer[kInSize] = {kNmEscape, 0x01, 0x01};  // product query
    const int length = NmRequest(nullptr, buffer, 3, sizeof buffer);
    if (length <= 0 || !destination)
        return false;
    // A response shorter than 6 bytes leaves zeros, not request bytes, behind it.
    std::fill(buffer + std::min(length, 6), buffer + 6, 0);
    std::memcpy(destination, buffer, 6);
    return true;
}
