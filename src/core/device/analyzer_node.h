#pragma once
// The analyzer's own node: its preparation at the end of the serial connection sequence
// and the logic of the analyzer node parameter dialog (domain entries, timer settings).
// Every exchange is a local request to the analyzer's node.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CAnalyzerLink;
class IRunContext;
class CDomainEntry;
class CDomainList;
class CNetMgmt;
class CProfile;
struct CTransactionTimers;

namespace analyzer_node {

// Default of the profile setting "AUTH_KEY": the key written into an unconfigured
// analyzer node, 12 hexadecimal digits.
inline constexpr const char* kDefaultAuthKey = "FFFFFFFFFFFF";

// The key of the profile setting; the default when the setting is not 12 hex digits.
std::array<std::uint8_t, 6> AuthKeyFromProfile(const CProfile& profile);

// True when every significant byte is 0x20-0x7F (length 0 is printable).
bool IsPrintableId(const std::uint8_t* id, int length);

// Reads the node's Neuron ID into the context's analyzer ID copy and gives a node that
// is not configured domain 0 (length 0, subnet 1, node 123) and the configured state.
// Each failure ends it at that step.
void PrepareAnalyzerNode(CNetMgmt& netMgmt, IRunContext& context);

// Makes the link run PrepareAnalyzerNode with context at the end of its connection
// sequence. context must outlive the link's use of the hook.
void InstallPreparation(CAnalyzerLink& link, IRunContext& context);

// The 16 texts of the rpt_timer / tx_timer list and of the rcv_timer list; the position
// in the list is the timer code.
const std::vector<std::string>& RepeatTimerTexts();
const std::vector<std::string>& ReceiveTimerTexts();

}  // namespace analyzer_node

// One domain row of the dialog.
struct CDomainRow {
    int subnet = 0;
    int node = 0;
    std::string text;  // the domain text box
    bool hex = false;
    int textLimit = 6;  // characters the box takes
    int length = 0;     // significant ID bytes
    std::array<std::uint8_t, 6> id{};

    int rememberedSubnet = 0;
    int rememberedNode = 0;
    int rememberedLength = 0;
    std::array<std::uint8_t, 6> rememberedId{};

    bool enabled = true;
};

// The state and rules of the analyzer node parameter dialog, without the dialog.
class CAnalyzerNodeParams {
public:
    static constexpr int kRows = 2;

    CAnalyzerNodeParams(CNetMgmt& netMgmt, CTransactionTimers& timers);

    // Opening: row 1 is disabled unless enableRow1 (Shift held), both rows read from
    // the node (results not checked), timer positions and retry text from the timers.
    void Open(const CDomainList* domains, bool enableRow1);

    // The texts the domain boxes list: HexOrEmpty of each domain of the list.
    static std::vector<std::string> DomainListTexts(const CDomainList& domains);

    bool ReadDomain(int row);
    bool WriteDomain(int row);
    // Ignored unless 0 <= length <= 6.
    void ShowDomainId(int row, const std::uint8_t* bytes, int length);

    // The hex box of row is now ticked (true) or unticked.
    void OnHexClicked(int row, bool ticked);
    // The user typed text in the domain box of row.
    void OnDomainTextEdited(int row, const std::string& text);
    // The entry chosen from the domain box's list.
    void OnDomainChosen(int row, const CDomainEntry& entry);

    // True when the row differs from what was read when the dialog opened.
    bool IsRowChanged(int row) const;

    // Set: checks the fields; on a failed check error gets the message and nothing is
    // written or stored. Otherwise writes every changed row (results not checked) and
    // stores the timer positions and retry.
    bool Set(std::string& error);

    // Open and Set in parts, for a link that another thread owns: the exchanges run
    // there on an object of that thread given these rows (Rows, SetRows), the rest here.
    // Open is OpenWithoutReading, then ReadDomain of both rows.
    void OpenWithoutReading(bool enableRow1);
    // Set is CheckFields, then WriteChangedRows and StoreTimers.
    bool CheckFields(std::string& error) const;
    void WriteChangedRows();
    void StoreTimers();
    const std::array<CDomainRow, kRows>& Rows() const { return m_rows; }
    void SetRows(const std::array<CDomainRow, kRows>& rows) { m_rows = rows; }

    CDomainRow& Row(int row) { return m_rows[static_cast<std::size_t>(row & 1)]; }
    const CDomainRow& Row(int row) const { return m_rows[static_cast<std::size_t>(row & 1)]; }

    // Selected positions of the timer boxes (-1: a typed text that selects none, which
    // keeps the current setting) and the retry text.
    int m_rptTimer = 0;
    int m_rcvTimer = 0;
    int m_txTimer = 0;
    std::string m_retryText;

private:
    CNetMgmt& m_nm;
    CTransactionTimers& m_timers;
    std::array<CDomainRow, kRows> m_rows{};
};
