/*
 * Turns captured packets into a time series per network variable, and slices and looks up those
 * series. A packet is first placed on a clock that runs on past midnight; then its selector is
 * resolved to the sender's and the receiver's variable, and the matching ones get a sample unless
 * it repeats the one before. Day count and repeat test both depend on earlier packets, so packets
 * must come in capture order. The follower owns a store, feeds it log packets before document
 * packets, and remembers the last one taken, so that an update adds only new packets or starts
 * over.
 */
#include "core/trends/nv_trend.h"

#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"
#include "core/base/text_util.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The time of day has to fall by more than this to count as a new day; a smaller step back leaves
// the day as it is.
constexpr int64_t kHalfDayMs = 12 * 3600 * 1000LL;
constexpr int64_t kDayMs = 24 * 3600 * 1000LL;

// Runs of blanks as one blank, none at either end.
std::string CompactBlanks(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// 12 hex digits, with any of " :-" between them.
bool NeuronIdDigits(const std::string& text, std::string& digits)
{
    // The digits come out in upper case, as FindTrendNetVar compares them: "05:00 a1-b2 c3 d4"
    // gives "0500A1B2C3D4". After a false return the string may hold a partial result.
    digits.clear();
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-')
            continue;
        if (HexDigitValue(c) < 0)
            return false;
        digits += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    return digits.size() == 12;
}

}  // namespace

// A sample holds values only for the fields known when it arrived, and none if its type gave no
// numbers. A field first seen later lies past the end of older samples and reads as NaN.
double STrendSample::Value(size_t field) const
{
    return field < values.size() ? values[field] : std::numeric_limits<double>::quiet_NaN();
}

std::string CTrendVariable::Label() const
{
    return nodeName + "." + nvName;
}

std::string CTrendVariable::FieldLabel(size_t field) const
{
    if (field >= fields.size() || fields[field].name.empty())
        return Label();
    return Label() + "." + fields[field].name;
}

// Destroys the variables, so pointers got from Find or GetVariables end here. Sequence and sample
// count restart at zero together, which IsFromLog relies on. The lookups stay as set.
void CTrendStore::Clear()
{
    m_variables.clear();
    m_index.clear();
    m_sources.clear();
    m_sourceIndex.clear();
    m_sampleCount = 0;
    m_sequence = 0;
    m_lastTodMs = -1;
    m_day = 0;
}

void CTrendStore::Rebuild(const CmyList<CLON_Packet>& packets)
{
    Clear();
    for (const auto& packet : packets)
        AddPacket(*packet);
}

const CTrendVariable* CTrendStore::Find(const std::string& neuronId, int nvIndex) const
{
    const auto it = m_index.find(neuronId + "/" + std::to_string(nvIndex));
    return it == m_index.end() ? nullptr : m_variables[it->second].get();
}

// Creates the variable on first use and copies its names and type at that moment, so a later
// renaming shows only after the store is filled again. The reference survives growth of
// m_variables, because the vector holds pointers to the objects.
CTrendVariable& CTrendStore::VariableOf(const CNetVar& nv)
{
    const CNeuron* node = nv.GetNode();
    const std::string id = node ? node->GetNeuronIdText() : std::string();
    const std::string key = id + "/" + std::to_string(nv.GetIndex());
    const auto it = m_index.find(key);
    if (it != m_index.end())
        return *m_variables[it->second];
    auto variable = std::make_unique<CTrendVariable>();
    variable->nodeName = node ? CompactBlanks(node->GetDisplayName()) : std::string();
    variable->neuronId = id;
    variable->nvName = nv.GetName();
    variable->nvIndex = nv.GetIndex();
    variable->type = nv.GetTypeIndex();
    variable->typeName = nv.GetTypeName(m_snvt);
    m_index.emplace(key, m_variables.size());
    m_variables.push_back(std::move(variable));
    return *m_variables.back();
}

uint32_t CTrendStore::SourceOf(const CLON_Packet& packet)
{
    std::string text =
        std::to_string(packet.GetSubnet(kWhichSource)) + "/" + std::to_string(packet.GetNode(kWhichSource));
    if (const CNeuron* node = packet.FindNode(kWhichSource, m_lookups.nodes))
        text = CompactBlanks(node->GetDisplayName()) + " (" + text + ")";
    // The index offered is the position the text gets if it is appended. For a known text emplace
    // keeps the old entry, so equal texts share one index.
    const auto [it, added] = m_sourceIndex.emplace(text, static_cast<uint32_t>(m_sources.size()));
    if (added)
        m_sources.push_back(text);
    return it->second;
}

void CTrendStore::AddSample(const CNetVar& nv, const CLON_Packet& packet, int64_t timeMs, uint32_t source,
                            const uint8_t* value, int length)
{
    CTrendVariable& variable = VariableOf(nv);
    // The transaction number is the low four bits of the header byte: 0x35 gives 5. Without a
    // header it is -1 and the repeat test is skipped, so equal values in a row are all stored.
    const int header = packet.GetPduHeaderPos() >= 0 ? packet.ImageByte(packet.GetPduHeaderPos()) : -1;
    const int transaction = header < 0 ? -1 : header & 0x0F;
    if (transaction >= 0 && !variable.samples.empty()) {
        const STrendSample& last = variable.samples.back();
        // Compares with the last stored sample, not with a dropped repeat, so repeats do not
        // stretch the window: after a sample at 1000 ms, a copy at 6000 ms is dropped and one at
        // 6001 ms is stored.
        if (last.transaction == transaction && last.source == source && timeMs - last.timeMs <= kRepeatMs &&
            timeMs >= last.timeMs && last.raw.size() == static_cast<size_t>(length) &&
            std::equal(last.raw.begin(), last.raw.end(), value))
            return;
    }
    STrendSample sample;
    sample.transaction = transaction;
    sample.timeMs = timeMs;
    sample.sequence = m_sequence++;
    sample.packet = packet.GetNumber();
    sample.source = source;
    sample.raw.assign(value, value + length);
    if (m_snvt.GetNumbers(variable.type, length, value, m_numbers)) {
        // Starting from NaN leaves fields that this update does not mention without a number. When
        // GetNumbers returns false, values stays empty but the raw bytes are still stored.
        sample.values.assign(variable.fields.size(), std::numeric_limits<double>::quiet_NaN());
        for (const SSnvtNumber& n : m_numbers) {
            size_t f = 0;
            while (f < variable.fields.size() && variable.fields[f].name != n.field)
                ++f;
            if (f == variable.fields.size()) {  // first seen (a union's other member)
                // Field and value are appended together, so index f exists in both lists for the
                // assignment below.
                variable.fields.push_back({n.field, n.unit, n.decimals, n.code, {}});
                sample.values.push_back(std::numeric_limits<double>::quiet_NaN());
            }
            if (!n.valid)
                continue;
            sample.values[f] = n.value;
            if (n.code && !n.label.empty())
                variable.fields[f].labels.emplace(static_cast<long long>(n.value), n.label);
        }
    }
    variable.samples.push_back(std::move(sample));
    ++m_sampleCount;
}

void CTrendStore::AddPacket(const CLON_Packet& packet)
{
    if (packet.IsBad())
        return;
    const int64_t tod =
        ((packet.GetHour() * 60LL + packet.GetMinute()) * 60 + packet.GetSecond()) * 1000 + packet.GetMillisecond();
    // Runs before the filters below, so a packet without a value still carries the clock over
    // midnight. With 86399000 before and 1000 now, 1000 + 43200000 is less than 86399000 and the
    // day goes up.
    if (m_lastTodMs >= 0 && tod + kHalfDayMs < m_lastTodMs)
        ++m_day;
    m_lastTodMs = tod;

    INetVarLookup* netVars = m_lookups.netVars;
    const uint8_t* data = packet.GetData();
    const int count = packet.GetDataLength();
    // Two bytes hold the flags and the selector, so a message with a value has at least three.
    if (!netVars || !data || count < 3 || packet.GetPduFormat() == kPduAuth || (data[0] & 0x80) == 0)
        return;
    const bool response = packet.GetPduFormat() == kPduSpdu && packet.GetPduType() == 2;
    if ((data[0] & 0x40) && !response)
        return;  // a poll carries no value
    // Six bits of the first byte and all of the second: 0x81 0x23 gives 0x0123.
    const int selector = ((data[0] & 0x3F) << 8) | data[1];

    // the sender's variable, then the receiver's, as the packet formatter names them
    const CNetVar* variables[2] = {};
    if (packet.GetAddressFormat() != kAddrNeuronId)
        if (const CNeuron* node = packet.FindNode(kWhichSource, m_lookups.nodes))
            variables[0] = netVars->FindNetVarBySelector(*node, selector);
    if (const CNeuron* node = packet.FindNode(kWhichDestination, m_lookups.nodes))
        variables[1] = netVars->FindNetVarBySelector(*node, selector);
    // One variable found from both sides must be sampled once; the repeat test would not catch the
    // second copy when there is no transaction number.
    if (variables[1] == variables[0])
        variables[1] = nullptr;
    bool sourceKnown = false;
    uint32_t source = 0;
    for (const CNetVar* nv : variables) {
        // The declared length must equal the bytes after the two leading ones, or the value would
        // be decoded with the wrong layout.
        if (!nv || nv->GetLength() != count - 2)
            continue;
        // Looked up at most once per packet, and only for a variable that fits, so other packets
        // add no sender to the list.
        if (!sourceKnown) {
            source = SourceOf(packet);
            sourceKnown = true;
        }
        AddSample(*nv, packet, m_day * kDayMs + tod, source, data + 2, count - 2);
    }
}

std::vector<STrendSlice> SliceTrend(const CTrendVariable& variable, size_t field, int64_t sliceMs, int64_t fromMs,
                                    int64_t toMs)
{
    std::vector<STrendSlice> slices;
    if (sliceMs <= 0 || toMs < fromMs)
        return slices;
    // Both end slices are included: with slices of 60000, from 90000 to 200000 gives first 1 and
    // last 3, so three slices starting at 60000, 120000 and 180000.
    const int64_t first = fromMs / sliceMs;
    const int64_t last = toMs / sliceMs;
    slices.resize(static_cast<size_t>(last - first + 1));
    for (size_t i = 0; i < slices.size(); ++i)
        slices[i].startMs = (first + static_cast<int64_t>(i)) * sliceMs;
    std::vector<double> sums(slices.size(), 0.0);
    for (const STrendSample& s : variable.samples) {
        const double v = s.Value(field);
        const int64_t index = s.timeMs / sliceMs - first;
        if (std::isnan(v) || index < 0 || index >= static_cast<int64_t>(slices.size()))
            continue;
        STrendSlice& slice = slices[static_cast<size_t>(index)];
        // The first number sets min and max, since the initial zeros would distort a slice of only
        // positive or only negative values. Samples are visited in order of arrival, so last is
        // the latest to arrive.
        if (slice.count == 0) {
            slice.min = v;
            slice.max = v;
        } else {
            slice.min = std::min(slice.min, v);
            slice.max = std::max(slice.max, v);
        }
        slice.last = v;
        ++slice.count;
        sums[static_cast<size_t>(index)] += v;
    }
    for (size_t i = 0; i < slices.size(); ++i)
        if (slices[i].count > 0)
            slices[i].mean = sums[i] / static_cast<double>(slices[i].count);
    return slices;
}

bool FindTrendNetVar(const CNeuronList& nodes, const std::string& nvRef, const CNetVar*& nv, std::string& error)
{
    nv = nullptr;
    // Splitting at the last dot lets a node name contain dots: "Room 1.2.nvoTemp" gives node "Room
    // 1.2" and variable "nvoTemp".
    const size_t dot = nvRef.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == nvRef.size()) {
        error = "'" + nvRef + "' is not NODE.NVNAME";
        return false;
    }
    const std::string nodeText = CompactBlanks(nvRef.substr(0, dot));
    const std::string nvName = nvRef.substr(dot + 1);
    std::string digits;
    const bool byId = NeuronIdDigits(nodeText, digits);
    std::vector<const CNeuron*> matches;
    for (int i = 0; i < nodes.GetCount(); ++i) {
        const CNeuron* node = nodes.GetAt(i);
        // A single test for ID and name keeps a node that matches both ways from being listed
        // twice and reported as ambiguous.
        if ((byId && node->GetNeuronIdText() == digits) || CompactBlanks(node->GetDisplayName()) == nodeText)
            matches.push_back(node);
    }
    if (matches.empty()) {
        error = "no node '" + nodeText + "' in the node list";
        return false;
    }
    if (matches.size() > 1) {
        error = "'" + nodeText + "' names " + std::to_string(matches.size()) + " nodes; give the Neuron ID";
        return false;
    }
    const CNeuron* node = matches.front();
    for (int i = 0; i < node->GetNetVarCount(); ++i)
        if (node->GetNetVar(i)->GetName() == nvName) {
            nv = node->GetNetVar(i);
            return true;
        }
    error = "node '" + nodeText + "' has no network variable '" + nvName + "'";
    return false;
}

// ---- follower -------------------------------------------------------------------------------

CTrendFollower::CTrendFollower(CKuvDoc& doc) : m_doc(doc), m_store(doc.GetPacketLookups())
{
    m_doc.AddObserver(this);
    Sync();
}

CTrendFollower::~CTrendFollower()
{
    // After Detach the document may already be gone, so it must not be touched.
    if (m_attached)
        m_doc.RemoveObserver(this);
}

bool CTrendFollower::Sync()
{
    if (!m_attached)
        return false;
    const CmyList<CLON_Packet>& list = m_doc.GetPacketList();
    m_store.SetLookups(m_doc.GetPacketLookups());
    // where the last packet seen stands now (from the end: fetches add at the end)
    size_t next = 0;
    bool appended = m_tail == nullptr && m_store.GetSampleCount() == 0;
    if (m_tail) {
        // m_tail may point to a deleted packet, so it is followed only after the same pointer is
        // found in the list. The number is checked too, because a new packet can get the address
        // of an old one.
        for (size_t i = list.GetCount(); i-- > 0;)
            if (list.GetAt(i) == m_tail && m_tail->GetNumber() == m_tailNumber) {
                next = i + 1;
                appended = true;
                break;
            }
    }
    if (!appended) {
        m_store.Clear();
        next = 0;
    }
    // A tail that was found gives at least 1, so 0 means a start from the beginning, and the logs
    // have to go in first.
    if (next == 0) {
        for (size_t i = 0; i < m_logPackets.GetCount(); ++i)
            m_store.AddPacket(*m_logPackets.GetAt(i));
        // Sequences count from 0 as well: with 40 samples from logs, sequences 0 to 39 are theirs.
        m_logSamples = m_store.GetSampleCount();
    }
    for (size_t i = next; i < list.GetCount(); ++i)
        m_store.AddPacket(*list.GetAt(i));
    m_tail = list.GetTail();
    m_tailNumber = m_tail ? m_tail->GetNumber() : 0;
    return appended;
}

bool CTrendFollower::AddLogs(const std::vector<std::string>& paths, SPacketLogRead& read, std::string& error)
{
    // Files are read into a local list, so a failure returns before the kept logs, the store or
    // the caller's totals change.
    CmyList<CLON_Packet> packets;
    SPacketLogRead got;
    for (const std::string& path : paths)
        if (!ReadPacketLog(path, packets, got, error))
            return false;
    while (packets.GetCount() > 0)
        m_logPackets.AddTail(packets.RemoveAt(0));
    read.packets += got.packets;
    read.skipped += got.skipped;
    if (read.problem.empty())
        read.problem = got.problem;
    m_tail = nullptr;  // take everything again, the logs first
    // Sync does not clear a store without samples, so clearing here also resets a day count left
    // by packets that gave none.
    m_store.Clear();
    Sync();
    if (onChanged)
        onChanged();
    return true;
}

void CTrendFollower::OnUpdate(CKuvDoc&, int hint, void*)
{
    if (hint == kHintShowProperties || hint == kHintFiltersChanged)
        return;
    if (hint == kHintNodeDatabase) {  // names change: take every packet again
        m_tail = nullptr;
        m_store.Clear();
    }
    Sync();
    if (onChanged)
        onChanged();
}
