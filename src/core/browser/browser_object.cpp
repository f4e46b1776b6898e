#include "core/browser/browser_object.h"

#include "core/base/text_util.h"
#include "core/capture/kuv_doc.h"
#include "core/filters/filter_set.h"
#include "core/filters/lon_filter.h"
#include "core/netmgmt/node_commands.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/snvt_format.h"
#include "core/netmgmt/tech_info.h"
#include "core/packet/nm_codes.h"

#include <algorithm>
#include <cstdio>

namespace browser {

namespace {

std::string Hex1(int value)
{
    const std::uint8_t b = static_cast<std::uint8_t>(value);
    return BytesToHex(&b, 1);
}

std::string Hex4(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

std::string Dec(int value)
{
    return std::to_string(value);
}

std::string Coded(int code, int value)
{
    return Dec(code) + " [" + Dec(value) + "]";
}

constexpr int kSizeTable[16] = {255, 0, 20, 21, 22, 24, 26, 30, 34, 42, 50, 66, 82, 114, 146, 210};
constexpr int kCountTable[16] = {0, 0, 1, 2, 3, 5, 7, 11, 15, 23, 31, 47, 63, 95, 127, 191};

std::string DomainIdText(const CDomainEntry& d)
{
    const int length = std::clamp(d.m_length, 0, 6);
    return BytesToHex(d.m_id.data(), length);
}

CNeuron* FindNode(const CNeuronList& nodes, const std::array<std::uint8_t, 6>& id)
{
    return nodes.FindByNeuronId(id.data());
}

CNetVar* FindVar(const CNeuron* node, int index)
{
    if (!node || index < 0)
        return nullptr;
    for (int i = 0; i < node->GetNetVarCount(); ++i) {
        CNetVar* nv = node->GetNetVar(i);
        if (nv && nv->GetIndex() == index)
            return nv;
    }
    return nullptr;
}

// The node of an NV filter: by source identity, else by destination identity.
CNeuron* NvFilterNode(const CNeuronList& nodes, const CLON_Filter& f)
{
    CNeuron* node = FindNode(nodes, f.m_sourceId);
    return node ? node : FindNode(nodes, f.m_destId);
}

}  // namespace

const char* KindClassName(int kind)
{
    static const char* const names[] = {"Nodes",   "Node",   "Network variables", "Network variable",
                                        "Domains", "Domain", "Subnets",           "Subnet",
                                        "Filters", "Filter"};
    return kind >= 0 && kind <= 9 ? names[kind] : "";
}

int BufferSizeOf(int code)
{
    return kSizeTable[code & 0x0F];
}
int BufferCountOf(int code)
{
    return kCountTable[code & 0x0F];
}
int TxTimerMs(int code)
{
    return CodeValue(ECodeTable::RepeatTimer, code);
}
int RcvTimerMs(int code)
{
    return CodeValue(ECodeTable::ReceiveTimer, code);
}

// Every kind in one class: the kind picks the behaviour.
class BrowserFactory : public BrowserObject {
public:
    BrowserFactory(int kind, const SBrowserContext* context, BrowserObject* parent)
        : BrowserObject(kind, context, parent)
    {}

    int GetImage() const override
    {
        if (m_kind == kNode)
            return kImageNode;
        if (m_kind == kNetVar)
            return m_netVar && m_netVar->IsOutput() ? kImageOutput : kImageInput;
        return BrowserObject::GetImage();
    }

    bool IsCommandEnabled(ECommandId command) const override
    {
        switch (m_kind) {
        case kNode:
            return command == ECommandId::BrowserReset || command == ECommandId::BrowserWink ||
                   command == ECommandId::BrowserClearStatus || command == ECommandId::BrowserSetOnline ||
                   command == ECommandId::BrowserSetOffline;
        case kNetVar: return command == ECommandId::BrowserAddFilter;
        case kFilter: return command == ECommandId::BrowserModifyFilter || command == ECommandId::BrowserRemoveFilter;
        case kFilters:
            return command == ECommandId::BrowserAddNvFilter || command == ECommandId::BrowserAddAddressFilter;
        default: return false;
        }
    }

    bool OnCommand(ECommandId command, CNetMgmt* nm) override
    {
        if (m_kind != kNode || !m_node || !nm || !IsCommandEnabled(command))
            return false;
        switch (command) {
        case ECommandId::BrowserReset: return ResetNode(*nm, *m_node);
        case ECommandId::BrowserWink: return WinkNode(*nm, *m_node);
        case ECommandId::BrowserClearStatus: return ClearNodeStatus(*nm, *m_node);
        case ECommandId::BrowserSetOnline: return SetNodeMode(*nm, *m_node, kNmNodeModeOnline);
        case ECommandId::BrowserSetOffline: return SetNodeMode(*nm, *m_node, kNmNodeModeOffline);
        default: return false;
        }
    }

    void ShowProperties(PropertyRows& rows) const override;

protected:
    void CreateChildren() override;
    int CompareSameKind(const BrowserObject& other) const override
    {
        if (m_kind == kNetVar && m_netVar && other.GetNetVar())
            return m_netVar->GetIndex() - other.GetNetVar()->GetIndex();
        if (m_kind == kSubnet)
            return m_subnet - other.GetSubnet();
        return 1;
    }

public:
    void NodeRows(PropertyRows& rows) const;
    void NetVarRows(PropertyRows& rows) const;
    void FilterRows(PropertyRows& rows) const;
    std::unique_ptr<BrowserFactory> Child(int kind, std::string label)
    {
        auto child = std::make_unique<BrowserFactory>(kind, m_context, this);
        child->m_label = std::move(label);
        return child;
    }
    void AddSubnetMembers();
};

BrowserObject::BrowserObject(int kind, const SBrowserContext* context, BrowserObject* parent)
    : m_kind(static_cast<std::int16_t>(kind)), m_parent(parent), m_context(context)
{}

BrowserObject* BrowserObject::Add(std::unique_ptr<BrowserObject> child)
{
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

void BrowserObject::Fill()
{
    if (m_children.empty())
        CreateChildren();
    m_filled = true;
}

void BrowserObject::ClearChildren()
{
    m_children.clear();
    m_filled = false;
}

int BrowserObject::Compare(const BrowserObject& other, int mode) const
{
    if (mode == 0) {
        if (m_kind != other.m_kind)
            return 1;
        switch (m_kind) {
        case kNode: return m_node == other.m_node ? 0 : 1;
        case kNetVar: return m_netVar == other.m_netVar ? 0 : 1;
        case kDomain: return m_domain == other.m_domain ? 0 : 1;
        case kFilter: return m_filter == other.m_filter ? 0 : 1;
        case kSubnet: return m_label == other.m_label ? 0 : 1;
        case kSubnets: return 1;
        default:  // folders and roots: the list they show
            return m_list == other.m_list ? 0 : 1;
        }
    }
    if (m_kind != other.m_kind)
        return m_kind < other.m_kind ? -1 : 1;
    return CompareSameKind(other);
}

std::vector<BrowserObject*> BrowserObject::SortedChildren() const
{
    std::vector<BrowserObject*> out;
    for (const auto& c : m_children)
        out.push_back(c.get());
    std::stable_sort(out.begin(), out.end(),
                     [](const BrowserObject* a, const BrowserObject* b) { return a->Compare(*b, 2) < 0; });
    return out;
}

PropertyRows BrowserObject::Properties() const
{
    PropertyRows rows;
    if (m_kind >= 0)
        rows.push_back({"Object class:", KindClassName(m_kind)});
    ShowProperties(rows);
    return rows;
}

std::unique_ptr<BrowserObject> BrowserObject::MakeNodesRoot(const SBrowserContext* context)
{
    auto o = std::make_unique<BrowserFactory>(kNodes, context, nullptr);
    o->m_label = "Nodes";
    o->m_list = &context->doc->GetNodeList();
    return o;
}

std::unique_ptr<BrowserObject> BrowserObject::MakeDomainsRoot(const SBrowserContext* context)
{
    auto o = std::make_unique<BrowserFactory>(kDomains, context, nullptr);
    o->m_label = "Domains";
    o->m_list = &context->doc->GetDomainList();
    return o;
}

std::unique_ptr<BrowserObject> BrowserObject::MakeFiltersRoot(const SBrowserContext* context)
{
    auto o = std::make_unique<BrowserFactory>(kFilters, context, nullptr);
    o->m_label = "Filters";
    o->m_list = &context->doc->GetFilterSet().Filters();
    return o;
}

std::unique_ptr<BrowserObject> MakeNodeObject(const SBrowserContext* context, BrowserObject* parent, CNeuron* node,
                                              const std::string& label)
{
    auto o = std::make_unique<BrowserFactory>(kNode, context, parent);
    o->m_node = node;
    o->m_label = label.empty() && node ? node->GetDisplayName() : label;
    return o;
}

void BrowserFactory::AddSubnetMembers()
{
    const CNeuronList& nodes = m_context->doc->GetNodeList();
    // The domain ID texts to match per entry; empty optional: entry not compared.
    std::string idText[2];
    bool use[2] = {false, false};
    if (m_parent && m_parent->GetParent()) {
        const BrowserObject* owner = m_parent->GetParent();
        if (owner->GetKind() == kNode && owner->GetNode()) {
            for (int d = 0; d < 2; ++d) {
                use[d] = owner->GetNode()->HasDomain(d);
                idText[d] = owner->GetNode()->GetDomainIdText(d);
            }
        } else if (owner->GetKind() == kDomain && owner->GetDomain()) {
            use[0] = use[1] = true;
            idText[0] = idText[1] = DomainIdText(*owner->GetDomain());
        }
    }
    for (int i = 0; i < nodes.GetCount(); ++i) {
        CNeuron* n = nodes.GetAt(i);
        if (!n)
            continue;
        bool member = false;
        for (int d = 0; d < 2 && !member; ++d)
            member =
                use[d] && n->HasDomain(d) && n->GetDomainIdText(d) == idText[d] && n->GetDomainSubnet(d) == m_subnet;
        if (member)
            Add(MakeNodeObject(m_context, this, n));
    }
}

void BrowserFactory::CreateChildren()
{
    CKuvDoc* doc = m_context->doc;
    if (!doc)
        return;
    CNeuronList& nodes = doc->GetNodeList();
    switch (m_kind) {
    case kNodes:
        for (int i = 0; i < nodes.GetCount(); ++i)
            if (CNeuron* n = nodes.GetAt(i))
                Add(MakeNodeObject(m_context, this, n));
        break;
    case kNode: {
        auto vars = Child(kNetVars, "Network variables");
        vars->m_node = m_node;
        vars->m_list = m_node;
        Add(std::move(vars));
        Add(Child(kSubnets, "Subnets"));
        break;
    }
    case kNetVars:
        if (m_node) {
            for (int i = 0; i < m_node->GetNetVarCount(); ++i) {
                CNetVar* nv = m_node->GetNetVar(i);
                if (!nv)
                    continue;
                auto o = Child(kNetVar, nv->GetName());
                o->m_netVar = nv;
                o->m_node = m_node;
                Add(std::move(o));
            }
        }
        break;
    case kNetVar:
        if (!(m_parent && m_parent->GetKind() == kNetVars) && m_netVar && m_netVar->GetNode() &&
            nodes.IndexOf(m_netVar->GetNode()) >= 0)
            Add(MakeNodeObject(m_context, this, m_netVar->GetNode()));
        break;
    case kDomains: {
        const CDomainList& domains = doc->GetDomainList();
        for (int i = 0; i < domains.GetCount(); ++i) {
            const CDomainEntry* d = domains.GetAt(i);
            if (!d)
                continue;
            auto o = Child(kDomain, DomainIdText(*d));
            o->m_domain = d;
            Add(std::move(o));
        }
        break;
    }
    case kDomain: Add(Child(kSubnets, "Subnets")); break;
    case kSubnets: {
        const BrowserObject* owner = m_parent;
        auto addSubnet = [&](int s) {
            char label[32];
            std::snprintf(label, sizeof label, "Subnet '%d'", s);
            auto o = Child(kSubnet, label);
            o->m_subnet = s;
            Add(std::move(o));
        };
        if (owner && owner->GetKind() == kNode && owner->GetNode()) {
            for (int d = 0; d < 2; ++d)
                if (owner->GetNode()->HasDomain(d))
                    addSubnet(owner->GetNode()->GetDomainSubnet(d));
        } else if (owner && owner->GetKind() == kDomain && owner->GetDomain()) {
            for (int s = 1; s <= 255; ++s)
                if (owner->GetDomain()->HasSubnet(s))
                    addSubnet(s);
        }
        break;
    }
    case kSubnet: AddSubnetMembers(); break;
    case kFilters:
        for (const auto& f : doc->GetFilterSet().Filters()) {
            auto o = Child(kFilter, f->m_name);
            o->m_filter = f.get();
            bool present = false;
            for (const auto& c : m_children)
                present = present || c->Compare(*o, 0) == 0;
            if (!present)
                Add(std::move(o));
        }
        break;
    case kFilter:
        if (!m_filter)
            break;
        if (m_filter->IsAddressFilter()) {
            if (CNeuron* n = FindNode(nodes, m_filter->m_sourceId))
                Add(MakeNodeObject(m_context, this, n, "Source node"));
            if (CNeuron* n = FindNode(nodes, m_filter->m_destId))
                Add(MakeNodeObject(m_context, this, n, "Destination node"));
        } else if (m_filter->IsNvFilter()) {
            CNeuron* n = NvFilterNode(nodes, *m_filter);
            if (CNetVar* nv = FindVar(n, m_filter->m_nvIndex)) {
                auto o = Child(kNetVar, nv->GetName());
                o->m_netVar = nv;
                o->m_node = n;
                Add(std::move(o));
            }
        }
        break;
    default: break;
    }
}

void BrowserFactory::ShowProperties(PropertyRows& rows) const
{
    switch (m_kind) {
    case kNodes:
    case kNetVars:
    case kDomains:
    case kSubnets:
    case kFilters: rows.push_back({"Count:", Dec(static_cast<int>(m_children.size()))}); break;
    case kDomain: rows.push_back({"Length:", Dec(m_domain ? m_domain->m_length : 0)}); break;
    case kSubnet: rows.push_back({"Nodes count:", Dec(static_cast<int>(m_children.size()))}); break;
    case kFilter: FilterRows(rows); break;
    case kNode: NodeRows(rows); break;
    case kNetVar: NetVarRows(rows); break;
    default: break;
    }
    if ((m_kind == kNode && m_node) || (m_kind == kNetVar && m_netVar)) {
        const std::vector<std::string> traffic =
            m_context->trafficFindings ? m_context->trafficFindings(m_kind == kNode ? m_node : nullptr, m_netVar)
                                       : std::vector<std::string>{};
        if (!traffic.empty()) {
            rows.push_back({"", ""});
            rows.push_back({"- traffic against configuration -", ""});
            for (const std::string& line : traffic)
                rows.push_back({"Traffic:", line});
        }
    }
}

void BrowserFactory::FilterRows(PropertyRows& rows) const
{
    if (!m_filter)
        return;
    const CLON_Filter& f = *m_filter;
    const CNeuronList& nodes = m_context->doc->GetNodeList();
    rows.push_back({"Name:", f.m_name});
    rows.push_back({"Type:", f.IsNvFilter() ? "NV filter" : "Address filter"});
    if (f.IsNvFilter()) {
        CNeuron* n = NvFilterNode(nodes, f);
        CNetVar* nv = FindVar(n, f.m_nvIndex);
        rows.push_back({"Network variable:", nv ? nv->GetName() : std::string()});
        rows.push_back({"Node:", n ? n->GetDisplayName() : std::string()});
        return;
    }
    const auto nodeName = [&](const std::array<std::uint8_t, 6>& id) {
        CNeuron* n = FindNode(nodes, id);
        return n ? n->GetDisplayName() : std::string("...");
    };
    rows.push_back({"Address format:", AddressFormatLabel(f.m_addressFormat)});
    rows.push_back({"Service type:", ServiceTypeLabel(f.m_serviceType)});
    rows.push_back({"Signal Distortion:", DistortionLabel(f.m_distortion)});
    rows.push_back({"", ""});
    rows.push_back({"", "Source address:"});
    rows.push_back({"Subnet:", Dec(f.m_sourceSubnet)});
    rows.push_back({"Node:", Dec(f.m_sourceNode)});
    rows.push_back({"Source node:", nodeName(f.m_sourceId)});
    rows.push_back({"", ""});
    rows.push_back({"", "Destination address:"});
    rows.push_back({"Subnet:", Dec(f.m_destSubnet)});
    rows.push_back({"Node:", Dec(f.m_destNode)});
    rows.push_back({"Destination node:", nodeName(f.m_destId)});
}

void BrowserFactory::NodeRows(PropertyRows& rows) const
{
    if (!m_node)
        return;
    const CNeuron& n = *m_node;
    const auto& ro = n.ReadOnlyImage();
    for (int d = 0; d < 2; ++d) {
        char text[64];
        std::snprintf(text, sizeof text, "Domain:%s Subnet/Node: %d/%d", n.GetDomainIdText(d).c_str(),
                      n.GetDomainSubnet(d), n.GetDomainNode(d) & 0x7F);
        rows.push_back({d == 0 ? "Domain0:" : "Domain1:", text});
    }
    rows.push_back({"Location:", n.GetLocationText().substr(0, 6)});
    rows.push_back({"Neuron ID:", BytesToHex(ro.data(), 6)});
    rows.push_back({"Self-documentation:", n.GetSelfDoc()});
    rows.push_back({"Model:", Hex1(ro[6])});
    rows.push_back({"Minor-Model:", Hex1(n.GetMinorModel())});
    rows.push_back({"p_nv_fixed:", Hex4(n.GetNvFixedAddress())});
    rows.push_back({"nv_count:", Dec(ro[10] & 0x3F)});
    rows.push_back({"read_write_protect:", Hex1(ro[10] >> 7)});
    rows.push_back({"p_snvt:", Hex4(n.GetSnvtAddress())});
    rows.push_back({"id_string:", BytesToHex(ro.data() + 13, 8)});
    rows.push_back({"explicit_addr:", Hex1((ro[21] >> 5) & 1)});
    rows.push_back({"two_domains:", Hex1((ro[21] >> 6) & 1)});
    rows.push_back({"NV_processing_off:", Hex1(ro[21] >> 7)});
    rows.push_back({"address_count:", Dec(ro[22] >> 4)});
    rows.push_back({"receive_trans_count:", Hex1(ro[23] & 0x0F)});
    const auto size = [](int code) { return Coded(code, BufferSizeOf(code)); };
    const auto count = [](int code) { return Coded(code, BufferCountOf(code)); };
    rows.push_back({"app_buf_in_size:", size(ro[24] & 0x0F)});
    rows.push_back({"app_buf_out_size:", size(ro[24] >> 4)});
    rows.push_back({"net_buf_in_size:", size(ro[25] & 0x0F)});
    rows.push_back({"net_buf_out_size:", size(ro[25] >> 4)});
    rows.push_back({"net_buf_out_prio_cnt:", count(ro[26] >> 4)});
    rows.push_back({"app_buf_out_prio_cnt:", count(ro[26] & 0x0F)});
    rows.push_back({"app_buf_in_count:", count(ro[27] & 0x0F)});
    rows.push_back({"app_buf_out_count:", count(ro[27] >> 4)});
    rows.push_back({"net_buf_in_count:", count(ro[28] & 0x0F)});
    rows.push_back({"net_buf_out_count:", count(ro[28] >> 4)});
    rows.push_back({"", ""});

    std::array<std::uint8_t, 16> response{};
    if (!m_context->queryStatus || !m_context->queryStatus(n, response)) {
        rows.push_back({"Neuron status:", "Query_Status failed"});
        return;
    }
    rows.push_back({"Neuron status:", ""});
    if (!m_context->formatter)
        return;
    const CSNVTioFmt& fmt = *m_context->formatter;
    const int type = CSNVTioFmt::kStatusRecordType;
    const int fields = fmt.GetFieldCount(type);
    for (int i = 0; i < fields; ++i) {
        std::string value;
        if (!fmt.FormatValue(type, static_cast<int>(response.size()) - 1, response.data() + 1, CSNVTioFmt::kModeText,
                             value, i))
            value.clear();
        rows.push_back({fmt.GetTypeName(type, i), value});
    }
}

void BrowserFactory::NetVarRows(PropertyRows& rows) const
{
    if (!m_netVar)
        return;
    const CNetVar& nv = *m_netVar;
    const auto& cfg = nv.Configuration();
    const int addrIndex = cfg[2] & 0x0F;
    rows.push_back({"Name:", nv.GetName()});
    rows.push_back({"Direction:", nv.IsOutput() ? "output" : "input"});
    rows.push_back({"Index:", Dec(nv.GetIndex())});
    rows.push_back({"length:", Dec(nv.GetLength())});
    rows.push_back({"selector:", Hex4(nv.GetSelector())});
    rows.push_back({"priority:", Hex1(cfg[0] >> 7)});
    rows.push_back({"addr_index:", Dec(addrIndex)});
    rows.push_back({"auth:", Hex1((cfg[2] >> 4) & 1)});
    rows.push_back({"service:", Hex1((cfg[2] >> 5) & 3)});
    rows.push_back({"turnaround:", Hex1(cfg[2] >> 7)});
    rows.push_back({"Self-documentation:", nv.GetSelfDoc().empty() ? nv.GetName() : nv.GetSelfDoc()});
    std::string type;
    std::string value;
    bool valueOk = false;
    if (m_context->formatter) {
        type = nv.GetTypeName(*m_context->formatter);
        valueOk = m_context->formatter->FormatValue(nv.GetTypeIndex(), nv.GetLength(), nv.GetValue(),
                                                    CSNVTioFmt::kModeText, value);
    }
    rows.push_back({"Type:", type});
    rows.push_back({"Value:", valueOk ? value : std::string("Poll-Error")});

    const CNeuron* node = nv.GetNode();
    const std::uint8_t* e = node ? node->GetAddressEntry(addrIndex) : nullptr;
    if (!e)
        return;
    const auto timers = [&] {
        rows.push_back({"rpt_timer:", Coded(e[2] >> 4, TxTimerMs(e[2] >> 4))});
        rows.push_back({"retry:", Dec(e[2] & 0x0F)});
        rows.push_back({"rcv_timer:", Coded(e[3] >> 4, RcvTimerMs(e[3] >> 4))});
        rows.push_back({"tx_timer:", Coded(e[3] & 0x0F, TxTimerMs(e[3] & 0x0F))});
    };
    if (e[0] & 0x80) {
        rows.push_back({"", ""});
        rows.push_back({"- group addr -", ""});
        rows.push_back({"group size:", Dec(e[0] & 0x7F)});
        rows.push_back({"domain:", Hex1(e[1] >> 7)});
        rows.push_back({"member:", Dec(e[1] & 0x7F)});
        timers();
        rows.push_back({"group:", Dec(e[4])});
    } else if (e[0] == 1) {
        rows.push_back({"", ""});
        rows.push_back({"- subnet/node addr -", ""});
        rows.push_back({"domain:", Hex1(e[1] >> 7)});
        rows.push_back({"node:", Dec(e[1] & 0x7F)});
        timers();
        rows.push_back({"subnet:", Dec(e[4])});
    } else if (e[0] == 3) {
        rows.push_back({"", ""});
        rows.push_back({"- broadcast addr -", ""});
        rows.push_back({"domain:", Hex1(e[1] >> 7)});
        rows.push_back({"backlog:", Dec(e[1] & 0x3F)});
        timers();
        rows.push_back({"subnet:", Dec(e[4])});
    }
}

}  // namespace browser
