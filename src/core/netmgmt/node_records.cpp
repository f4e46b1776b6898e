#include "core/netmgmt/node_records.h"

#include "core/base/archive.h"
#include "core/netmgmt/node_db.h"

namespace {

// Smallest stored sizes, for checking counts against the bytes left.
constexpr std::size_t kMinNetVarBytes = 2 + 2 + 1 + 1 + 2 + 3 + 3 + 2 + 2;
constexpr std::size_t kMinNeuronBytes = 2 + 2 + 36 + 30 + 17 + 25 + 80 + 2 + 1 + 2;
constexpr std::size_t kMaxTextLength = 65535;

template <std::size_t N>
bool ReadImage(CArchive& ar, std::array<std::uint8_t, N>& image)
{
    return ar.ReadBytes(image.data(), N);
}

}  // namespace

void StoreNetVar(CArchive& ar, const CNetVar& nv)
{
    ar.WriteWord(0);
    ar.WriteString(nv.GetName());
    ar.WriteString(nv.GetSelfDoc());
    ar.WriteWord(static_cast<std::uint16_t>(nv.GetArrayCount()));
    ar.WriteBytes(nv.Configuration().data(), 3);
    ar.WriteBytes(nv.Fixed().data(), 3);
    ar.WriteBytes(nv.Descriptor().data(), 2);
    ar.WriteWord(static_cast<std::uint16_t>(nv.GetIndex()));
}

bool LoadNetVar(CArchive& ar, CNetVar& nv)
{
    std::uint16_t version = 0, arrayCount = 0, index = 0;
    std::string name, selfDoc;
    if (!ar.ReadWord(version) || !ar.ReadString(name, kMaxTextLength) || !ar.ReadString(selfDoc, kMaxTextLength) ||
        !ar.ReadWord(arrayCount) || !ReadImage(ar, nv.Configuration()) || !ReadImage(ar, nv.Fixed()) ||
        !ReadImage(ar, nv.Descriptor()) || !ar.ReadWord(index))
        return false;
    nv.SetName(std::move(name));
    nv.SetSelfDoc(std::move(selfDoc));
    nv.SetArrayCount(arrayCount);
    nv.SetIndex(index);
    return true;
}

void StoreNeuron(CArchive& ar, const CNeuron& node)
{
    ar.WriteWord(0);
    ar.WriteBytes(node.ReadOnlyImage().data(), CNeuron::kReadOnlySize);
    ar.WriteBytes(node.DomainImage().data(), CNeuron::kDomainTableSize);
    ar.WriteBytes(node.SnvtHeaderImage().data(), CNeuron::kSnvtHeaderSize);
    ar.WriteBytes(node.ConfigImage().data(), CNeuron::kConfigSize);
    ar.WriteBytes(node.AddressImage().data(), CNeuron::kAddressTableSize);
    ar.WriteWord(static_cast<std::uint16_t>(node.GetUploadState()));
    ar.WriteString(node.GetSelfDoc());
    ar.WriteCount(static_cast<std::uint32_t>(node.GetNetVarCount()));
    for (int i = 0; i < node.GetNetVarCount(); ++i) {
        ar.WriteNewObject(kClassNetVar);
        StoreNetVar(ar, *node.GetNetVar(i));
    }
}

bool LoadNeuron(CArchive& ar, CNeuron& node, CDomainList* domains)
{
    std::uint16_t version = 0, uploadState = 0;
    std::string selfDoc;
    if (!ar.ReadWord(version) || !ReadImage(ar, node.ReadOnlyImage()) || !ReadImage(ar, node.DomainImage()) ||
        !ReadImage(ar, node.SnvtHeaderImage()) || !ReadImage(ar, node.ConfigImage()) ||
        !ReadImage(ar, node.AddressImage()) || !ar.ReadWord(uploadState) || !ar.ReadString(selfDoc, kMaxTextLength))
        return false;
    node.SetUploadState(uploadState);
    node.SetSelfDoc(std::move(selfDoc));

    std::uint32_t count = 0;
    if (!ar.ReadCount(count) || !ar.CheckCount(count, kMinNetVarBytes))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ar.ReadNewObject(kClassNetVar))
            return false;
        auto nv = std::make_unique<CNetVar>();
        if (!LoadNetVar(ar, *nv))
            return false;
        node.AddNetVar(std::move(nv));
    }

    if (domains) {
        for (int d = 0; d < 2; ++d) {
            const std::uint8_t* entry = node.DomainEntry(d);
            domains->AddDomain(entry[8], entry, entry[6], 0);
        }
    }
    return true;
}

void StoreNeuronList(CArchive& ar, const CNeuronList& nodes)
{
    ar.WriteCount(static_cast<std::uint32_t>(nodes.GetCount()));
    for (int i = 0; i < nodes.GetCount(); ++i) {
        ar.WriteNewObject(kClassNeuron);
        StoreNeuron(ar, *nodes.GetAt(i));
    }
}

bool LoadNeuronList(CArchive& ar, CNeuronList& nodes, CDomainList* domains)
{
    std::uint32_t count = 0;
    if (!ar.ReadCount(count) || !ar.CheckCount(count, kMinNeuronBytes))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ar.ReadNewObject(kClassNeuron))
            return false;
        auto node = std::make_unique<CNeuron>();
        if (!LoadNeuron(ar, *node, domains))
            return false;
        nodes.Append(std::move(node));
    }
    return true;
}
