// Reading packet logs back: every line form comes back as the packet that wrote it (its
// TextLine again), and a log file's headers, bad lines and refusals.
#include "core/capture/packet_log_reader.h"
#include "core/packet/packet_formatter.h"
#include "tests/core/interchange/lon_frames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class CLineFormatter : public CPacketFormatter {
public:
    void PutText(int, const std::string&) override {}
};

TEST(PacketLogReader, EveryLineFormComesBackAsItsPacket)
{
    CmyList<CLON_Packet> list;
    lon_frames::AddAllForms(list);
    list.AddTail(lon_frames::MakePacket(lon_frames::FrameBytes("00 00 01 85"), 20, 23, 59, 59, 999, 0x02));
    list.AddTail(lon_frames::MakePacket(lon_frames::FrameBytes("00"), 21, 0, 0, 0, 5, 0x03));
    const CLineFormatter formatter;
    for (const auto& original : list) {
        const std::string line = formatter.TextLine(*original);
        CLON_Packet packet;
        std::string why;
        ASSERT_TRUE(PacketFromLogLine(line, packet, why)) << line << why;
        EXPECT_EQ(formatter.TextLine(packet), line);
        EXPECT_EQ(packet.GetNumber(), original->GetNumber());
        EXPECT_EQ(packet.GetDataLength(), original->GetDataLength()) << line;
    }

    const struct {
        const char* line;
        const char* why;
    } refused[] = {
        {"x\t10:00:00.000\t", "no packet number"},
        {"1\t10:00\tACKD", "no time of day"},
        {"1\t10:00:00.000\t???\t0\tS1\tN5\tS0\t\t\t\t2A\t\t1\t8001", "a service that cannot be rebuilt"},
        {"1\t10:00:00.000\tACKD\t0\tS1\tN5\tS0", "not 14 fields"},
        {"1\t10:00:00.000\tACKD\t0\tS1\tN5\tS0\t\t\t\t2A2\t\t1\t8001", "no domain"},
        {"1\t10:00:00.000\tACKD\t0\tS1\tN5\tS0\t\t\t\t2A\t\t1\t80Z1", "no data"},
        {"1\t10:00:00.000\t\t0\tS1\tN5\tS0\t\t\t\t2A\t\t1\t8001", "no transaction number"},
        {"1\t10:00:00.000\tCRC-Error\t0", "a bad packet with fields"},
    };
    for (const auto& r : refused) {
        CLON_Packet packet;
        std::string why;
        EXPECT_FALSE(PacketFromLogLine(r.line, packet, why)) << r.line;
        EXPECT_EQ(why, r.why) << r.line;
    }
}

class PacketLogFileTest : public ::testing::Test {
protected:
    PacketLogFileTest()
    {
        char pattern[] = "/tmp/quintar_logread_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~PacketLogFileTest() override
    {
        for (const std::string& f : files)
            std::remove(f.c_str());
        rmdir(dir.c_str());
    }
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        files.push_back(path);
        return path;
    }
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(PacketLogFileTest, HeadersAnywhereAndBadLinesCounted)
{
    const std::string header = "Halvorn Quintar Analyser Version 1.0\r\n12/19/26\t1\t0\r\n";
    const std::string update = "\t\t0\tS1\tN5\tS0\t\t\t\t2A\t\t\t80010866\r\n";
    const std::string path = Write("kuvlog_2026_12_19_10_00_00.log",
                                   header + "1\t10:00:00.000" + update + "2\t10:00:01.000\tCRC-Error\r\n" +
                                       "3\t10:00:02.000\tgarbage\r\n" + header + "4\t10:00:03.000" + update);
    CmyList<CLON_Packet> packets;
    SPacketLogRead read;
    std::string error;
    ASSERT_TRUE(ReadPacketLog(path, packets, read, error)) << error;
    EXPECT_EQ(read.packets, 3u);
    EXPECT_EQ(read.skipped, 1u);
    EXPECT_EQ(read.problem, path + ": line 5: not 14 fields");
    ASSERT_EQ(packets.GetCount(), 3u);
    EXPECT_TRUE(packets.GetAt(1)->IsBad());
    EXPECT_EQ(packets.GetAt(2)->GetNumber(), 4);
    EXPECT_EQ(packets.GetAt(2)->GetSecond(), 3);
    EXPECT_EQ(packets.GetAt(2)->DataByte(3), 0x66);

    // a second file adds to the same list and the same counts
    const std::string next = Write("kuvlog_2026_12_19_11_00_00.log", header + "5\t11:00:00.000" + update);
    ASSERT_TRUE(ReadPacketLog(next, packets, read, error)) << error;
    EXPECT_EQ(packets.GetCount(), 4u);
    EXPECT_EQ(read.packets, 4u);

    EXPECT_TRUE(IsPacketLogFile(path));
    const std::string text = Write("notes.txt", "1\t10:00:00.000" + update);
    EXPECT_FALSE(IsPacketLogFile(text));
    EXPECT_FALSE(ReadPacketLog(text, packets, read, error));
    EXPECT_EQ(error, text + ": not a packet log (no log header)");
    EXPECT_FALSE(ReadPacketLog(dir + "/missing.log", packets, read, error));
    EXPECT_EQ(error, dir + "/missing.log: cannot be opened (No such file or directory)");
    EXPECT_EQ(packets.GetCount(), 4u);
}

}  // namespace
