#include "core/link/driver_link.h"

#include "core/base/clock.h"
#include "core/packet/lon_packet.h"
#include "core/packet/nm_codes.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsWaitStatus(int32_t status)
{
    return status == LDV_QUEUED || status == LDV_NO_MSG_AVAIL || status == LDV_PENDING;
}

}  // namespace

CDriverLink::CDriverLink(CClock& clock) : CAnalyzerLink(clock)
{
    m_deviceKind = EDeviceKind::Driver;
    m_readRequest = std::make_unique<LdvRequest>();
    ldv_request_init(m_readRequest.get());
    ldv_request_init(&m_writeRequest);
}

CDriverLink::~CDriverLink()
{
    // After ldv_close the library no longer touches the requests, so they can go; the
    // library itself stays loaded (a thread of it may still be on its way out).
    CloseHandle();
    m_library.Unload();
    ldv_request_destroy(m_readRequest.get());
    ldv_request_destroy(&m_writeRequest);
}

void CDriverLink::RetireReadRequest()
{
    ldv_request_cancel(m_readRequest.get());
    m_retiredReads.push_back(std::move(m_readRequest));
    m_readRequest = std::make_unique<LdvRequest>();
    ldv_request_init(m_readRequest.get());
}

void CDriverLink::CloseHandle()
{
    // Every request the library holds is given up first: a completion that comes later
    // finds it no longer pending and writes nothing.
    for (LdvRequest* request : {m_readRequest.get(), &m_writeRequest}) {
        ldv_request_cancel(request);
        ldv_request_reset(request);
    }
    if (m_handle != 0 && m_library.close)
        m_library.close(m_handle);
    m_handle = 0;
    for (auto& request : m_retiredReads)
        ldv_request_destroy(request.get());
    m_retiredReads.clear();
}

bool CDriverLink::Fail(const std::string& reason)
{
    m_connected = false;
    m_reasonText = reason;
    return false;
}

int32_t CDriverLink::IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                               uint32_t* returned)
{
    uint32_t count = 0;
    const int32_t status = m_library.ioControl(m_handle, code, in, inLength, out, outLength, &count, nullptr);
    if (returned)
        *returned = std::min(count, outLength);
    return status;
}

int CDriverLink::CheckVersion()
{
    if (!m_library.ioControl)
        return 1;
    uint8_t version[4] = {};
    uint32_t returned = 0;
    if (IoControl(IOCTL_KUV_GET_VERSION, nullptr, 0, version, sizeof version, &returned) != LDV_OK)
        return 1;
    if (returned == 4 && Le16(version) == 2 && Le16(version + 2) == 0)
        return 0;
    return 2;
}

void CDriverLink::Reopen()
{
    CloseHandle();
    Initialize();
}

bool CDriverLink::Open()
{
    m_reasonText.clear();
    if (!m_library.Load(kLibraryName))
        return Fail(std::string("Driver (") + kLibraryName + ") not found.");

    char name[256] = {};
    std::strncpy(name, m_deviceName.c_str(), sizeof name - 1);
    m_handle = m_library.open(name);
    if (m_handle == 0)
        return Fail("Cannot open the network interface.");

    switch (CheckVersion()) {
    case 0: break;
    case 2: return Fail("Wrong driver version.");
    default: {
        // No analyzer functions: only a VNI interface will do.
        uint8_t reply[64] = {kNmEscape, 0x01, 0x01};  // product query
        const auto& query = GetLocalRequest();
        const uint16_t n = query ? query(reply, 3, sizeof reply) : 0;
        if (n < 3 || reply[0] == kNmEscapeFailure || reply[1] != 2 || reply[2] != 3)
            return Fail("It is not a VNI interface.");

        CloseHandle();
        if (!m_library.Load(kVniLibraryName))
            return Fail(std::string("Driver (") + kVniLibraryName + ") not found.");
        m_handle = m_library.open(name);
        if (m_handle == 0)
            return Fail("Cannot open the network interface.");
        switch (CheckVersion()) {
        case 0: break;
        case 2: return Fail(std::string("Wrong ") + kVniLibraryName + " version.");
        default: return Fail(std::string(kVniLibraryName) + " not found.");
        }
    }
    }
    m_connected = true;
    return true;
}

std::string CDriverLink::Identify()
{
    std::string text = "Network adapter " + m_deviceName;
    if (!m_reasonText.empty())
        text += "\r\n" + m_reasonText;
    return text;
}

bool CDriverLink::StatusNeedsExchange() const
{
    const uint32_t now = m_clock.TickMs();
    return m_library.ioControl && !(m_lastStatusTime != 0 && now - m_lastStatusTime <= kStatusCacheMs);
}

bool CDriverLink::GetStatus(bool force)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint32_t now = m_clock.TickMs();
    if (!force && m_lastStatusTime != 0 && now - m_lastStatusTime <= kStatusCacheMs)
        return true;
    if (!m_library.ioControl)
        return false;
    uint8_t out[16] = {};
    uint32_t returned = 0;
    const int32_t result = IoControl(IOCTL_KUV_GET_STATUS, nullptr, 0, out, sizeof out, &returned);
    if (result != LDV_OK || returned < 16) {
        // The serial link loses its line on the same fault: the analyzer cannot be trusted.
        m_lastStatusTime = 0;
        m_connected = false;
        Failed(result != LDV_OK ? "the status request failed (driver status " + std::to_string(result) + ")"
                                : "the status request returned " + std::to_string(returned) + " bytes (16 expected)");
        return false;
    }
    m_status.recording = out[0];
    m_status.filters = out[1];
    m_status.status2 = out[2];
    m_status.status3 = out[3];
    m_status.packetsInBuffer = Le16(out + 4);
    m_status.packetsToTrigger = Le16(out + 6);
    m_status.packetCounter = Le16(out + 8);
    m_status.spare = Le16(out + 10);
    m_status.analyzerTime = Le32(out + 12);
    m_lastStatusTime = now ? now : 1;
    return true;
}

size_t CDriverLink::FetchPacket(uint8_t* buffer, size_t maxLength)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_library.ioControl || !buffer)
        return 0;
    uint32_t returned = 0;
    const uint32_t capacity = static_cast<uint32_t>(std::min<size_t>(maxLength, 0xFFFF));
    const int32_t result = IoControl(IOCTL_KUV_READ_PACKET, nullptr, 0, buffer, capacity, &returned);
    if (result != LDV_OK || returned == 0) {
        // Only packets the status block shows waiting are fetched: a missing one is a fault.
        m_connected = false;
        Failed(result != LDV_OK ? "the packet fetch failed (driver status " + std::to_string(result) + ")"
                                : "the packet fetch returned no record");
        return 0;
    }
    return returned;
}

std::vector<uint8_t> CDriverLink::BuildImage(const uint8_t* record, size_t length)
{
    if (!record || length < 6)
        return {};
    const size_t h = record[0];
    if (h < 6 || h + 2 > length)
        return {};
    const uint8_t code = record[h];
    const size_t n = record[h + 1];
    if (h + 2 + n > length)
        return {};

    uint32_t t = Le32(record + 1);
    const uint32_t millisecond = t % 1000;
    t /= 1000;
    const uint32_t second = t % 60;
    t /= 60;
    const uint32_t minute = t % 60;
    t /= 60;
    const uint32_t hour = t % 24;

    const uint8_t extra = record[5] & 0x3F;
    const uint8_t marks = static_cast<uint8_t>(((record[5] >> 6) & 1) | (((record[5] >> 7) & 1) << 1));
    const uint8_t trailing = code == 0x12 ? 0 : 2;
    uint8_t flags = 0x26;
    if (code == 0x12 || code == 0x1A)
        flags = 0x24;
    else if (code == 0x30 || code == 0x35)
        flags = 0x27;

    const size_t total = n + 12;
    std::vector<uint8_t> image;
    image.reserve(total);
    image.push_back(static_cast<uint8_t>(total >> 8));
    image.push_back(static_cast<uint8_t>(total));
    image.push_back(static_cast<uint8_t>(hour));
    image.push_back(static_cast<uint8_t>(minute));
    image.push_back(static_cast<uint8_t>(second));
    image.push_back(static_cast<uint8_t>(millisecond / 10));
    image.push_back(static_cast<uint8_t>(((millisecond % 10) << 4) | marks));
    image.insert(image.end(), record + h + 2, record + h + 2 + n);
    image.push_back(0);
    image.push_back(0);
    image.push_back(trailing);
    image.push_back(extra);
    image.push_back(flags);
    return image;
}

std::unique_ptr<CLON_Packet> CDriverLink::CreatePacket(int32_t number, const uint8_t* record, size_t length)
{
    const std::vector<uint8_t> image = BuildImage(record, length);
    if (image.empty())
        return nullptr;
    auto packet = std::make_unique<CLON_Packet>();
    if (!packet->SetImage(number, image.data(), image.size()))
        return nullptr;
    packet->TakeTimeAndMarksFromImage();
    return packet;
}

void CDriverLink::BuildStartBlock(uint32_t occurrences, uint32_t postTrigger, uint8_t mode, uint8_t block[16])
{
    static const uint8_t kHead[7] = {0x10, 0x27, 0x00, 0x01, 0x0A, 0x00, 0x01};
    std::memcpy(block, kHead, sizeof kHead);
    PutLe32(block + 7, occurrences);
    PutLe32(block + 11, postTrigger);
    block[15] = mode;
}

bool CDriverLink::Start(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (CheckVersion() != 0)
        return false;
    uint8_t block[16];
    BuildStartBlock(occurrences, postTrigger, mode, block);
    return IoControl(IOCTL_KUV_RECORD, block, sizeof block, nullptr, 0, nullptr) == LDV_OK;
}

bool CDriverLink::StopRecording()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_library.ioControl) {
        uint8_t block[16] = {};
        IoControl(IOCTL_KUV_RECORD, block, sizeof block, nullptr, 0, nullptr);
    }
    m_status.recording = 0;
    return true;
}

size_t CDriverLink::Exchange(uint8_t* buffer, size_t length)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_library.ioControl)
        return 0;
    const uint32_t inLength = buffer ? static_cast<uint32_t>(std::min<size_t>(length, 0xFFFF)) : 0;
    // No reply is read: success is reported as one byte so that callers can test it.
    return IoControl(IOCTL_KUV_COMMAND, buffer, inLength, nullptr, 0, nullptr) == LDV_OK ? 1 : 0;
}

bool CDriverLink::ClearFilters()
{
    if (Exchange(nullptr, 0) == 0)
        return false;
    m_status.filters = 0;  // until the next status says otherwise
    return true;
}

bool CDriverLink::SendNetMessage(const uint8_t* message, size_t capacity)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!message || capacity < 2 || !m_library.write)
        return false;
    const size_t length = static_cast<size_t>(message[1]) + 2;
    if (length > capacity)
        return false;
    const int32_t status = m_library.write(m_handle, message, static_cast<uint16_t>(length), &m_writeRequest);
    return status == LDV_OK || status == LDV_PENDING;
}

int CDriverLink::ReceiveNetMessage(uint8_t* buffer, size_t capacity, uint32_t timeoutMs)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!buffer || capacity < 255 || !m_library.read)
        return 0;

    std::memset(buffer, 0, 4);
    const uint32_t start = m_clock.TickMs();
    int32_t status = m_library.read(m_handle, buffer, 255, m_readRequest.get());
    // A driver that reports success without a message is polled, but not beyond the
    // caller's time-out.
    while (status == LDV_OK && buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 0 && buffer[3] == 0) {
        if (m_clock.TickMs() - start >= timeoutMs)
            return 0;
        m_clock.SleepMs(kPollIntervalMs);
        status = m_library.read(m_handle, buffer, 255, m_readRequest.get());
    }
    const size_t messageLength = status == LDV_OK ? static_cast<size_t>(buffer[1]) + 2 : 0;

    if (IsWaitStatus(status) || messageLength == 2) {
        const uint32_t elapsed = m_clock.TickMs() - start;
        const uint32_t left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
        if (!ldv_request_wait(m_readRequest.get(), left)) {
            RetireReadRequest();
            return 0;
        }
        ldv_request_result(m_readRequest.get(), &status, nullptr);
        ldv_request_reset(m_readRequest.get());
    } else if (status != LDV_OK) {
        return 0;
    }
    return status == LDV_OK ? 255 : 0;
}

size_t CDriverLink::TransferFrame(const uint8_t*, uint8_t*, size_t)
{
    return 1;
}
