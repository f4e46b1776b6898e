#include "core/netmgmt/nv_ops.h"

#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/snvt_format.h"
#include "core/packet/nm_codes.h"
#include "core/base/text_util.h"

#include <cstdio>

std::string NvListText(int position, const CNetVar& nv)
{
    return std::to_string(position) + ". " + nv.GetName();
}

std::vector<std::string> NvListTexts(const CNeuron& node)
{
    std::vector<std::string> texts;
    for (int i = 0; i < node.GetNetVarCount(); ++i)
        if (const CNetVar* nv = node.GetNetVar(i))
            texts.push_back(NvListText(i, *nv));
    return texts;
}

int NvGroupNumber(const CNetVar& nv)
{
    const CNeuron* node = nv.GetNode();
    if (!node)
        return -1;
    const int index = nv.Configuration()[2] & 0x0F;
    if (index > 14)
        return -1;
    const std::uint8_t* entry = node->GetAddressEntry(index);
    if (!entry || (entry[0] & 0x80) == 0)
        return -1;
    return entry[4];
}

bool IsHostBased(const CNeuron& node)
{
    return node.GetSnvtAddress() == 0xFFFF;
}

CNvView SelectNv(CNetMgmt& nm, CNetVar& nv, const CSNVTioFmt& formatter)
{
    CNvView view;
    view.direction = nv.IsOutput() ? "Output" : "Input";
    view.length = std::to_string(nv.GetLength());
    view.selfDoc = nv.GetDisplayText();
    const int group = NvGroupNumber(nv);
    if (group >= 0)
        view.group = std::to_string(group);
    view.type = nv.GetTypeName(formatter);
    view.polled = nv.Poll(nm);
    if (view.polled) {
        view.value = nv.FormatValue(formatter);
        view.hex = HexString(nv.GetValue(), nv.GetLength());
    } else {
        view.value = "Poll-Error";
    }
    const bool hostOutput = nv.IsOutput() && nv.GetNode() && IsHostBased(*nv.GetNode());
    if (hostOutput)
        return view;
    view.editEnabled = true;
    const std::size_t expected = static_cast<std::size_t>(2 * nv.GetLength());
    if (view.polled && !view.hex.empty() && view.hex.size() == expected && IsHexText(view.hex, expected))
        view.setEnabled = true;
    else
        view.beep = true;
    return view;
}

std::vector<std::uint8_t> BuildNvUpdate(const CNetVar& nv, const std::uint8_t* value, int length)
{
    const int selector = nv.GetSelector();
    const std::size_t n = value && length > 0 ? static_cast<std::size_t>(length) : 0;
    std::vector<std::uint8_t> message(2 + n, 0);
    message[0] = static_cast<std::uint8_t>(0x80 + ((selector >> 8) & 0x3F));
    message[1] = static_cast<std::uint8_t>(selector & 0xFF);
    for (std::size_t i = 0; i < n; ++i)
        message[2 + i] = value[i];
    return message;
}

ENvSetResult SetNvValue(CNetMgmt& nm, const CNetVar& nv, const CSNVTioFmt& formatter, const std::string& text)
{
    const CNeuron* node = nv.GetNode();
    if (!node)
        return ENvSetResult::NotWritable;
    const int length = nv.GetLength();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
    if (!formatter.ParseValue(nv.GetTypeIndex(), length, bytes, text, CSNVTioFmt::kWholeValue))
        return ENvSetResult::ParseFailed;
    bytes.resize(static_cast<std::size_t>(length), 0);
    if (!nv.IsOutput()) {
        const std::vector<std::uint8_t> message = BuildNvUpdate(nv, bytes.data(), length);
        return nm.NmSendUnacked(node, message.data(), static_cast<int>(message.size())) ? ENvSetResult::Sent
                                                                                        : ENvSetResult::SendFailed;
    }
    if (IsHostBased(*node))
        return ENvSetResult::NotWritable;
    return nm.NmWriteMemory(node, kNmMemoryAbsolute, nv.GetFixedAddress(), length, bytes.data(), kNmFormChecksums)
               ? ENvSetResult::Sent
               : ENvSetResult::SendFailed;
}

std::string NvSetResultText(ENvSetResult result, const CNetVar& nv, const CSNVTioFmt& formatter,
                            const std::string& text)
{
    switch (result) {
    case ENvSetResult::Sent: return std::string();
    case ENvSetResult::ParseFailed: {
        const std::string type = nv.GetTypeName(formatter);
        return "'" + text + "' is not a value of " + (type.empty() ? std::string("this variable") : type) +
               "; nothing was sent";
    }
    case ENvSetResult::SendFailed: return "The value did not reach the node (the analyzer did not send it)";
    case ENvSetResult::NotWritable: return "The variables of this node cannot be set from here";
    }
    return std::string();
}

bool NormalizeNvText(const CNetVar& nv, const CSNVTioFmt& formatter, std::string& text)
{
    std::string normal = text;
    if (!formatter.NormalizeText(nv.GetTypeIndex(), CSNVTioFmt::kModeText, normal, CSNVTioFmt::kWholeValue))
        return false;
    const bool changed = normal != text;
    text = normal;
    return changed;
}
