#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_text.h"
#include "core/report/report_log.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class CHintRecorder : public CDocObserver {
public:
    void OnUpdate(CKuvDoc&, int hint, void*) override { hints.push_back(hint); }
    std::vector<int> hints;
};

void AddUploadedNode(CKuvDoc& doc, std::uint8_t idByte, int subnet, int nodeNumber)
{
    std::uint8_t identity[14] = {0x04, 0x12, 0x34, 0x56, 0x78, idByte, 'N', 'O', 'D', 'E'};
    ASSERT_TRUE(doc.GetNodeList().AddNeuron(identity));
    CNeuron& node = *doc.GetNodeList().GetAt(doc.GetNodeList().GetCount() - 1);
    std::uint8_t* d = node.DomainEntry(0);
    d[0] = 0x2A;
    d[6] = static_cast<std::uint8_t>(subnet);
    d[7] = static_cast<std::uint8_t>(0x80 | nodeNumber);
    d[8] = 1;
    std::memcpy(node.ConfigImage().data() + 2, "HALL", 4);
    node.SetUploadState(104);
    node.SetSelfDoc("&3.4@0;doc");
    CNetVar* nv = node.GetOrCreateNetVar(1);
    nv->SetName("nvoTemp");
    const std::uint8_t cfg[3] = {0x40, 0x10, 0x20};
    nv->SetConfiguration(cfg);
}

TEST(NodeDocument, SaveAndLoadKeepNodesAndRebuildDomains)
{
    CAppContext context;
    CKuvDoc doc(context);
    CHintRecorder views;
    doc.AddObserver(&views);
    AddUploadedNode(doc, 0x9A, 1, 5);
    AddUploadedNode(doc, 0xA1, 2, 7);
    EXPECT_EQ(views.hints, (std::vector<int>{505, 505}));

    const std::vector<std::uint8_t> bytes = doc.SaveBytes();
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(bytes[6], 1);  // nodes present

    CKuvDoc loaded(context);
    std::string error;
    ASSERT_TRUE(loaded.LoadBytes(bytes.data(), bytes.size(), error)) << error;
    const CNeuronList& nodes = loaded.GetNodeList();
    ASSERT_EQ(nodes.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const CNeuron& a = *doc.GetNodeList().GetAt(i);
        const CNeuron& b = *nodes.GetAt(i);
        EXPECT_EQ(b.GetOwner(), &nodes);
        EXPECT_EQ(b.GetUploadState(), 104);
        EXPECT_EQ(NodeViewLine(a), NodeViewLine(b));
        ASSERT_EQ(b.GetNetVarCount(), 2);
        EXPECT_EQ(b.GetNetVar(1)->GetNode(), &b);
        EXPECT_EQ(b.GetNetVar(1)->GetName(), "nvoTemp");
        EXPECT_EQ(b.GetNetVar(1)->GetSelector(), 0x0010);
    }
    // Domain 2A with subnets 1 and 2, beside the length-0 entry.
    const std::uint8_t dom[1] = {0x2A};
    const CDomainEntry* entry = loaded.GetDomainList().Find(1, dom);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->HasSubnet(1));
    EXPECT_TRUE(entry->HasSubnet(2));
    EXPECT_EQ(loaded.GetDomainList().GetCount(), 2);

    // The saved bytes load back to the same bytes.
    EXPECT_EQ(loaded.SaveBytes(), bytes);

    // A new document has no nodes again.
    loaded.OnNewDocument();
    EXPECT_TRUE(loaded.GetNodeList().IsEmpty());
    EXPECT_EQ(loaded.GetDomainList().GetCount(), 1);
    doc.RemoveObserver(&views);
}

TEST(NodeDocument, TestLogLineOfAddNeuron)
{
    CAppContext context;
    auto report = std::make_shared<CReportLog>();
    context.SetReportLog(report);
    CKuvDoc doc(context);
    const std::uint8_t identity[14] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, '?'};
    doc.GetNodeList().AddNeuron(identity);
    EXPECT_TRUE(report->GetLines().empty());
    context.SetTestLog(true);
    const std::uint8_t other[14] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x07, '?'};
    doc.GetNodeList().AddNeuron(other);
    EXPECT_EQ(report->GetLines(), std::vector<std::string>{"AddNeuron: 01 02 03 04 05 07 "});
}

TEST(NodeDocument, PacketLookupsFindTheDocumentsNodes)
{
    CAppContext context;
    CKuvDoc doc(context);
    AddUploadedNode(doc, 0x9A, 1, 5);
    const SPacketLookups lookups = doc.GetPacketLookups();
    ASSERT_NE(lookups.nodes, nullptr);
    const std::uint8_t dom[1] = {0x2A};
    CNeuron* node = lookups.nodes->FindByAddress(1, 5, 1, dom);
    ASSERT_EQ(node, doc.GetNodeList().GetAt(0));
    EXPECT_EQ(lookups.names->GetDisplayName(*node), "NODE     [HALL]");
    EXPECT_EQ(lookups.netVars->GetName(*lookups.netVars->FindNetVarBySelector(*node, 0x10)), "nvoTemp");
}

}  // namespace
