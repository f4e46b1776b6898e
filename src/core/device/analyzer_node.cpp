#include "core/device/analyzer_node.h"

#include "core/link/run_context.h"
#include "core/base/profile.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/nm_codes.h"
#include "core/base/text_util.h"

#include <algorithm>
#include <cstring>

namespace analyzer_node {

std::array<std::uint8_t, 6> AuthKeyFromProfile(const CProfile& profile)
{
    std::string text = profile.GetString(profile_keys::kAuthKey, kDefaultAuthKey);
    if (text.size() != 12 || !IsHexText(text, 12))
        text = kDefaultAuthKey;
    std::array<std::uint8_t, 6> key{};
    HexTextToBytes(text, key.data(), key.size());
    return key;
}

bool IsPrintableId(const std::uint8_t* id, int length)
{
    if (length <= 0)
        return true;
    if (!id)
        return false;
    for (int i = 0; i < length && i < 6; ++i)
        if (id[i] < 0x20 || id[i] > 0x7F)
            return false;
    return true;
}

void PrepareAnalyzerNode(CNetMgmt& netMgmt, IRunContext& context)
{
    context.AnalyzerId().fill(0);
    // The Neuron ID: 6 bytes at the start of the read-only data.
    std::uint8_t buffer[64] = {kNmReadMemory, kNmMemoryReadOnly, 0x00, 0x00, 0x06};
    if (netMgmt.NmRequest(nullptr, buffer, 5, sizeof buffer) < 7)
        return;
    std::memcpy(context.AnalyzerId().data(), buffer + 1, 6);

    std::memset(buffer, 0, sizeof buffer);
    buffer[0] = kNdQueryStatus;
    if (netMgmt.NmRequest(nullptr, buffer, 1, sizeof buffer) <= kNdStatusNodeState)
        return;
    if ((buffer[kNdStatusNodeState] & 0x07) == kNodeStateConfigured)
        return;

    const std::array<std::uint8_t, 6> key = AuthKeyFromProfile(context.GetProfile());
    std::uint8_t update[64] = {kNmUpdateDomain, 0x00, 0, 0, 0, 0, 0, 0, 0x01, 0xFB, 0x00};
    std::memcpy(update + 11, key.data(), 6);
    if (netMgmt.NmRequest(nullptr, update, 17, sizeof update) == 0)
        return;

    std::uint8_t mode[64] = {kNmSetNodeMode, kNmNodeModeChangeState, kNodeStateConfigured};
    netMgmt.NmRequest(nullptr, mode, 3, sizeof mode);
}

void InstallPreparation(CAnalyzerLink& link, IRunContext& context)
{
    IRunContext* ctx = &context;
    link.SetPrepareAnalyzerNode([ctx](CAnalyzerLink& l) {
        CNetMgmt nm(&l, ctx->Timers());
        PrepareAnalyzerNode(nm, *ctx);
    });
}

const std::vector<std::string>& RepeatTimerTexts()
{
    static const std::vector<std::string> texts = {"16",  "24",  "32",  "48",  "64",    "96",    "128",   "192",
                                                   "256", "384", "512", "768", "1,024", "1,536", "2,048", "3,072"};
    return texts;
}

const std::vector<std::string>& ReceiveTimerTexts()
{
    static const std::vector<std::string> texts = {"128",   "192",    "256",    "384",   "512",   "768",
                                                   "1,024", "1,536",  "2,048",  "3,072", "4,096", "6,144",
                                                   "8,192", "12,288", "16,384", "24,576"};
    return texts;
}

}  // namespace analyzer_node

namespace {

void ShowText(CDomainRow& row)
{
    if (analyzer_node::IsPrintableId(row.id.data(), row.length)) {
        row.text.assign(reinterpret_cast<const char*>(row.id.data()),
                        static_cast<std::size_t>(std::clamp(row.length, 0, 6)));
        row.hex = false;
        row.textLimit = 6;
    } else {
        row.text = HexString(row.id.data(), std::clamp(row.length, 0, 6));
        row.hex = true;
        row.textLimit = 12;
    }
}

}  // namespace

CAnalyzerNodeParams::CAnalyzerNodeParams(CNetMgmt& netMgmt, CTransactionTimers& timers)
    : m_nm(netMgmt), m_timers(timers)
{}

std::vector<std::string> CAnalyzerNodeParams::DomainListTexts(const CDomainList& domains)
{
    std::vector<std::string> texts;
    for (int i = 0; i < domains.GetCount(); ++i) {
        const CDomainEntry* entry = domains.GetAt(i);
        texts.push_back(entry ? HexOrEmpty(entry->m_id.data(), std::clamp(entry->m_length, 0, 6)) : std::string());
    }
    return texts;
}

void CAnalyzerNodeParams::Open(const CDomainList* /*domains*/, bool enableRow1)
{
    OpenWithoutReading(enableRow1);
    ReadDomain(0);
    ReadDomain(1);
}

void CAnalyzerNodeParams::OpenWithoutReading(bool enableRow1)
{
    m_rows = {};
    m_rows[1].enabled = enableRow1;
    m_retryText = std::to_string(m_timers.retry);
    m_txTimer = m_timers.tx_timer & 0x0F;
    m_rptTimer = m_timers.rpt_timer & 0x0F;
    m_rcvTimer = m_timers.rcv_timer & 0x0F;
}

bool CAnalyzerNodeParams::ReadDomain(int i)
{
    std::uint8_t buffer[64] = {kNmQueryDomain, static_cast<std::uint8_t>(i & 1)};
    if (m_nm.NmRequest(nullptr, buffer, 2, sizeof buffer) < kNmDomainResponseLength)
        return false;
    CDomainRow& row = Row(i);
    std::memcpy(row.id.data(), buffer + 1, 6);
    row.subnet = buffer[7];
    row.node = buffer[8] & 0x7F;
    row.length = buffer[9];
    row.rememberedSubnet = row.subnet;
    row.rememberedNode = row.node;
    row.rememberedLength = row.length;
    row.rememberedId = row.id;
    ShowDomainId(i, row.id.data(), row.length);
    return true;
}

void CAnalyzerNodeParams::ShowDomainId(int i, const std::uint8_t* bytes, int length)
{
    if (length < 0 || length > 6 || !bytes)
        return;
    CDomainRow& row = Row(i);
    row.length = length;
    std::array<std::uint8_t, 6> id{};
    std::memcpy(id.data(), bytes, 6);
    row.id = id;
    ShowText(row);
}

void CAnalyzerNodeParams::OnHexClicked(int i, bool ticked)
{
    CDomainRow& row = Row(i);
    const int n = std::clamp(row.length, 0, 6);
    if (!ticked) {
        if (analyzer_node::IsPrintableId(row.id.data(), n)) {
            row.text.assign(reinterpret_cast<const char*>(row.id.data()), static_cast<std::size_t>(n));
            row.hex = false;
        } else {
            row.hex = true;
        }
    } else {
        row.text = HexString(row.id.data(), n);
        row.hex = true;
    }
    row.textLimit = row.hex ? 12 : 6;
}

void CAnalyzerNodeParams::OnDomainTextEdited(int i, const std::string& typed)
{
    CDomainRow& row = Row(i);
    row.text = typed.substr(0, static_cast<std::size_t>(row.textLimit));
    row.id.fill(0);
    if (!row.hex) {
        row.length = static_cast<int>(std::min<std::size_t>(row.text.size(), 6));
        std::memcpy(row.id.data(), row.text.data(), static_cast<std::size_t>(row.length));
    } else {
        HexTextToBytes(row.text, row.id.data(), row.id.size());
        row.length = std::min(static_cast<int>(row.text.size() / 2), 6);
    }
}

void CAnalyzerNodeParams::OnDomainChosen(int i, const CDomainEntry& entry)
{
    CDomainRow& row = Row(i);
    row.length = std::clamp(entry.m_length, 0, 6);
    row.id = entry.m_id;
    ShowText(row);
}

bool CAnalyzerNodeParams::IsRowChanged(int i) const
{
    const CDomainRow& row = Row(i);
    if (row.length != row.rememberedLength || row.subnet != row.rememberedSubnet || row.node != row.rememberedNode)
        return true;
    const int n = std::clamp(row.length, 0, 6);
    return std::memcmp(row.id.data(), row.rememberedId.data(), static_cast<std::size_t>(n)) != 0;
}

bool CAnalyzerNodeParams::WriteDomain(int i)
{
    std::uint8_t query[64] = {kNmQueryDomain, static_cast<std::uint8_t>(i & 1)};
    if (m_nm.NmRequest(nullptr, query, 2, sizeof query) < kNmDomainResponseLength)
        return false;
    const CDomainRow& row = Row(i);
    int n = row.length;
    if (n != 0 && n != 1 && n != 3 && n != 6)
        n = 0;
    std::uint8_t update[64] = {kNmUpdateDomain, static_cast<std::uint8_t>(i & 1)};
    std::memcpy(update + 2, row.id.data(), static_cast<std::size_t>(n));
    update[8] = static_cast<std::uint8_t>(row.subnet);
    update[9] = static_cast<std::uint8_t>((row.node & 0x7F) | 0x80);
    update[10] = static_cast<std::uint8_t>(n);
    std::memcpy(update + 11, query + 10, 6);
    return m_nm.NmRequest(nullptr, update, 17, sizeof update) != 0;
}

bool CAnalyzerNodeParams::Set(std::string& error)
{
    if (!CheckFields(error))
        return false;
    WriteChangedRows();
    StoreTimers();
    return true;
}

bool CAnalyzerNodeParams::CheckFields(std::string& error) const
{
    for (const CDomainRow& row : m_rows) {
        if (row.subnet < 0 || row.subnet > 255) {
            error = "Please enter a subnet between 0 and 255.";
            return false;
        }
        if (row.node < 0 || row.node > 127) {
            error = "Please enter a node between 0 and 127.";
            return false;
        }
    }
    if (m_retryText.size() > 2 ||
        !std::all_of(m_retryText.begin(), m_retryText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = "Please enter a retry count of no more than 2 digits.";
        return false;
    }
    return true;
}

void CAnalyzerNodeParams::WriteChangedRows()
{
    for (int i = 0; i < kRows; ++i)
        if (IsRowChanged(i))
            WriteDomain(i);
}

void CAnalyzerNodeParams::StoreTimers()
{
    if (m_txTimer >= 0 && m_txTimer < 16)
        m_timers.tx_timer = static_cast<std::uint8_t>(m_txTimer);
    if (m_rptTimer >= 0 && m_rptTimer < 16)
        m_timers.rpt_timer = static_cast<std::uint8_t>(m_rptTimer);
    if (m_rcvTimer >= 0 && m_rcvTimer < 16)
        m_timers.rcv_timer = static_cast<std::uint8_t>(m_rcvTimer);
    m_timers.retry = static_cast<std::uint8_t>(m_retryText.empty() ? 0 : std::stoi(m_retryText));
}
