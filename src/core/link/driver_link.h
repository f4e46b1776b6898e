#pragma once
// CDriverLink: the analyzer reached as a LonWorks network interface through a driver
// library. Analyzer functions are device control requests; network messages for the
// analyzer's node are asynchronous reads and writes.

#include "core/link/analyzer_link.h"
#include "core/link/ldv_library.h"

#include <memory>
#include <string>
#include <vector>

class CDriverLink : public CAnalyzerLink {
public:
    static constexpr uint32_t kStatusCacheMs = 800;
    static constexpr uint32_t kPollIntervalMs = 10;
    static constexpr const char* kLibraryName = "libldv.so";
    static constexpr const char* kVniLibraryName = "libldv_vni.so";

    explicit CDriverLink(CClock& clock);
    ~CDriverLink() override;

    void SetDeviceName(const std::string& name) { m_deviceName = name; }
    const std::string& GetDeviceName() const { return m_deviceName; }
    const std::string& GetReasonText() const { return m_reasonText; }
    const CLdvLibrary& GetLibrary() const { return m_library; }
    LdvHandle GetHandle() const { return m_handle; }

    // 0 when the interface answers version 2.0; 1 when the request fails; 2 otherwise.
    int CheckVersion();

    // The frame image of a driver packet record; empty when the record is malformed.
    static std::vector<uint8_t> BuildImage(const uint8_t* record, size_t length);
    // The 16-byte start block of IOCTL_KUV_RECORD.
    static void BuildStartBlock(uint32_t occurrences, uint32_t postTrigger, uint8_t mode, uint8_t block[16]);

    // --- CAnalyzerLink ---------------------------------------------------------------
    std::unique_ptr<CLON_Packet> CreatePacket(int32_t number, const uint8_t* record, size_t length) override;
    size_t Exchange(uint8_t* buffer, size_t length) override;
    bool ClearFilters() override;
    bool SendNetMessage(const uint8_t* message, size_t capacity) override;
    size_t FetchPacket(uint8_t* buffer, size_t maxLength) override;
    int ReceiveNetMessage(uint8_t* buffer, size_t capacity, uint32_t timeoutMs) override;
    size_t TransferFrame(const uint8_t* outgoing, uint8_t* reply, size_t maxReply) override;
    bool GetStatus(bool force) override;
    bool StatusNeedsExchange() const override;
    bool StopRecording() override;
    std::string Identify() override;
    bool Open() override;
    // Closes the interface and opens it again (Reconnect).
    void Reopen() override;
    bool Start(uint16_t occurrences, uint16_t postTrigger, uint8_t mode, int64_t startTime) override;

private:
    bool Fail(const std::string& reason);
    void CloseHandle();
    int32_t IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                      uint32_t* returned);

    // A read given up on is never used again: a library that completes it late (its old
    // buffer long gone) finds it cancelled and copies nothing. The next read gets a new one.
    void RetireReadRequest();

    std::string m_deviceName;
    std::unique_ptr<LdvRequest> m_readRequest;
    LdvRequest m_writeRequest;
    // Cancelled reads, kept until the library is closed.
    std::vector<std::unique_ptr<LdvRequest>> m_retiredReads;
    LdvHandle m_handle = 0;
    std::string m_reasonText;
    CLdvLibrary m_library;
};
