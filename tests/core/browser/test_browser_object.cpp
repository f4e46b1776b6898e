// The object browser's objects on a small node database built in code: the tree, its
// order and equivalence, and the properties rows of every kind.

#include "core/browser/browser_object.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/filters/filter_set.h"
#include "core/filters/lon_filter.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/snvt_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace browser;

// Two nodes on domain 0x3C, subnets 1 and 2; a third without domain entries.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::uint8_t domain[1] = {0x3C};
        doc.GetDomainList().AddDomain(1, domain, 1, 2);
        a = AddNode(0x11, "LAMP01", 1, 5);
        b = AddNode(0x22, "", 2, 7);
        c = AddNode(0x33, "", -1, 0);
        ctx.doc = &doc;
        ctx.formatter = &fmt;
        ctx.queryStatus = [this](const CNeuron&, std::array<std::uint8_t, 16>& r) {
            ++queries;
            if (!answer)
                return false;
            const std::uint8_t bytes[16] = {0x31, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4, 7, 0, 0x0A};
            std::memcpy(r.data(), bytes, 16);
            return true;
        };
    }

    CNeuron* AddNode(std::uint8_t id, const char* location, int subnet, int nodeNumber)
    {
        auto n = std::make_unique<CNeuron>();
        std::uint8_t identity[14] = {1, 2, 3, 4, 5, id, 0x80, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
        n->SetIdentity(identity);
        std::memcpy(n->ConfigImage().data() + 2, location, std::strlen(location));
        if (subnet >= 0) {
            std::uint8_t* e = n->DomainEntry(0);
            e[0] = 0x3C;
            e[6] = static_cast<std::uint8_t>(subnet);
            e[7] = static_cast<std::uint8_t>(0x80 | nodeNumber);
            e[8] = 1;
        }
        return doc.GetNodeList().Append(std::move(n));
    }

    CNetVar* AddVar(CNeuron* n, int index, const char* name, bool output)
    {
        auto nv = std::make_unique<CNetVar>(n, index);
        nv->SetName(name);
        nv->Configuration() = {static_cast<std::uint8_t>((output ? 0x40 : 0) | 0x80 | 0x12), 0x34, 0xB3};
        std::uint8_t fixed[3] = {2, 0, 0};
        nv->SetFixed(fixed);
        return n->AddNetVar(std::move(nv));
    }

    static BrowserObject* ChildLabelled(BrowserObject& o, const std::string& label)
    {
        o.Fill();
        for (const auto& c : o.GetChildren())
            if (c->GetLabel() == label)
                return c.get();
        return nullptr;
    }

    static std::string Row(const PropertyRows& rows, const std::string& property, int skip = 0)
    {
        for (const auto& r : rows)
            if (r.property == property && skip-- == 0)
                return r.value;
        return "<none>";
    }

    CAppContext context;
    CKuvDoc doc{context};
    CSNVTioFmt fmt;
    SBrowserContext ctx;
    CNeuron* a = nullptr;
    CNeuron* b = nullptr;
    CNeuron* c = nullptr;
    bool answer = true;
    int queries = 0;
};

TEST_F(BrowserTest, FolderCountIsZeroUntilOpened)
{
    auto nodes = BrowserObject::MakeNodesRoot(&ctx);
    EXPECT_EQ(nodes->Properties(), (PropertyRows{{"Object class:", "Nodes"}, {"Count:", "0"}}));
    EXPECT_EQ(nodes->GetImage(), kImageFolder);
    nodes->Fill();
    EXPECT_EQ(Row(nodes->Properties(), "Count:"), "3");
    EXPECT_EQ(nodes->GetImage(), kImageFolderFilled);
    EXPECT_EQ(nodes->GetChildren()[0]->GetLabel(), a->GetDisplayName());
    EXPECT_EQ(nodes->GetChildren()[0]->GetImage(), kImageNode);
}

TEST_F(BrowserTest, NodeChildrenAndVariablesInIndexOrder)
{
    AddVar(a, 1, "nvoB", true);
    AddVar(a, 0, "nviA", false);
    auto root = BrowserObject::MakeNodesRoot(&ctx);
    root->Fill();
    BrowserObject& node = *root->GetChildren()[0];
    node.Fill();
    ASSERT_EQ(node.GetChildren().size(), 2u);
    EXPECT_EQ(node.GetChildren()[0]->GetLabel(), "Network variables");
    EXPECT_EQ(node.GetChildren()[1]->GetLabel(), "Subnets");
    BrowserObject& vars = *node.GetChildren()[0];
    vars.Fill();
    const auto sorted = vars.SortedChildren();
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0]->GetLabel(), "nviA");
    EXPECT_EQ(sorted[0]->GetImage(), kImageInput);
    EXPECT_EQ(sorted[1]->GetImage(), kImageOutput);
    // under the NV folder a variable has no children
    sorted[0]->Fill();
    EXPECT_TRUE(sorted[0]->GetChildren().empty());
}

TEST_F(BrowserTest, SubnetMembersUnderNodeAndDomain)
{
    auto root = BrowserObject::MakeNodesRoot(&ctx);
    root->Fill();
    BrowserObject* subnets = ChildLabelled(*root->GetChildren()[0], "Subnets");
    ASSERT_NE(subnets, nullptr);
    BrowserObject* s1 = ChildLabelled(*subnets, "Subnet '1'");
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(subnets->GetChildren().size(), 1u);
    s1->Fill();
    ASSERT_EQ(s1->GetChildren().size(), 1u);
    EXPECT_EQ(s1->GetChildren()[0]->GetNode(), a);
    EXPECT_EQ(Row(s1->Properties(), "Nodes count:"), "1");

    // node without domain entries: empty folder
    BrowserObject* none = ChildLabelled(*root->GetChildren()[2], "Subnets");
    none->Fill();
    EXPECT_TRUE(none->GetChildren().empty());

    auto domains = BrowserObject::MakeDomainsRoot(&ctx);
    domains->Fill();
    BrowserObject* d = ChildLabelled(*domains, "3C");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Row(d->Properties(), "Length:"), "1");
    BrowserObject* ds = ChildLabelled(*d, "Subnets");
    ds->Fill();
    const auto sorted = ds->SortedChildren();
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[1]->GetLabel(), "Subnet '2'");
    sorted[1]->Fill();
    ASSERT_EQ(sorted[1]->GetChildren().size(), 1u);
    EXPECT_EQ(sorted[1]->GetChildren()[0]->GetNode(), b);
}

TEST_F(BrowserTest, EquivalenceAndSiblingOrder)
{
    auto r1 = BrowserObject::MakeNodesRoot(&ctx);
    auto r2 = BrowserObject::MakeNodesRoot(&ctx);
    auto f = BrowserObject::MakeFiltersRoot(&ctx);
    EXPECT_EQ(r1->Compare(*r2, 0), 0);
    EXPECT_NE(r1->Compare(*f, 0), 0);
    EXPECT_LT(r1->Compare(*f, 2), 0);
    r1->Fill();
    r2->Fill();
    EXPECT_EQ(r1->GetChildren()[1]->Compare(*r2->GetChildren()[1], 0), 0);
    EXPECT_NE(r1->GetChildren()[0]->Compare(*r2->GetChildren()[1], 0), 0);
    BrowserObject* s1 = ChildLabelled(*r1->GetChildren()[0], "Subnets");
    BrowserObject* s2 = ChildLabelled(*r2->GetChildren()[0], "Subnets");
    EXPECT_NE(s1->Compare(*s2, 0), 0);  // "Subnets" folders are never equivalent
    s1->Fill();
    s2->Fill();
    EXPECT_EQ(s1->GetChildren()[0]->Compare(*s2->GetChildren()[0], 0), 0);  // same label
}

TEST_F(BrowserTest, AddressFilterChildrenAndRows)
{
    CFilterSet& set = doc.GetFilterSet();
    CLON_Filter* untouched = set.AddFilter(std::make_unique<CLON_Filter>(&doc, CLON_Filter::kAddressFilter));
    CLON_Filter* both = set.AddFilter(std::make_unique<CLON_Filter>(&doc, CLON_Filter::kAddressFilter));
    both->m_name = "both";
    both->m_sourceId = a->GetNeuronId();
    both->m_destId = a->GetNeuronId();
    both->m_sourceSubnet = 1;
    both->m_destNode = 5;

    auto root = BrowserObject::MakeFiltersRoot(&ctx);
    root->Fill();
    ASSERT_EQ(root->GetChildren().size(), 2u);
    BrowserObject& fu = *root->GetChildren()[0];
    fu.Fill();
    EXPECT_TRUE(fu.GetChildren().empty());
    const PropertyRows rows = fu.Properties();
    EXPECT_EQ(Row(rows, "Name:"), untouched->m_name);
    EXPECT_EQ(Row(rows, "Type:"), "Address filter");
    EXPECT_EQ(Row(rows, "Address format:"), "Subnet/Node");
    EXPECT_EQ(Row(rows, "Service type:"), "...");
    EXPECT_EQ(Row(rows, "Signal Distortion:"), "...");
    EXPECT_EQ(Row(rows, "Source node:"), "...");
    EXPECT_EQ(Row(rows, "Destination node:"), "...");
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[7].value, "Source address:");
    EXPECT_EQ(rows[12].value, "Destination address:");

    BrowserObject& fb = *root->GetChildren()[1];
    fb.Fill();
    ASSERT_EQ(fb.GetChildren().size(), 2u);
    EXPECT_EQ(fb.GetChildren()[0]->GetLabel(), "Source node");
    EXPECT_EQ(fb.GetChildren()[1]->GetLabel(), "Destination node");
    const PropertyRows rb = fb.Properties();
    EXPECT_EQ(Row(rb, "Subnet:"), "1");
    EXPECT_EQ(Row(rb, "Node:", 1), "5");
    EXPECT_EQ(Row(rb, "Destination node:"), a->GetDisplayName());
    EXPECT_TRUE(fb.IsCommandEnabled(ECommandId::BrowserRemoveFilter));
    EXPECT_TRUE(root->IsCommandEnabled(ECommandId::BrowserAddNvFilter));
    EXPECT_FALSE(root->IsCommandEnabled(ECommandId::BrowserRemoveFilter));
}

TEST_F(BrowserTest, NvFilterShowsItsVariableWithTheNodeBelow)
{
    AddVar(b, 0, "nviX", false);
    CLON_Filter* f = doc.GetFilterSet().AddFilter(std::make_unique<CLON_Filter>(&doc, CLON_Filter::kNvFilter));
    f->m_destId = b->GetNeuronId();  // source unknown: the destination identity is used
    f->m_nvIndex = 0;
    auto root = BrowserObject::MakeFiltersRoot(&ctx);
    root->Fill();
    BrowserObject& fo = *root->GetChildren()[0];
    EXPECT_EQ(Row(fo.Properties(), "Network variable:"), "nviX");
    EXPECT_EQ(Row(fo.Properties(), "Node:"), b->GetDisplayName());
    fo.Fill();
    ASSERT_EQ(fo.GetChildren().size(), 1u);
    BrowserObject& var = *fo.GetChildren()[0];
    EXPECT_EQ(var.GetKind(), kNetVar);
    var.Fill();
    ASSERT_EQ(var.GetChildren().size(), 1u);
    EXPECT_EQ(var.GetChildren()[0]->GetNode(), b);

    f->m_nvIndex = 9;  // unknown variable: no child, empty values
    root->ClearChildren();
    root->Fill();
    root->GetChildren()[0]->Fill();
    EXPECT_TRUE(root->GetChildren()[0]->GetChildren().empty());
    EXPECT_EQ(Row(root->GetChildren()[0]->Properties(), "Network variable:"), "");
}

TEST_F(BrowserTest, NodeRowsAndStatusQueriedEveryTime)
{
    auto& ro = a->ReadOnlyImage();
    ro[6] = 0x80;
    ro[7] = 0xA3;
    ro[8] = 0x34;  // the image keeps addresses low byte first, as the upload stores them
    ro[9] = 0x12;
    ro[10] = 0x85;
    ro[21] = 0x60;
    ro[22] = 0xF0;
    ro[24] = 0x02;  // app_buf_in_size code 2
    ro[27] = 0xF0;  // app_buf_out_count code 15
    auto obj = MakeNodeObject(&ctx, nullptr, a);
    const PropertyRows rows = obj->Properties();
    EXPECT_EQ(Row(rows, "Object class:"), "Node");
    EXPECT_EQ(Row(rows, "Domain0:"), "Domain:3C Subnet/Node: 1/5");
    EXPECT_EQ(Row(rows, "Location:"), "LAMP01");
    EXPECT_EQ(Row(rows, "Neuron ID:"), "010203040511");
    EXPECT_EQ(Row(rows, "Model:"), "80");
    EXPECT_EQ(Row(rows, "Minor-Model:"), "03");
    EXPECT_EQ(Row(rows, "p_nv_fixed:"), "1234");
    EXPECT_EQ(Row(rows, "nv_count:"), "5");
    EXPECT_EQ(Row(rows, "read_write_protect:"), "01");
    EXPECT_EQ(Row(rows, "id_string:"), "8000000012345678");
    EXPECT_EQ(Row(rows, "explicit_addr:"), "01");
    EXPECT_EQ(Row(rows, "two_domains:"), "01");
    EXPECT_EQ(Row(rows, "NV_processing_off:"), "00");
    EXPECT_EQ(Row(rows, "address_count:"), "15");
    EXPECT_EQ(Row(rows, "app_buf_in_size:"), "2 [20]");
    EXPECT_EQ(Row(rows, "app_buf_out_count:"), "15 [191]");
    EXPECT_EQ(Row(rows, "app_buf_out_size:"), "0 [255]");
    EXPECT_EQ(Row(rows, "Neuron status:"), "");
    EXPECT_EQ(Row(rows, "rcv_full"), "1");
    EXPECT_EQ(Row(rows, "node_state"), "CNFG_ONLINE");
    EXPECT_EQ(Row(rows, "model_num"), "10 (3120E2)");
    EXPECT_EQ(rows.back().property, "model_num");

    answer = false;
    const PropertyRows failed = obj->Properties();
    EXPECT_EQ(failed.back(), (SPropertyRow{"Neuron status:", "Query_Status failed"}));
    EXPECT_EQ(Row(failed, "Location:"), "LAMP01");
    EXPECT_EQ(queries, 2);
}

TEST_F(BrowserTest, NetVarRowsWithAddressSections)
{
    CNetVar* nv = AddVar(a, 0, "nvoLamp", true);
    // config byte 2 0xB3: turnaround 1, service 1, auth 1, addr_index 3
    struct Case {
        std::array<std::uint8_t, 5> entry;
        PropertyRows tail;
    } cases[] = {
        {{1, 0x85, 0x32, 0x4F, 7},
         {{"", ""},
          {"- subnet/node addr -", ""},
          {"domain:", "01"},
          {"node:", "5"},
          {"rpt_timer:", "3 [48]"},
          {"retry:", "2"},
          {"rcv_timer:", "4 [512]"},
          {"tx_timer:", "15 [3072]"},
          {"subnet:", "7"}}},
        {{3, 0x3F, 0x00, 0xF0, 0},
         {{"", ""},
          {"- broadcast addr -", ""},
          {"domain:", "00"},
          {"backlog:", "63"},
          {"rpt_timer:", "0 [16]"},
          {"retry:", "0"},
          {"rcv_timer:", "15 [24576]"},
          {"tx_timer:", "0 [16]"},
          {"subnet:", "0"}}},
        {{0x84, 0x82, 0x10, 0x00, 9},
         {{"", ""},
          {"- group addr -", ""},
          {"group size:", "4"},
          {"domain:", "01"},
          {"member:", "2"},
          {"rpt_timer:", "1 [24]"},
          {"retry:", "0"},
          {"rcv_timer:", "0 [128]"},
          {"tx_timer:", "0 [16]"},
          {"group:", "9"}}},
        {{0, 0, 0, 0, 0}, {}},
    };
    for (const Case& tc : cases) {
        std::memcpy(a->AddressImage().data() + 3 * 5, tc.entry.data(), 5);
        auto obj = MakeNodeObject(&ctx, nullptr, a);
        obj->Fill();
        BrowserObject& vars = *obj->GetChildren()[0];
        vars.Fill();
        const PropertyRows rows = vars.GetChildren()[0]->Properties();
        ASSERT_GE(rows.size(), 14u);
        EXPECT_EQ(rows[0], (SPropertyRow{"Object class:", "Network variable"}));
        EXPECT_EQ(Row(rows, "Direction:"), "output");
        EXPECT_EQ(Row(rows, "selector:"), "1234");
        EXPECT_EQ(Row(rows, "priority:"), "01");
        EXPECT_EQ(Row(rows, "addr_index:"), "3");
        EXPECT_EQ(Row(rows, "auth:"), "01");
        EXPECT_EQ(Row(rows, "service:"), "01");
        EXPECT_EQ(Row(rows, "turnaround:"), "01");
        EXPECT_EQ(Row(rows, "Self-documentation:"), "nvoLamp");
        EXPECT_EQ(PropertyRows(rows.begin() + 14, rows.end()), tc.tail);
    }
    (void)nv;
}

}  // namespace
