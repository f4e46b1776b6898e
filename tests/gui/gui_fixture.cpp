#include "tests/gui/gui_fixture.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "gui/device/welcome_dlg.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/qt_profile.h"

#include <QComboBox>
#include <QFile>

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
