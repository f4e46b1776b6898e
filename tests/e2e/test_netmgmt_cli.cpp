// quintar nodes: the node list export and node text view forms of a capture file.
#include "tests/e2e/cli_process.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the command line and returns its stdout; *status gets the exit status.
std::string RunCommand(const std::string& command, int* status)
{
    return ShellOutput(command, status);
}

void SetDomain(CNeuron& node, int d, int subnet, int nodeNumber)
{
    std::uint8_t* e = node.DomainEntry(d);
    e[0] = 0x2A;
    e[6] = static_cast<std::uint8_t>(subnet);
    e[7] = static_cast<std::uint8_t>(0x80 | nodeNumber);
    e[8] = 1;
}

TEST(NetMgmtCli, NodesListAndTextForms)
{
    CAppContext context;
    CKuvDoc doc(context);
    const std::uint8_t a[14] = {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x90, 0x00, 0x01, 0x0A, 0x04, 0x00, 0x04, 0x01};
    const std::uint8_t b[14] = {0x04, 0x12, 0x34, 0x56, 0x78, 0xA1, 'S', 'W', 'I', 'T', 'C', 'H'};
    doc.GetNodeList().AddNeuron(a);
    doc.GetNodeList().AddNeuron(b);
    CNeuron& roomCtrl = *doc.GetNodeList().GetAt(0);
    SetDomain(roomCtrl, 0, 1, 5);
    std::memcpy(roomCtrl.ConfigImage().data() + 2, "ROOM12", 6);
    roomCtrl.SetSelfDoc("&3.4@0,8060;Room controller");
    roomCtrl.SetUploadState(255);
    CNeuron& wallSwitch = *doc.GetNodeList().GetAt(1);
    SetDomain(wallSwitch, 1, 12, 100);
    wallSwitch.SetUploadState(103);

    char path[] = "/tmp/quintar_nodes_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string error;
    ASSERT_TRUE(doc.SaveFile(path, error)) << error;

    int status = -1;
    const std::string list = RunCommand(std::string(QUINTAR_CLI_PATH) + " nodes " + path, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list, "04123456789A\t0A040004 [ROOM12]\t  1/5\t&3.4@0,8060;Room controller\t\r\n"
                    "0412345678A1\tSWITCH\t 12/100\t\r\n");

    const std::string text = RunCommand(std::string(QUINTAR_CLI_PATH) + " nodes --format text " + path, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "    04123456789A 0A040004 [ROOM12]     1/5           &3.4@0,8060;Room controller\r\n"
                    "103 0412345678A1 SWITCH                       12/100\r\n");

    RunCommand(std::string(QUINTAR_CLI_PATH) + " nodes --format xml " + path + " 2>/dev/null", &status);
    EXPECT_EQ(status, 2);
    ::unlink(path);
    RunCommand(std::string(QUINTAR_CLI_PATH) + " nodes " + path + " 2>/dev/null", &status);
    EXPECT_EQ(status, 1);
}

}  // namespace
