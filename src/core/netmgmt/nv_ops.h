#pragma once
// The NV browser's operations: the NV list texts, the group of an NV's address entry,
// polling a value and writing a new one by its text.

#include <cstdint>
#include <string>
#include <vector>

class CNetMgmt;
class CNetVar;
class CNeuron;
class CSNVTioFmt;

// "%d. %s": the NV's position in its node's list and its name.
std::string NvListText(int position, const CNetVar& nv);
std::vector<std::string> NvListTexts(const CNeuron& node);

// The group number of the NV's address table entry (index 0-14, a group entry), else -1.
int NvGroupNumber(const CNetVar& nv);
// p_snvt 0xFFFF.
bool IsHostBased(const CNeuron& node);

// What the browser shows for a selected NV.
struct CNvView {
    std::string direction;  // "Output" or "Input"
    std::string length;
    std::string group;  // empty when no group
    std::string selfDoc;
    std::string type;
    bool polled = false;
    std::string value;         // the formatted value, or "Poll-Error"
    std::string hex;           // the polled value bytes, empty after a failed poll
    bool editEnabled = false;  // the value edit
    bool setEnabled = false;   // "Set"
    bool beep = false;         // the value text does not fit the length: "Set" keeps its state
};

// The NV selection: the fields and a poll of the value.
CNvView SelectNv(CNetMgmt& nm, CNetVar& nv, const CSNVTioFmt& formatter);

// The NV update message: 0x80 + selector bits 8-13, selector bits 0-7, the value.
std::vector<std::uint8_t> BuildNvUpdate(const CNetVar& nv, const std::uint8_t* value, int length);

enum class ENvSetResult { Sent, ParseFailed, SendFailed, NotWritable };

// "Set": parses text by the NV's type; an input gets the NV update, an output of a node
// with an SNVT structure a memory write of its value; an output of a host-based node
// nothing.
ENvSetResult SetNvValue(CNetMgmt& nm, const CNetVar& nv, const CSNVTioFmt& formatter, const std::string& text);
// What the dialog says of a Set that did not go out ("'warm' is not a value of
// SNVT_temp_p; nothing was sent"); empty for Sent.
std::string NvSetResultText(ENvSetResult result, const CNetVar& nv, const CSNVTioFmt& formatter,
                            const std::string& text);

// The value edit's double-click: the text in the type's normal form, unchanged when the
// formatter cannot read it. True when it changed.
bool NormalizeNvText(const CNetVar& nv, const CSNVTioFmt& formatter, std::string& text);
