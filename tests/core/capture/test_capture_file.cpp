#include "tests/core/capture/script_link.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/base/archive.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/packet_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

class CaptureFileTest : public ::testing::Test {
protected:
    CaptureFileTest() : context(std::make_shared<CMemoryProfile>(), std::make_shared<CTestClock>()) {}

    // A document holding `n` fetched packets.
    std::unique_ptr<CKuvDoc> DocWithPackets(size_t n)
    {
        auto l = std::make_unique<CScriptLink>(context.GetClock());
        for (size_t i = 0; i < n; ++i)
            l->records.push_back(SerialRecord(65104 * (i + 7) + 12345, static_cast<uint8_t>(i & 7),
                                              BroadcastFrame(static_cast<uint8_t>(i)), i == 1 ? 0x02 : 0x30));
        l->SetWaiting(static_cast<uint16_t>(n));
        CScriptLink* raw = l.get();
        context.SetLink(std::move(l));
        auto doc = std::make_unique<CKuvDoc>(context);
        doc->OnNewDocument();
        doc->SetRecordingStartTime(0x11223344);
        EXPECT_EQ(doc->FetchPackets(n), n);
        (void)raw;
        return doc;
    }

    std::string TempPath(const std::string& name)
    {
        std::string dir = ::testing::TempDir();
        return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "capture_file_" + std::to_string(::getpid()) +
               "_" + name;
    }

    static Bytes ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    CAppContext context;
};

TEST_F(CaptureFileTest, EmptyDocumentIs28Bytes)
{
    CKuvDoc doc(context);
    doc.SetRecordingStartTime(0x4F50A3C5);
    const Bytes bytes = doc.SaveBytes();
    const Bytes expected = {0x03, 0x00, 0xC5, 0xA3, 0x50, 0x4F, 0,    0,    0,    0,    0,    0,    0,    0,
                            0,    0,    0,    0,    0,    0,    0x03, 0x00, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes, expected);
}

TEST_F(CaptureFileTest, PacketRecordsAndClassTags)
{
    auto doc = DocWithPackets(2);
    const Bytes bytes = doc->SaveBytes();
    ASSERT_GT(bytes.size(), 60u);
    EXPECT_EQ(bytes[10 + 2], 1);  // packets present (after version, time, three words)
    // header (20 bytes), then the count and the class description
    const Bytes head(bytes.begin() + 20, bytes.begin() + 20 + 2 + 6 + 11);
    Bytes expected = {0x02, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00};
    for (char c : std::string("CLON_Packet"))
        expected.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(head, expected);

    // First record: version 2, reserved 0, number 1, time, image length and image.
    const CLON_Packet& p1 = *doc->GetPacketList().GetAt(0);
    size_t at = 20 + 2 + 6 + 11;
    const Bytes rec(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 14);
    EXPECT_EQ(rec, (Bytes{0x02, 0x00, 0, 0, 0, 0, 0x01, 0x00, p1.GetHour(), p1.GetMinute(), p1.GetSecond(), 0,
                          static_cast<uint8_t>(p1.GetMillisecond()), static_cast<uint8_t>(p1.GetMillisecond() >> 8)}));
    at += 14;
    EXPECT_EQ(bytes[at] | (bytes[at + 1] << 8), p1.GetImageLength());
    at += 2 + static_cast<size_t>(p1.GetImageLength());
    // Second packet: new object of class 1.
    EXPECT_EQ(bytes[at], 0x01);
    EXPECT_EQ(bytes[at + 1], 0x80);
    // Timers close the file.
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), (Bytes{3, 0, 4, 0, 8, 0, 0, 0}));
}

TEST_F(CaptureFileTest, RoundTripIsIdentical)
{
    auto doc = DocWithPackets(50);
    context.Timers() = {5, 6, 7, 9};
    const Bytes saved = doc->SaveBytes();
    context.Timers() = {};
    CKuvDoc loaded(context);
    std::string error;
    ASSERT_TRUE(loaded.LoadBytes(saved.data(), saved.size(), error)) << error;
    EXPECT_EQ(context.Timers(), (CTransactionTimers{5, 6, 7, 9}));
    ASSERT_EQ(loaded.GetPacketList().GetCount(), 50u);
    EXPECT_EQ(loaded.GetRecordingStartTime(), 0x11223344);
    for (size_t i = 0; i < 50; ++i) {
        const CLON_Packet& a = *doc->GetPacketList().GetAt(i);
        const CLON_Packet& b = *loaded.GetPacketList().GetAt(i);
        EXPECT_EQ(a.GetNumber(), b.GetNumber());
        EXPECT_EQ(a.GetTimeText(), b.GetTimeText());
        EXPECT_EQ(Bytes(a.GetImage(), a.GetImage() + a.GetImageLength()),
                  Bytes(b.GetImage(), b.GetImage() + b.GetImageLength()));
        EXPECT_EQ(a.IsBad(), b.IsBad());
    }
    EXPECT_EQ(loaded.SaveBytes(), saved);
}

TEST_F(CaptureFileTest, OlderRecordsAndVersions)
{
    // A version-2 file with one version-1 record: hundredths 45, image byte 6 = 0x73.
    Bytes image = {0x00, 20, 9, 5, 7, 45, 0x73, 0x00, 0x30, 0x01, 0x85, 0x00, 0x70, 0x01, 0x02, 0, 0, 0, 0, 0x30};
    image[1] = static_cast<uint8_t>(image.size());
    CArchive ar;
    ar.WriteWord(2);
    ar.WriteDword(1000);
    for (uint16_t w : {0, 0, 0, 1, 0, 0, 0})
        ar.WriteWord(w);
    ar.WriteCount(1);
    ar.WriteNewObject(kClassLON_Packet);
    ar.WriteWord(1);
    ar.WriteDword(0xDEADBEEF);
    ar.WriteWord(17);
    for (uint8_t b : {9, 5, 7, 45})
        ar.WriteByte(b);
    ar.WriteWord(static_cast<uint16_t>(image.size()));
    ar.WriteBytes(image.data(), image.size());
    const Bytes file = ar.TakeData();

    context.Timers() = {1, 2, 3, 4};
    CKuvDoc doc(context);
    std::string error;
    ASSERT_TRUE(doc.LoadBytes(file.data(), file.size(), error)) << error;
    EXPECT_EQ(context.Timers(), (CTransactionTimers{1, 2, 3, 4}));  // version 2 has no timers
    ASSERT_EQ(doc.GetPacketList().GetCount(), 1u);
    const CLON_Packet& p = *doc.GetPacketList().GetHead();
    EXPECT_EQ(p.GetNumber(), 17);
    EXPECT_EQ(p.GetMillisecond(), 457);
    EXPECT_EQ(p.GetMarks(), 3);
    EXPECT_EQ(p.GetTimeText(), " 9:05:07.457");

    const Bytes again = doc.SaveBytes();
    CKuvDoc reloaded(context);
    ASSERT_TRUE(reloaded.LoadBytes(again.data(), again.size(), error)) << error;
    EXPECT_EQ(reloaded.GetPacketList().GetHead()->GetMillisecond(), 457);
    EXPECT_EQ(reloaded.GetPacketList().GetHead()->GetMarks(), 3);

    // Another document version is refused, or opens as an empty document without an error
    // when the caller asks for that.
    auto full = DocWithPackets(3);
    Bytes other = doc.SaveBytes();
    other[0] = 4;
    EXPECT_FALSE(full->LoadBytes(other.data(), other.size(), error));
    EXPECT_EQ(error, "capture file version 4 (only versions 2 and 3 are read)");
    EXPECT_EQ(full->GetPacketList().GetCount(), 3u);
    ASSERT_TRUE(full->LoadBytes(other.data(), other.size(), error, CKuvDoc::EUnknownVersion::kOpenEmpty));
    EXPECT_TRUE(full->GetPacketList().IsEmpty());
    EXPECT_EQ(full->GetUnknownVersion(), std::optional<uint16_t>(4));
}

TEST_F(CaptureFileTest, MalformedFilesFailAndLeaveTheDocumentAlone)
{
    auto source = DocWithPackets(3);
    const Bytes good = source->SaveBytes();
    auto open = DocWithPackets(2);
    const Bytes before = open->SaveBytes();

    auto expectFailure = [&](const Bytes& bytes, const std::string& what) {
        std::string error;
        EXPECT_FALSE(open->LoadBytes(bytes.data(), bytes.size(), error)) << what;
        EXPECT_NE(error.find("file format error"), std::string::npos) << what << ": " << error;
        EXPECT_EQ(open->SaveBytes(), before) << what;
    };
    for (size_t cut = 2; cut < good.size(); ++cut)
        expectFailure(Bytes(good.begin(), good.begin() + static_cast<long>(cut)), "cut at " + std::to_string(cut));

    Bytes renamed = good;
    renamed[20 + 2 + 6] = 'X';  // "XLON_Packet"
    expectFailure(renamed, "unknown class");
    Bytes schema = good;
    schema[20 + 2 + 2] = 2;
    expectFailure(schema, "schema 2");
    Bytes lying = good;
    lying[20] = 0xFF;
    lying[21] = 0xFF;  // count 0xFFFF: a dword follows
    lying.insert(lying.begin() + 22, {0xFF, 0xFF, 0xFF, 0x7F});
    expectFailure(lying, "lying count");
    Bytes backRef = good;
    backRef[20 + 2] = 0x02;  // reference to object 2 instead of a new class
    backRef[20 + 3] = 0x00;
    expectFailure(backRef, "back reference");
    Bytes bigImage = good;
    const size_t lengthAt = 20 + 2 + 6 + 11 + 14;
    bigImage[lengthAt] = 0x01;
    bigImage[lengthAt + 1] = 0x02;  // 513
    expectFailure(bigImage, "image above 512");
    Bytes nodes = good;
    nodes[6] = 1;  // nodes present
    expectFailure(nodes, "node list");
}

// A capture holds at most 10000 packets: a file with more is refused when its count is
// read, however well formed the rest.
TEST_F(CaptureFileTest, MoreThanTenThousandPacketsAreRefused)
{
    const Bytes one = DocWithPackets(1)->SaveBytes();
    const size_t header = 20, classTag = 6 + 11, timers = 8;
    const Bytes first(one.begin() + header + 2, one.end() - timers);  // class tag and record
    const Bytes record(first.begin() + classTag, first.end());
    auto file = [&](uint16_t n) {
        Bytes bytes(one.begin(), one.begin() + header);
        bytes.push_back(static_cast<uint8_t>(n));
        bytes.push_back(static_cast<uint8_t>(n >> 8));
        bytes.insert(bytes.end(), first.begin(), first.end());
        for (uint16_t i = 1; i < n; ++i) {
            bytes.push_back(0x01);
            bytes.push_back(0x80);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        bytes.insert(bytes.end(), one.end() - timers, one.end());
        return bytes;
    };
    CKuvDoc doc(context);
    std::string error;
    const Bytes full = file(10000);
    ASSERT_TRUE(doc.LoadBytes(full.data(), full.size(), error)) << error;
    EXPECT_EQ(doc.GetPacketList().GetCount(), 10000u);
    const Bytes over = file(10001);
    EXPECT_FALSE(doc.LoadBytes(over.data(), over.size(), error));
    EXPECT_EQ(error, "file format error: 10001 packets, more than the 10000 a capture holds");
    EXPECT_EQ(doc.GetPacketList().GetCount(), 10000u);
}

TEST_F(CaptureFileTest, BigClassIndexUsesTheLongTag)
{
    CArchive out;
    for (int i = 0; i < 0x7FFF; ++i)
        out.WriteNewObject(kClassNetVar);  // class 1, objects 2..
    out.WriteNewObject(kClassLON_Packet);  // class number 0x8001
    out.WriteNewObject(kClassLON_Packet);
    const Bytes& b = out.Data();
    const Bytes tail(b.end() - 6, b.end());
    EXPECT_EQ(tail, (Bytes{0xFF, 0x7F, 0x01, 0x80, 0x00, 0x80}));

    CArchive in(b.data(), b.size());
    for (int i = 0; i < 0x7FFF; ++i)
        ASSERT_TRUE(in.ReadNewObject(kClassNetVar));
    EXPECT_TRUE(in.ReadNewObject(kClassLON_Packet));
    EXPECT_TRUE(in.ReadNewObject(kClassLON_Packet));
    EXPECT_TRUE(in.AtEnd());
}

TEST_F(CaptureFileTest, StringsAndCounts)
{
    CArchive out;
    out.WriteString("abc");
    out.WriteString(std::string(300, 'x'));
    out.WriteCount(0xFFFE);
    out.WriteCount(0x12345);
    const Bytes& b = out.Data();
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{3, 'a', 'b', 'c'}));
    EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 7), (Bytes{0xFF, 0x2C, 0x01}));
    CArchive in(b.data(), b.size());
    std::string s;
    uint32_t c;
    EXPECT_TRUE(in.ReadString(s));
    EXPECT_EQ(s, "abc");
    EXPECT_TRUE(in.ReadString(s));
    EXPECT_EQ(s.size(), 300u);
    EXPECT_TRUE(in.ReadCount(c));
    EXPECT_EQ(c, 0xFFFEu);
    EXPECT_TRUE(in.ReadCount(c));
    EXPECT_EQ(c, 0x12345u);
    EXPECT_FALSE(in.ReadCount(c));
    EXPECT_TRUE(in.Failed());
}

TEST_F(CaptureFileTest, SaveReplacesAtomicallyAndReportsFailures)
{
    auto doc = DocWithPackets(4);
    const std::string path = TempPath("atomic.kuv");
    std::string error;
    ASSERT_TRUE(doc->SaveFile(path, error)) << error;
    const Bytes first = ReadAll(path);
    EXPECT_EQ(first, doc->SaveBytes());

    // A target that cannot be replaced (a directory) fails, names the file, leaves no
    // temporary file behind.
    const std::string dir = TempPath("dir.kuv");
    ::mkdir(dir.c_str(), 0700);
    EXPECT_FALSE(doc->SaveFile(dir, error));
    EXPECT_NE(error.find(dir), std::string::npos);
    EXPECT_NE(::access((dir + ".tmp" + std::to_string(::getpid())).c_str(), F_OK), 0);
    ::rmdir(dir.c_str());
    EXPECT_FALSE(doc->SaveFile("/nonexistent-dir/x.kuv", error));

    // Loading a damaged file names it and keeps the open document.
    const std::string broken = TempPath("broken.kuv");
    {
        std::ofstream out(broken, std::ios::binary);
        out.write(reinterpret_cast<const char*>(first.data()), static_cast<long>(first.size() - 3));
    }
    EXPECT_FALSE(doc->LoadFile(broken, error));
    EXPECT_NE(error.find(broken), std::string::npos);
    EXPECT_NE(error.find("ends early"), std::string::npos) << error;
    EXPECT_EQ(doc->GetPacketList().GetCount(), 4u);
    EXPECT_FALSE(doc->LoadFile(TempPath("missing.kuv"), error));

    CKuvDoc other(context);
    ASSERT_TRUE(other.LoadFile(path, error)) << error;
    EXPECT_EQ(other.SaveBytes(), first);
    std::remove(path.c_str());
    std::remove(broken.c_str());
}

}  // namespace
