#pragma once
// The object archive of the capture file: little-endian integers, counts, strings and
// object references with class tags, numbered by one shared counter.
//
// A writer appends to its own byte buffer; a reader works on a byte range it does not own.
// Every read is bounds-checked: the first failure puts the archive into the failed state
// with a reason, and every later read fails too. Nothing here throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CKuvDoc;

// A serialisable class as it appears in the archive: run-time class name and schema.
struct CArchiveClass {
    const char* name;
    uint16_t schema;
};

// The classes a capture file may hold (all schema 1).
extern const CArchiveClass kClassNeuron;      // "CNeuron"
extern const CArchiveClass kClassNetVar;      // "CNetVar"
extern const CArchiveClass kClassLON_Filter;  // "CLON_Filter"
extern const CArchiveClass kClassFiltDef;     // "CFiltDef"
extern const CArchiveClass kClassLON_Packet;  // "CLON_Packet"

// The registry of serialisable classes by name; nullptr for a name it does not know.
const CArchiveClass* FindArchiveClass(std::string_view name);

class CArchive {
public:
    // Object reference tags.
    static constexpr uint16_t kNullTag = 0x0000;
    static constexpr uint16_t kNewClassTag = 0xFFFF;
    static constexpr uint16_t kClassTag = 0x8000;
    static constexpr uint16_t kBigObjectTag = 0x7FFF;
    static constexpr uint32_t kBigClassTag = 0x80000000u;

    // A writer.
    CArchive();
    // A reader over data[0..size); the bytes must outlive the archive.
    CArchive(const uint8_t* data, size_t size);

    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }

    // --- writing --------------------------------------------------------------------
    void WriteByte(uint8_t v);
    void WriteWord(uint16_t v);
    void WriteDword(uint32_t v);
    void WriteShort(int16_t v) { WriteWord(static_cast<uint16_t>(v)); }
    void WriteLong(int32_t v) { WriteDword(static_cast<uint32_t>(v)); }
    void WriteBytes(const uint8_t* data, size_t count);
    // A word below 0xFFFF, else 0xFFFF and a dword.
    void WriteCount(uint32_t count);
    // Length prefix (byte, 0xFF + word, or 0xFF FFFF + dword), then the characters.
    void WriteString(const std::string& s);
    // Introduces a new object of cls: the class description the first time the class
    // occurs (0xFFFF, schema, name length, name), afterwards its class tag. Takes the
    // next number for the object. The object's own record follows.
    void WriteNewObject(const CArchiveClass& cls);
    void WriteNullObject() { WriteWord(kNullTag); }

    const std::vector<uint8_t>& Data() const { return m_out; }
    std::vector<uint8_t> TakeData() { return std::move(m_out); }

    // --- reading --------------------------------------------------------------------
    bool ReadByte(uint8_t& v);
    bool ReadWord(uint16_t& v);
    bool ReadDword(uint32_t& v);
    bool ReadShort(int16_t& v);
    bool ReadLong(int32_t& v);
    bool ReadBytes(uint8_t* data, size_t count);
    bool Skip(size_t count);
    bool ReadCount(uint32_t& count);
    // Fails when the string is longer than maxLength or than the bytes left.
    bool ReadString(std::string& s, size_t maxLength = 65535);
    // Reads an object reference that must introduce a new object of class expected
    // (schema included). A null reference, a reference to an earlier object, an unknown
    // class, another class or another schema fail with a reason.
    bool ReadNewObject(const CArchiveClass& expected);
    // Reads an object reference that introduces a new object of any registered class;
    // nullptr on failure (the reason is kept). *isNull reports a null reference, which
    // is then not a failure.
    const CArchiveClass* ReadNewObjectAny(bool* isNull = nullptr);
    // Checks a count read from the archive against the bytes left, given the smallest
    // number of bytes one element takes; fails with a reason when it cannot fit.
    bool CheckCount(uint32_t count, size_t minBytesPerElement);

    size_t Remaining() const { return m_size - m_pos; }
    size_t Position() const { return m_storing ? m_out.size() : m_pos; }
    bool AtEnd() const { return m_pos == m_size; }

    // --- state ----------------------------------------------------------------------
    bool Failed() const { return m_failed; }
    const std::string& GetError() const { return m_error; }
    // Enters the failed state (the first reason is kept); returns false.
    bool Fail(const std::string& reason);

    // The document being stored or loaded, for records that attach themselves to it.
    CKuvDoc* GetDocument() const { return m_document; }
    void SetDocument(CKuvDoc* doc) { m_document = doc; }

    // Number the next class description or object would take.
    uint32_t GetMapCount() const { return m_mapCount; }

private:
    // True when count more bytes can be read; otherwise false, with the reason kept.
    bool Need(size_t count, const char* what)
    {
        return (!m_failed && !m_storing && count <= m_size - m_pos) || NeedFailed(count, what);
    }
    bool NeedFailed(size_t count, const char* what);

    bool m_storing;
    std::vector<uint8_t> m_out;
    const uint8_t* m_in = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_failed = false;
    std::string m_error;
    CKuvDoc* m_document = nullptr;

    uint32_t m_mapCount = 1;
    // Writing: class name -> number. Reading: number -> class (object numbers are not kept).
    std::unordered_map<std::string, uint32_t> m_storeClasses;
    std::unordered_map<uint32_t, const CArchiveClass*> m_loadClasses;
};
