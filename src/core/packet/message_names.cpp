#include "core/packet/message_names.h"

#include "core/base/text_util.h"
#include "core/packet/nm_codes.h"

#include <algorithm>

EMessageKind ClassifyMessage(uint8_t code)
{
    if (code >= 0x80)
        return EMessageKind::kNetVar;
    if (IsServicePinCode(code))
        return EMessageKind::kServicePin;
    return GetMessageName(code) ? EMessageKind::kNamed : EMessageKind::kUnnamed;
}

const char* GetMessageName(uint8_t code)
{
    return NmCodeName(code);
}

std::string MessageText(const uint8_t* data, int count)
{
    if (!data || count <= 0)
        return std::string();
    const uint8_t code = data[0];
    if (IsServicePinCode(code))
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
