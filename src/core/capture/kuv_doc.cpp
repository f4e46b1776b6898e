#include "core/capture/kuv_doc.h"

#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/base/input_file.h"
#include "core/base/output_file.h"
#include "core/base/archive.h"
#include "core/capture/packet_log.h"
#include "core/capture/packet_record.h"
#include "core/link/analyzer_link.h"
#include "core/link/link_state.h"
#include "core/netmgmt/node_records.h"
#include "core/base/text_util.h"
#include "core/report/report_log.h"
#include "core/packet/lon_packet.h"

#include <algorithm>
#include <initializer_list>
#include <unistd.h>

using I = ECommandId;

CKuvDoc::CKuvDoc(ICaptureContext& context) : m_context(context)
{
    m_nodes.SetNotify([this](int hint) { UpdateAllViews(hint); });
    m_domains.SetNotify([this](int hint) { UpdateAllViews(hint); });
    m_nodes.SetTestLog([this](const std::string& label, const uint8_t* bytes, int count) {
        if (m_context.IsTestLog() && m_context.GetReportLog())
            m_context.GetReportLog()->AddLine(label + BytesToHex(bytes, count, ' '));
    });
}

CKuvDoc::~CKuvDoc()
{
    m_context.ForgetAnalyzerFiltersDoc(this, m_title);
    StopLog();
    if (m_context.GetCurrentCaptureDoc() == this)
        m_context.SetCurrentCaptureDoc(nullptr);
}

CAnalyzerLink* CKuvDoc::GetLink() const
{
    return m_context.GetLink();
}

void CKuvDoc::OnNewDocument()
{
    DeleteContents();
    m_modified = false;
    m_context.SetCurrentCaptureDoc(this);
}

void CKuvDoc::DeleteContents()
{
    m_packets.RemoveAllAndDelete();
    m_packetNumber = 0;
    m_triggerPacketNumber = 0;
    m_triggerSinceStart = false;
    m_packetsPerGet = 100;
    m_recordingStartTime.reset();
    m_badFetched = 0;
    m_droppedRecords = 0;
    m_occurrenceCount = 1;
    m_postTriggerCount = 100;
    m_filtersActive = false;
    m_filterSet.RemoveAll();
    m_nodes.RemoveAll();
    m_domains.Reset();
    m_loadedTimers.reset();
    if (m_context.GetCurrentCaptureDoc() == this)
        m_context.SetCurrentCaptureDoc(nullptr);
}

// ---- views -----------------------------------------------------------------------------

void CKuvDoc::AddObserver(CDocObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CKuvDoc::RemoveObserver(CDocObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void CKuvDoc::UpdateAllViews(int hint, void* object, CDocObserver* sender)
{
    // Nodes added or changed: a lookup kept as "no node" (or a node since changed) is
    // asked again, so every packet shows the names known now.
    if (hint == kHintNodeDatabase)
        ResetNodeCaches();
    // A view may remove itself while it is told; work on a copy.
    const std::vector<CDocObserver*> observers = m_observers;
    for (CDocObserver* observer : observers)
        if (observer != sender && std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            observer->OnUpdate(*this, hint, object);
}

void CKuvDoc::ResetNodeCaches()
{
    for (const auto& packet : m_packets)
        packet->ResetNodeCache();
}

// ---- capture buffer ----------------------------------------------------------------------

uint32_t CKuvDoc::FetchTimeLimitMs(size_t n) const
{
    return FetchTimeLimitMs(GetLink(), n);
}

uint32_t CKuvDoc::FetchTimeLimitMs(CAnalyzerLink* link, size_t n)
{
    const uint64_t batch = link ? std::max<uint32_t>(link->GetFetchBatch(), 1) : 1;
    const uint64_t ms = 2000 * static_cast<uint64_t>(n) / batch;
    return static_cast<uint32_t>(std::clamp<uint64_t>(ms, kMinFetchTimeMs, UINT32_MAX / 2));
}

size_t CKuvDoc::FetchPackets(size_t n, const CFetchProgress& progress)
{
    m_lastFetchEnd = EFetchEnd::Done;
    CAnalyzerLink* link = GetLink();
    if (!link)
        return 0;
    SFetchedBatch batch = FetchRecords(*link, m_context.GetClock(), n, progress);
    return AppendFetched(batch);
}

SFetchedBatch CKuvDoc::FetchRecords(CAnalyzerLink& link, CClock& clock, size_t n, const CFetchProgress& progress)
{
    SFetchedBatch batch;
    const CLinkStatus& status = link.GetStatusBlock();
    const size_t waiting = status.packetsInBuffer;
    batch.toTrigger = status.packetsToTrigger;
    if (n > waiting)
        n = waiting;

    const uint32_t start = clock.TickMs();
    const uint32_t limitMs = FetchTimeLimitMs(&link, n);
    batch.asked = n;
    batch.limitMs = limitMs;
    uint8_t buffer[512 + 2];
    for (size_t i = 0; i < n; ++i) {
        if (progress && !progress(i, n)) {
            batch.end = EFetchEnd::Cancelled;
            break;
        }
        if (clock.TickMs() - start > limitMs) {
            batch.end = EFetchEnd::TimeLimit;
            break;
        }
        const size_t got = link.FetchPacket(buffer, 512);
        if (got == 0) {
            batch.end = EFetchEnd::LinkFailed;
            break;
        }
        // numbered when the batch is appended
        batch.packets.push_back(link.CreatePacket(0, buffer, got));
    }
    if (progress)
        progress(batch.packets.size(), n);
    return batch;
}

std::string FetchEndText(const SFetchedBatch& batch)
{
    if (batch.end != EFetchEnd::TimeLimit)
        return std::string();
    const size_t missing = batch.asked > batch.packets.size() ? batch.asked - batch.packets.size() : 0;
    return "The fetch ended at its time limit of " + std::to_string(batch.limitMs / 1000) +
           " s: " + std::to_string(missing) + " of " + std::to_string(batch.asked) + " packets were not fetched.";
}

size_t CKuvDoc::AppendFetched(SFetchedBatch& batch)
{
    m_lastFetchEnd = batch.end;
    size_t toTrigger = batch.toTrigger;
    size_t fetched = 0;
    for (std::unique_ptr<CLON_Packet>& packet : batch.packets) {
        m_packetNumber = (m_packetNumber + 1) % kPacketNumberModulus;
        if (toTrigger == 1) {
            m_triggerPacketNumber = m_packetNumber;
            m_triggerSinceStart = true;
        }
        if (toTrigger > 0)
            --toTrigger;
        ++fetched;
        if (!packet) {
            ++m_droppedRecords;
            continue;
        }
        packet->SetNumber(m_packetNumber);
        CLON_Packet* added = m_packets.AddTail(std::move(packet));
        if (m_logWriter)
            m_logWriter->Write(*added);
        else if (m_logWanted)
            ++m_logLostLines;
        if (added->IsBad())
            ++m_badFetched;
        else
            RegisterDomain(*added);
        if (m_packets.GetCount() > kMaxPackets)
            DeletePackets(m_packets.GetCount() - kMaxPackets);
    }
    batch.packets.clear();
    SetModifiedFlag();
    return fetched;
}

SDrainResult CKuvDoc::FetchAfterStop(size_t limit, const CFetchProgress& progress)
{
    SDrainResult result;
    CAnalyzerLink* link = GetLink();
    if (!link || limit == 0 || !link->GetStatus(true))
        return result;
    // The analyzer no longer records: what it holds now is all there is to fetch.
    const size_t held = link->GetStatusBlock().packetsInBuffer;
    if (held == 0)
        return result;
    const size_t asked = std::min(held, limit);
    result.fetched = FetchPackets(asked, progress);
    switch (m_lastFetchEnd) {
    case EFetchEnd::Cancelled:
    case EFetchEnd::LinkFailed:  // the caller sees the link lost
        return result;
    case EFetchEnd::TimeLimit:
        result.problem = "the fetch after the stop ended at its time limit of " +
                         std::to_string(FetchTimeLimitMs(asked) / 1000) + " s with " +
                         std::to_string(asked - result.fetched) + " of " + std::to_string(held) +
                         " packets not fetched";
        return result;
    case EFetchEnd::Done: break;
    }
    if (result.fetched < asked || asked == limit || !link->GetStatus(true))
        return result;
    const size_t still = link->GetStatusBlock().packetsInBuffer;
    if (still > 0)
        result.problem = "the analyzer still reports " + std::to_string(still) + " packets waiting after the " +
                         std::to_string(held) + " it held at the stop were fetched; they were not fetched";
    return result;
}

void CKuvDoc::RegisterDomain(const CLON_Packet& packet)
{
    int present = 0;
    const uint8_t* domain = packet.GetDomainBytes(present);
    const int length = packet.GetDomainLength();
    if (length > 0 && present < length)
        return;  // the frame ends inside its domain ID
    m_domains.AddDomain(length, domain, packet.GetSubnet(kWhichSource), packet.GetSubnet(kWhichDestination));
}

void CKuvDoc::DeletePackets(size_t n)
{
    if (m_packets.IsEmpty())
        return;
    SetModifiedFlag();
    if (n == 0 || n > m_packets.GetCount())
        n = m_packets.GetCount();
    m_packets.RemoveHeadAndDelete(n);
}

// ---- recording ---------------------------------------------------------------------------

bool CKuvDoc::StartRecording(uint8_t mode)
{
    StartLog();
    m_recordingStartTime = m_context.GetClock().Now();
    const uint16_t occurrences = m_occurrenceCount, postTrigger = m_postTriggerCount;
    const int64_t startTime = *m_recordingStartTime;
    const bool started = m_context.RunOnLink(
        [=](CAnalyzerLink* link) { return link && link->StartRecording(occurrences, postTrigger, mode, startTime); });
    if (started) {
        m_triggerSinceStart = false;
        // Transaction analysis puts its own two entries into the analyzer's table.
        if (mode == 2)
            m_context.SetAnalyzerFilters(this, m_title, true);
    }
    m_context.SetCurrentCaptureDoc(this);
    return started;
}

bool CKuvDoc::StopRecording()
{
    const bool stopped = m_context.RunOnLink([](CAnalyzerLink* link) { return link && link->StopRecording(); });
    StopLog();
    return stopped;
}

// ---- packet log --------------------------------------------------------------------------

void CKuvDoc::StartLog()
{
    CProfile& profile = m_context.GetProfile();
    if (profile.GetInt(profile_keys::kLogFileActive, 0) == 0)
        return;
    const std::string directory = profile.GetString(profile_keys::kLogFile, "");
    if (directory.empty())
        return;
    StopLog();
    m_logError.clear();
    m_closedLogFailure.clear();
    m_logLostLines = 0;
    m_logWanted = true;
    auto writer = std::make_unique<CPacketLogWriter>(*this, directory, m_context.GetClock());
    if (writer->Open())
        m_logWriter = std::move(writer);
    else
        m_logError = writer->GetError();
}

void CKuvDoc::StopLog()
{
    m_logWanted = false;
    if (m_logWriter) {
        m_logWriter->Close();
        if (!m_logWriter->GetError().empty())
            m_closedLogFailure = m_logWriter->GetError();
        m_logLostLines += m_logWriter->GetLostLines();
        m_logWriter.reset();
    }
}

std::string CKuvDoc::GetLogFailure() const
{
    if (!m_logError.empty())
        return m_logError;
    if (m_logWriter && !m_logWriter->GetError().empty())
        return m_logWriter->GetError();
    return m_closedLogFailure;
}

size_t CKuvDoc::GetLogLostLines() const
{
    return m_logLostLines + (m_logWriter ? m_logWriter->GetLostLines() : 0);
}

// ---- commands ----------------------------------------------------------------------------

CCommandState CKuvDoc::GetCommandState(ECommandId id)
{
    if (id == I::AutoGet)
        return GetAutoFetchState(m_context);
    CAnalyzerLink* link = GetLink();
    SLinkState state = ReadLinkState(link);
    if (link && (id == I::Get100 || id == I::GetAll || id == I::GetUntilTrigger)) {
        state.statusValid = link->GetStatus(false);
        state.status = link->GetStatusBlock();
    }
    return GetCommandState(id, state);
}

CCommandState CKuvDoc::GetCommandState(ECommandId id, const SLinkState& link) const
{
    CCommandState state;
    switch (id) {
    case I::Get100:
    case I::GetAll: state.enabled = link.present && link.statusValid && link.status.packetsInBuffer > 0; break;
    case I::GetUntilTrigger:
        state.enabled = link.present && link.statusValid && link.status.packetsToTrigger > 0;
        break;
    case I::DeletePackets: state.enabled = !m_packets.IsEmpty(); break;
    case I::StartRecording:
    case I::TransactionAnalysis: state.enabled = link.present && link.connected && !link.IsRecording(); break;
    case I::NewRecording:
        state.enabled = link.present && link.connected;
        state.checked = link.present && link.IsRecording();
        break;
    case I::StopRecording: state.enabled = link.present && link.connected && link.IsRecording(); break;
    case I::AutoGet: return GetAutoFetchState(m_context, link);
    default: break;
    }
    return state;
}

bool CKuvDoc::OnCommand(ECommandId id)
{
    return OnCommand(id, CFetchProgress());
}

bool CKuvDoc::OnCommand(ECommandId id, const CFetchProgress& progress)
{
    CAnalyzerLink* link = GetLink();
    auto fetch = [&](bool untilTrigger, bool all) {
        if (!link || !link->GetStatus(true))
            return;
        const CLinkStatus& status = link->GetStatusBlock();
        size_t n = untilTrigger ? status.packetsToTrigger
                   : all        ? status.packetsInBuffer
                                : static_cast<size_t>(std::max(m_packetsPerGet, 0));
        FetchPackets(n, progress);
        UpdatePacketView();
        m_context.SetCurrentCaptureDoc(this);
    };
    switch (id) {
    case I::Get100: fetch(false, false); return true;
    case I::GetAll: fetch(false, true); return true;
    case I::GetUntilTrigger: fetch(true, false); return true;
    case I::DeletePackets:
        DeletePackets(0);
        m_packetNumber = 0;
        m_triggerPacketNumber = 0;
        m_triggerSinceStart = false;
        UpdatePacketView();
        return true;
    case I::StartRecording: StartRecording(0); return true;
    case I::NewRecording: StartRecording(1); return true;
    case I::TransactionAnalysis: StartRecording(2); return true;
    case I::StopRecording: StopRecording(); return true;
    case I::AutoGet: ToggleAutoFetch(m_context); return true;
    default: return false;
    }
}

std::string CKuvDoc::DeletePacketsQuestion() const
{
    if (m_packets.IsEmpty() || !m_modified)
        return std::string();
    return "Delete all " + std::to_string(m_packets.GetCount()) + " packets of this capture?";
}

CCommandState GetAutoFetchState(const ICaptureContext& context)
{
    return GetAutoFetchState(context, ReadLinkState(context.GetLink()));
}

CCommandState GetAutoFetchState(const ICaptureContext& context, const SLinkState& link)
{
    CCommandState state;
    state.enabled = link.present && link.connected;
    state.checked = context.IsAutoFetch();
    return state;
}

void ToggleAutoFetch(ICaptureContext& context)
{
    context.SetAutoFetch(!context.IsAutoFetch());
}

size_t AutoFetchTick(ICaptureContext& context, const CFetchProgress& progress, size_t most, bool* statusOk)
{
    if (statusOk)
        *statusOk = false;
    CAnalyzerLink* link = context.GetLink();
    if (!link)
        return 0;
    CKuvDoc* doc = context.GetCurrentCaptureDoc();
    SAutoFetchResult result = AutoFetchRecords(*link, context.GetClock(), context.IsAutoFetch() && doc, progress, most);
    if (statusOk)
        *statusOk = result.statusOk;
    if (!result.fetched)
        return 0;
    const size_t fetched = doc->AppendFetched(result.batch);
    doc->UpdatePacketView();
    return fetched;
}

SAutoFetchResult AutoFetchRecords(CAnalyzerLink& link, CClock& clock, bool fetch, const CFetchProgress& progress,
                                  size_t most)
{
    SAutoFetchResult result;
    result.statusOk = link.GetStatus(true);
    if (result.statusOk)
        result.waiting = link.GetStatusBlock().packetsInBuffer;
    if (!fetch || result.waiting == 0 || most == 0)
        return result;
    result.batch = CKuvDoc::FetchRecords(link, clock, std::min<size_t>(link.GetFetchBatch(), most), progress);
    result.fetched = true;
    return result;
}

// ---- capture file ------------------------------------------------------------------------

bool CKuvDoc::SerializePackets(CArchive& ar, bool present)
{
    if (!present)
        return true;
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(m_packets.GetCount()));
        for (const auto& packet : m_packets) {
            ar.WriteNewObject(kClassLON_Packet);
            StorePacket(ar, *packet);
        }
        return true;
    }
    uint32_t count = 0;
    // an element takes at least its 2-byte tag and a 10-byte version-0 record with a 12-byte image
    if (!ar.ReadCount(count) || !ar.CheckCount(count, 2 + 10 + 12))
        return false;
    if (count > kMaxPackets)
        return ar.Fail(std::to_string(count) + " packets, more than the " + std::to_string(kMaxPackets) +
                       " a capture holds");
    for (uint32_t i = 0; i < count; ++i) {
        if (!ar.ReadNewObject(kClassLON_Packet))
            return false;
        std::unique_ptr<CLON_Packet> packet = LoadPacket(ar);
        if (!packet)
            return false;
        RegisterDomain(*packet);
        m_packets.AddTail(std::move(packet));
    }
    return true;
}

bool CKuvDoc::SerializeNodes(CArchive& ar, bool present)
{
    if (!present)
        return true;
    if (ar.IsStoring()) {
        StoreNeuronList(ar, m_nodes);
        return true;
    }
    return LoadNeuronList(ar, m_nodes, &m_domains);
}

bool CKuvDoc::SerializeFilters(CArchive& ar, bool present)
{
    return !present || m_filterSet.SerializeFilters(ar);
}

bool CKuvDoc::SerializeGroup(CArchive& ar, bool present)
{
    return !present || m_filterSet.SerializeGroup(ar);
}

bool CKuvDoc::Serialize(CArchive& ar)
{
    ar.SetDocument(this);
    if (ar.IsStoring()) {
        const bool nodes = HasNodes(), filters = HasFilters(), group = HasGroup();
        const bool packets = !m_packets.IsEmpty();
        ar.WriteWord(kFileVersion);
        ar.WriteDword(static_cast<uint32_t>(m_recordingStartTime.value_or(0)));
        ar.WriteWord(nodes);
        ar.WriteWord(filters);
        ar.WriteWord(group);
        ar.WriteWord(packets);
        for (int i = 0; i < 3; ++i)
            ar.WriteWord(0);
        SerializeNodes(ar, nodes);
        SerializeFilters(ar, filters);
        SerializeGroup(ar, group);
        SerializePackets(ar, packets);
        const CTransactionTimers& t = m_context.Timers();
        ar.WriteWord(t.retry);
        ar.WriteWord(t.rpt_timer);
        ar.WriteWord(t.tx_timer);
        ar.WriteWord(t.rcv_timer);
        return true;
    }

    DeleteContents();
    uint16_t version = 0;
    if (!ar.ReadWord(version))
        return false;
    if (version != 2 && version != 3)
        return true;  // opens as an empty document
    uint32_t startTime = 0;
    uint16_t nodes = 0, filters = 0, group = 0, packets = 0, reserved = 0;
    if (!ar.ReadDword(startTime) || !ar.ReadWord(nodes) || !ar.ReadWord(filters) || !ar.ReadWord(group) ||
        !ar.ReadWord(packets))
        return false;
    for (int i = 0; i < 3; ++i)
        if (!ar.ReadWord(reserved))
            return false;
    // 0 is what a document without a recording start time stores
    if (startTime != 0)
        m_recordingStartTime = static_cast<int64_t>(startTime);
    if (!SerializeNodes(ar, nodes != 0) || !SerializeFilters(ar, filters != 0) || !SerializeGroup(ar, group != 0) ||
        !SerializePackets(ar, packets != 0))
        return false;
    if (version == 3) {
        uint16_t w[4];
        for (uint16_t& v : w)
            if (!ar.ReadWord(v))
                return false;
        CTransactionTimers t;
        t.retry = static_cast<uint8_t>(w[0]);
        t.rpt_timer = static_cast<uint8_t>(w[1]);
        t.tx_timer = static_cast<uint8_t>(w[2]);
        t.rcv_timer = static_cast<uint8_t>(w[3]);
        m_loadedTimers = t;
    }
    return true;
}

std::vector<uint8_t> CKuvDoc::SaveBytes()
{
    CArchive ar;
    Serialize(ar);
    return ar.TakeData();
}

bool CKuvDoc::SaveFile(const std::string& path, std::string& error)
{
    const std::vector<uint8_t> bytes = SaveBytes();
    if (!output_file::WriteFile(path, bytes.data(), bytes.size(), error))
        return false;
    m_pathName = path;
    const size_t slash = path.find_last_of('/');
    m_title = slash == std::string::npos ? path : path.substr(slash + 1);
    m_modified = false;
    return true;
}

bool CKuvDoc::SaveFallbackCopy(const std::string& stem, std::string& savedPath, std::string& error)
{
    const std::vector<uint8_t> bytes = SaveBytes();
    return output_file::WriteFallbackFile(stem, ".kuv", bytes.data(), bytes.size(), savedPath, error);
}

bool CKuvDoc::SaveFileOrFallback(const std::string& path, const std::string& stem, std::string& error)
{
    if (SaveFile(path, error))
        return true;
    std::string savedPath, fallbackError;
    if (SaveFallbackCopy(stem, savedPath, fallbackError))
        error += "; saved to " + savedPath + " instead";
    else
        error += "; no copy saved either (" + fallbackError + ")";
    return false;
}

std::string CKuvDoc::HeadRefusal(const uint8_t* data, size_t size, EUnknownVersion unknown)
{
    const auto notA = [](const char* reason) { return std::string("not a capture file (") + reason + ")"; };
    if (size == 0)
        return notA("an empty file");
    auto starts = [&](std::initializer_list<uint8_t> magic) {
        return size >= magic.size() && std::equal(magic.begin(), magic.end(), data);
    };
    const struct {
        std::initializer_list<uint8_t> magic;
        const char* what;
    } kinds[] = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "a PNG image"},
        {{0xD4, 0xC3, 0xB2, 0xA1}, "a pcap file"},
        {{0xA1, 0xB2, 0xC3, 0xD4}, "a pcap file"},
        {{0x4D, 0x3C, 0xB2, 0xA1}, "a pcap file"},
        {{0xA1, 0xB2, 0x3C, 0x4D}, "a pcap file"},
        {{0x0A, 0x0D, 0x0D, 0x0A}, "a pcapng file"},
        {{0x1F, 0x8B}, "a gzip-compressed file"},
        {{'P', 'K', 0x03, 0x04}, "a ZIP archive"},
        {{0x7F, 'E', 'L', 'F'}, "a program (ELF)"},
    };
    for (const auto& kind : kinds)
        if (starts(kind.magic))
            return notA(kind.what);
    const uint16_t version = static_cast<uint16_t>(data[0] | (size > 1 ? data[1] << 8 : 0));
    if (version == 2 || version == 3)
        return std::string();
    const auto isText = [](uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c < 127); };
    if (std::all_of(data, data + size, isText))
        return notA("a text file");
    // Another version keeps the header's shape: the four presence words are 0 or 1.
    bool shaped = version != 0 && size >= kHeadBytes;
    for (size_t at = 6; shaped && at < 14; at += 2)
        shaped = data[at + 1] == 0 && data[at] <= 1;
    if (!shaped)
        return notA(std::all_of(data, data + size, [](uint8_t c) { return c == 0; }) ? "only zero bytes"
                                                                                     : "unknown format");
    if (unknown == EUnknownVersion::kOpenEmpty)
        return std::string();
    return "capture file version " + std::to_string(version) + " (only versions 2 and 3 are read)";
}

bool CKuvDoc::LoadBytes(const uint8_t* data, size_t size, std::string& error, EUnknownVersion unknown)
{
    const std::string refusal = HeadRefusal(data, std::min(size, kHeadBytes), unknown);
    if (!refusal.empty()) {
        error = refusal;
        return false;
    }
    CKuvDoc fresh(m_context);
    CArchive ar(data, size);
    if (!fresh.Serialize(ar) || ar.Failed()) {
        error = "file format error: " + (ar.GetError().empty() ? std::string("malformed capture") : ar.GetError());
        return false;
    }
    TakeContents(fresh);
    const uint16_t version = static_cast<uint16_t>(data[0] | data[1] << 8);
    m_unknownVersion = version == 2 || version == 3 ? std::nullopt : std::optional<uint16_t>(version);
    if (m_loadedTimers)
        m_context.Timers() = *m_loadedTimers;
    m_modified = false;
    m_context.SetCurrentCaptureDoc(this);
    return true;
}

bool CKuvDoc::LoadFile(const std::string& path, std::string& error, EUnknownVersion unknown)
{
    const char* kind = "capture file";
    int fd = -1;
    if (!input_file::OpenRegular(path, kMaxFileBytes, kind, fd, error))
        return false;
    std::vector<uint8_t> bytes;
    bool read = input_file::ReadUpTo(fd, path, kHeadBytes, bytes, error);
    if (read) {
        const std::string refusal = HeadRefusal(bytes.data(), bytes.size(), unknown);
        if (!refusal.empty()) {
            ::close(fd);
            error = path + ": " + refusal;
            return false;
        }
        read = input_file::ReadUpTo(fd, path, static_cast<size_t>(kMaxFileBytes) + 1, bytes, error);
    }
    ::close(fd);
    if (!read)
        return false;
    if (bytes.size() > kMaxFileBytes) {
        error = input_file::NotA(path, kind, "larger than " + input_file::SizeText(kMaxFileBytes));
        return false;
    }
    std::string reason;
    if (!LoadBytes(bytes.data(), bytes.size(), reason, unknown)) {
        error = path + ": " + reason;
        return false;
    }
    m_pathName = path;
    const size_t slash = path.find_last_of('/');
    m_title = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

bool CKuvDoc::LoadAsSource(const std::string& path, std::string& error)
{
    const CTransactionTimers timers = m_context.Timers();
    CKuvDoc* current = m_context.GetCurrentCaptureDoc();
    const bool loaded = LoadFile(path, error);
    m_context.Timers() = timers;
    m_context.SetCurrentCaptureDoc(current);
    return loaded;
}

bool CKuvDoc::UseNodesOfFile(const std::string& path, std::string& error)
{
    CKuvDoc source(m_context);
    if (!source.LoadAsSource(path, error))
        return false;
    m_nodes.TakeFrom(source.m_nodes);
    m_currentNode = nullptr;
    UpdateAllViews(kHintNodeDatabase);
    return true;
}

void CKuvDoc::TakeContents(CKuvDoc& other)
{
    StopLog();
    DeleteContents();
    m_packets.Swap(other.m_packets);
    m_packetNumber = other.m_packetNumber;
    m_triggerPacketNumber = other.m_triggerPacketNumber;
    m_packetsPerGet = other.m_packetsPerGet;
    m_recordingStartTime = other.m_recordingStartTime;
    m_occurrenceCount = other.m_occurrenceCount;
    m_postTriggerCount = other.m_postTriggerCount;
    m_filtersActive = other.m_filtersActive;
    m_filterSet.Swap(other.m_filterSet);
    m_filterSet.SetDocument(this);
    m_nodes.TakeFrom(other.m_nodes);
    m_domains.TakeFrom(other.m_domains);
    m_loadedTimers = other.m_loadedTimers;
}
