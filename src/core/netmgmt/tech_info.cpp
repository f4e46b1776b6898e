#include "core/netmgmt/tech_info.h"

#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/nm_codes.h"
#include "core/base/text_util.h"

#include <array>

namespace {

constexpr int kMaxCount = 32;

const std::array<int, 16>& Table(ECodeTable table)
{
    static const std::array<int, 16> size = {255, 20, 20, 21, 22, 24, 26, 30, 34, 42, 50, 66, 82, 114, 146, 210};
    static const std::array<int, 16> count = {0, 1, 1, 2, 3, 5, 7, 11, 15, 23, 31, 47, 63, 95, 127, 191};
    static const std::array<int, 16> repeat = {16,  24,  32,  48,  64,   96,   128,  192,
                                               256, 384, 512, 768, 1024, 1536, 2048, 3072};
    static const std::array<int, 16> receive = {128,  192,  256,  384,  512,  768,   1024,  1536,
                                                2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576};
    switch (table) {
    case ECodeTable::BufferSize: return size;
    case ECodeTable::BufferCount: return count;
    case ECodeTable::RepeatTimer: return repeat;
    case ECodeTable::ReceiveTimer: break;
    }
    return receive;
}

std::string Dec(int value)
{
    return std::to_string(value);
}

// Timer rows of an address entry: rpt_timer, retry, rcv_timer, tx_timer.
void AddTimers(std::vector<CPropertyRow>& rows, const std::uint8_t* e)
{
    rows.push_back({"rpt_timer:", CodeText(ECodeTable::RepeatTimer, e[2] >> 4)});
    rows.push_back({"retry:", Dec(e[2] & 0x0F)});
    rows.push_back({"rcv_timer:", CodeText(ECodeTable::ReceiveTimer, e[3] >> 4)});
    rows.push_back({"tx_timer:", CodeText(ECodeTable::RepeatTimer, e[3] & 0x0F)});
}

bool ParseAddress(const std::string& text, int& address)
{
    if (!IsMemoryGetEnabled(text))
        return false;
    std::uint8_t b[2] = {};
    HexTextToBytes(text, b, 2);
    address = (b[0] << 8) | b[1];
    return true;
}

}  // namespace

int CodeValue(ECodeTable table, int code)
{
    return Table(table)[static_cast<std::size_t>(code & 0x0F)];
}

std::string CodeText(ECodeTable table, int code)
{
    if (code < 0 || code > 15)
        return std::to_string(code);
    return std::to_string(code) + " [" + std::to_string(Table(table)[static_cast<std::size_t>(code)]) + "]";
}

std::vector<CPropertyRow> NodeProperties(const CNeuron& node)
{
    const std::array<std::uint8_t, 6> id = node.GetNeuronId();
    const auto& ro = node.ReadOnlyImage();
    std::vector<CPropertyRow> rows = {
        {"Neuron ID:", HexString(id.data(), 6)},
        {"Model:", HexByte(node.GetModel())},
        {"Minor-Model:", HexByte(node.GetMinorModel())},
        {"p_nv_fixed:", HexWord(node.GetNvFixedAddress())},
        {"nv_count:", Dec(node.GetNvCount())},
        {"read_write_protect:", HexByte(node.IsReadWriteProtected() ? 1 : 0)},
        {"p_snvt:", HexWord(node.GetSnvtAddress())},
        {"id_string:", HexString(ro.data() + 13, 8)},
        {"explicit_addr:", HexByte(node.HasExplicitAddressing() ? 1 : 0)},
        {"two_domains:", HexByte(node.HasTwoDomains() ? 1 : 0)},
        {"NV_processing_off:", HexByte(node.IsNvProcessingOff() ? 1 : 0)},
        {"address_count:", Dec(node.GetAddressCount())},
        {"receive_trans_count:", HexByte(node.GetReceiveTransCount())},
        {"app_buf_in_size:", CodeText(ECodeTable::BufferSize, node.GetAppBufInSize())},
        {"app_buf_out_size:", CodeText(ECodeTable::BufferSize, node.GetAppBufOutSize())},
        {"net_buf_in_size:", CodeText(ECodeTable::BufferSize, node.GetNetBufInSize())},
        {"net_buf_out_size:", CodeText(ECodeTable::BufferSize, node.GetNetBufOutSize())},
        {"net_buf_out_prio_cnt:", CodeText(ECodeTable::BufferCount, node.GetNetBufOutPrioCount())},
        {"app_buf_out_prio_cnt:", CodeText(ECodeTable::BufferCount, node.GetAppBufOutPrioCount())},
        {"app_buf_in_count:", CodeText(ECodeTable::BufferCount, node.GetAppBufInCount())},
        {"app_buf_out_count:", CodeText(ECodeTable::BufferCount, node.GetAppBufOutCount())},
        {"net_buf_in_count:", CodeText(ECodeTable::BufferCount, node.GetNetBufInCount())},
        {"net_buf_out_count:", CodeText(ECodeTable::BufferCount, node.GetNetBufOutCount())},
    };
    return rows;
}

std::vector<CPropertyRow> NvProperties(const CNeuron& node, const CNetVar& nv)
{
    const auto& c = nv.Configuration();
    std::vector<CPropertyRow> rows = {
        {"direction:", nv.IsOutput() ? "output" : "input"},
        {"length:", Dec(nv.GetLength())},
        {"selector:", HexWord(nv.GetSelector())},
        {"priority:", HexByte(c[0] >> 7)},
        {"addr_index:", Dec(c[2] & 0x0F)},
        {"auth:", HexByte((c[2] >> 4) & 1)},
        {"service:", HexByte((c[2] >> 5) & 3)},
        {"turnaround:", HexByte(c[2] >> 7)},
    };
    const std::uint8_t* e = node.GetAddressEntry(c[2] & 0x0F);
    if (!e)
        return rows;
    if (e[0] & 0x80) {
        rows.push_back({"- group addr -", ""});
        rows.push_back({"group size:", Dec(e[0] & 0x7F)});
        rows.push_back({"domain:", HexByte(e[1] >> 7)});
        rows.push_back({"member:", Dec(e[1] & 0x7F)});
        AddTimers(rows, e);
        rows.push_back({"group:", Dec(e[4])});
    } else if (e[0] == 1) {
        rows.push_back({"- subnet/node addr -", ""});
        rows.push_back({"domain:", HexByte(e[1] >> 7)});
        rows.push_back({"node:", Dec(e[1] & 0x7F)});
        AddTimers(rows, e);
        rows.push_back({"subnet:", Dec(e[4])});
    } else if (e[0] == 3) {
        rows.push_back({"- broadcast addr -", ""});
        rows.push_back({"domain:", HexByte(e[1] >> 7)});
        rows.push_back({"backlog:", Dec(e[1] & 0x3F)});
        AddTimers(rows, e);
        rows.push_back({"subnet:", Dec(e[4])});
    }
    return rows;
}

bool IsMemoryGetEnabled(const std::string& address)
{
    return address.size() == 4 && IsHexText(address, 4);
}

bool IsMemorySetEnabled(const std::string& address, const std::string& value, int count)
{
    if (!IsMemoryGetEnabled(address) || count < 1 || count > kMaxCount)
        return false;
    const std::size_t digits = static_cast<std::size_t>(2 * count);
    return value.size() == digits && IsHexText(value, digits);
}

bool MemoryGet(CNetMgmt& nm, const CNeuron* node, const std::string& address, int count, std::string& hex)
{
    int a = 0;
    if (!ParseAddress(address, a) || count < 1 || count > kMaxCount)
        return false;
    std::uint8_t bytes[kMaxCount] = {};
    if (!nm.NmReadMemory(node, kNmMemoryAbsolute, a, count, bytes))
        return false;
    hex = HexString(bytes, count);
    return true;
}

bool MemorySet(CNetMgmt& nm, const CNeuron* node, const std::string& address, const std::string& value, int count)
{
    int a = 0;
    if (!IsMemorySetEnabled(address, value, count) || !ParseAddress(address, a))
        return false;
    std::uint8_t bytes[kMaxCount] = {};
    HexTextToBytes(value, bytes, sizeof bytes);
    return nm.NmWriteMemory(node, kNmMemoryAbsolute, a, count, bytes, kNmFormChecksums);
}
