// libldv_sim.so: the simulated analyzer and channel behind the driver entry points, in
// process. Built twice: as the analyzer interface (libldv.so) and as the VNI library
// (libldv_vni.so). Configuration by environment variables, read when the device opens:
//   LDV_SIM_NETWORK      network file (default: the built-in demo network)
//   LDV_SIM_SEED         random seed (default 1)
//   LDV_SIM_RATE         traffic scale (default 1)
//   LDV_SIM_PERSONALITY  analyzer (default) | vni | wrong-version | not-vni
//   LDV_SIM_OPEN         0: the interface cannot be opened
#include "core/link/ldv_api.h"

#include "sim/channel/channel.h"
#include "sim/channel/lon_frame.h"
#include "sim/device/recorder.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#define LDV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace kuvsim;

enum class Personality { Analyzer, Vni, WrongVersion, NotVni };

constexpr LdvHandle kHandle = 1;
constexpr uint64_t kMsPerDay = 86400000ull;

// Message codes of the packet records.
constexpr uint8_t kCodeGoodWithCrc = 0x1A;
constexpr uint8_t kCodeTooShort = 0x30;
constexpr uint8_t kCodeCrcError = 0x55;

std::string Env(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

uint64_t NowUs(std::chrono::steady_clock::time_point origin)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin).count());
}

uint64_t TimeOfDayMs()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return ((static_cast<uint64_t>(local.tm_hour) * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
           static_cast<uint64_t>(ms);
}

void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

class CSimDriver {
public:
    ~CSimDriver()
    {
        // Unloaded while still open: stop the channel thread.
        while (m_opens > 0)
            Close();
    }

    bool Open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_channel) {
            ++m_opens;
            return true;
        }
        if (Env("LDV_SIM_OPEN", "1") == "0")
            return false;
#ifdef LDV_SIM_VNI
        m_personality = Personality::Analyzer;
#else
        const std::string p = Env("LDV_SIM_PERSONALITY", "analyzer");
        m_personality = p == "vni"             ? Personality::Vni
                        : p == "wrong-version" ? Personality::WrongVersion
                        : p == "not-vni"       ? Personality::NotVni
                                               : Personality::Analyzer;
#endif
        ChannelOptions options;
        options.networkFile = Env("LDV_SIM_NETWORK", "");
        options.seed = std::strtoull(Env("LDV_SIM_SEED", "1").c_str(), nullptr, 10);
        options.trafficScale = std::strtod(Env("LDV_SIM_RATE", "1").c_str(), nullptr);
        std::string error;
        m_channel = CreateSimChannel(options, error);
        if (!m_channel)
            return false;
        // The driver's recorder counts in milliseconds.
        m_recorder = std::make_unique<CRecorder>(1, 1);
        m_channel->SetFrameSink([this](const ChannelFrame& frame) { m_recorder->OnFrame(frame); });
        m_origin = std::chrono::steady_clock::now();
        m_opens = 1;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Close()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_channel || --m_opens > 0)
            return;
        m_stop = true;
        guard.unlock();
        if (m_thread.joinable())
            m_thread.join();
        guard.lock();
        if (m_pendingRead)
            ldv_request_cancel(m_pendingRead);
        m_pendingRead = nullptr;
        m_held.clear();
        m_recorder.reset();
        m_channel.reset();
    }

    int32_t Read(void* msg, uint16_t length, LdvRequest* request)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_channel)
            return LDV_NOT_OPEN;
        m_channel->RunUntil(NowUs(m_origin));
        if (auto message = NextMessage()) {
            if (message->size() > length)
                return LDV_BUFFER_TOO_SMALL;
            std::memcpy(msg, message->data(), message->size());
            return LDV_OK;
        }
        ldv_request_begin(request);
        m_pendingRead = request;
        m_pendingBuffer = msg;
        m_pendingLength = length;
        return LDV_NO_MSG_AVAIL;
    }

    int32_t Write(const void* msg, uint16_t length)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_channel)
            return LDV_NOT_OPEN;
        const auto* bytes = static_cast<const uint8_t*>(msg);
        if (length < 2 || static_cast<size_t>(bytes[1]) + 2 != length)
            return LDV_DEVICE_ERR;
        std::vector<uint8_t> message(bytes, bytes + length);
        if (InterceptInterfaceQuery(message))
            return LDV_OK;
        return m_channel->HostSend(message) ? LDV_OK : LDV_DEVICE_ERR;
    }

    int32_t IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                      uint32_t* returned)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (returned)
            *returned = 0;
        if (!m_channel)
            return LDV_NOT_OPEN;
        const uint64_t now = NowUs(m_origin);
        m_channel->RunUntil(now);
        auto* o = static_cast<uint8_t*>(out);
        const auto* i = static_cast<const uint8_t*>(in);
        auto give = [&](uint32_t n) {
            if (returned)
                *returned = n;
            return LDV_OK;
        };

        switch (code) {
        case IOCTL_KUV_GET_VERSION:
            if (m_personality == Personality::Vni || m_personality == Personality::NotVni)
                return LDV_NOT_SUPPORTED;
            if (outLength < 4)
                return LDV_BUFFER_TOO_SMALL;
            PutLe16(o, 2);
            PutLe16(o + 2, m_personality == Personality::WrongVersion ? 1 : 0);
            return give(4);

        case IOCTL_KUV_GET_STATUS: {
            if (!AnalyzerFunctions())
                return LDV_NOT_SUPPORTED;
            if (outLength < 16)
                return LDV_BUFFER_TOO_SMALL;
            const auto block = m_recorder->StatusBlock(now);  // big-endian serial form
            o[0] = block[0];
            o[1] = block[1];
            o[2] = block[2];
            o[3] = block[3];
            for (int w = 0; w < 4; ++w)
                PutLe16(o + 4 + 2 * w, static_cast<uint16_t>(block[4 + 2 * w] << 8 | block[5 + 2 * w]));
            const uint32_t time = static_cast<uint32_t>(block[12]) << 24 | static_cast<uint32_t>(block[13]) << 16 |
                                  static_cast<uint32_t>(block[14]) << 8 | block[15];
            PutLe32(o + 12, time);
            return give(16);
        }

        case IOCTL_KUV_READ_PACKET: {
            if (!AnalyzerFunctions())
                return LDV_NOT_SUPPORTED;
            auto record = m_recorder->Fetch();
            if (!record)
                return give(0);
            std::vector<uint8_t> driverRecord = DriverRecord(*record);
            if (driverRecord.size() > outLength)
                return LDV_BUFFER_TOO_SMALL;
            std::memcpy(o, driverRecord.data(), driverRecord.size());
            return give(static_cast<uint32_t>(driverRecord.size()));
        }

        case IOCTL_KUV_RECORD: {
            if (!AnalyzerFunctions())
                return LDV_NOT_SUPPORTED;
            if (!i || inLength < 16)
                return LDV_DEVICE_ERR;
            bool zero = true;
            for (uint32_t k = 0; k < 16; ++k)
                zero = zero && i[k] == 0;
            if (zero) {
                m_recorder->Stop();
                return LDV_OK;
            }
            const uint32_t occurrences = Le32(i + 7);
            const uint32_t postTrigger = Le32(i + 11);
            const uint8_t mode = i[15] ? 1 : 0;
            m_recorder->Start(mode, static_cast<uint16_t>(std::min<uint32_t>(occurrences, 0xFFFF)),
                              static_cast<uint16_t>(std::min<uint32_t>(postTrigger, 0xFFFF)), TimeOfDayMs(), now);
            return LDV_OK;
        }

        case IOCTL_KUV_COMMAND: {
            if (!AnalyzerFunctions())
                return LDV_NOT_SUPPORTED;
            if (!i || inLength == 0) {
                m_recorder->ApplyFilterCommand({});
                return LDV_OK;
            }
            return ApplyCommand(i, inLength) ? LDV_OK : LDV_DEVICE_ERR;
        }

        default: return LDV_NOT_SUPPORTED;
        }
    }

private:
    bool AnalyzerFunctions() const
    {
        return m_personality == Personality::Analyzer || m_personality == Personality::WrongVersion;
    }

    // A filter command as the serial analyzer takes it: A1, length field, data.
    bool ApplyCommand(const uint8_t* bytes, uint32_t count)
    {
        if (bytes[0] != 0xA1 || count < 2)
            return false;
        size_t length = bytes[1];
        size_t offset = 2;
        if (length & 0x80) {
            if (count < 3)
                return false;
            length = (length & 0x7F) << 8 | bytes[2];
            offset = 3;
        }
        if (offset + length > count)
            return false;
        return m_recorder->ApplyFilterCommand(std::vector<uint8_t>(bytes + offset, bytes + offset + length));
    }

    // Serial record (6-byte tick time, marks, frame, flags) to the driver form with the
    // frame's CRC and a message code.
    static std::vector<uint8_t> DriverRecord(const std::vector<uint8_t>& serial)
    {
        if (serial.size() < 8)
            return {};
        uint64_t ticks = 0;
        for (int k = 0; k < 6; ++k)
            ticks = ticks << 8 | serial[k];
        const uint8_t marks = serial[6];
        const uint8_t flags = serial.back();
        std::vector<uint8_t> frame(serial.begin() + 7, serial.end() - 1);

        uint8_t code = kCodeGoodWithCrc;
        if (flags & kFlagTooShort)
            code = kCodeTooShort;
        else if (flags & kFlagBadFrame)
            code = kCodeCrcError;
        if (code != kCodeTooShort) {
            uint16_t crc = LonCrc16(frame);
            if (code == kCodeCrcError)
                crc ^= 0x5A5A;
            frame.push_back(static_cast<uint8_t>(crc >> 8));
            frame.push_back(static_cast<uint8_t>(crc));
        }
        if (frame.size() > 255)
            frame.resize(255);

        std::vector<uint8_t> out(6);
        out[0] = 6;
        PutLe32(out.data() + 1, static_cast<uint32_t>(ticks % kMsPerDay));
        out[5] = static_cast<uint8_t>(((marks & kMarkSeparator) ? 0x40 : 0) | ((marks & kMarkTrigger) ? 0x80 : 0));
        out.push_back(code);
        out.push_back(static_cast<uint8_t>(frame.size()));
        out.insert(out.end(), frame.begin(), frame.end());
        return out;
    }

    // The local request 7D 01 01 that tells the kind of interface, for the personalities
    // without analyzer functions.
    bool InterceptInterfaceQuery(const std::vector<uint8_t>& message)
    {
        if (AnalyzerFunctions() || message.size() < 19 || message[0] != 0x22 || message[16] != 0x7D)
            return false;
        std::vector<uint8_t> response(16, 0);
        const std::vector<uint8_t> data = m_personality == Personality::Vni
                                              ? std::vector<uint8_t>{0x3D, 0x02, 0x03, 0x00, 0x00, 0x00}
                                              : std::vector<uint8_t>{0x3D, 0x01, 0x00, 0x00, 0x00, 0x00};
        response[0] = 0x26;
        response[1] = static_cast<uint8_t>(14 + data.size());
        response[2] = static_cast<uint8_t>(message[2] & 0x7F);
        response[3] = 0x01;
        response[4] = static_cast<uint8_t>(data.size());
        response.insert(response.end(), data.begin(), data.end());
        m_held.push_back(std::move(response));
        return true;
    }

    std::optional<std::vector<uint8_t>> NextMessage()
    {
        if (!m_held.empty()) {
            auto m = std::move(m_held.front());
            m_held.pop_front();
            return m;
        }
        return m_channel->HostReceive();
    }

    void Run()
    {
        while (true) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_stop)
                    return;
                m_channel->RunUntil(NowUs(m_origin));
                if (m_pendingRead) {
                    if (auto message = NextMessage()) {
                        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(message->size(), m_pendingLength));
                        if (!ldv_request_complete_copy(m_pendingRead, LDV_OK, m_pendingBuffer, message->data(), n))
                            m_held.push_front(std::move(*message));  // cancelled: keep it for the next read
                        m_pendingRead = nullptr;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::mutex m_lock;
    std::unique_ptr<CSimChannel> m_channel;
    std::unique_ptr<CRecorder> m_recorder;
    std::chrono::steady_clock::time_point m_origin;
    Personality m_personality = Personality::Analyzer;
    int m_opens = 0;
    bool m_stop = false;
    std::thread m_thread;
    std::deque<std::vector<uint8_t>> m_held;
    LdvRequest* m_pendingRead = nullptr;
    void* m_pendingBuffer = nullptr;
    uint16_t m_pendingLength = 0;
};

CSimDriver& Driver()
{
    static CSimDriver driver;
    return driver;
}

}  // namespace

LDV_EXPORT LdvHandle ldv_open_overlapped(const char* device_name)
{
    if (!device_name)
        return 0;
    return Driver().Open() ? kHandle : 0;
}

LDV_EXPORT int32_t ldv_close(LdvHandle handle)
{
    if (handle != kHandle)
        return LDV_INVALID_HANDLE;
    Driver().Close();
    return LDV_OK;
}

LDV_EXPORT int32_t ldv_read_overlapped(LdvHandle handle, void* msg, uint16_t length, LdvRequest* request)
{
    if (handle != kHandle || !msg || !request)
        return LDV_INVALID_HANDLE;
    return Driver().Read(msg, length, request);
}

LDV_EXPORT int32_t ldv_write_overlapped(LdvHandle handle, const void* msg, uint16_t length, LdvRequest*)
{
    if (handle != kHandle || !msg)
        return LDV_INVALID_HANDLE;
    return Driver().Write(msg, length);
}

LDV_EXPORT int32_t ldv_io_control(LdvHandle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
                                  uint32_t out_length, uint32_t* returned, LdvRequest*)
{
    if (handle != kHandle)
        return LDV_INVALID_HANDLE;
    return Driver().IoControl(code, in, in_length, out, out_length, returned);
}
