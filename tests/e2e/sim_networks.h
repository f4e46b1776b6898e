#pragma once
// Small networks for kuv-sim as network description text, for the tests that run the
// simulator on a network of their own. The analyzer's node is 1/123 in domain 2A; the
// outputs go unacknowledged to 1/8, so that every update is one frame.

#include <cstdio>
#include <string>
#include <vector>

namespace sim_networks {

// Top-level settings, one "key": value line each.
inline const std::string kNoErrors = "  \"crcErrorRate\": 0,\n  \"shortFrameRate\": 0,\n";
inline const std::string kNoTraffic = "  \"trafficScale\": 0,\n";

// spareDomain: the analyzer has a second domain entry, not in use.
inline std::string Network(const std::string& name, const std::string& settings, bool spareDomain,
                           const std::vector<std::string>& nodes)
{
    std::string json = "{\n  \"name\": \"" + name + "\",\n" + settings + R"(  "analyzer": { "name": "analyzer",
    "neuronId": "01 4B 55 56 00 01", "programId": "9F:FF:FF:00:00:00:04:7B",
    "domains": [ { "id": "2A", "subnet": 1, "node": 123 })";
    if (spareDomain)
        json += R"(, { "id": "", "subnet": 1, "node": 1, "inUse": false })";
    json += " ] },\n  \"nodes\": [\n";
    for (size_t i = 0; i < nodes.size(); ++i)
        json += nodes[i] + (i + 1 < nodes.size() ? ",\n" : "\n");
    return json + "  ]\n}\n";
}

// The address table entry 0 of the senders: node 1/8.
inline const std::string kToDisplay =
    R"("addressTable": [ { "type": "node", "subnet": 1, "node": 8, "retry": 0, "rptTimer": 3, "txTimer": 7 } ])";

// An unacknowledged output of SNVT_temp_p bound through address entry 0.
inline std::string TempOutput(const std::string& name, const std::string& selector, const std::string& value,
                              const std::string& more = "")
{
    return R"({ "name": ")" + name + R"(", "type": "SNVT_temp_p", "dir": "output", "selector": ")" + selector +
           R"(", "service": "unackd", "address": 0, "value": ")" + value + "\"" + more + " }";
}

inline std::string TempInput(const std::string& name, const std::string& selector, const std::string& value)
{
    return R"({ "name": ")" + name + R"(", "type": "SNVT_temp_p", "dir": "input", )" +
           (selector.empty() ? "" : "\"selector\": \"" + selector + "\", ") + "\"value\": \"" + value + "\" }";
}

// A node of the domain at subnet/node; more: further keys, each ending in a comma.
inline std::string Node(const std::string& name, const std::string& neuronId, const std::string& programId, int subnet,
                        int node, const std::string& more, const std::vector<std::string>& nvs)
{
    std::string json = R"(    { "name": ")" + name + R"(", "neuronId": ")" + neuronId + R"(", "programId": ")" +
                       programId + "\",\n      " + more + R"("domains": [ { "id": "2A", "subnet": )" +
                       std::to_string(subnet) + R"(, "node": )" + std::to_string(node) + " } ],\n      \"nvs\": [ ";
    for (size_t i = 0; i < nvs.size(); ++i)
        json += nvs[i] + (i + 1 < nvs.size() ? ",\n               " : "");
    return json + " ] }";
}

// Sensor 1/5: nvoTemp (selector 0x0010) to 1/8.
inline std::string Sensor(const std::string& more = "")
{
    return Node("Sensor", "04 00 00 00 00 05", "90:00:01:0A:04:00:04:01", 1, 5, more + kToDisplay + ",\n      ",
                {TempOutput("nvoTemp", "0x0010", "08 66")});
}

// Meter 2/3: nvoPower (selector 0x0123) to 1/8.
inline std::string Meter(const std::string& value)
{
    return Node("Meter", "04 00 00 00 00 03", "90:00:01:0A:04:00:04:02", 2, 3, kToDisplay + ",\n      ",
                {TempOutput("nvoPower", "0x0123", value)});
}

// Display at subnet/8: nviTemp (selector 0x0010) and the inputs given.
inline std::string Display(int subnet, const std::vector<std::string>& inputs)
{
    std::vector<std::string> nvs = {TempInput("nviTemp", "0x0010", "08 66")};
    nvs.insert(nvs.end(), inputs.begin(), inputs.end());
    return Node("Display", "04 00 00 00 00 08", "90:00:01:0C:01:00:04:03", subnet, 8, "", nvs);
}

// Sensor 1/5 sends nvoTemp and Meter 2/3 nvoPower to Display 1/8 when the test sets them;
// no traffic of their own.
inline std::string FilterNetwork()
{
    return Network("filter network", kNoErrors, false,
                   {Sensor(), Meter("00 01"), Display(1, {TempInput("nviPower", "0x0123", "00 01")})});
}

// The control command that has Sensor ('S') send nvoTemp or Meter (else) nvoPower with
// the 16-bit value.
inline std::string UpdateCommand(char who, int value)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", value & 0xFFFF);
    return std::string(who == 'S' ? "set Sensor nvoTemp " : "set Meter nvoPower ") + hex;
}

// As the filter network with traffic off, Sensor on the "ROOF" and Display without nviPower.
inline std::string LiveNetwork()
{
    return Network("live session network", kNoErrors + kNoTraffic, false,
                   {Sensor(R"("location": "ROOF",)"
                           "\n      "),
                    Meter("00 10"), Display(1, {})});
}

// Sensor 1/5 in the "Hall" sends nvoTemp to Display, which is node 8 of displaySubnet and
// has an unbound nviSetpoint (NV 1); no traffic. The analyzer has a spare domain entry.
inline std::string DialogNetwork(const std::string& name, int displaySubnet)
{
    return Network(name, kNoTraffic, true,
                   {Sensor(R"("location": "Hall", "selfDoc": "Temperature sensor",)"
                           "\n      "),
                    Display(displaySubnet, {TempInput("nviSetpoint", "", "07 D0")})});
}

// RoomCtrl 1/5 ("ROOM12") sends nvoTemp (selector 0x0010) to Display 1/8 ("HALL1") every
// 200 ms while traffic is on; nviSwitch is NV 0 with the value C8 01.
inline std::string RoomNetwork()
{
    return Network("netmgmt test network", kNoErrors, false,
                   {Node("RoomCtrl", "04 12 34 56 78 9A", "90:00:01:0A:04:00:04:01", 1, 5,
                         R"("location": "ROOM12", "selfDoc": "&3.4@0,8060;Room controller",)"
                         "\n      " +
                             kToDisplay + ",\n      ",
                         {R"({ "name": "nviSwitch", "type": "SNVT_switch", "dir": "input", "value": "C8 01" })",
                          TempOutput("nvoTemp", "0x0010", "08 66", R"(, "period": 200)")}),
                    Node("Display", "04 12 34 56 78 B2", "90:00:01:0C:01:00:04:03", 1, 8,
                         R"("location": "HALL1",)"
                         "\n      ",
                         {TempInput("nviTemp", "0x0010", "08 66")})});
}

}  // namespace sim_networks
