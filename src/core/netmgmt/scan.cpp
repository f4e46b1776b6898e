#include "core/netmgmt/scan.h"

#include "core/link/run_context.h"
#include "core/base/clock.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/scan_options.h"
#include "core/packet/lon_packet.h"
#include "core/packet/nm_codes.h"
#include "core/report/report_log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Read-only data read by the upload: bytes 6 to 35.
constexpr int kReadOnlyFrom = 6;
constexpr int kReadOnlyCount = 30;
constexpr int kDomainTableOffset = 0x19;
constexpr int kLocationOffset = 2;
constexpr int kLocationSize = 6;
constexpr int kAddressTableOneDomain = 0x28;
constexpr int kAddressTableTwoDomains = 0x37;
constexpr int kSnvtHeaderRead = 17;
constexpr int kHostBased = 0xFFFF;
constexpr int kNvFetchBuffer = 64;

// The program ID that nodes found in the seen list start with.
void UnknownIdentity(const std::uint8_t id[6], std::uint8_t identity[14])
{
    std::memset(identity, 0, 14);
    std::memcpy(identity, id, 6);
    identity[6] = '?';
}

std::string ElementSuffix(int element)
{
    return element < 0 ? std::string() : "[" + std::to_string(element) + "]";
}

// A zero-terminated text from position on; the end of the area ends it too.
std::string TextAt(const std::uint8_t* area, int size, int& position)
{
    std::string text;
    while (position < size && area[position] != 0)
        text += static_cast<char>(area[position++]);
    if (position < size)
        ++position;  // the terminator
    return text;
}

}  // namespace

CNetworkScan::CNetworkScan(IScanTarget& doc)
    : m_doc(doc), m_nm(doc.GetRunContext()), m_stepStart(doc.GetRunContext().GetClock().TickMs())
{}

bool CNetworkScan::IsStepTimeOver() const
{
    return m_doc.GetRunContext().GetClock().TickMs() - m_stepStart > kStepTimeLimitMs;
}

// ---- report and test log -------------------------------------------------------------

std::string CNetworkScan::UploadErrorLine(const CNeuron& node, const std::string& text)
{
    std::string line = node.GetNeuronIdText() + " " + text;
    if (line[0] >= '1' && line[0] <= '5')
        line.insert(line.begin(), ' ');
    return line;
}

void CNetworkScan::ReportLine(const std::string& line)
{
    if (CReportLog* log = m_doc.GetRunContext().GetReportLog())
        log->AddLine(line);
}

void CNetworkScan::Report(const CNeuron& node, const std::string& text)
{
    ReportLine(UploadErrorLine(node, text));
}

bool CNetworkScan::IsTestLog() const
{
    return m_doc.GetRunContext().IsTestLog() && m_doc.GetRunContext().GetReportLog();
}

void CNetworkScan::TestLine(const std::string& line)
{
    if (IsTestLog())
        ReportLine(line);
}

void CNetworkScan::TestNumber(const std::string& label, long value)
{
    if (IsTestLog())
        m_doc.GetRunContext().GetReportLog()->AddNumber(label, value);
}

void CNetworkScan::TestHex(const std::string& label, const std::uint8_t* bytes, int count)
{
    if (IsTestLog())
        m_doc.GetRunContext().GetReportLog()->AddHexDump(label, bytes, count);
}

// ---- scan messages ---------------------------------------------------------------------

int CNetworkScan::RespondOnBroadcast(int subnet)
{
    const std::uint8_t data[2] = {kNmRespondToQuery, 1};
    m_nm.BuildNetMessage(2);
    m_nm.AddressBroadcast(subnet);
    m_nm.SetService(CNetMgmt::kServiceUnackedRepeat);
    m_nm.SetData(data, 2);
    return m_nm.TransactRemote();
}

int CNetworkScan::RespondOff(const std::uint8_t id[6], int subnet)
{
    const std::uint8_t data[2] = {kNmRespondToQuery, 0};
    m_nm.BuildNetMessage(2);
    m_nm.AddressByNeuronIdFixed(id, subnet);
    m_nm.SetService(CNetMgmt::kServiceUnacked);
    m_nm.SetData(data, 2);
    return m_nm.TransactRemote();
}

int CNetworkScan::QueryId(int selector, int subnet)
{
    const std::uint8_t data[2] = {kNmQueryId, static_cast<std::uint8_t>(selector)};
    m_nm.BuildNetMessage(2);
    m_nm.AddressBroadcast(subnet);
    m_nm.SetService(CNetMgmt::kServiceRequest);
    m_nm.SetData(data, 2);
    return m_nm.TransactRemote();
}

int CNetworkScan::ReadSeenList(std::uint8_t* ids)
{
    CAnalyzerLink* link = m_nm.GetLink();
    if (!link)
        return 0;
    const std::size_t count = link->ReadIdList(ids, kIdListBytes);
    return static_cast<int>(std::min<std::size_t>(count, kMaxSeenIds));
}

bool CNetworkScan::IsLinkUp() const
{
    const CAnalyzerLink* link = m_nm.GetLink();
    return link && link->IsConnected();
}

bool CNetworkScan::IsAnalyzerId(const std::uint8_t id[6]) const
{
    const auto& copy = m_doc.GetRunContext().AnalyzerId();
    if (std::memcmp(copy.data(), id, 6) == 0)
        return true;
    // The link's own reading of the analyzer node's ID covers links whose connection
    // sequence leaves the copy at zero.
    const CAnalyzerLink* link = m_nm.GetLink();
    if (!link)
        return false;
    const auto& own = link->OwnNeuronId();
    const bool known = std::any_of(own.begin(), own.end(), [](std::uint8_t b) { return b != 0; });
    return known && std::memcmp(own.data(), id, 6) == 0;
}

// ---- step 0 ----------------------------------------------------------------------------

bool CNetworkScan::AddFoundNode(CNeuronList& nodes, const std::uint8_t identity[14])
{
    if (nodes.GetCount() >= kMaxNodes && !nodes.FindByNeuronId(identity)) {
        m_failure = "the network keeps answering with new nodes (more than " + std::to_string(kMaxNodes) +
                    ", all that a domain can address)";
        return false;
    }
    nodes.AddNeuron(identity);
    return true;
}

bool CNetworkScan::FastScan(CNeuronList& nodes, bool listOnly, int subnet)
{
    std::uint8_t ids[kIdListBytes] = {};
    std::uint8_t identity[14];
    const int seen = ReadSeenList(ids);
    if (!IsLinkUp())
        return false;
    for (int k = 0; k < seen; ++k) {
        const std::uint8_t* id = ids + 6 * k;
        if (IsAnalyzerId(id))
            continue;
        UnknownIdentity(id, identity);
        if (!AddFoundNode(nodes, identity))
            return false;
    }
    if (listOnly)
        return true;

    if (RespondOnBroadcast(subnet) != CNetMgmt::kCompletionSuccess)
        return false;
    for (int i = 0; i < nodes.GetCount(); ++i) {
        const auto id = nodes.GetAt(i)->GetNeuronId();
        if (RespondOff(id.data(), subnet) != CNetMgmt::kCompletionSuccess)
            break;
    }

    int selector = 1;
    int idle = 0;
    for (int round = 0; round < kMaxQueryRounds; ++round) {
        if (IsStepTimeOver())
            return false;
        const int completion = QueryId(selector, subnet);
        if (completion == CNetMgmt::kCompletionNone)
            return false;
        bool nobody = completion != CNetMgmt::kCompletionSuccess;
        if (!nobody) {
            const int before = nodes.GetCount();
            const std::uint8_t* in = m_nm.Incoming();
            // Code, Neuron ID (6) and program ID (8).
            if (m_nm.ResponseDataLength() >= 15 && in[CNetMgmt::kHeaderSize] == kNmQueryIdSuccess) {
                std::memcpy(identity, in + CNetMgmt::kHeaderSize + 1, 14);
                if (!IsAnalyzerId(identity)) {
                    if (!AddFoundNode(nodes, identity))
                        return false;
                    if (RespondOff(identity, subnet) != CNetMgmt::kCompletionSuccess)
                        return false;
                }
                // Nodes that answered together with it were heard by the analyzer.
                for (int reads = 0; reads < kMaxSeenListReads; ++reads) {
                    const int more = ReadSeenList(ids);
                    if (more == 0)
                        break;
                    for (int k = 0; k < more; ++k) {
                        const std::uint8_t* id = ids + 6 * k;
                        if (std::memcmp(id, identity, 6) == 0 || IsAnalyzerId(id))
                            continue;
                        std::uint8_t other[14];
                        UnknownIdentity(id, other);
                        if (!AddFoundNode(nodes, other))
                            return false;
                        RespondOff(id, subnet);
                    }
                }
            }
            idle = nodes.GetCount() == before ? idle + 1 : 0;
            nobody = idle >= kIdleRoundLimit;
        }
        if (nobody) {
            if (selector == 2)
                return true;
            selector = 2;
            idle = 0;
        }
    }
    return true;
}

bool CNetworkScan::ScanStep(int step)
{
    return ScanStep(step, step - 1);
}

bool CNetworkScan::ScanStep(int step, int index)
{
    m_failure.clear();
    m_stepStart = m_doc.GetRunContext().GetClock().TickMs();
    bool done = false;
    if (CAnalyzerLink* link = m_nm.GetLink()) {
        const CExchangeDeadline bound(*link, m_stepStart + kStepTimeLimitMs);
        done = RunStep(step, index);
    } else {
        done = RunStep(step, index);
    }
    if (m_failure.empty() && IsStepTimeOver()) {
        m_failure = "step " + std::to_string(step) + " of the scan took longer than " +
                    std::to_string(kStepTimeLimitMs / 1000) + " s";
        return false;
    }
    return done;
}

bool CNetworkScan::RunStep(int step, int index)
{
    CNeuronList& nodes = m_doc.GetNodeList();
    if (step == 0) {
        const CScanOptions& options = m_doc.GetScanOptions();
        if (!options.loadUnknownOnly && !nodes.IsEmpty()) {
            for (int i = 0; i < nodes.GetCount(); ++i)
                nodes.GetAt(i)->Reset();
            // Their lookups may point at records just dropped.
            m_doc.ResetNodeCaches();
        }
        if (!FastScan(nodes, options.uploadOnly, options.subnet)) {
            ReportLine("FastScan failed");
            return false;
        }
        return true;
    }
    if (step < 0 || index < 0 || index >= nodes.GetCount())
        return false;
    // Without the link every read fails at once: the nodes left would only collect
    // error lines that blame them, and the scan would end as if it had gone well.
    if (!IsLinkUp())
        return false;
    return UploadNode(index);
}

// ---- upload ----------------------------------------------------------------------------

bool CNetworkScan::UploadNode(int index)
{
    CNeuron* node = m_doc.GetNodeList().GetAt(index);
    if (!node || node->GetUploadState() == upload_state::kComplete)
        return true;
    TestLine("@" + node->GetProgramIdText());

    // Read-only data and state.
    node->SetNetBufOutSize(2);  // 16-byte chunks until the node's own sizes are known
    std::uint8_t ro[kReadOnlyCount];
    if (!m_nm.NmReadMemory(node, kNmMemoryReadOnly, kReadOnlyFrom, kReadOnlyCount, ro)) {
        Report(*node, "RM_ROD failed");
        return true;
    }
    TestHex("RM_ROD: ", ro, kReadOnlyCount);
    auto at = [&ro](int byte) { return ro[byte - kReadOnlyFrom]; };
    auto& image = node->ReadOnlyImage();
    std::fill(image.begin() + kReadOnlyFrom, image.end(), 0);
    image[6] = at(6);
    image[7] = static_cast<std::uint8_t>(at(7) >> 4);
    image[8] = at(9);  // the image keeps addresses low byte first
    image[9] = at(8);
    image[10] = static_cast<std::uint8_t>(at(10) & 0xBF);
    image[11] = at(12);
    image[12] = at(11);
    for (int b = 13; b <= 20; ++b)
        image[static_cast<std::size_t>(b)] = at(b);
    image[21] = static_cast<std::uint8_t>(at(21) & 0xE0);
    image[22] = static_cast<std::uint8_t>(at(22) & 0xF0);
    image[23] = static_cast<std::uint8_t>(at(23) & 0x0F);
    for (int b = 24; b <= 28; ++b)
        image[static_cast<std::size_t>(b)] = at(b);

    std::uint8_t status[CNetMgmt::kInSize] = {kNdQueryStatus};
    const int statusLength = m_nm.NmRequest(node, status, 1, sizeof status);
    if (statusLength <= kNdStatusNodeState) {
        Report(*node, "Query_Status failed");
        return true;
    }
    const int state = status[kNdStatusNodeState];
    if (state == kNodeStateApplicationless) {
        Report(*node, "Node is applicationless");
        return true;
    }
    if (state != kNodeStateConfigured)
        Report(*node, "Node is is not online");
    node->SetUploadState(upload_state::kReadOnly);

    // Domains.
    const bool twoDomains = node->HasTwoDomains();
    const int domainCount = twoDomains ? 2 : 1;
    std::uint8_t domains[CNeuron::kDomainTableSize];
    if (!m_nm.NmReadMemory(node, kNmMemoryConfig, kDomainTableOffset, domainCount * CNeuron::kDomainEntrySize,
                           domains)) {
        Report(*node, "NM_domain failed");
        return true;
    }
    for (int d = 0; d < domainCount; ++d) {
        const std::uint8_t* from = domains + d * CNeuron::kDomainEntrySize;
        std::uint8_t* entry = node->DomainEntry(d);
        std::memcpy(entry, from, CNeuron::kDomainEntrySize);
        entry[7] = static_cast<std::uint8_t>(from[7] & 0x7F);
    }
    node->SetUploadState(upload_state::kDomains);

    // Location.
    std::uint8_t location[kLocationSize];
    if (!m_nm.NmReadMemory(node, kNmMemoryConfig, kLocationOffset, kLocationSize, location)) {
        Report(*node, "RM_LOCATION failed");
        return true;
    }
    std::memcpy(node->ConfigImage().data() + kLocationOffset, location, kLocationSize);
    node->SetUploadState(upload_state::kLocation);

    // Address table.
    const int tableAddress = twoDomains ? kAddressTableTwoDomains : kAddressTableOneDomain;
    const int addressBytes = node->GetAddressCount() * CNeuron::kAddressEntrySize;
    std::uint8_t addresses[CNeuron::kAddressTableSize] = {};
    if (!m_nm.NmReadMemory(node, kNmMemoryConfig, tableAddress, addressBytes, addresses))
        return true;
    std::memcpy(node->AddressImage().data(), addresses, sizeof addresses);
    node->SetUploadState(upload_state::kAddressTable);

    // NV configuration.
    const bool hostBased = node->GetSnvtAddress() == kHostBased;
    if (hostBased) {
        int i = 0;
        for (; i < kMaxHostNetVars; ++i) {
            std::uint8_t buffer[CNetMgmt::kInSize] = {kNmQueryNvConfig};
            int length = 2;
            if (i < 255) {
                buffer[1] = static_cast<std::uint8_t>(i);
            } else {
                buffer[1] = 0xFF;
                buffer[2] = static_cast<std::uint8_t>(i >> 8);
                buffer[3] = static_cast<std::uint8_t>(i);
                length = 4;
            }
            // The walk ends at the first failure, or at the first alias entry: past its NV
            // table a host answers with its alias table, whose entries are longer than
            // the 3 bytes of an NV configuration.
            const int got = m_nm.NmRequest(node, buffer, length, sizeof buffer);
            if (got != 4 || buffer[0] != kNmQueryNvConfigSuccess)
                break;
            node->GetOrCreateNetVar(i)->SetConfiguration(buffer + 1);
        }
        node->SetNvCount(i % 64);
    } else if (node->GetNvCount() > 0) {
        const int count = node->GetNvCount();
        std::uint8_t config[3 * 64];
        if (!m_nm.NmReadMemory(node, kNmMemoryConfig, tableAddress + addressBytes, count * 3, config))
            return true;
        for (int i = 0; i < count; ++i)
            node->GetOrCreateNetVar(i)->SetConfiguration(config + 3 * i);
    }
    node->SetUploadState(upload_state::kNvConfig);

    // Self-identification data.
    std::unique_ptr<std::uint8_t[]> docArea(new (std::nothrow) std::uint8_t[kDocBufferSize]);
    std::unique_ptr<std::uint8_t[]> descriptors(new (std::nothrow) std::uint8_t[kDescriptorBufferSize]);
    if (!docArea || !descriptors)
        return true;
    const bool selfId = UploadSelfId(*node, docArea.get(), descriptors.get());
    docArea.reset();
    descriptors.reset();
    if (!selfId)
        return true;

    // NV lengths.
    const int nvCount = node->GetNvCount();
    if (nvCount > 0) {
        if (hostBased) {
            for (int i = 0; i < nvCount; ++i) {
                CNetVar* nv = node->GetNetVar(i);
                if (!nv)
                    break;
                int length = m_snvt.GetTypeLength(nv->GetTypeIndex());
                if (length == 0) {
                    std::uint8_t value[kNvFetchBuffer];
                    if (!m_nm.NmFetchNv(node, i, value, sizeof value)) {
                        Report(*node, "RM_NV_FIXED failed");
                        return true;
                    }
                    length = std::max(m_nm.ResponseDataLength() - 2, 0);
                }
                auto& fixed = nv->Fixed();
                fixed[0] = static_cast<std::uint8_t>((fixed[0] & 0x60) | (length & 0x1F));
                fixed[1] = 0;
                fixed[2] = 0;
            }
        } else {
            std::uint8_t fixed[3 * 64];
            if (!m_nm.NmReadMemory(node, kNmMemoryAbsolute, node->GetNvFixedAddress(), nvCount * 3, fixed)) {
                Report(*node, "RM_NV_FIXED failed");
                return true;
            }
            TestHex("RM_NV_FIXED: ", fixed, nvCount * 3);
            for (int i = 0; i < nvCount; ++i) {
                CNetVar* nv = node->GetNetVar(i);
                if (!nv)
                    break;
                nv->SetFixed(fixed + 3 * i);
            }
        }
    }
    node->SetUploadState(upload_state::kNvFixed);

    TestLine("1ok");
    node->SetUploadState(upload_state::kComplete);
    AddNodeDomains(m_doc.GetDomainList(), *node);
    return true;
}

void CNetworkScan::AddNodeDomains(CDomainList& domains, const CNeuron& node)
{
    for (int d = 0; d < 2; ++d) {
        const int length = node.GetDomainLength(d);
        if (length <= 0)
            continue;
        const auto id = node.GetDomainId(d);
        domains.AddDomain(length, id.data(), node.GetDomainSubnet(d), 0);
    }
}

// ---- self-identification data ------------------------------------------------------------

SExtensionRecord CNetworkScan::ParseExtensionRecord(const std::uint8_t* area, int size, int position)
{
    SExtensionRecord record;
    record.next = position;
    if (!area || position < 0 || position >= size)
        return record;
    int at = position;
    const std::uint8_t mask = area[at++];
    if (mask & 0x80)
        ++at;  // maximum rate estimate
    if (mask & 0x40)
        ++at;  // rate estimate
    at = std::min(at, size);
    if (mask & 0x20) {
        record.hasName = true;
        record.name = TextAt(area, size, at);
    }
    if (mask & 0x10) {
        record.hasSelfDoc = true;
        record.selfDoc = TextAt(area, size, at);
    }
    if (mask & 0x08) {
        record.hasArrayCount = true;
        if (at + 2 <= size)
            record.arrayCount = (area[at] << 8) | area[at + 1];
        at = std::min(at + 2, size);
    }
    record.next = at;
    return record;
}

void CNetworkScan::ApplyExtensionRecord(CNetVar& nv, const SExtensionRecord& record, int element) const
{
    const std::string suffix = ElementSuffix(element);
    if (record.hasName)
        nv.SetName(record.name + suffix);
    if (record.hasSelfDoc) {
        std::string text = record.selfDoc + suffix;
        if (!text.empty() && text.front() == '@' && text.back() == '.')
            text += nv.GetName();
        nv.SetSelfDoc(std::move(text));
    }
    if (record.hasArrayCount)
        nv.SetArrayCount(record.arrayCount);
}

bool CNetworkScan::UploadSelfId(CNeuron& node, std::uint8_t* docArea, std::uint8_t* descriptors)
{
    const int base = node.GetSnvtAddress();
    if (base == 0) {
        node.SetUploadState(upload_state::kSelfId);
        return true;
    }
    std::uint8_t header[kSnvtHeaderRead];
    if (!m_nm.NmReadSelfId(&node, base, 0, kSnvtHeaderRead, header)) {
        if (base == kHostBased) {
            node.SetUploadState(upload_state::kSelfId);
            return true;
        }
        Report(node, "RM_SNVT failed");
        return false;
    }
    TestHex("RM_SNVT_DESC: ", header, kSnvtHeaderRead);
    const int total = (header[0] << 8) | header[1];
    const int described = header[2];
    const int version = header[3];
    const int tagCount = version == 1 ? header[5] : header[4];
    auto& image = node.SnvtHeaderImage();
    image.fill(0);
    image[0] = header[1];  // low byte first in the image
    image[1] = header[0];
    image[2] = static_cast<std::uint8_t>(described);
    image[3] = static_cast<std::uint8_t>(version);
    image[4] = static_cast<std::uint8_t>(tagCount);
    const int headerSize = version == 0 ? 5 : 6;
    TestNumber("num_netvars: ", described);

    const int tableSize = 2 * described;
    if (!m_nm.NmReadSelfId(&node, base, headerSize, tableSize, descriptors)) {
        Report(node, "RM_SNVT_DESC failed");
        return false;
    }
    TestHex("RM_SNVT_DESC: ", descriptors, tableSize);

    const int docLength = static_cast<std::uint16_t>(total - headerSize - tableSize);
    TestNumber("m_snvt.length: ", total);
    TestNumber("doclen: ", docLength);
    if (docLength >= kDocBufferSize) {
        Report(node, "snvt length too large");
        return false;
    }
    if (docLength == 0) {
        node.SetUploadState(upload_state::kSelfId);
        return true;
    }
    if (!m_nm.NmReadSelfId(&node, base, headerSize + tableSize, docLength, docArea)) {
        Report(node, "nv doc failed");
        return false;
    }
    TestHex("RM_256: ", docArea, docLength);

    int position = 0;
    const std::string nodeDoc = TextAt(docArea, docLength, position);
    if (!nodeDoc.empty())
        node.SetSelfDoc(nodeDoc);

    // All elements of an NV array share one descriptor and one extension record.
    int descriptor = 0;
    int element = -1;
    int done = 0;
    const int nvCount = node.GetNvCount();
    for (int i = 0; done < described && i < nvCount; ++i) {
        CNetVar* nv = node.GetNetVar(i);
        if (!nv)
            break;
        nv->SetDescriptor(descriptors + descriptor);
        SExtensionRecord record;
        record.next = position;
        if (nv->HasExtensionRecord())
            record = ParseExtensionRecord(docArea, docLength, position);
        if (element < 0 && nv->HasExtensionRecord() && record.arrayCount > 0)
            element = 0;
        if (nv->HasExtensionRecord())
            ApplyExtensionRecord(*nv, record, element);
        if (element >= 0 && ++element >= record.arrayCount)
            element = -1;
        if (element < 0) {
            descriptor += 2;
            ++done;
            position = record.next;
        }
    }
    node.SetUploadState(upload_state::kSelfId);
    return true;
}
