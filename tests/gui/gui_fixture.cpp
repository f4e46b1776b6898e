#include "tests/gui/gui_fixture.h"

#include "tests/e2e/sim_networks.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "gui/device/welcome_dlg.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/qt_profile.h"
#include "gui/shell/sim_process.h"

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTest>
#include <QWidget>

#include <cstring>

CFakeLink::CFakeLink(CClock& clock, bool connected) : CAnalyzerLink(clock)
{
    m_deviceKind = EDeviceKind::Serial;
    m_connected = connected;
}

void CFakeLink::SetRate(uint16_t counterStep, uint32_t timeStep)
{
    m_status.packetCounter = static_cast<uint16_t>(m_status.packetCounter + counterStep);
    m_status.analyzerTime += timeStep;
}

bool CFakeLink::GetStatus(bool)
{
    if (!m_connected || m_statusFails)
        return false;
    m_status.packetsInBuffer = static_cast<uint16_t>(m_waiting.size());
    m_status.packetsToTrigger = m_toTrigger;
    return true;
}

size_t CFakeLink::FetchPacket(uint8_t* buffer, size_t maxReply)
{
    if (!m_connected || m_waiting.empty())
        return 0;
    const std::vector<uint8_t> image = m_waiting.front();
    m_waiting.pop_front();
    if (image.size() > maxReply)
        return 0;
    buffer[0] = static_cast<uint8_t>(image.size() >> 8);
    buffer[1] = static_cast<uint8_t>(image.size());
    std::memcpy(buffer + 2, image.data(), image.size());
    if (m_toTrigger > 0)
        --m_toTrigger;
    m_status.packetsInBuffer = static_cast<uint16_t>(m_waiting.size());
    return image.size() + 2;
}

std::unique_ptr<CLON_Packet> CFakeLink::CreatePacket(int32_t number, const uint8_t* reply, size_t replyLength)
{
    if (replyLength < 2)
        return nullptr;
    auto packet = std::make_unique<CLON_Packet>();
    if (!packet->SetImage(number, reply + 2, replyLength - 2))
        return nullptr;
    packet->TakeTimeAndMarksFromImage();
    return packet;
}

bool CFakeLink::StopRecording()
{
    ++m_stops;
    m_status.recording = 0;
    return m_connected;
}

std::string CFakeLink::Identify()
{
    ++m_identifies;
    return m_identification;
}

bool CFakeLink::Start(uint16_t, uint16_t, uint8_t mode, int64_t)
{
    ++m_starts;
    m_lastMode = mode;
    return m_connected;
}

std::vector<uint8_t> FrameImage(const std::vector<uint8_t>& frame, uint8_t marks, uint8_t second, uint8_t flags)
{
    const size_t length = frame.size() + lon_image::kOverhead;
    std::vector<uint8_t> image;
    image.push_back(static_cast<uint8_t>(length >> 8));
    image.push_back(static_cast<uint8_t>(length));
    image.insert(image.end(), {10, 20, second, 50, static_cast<uint8_t>(marks & 0x0F)});
    image.insert(image.end(), frame.begin(), frame.end());
    image.insert(image.end(), {0, 0, 0, 0, flags});
    return image;
}

std::vector<uint8_t> SubnetNodeFrame(int src, int dst, const std::vector<uint8_t>& data)
{
    // Layer-2 header, NPDU header (APDU, subnet/node address, domain length 0),
    // source subnet/node, destination subnet/node, APDU.
    std::vector<uint8_t> frame = {
        0x01, 0x38, 0x01, static_cast<uint8_t>(0x80 | src), 0x01, static_cast<uint8_t>(0x80 | dst)};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

void FillDocument(CKuvDoc& doc, int n)
{
    auto& list = doc.GetPacketList();
    for (int i = 0; i < n; ++i) {
        auto packet = std::make_unique<CLON_Packet>();
        const int number = static_cast<int>(list.GetCount()) + 1;
        packet->SetImage(
            number, FrameImage(SubnetNodeFrame(5, 7 + i % 3, {static_cast<uint8_t>(0x80 | (i % 8)), 0x01, 0x12, 0x34}),
                               i == 0 ? 0 : (i % 50 == 0 ? 1 : 0), static_cast<uint8_t>(i % 60)));
        packet->TakeTimeAndMarksFromImage();
        list.AddTail(std::move(packet));
    }
}

CTestEnvironment::CTestEnvironment()
{
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

std::unique_ptr<CKuvApp> StartApp(const CTestEnvironment& env, const QString& choice, std::shared_ptr<CClock> clock)
{
    QFile::remove(env.ProfilePath());
    {
        CQtProfile profile(env.ProfilePath());
        profile.SetInt("COM", 6);
        profile.SetString("PORT6", env.Path("no-such-tty").toStdString());
    }
    auto app = std::make_unique<CKuvApp>();
    app->m_execDialog = [choice](QDialog& dialog) {
        if (auto* welcome = qobject_cast<CWelcomeDlg*>(&dialog)) {
            welcome->DeviceCombo()->setCurrentIndex(welcome->DeviceCombo()->findText(choice));
            welcome->accept();
            return static_cast<int>(QDialog::Accepted);
        }
        return static_cast<int>(QDialog::Rejected);
    };
    CStartOptions options;
    options.profilePath = env.ProfilePath();
    options.showAbout = false;
    options.clock = std::move(clock);
    if (!app->InitInstance(options))
        return nullptr;
    return app;
}

CKuvView* PacketView(CGuiDoc& doc)
{
    for (CMyChildWnd* frame : doc.Frames()) {
        if (auto* view = qobject_cast<CKuvView*>(frame->widget()))
            return view;
    }
    return nullptr;
}

namespace {

class CDriverKindLink : public CFakeLink {
public:
    explicit CDriverKindLink(CClock& clock, bool connected) : CFakeLink(clock, connected)
    {
        m_deviceKind = EDeviceKind::Driver;
    }
};

}  // namespace

CFakeLink* UseFakeLink(CKuvApp& app, bool connected, bool driver)
{
    std::unique_ptr<CFakeLink> link = driver ? std::make_unique<CDriverKindLink>(app.Context().GetClock(), connected)
                                             : std::make_unique<CFakeLink>(app.Context().GetClock(), connected);
    CFakeLink* raw = link.get();
    app.Context().SetLink(std::move(link));
    return raw;
}

void ForgetChanges(CKuvApp& app)
{
    for (CGuiDoc* doc : app.Documents())
        doc->Doc().SetModifiedFlag(false);
}

void ExitApp(std::unique_ptr<CKuvApp>& app)
{
    if (!app)
        return;
    ForgetChanges(*app);
    app->ExitInstance();
    app.reset();
}

std::unique_ptr<CKuvApp> StartOnSimulator(const CTestEnvironment& env, const std::string& network,
                                          std::function<int(QDialog&)> onDialog,
                                          const std::function<void(CQtProfile&)>& settings)
{
    QFile::remove(env.ProfilePath());
    {
        CQtProfile profile(env.ProfilePath());
        if (settings)
            settings(profile);
        if (!network.empty()) {
            const QString path = env.Path("network.json");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(network.data(), static_cast<qint64>(network.size())) != static_cast<qint64>(network.size()))
                return nullptr;
            profile.SetString("SIM_NETWORK", path.toStdString());
        }
    }
    auto app = std::make_unique<CKuvApp>();
    app->m_execDialog = [onDialog = std::move(onDialog)](QDialog& d) {
        if (auto* welcome = qobject_cast<CWelcomeDlg*>(&d)) {
            welcome->DeviceCombo()->setCurrentIndex(welcome->DeviceCombo()->findText("KUV simulator"));
            welcome->accept();
            return static_cast<int>(QDialog::Accepted);
        }
        return onDialog ? onDialog(d) : static_cast<int>(QDialog::Rejected);
    };
    CStartOptions options;
    options.profilePath = env.ProfilePath();
    options.showAbout = false;
    if (!app->InitInstance(options) || !app->IsSimulatorRun())
        return nullptr;
    // The start-up connection may run on the link thread; the looks at the link pass the
    // gate, after it.
    CKuvApp* started = app.get();
    const auto connected = [started] {
        if (started->IsConnecting())
            return false;
        CAnalyzerLink* link = started->Context().GetLink();
        return link && (link->IsConnected() || (link->Identify(), link->IsConnected()));
    };
    if (!QTest::qWaitFor(connected, 30000))
        return nullptr;
    return app;
}

bool UseSimulatorWith(const CTestEnvironment& env, const QString& simulator, const QString& options)
{
    const QString wrapper = env.Path("kuv-sim-wrapper");
    QFile file(wrapper);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QString("#!/bin/sh\nexec '%1' %2 \"$@\"\n").arg(simulator, options).toUtf8()) < 0 ||
        !file.setPermissions(file.permissions() | QFileDevice::ExeOwner))
        return false;
    qputenv("KUV_SIM", wrapper.toUtf8());
    return true;
}

std::unique_ptr<CKuvApp> StartOnLineModel(const CTestEnvironment& env, const QString& simulator, int rate,
                                          std::function<int(QDialog&)> onDialog)
{
    if (!UseSimulatorWith(env, simulator, "--line-model"))
        return nullptr;
    return StartOnSimulator(env, "", std::move(onDialog), [rate](CQtProfile& profile) {
        profile.SetInt("SIM_RATE", rate);
        profile.SetInt("BAUDRATE", 115200);
    });
}

void SimControl(CKuvApp& app, const QString& line, int settleMs)
{
    QProcess& sim = app.Simulator()->Process();
    sim.write((line + "\n").toUtf8());
    sim.waitForBytesWritten(1000);
    if (settleMs > 0)
        QTest::qWait(settleMs);
}

void SendUpdates(CKuvApp& app, const QString& order, int* counter)
{
    for (QChar who : order)
        SimControl(app, QString::fromStdString(sim_networks::UpdateCommand(who.toLatin1(), 0x0100 + (*counter)++)));
    QTest::qWait(150);
}

QStringList SimAnswer(CKuvApp& app, const QString& line)
{
    QProcess& sim = app.Simulator()->Process();
    // the shell reads the simulator's output away; the answer is read here
    const QSignalBlocker quiet(sim);
    sim.readAllStandardOutput();
    sim.write((line + "\n").toUtf8());
    sim.waitForBytesWritten(1000);
    QStringList lines;
    QElapsedTimer clock;
    clock.start();
    QString pending;
    while (!lines.contains("ok") && clock.elapsed() < 10000) {
        sim.waitForReadyRead(100);
        pending += QString::fromUtf8(sim.readAllStandardOutput());
        const qsizetype end = pending.lastIndexOf('\n');
        if (end >= 0) {
            lines += pending.left(end).split('\n');
            pending = pending.mid(end + 1);
        }
    }
    return lines;
}

qlonglong SimCounter(CKuvApp& app, const QString& name)
{
    for (const QString& line : SimAnswer(app, "counters"))
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed().toLongLong();
    return -1;
}

void SaveShot(QWidget& widget, const char* dirVariable, const QString& name, QWidget* over)
{
    const QString dir = qEnvironmentVariable(dirVariable);
    if (dir.isEmpty())
        return;
    if (!widget.isVisible()) {
        widget.adjustSize();
        widget.show();
    }
    QTest::qWait(300);
    QPixmap picture = widget.grab();
    if (over) {
        QPainter painter(&picture);
        const QPixmap box = over->grab();
        const int x = (picture.width() - box.width()) / 2, y = (picture.height() - box.height()) / 3;
        painter.drawPixmap(x, y, box);
        painter.setPen(QColor(90, 90, 90));
        painter.drawRect(x, y, box.width() - 1, box.height() - 1);
    }
    picture.save(dir + "/" + name);
}
