#include "core/netmgmt/node_text.h"

#include "core/netmgmt/node_db.h"

#include <cctype>
#include <cstdio>

std::string NodeDomainText(const CNeuron& node, int d)
{
    if (!node.HasDomain(d))
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%3d/%d", node.GetDomainSubnet(d), node.GetDomainNode(d));
    return text;
}

std::string NodeListCellText(const CNeuron& node, int column)
{
    switch (column) {
    case 0: return node.GetNeuronIdText();
    case 1: return node.GetProgramIdText();
    case 2: return node.GetLocationText();
    case 3: return NodeDomainText(node, 0);
    case 4: return NodeDomainText(node, 1);
    default: return {};
    }
}

int CompareNodesByColumn(const CNeuron& a, const CNeuron& b, int column)
{
    if (column == 3 || column == 4) {
        const int d = column - 3;
        if (a.GetDomainSubnet(d) != b.GetDomainSubnet(d))
            return a.GetDomainSubnet(d) < b.GetDomainSubnet(d) ? -1 : 1;
        if (a.GetDomainNode(d) != b.GetDomainNode(d))
            return a.GetDomainNode(d) < b.GetDomainNode(d) ? -1 : 1;
        return 0;
    }
    const std::string x = NodeListCellText(a, column);
    const std::string y = NodeListCellText(b, column);
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const int cx = std::tolower(static_cast<unsigned char>(x[i]));
        const int cy = std::tolower(static_cast<unsigned char>(y[i]));
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return 0;
}

bool NodeRowContains(const CNeuron& node, const std::string& text)
{
    for (int column = 0; column < 4; ++column)
        if (NodeListCellText(node, column).find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<CNodeField> NodeLineFields(const CNeuron& node, bool withUploadState)
{
    std::vector<CNodeField> fields;
    if (withUploadState && node.GetUploadState() != CNeuron::kUploadComplete)
        fields.push_back({0, std::to_string(node.GetUploadState())});
    fields.push_back({4, node.GetNeuronIdText()});
    fields.push_back({17, node.GetDisplayName()});
    if (node.HasDomain(0))
        fields.push_back({37, NodeDomainText(node, 0)});
    if (node.HasDomain(1))
        fields.push_back({45, NodeDomainText(node, 1)});
    if (!node.GetSelfDoc().empty())
        fields.push_back({53, node.GetSelfDoc()});
    return fields;
}

std::string NodeListExportLine(const CNeuron& node)
{
    std::string line;
    for (const CNodeField& f : NodeLineFields(node, false)) {
        line += f.text;
        line += '\t';
    }
    return line;
}

std::string NodeViewLine(const CNeuron& node)
{
    std::string line;
    for (const CNodeField& f : NodeLineFields(node, true)) {
        if (line.size() < static_cast<std::size_t>(f.column))
            line.append(static_cast<std::size_t>(f.column) - line.size(), ' ');
        line += f.text;
    }
    return line;
}

std::string NodeListExportText(const CNeuronList& nodes)
{
    std::string text;
    for (int i = 0; i < nodes.GetCount(); ++i)
        text += NodeListExportLine(*nodes.GetAt(i)) + "\r\n";
    return text;
}

std::string NodeViewText(const CNeuronList& nodes)
{
    std::string text;
    for (int i = 0; i < nodes.GetCount(); ++i)
        text += NodeViewLine(*nodes.GetAt(i)) + "\r\n";
    return text;
}
