// Captures to pcap and back: frames and times survive, bad packets are skipped and
// counted, and hostile CN/IP input is refused with its reason.
#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/interchange/cnip_frame.h"
#include "core/interchange/pcap_interchange.h"
#include "core/interchange/pcap_loader.h"
#include "tests/core/interchange/lon_frames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

using lon_frames::FrameBytes;
using lon_frames::MakePacket;

// Local time of a zone east of UTC with summer time, without tzdata.
class CZone {
public:
    explicit CZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~CZone()
    {
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

class PcapInterchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir =
            std::filesystem::temp_directory_path() / ("quintar_pcap_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    static int64_t LocalTime(int year, int month, int day, int hour, int minute, int second)
    {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        return static_cast<int64_t>(mktime(&t));
    }

    // Time stamps of the records of a pcap file.
    static std::vector<std::pair<int64_t, int64_t>> TimeStamps(const std::string& path)
    {
        std::vector<std::pair<int64_t, int64_t>> stamps;
        std::string error;
        const pcap_loader::SPcapFunctions* pcap = pcap_loader::Pcap(error);
        if (!pcap) {
            ADD_FAILURE() << error;
            return stamps;
        }
        char errbuf[PCAP_ERRBUF_SIZE];
        pcap_t* p = pcap->open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, errbuf);
        if (!p)
            return stamps;
        struct pcap_pkthdr* h;
        const u_char* d;
        while (pcap->next_ex(p, &h, &d) == 1)
            stamps.emplace_back(h->ts.tv_sec, h->ts.tv_usec);
        pcap->close(p);
        return stamps;
    }

    CZone m_zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
    std::filesystem::path m_dir;
    CAppContext m_context;
};

TEST_F(PcapInterchange, RoundTripKeepsEveryGoodFrameAndTime)
{
    CKuvDoc doc(m_context);
    auto& list = doc.GetPacketList();
    lon_frames::AddAllForms(list);
    // a bad packet, a frame with two CRC bytes that are not data, and midnight passing
    list.AddTail(MakePacket(FrameBytes("00 00 01 85 00 03 80 01"), 20, 23, 59, 58, 0, 0x02));
    list.AddTail(MakePacket(FrameBytes("00 00 01 85 00 03 80 01 12 34 C0 DE"), 21, 23, 59, 59, 900, 0x24, 2));
    list.AddTail(MakePacket(FrameBytes("00 00 01 85 00 03 80 01 56 78"), 22, 0, 0, 0, 100));
    const int64_t start = LocalTime(2026, 7, 14, 9, 59, 30);  // summer time
    doc.SetRecordingStartTime(start);

    const std::string pcapPath = Path("out.pcap");
    SPcapExportSummary summary;
    std::string error;
    ASSERT_TRUE(ExportPcap(doc, pcapPath, summary, error)) << error;
    EXPECT_EQ(summary.written, lon_frames::AllForms().size() + 2);
    EXPECT_EQ(summary.badSkipped, 1u);
    EXPECT_TRUE(summary.dated);

    const auto stamps = TimeStamps(pcapPath);
    ASSERT_EQ(stamps.size(), summary.written);
    EXPECT_EQ(stamps[0].first, LocalTime(2026, 7, 14, 10, 0, 0));
    EXPECT_EQ(stamps[1].second, 250000);
    // 23:59:59.900 on the recording date, then 00:00:00.100 the day after
    const auto& late = stamps[stamps.size() - 2];
    const auto& early = stamps.back();
    EXPECT_EQ(late.first, LocalTime(2026, 7, 14, 23, 59, 59));
    EXPECT_EQ((early.first - late.first) * 1000000 + early.second - late.second, 200000);

    SPcapImport import;
    ASSERT_TRUE(ReadPcapFile(pcapPath, import, error)) << error;
    EXPECT_EQ(import.frames, summary.written);
    EXPECT_EQ(import.notCnip + import.malformed + import.notData, 0u);
    EXPECT_EQ(import.recordingStart, stamps[0].first);

    CKuvDoc back(m_context);
    ApplyPcapImport(import, back);
    // through the capture file as well: kuv -> pcap -> kuv
    CKuvDoc reloaded(m_context);
    const std::vector<uint8_t> bytes = back.SaveBytes();
    ASSERT_TRUE(reloaded.LoadBytes(bytes.data(), bytes.size(), error)) << error;
    ASSERT_EQ(reloaded.GetPacketList().GetCount(), summary.written);
    EXPECT_EQ(reloaded.GetRecordingStartTime(), stamps[0].first);

    size_t i = 0;
    for (const auto& original : list) {
        if (original->IsBad())
            continue;
        const CLON_Packet* copy = reloaded.GetPacketList().GetAt(i++);
        ASSERT_NE(copy, nullptr);
        const int length = original->GetFrameLength() - original->GetTrailingCount();
        ASSERT_EQ(copy->GetFrameLength(), length);
        EXPECT_EQ(0, std::memcmp(copy->GetFrame(), original->GetFrame(), static_cast<size_t>(length)));
        EXPECT_EQ(copy->GetTimeText(), original->GetTimeText());
        EXPECT_FALSE(copy->IsBad());
        EXPECT_EQ(copy->GetTransactionText(), original->GetTransactionText());
    }
    EXPECT_GT(reloaded.GetDomainList().GetCount(), 0);
}

TEST_F(PcapInterchange, CaptureWithoutStartTimeIsUndatedBothWays)
{
    CmyList<CLON_Packet> list;
    list.AddTail(MakePacket(FrameBytes("00 00 01 85 00 03 80 01 12 34"), 1, 13, 14, 15, 678));
    const std::string pcapPath = Path("undated.pcap");
    SPcapExportSummary summary;
    std::string error;
    ASSERT_TRUE(ExportPcap(list, std::nullopt, pcapPath, summary, error)) << error;
    EXPECT_FALSE(summary.dated);
    const auto stamps = TimeStamps(pcapPath);
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_EQ(stamps[0].first, 13 * 3600 + 14 * 60 + 15);
    EXPECT_EQ(stamps[0].second, 678000);

    SPcapImport import;
    ASSERT_TRUE(ReadPcapFile(pcapPath, import, error)) << error;
    EXPECT_TRUE(import.undated);
    EXPECT_FALSE(import.recordingStart.has_value());
    ASSERT_EQ(import.packets.size(), 1u);
    EXPECT_EQ(import.packets[0]->GetTimeText(), "13:14:15.678");
}

TEST_F(PcapInterchange, FilesThatAreNotCapturesFailWithTheirName)
{
    std::string error;
    SPcapImport import;
    EXPECT_FALSE(ReadPcapFile(Path("missing.pcap"), import, error));
    EXPECT_NE(error.find("missing.pcap"), std::string::npos);

    const std::string text = Path("text.pcap");
    std::ofstream(text) << "this is not a capture file\n";
    EXPECT_FALSE(ReadPcapFile(text, import, error));
    EXPECT_NE(error.find("text.pcap"), std::string::npos);

    // a good file cut inside its last record
    CmyList<CLON_Packet> list;
    lon_frames::AddAllForms(list);
    const std::string good = Path("good.pcap");
    SPcapExportSummary summary;
    ASSERT_TRUE(ExportPcap(list, std::nullopt, good, summary, error));
    std::filesystem::resize_file(good, std::filesystem::file_size(good) - 5);
    EXPECT_FALSE(ReadPcapFile(good, import, error));

    // a link type that carries no IP
    const pcap_loader::SPcapFunctions* pcap = pcap_loader::Pcap(error);
    ASSERT_NE(pcap, nullptr) << error;
    pcap_t* dead = pcap->open_dead(DLT_IEEE802_11, 65535);
    const std::string wifi = Path("wifi.pcap");
    FILE* file = std::fopen(wifi.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    pcap_dumper_t* d = pcap->dump_fopen(dead, file);
    ASSERT_NE(d, nullptr);
    pcap->dump_close(d);
    pcap->close(dead);
    EXPECT_FALSE(ReadPcapFile(wifi, import, error));
    EXPECT_NE(error.find("link type"), std::string::npos);
}

TEST_F(PcapInterchange, ExportToAnUnwritablePathFails)
{
    CmyList<CLON_Packet> list;
    SPcapExportSummary summary;
    std::string error;
    EXPECT_FALSE(ExportPcap(list, std::nullopt, Path("no/such/dir/out.pcap"), summary, error));
    EXPECT_FALSE(error.empty());
}

// A library that is missing, or that lacks one of the functions, gives the load error and
// leaves no function set; it must never be half loaded.
TEST(PcapLoader, LibraryThatCannotServeFailsWithItsReason)
{
    const struct {
        const char* library;
        const char* reason;
    } cases[] = {
        {"libpcap-quintar-missing.so.0", "libpcap-quintar-missing.so.0"},
        {"libc.so.6", "pcap_open_dead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        pcap_loader::SPcapFunctions functions;
        functions.close = [](pcap_t*) {};  // set beforehand, must come back cleared
        std::string error;
        EXPECT_FALSE(pcap_loader::LoadPcapFunctions(c.library, functions, error));
        EXPECT_EQ(error.rfind("libpcap cannot be loaded: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(functions.close, nullptr);
        EXPECT_EQ(functions.open_dead, nullptr);
    }
}

TEST_F(PcapInterchange, ImportKeepsTheNewest10000)
{
    const std::vector<uint8_t> frame = FrameBytes("00 00 01 85 00 03 80 01 12 34");
    const std::vector<uint8_t> packet = cnip::BuildEthernetPacket(frame.data(), frame.size(), 1, 0);
    SPcapImport import;
    for (int i = 0; i < 10005; ++i)
        AddCapturedPacket(import, cnip::kLinkEthernet, packet.data(), packet.size(), 1'800'000'000 + i, 0);
    EXPECT_EQ(import.packets.size(), CKuvDoc::kMaxPackets);
    EXPECT_EQ(import.dropped, 5u);
    EXPECT_EQ(import.packets.front()->GetNumber(), 6);
    EXPECT_EQ(import.packets.back()->GetNumber(), 5);  // numbers run modulo 10000
}

// ---- CN/IP parsing of hostile input ------------------------------------------------------------

std::vector<uint8_t> GoodPacket()
{
    const std::vector<uint8_t> frame = FrameBytes("00 05 01 86 07 2A 15 81 02 00 64");
    return cnip::BuildEthernetPacket(frame.data(), frame.size(), 7, 1234);
}

constexpr size_t kIp = 14, kUdp = 34, kCnip = 42;

TEST(CnipParse, GoodPacketYieldsItsFrame)
{
    const std::vector<uint8_t> p = GoodPacket();
    const cnip::SParsed r = cnip::ParseLinkPacket(cnip::kLinkEthernet, p.data(), p.size());
    ASSERT_EQ(r.result, cnip::EParse::kFrame);
    EXPECT_EQ(r.frameLength, 11u);
    EXPECT_EQ(r.frame, p.data() + kCnip + cnip::kHeaderSize);
    // the same IP packet without its Ethernet header
    const cnip::SParsed raw = cnip::ParseLinkPacket(cnip::kLinkRaw, p.data() + kIp, p.size() - kIp);
    EXPECT_EQ(raw.result, cnip::EParse::kFrame);
}

TEST(CnipParse, HeadersAndLengthsAreChecked)
{
    using E = cnip::EParse;
    struct SCase {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        E expected;
        size_t frameLength = 0;
    };
    const auto be16 = [](std::vector<uint8_t>& p, size_t at, unsigned v) {
        p[at] = static_cast<uint8_t>(v >> 8);
        p[at + 1] = static_cast<uint8_t>(v);
    };
    const std::vector<SCase> cases = {
        {"Ethernet header cut", [](auto& p) { p.resize(10); }, E::kMalformed},
        {"ARP", [&](auto& p) { be16(p, 12, 0x0806); }, E::kNotCnip},
        {"IPv6", [&](auto& p) { be16(p, 12, 0x86DD); }, E::kNotCnip},
        {"VLAN tag",
         [&](auto& p) {
             const uint8_t tag[4] = {0x81, 0x00, 0x00, 0x05};
             p.insert(p.begin() + 12, tag, tag + 4);
         },
         E::kFrame, 11},
        {"VLAN tag cut",
         [&](auto& p) {
             be16(p, 12, 0x8100);
             p.resize(15);
         },
         E::kMalformed},
        {"IP header length below 20", [](auto& p) { p[kIp] = 0x44; }, E::kMalformed},
        {"IP header length past the end",
         [](auto& p) {
             p[kIp] = 0x4F;
             p.resize(kIp + 40);
         },
         E::kMalformed},
        {"IP total length past the end", [&](auto& p) { be16(p, kIp + 2, 1000); }, E::kMalformed},
        {"IP total length inside the header", [&](auto& p) { be16(p, kIp + 2, 10); }, E::kMalformed},
        {"TCP", [](auto& p) { p[kIp + 9] = 6; }, E::kNotCnip},
        {"first fragment", [&](auto& p) { be16(p, kIp + 6, 0x2000); }, E::kFragment},
        {"later fragment", [&](auto& p) { be16(p, kIp + 6, 0x0010); }, E::kFragment},
        {"other ports",
         [&](auto& p) {
             be16(p, kUdp, 53);
             be16(p, kUdp + 2, 53);
         },
         E::kNotCnip},
        {"urgent port",
         [&](auto& p) {
             be16(p, kUdp + 2, 1629);
             be16(p, kUdp, 4000);
         },
         E::kFrame, 11},
        {"UDP length past the end", [&](auto& p) { be16(p, kUdp + 4, 500); }, E::kMalformed},
        {"UDP length below its header", [&](auto& p) { be16(p, kUdp + 4, 4); }, E::kMalformed},
        {"CN/IP header cut", [&](auto& p) { be16(p, kUdp + 4, 8 + 12); }, E::kMalformed},
        {"CN/IP length past the datagram", [&](auto& p) { be16(p, kCnip, 200); }, E::kMalformed},
        {"CN/IP length inside its header", [&](auto& p) { be16(p, kCnip, 12); }, E::kMalformed},
        {"extended header past the length", [](auto& p) { p[kCnip + 4] = 40; }, E::kMalformed},
        {"extended header of one word",
         [&](auto& p) {
             const uint8_t word[4] = {0xEE, 0xEE, 0xEE, 0xEE};
             p.insert(p.begin() + kCnip + 20, word, word + 4);
             p[kCnip + 4] = 1;
             be16(p, kCnip, 20 + 4 + 11);
             be16(p, kUdp + 4, 8 + 20 + 4 + 11);
             be16(p, kIp + 2, 20 + 8 + 20 + 4 + 11);
         },
         E::kFrame, 11},
        {"padding after the CN/IP length",
         [&](auto& p) {
             p.push_back(0xFF);
             p.push_back(0xFF);
         },
         E::kFrame, 11},
        {"shorter CN/IP length", [&](auto& p) { be16(p, kCnip, 20 + 6); }, E::kFrame, 6},
        {"secure packet loses its digest",
         [&](auto& p) {
             p[kCnip + 5] = 0x20;
             be16(p, kCnip, 20 + 11);
         },
         E::kMalformed},
        {"device registration", [](auto& p) { p[kCnip + 3] = 0x03; }, E::kNotData},
        {"another protocol", [](auto& p) { p[kCnip + 5] = 0x01; }, E::kNotData},
        {"another version", [](auto& p) { p[kCnip + 2] = 2; }, E::kNotData},
        {"frame of 3 bytes", [&](auto& p) { be16(p, kCnip, 23); }, E::kBadFrame},
        {"no frame", [&](auto& p) { be16(p, kCnip, 20); }, E::kBadFrame},
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> p = GoodPacket();
        c.change(p);
        const cnip::SParsed r = cnip::ParseLinkPacket(cnip::kLinkEthernet, p.data(), p.size());
        EXPECT_EQ(r.result, c.expected) << c.what;
        if (c.expected == E::kFrame) {
            EXPECT_EQ(r.frameLength, c.frameLength) << c.what;
            EXPECT_GE(r.frame, p.data());
            EXPECT_LE(r.frame + r.frameLength, p.data() + p.size()) << c.what;
        }
    }
}

TEST(CnipParse, SecurePacketDropsItsDigest)
{
    std::vector<uint8_t> p = GoodPacket();
    p[kCnip + 5] = cnip::kFlagSecure;
    p.insert(p.end(), 16, 0xAB);
    const auto be16 = [&](size_t at, size_t v) {
        p[at] = static_cast<uint8_t>(v >> 8);
        p[at + 1] = static_cast<uint8_t>(v);
    };
    be16(kCnip, 20 + 11 + 16);
    be16(kUdp + 4, 8 + 20 + 11 + 16);
    be16(kIp + 2, 20 + 8 + 20 + 11 + 16);
    const cnip::SParsed r = cnip::ParseLinkPacket(cnip::kLinkEthernet, p.data(), p.size());
    ASSERT_EQ(r.result, cnip::EParse::kFrame);
    EXPECT_EQ(r.frameLength, 11u);
}

TEST(CnipParse, OtherLinkLayers)
{
    const std::vector<uint8_t> p = GoodPacket();
    const std::vector<uint8_t> ip(p.begin() + kIp, p.end());
    struct SCase {
        int link;
        std::vector<uint8_t> header;
        cnip::EParse expected;
    };
    const std::vector<SCase> cases = {
        {cnip::kLinkNull, {2, 0, 0, 0}, cnip::EParse::kFrame},
        {cnip::kLinkLoop, {0, 0, 0, 2}, cnip::EParse::kFrame},
        {cnip::kLinkNull, {24, 0, 0, 0}, cnip::EParse::kNotCnip},  // IPv6 on BSD
        {cnip::kLinkLinuxSll, {0, 0, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0, 0x08, 0x00}, cnip::EParse::kFrame},
        {cnip::kLinkLinuxSll2,
         {0x08, 0x00, 0, 0, 0, 0, 0, 1, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0},
         cnip::EParse::kFrame},
        {cnip::kLinkIpv4, {}, cnip::EParse::kFrame},
        {147, {}, cnip::EParse::kNotCnip},
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes = c.header;
        bytes.insert(bytes.end(), ip.begin(), ip.end());
        EXPECT_EQ(cnip::ParseLinkPacket(c.link, bytes.data(), bytes.size()).result, c.expected) << c.link;
        // every cut of the header is refused, never read past
        for (size_t cut = 0; cut < c.header.size(); ++cut)
            EXPECT_NE(cnip::ParseLinkPacket(c.link, bytes.data(), cut).result, cnip::EParse::kFrame);
    }
}

}  // namespace
