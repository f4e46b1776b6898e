// quintar filters FILE.kuv: one line of command bytes per filter-group entry.

#include "tests/e2e/cli_process.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/filters/filter_set.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct CliResult {
    int status = -1;
    std::string out;
};

CliResult RunCli(const std::string& args)
{
    CliResult r;
    std::string cmd = QUINTAR_CLI_PATH;
    cmd += " " + args + " 2>&1";
    r.out = ShellOutput(cmd, &r.status);
    return r;
}

TEST(FiltersCli, PrintsEachEntrysCommand)
{
    CAppContext context;
    CKuvDoc doc(context);
    std::uint8_t identity[14] = {1, 2, 3, 4, 5, 6};
    doc.GetNodeList().AddNeuron(identity);
    CNeuron* node = doc.GetNodeList().GetAt(0);
    node->DomainEntry(0)[6] = 1;
    node->DomainEntry(0)[7] = 2;
    node->DomainEntry(0)[8] = 1;
    const std::uint8_t config[3] = {0x41, 0x23, 0};
    node->GetOrCreateNetVar(0)->SetConfiguration(config);

    CFilterSet& set = doc.GetFilterSet();
    CLON_Filter* any = set.AddFilter(std::make_unique<CLON_Filter>(&doc, CLON_Filter::kAddressFilter));
    auto src = std::make_unique<CLON_Filter>(&doc, CLON_Filter::kAddressFilter);
    src->m_name = "src5";
    src->m_sourceSubnet = 5;
    CLON_Filter* src5 = set.AddFilter(std::move(src));
    auto nv = std::make_unique<CLON_Filter>(&doc, CLON_Filter::kNvFilter);
    nv->m_name = "nv";
    nv->m_sourceId = nv->m_destId = {1, 2, 3, 4, 5, 6};
    nv->m_nvIndex = 0;
    CLON_Filter* nvf = set.AddFilter(std::move(nv));
    auto lost = std::make_unique<CLON_Filter>(&doc, CLON_Filter::kNvFilter);
    lost->m_name = "lost";
    lost->m_nvIndex = 4;
    CLON_Filter* lostf = set.AddFilter(std::move(lost));

    set.AddGroupEntry(&doc, any);
    CFiltDef* e = set.AddGroupEntry(&doc, src5);
    e->SetAction(CFiltDef::kIgnore);
    e->SetCondition(CFiltDef::kUnequal);
    set.AddGroupEntry(&doc, lostf);
    set.AddGroupEntry(&doc, nvf);

    const std::string path = ::testing::TempDir() + "filters-cli-" + std::to_string(getpid()) + ".kuv";
    std::string error;
    ASSERT_TRUE(doc.SaveFile(path, error)) << error;

    const CliResult r = RunCli("filters " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A1 02 01 00\n"
                     "A1 05 80 01 03 FF 05\n"
                     "\n"
                     "A1 0E 01 04 03 FF 01 04 7F 02 1C FF 81 1D FF 23\n");
    std::remove(path.c_str());
}

TEST(FiltersCli, ReportsAFileItCannotLoad)
{
    const std::string path = ::testing::TempDir() + "filters-cli-missing.kuv";
    const CliResult missing = RunCli("filters " + path);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out.rfind("quintar: ", 0), 0u) << missing.out;

    EXPECT_EQ(RunCli("filters").status, 2);
}

}  // namespace
