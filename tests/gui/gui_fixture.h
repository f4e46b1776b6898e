#pragma once
// Shared pieces of the GUI tests: a scripted analyzer link, packet images and a fresh
// profile directory per test program.

#include "core/link/analyzer_link.h"
#include "core/packet/lon_packet.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CKuvDoc;

// An analyzer link whose status and waiting packets the test sets.
class CFakeLink : public CAnalyzerLink {
public:
    explicit CFakeLink(CClock& clock, bool connected = true);

    std::deque<std::vector<uint8_t>> m_waiting;  // frame images, oldest first
    uint16_t m_toTrigger = 0;
    bool m_statusFails = false;
    int m_starts = 0;
    uint8_t m_lastMode = 0xFF;
    int m_stops = 0;
    int m_reopens = 0;
    int m_identifies = 0;
    std::string m_identification = "KUV-SIM 1.0";

    void SetRecording(bool on) { m_status.recording = on ? 1 : 0; }
    void SetRate(uint16_t counterStep, uint32_t timeStep);

    std::unique_ptr<CLON_Packet> CreatePacket(int32_t number, const uint8_t* reply, size_t replyLength) override;
    size_t Exchange(uint8_t*, size_t) override { return 0; }
    bool ClearFilters() override { return true; }
    bool SendNetMessage(const uint8_t*, size_t) override { return false; }
    size_t FetchPacket(uint8_t* buffer, size_t maxReply) override;
    int ReceiveNetMessage(uint8_t*, size_t, uint32_t) override { return 0; }
    size_t TransferFrame(const uint8_t*, uint8_t*, size_t) override { return 0; }
    bool GetStatus(bool force) override;
    bool StopRecording() override;
    std::string Identify() override;
    bool Start(uint16_t, uint16_t, uint8_t mode, int64_t) override;
    void Reopen() override { ++m_reopens; }
};

// The image of a frame (layer-2 header first) with a time and marks.
std::vector<uint8_t> FrameImage(const std::vector<uint8_t>& frame, uint8_t marks = 0, uint8_t second = 0,
                                uint8_t flags = 0);
// A good subnet/node frame from 1/src to 1/dst carrying data.
std::vector<uint8_t> SubnetNodeFrame(int src, int dst, const std::vector<uint8_t>& data);
// Appends n packets numbered from the document's next number onwards.
void FillDocument(CKuvDoc& doc, int n);

// Points XDG_CONFIG_HOME at a fresh directory for the whole test program.
class CTestEnvironment {
public:
    CTestEnvironment();
    QString ProfilePath() const { return m_dir.path() + "/quintar/quintar.ini"; }
    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }

private:
    QTemporaryDir m_dir;
};

class CKuvApp;
class CGuiDoc;
class CKuvView;
class CQtProfile;
class QDialog;
class QWidget;

// The application started on the serial analyzer at a port that does not exist (the
// link stays unconnected); no About box. The Welcome dialog's choice is scripted; a clock
// given replaces the system's.
std::unique_ptr<CKuvApp> StartApp(const CTestEnvironment& env, const QString& choice = "KUV on COM",
                                  std::shared_ptr<CClock> clock = nullptr);
// The packet view of a document (its first packet window).
CKuvView* PacketView(CGuiDoc& doc);
// Replaces the application's link by a scripted one and returns it.
CFakeLink* UseFakeLink(CKuvApp& app, bool connected = true, bool driver = false);

// Marks every document of app unchanged, so that closing asks nothing.
void ForgetChanges(CKuvApp& app);
// Ends the application as Exit does, its documents marked unchanged first; app becomes
// null. Nothing when it is null already.
void ExitApp(std::unique_ptr<CKuvApp>& app);

// The application on the simulator that KUV_SIM names, its link connected; null when it
// does not start or connect. The profile starts afresh with settings' entries and, for a
// network description (empty: the demo network), SIM_NETWORK naming a file of it in the
// test's folder. The Welcome dialog chooses the simulator; every other dialog goes to
// onDialog (rejected without one).
std::unique_ptr<CKuvApp> StartOnSimulator(const CTestEnvironment& env, const std::string& network,
                                          std::function<int(QDialog&)> onDialog,
                                          const std::function<void(CQtProfile&)>& settings = {});
// Points KUV_SIM at a script in the test's folder that runs simulator with options ahead
// of the arguments the application gives it.
bool UseSimulatorWith(const CTestEnvironment& env, const QString& simulator, const QString& options);
// The application on simulator's line model (--line-model) at 115200 baud, its demo network
// sending rate packets/s; nullptr when either did not start.
std::unique_ptr<CKuvApp> StartOnLineModel(const CTestEnvironment& env, const QString& simulator, int rate,
                                          std::function<int(QDialog&)> onDialog);
// Writes a control command to the application's simulator, then lets the events of
// settleMs pass.
void SimControl(CKuvApp& app, const QString& line, int settleMs = 40);
// On the filter network (tests/e2e/sim_networks.h): one update per letter of order, "S"
// Sensor's nvoTemp, "M" Meter's nvoPower, each with the next value of *counter from
// 0x0100 on; then the frames have time to pass.
void SendUpdates(CKuvApp& app, const QString& order, int* counter);
// A control command's answer lines up to "ok", read while the shell does not read them away.
QStringList SimAnswer(CKuvApp& app, const QString& line);
// A number of the simulator's "counters" answer ("frames recorded"); -1 when there is none.
qlonglong SimCounter(CKuvApp& app, const QString& name);

// With the environment variable dirVariable naming a folder, saves a picture of widget
// there (a hidden widget is shown first); over: a window drawn over it, centred across
// and a third of the way down, as a message box stands over its window.
void SaveShot(QWidget& widget, const char* dirVariable, const QString& name, QWidget* over = nullptr);
