#include "core/packet/message_names.h"

#include "core/base/text_util.h"

#include <algorithm>

namespace {

const char* const kManagementNames[16] = {
    nullptr,
    "Query ID",
    "Respond to Query",
    "Update Domain",
    "Leave Domain",
    "Update Key",
    "Update Address",
    "Query Address",
    "Query NetVar Config",
    "Update Group Address",
    "Query Domain",
    "Update NetVar Config",
    "Set Node Mode",
    "Read Memory",
    "Write Memory",
    "Checksum Recalculate",
};

const char* const kSecondNames[16] = {
    "Wink",
    "Memory Refresh",
    "Query SNVT",
    "NetVar Fetch",
    "Set Router Mode",
    "Grp/Subnet Table Clear",
    "Grp/Subnet Table Download",
    "Group Forward",
    "Subnet Forward",
    "Group no Forward",
    "Subnet no Forward",
    "Grp/Subnet Table Report",
    "Router Status",
    nullptr,
    "Far Side Escape",
    nullptr,  // service pin
};

const char* DiagnosticsName(int low)
{
    switch (low) {
    case 1: return "Query Status";
    case 2: return "Proxy Command";
    case 3: return "Clear Status";
    case 4: return "Query XCVR Status";
    default: return nullptr;
    }
}

}  // namespace

EMessageKind ClassifyMessage(uint8_t code)
{
    if (code >= 0x80)
        return EMessageKind::kNetVar;
    if (code == 0x7F || code == 0x3F)
        return EMessageKind::kServicePin;
    return GetMessageName(code) ? EMessageKind::kNamed : EMessageKind::kUnnamed;
}

const char* GetMessageName(uint8_t code)
{
    if (code >= 0x80 || code < 0x3F)
        return nullptr;
    const int high = code & 0xF0;
    const int low = code & 0x0F;
    if (high == 0x60)
        return kManagementNames[low];
    if (high == 0x70 || high == 0x30)
        return kSecondNames[low];
    if (high == 0x50)
        return DiagnosticsName(low);
    return nullptr;
}

std::string MessageText(const uint8_t* data, int count)
{
    if (!data || count <= 0)
        return std::string();
    const uint8_t code = data[0];
    if (code == 0x7F || code == 0x3F)
        return ServicePinText(data, count);
    const char* name = GetMessageName(code);
    std::string text = name ? std::string(name) : BytesToHex(&code, 1);
    text += ": ";
    text += BytesToHex(data + 1, count - 1, ' ');
    return text;
}

std::string ServicePinText(const uint8_t* data, int count)
{
    std::string text = "Service Pin ";
    if (!data || count <= 0)
        return text;
    // Neuron ID: data[1..6]; program ID: data[7..14]. Bytes the message does not hold
    // are left out.
    text += BytesToHex(data + 1, std::clamp(count - 1, 0, 6));
    text += ' ';
    const int pidCount = std::clamp(count - 7, 0, 8);
    if (pidCount == 0)
        return text;
    const uint8_t* pid = data + 7;
    if (pid[0] & 0x80) {
        text += BytesToHex(pid, pidCount);
    } else {
        for (int i = 0; i < pidCount && pid[i] != 0; ++i)
            text += static_cast<char>(pid[i]);
    }
    return text;
}
