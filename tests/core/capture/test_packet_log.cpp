#include "tests/core/capture/log_doc_fixture.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/packet_log.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PacketLogTest : public CLogDocTest {
protected:
    PacketLogTest() : CLogDocTest("packet_log_") {}
};

TEST_F(PacketLogTest, StartWritesHeaderAndLinesWithCrLf)
{
    clock->SetLocalTime(2012, 3, 2, 14, 5, 9);
    doc->SetFiltersActive(true);
    doc->StartRecording(0);
    ASSERT_NE(doc->GetLogWriter(), nullptr);
    EXPECT_EQ(doc->GetLogWriter()->GetFileName(), dir + "/kuvlog_2012_03_02_14_05_09.log");
    Fetch(1);
    Fetch(1, 0x02);
    doc->StopRecording();
    EXPECT_EQ(doc->GetLogWriter(), nullptr);

    ASSERT_EQ(Files(), std::vector<std::string>{"kuvlog_2012_03_02_14_05_09.log"});
    const std::string text = Read(Files()[0]);
    EXPECT_EQ(text.rfind("Halvorn Quintar Analyser Version ", 0), 0u);
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size());  // every line ends with CR LF
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "03/02/12\t1\t1");
    EXPECT_EQ(lines[2].substr(0, 2), "1\t");
    EXPECT_EQ(lines[3], "2\t 0:00:00.999\tCRC-Error");
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

TEST_F(PacketLogTest, NoLogWithoutDirectoryOrSwitch)
{
    profile->SetString("LOGFILE", "");
    doc->StartRecording(0);
    EXPECT_EQ(doc->GetLogWriter(), nullptr);
    profile->SetString("LOGFILE", dir);
    profile->SetInt("LOGFILE_ACTIVE", 0);
    doc->StartRecording(0);
    EXPECT_EQ(doc->GetLogWriter(), nullptr);
    profile->SetInt("LOGFILE_ACTIVE", 1);
    profile->SetString("LOGFILE", dir + "/missing");
    EXPECT_TRUE(doc->StartRecording(0));  // recording runs unlogged
    EXPECT_EQ(doc->GetLogWriter(), nullptr);
    EXPECT_TRUE(Files().empty());
}

TEST_F(PacketLogTest, RotationByDaySizeAndRestart)
{
    clock->SetLocalTime(2012, 3, 2, 23, 59, 58);
    doc->StartRecording(0);
    Fetch(1);
    clock->SetLocalTime(2012, 3, 2, 23, 59, 59);
    doc->StartRecording(0);  // a second start opens a new file
    clock->SetLocalTime(2012, 3, 3, 0, 0, 1);
    Fetch(1);  // after midnight: a new file
    EXPECT_EQ(Files(), (std::vector<std::string>{"kuvlog_2012_03_02_23_59_58.log", "kuvlog_2012_03_02_23_59_59.log",
                                                 "kuvlog_2012_03_03_00_00_01.log"}));
    const std::string last = Read("kuvlog_2012_03_03_00_00_01.log");
    EXPECT_EQ(last.rfind("Halvorn", 0), 0u);

    // Grow the file past the limit: the next write goes to a new file.
    const std::string name = doc->GetLogWriter()->GetFileName();
    {
        std::ofstream grow(name, std::ios::binary | std::ios::app);
        grow << std::string(CPacketLogWriter::kMaxFileSize, 'x');
    }
    clock->SetLocalTime(2012, 3, 3, 0, 0, 5);
    Fetch(1);
    EXPECT_EQ(doc->GetLogWriter()->GetFileName(), dir + "/kuvlog_2012_03_03_00_00_05.log");
    EXPECT_EQ(Files().size(), 4u);
}

}  // namespace
