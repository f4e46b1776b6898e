#pragma once
// Shared helpers of the packet tests: images from frame hex, a receiver that records
// every formatter call, and lookups backed by plain maps.

#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"
#include "core/packet/packet_formatter.h"
#include "core/packet/packet_lookup.h"
#include "core/base/text_util.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace packet_test {

// Image of a frame with the given flags, trailing count and extra value.
inline std::vector<uint8_t> Image(const std::string& frameHex, uint8_t flags = 0x20, uint8_t trailing = 0,
                                  uint8_t extra = 0)
{
    std::string hex;
    for (char c : frameHex)
        if (c != ' ')
            hex += c;
    const std::vector<uint8_t> frame = HexTextToBytes(hex);
    const size_t length = frame.size() + 12;
    std::vector<uint8_t> image(length, 0);
    image[0] = static_cast<uint8_t>(length >> 8);
    image[1] = static_cast<uint8_t>(length);
    std::memcpy(image.data() + 7, frame.data(), frame.size());
    image[length - 3] = trailing;
    image[length - 2] = extra;
    image[length - 1] = flags;
    return image;
}

inline CLON_Packet Packet(const std::string& frameHex, uint8_t flags = 0x20, int32_t number = 1)
{
    CLON_Packet packet;
    packet.SetImage(number, Image(frameHex, flags));
    return packet;
}

struct SCall {
    int column;
    std::string text;
    uint32_t colour;
    bool operator==(const SCall& o) const { return column == o.column && text == o.text && colour == o.colour; }
};

// Records PutText calls with the colour in force, and separators.
class CRecordingFormatter : public CPacketFormatter {
public:
    using CPacketFormatter::CPacketFormatter;
    void PutText(int column, const std::string& text) override { calls.push_back({column, text, colour}); }
    void DrawSeparator() override { calls.push_back({-1, "separator", colour}); }
    uint32_t SetTextColour(uint32_t c) override
    {
        const uint32_t previous = colour;
        colour = c;
        return previous;
    }
    // The text at a column, "" when none was put there.
    std::string At(int column) const
    {
        for (const SCall& c : calls)
            if (c.column == column)
                return c.text;
        return std::string();
    }
    const SCall* Find(int column) const
    {
        for (const SCall& c : calls)
            if (c.column == column)
                return &c;
        return nullptr;
    }

    std::vector<SCall> calls;
    uint32_t colour = 0x123456;
};

// Nodes by address and Neuron ID, names and variables in maps. Node records are real
// CNeuron objects used only as identities.
class CMapLookups : public INodeLookup, public INodeNames, public INetVarLookup {
public:
    CNeuron* AddNode(const std::string& name, int subnet, int node, std::vector<uint8_t> domain,
                     std::vector<uint8_t> neuronId = {})
    {
        m_nodes.push_back(std::make_unique<CNeuron>());
        CNeuron* n = m_nodes.back().get();
        m_names[n] = name;
        m_addresses.push_back({n, subnet, node, std::move(domain)});
        if (neuronId.size() == 6)
            m_ids[n] = neuronId;
        return n;
    }
    CNetVar* AddNetVar(CNeuron* node, int selector, const std::string& name, int length)
    {
        m_netVarStore.push_back(std::make_unique<CNetVar>());
        CNetVar* nv = m_netVarStore.back().get();
        m_netVars[{node, selector}] = nv;
        m_nvInfo[nv] = {name, length, {}};
        return nv;
    }
    const std::vector<uint8_t>& StoredValue(const CNetVar* nv) { return std::get<2>(m_nvInfo[nv]); }

    CNeuron* FindByAddress(int subnet, int node, int domainLength, const uint8_t* domainId) const override
    {
        ++addressLookups;
        for (const auto& a : m_addresses)
            if (a.subnet == subnet && a.node == node && static_cast<int>(a.domain.size()) == domainLength &&
                (domainLength == 0 || std::memcmp(a.domain.data(), domainId, a.domain.size()) == 0))
                return a.neuron;
        return nullptr;
    }
    CNeuron* FindByNeuronId(const uint8_t neuronId[6]) const override
    {
        ++idLookups;
        for (const auto& [n, id] : m_ids)
            if (std::memcmp(id.data(), neuronId, 6) == 0)
                return n;
        return nullptr;
    }
    std::string GetDisplayName(const CNeuron& node) const override { return m_names.at(&node); }
    CNetVar* FindNetVarBySelector(const CNeuron& node, int selector) const override
    {
        auto it = m_netVars.find({&node, selector});
        return it == m_netVars.end() ? nullptr : it->second;
    }
    std::string GetName(const CNetVar& nv) const override { return std::get<0>(m_nvInfo.at(&nv)); }
    int GetLength(const CNetVar& nv) const override { return std::get<1>(m_nvInfo.at(&nv)); }
    void StoreValue(CNetVar& nv, const uint8_t* bytes, int count) override
    {
        std::get<2>(m_nvInfo[&nv]).assign(bytes, bytes + count);
    }
    std::string FormatValue(const CNetVar& nv) const override
    {
        return "=" +
               BytesToHex(std::get<2>(m_nvInfo.at(&nv)).data(), static_cast<int>(std::get<2>(m_nvInfo.at(&nv)).size()));
    }

    SPacketLookups All() { return {this, this, this}; }

    mutable int addressLookups = 0;
    mutable int idLookups = 0;

private:
    struct SAddress {
        CNeuron* neuron;
        int subnet;
        int node;
        std::vector<uint8_t> domain;
    };
    std::vector<std::unique_ptr<CNeuron>> m_nodes;
    std::vector<std::unique_ptr<CNetVar>> m_netVarStore;
    std::map<const CNeuron*, std::string> m_names;
    std::vector<SAddress> m_addresses;
    std::map<CNeuron*, std::vector<uint8_t>> m_ids;
    std::map<std::pair<const CNeuron*, int>, CNetVar*> m_netVars;
    std::map<const CNetVar*, std::tuple<std::string, int, std::vector<uint8_t>>> m_nvInfo;
};

}  // namespace packet_test
