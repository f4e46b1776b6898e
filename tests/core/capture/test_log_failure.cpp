// What the document keeps of a failing packet log for the front ends: the failure text
// and the count of packet lines missing from the log, both surviving the stop that
// destroys the writer.

#include "tests/core/capture/log_doc_fixture.h"

#include "core/capture/packet_log.h"

namespace {

class LogFailureTest : public CLogDocTest {
protected:
    LogFailureTest() : CLogDocTest("log_failure_") { clock->SetLocalTime(2024, 5, 6, 7, 8, 9); }

    void Fetch(size_t n) { ASSERT_EQ(CLogDocTest::Fetch(n), n); }
};

// The directory goes away under an open log: the next file cannot be opened. The
// failure and the count stay after the stop and are cleared by the next good start.
TEST_F(LogFailureTest, DirectoryGoneUnderAnOpenLog)
{
    ASSERT_TRUE(doc->StartRecording(1));
    ASSERT_NE(doc->GetLogWriter(), nullptr);
    Fetch(2);
    EXPECT_EQ(doc->GetLogFailure(), "");
    EXPECT_EQ(doc->GetLogLostLines(), 0u);

    EmptyDirectory();
    ASSERT_EQ(::rmdir(dir.c_str()), 0);
    doc->GetLogWriter()->SetMaxFileSize(1);  // every write starts a new file
    clock->SetLocalTime(2024, 5, 6, 7, 8, 30);
    Fetch(5);
    const std::string failure = dir + "/kuvlog_2024_05_06_07_08_30.log: cannot be opened (No such file or directory)";
    EXPECT_EQ(doc->GetLogFailure(), failure);
    EXPECT_EQ(doc->GetLogLostLines(), 5u);

    doc->StopRecording();
    EXPECT_EQ(doc->GetLogWriter(), nullptr);
    EXPECT_EQ(doc->GetLogFailure(), failure);
    EXPECT_EQ(doc->GetLogLostLines(), 5u);
    Fetch(3);  // after the stop nothing is logged by design: nothing is lost either
    EXPECT_EQ(doc->GetLogLostLines(), 5u);

    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_TRUE(doc->StartRecording(1));
    ASSERT_NE(doc->GetLogWriter(), nullptr);
    EXPECT_EQ(doc->GetLogFailure(), "");
    EXPECT_EQ(doc->GetLogLostLines(), 0u);
}

// A log that cannot be opened at the start: every packet of the recording is missing
// from it, and the stop ends the count.
TEST_F(LogFailureTest, LogThatNeverOpenedCountsEveryPacket)
{
    profile->SetString(profile_keys::kLogFile, dir + "/missing");
    ASSERT_TRUE(doc->StartRecording(1));
    EXPECT_EQ(doc->GetLogWriter(), nullptr);
    EXPECT_EQ(doc->GetLogFailure(), doc->GetLogError());
    EXPECT_NE(doc->GetLogFailure().find(dir + "/missing/kuvlog_"), std::string::npos) << doc->GetLogFailure();
    Fetch(4);
    EXPECT_EQ(doc->GetLogLostLines(), 4u);
    doc->StopRecording();
    Fetch(2);
    EXPECT_EQ(doc->GetLogLostLines(), 4u);
    EXPECT_FALSE(doc->GetLogFailure().empty());

    // without logging there is nothing to lose
    profile->SetInt(profile_keys::kLogFileActive, 0);
    auto quiet = std::make_unique<CKuvDoc>(context);
    quiet->OnNewDocument();
    ASSERT_TRUE(quiet->StartRecording(1));
    link->records.push_back(SerialRecord(65104, 0, BroadcastFrame()));
    link->SetWaiting(1);
    ASSERT_EQ(quiet->FetchPackets(1), 1u);
    EXPECT_EQ(quiet->GetLogLostLines(), 0u);
    EXPECT_EQ(quiet->GetLogFailure(), "");
}

}  // namespace
