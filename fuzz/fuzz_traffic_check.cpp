// Arbitrary frames as a capture, checked against a small node database (bound outputs,
// groups, two nodes sharing an address) as traffic against configuration, with every
// kind on and a share of 0, and written into a report.
//
// Input: the first byte chooses how many of the eight nodes the database holds; then
// records of a length byte, a time step byte (ms; bit 7 makes a CRC-error packet) and
// that many frame bytes (layer-2 header first).
#include "core/base/my_list.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"
#include "core/report/report_log.h"
#include "core/traffic_check/traffic_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void AddNv(CNeuron& n, bool output, int selector, int address, int length)
{
    CNetVar* nv = n.GetOrCreateNetVar(n.GetNetVarCount());
    const uint8_t config[3] = {static_cast<uint8_t>((output ? 0x40 : 0) | ((selector >> 8) & 0x3F)),
                               static_cast<uint8_t>(selector), static_cast<uint8_t>(address)};
    nv->SetConfiguration(config);
    const uint8_t fixed[3] = {static_cast<uint8_t>(length), 0, 0};
    nv->SetFixed(fixed);
    nv->SetName(output ? "nvo" : "nvi");
}

void BuildNodes(CNeuronList& nodes, int count)
{
    for (int i = 0; i < count; ++i) {
        uint8_t identity[14] = {0x0A, 0, 0, 0, 0, static_cast<uint8_t>(i + 1), 'N', 'O', 'D', 'E'};
        nodes.AddNeuron(identity);
        CNeuron& n = *nodes.GetAt(i);
        uint8_t* d = n.DomainEntry(0);
        d[0] = 0x3C;
        d[6] = 1;
        d[7] = static_cast<uint8_t>(0x80 | (i == 7 ? 6 : i + 1));  // the last shares 1/6
        d[8] = 1;
        uint8_t* e = n.DomainEntry(1);
        e[6] = 2;
        e[7] = static_cast<uint8_t>(0x80 | (i + 1));
        e[8] = i % 2 ? 0 : 0xFF;  // every other node also in the zero-length domain
        const uint8_t toNext[5] = {0x01, static_cast<uint8_t>(i + 2), 0x33, 0x07, 0x01};
        const uint8_t group[5] = {static_cast<uint8_t>(0x80 | (i % 4)), static_cast<uint8_t>(i), 0x33, 0x57,
                                  static_cast<uint8_t>(i % 3)};
        std::memcpy(n.AddressImage().data(), toNext, 5);
        std::memcpy(n.AddressImage().data() + 5, group, 5);
        AddNv(n, true, 0x0100 + i, 0, 2);
        AddNv(n, true, 0x0200 + i % 3, 1, 1 + i % 4);
        AddNv(n, false, 0x00FF + i, 15, 2);
        AddNv(n, false, 0x0200 + i % 3, 15, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CNeuronList nodes;
    BuildNodes(nodes, data[0] % 9);
    CmyList<CLON_Packet> packets;
    int32_t number = 0;
    int64_t ms = 0;
    for (size_t at = 1; at + 2 <= size;) {
        const size_t length = data[at];
        const uint8_t step = data[at + 1];
        at += 2;
        const size_t frame = std::min(length, size - at);
        std::vector<uint8_t> image(frame + 12, 0);
        image[0] = static_cast<uint8_t>(image.size() >> 8);
        image[1] = static_cast<uint8_t>(image.size());
        std::memcpy(image.data() + 7, data + at, frame);
        image[image.size() - 1] = (step & 0x80) ? 0x02 : 0x20;
        at += frame;
        ms += step & 0x7F;
        auto p = std::make_unique<CLON_Packet>();
        if (!p->SetImage(++number, image))
            continue;
        p->SetTime(static_cast<uint8_t>(ms / 3600000 % 24), static_cast<uint8_t>(ms / 60000 % 60),
                   static_cast<uint8_t>(ms / 1000 % 60), static_cast<uint16_t>(ms % 1000));
        packets.AddTail(std::move(p));
    }
    STrafficCheckOptions options;
    options.lossyPercent = 0;
    const STrafficReport result = CheckTraffic(packets, nodes, options);
    CReportLog report;
    AppendTrafficSection(report, result);
    for (int i = 0; i < nodes.GetCount(); ++i) {
        result.TextsFor(*nodes.GetAt(i));
        for (int k = 0; k < nodes.GetAt(i)->GetNetVarCount(); ++k)
            result.TextsFor(*nodes.GetAt(i)->GetNetVar(k));
    }
    return 0;
}
