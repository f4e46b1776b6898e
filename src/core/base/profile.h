#pragma once
// The application profile: settings of section "KUV". The GUI and the CLI keep it in an
// INI file through QSettings; tests use CMemoryProfile.

#include <map>
#include <string>

namespace profile_keys {
inline constexpr const char* kSection = "KUV";
inline constexpr const char* kTestLog = "TESTLOG";               // int, default 0
inline constexpr const char* kCom = "COM";                       // int, default 1
inline constexpr const char* kBaudRate = "BAUDRATE";             // int, default 115200
inline constexpr const char* kLogFile = "LOGFILE";               // string, default empty
inline constexpr const char* kLogFileActive = "LOGFILE_ACTIVE";  // int, default 0
// Authentication key written into an unconfigured analyzer node: 12 hex digits,
// default "FFFFFFFFFFFF".
inline constexpr const char* kAuthKey = "AUTH_KEY";
// "PORTn": the device path of serial port COMn (for example /dev/ttyUSB0).
std::string PortKey(int n);
}  // namespace profile_keys

// Every key lives in section "KUV"; the implementation decides how the section is kept.
class CProfile {
public:
    virtual ~CProfile() = default;

    virtual int GetInt(const std::string& key, int defaultValue) const = 0;
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) const = 0;
    virtual void SetInt(const std::string& key, int value) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
};

class CMemoryProfile : public CProfile {
public:
    int GetInt(const std::string& key, int defaultValue) const override;
    std::string GetString(const std::string& key, const std::string& defaultValue) const override;
    void SetInt(const std::string& key, int value) override;
    void SetString(const std::string& key, const std::string& value) override;

    bool Contains(const std::string& key) const { return m_values.count(key) != 0; }

private:
    std::map<std::string, std::string> m_values;
};
