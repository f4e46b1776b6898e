#pragma once
// Version information of the program, read from the table compiled in by the build.

#include <string>

class CVersionInfo {
public:
    CVersionInfo();

    // Value of a version key ("ProductVersion", "LegalCopyright", "ProductName",
    // "FileDescription"); empty when the key does not exist.
    std::string GetVersionString(const std::string& key) const;

    // "ProductVersion" with every ',' replaced by '.' and blanks removed: "1.0.0.0".
    std::string GetVersionText() const;

    static std::string VersionText() { return CVersionInfo().GetVersionText(); }

private:
    bool m_hasData;
};
