#pragma once
// Network-management (0x60-0x7F) and network-diagnostics (0x50-0x5F) message codes: the
// first data byte of an APDU. Their responses carry a code derived from the request's
// (NmSuccessCode, NmFailureCode), followed by the offsets named here.

#include <cstdint>

// --- network management requests
constexpr std::uint8_t kNmQueryId = 0x61;
constexpr std::uint8_t kNmRespondToQuery = 0x62;
constexpr std::uint8_t kNmUpdateDomain = 0x63;
constexpr std::uint8_t kNmLeaveDomain = 0x64;
constexpr std::uint8_t kNmUpdateKey = 0x65;
constexpr std::uint8_t kNmUpdateAddress = 0x66;
constexpr std::uint8_t kNmQueryAddress = 0x67;
constexpr std::uint8_t kNmQueryNvConfig = 0x68;
constexpr std::uint8_t kNmUpdateGroupAddress = 0x69;
constexpr std::uint8_t kNmQueryDomain = 0x6A;
constexpr std::uint8_t kNmUpdateNvConfig = 0x6B;
constexpr std::uint8_t kNmSetNodeMode = 0x6C;
constexpr std::uint8_t kNmReadMemory = 0x6D;
constexpr std::uint8_t kNmWriteMemory = 0x6E;
constexpr std::uint8_t kNmChecksumRecalculate = 0x6F;
constexpr std::uint8_t kNmWink = 0x70;
constexpr std::uint8_t kNmMemoryRefresh = 0x71;
constexpr std::uint8_t kNmQuerySnvt = 0x72;
constexpr std::uint8_t kNmNvFetch = 0x73;
constexpr std::uint8_t kNmSetRouterMode = 0x74;
constexpr std::uint8_t kNmTableClear = 0x75;
constexpr std::uint8_t kNmTableDownload = 0x76;
constexpr std::uint8_t kNmGroupForward = 0x77;
constexpr std::uint8_t kNmSubnetForward = 0x78;
constexpr std::uint8_t kNmGroupNoForward = 0x79;
constexpr std::uint8_t kNmSubnetNoForward = 0x7A;
constexpr std::uint8_t kNmTableReport = 0x7B;
constexpr std::uint8_t kNmRouterStatus = 0x7C;
constexpr std::uint8_t kNmEscape = 0x7D;
constexpr std::uint8_t kNmFarSideEscape = 0x7E;
// Unsolicited, never answered. 0x3F is taken for it as well.
constexpr std::uint8_t kNmServicePin = 0x7F;
constexpr std::uint8_t kNmServicePinAlias = 0x3F;

// --- network diagnostics requests
constexpr std::uint8_t kNdQueryStatus = 0x51;
constexpr std::uint8_t kNdProxy = 0x52;
constexpr std::uint8_t kNdClearStatus = 0x53;
constexpr std::uint8_t kNdQueryXcvrStatus = 0x54;

constexpr bool IsNmCode(int code)
{
    return (code & 0xE0) == 0x60;
}
constexpr bool IsNdCode(int code)
{
    return (code & 0xF0) == 0x50;
}
constexpr bool IsServicePinCode(int code)
{
    return code == kNmServicePin || code == kNmServicePinAlias;
}

// --- responses
// Success: a management request less 0x40, a diagnostics request less 0x20; any other
// code answers as itself. Failure: the success code with bit 5 cleared.
constexpr int NmSuccessCode(int request)
{
    if (request >= kNmQueryId && request <= kNmEscape)
        return request - 0x40;
    if (request >= kNdQueryStatus && request <= kNdQueryXcvrStatus)
        return request - 0x20;
    return request;
}
constexpr int NmFailureCode(int request)
{
    return NmSuccessCode(request) & ~0x20;
}

constexpr std::uint8_t kNmQueryIdSuccess = NmSuccessCode(kNmQueryId);
constexpr std::uint8_t kNmQueryNvConfigSuccess = NmSuccessCode(kNmQueryNvConfig);
constexpr std::uint8_t kNmEscapeFailure = NmFailureCode(kNmEscape);

// Query Status response, counted from the response code at 0.
constexpr int kNdStatusNodeState = 12;
constexpr int kNdStatusLength = 16;
// Query Domain response: the code, then the 15-byte domain entry.
constexpr int kNmDomainResponseLength = 16;

// --- request fields
// Read Memory / Write Memory address modes.
constexpr std::uint8_t kNmMemoryAbsolute = 0;
constexpr std::uint8_t kNmMemoryReadOnly = 1;
constexpr std::uint8_t kNmMemoryConfig = 2;
constexpr std::uint8_t kNmMemoryStatistics = 3;
// Write Memory form: recompute the checksums after the write.
constexpr int kNmFormChecksums = 1;
// Set Node Mode modes; kNmNodeModeChangeState takes the new state as its next byte.
constexpr std::uint8_t kNmNodeModeOffline = 0;
constexpr std::uint8_t kNmNodeModeOnline = 1;
constexpr std::uint8_t kNmNodeModeReset = 2;
constexpr std::uint8_t kNmNodeModeChangeState = 3;
// Node states (Set Node Mode 3, Query Status).
constexpr std::uint8_t kNodeStateUnconfigured = 2;
constexpr std::uint8_t kNodeStateApplicationless = 3;
constexpr std::uint8_t kNodeStateConfigured = 4;
constexpr std::uint8_t kNodeStateHardOffline = 6;
constexpr std::uint8_t kNodeStateSoftOffline = 0x0C;
constexpr std::uint8_t kNodeStateBypass = 0x8C;

// --- names
struct SNmCodeName {
    std::uint8_t code;
    const char* name;
};

// Every request code that has a name, in code order.
inline constexpr SNmCodeName kNmCodeNames[] = {
    {kNdQueryStatus, "Query Status"},
    {kNdProxy, "Proxy Command"},
    {kNdClearStatus, "Clear Status"},
    {kNdQueryXcvrStatus, "Query XCVR Status"},
    {kNmQueryId, "Query ID"},
    {kNmRespondToQuery, "Respond to Query"},
    {kNmUpdateDomain, "Update Domain"},
    {kNmLeaveDomain, "Leave Domain"},
    {kNmUpdateKey, "Update Key"},
    {kNmUpdateAddress, "Update Address"},
    {kNmQueryAddress, "Query Address"},
    {kNmQueryNvConfig, "Query NetVar Config"},
    {kNmUpdateGroupAddress, "Update Group Address"},
    {kNmQueryDomain, "Query Domain"},
    {kNmUpdateNvConfig, "Update NetVar Config"},
    {kNmSetNodeMode, "Set Node Mode"},
    {kNmReadMemory, "Read Memory"},
    {kNmWriteMemory, "Write Memory"},
    {kNmChecksumRecalculate, "Checksum Recalculate"},
    {kNmWink, "Wink"},
    {kNmMemoryRefresh, "Memory Refresh"},
    {kNmQuerySnvt, "Query SNVT"},
    {kNmNvFetch, "NetVar Fetch"},
    {kNmSetRouterMode, "Set Router Mode"},
    {kNmTableClear, "Grp/Subnet Table Clear"},
    {kNmTableDownload, "Grp/Subnet Table Download"},
    {kNmGroupForward, "Group Forward"},
    {kNmSubnetForward, "Subnet Forward"},
    {kNmGroupNoForward, "Group no Forward"},
    {kNmSubnetNoForward, "Subnet no Forward"},
    {kNmTableReport, "Grp/Subnet Table Report"},
    {kNmRouterStatus, "Router Status"},
    {kNmFarSideEscape, "Far Side Escape"},
};

// The table's name of a request code, or nullptr when it has none.
const char* NmCodeName(int code);

// Node states as Query Status reports them, with their names.
inline constexpr SNmCodeName kNodeStateNames[] = {
    {kNodeStateUnconfigured, "APPL_UNCNFG"}, {kNodeStateApplicationless, "NO_APPL_UNCNFG"},
    {kNodeStateConfigured, "CNFG_ONLINE"},   {kNodeStateHardOffline, "CNFG_OFFLINE"},
    {kNodeStateSoftOffline, "SOFT_OFFLINE"}, {kNodeStateBypass, "CNFG_BYPASS"},
};
// nullptr for a state without a name.
const char* NodeStateName(int state);

// Reset causes by their canonical codes, with their names.
inline constexpr SNmCodeName kResetCauseNames[] = {
    {0x00, "Cleared"},        {0x01, "Power-up reset"}, {0x02, "External reset"},
    {0x0C, "Watchdog reset"}, {0x14, "Software reset"},
};
// The canonical code of a reported reset-cause byte: 0 for 0, else its masks tested in the
// order power-up (bit 0), external, watchdog, software; -1 when none matches.
int ResetCauseCode(int raw);
// The name of ResetCauseCode(raw); nullptr when it is -1.
const char* ResetCauseName(int raw);
