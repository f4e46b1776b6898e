#include "sim/channel/network_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sim/channel/sim_node.h"
#include "sim/channel/snvt_table.h"

namespace kuvsim {
namespace {

using nlohmann::json;

[[noreturn]] void Bad(const std::string& where, const std::string& what)
{
    throw std::runtime_error(where + ": " + what);
}

std::vector<uint8_t> Hex(const json& j, const std::string& where)
{
    if (!j.is_string())
        Bad(where, "expected a hex string");
    std::vector<uint8_t> out;
    if (!ParseHex(j.get<std::string>(), out))
        Bad(where, "bad hex \"" + j.get<std::string>() + "\"");
    return out;
}

int Int(const json& obj, const char* key, int def, int lo, int hi, const std::string& where)
{
    if (!obj.contains(key))
        return def;
    const json& j = obj[key];
    long long v = 0;
    if (j.is_number_integer())
        v = j.get<long long>();
    else if (j.is_string()) {
        const std::string s = j.get<std::string>();
        try {
            size_t used = 0;
            v = std::stoll(s, &used, 0);
            if (used != s.size())
                Bad(where, std::string("bad number for \"") + key + "\"");
        } catch (const std::logic_error&) {
            Bad(where, std::string("bad number for \"") + key + "\"");
        }
    } else
        Bad(where, std::string("\"") + key + "\" must be a number");
    if (v < lo || v > hi)
        Bad(where, std::string("\"") + key + "\" out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    return static_cast<int>(v);
}

std::string Str(const json& obj, const char* key, const std::string& def, const std::string& where)
{
    if (!obj.contains(key))
        return def;
    if (!obj[key].is_string())
        Bad(where, std::string("\"") + key + "\" must be a string");
    return obj[key].get<std::string>();
}

bool Bool(const json& obj, const char* key, bool def, const std::string& where)
{
    if (!obj.contains(key))
        return def;
    if (!obj[key].is_boolean())
        Bad(where, std::string("\"") + key + "\" must be true or false");
    return obj[key].get<bool>();
}

double Number(const json& obj, const char* key, double def, double lo, double hi, const std::string& where)
{
    if (!obj.contains(key))
        return def;
    if (!obj[key].is_number())
        Bad(where, std::string("\"") + key + "\" must be a number");
    const double v = obj[key].get<double>();
    if (!(v >= lo && v <= hi))
        Bad(where, std::string("\"") + key + "\" out of range");
    return v;
}

double Rate(const json& obj, const char* key, const std::string& where)
{
    return Number(obj, key, 0, 0, 1, where);
}

// A delay in ms, one number or [least, most]; kept in microseconds.
void DelayRange(const json& obj, const char* key, uint32_t& lo, uint32_t& hi, const std::string& where)
{
    if (!obj.contains(key))
        return;
    const json& j = obj[key];
    auto ms = [&](const json& v) {
        if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= 60000))
            Bad(where, std::string("\"") + key + "\": delays are 0..60000 ms");
        return static_cast<uint32_t>(std::lround(v.get<double>() * 1000.0));
    };
    if (j.is_array() && j.size() == 2) {
        lo = ms(j[0]);
        hi = ms(j[1]);
        if (lo > hi)
            Bad(where, std::string("\"") + key + "\": [least, most]");
    } else if (j.is_number()) {
        lo = hi = ms(j);
    } else {
        Bad(where, std::string("\"") + key + "\" must be a number of ms or [least, most]");
    }
}

DomainSpec ParseDomain(const json& j, const std::string& where)
{
    DomainSpec d;
    const auto id = Hex(j.value("id", json("")), where + " id");
    if (id.size() != 0 && id.size() != 1 && id.size() != 3 && id.size() != 6)
        Bad(where, "domain id must have 0, 1, 3 or 6 bytes");
    d.domain.length = static_cast<uint8_t>(id.size());
    std::copy(id.begin(), id.end(), d.domain.id.begin());
    d.subnet = static_cast<uint8_t>(Int(j, "subnet", 1, 1, 255, where));
    d.node = static_cast<uint8_t>(Int(j, "node", 1, 1, 127, where));
    if (j.contains("key")) {
        const auto key = Hex(j["key"], where + " key");
        if (key.size() != 6)
            Bad(where, "key must have 6 bytes");
        std::copy(key.begin(), key.end(), d.key.begin());
    }
    d.inUse = Bool(j, "inUse", true, where);
    return d;
}

std::array<uint8_t, 5> ParseAddress(const json& j, const std::string& where)
{
    std::array<uint8_t, 5> e{};
    if (j.contains("raw")) {
        const auto raw = Hex(j["raw"], where);
        if (raw.size() != 5)
            Bad(where, "raw address entry must have 5 bytes");
        std::copy(raw.begin(), raw.end(), e.begin());
        return e;
    }
    const std::string type = Str(j, "type", "", where);
    const int domain = Int(j, "domain", 0, 0, 1, where);
    const int retry = Int(j, "retry", 3, 0, 15, where);
    const int rpt = Int(j, "rptTimer", 3, 0, 15, where);
    const int tx = Int(j, "txTimer", 7, 0, 15, where);
    const int rcv = Int(j, "rcvTimer", 5, 0, 15, where);
    e[2] = static_cast<uint8_t>((rpt << 4) | retry);
    if (type == "node") {
        e[0] = 1;
        e[1] = static_cast<uint8_t>((domain << 7) | Int(j, "node", 1, 1, 127, where));
        e[3] = static_cast<uint8_t>(tx);
        e[4] = static_cast<uint8_t>(Int(j, "subnet", 1, 1, 255, where));
    } else if (type == "group") {
        e[0] = static_cast<uint8_t>(0x80 | Int(j, "size", 0, 0, 127, where));
        e[1] = static_cast<uint8_t>((domain << 7) | Int(j, "member", 0, 0, 63, where));
        e[3] = static_cast<uint8_t>((rcv << 4) | tx);
        e[4] = static_cast<uint8_t>(Int(j, "group", 0, 0, 255, where));
    } else if (type == "broadcast") {
        e[0] = 3;
        e[1] = static_cast<uint8_t>((domain << 7) | Int(j, "backlog", 0, 0, 63, where));
        e[3] = static_cast<uint8_t>(tx);
        e[4] = static_cast<uint8_t>(Int(j, "subnet", 0, 0, 255, where));
    } else if (type == "unbound" || type.empty()) {
        e = {};
    } else {
        Bad(where, "unknown address type \"" + type + "\"");
    }
    return e;
}

uint8_t ParseService(const std::string& s, const std::string& where)
{
    if (s == "ackd")
        return 0;
    if (s == "unackd_rpt")
        return 1;
    if (s == "unackd")
        return 2;
    Bad(where, "service must be ackd, unackd_rpt or unackd");
}

CurveSpec ParseCurve(const json& j, const std::string& where)
{
    if (!j.is_object())
        Bad(where, "expected an object");
    CurveSpec c;
    const double big = 1e9;
    c.base = Number(j, "base", 0, -big, big, where);
    c.scale = Number(j, "scale", 1, 1e-9, big, where);
    c.offset = Number(j, "offset", 0, -big, big, where);
    c.rate = Number(j, "rate", 0, -big, big, where);
    if (j.contains("waves")) {
        if (!j["waves"].is_array())
            Bad(where, "waves: a list of [amplitude, period s, phase s]");
        for (const json& w : j["waves"]) {
            if (!w.is_array() || w.size() < 2 || w.size() > 3 || !w[0].is_number() || !w[1].is_number() ||
                (w.size() == 3 && !w[2].is_number()) || !(w[1].get<double>() > 0))
                Bad(where, "waves: a list of [amplitude, period s, phase s] with a period above 0");
            c.waves.push_back({w[0].get<double>(), w[1].get<double>(), w.size() == 3 ? w[2].get<double>() : 0});
        }
    }
    if (j.contains("steps")) {
        const json& st = j["steps"];
        if (!st.is_object() || !st.contains("values") || !st["values"].is_array() || st["values"].empty())
            Bad(where, "steps: {\"every\": seconds, \"values\": [...]}");
        c.stepS = Number(st, "every", 0, 0.001, big, where + " steps");
        for (const json& v : st["values"]) {
            if (!v.is_number())
                Bad(where, "steps: the values are numbers");
            c.stepValues.push_back(v.get<double>());
        }
    }
    return c;
}

NvSpec ParseNv(const json& j, const std::string& where)
{
    NvSpec nv;
    nv.name = Str(j, "name", "", where);
    nv.selfDoc = Str(j, "selfDoc", "", where);
    if (nv.name.size() > 16)
        Bad(where, "NV names have at most 16 characters");
    const std::string dir = Str(j, "dir", "input", where);
    if (dir != "input" && dir != "output")
        Bad(where, "dir must be input or output");
    nv.output = dir == "output";
    if (j.contains("type")) {
        const SnvtInfo* t =
            j["type"].is_number_integer() ? FindSnvt(j["type"].get<int>()) : FindSnvt(Str(j, "type", "", where));
        if (!t)
            Bad(where, "unknown SNVT type");
        nv.snvt = t->index;
        nv.length = t->size;
    }
    nv.length = Int(j, "length", nv.length, 1, 31, where);
    if (nv.length == 0)
        Bad(where, "an NV needs a type or a length");
    nv.arrayCount = Int(j, "array", 0, 0, 63, where);
    nv.selector = Int(j, "selector", -1, -1, 0x2FFF, where);
    nv.service = ParseService(Str(j, "service", "ackd", where), where);
    nv.address = Int(j, "address", 15, 0, 15, where);
    nv.priority = Bool(j, "priority", false, where);
    nv.authenticated = Bool(j, "authenticated", false, where);
    nv.descriptorFlags = static_cast<uint8_t>(Int(j, "flags", 0, 0, 0x7F, where));
    nv.periodMs = static_cast<uint32_t>(Int(j, "period", 0, 0, 86400000, where));
    nv.sendLength = Int(j, "sendLength", 0, 0, 31, where);
    nv.value = j.contains("value") ? Hex(j["value"], where + " value")
                                   : std::vector<uint8_t>(static_cast<size_t>(nv.length), 0);
    if (nv.value.size() != static_cast<size_t>(nv.length))
        Bad(where, "value length differs from the NV length");
    if (j.contains("curve")) {
        nv.curve = ParseCurve(j["curve"], where + " curve");
        nv.hasCurve = true;
        if (nv.length > 4)
            Bad(where, "a curve needs an NV of 1 to 4 bytes");
    }
    if (j.contains("values")) {
        if (!j["values"].is_array())
            Bad(where, "values must be a list");
        for (const auto& v : j["values"]) {
            nv.values.push_back(Hex(v, where + " values"));
            if (nv.values.back().size() != static_cast<size_t>(nv.length))
                Bad(where, "a value's length differs from the NV length");
        }
    }
    return nv;
}

uint8_t ParseState(const std::string& s, bool& softOffline, const std::string& where)
{
    softOffline = false;
    if (s == "configured")
        return kStateConfigured;
    if (s == "unconfigured")
        return kStateUnconfigured;
    if (s == "applicationless")
        return kStateApplicationless;
    if (s == "offline")
        return kStateHardOffline;
    if (s == "soft-offline") {
        softOffline = true;
        return kStateConfigured;
    }
    Bad(where, "state must be configured, unconfigured, applicationless, offline or soft-offline");
}

NodeSpec ParseNode(const json& j, const std::string& where, bool analyzer)
{
    if (!j.is_object())
        Bad(where, "expected an object");
    NodeSpec n;
    n.name = Str(j, "name", analyzer ? "analyzer" : "", where);
    if (n.name.empty())
        Bad(where, "a node needs a name");
    const auto nid = Hex(j.value("neuronId", json("")), where + " neuronId");
    if (nid.size() != 6)
        Bad(where, "neuronId must have 6 bytes");
    std::copy(nid.begin(), nid.end(), n.nid.begin());
    if (j.contains("programId")) {
        const std::string text = Str(j, "programId", "", where);
        std::vector<uint8_t> pid;
        if (text.size() == 23 && ParseHex(text, pid) && pid.size() == 8) {
            std::copy(pid.begin(), pid.end(), n.programId.begin());
        } else {
            if (text.size() > 8 || text.empty() || static_cast<unsigned char>(text[0]) >= 0x80)
                Bad(where, "programId: 8 hex bytes (\"90:00:01:0A:04:00:04:01\") or up to 8 characters of text");
            std::copy(text.begin(), text.end(), n.programId.begin());
        }
    }
    n.model = static_cast<uint8_t>(Int(j, "model", analyzer ? 0x80 : 0, 0, 255, where));
    n.minorModel = static_cast<uint8_t>(Int(j, "minorModel", 0, 0, 15, where));
    n.firmware = static_cast<uint8_t>(Int(j, "firmware", 14, 0, 255, where));
    n.state = ParseState(Str(j, "state", "configured", where), n.softOffline, where);
    n.hostBased = Bool(j, "hostBased", false, where);
    n.readWriteProtect = Bool(j, "readWriteProtect", false, where);
    n.siVersion = Int(j, "siVersion", 0, 0, 1, where);
    n.hasSelfId = Bool(j, "selfId", !analyzer, where);
    n.location = Str(j, "location", "", where);
    if (n.location.size() > 6)
        Bad(where, "location has at most 6 characters");
    n.selfDoc = Str(j, "selfDoc", "", where);
    n.receiveTimer = static_cast<uint8_t>(Int(j, "receiveTimer", 8, 0, 15, where));
    n.amplitudeMv = static_cast<uint16_t>(Int(j, "amplitude", 800, 0, 5000, where));
    n.peakMv = static_cast<uint16_t>(Int(j, "peak", n.amplitudeMv + 200, 0, 6000, where));
    n.prioritySlot = Int(j, "prioritySlot", -1, 0, 127, where);
    n.rxErrorRate = Rate(j, "rxErrorRate", where);
    n.muted = Bool(j, "muted", false, where);
    n.channel = analyzer ? 0 : Int(j, "channel", 0, 0, 1, where);
    if (!analyzer && j.contains("router")) {
        const json& r = j["router"];
        const std::string at = where + " router";
        if (!r.is_object())
            Bad(at, "expected an object");
        n.isRouter = true;
        const std::string mode = Str(r, "mode", "configured", at);
        if (mode != "configured" && mode != "repeater")
            Bad(at, "mode is configured or repeater");
        n.router.repeater = mode == "repeater";
        n.router.delayUs = static_cast<uint32_t>(std::lround(Number(r, "delay", 2, 0, 60000, at) * 1000.0));
        for (const char* list : {"farSubnets", "farGroups"}) {
            if (!r.contains(list))
                continue;
            if (!r[list].is_array())
                Bad(at, std::string(list) + " must be a list of numbers");
            for (const json& v : r[list]) {
                if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 255)
                    Bad(at, std::string(list) + ": numbers 0..255");
                (std::string(list) == "farSubnets" ? n.router.farSubnets : n.router.farGroups)
                    .push_back(static_cast<uint8_t>(v.get<int>()));
            }
        }
        if (n.channel != 0)
            Bad(at, "a router stands on the analyzer's channel (channel 0)");
    }
    DelayRange(j, "ackDelay", n.timing.ackMinUs, n.timing.ackMaxUs, where);
    DelayRange(j, "responseDelay", n.timing.responseMinUs, n.timing.responseMaxUs, where);
    DelayRange(j, "pollDelay", n.timing.pollMinUs, n.timing.pollMaxUs, where);
    n.timing.writeUs = static_cast<uint32_t>(std::lround(Number(j, "writeDelay", 0, 0, 60000, where) * 1000.0));
    n.timing.resetUs = static_cast<uint32_t>(std::lround(Number(j, "resetTime", 0, 0, 60000, where) * 1000.0));
    if (j.contains("domains")) {
        if (!j["domains"].is_array() || j["domains"].size() > 2)
            Bad(where, "domains: a list of at most 2 entries");
        for (size_t i = 0; i < j["domains"].size(); ++i)
            n.domains.push_back(ParseDomain(j["domains"][i], where + " domain " + std::to_string(i)));
    }
    n.addressCount = Int(j, "addressCount", 15, 0, 15, where);
    if (j.contains("addressTable")) {
        if (!j["addressTable"].is_array() || j["addressTable"].size() > static_cast<size_t>(n.addressCount))
            Bad(where, "addressTable: a list of at most addressCount entries");
        for (size_t i = 0; i < j["addressTable"].size(); ++i)
            n.addressTable.push_back(ParseAddress(j["addressTable"][i], where + " address " + std::to_string(i)));
    }
    int entries = 0;
    if (j.contains("nvs")) {
        if (!j["nvs"].is_array())
            Bad(where, "nvs must be a list");
        for (size_t i = 0; i < j["nvs"].size(); ++i) {
            n.nvs.push_back(ParseNv(j["nvs"][i], where + " nv " + std::to_string(i)));
            entries += std::max(1, n.nvs.back().arrayCount);
            if (n.nvs.back().address != 15 && n.nvs.back().address >= n.addressCount)
                Bad(where, "nv " + std::to_string(i) + ": address index beyond addressCount");
        }
        if (entries > 63 && !n.hostBased)
            Bad(where, "at most 63 NV table entries (more only on a host-based node)");
    }
    n.aliasCount = Int(j, "aliasCount", 0, 0, 255, where);
    if (j.contains("aliases")) {
        if (!j["aliases"].is_array() || j["aliases"].size() > static_cast<size_t>(n.aliasCount))
            Bad(where, "aliases: a list of at most aliasCount entries");
        for (size_t i = 0; i < j["aliases"].size(); ++i) {
            const json& a = j["aliases"][i];
            const std::string at = where + " alias " + std::to_string(i);
            if (!a.is_object())
                Bad(at, "expected an object");
            AliasSpec alias;
            alias.primary = Int(a, "nv", -1, 0, std::max(0, entries - 1), at);
            if (alias.primary < 0 || entries == 0)
                Bad(at, "\"nv\": the NV table index of the primary");
            alias.selector = Int(a, "selector", 0x3FFF, 0, 0x3FFF, at);
            alias.address = Int(a, "address", 15, 0, 15, at);
            alias.service = ParseService(Str(a, "service", "ackd", at), at);
            alias.priority = Bool(a, "priority", false, at);
            n.aliases.push_back(alias);
        }
    }
    if (j.contains("buffers")) {
        const auto b = Hex(j["buffers"], where + " buffers");
        if (b.size() != 5)
            Bad(where, "buffers: the 5 bytes of read-only data 24-28 (buffer sizes and counts)");
        std::copy(b.begin(), b.end(), n.buffers.begin());
    }
    // The configuration structure ends below the EEPROM word at 0xF1FE.
    const int config =
        (n.domains.size() == 2 ? 0x37 : 0x28) + 5 * n.addressCount + 3 * entries + (n.hostBased ? 6 : 4) * n.aliasCount;
    if (config > 0x1CE)
        Bad(where, "address, NV and alias tables together too large (at most 462 bytes)");
    size_t valueBytes = 0;
    for (const auto& nv : n.nvs)
        valueBytes += static_cast<size_t>(nv.length * std::max(1, nv.arrayCount));
    if (valueBytes > kReadOnlyBase - kNvValueBase)
        Bad(where, "NV values together longer than 2048 bytes");
    return n;
}

}  // namespace

double CurveValue(const CurveSpec& c, double t)
{
    constexpr double kTwoPi = 6.283185307179586;
    double v = c.base + c.rate * t;
    for (const CurveSpec::Wave& w : c.waves)
        v += w.amplitude * std::sin(kTwoPi * (t - w.phaseS) / w.periodS);
    if (c.stepS > 0 && !c.stepValues.empty()) {
        const double n = std::floor(t / c.stepS);
        const double count = static_cast<double>(c.stepValues.size());
        v += c.stepValues[static_cast<size_t>(n - count * std::floor(n / count))];
    }
    return v;
}

std::vector<uint8_t> CurveBytes(const CurveSpec& c, double t, int length)
{
    const int bits = 8 * std::clamp(length, 1, 4);
    const double lo = -std::ldexp(1.0, bits - 1), hi = std::ldexp(1.0, bits) - 1;
    const double raw = std::clamp(std::round((CurveValue(c, t) - c.offset) / c.scale), lo, hi);
    const uint64_t word = static_cast<uint64_t>(static_cast<int64_t>(raw));
    std::vector<uint8_t> out(static_cast<size_t>(length), 0);
    for (int i = 0; i < length && i < 4; ++i)
        out[static_cast<size_t>(length - 1 - i)] = static_cast<uint8_t>(word >> (8 * i));
    return out;
}

bool ParseNetwork(const std::string& text, NetworkSpec& desc, std::string& error)
{
    desc = NetworkSpec{};
    try {
        const json j = json::parse(text);
        if (!j.is_object())
            Bad("network", "expected an object");
        desc.name = Str(j, "name", "", "network");
        if (j.contains("crcErrorRate")) {
            if (!j["crcErrorRate"].is_number())
                Bad("network", "crcErrorRate must be a number");
            desc.crcErrorRate = j["crcErrorRate"].get<double>();
        }
        if (j.contains("shortFrameRate")) {
            if (!j["shortFrameRate"].is_number())
                Bad("network", "shortFrameRate must be a number");
            desc.shortFrameRate = j["shortFrameRate"].get<double>();
        }
        if (j.contains("trafficScale")) {
            if (!j["trafficScale"].is_number())
                Bad("network", "trafficScale must be a number");
            desc.trafficScale = j["trafficScale"].get<double>();
        }
        if (desc.crcErrorRate < 0 || desc.crcErrorRate > 1 || desc.shortFrameRate < 0 || desc.shortFrameRate > 1 ||
            desc.trafficScale < 0)
            Bad("network", "rates must lie in 0..1 and trafficScale must not be negative");
        desc.prioritySlots = Int(j, "prioritySlots", -1, 0, 127, "network");
        if (j.contains("noise")) {
            const json& nz = j["noise"];
            if (!nz.is_object())
                Bad("noise", "expected an object");
            desc.noise.intervalMs = Number(nz, "interval", 0, 0, 86400000, "noise");
            desc.noise.durationMs = Number(nz, "duration", 0, 0, 86400000, "noise");
            desc.noise.burstRate = Number(nz, "rate", 1, 0, 1, "noise");
        }
        if (!j.contains("analyzer"))
            Bad("network", "an \"analyzer\" entry is needed");
        desc.analyzer = ParseNode(j["analyzer"], "analyzer", true);
        if (j.contains("nodes")) {
            if (!j["nodes"].is_array())
                Bad("network", "nodes must be a list");
            for (size_t i = 0; i < j["nodes"].size(); ++i) {
                const std::string where = "node " + std::to_string(i);
                desc.nodes.push_back(ParseNode(j["nodes"][i], where, false));
                for (size_t k = 0; k + 1 < desc.nodes.size(); ++k)
                    if (desc.nodes[k].nid == desc.nodes.back().nid || desc.nodes[k].name == desc.nodes.back().name)
                        Bad(where, "name and Neuron ID must be unique");
                if (desc.nodes.back().nid == desc.analyzer.nid)
                    Bad(where, "Neuron ID of the analyzer");
            }
        }
        int routers = 0;
        bool far = false;
        for (const NodeSpec& n : desc.nodes) {
            routers += n.isRouter;
            far |= n.channel == 1;
        }
        if (routers > 1)
            Bad("network", "at most one router");
        if (far && routers == 0)
            Bad("network", "nodes on channel 1 need a router");
        // Default priority slots: the analyzer 1, node n n + 2, so every node has one.
        if (desc.prioritySlots < 0)
            desc.prioritySlots = static_cast<int>(std::min<size_t>(127, desc.nodes.size() + 1));
        if (desc.analyzer.prioritySlot < 0)
            desc.analyzer.prioritySlot = desc.prioritySlots >= 1 ? 1 : 0;
        desc.analyzer.channelPriorities = desc.prioritySlots;
        for (size_t i = 0; i < desc.nodes.size(); ++i) {
            NodeSpec& n = desc.nodes[i];
            if (n.prioritySlot < 0)
                n.prioritySlot = i + 2 <= static_cast<size_t>(desc.prioritySlots) ? static_cast<int>(i + 2) : 0;
            if (n.prioritySlot > desc.prioritySlots)
                Bad("node " + std::to_string(i), "prioritySlot beyond the channel's prioritySlots");
            n.channelPriorities = desc.prioritySlots;
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool LoadNetworkFile(const std::string& path, NetworkSpec& desc, std::string& error)
{
    // O_NONBLOCK: a FIFO is refused without waiting for a writer
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular || static_cast<uint64_t>(st.st_size) > kMaxNetworkFileBytes) {
        ::close(fd);
        error =
            path + ": not a network file (" +
            (regular ? "larger than " + std::to_string(kMaxNetworkFileBytes >> 20) + " MiB" : "not a regular file") +
            ")";
        return false;
    }
    std::string text;
    char chunk[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxNetworkFileBytes)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (n != 0) {
        error = path + (n < 0 ? ": read error" : ": not a network file (it grew while it was read)");
        return false;
    }
    if (!ParseNetwork(text, desc, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::vector<uint8_t> BuildSelfId(const NodeSpec& desc)
{
    std::vector<uint8_t> si;
    const size_t header = desc.siVersion == 1 ? 6 : 5;
    si.resize(header, 0);
    const size_t n = desc.nvs.size();
    si[2] = static_cast<uint8_t>(n & 0xFF);
    si[3] = static_cast<uint8_t>(desc.siVersion);
    if (desc.siVersion == 1)
        si[4] = static_cast<uint8_t>(n >> 8);
    for (const auto& nv : desc.nvs) {
        const bool ext = !nv.name.empty() || !nv.selfDoc.empty() || nv.arrayCount > 0;
        si.push_back(static_cast<uint8_t>((ext ? 0x80 : 0) | nv.descriptorFlags));
        si.push_back(static_cast<uint8_t>(nv.snvt));
    }
    si.insert(si.end(), desc.selfDoc.begin(), desc.selfDoc.end());
    si.push_back(0);
    for (const auto& nv : desc.nvs) {
        const uint8_t mask = static_cast<uint8_t>((nv.name.empty() ? 0 : 0x20) | (nv.selfDoc.empty() ? 0 : 0x10) |
                                                  (nv.arrayCount > 0 ? 0x08 : 0));
        if (!mask)
            continue;
        si.push_back(mask);
        if (!nv.name.empty()) {
            si.insert(si.end(), nv.name.begin(), nv.name.end());
            si.push_back(0);
        }
        if (!nv.selfDoc.empty()) {
            si.insert(si.end(), nv.selfDoc.begin(), nv.selfDoc.end());
            si.push_back(0);
        }
        if (nv.arrayCount > 0) {
            si.push_back(static_cast<uint8_t>(nv.arrayCount >> 8));
            si.push_back(static_cast<uint8_t>(nv.arrayCount));
        }
    }
    if (desc.hostBased)
        si.insert(si.end(), {0, 0, 0});  // alias field of host stacks
    si[0] = static_cast<uint8_t>(si.size() >> 8);
    si[1] = static_cast<uint8_t>(si.size());
    return si;
}

void BuildNodeImage(const NodeSpec& desc, CSimNode& node)
{
    auto& m = node.Memory();
    std::fill(m.begin(), m.end(), 0);
    node.SetAccess(0, 0x10000, 0);
    node.SetNid(desc.nid);

    std::vector<std::string> names;
    std::vector<const NvSpec*> entries;
    for (const auto& nv : desc.nvs) {
        const int count = std::max(1, nv.arrayCount);
        for (int e = 0; e < count; ++e) {
            std::string name = nv.name.empty() ? "" : nv.name;
            if (nv.arrayCount > 0 && !name.empty())
                name += "[" + std::to_string(e) + "]";
            names.push_back(name);
            entries.push_back(&nv);
        }
    }
    const int nvCount = static_cast<int>(entries.size());

    // Read-only data.
    const uint32_t ro = kReadOnlyBase;
    m[ro + 6] = desc.model;
    m[ro + 7] = static_cast<uint8_t>(desc.minorModel << 4);
    // A host-based node keeps its NV tables in the host: fixed-NV pointer 0xFFFF, NV count 0.
    const uint16_t fixedPtr = desc.hostBased ? 0xFFFF : kNvFixedBase;
    m[ro + 8] = static_cast<uint8_t>(fixedPtr >> 8);
    m[ro + 9] = static_cast<uint8_t>(fixedPtr);
    m[ro + 10] = static_cast<uint8_t>((desc.readWriteProtect ? 0x80 : 0) | (desc.hostBased ? 0 : nvCount & 0x3F));
    if (desc.hostBased)
        node.SetHostNvCount(nvCount);
    node.SetAliasCount(desc.aliasCount);
    const uint16_t siPtr = !desc.hasSelfId ? 0 : (desc.hostBased ? 0xFFFF : kSelfIdBase);
    m[ro + 11] = static_cast<uint8_t>(siPtr >> 8);
    m[ro + 12] = static_cast<uint8_t>(siPtr);
    std::copy(desc.programId.begin(), desc.programId.end(), m.begin() + ro + 13);
    const bool two = desc.domains.size() == 2;
    m[ro + 21] = static_cast<uint8_t>((two ? 0x40 : 0) | 0x08 | (desc.state & 7));
    m[ro + 22] = static_cast<uint8_t>(desc.addressCount << 4);
    m[ro + 23] = 0x07;
    std::copy(desc.buffers.begin(), desc.buffers.end(), m.begin() + ro + 24);
    // Later firmware fills more read-only data: the alias count (version 6 on), and the
    // 8-bit NV and alias counts (version 16 on).
    if (desc.firmware >= 6)
        m[ro + 36] = static_cast<uint8_t>(std::min(desc.aliasCount, 63));
    if (desc.firmware >= 16) {
        m[ro + 41] = static_cast<uint8_t>(std::min(nvCount, 255));
        m[ro + 42] = static_cast<uint8_t>(desc.aliasCount);
    }

    // Configuration structure.
    const uint32_t cfg = kConfigBase;
    for (size_t i = 0; i < desc.location.size() && i < 6; ++i)
        m[cfg + 2 + i] = static_cast<uint8_t>(desc.location[i]);
    m[cfg + 9] = 0xA0;  // differential transceiver
    m[cfg + 10] = 0x0F;
    m[cfg + 15] = static_cast<uint8_t>(std::max(0, desc.prioritySlot));
    m[cfg + 16] = static_cast<uint8_t>(std::max(0, desc.channelPriorities));
    m[cfg + 24] = static_cast<uint8_t>(desc.receiveTimer << 4);
    for (int d = 0; d < (two ? 2 : 1); ++d) {
        const uint32_t base = cfg + 0x19 + 15u * static_cast<uint32_t>(d);
        if (static_cast<size_t>(d) < desc.domains.size()) {
            const DomainSpec& ds = desc.domains[static_cast<size_t>(d)];
            std::copy(ds.domain.id.begin(), ds.domain.id.begin() + ds.domain.length, m.begin() + base);
            m[base + 6] = ds.subnet;
            m[base + 7] = static_cast<uint8_t>(0x80 | ds.node);
            m[base + 8] = ds.inUse ? ds.domain.length : 0xFF;
            std::copy(ds.key.begin(), ds.key.end(), m.begin() + base + 9);
        } else {
            m[base + 8] = 0xFF;  // not in use
        }
    }
    const uint32_t at = cfg + (two ? 0x37 : 0x28);
    for (size_t i = 0; i < desc.addressTable.size(); ++i)
        std::copy(desc.addressTable[i].begin(), desc.addressTable[i].end(), m.begin() + at + 5 * i);
    const uint32_t nvc = at + 5u * static_cast<uint32_t>(desc.addressCount);
    uint32_t valueAt = kNvValueBase;
    int elementOf = 0;
    for (int i = 0; i < nvCount; ++i) {
        const NvSpec& nv = *entries[static_cast<size_t>(i)];
        elementOf = (i > 0 && entries[static_cast<size_t>(i - 1)] == &nv) ? elementOf + 1 : 0;
        uint16_t sel = static_cast<uint16_t>(0x3FFF - i);
        uint8_t addr = 15;
        if (nv.selector >= 0) {
            sel = static_cast<uint16_t>(nv.selector + elementOf);
            addr = static_cast<uint8_t>(nv.address);
        }
        m[nvc + 3u * i] = static_cast<uint8_t>((nv.priority ? 0x80 : 0) | (nv.output ? 0x40 : 0) | (sel >> 8));
        m[nvc + 3u * i + 1] = static_cast<uint8_t>(sel);
        m[nvc + 3u * i + 2] = static_cast<uint8_t>((nv.service << 5) | (nv.authenticated ? 0x10 : 0) | addr);
        const uint32_t fx = kNvFixedBase + 3u * static_cast<uint32_t>(i);
        m[fx] = static_cast<uint8_t>(nv.length);
        if (nv.sendLength > 0 && nv.sendLength != nv.length)
            node.SetSendLength(i, nv.sendLength);
        m[fx + 1] = static_cast<uint8_t>(valueAt >> 8);
        m[fx + 2] = static_cast<uint8_t>(valueAt);
        std::copy(nv.value.begin(), nv.value.end(), m.begin() + valueAt);
        valueAt += static_cast<uint32_t>(nv.length);
    }

    // Alias table after the NV configuration table: NV config, primary index (0xFF: see
    // the two host bytes, or unused), and on host-based nodes the primary's 16-bit index.
    const uint32_t aliasAt = nvc + 3u * static_cast<uint32_t>(nvCount);
    const uint32_t aliasSize = desc.hostBased ? 6 : 4;
    for (int k = 0; k < desc.aliasCount; ++k) {
        const uint32_t e = aliasAt + aliasSize * static_cast<uint32_t>(k);
        AliasSpec a;
        if (static_cast<size_t>(k) < desc.aliases.size())
            a = desc.aliases[static_cast<size_t>(k)];
        const bool output = a.primary >= 0 && entries[static_cast<size_t>(a.primary)]->output;
        m[e] = static_cast<uint8_t>((a.priority ? 0x80 : 0) | (output ? 0x40 : 0) | (a.selector >> 8));
        m[e + 1] = static_cast<uint8_t>(a.selector);
        m[e + 2] = static_cast<uint8_t>((a.service << 5) | a.address);
        if (desc.hostBased) {
            m[e + 3] = 0xFF;
            m[e + 4] = static_cast<uint8_t>(a.primary < 0 ? 0xFF : a.primary >> 8);
            m[e + 5] = static_cast<uint8_t>(a.primary < 0 ? 0xFF : a.primary);
        } else {
            m[e + 3] = static_cast<uint8_t>(a.primary < 0 ? 0xFF : a.primary);
        }
    }

    node.SetAccess(kReadOnlyBase, kEepromEnd, 3);
    node.SetAccess(kNvFixedBase, kNvFixedBase + 3u * static_cast<uint32_t>(std::max(nvCount, 1)), 1);
    node.SetAccess(kNvValueBase, std::max<uint32_t>(valueAt, kNvValueBase + 1), 3);
    if (desc.hasSelfId) {
        auto si = BuildSelfId(desc);
        if (desc.hostBased) {
            node.SetHostSelfId(std::move(si));
        } else {
            std::copy(si.begin(), si.end(), m.begin() + kSelfIdBase);
            node.SetAccess(kSelfIdBase, kSelfIdBase + static_cast<uint32_t>(si.size()), 1);
        }
    }
    node.SetNvNames(std::move(names));
    node.SetFirmware(desc.firmware);
    node.SetLevels(desc.amplitudeMv, desc.peakMv);
    node.SetRxErrorRate(desc.rxErrorRate);
    node.muted = desc.muted;
    node.SetTiming(desc.timing);
    node.RecalculateChecksum();
}

}  // namespace kuvsim
