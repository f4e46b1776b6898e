#include "core/base/archive.h"

#include <cstring>

const CArchiveClass kClassNeuron{"CNeuron", 1};
const CArchiveClass kClassNetVar{"CNetVar", 1};
const CArchiveClass kClassLON_Filter{"CLON_Filter", 1};
const CArchiveClass kClassFiltDef{"CFiltDef", 1};
const CArchiveClass kClassLON_Packet{"CLON_Packet", 1};

const CArchiveClass* FindArchiveClass(std::string_view name)
{
    static const CArchiveClass* const kClasses[] = {&kClassNeuron, &kClassNetVar, &kClassLON_Filter, &kClassFiltDef,
                                                    &kClassLON_Packet};
    for (const CArchiveClass* cls : kClasses)
        if (name == cls->name)
            return cls;
    return nullptr;
}

CArchive::CArchive() : m_storing(true) {}

CArchive::CArchive(const uint8_t* data, size_t size) : m_storing(false), m_in(data), m_size(data ? size : 0) {}

bool CArchive::Fail(const std::string& reason)
{
    if (!m_failed) {
        m_failed = true;
        m_error = reason;
    }
    return false;
}

// ---- writing -------------------------------------------------------------------------

void CArchive::WriteByte(uint8_t v)
{
    m_out.push_back(v);
}

void CArchive::WriteWord(uint16_t v)
{
    m_out.push_back(static_cast<uint8_t>(v));
    m_out.push_back(static_cast<uint8_t>(v >> 8));
}

void CArchive::WriteDword(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void CArchive::WriteBytes(const uint8_t* data, size_t count)
{
    if (count)
        m_out.insert(m_out.end(), data, data + count);
}

void CArchive::WriteCount(uint32_t count)
{
    if (count < 0xFFFF) {
        WriteWord(static_cast<uint16_t>(count));
    } else {
        WriteWord(0xFFFF);
        WriteDword(count);
    }
}

void CArchive::WriteString(const std::string& s)
{
    const size_t n = s.size();
    if (n < 255) {
        WriteByte(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        WriteByte(0xFF);
        WriteWord(static_cast<uint16_t>(n));
    } else {
        WriteByte(0xFF);
        WriteWord(0xFFFF);
        WriteDword(static_cast<uint32_t>(n));
    }
    WriteBytes(reinterpret_cast<const uint8_t*>(s.data()), n);
}

void CArchive::WriteNewObject(const CArchiveClass& cls)
{
    auto it = m_storeClasses.find(cls.name);
    if (it == m_storeClasses.end()) {
        WriteWord(kNewClassTag);
        WriteWord(cls.schema);
        const size_t len = std::strlen(cls.name);
        WriteWord(static_cast<uint16_t>(len));
        WriteBytes(reinterpret_cast<const uint8_t*>(cls.name), len);
        m_storeClasses.emplace(cls.name, m_mapCount++);
    } else if (it->second < kBigObjectTag) {
        WriteWord(static_cast<uint16_t>(kClassTag | it->second));
    } else {
        WriteWord(kBigObjectTag);
        WriteDword(kBigClassTag | it->second);
    }
    ++m_mapCount;  // the object itself
}

// ---- reading -------------------------------------------------------------------------

bool CArchive::NeedFailed(size_t count, const char* what)
{
    if (m_failed)
        return false;
    if (m_storing)
        return Fail("archive is not open for reading");
    if (count > m_size - m_pos)
        return Fail(std::string("file ends early (") + what + " at offset " + std::to_string(m_pos) + ")");
    return true;
}

bool CArchive::ReadByte(uint8_t& v)
{
    if (!Need(1, "byte"))
        return false;
    v = m_in[m_pos++];
    return true;
}

bool CArchive::ReadWord(uint16_t& v)
{
    if (!Need(2, "word"))
        return false;
    v = static_cast<uint16_t>(m_in[m_pos] | (m_in[m_pos + 1] << 8));
    m_pos += 2;
    return true;
}

bool CArchive::ReadDword(uint32_t& v)
{
    if (!Need(4, "dword"))
        return false;
    v = static_cast<uint32_t>(m_in[m_pos]) | (static_cast<uint32_t>(m_in[m_pos + 1]) << 8) |
        (static_cast<uint32_t>(m_in[m_pos + 2]) << 16) | (static_cast<uint32_t>(m_in[m_pos + 3]) << 24);
    m_pos += 4;
    return true;
}

bool CArchive::ReadShort(int16_t& v)
{
    uint16_t w;
    if (!ReadWord(w))
        return false;
    v = static_cast<int16_t>(w);
    return true;
}

bool CArchive::ReadLong(int32_t& v)
{
    uint32_t d;
    if (!ReadDword(d))
        return false;
    v = static_cast<int32_t>(d);
    return true;
}

bool CArchive::ReadBytes(uint8_t* data, size_t count)
{
    if (!Need(count, "bytes"))
        return false;
    if (count)
        std::memcpy(data, m_in + m_pos, count);
    m_pos += count;
    return true;
}

bool CArchive::Skip(size_t count)
{
    if (!Need(count, "bytes"))
        return false;
    m_pos += count;
    return true;
}

bool CArchive::ReadCount(uint32_t& count)
{
    uint16_t w;
    if (!ReadWord(w))
        return false;
    if (w != 0xFFFF) {
        count = w;
        return true;
    }
    return ReadDword(count);
}

bool CArchive::CheckCount(uint32_t count, size_t minBytesPerElement)
{
    if (m_failed)
        return false;
    if (minBytesPerElement == 0)
        minBytesPerElement = 1;
    if (count > Remaining() / minBytesPerElement)
        return Fail("count " + std::to_string(count) + " at offset " + std::to_string(m_pos) +
                    " exceeds the bytes left in the file");
    return true;
}

bool CArchive::ReadString(std::string& s, size_t maxLength)
{
    uint8_t b;
    if (!ReadByte(b))
        return false;
    uint32_t n = b;
    if (b == 0xFF) {
        uint16_t w;
        if (!ReadWord(w))
            return false;
        n = w;
        if (w == 0xFFFF && !ReadDword(n))
            return false;
    }
    if (n > maxLength)
        return Fail("string of " + std::to_string(n) + " characters at offset " + std::to_string(m_pos) +
                    " is too long");
    if (!Need(n, "string"))
        return false;
    s.assign(reinterpret_cast<const char*>(m_in + m_pos), n);
    m_pos += n;
    return true;
}

const CArchiveClass* CArchive::ReadNewObjectAny(bool* isNull)
{
    if (isNull)
        *isNull = false;
    const size_t at = m_pos;
    uint16_t tag;
    if (!ReadWord(tag))
        return nullptr;
    if (tag == kNullTag) {
        if (isNull)
            *isNull = true;
        return nullptr;
    }
    const CArchiveClass* cls = nullptr;
    if (tag == kNewClassTag) {
        uint16_t schema, len;
        if (!ReadWord(schema) || !ReadWord(len))
            return nullptr;
        if (len == 0 || len > 64) {
            Fail("bad class name length " + std::to_string(len) + " at offset " + std::to_string(at));
            return nullptr;
        }
        if (!Need(len, "class name"))
            return nullptr;
        std::string name(reinterpret_cast<const char*>(m_in + m_pos), len);
        m_pos += len;
        cls = FindArchiveClass(name);
        if (!cls) {
            Fail("unknown class \"" + name + "\" at offset " + std::to_string(at));
            return nullptr;
        }
        if (schema != cls->schema) {
            Fail("class " + name + " has schema " + std::to_string(schema) + ", expected " +
                 std::to_string(cls->schema));
            return nullptr;
        }
        m_loadClasses[m_mapCount++] = cls;
    } else {
        uint32_t objTag;
        if (tag == kBigObjectTag) {
            if (!ReadDword(objTag))
                return nullptr;
        } else {
            objTag = (static_cast<uint32_t>(tag & kClassTag) << 16) | (tag & ~kClassTag);
        }
        if (!(objTag & kBigClassTag)) {
            Fail("reference to an earlier object at offset " + std::to_string(at));
            return nullptr;
        }
        const uint32_t index = objTag & ~kBigClassTag;
        auto it = m_loadClasses.find(index);
        if (it == m_loadClasses.end()) {
            Fail("undefined class number " + std::to_string(index) + " at offset " + std::to_string(at));
            return nullptr;
        }
        cls = it->second;
    }
    ++m_mapCount;  // the object: its number is taken, but only class numbers are kept
    return cls;
}

bool CArchive::ReadNewObject(const CArchiveClass& expected)
{
    const size_t at = m_pos;
    bool isNull = false;
    const CArchiveClass* cls = ReadNewObjectAny(&isNull);
    if (isNull)
        return Fail(std::string("missing ") + expected.name + " object at offset " + std::to_string(at));
    if (!cls)
        return false;
    if (cls != &expected)
        return Fail(std::string("expected a ") + expected.name + " object at offset " + std::to_string(at) +
                    ", found " + cls->name);
    return true;
}
