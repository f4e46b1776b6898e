// Arbitrary bytes as a frame image, a serial packet record and a bare frame, through
// the decoder and every packet text, with and without a node database that knows the
// nodes and variables.
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"
#include "core/packet/packet_formatter.h"
#include "core/packet/packet_lookup.h"
#include "core/packet/text_formatter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Knows a node at every odd node number and every Neuron ID starting with an odd byte,
// and a variable for every selector whose length is the selector's low bits.
class CEveryNode : public INodeLookup, public INodeNames, public INetVarLookup {
public:
    CNeuron* FindByAddress(int, int node, int, const uint8_t*) const override { return (node & 1) ? &m_node : nullptr; }
    CNeuron* FindByNeuronId(const uint8_t id[6]) const override { return (id[0] & 1) ? &m_node : nullptr; }
    std::string GetDisplayName(const CNeuron&) const override { return "node"; }
    CNetVar* FindNetVarBySelector(const CNeuron&, int selector) const override
    {
        m_selector = selector;
        return (selector & 2) ? &m_netVar : nullptr;
    }
    std::string GetName(const CNetVar&) const override
    {
        return std::string(static_cast<size_t>(m_selector & 0x3F), 'n');
    }
    int GetLength(const CNetVar&) const override { return m_selector & 0x1F; }
    void StoreValue(CNetVar&, const uint8_t* bytes, int count) override { m_value.assign(bytes, bytes + count); }
    std::string FormatValue(const CNetVar&) const override { return std::to_string(m_value.size()); }

private:
    mutable CNeuron m_node;
    mutable CNetVar m_netVar;
    mutable int m_selector = 0;
    std::vector<uint8_t> m_value;
};

void Render(const CLON_Packet& packet, const SPacketLookups& lookups)
{
    CTextPacketFormatter text(lookups);
    text.WritePacket(packet, CTextPacketFormatter::kLineAddress | CTextPacketFormatter::kLineData |
                                 CTextPacketFormatter::kLineHex);
    (void)text.TextLine(packet);
    (void)packet.GetMemberList();
    int count = 0;
    (void)packet.GetDomainBytes(count);
    (void)packet.GetNeuronIdBytes(count);
    for (int which = 1; which <= 2; ++which) {
        (void)packet.GetSubnet(which);
        (void)packet.GetNode(which);
    }
    (void)packet.GetGroup();
}

void RenderBoth(CLON_Packet& packet)
{
    static CEveryNode everyNode;
    Render(packet, {});
    packet.ResetNodeCache();
    Render(packet, {&everyNode, &everyNode, &everyNode});
    packet.Decode();
    Render(packet, {&everyNode, &everyNode, &everyNode});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As an image, with its own length field.
    CLON_Packet image;
    if (image.SetImage(1, data, size))
        RenderBoth(image);

    // As a serial packet record.
    if (auto record = CLON_Packet::FromSerialRecord(2, data, size, 3125, 48))
        RenderBoth(*record);

    // As a bare frame in a well-formed image, with the first byte choosing the trailer.
    if (size >= 1 && size - 1 <= static_cast<size_t>(lon_image::kMaxFrameLength)) {
        const size_t length = size - 1 + lon_image::kOverhead;
        std::vector<uint8_t> built(length, 0);
        built[0] = static_cast<uint8_t>(length >> 8);
        built[1] = static_cast<uint8_t>(length);
        for (size_t i = 1; i < size; ++i)
            built[lon_image::kFrameStart + i - 1] = data[i];
        built[length - 3] = data[0] & 0x0F;  // trailing count
        built[length - 2] = data[0] >> 6;    // extra value
        built[length - 1] = data[0] & 0x30;  // flags: good, any quality
        CLON_Packet frame;
        if (frame.SetImage(3, built))
            RenderBoth(frame);
    }
    return 0;
}
