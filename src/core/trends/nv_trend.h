#pragma once
// NV trends: the values of network variables over time. CTrendStore takes packets one by
// one (AddPacket) or a whole list (Rebuild) and keeps, for every NV update and poll
// response whose variable the node database names, the time, the packet number, the
// sender, the raw value bytes and the numbers of each SNVT field (CSNVTioFmt::GetNumbers).
// A message names up to two variables: the sender's (an output, or the polled variable
// of a response) and the receiver's input; each gets the sample. A repeat or retry of a
// transaction (same sender, transaction number and value within kRepeatMs of the
// variable's last sample) is the same update and adds nothing.
//
// CTrendFollower keeps a store up to date with a document's packets through its view
// updates. Both front ends read the same store and print through trends/trend_text.h.

#include "core/capture/kuv_doc.h"
#include "core/base/my_list.h"
#include "core/capture/packet_log_reader.h"
#include "core/netmgmt/snvt_format.h"
#include "core/packet/packet_lookup.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CLON_Packet;
class CNetVar;

// One number of a variable's values (a field of its SNVT, or the plain value).
struct STrendField {
    std::string name;  // "" for a plain value; "name[i]" for an array element
    std::string unit;
    int decimals = 0;                         // digits after the point of one step; -1 for a float
    bool code = false;                        // an enumeration or status code: the values are codes
    std::map<long long, std::string> labels;  // the codes seen, with their labels
};

struct STrendSample {
    int64_t timeMs = 0;     // from midnight of the first packet's day (days that pass count)
    uint64_t sequence = 0;  // order of arrival in the store, over all variables
    int32_t packet = 0;     // packet number
    uint32_t source = 0;    // index into CTrendStore::GetSources()
    int transaction = -1;   // transaction number; -1 for an unacknowledged APDU
    std::vector<uint8_t> raw;
    // One per field; NaN where this update carries no number (invalid, or a field
    // the union did not choose).
    std::vector<double> values;

    double Value(size_t field) const;
};

class CTrendVariable {
public:
    std::string nodeName;  // display name of the node, runs of blanks as one
    std::string neuronId;  // 12 hex digits
    std::string nvName;
    int nvIndex = 0;
    int type = 0;
    std::string typeName;
    std::vector<STrendField> fields;
    std::vector<STrendSample> samples;

    // "<node>.<nv>"
    std::string Label() const;
    // Label() and ".<field>" when the field has a name.
    std::string FieldLabel(size_t field) const;
};

// Per slice and variable field: the updates with a number in it. count 0: an empty slice.
struct STrendSlice {
    int64_t startMs = 0;
    size_t count = 0;
    double last = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
};

class CTrendStore {
public:
    static constexpr int64_t kRepeatMs = 5000;

    explicit CTrendStore(SPacketLookups lookups = {}) : m_lookups(lookups) {}
    CTrendStore(const CTrendStore&) = delete;
    CTrendStore& operator=(const CTrendStore&) = delete;

    void SetLookups(SPacketLookups lookups) { m_lookups = lookups; }
    void Clear();
    void AddPacket(const CLON_Packet& packet);
    void Rebuild(const CmyList<CLON_Packet>& packets);

    // Variables in the order of their first sample.
    const std::vector<std::unique_ptr<CTrendVariable>>& GetVariables() const { return m_variables; }
    const CTrendVariable* Find(const std::string& neuronId, int nvIndex) const;
    // Sender texts: "<display name> (<subnet>/<node>)", or "<subnet>/<node>" for a node
    // the database does not know.
    const std::vector<std::string>& GetSources() const { return m_sources; }
    size_t GetSampleCount() const { return m_sampleCount; }

private:
    CTrendVariable& VariableOf(const CNetVar& nv);
    void AddSample(const CNetVar& nv, const CLON_Packet& packet, int64_t timeMs, uint32_t source, const uint8_t* value,
                   int length);
    uint32_t SourceOf(const CLON_Packet& packet);

    SPacketLookups m_lookups;
    CSNVTioFmt m_snvt;
    std::vector<SSnvtNumber> m_numbers;  // reused for every sample
    std::vector<std::unique_ptr<CTrendVariable>> m_variables;
    std::unordered_map<std::string, size_t> m_index;  // neuron ID + '/' + NV index
    std::vector<std::string> m_sources;
    std::unordered_map<std::string, uint32_t> m_sourceIndex;
    size_t m_sampleCount = 0;
    uint64_t m_sequence = 0;
    int64_t m_lastTodMs = -1;
    int64_t m_day = 0;
};

// Slices of sliceMs milliseconds (aligned to midnight) from the slice of fromMs to the
// slice of toMs, empty ones included, of one field of a variable.
std::vector<STrendSlice> SliceTrend(const CTrendVariable& variable, size_t field, int64_t sliceMs, int64_t fromMs,
                                    int64_t toMs);

// The node and variable "NODE.NVNAME" names: NODE is a node's display name (runs of
// blanks count as one) or its Neuron ID (12 hex digits, separators allowed), NVNAME the
// variable's name. False with a one-line reason when none or several match.
bool FindTrendNetVar(const CNeuronList& nodes, const std::string& nvRef, const CNetVar*& nv, std::string& error);

// Keeps a store up to date with a document's packets: packets appended since the last
// update are added; when only the oldest left the buffer, the store keeps their samples.
// Any other change (deleted packets, a reload, a new node database) rebuilds.
// onChanged is called after every update.
class CTrendFollower : public CDocObserver {
public:
    explicit CTrendFollower(CKuvDoc& doc);
    ~CTrendFollower() override;
    CTrendFollower(const CTrendFollower&) = delete;
    CTrendFollower& operator=(const CTrendFollower&) = delete;

    const CTrendStore& Store() const { return m_store; }
    // True when packets were only added (an incremental update).
    bool Sync();
    // Packet log files as a further source, read in the order given: their packets come
    // before the document's, so a trend spans more than the capture buffer holds. All or
    // nothing: false with "<file>: ..." in error when one cannot be read.
    bool AddLogs(const std::vector<std::string>& paths, SPacketLogRead& read, std::string& error);
    size_t GetLogPackets() const { return m_logPackets.GetCount(); }
    // Whether a sample came from a packet log (its packet number is the log's, not one of
    // the document's packets).
    bool IsFromLog(const STrendSample& sample) const { return sample.sequence < m_logSamples; }
    void OnUpdate(CKuvDoc& doc, int hint, void* object) override;
    // The document is going away: stop following it.
    void Detach() { m_attached = false; }

    std::function<void()> onChanged;

private:
    CKuvDoc& m_doc;
    CTrendStore m_store;
    CmyList<CLON_Packet> m_logPackets;
    uint64_t m_logSamples = 0;            // samples from the logs come first
    const CLON_Packet* m_tail = nullptr;  // the last packet taken, and its number
    int32_t m_tailNumber = 0;
    bool m_attached = true;
};
