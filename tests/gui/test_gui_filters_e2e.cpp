// Filters built in the dialogs, activated in the simulator, seen in the recording.
//
// The application starts kuv-sim on a small quiet network; the test sends chosen NV
// updates through the simulator's control channel and fetches what the analyzer kept.
// With QUINTAR_FILTER_SHOTS=DIR every dialog and the final packet window are saved there.

#include "tests/gui/gui_fixture.h"

#include "tests/e2e/sim_networks.h"

#include "core/capture/kuv_doc.h"
#include "gui/filters/address_filter_dlg.h"
#include "core/filters/filt_def.h"
#include "gui/filters/filter_group_dlg.h"
#include "gui/filters/filters_dlg.h"
#include "core/filters/lon_filter.h"
#include "gui/filters/nv_filter_dlg.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <functional>

namespace {

void Type(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

void Choose(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

}  // namespace

class TestGuiFiltersWithSimulator : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    CKuvApp* m_app = nullptr;
    std::deque<std::function<int(QDialog&)>> m_steps;
    QStringList m_messages;
    int m_update = 0;

    // Saves a picture of a dialog when pictures are asked for.
    static void Shot(QWidget& widget, const char* name) { SaveShot(widget, "QUINTAR_FILTER_SHOTS", name); }

    // "S" a Sensor update, "M" a Meter update, each with a new value.
    void Send(const QString& order) { SendUpdates(*m_app, order, &m_update); }

    // Get all packets; one letter per packet by source subnet, "*" after a trigger packet.
    QString Fetch(CMainFrame& frame, CKuvDoc& doc)
    {
        frame.UpdateCommandUI();
        frame.Action(ECommandId::GetAll)->trigger();
        QString out;
        for (const auto& packet : doc.GetPacketList()) {
            const int subnet = packet->GetSubnet(kWhichSource);
            out += subnet == 1 ? 'S' : subnet == 2 ? 'M' : '?';
            if (packet->GetMarks() & 0x02)
                out += '*';
        }
        return out;
    }

    void Record(CMainFrame& frame)
    {
        frame.ActiveDocument()->Doc().DeletePackets(0);
        frame.UpdateCommandUI();
        QVERIFY(frame.Action(ECommandId::NewRecording)->isEnabled());
        frame.Action(ECommandId::NewRecording)->trigger();
        QTest::qWait(100);
    }

private slots:
    void initTestCase() { qputenv("KUV_SIM", KUV_SIM_PATH); }

    void buildActivateRecord()
    {
        std::unique_ptr<CKuvApp> app = StartOnSimulator(m_env, sim_networks::FilterNetwork(), [this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                m_messages << box->text();
                return static_cast<int>(QMessageBox::Ok);
            }
            if (m_steps.empty())
                return static_cast<int>(QDialog::Accepted);
            auto step = std::move(m_steps.front());
            m_steps.pop_front();
            return step(d);
        });
        QVERIFY(app);
        m_app = app.get();
        CAnalyzerLink* link = app->Context().GetLink();
        SimControl(*app, "traffic off");
        CMainFrame& frame = *app->MainFrame();
        CGuiDoc* guiDoc = frame.ActiveDocument();
        QVERIFY(guiDoc);
        CKuvDoc& doc = guiDoc->Doc();

        // The node database as a scan finds Meter.
        std::uint8_t identity[14] = {0x04, 0, 0, 0, 0, 0x03, 'M', 'e', 't', 'e', 'r'};
        doc.GetNodeList().AddNeuron(identity);
        CNeuron* meter = doc.GetNodeList().GetAt(0);
        meter->DomainEntry(0)[6] = 2;
        meter->DomainEntry(0)[7] = 0x83;
        meter->DomainEntry(0)[8] = 1;
        meter->DomainEntry(0)[0] = 0x2A;
        const std::uint8_t config[3] = {0x41, 0x23, 0x00};
        const std::uint8_t fixed[3] = {2, 0, 0};
        meter->GetOrCreateNetVar(0)->SetConfiguration(config);
        meter->GetOrCreateNetVar(0)->SetFixed(fixed);
        meter->GetNetVar(0)->SetName("nvoPower");
        const std::uint8_t descriptor[2] = {0, 105};  // SNVT_temp_p
        meter->GetNetVar(0)->SetDescriptor(descriptor);

        // 1. An address filter on the source Meter, picked from its Prog ID list.
        m_steps.push_back([](QDialog& d) {
            auto& a = dynamic_cast<CAddressFilterDlg&>(d);
            Type(a.NameEdit(), "from Meter");
            Choose(a.SourceProgIdCombo(), 1);
            Shot(a, "filter-address.png");
            a.accept();
            return a.result();
        });
        frame.UpdateCommandUI();
        frame.Action(ECommandId::NewAddressFilter)->trigger();
        QCOMPARE(doc.GetFilterSet().Filters().GetCount(), size_t(1));
        CLON_Filter* fromMeter = doc.GetFilterSet().Filters().GetAt(0);
        QCOMPARE(fromMeter->m_sourceSubnet, 2);
        QCOMPARE(fromMeter->m_sourceNode, 3);

        // 2. A Show entry for it, activated from the group dialog: only Meter's frames.
        m_steps.push_back([](QDialog& d) {
            auto& g = dynamic_cast<CFilterGroupDlg&>(d);
            Choose(g.AddCombo(), 1);
            Shot(g, "filter-group-show.png");
            g.OnActivate();
            return g.result();
        });
        frame.UpdateCommandUI();
        frame.Action(ECommandId::FilterGroup)->trigger();
        QVERIFY(doc.IsFiltersActive());
        Record(frame);
        Send("SMSMS");
        QTRY_COMPARE_WITH_TIMEOUT(Fetch(frame, doc), QString("MM"), 5000);
        QTest::qWait(300);
        QCOMPARE(Fetch(frame, doc), QString("MM"));

        // 3. The entry becomes a trigger on the second match with two packets after it.
        m_steps.push_back([](QDialog& d) {
            auto& g = dynamic_cast<CFilterGroupDlg&>(d);
            g.SelectEntry(0);
            Choose(g.ActionCombo(), CFiltDef::kTrigger);
            Type(g.OccurrenceEdit(), "2");
            Type(g.PostTriggerEdit(), "2");
            Shot(g, "filter-group-trigger.png");
            g.OnActivate();
            return g.result();
        });
        frame.UpdateCommandUI();
        frame.Action(ECommandId::FilterGroup)->trigger();
        QCOMPARE(doc.GetOccurrenceCount(), uint16_t(2));
        QCOMPARE(doc.GetPostTriggerCount(), uint16_t(2));
        Record(frame);
        Send("SMSMSSSM");
        QTRY_COMPARE_WITH_TIMEOUT(Fetch(frame, doc), QString("SMSM*SS"), 5000);
        QTest::qWait(300);
        QCOMPARE(Fetch(frame, doc), QString("SMSM*SS"));
        QVERIFY(!link->IsRecording());
        Shot(frame, "filter-capture-trigger.png");

        // 4. An NV filter made in the Filters dialog: the variable is polled from Meter,
        // and only the update with low byte 03 is shown.
        m_steps.push_back([](QDialog& d) {
            auto& list = dynamic_cast<CFiltersDlg&>(d);
            list.NewNvButton()->click();
            Shot(list, "filter-list.png");
            return static_cast<int>(QDialog::Accepted);
        });
        m_steps.push_back([](QDialog& d) {
            auto& nv = dynamic_cast<CNvFilterDlg&>(d);
            nv.NodeList()->setCurrentRow(0);
            nv.VariableList()->setCurrentRow(0);
            Type(nv.NameEdit(), "power 03");
            Type(nv.MatchValueEdit(), "xx03");
            Shot(nv, "filter-nv.png");
            nv.accept();
            return nv.result();
        });
        frame.UpdateCommandUI();
        frame.Action(ECommandId::Filters)->trigger();
        QCOMPARE(doc.GetFilterSet().Filters().GetCount(), size_t(2));
        CLON_Filter* nvFilter = doc.GetFilterSet().Filters().GetAt(1);
        QCOMPARE(nvFilter->m_nvIndex, 0);
        // The poll brought the simulator's current value (the last update sent).
        QCOMPARE(meter->GetNetVar(0)->GetValue()[0], uint8_t(0x01));

        m_steps.push_back([](QDialog& d) {
            auto& g = dynamic_cast<CFilterGroupDlg&>(d);
            g.OnRemove();
            g.SelectEntry(0);
            g.OnRemove();
            Choose(g.AddCombo(), g.AddCombo()->findText("power 03"));
            g.OnActivate();
            return g.result();
        });
        frame.UpdateCommandUI();
        frame.Action(ECommandId::FilterGroup)->trigger();
        QCOMPARE(doc.GetFilterSet().Group().GetCount(), size_t(1));
        m_update = 0;
        Record(frame);
        Send("MMMMSM");
        QTRY_COMPARE_WITH_TIMEOUT(Fetch(frame, doc), QString("M"), 5000);
        QTest::qWait(300);
        QCOMPARE(Fetch(frame, doc), QString("M"));
        QCOMPARE(doc.GetPacketList().GetAt(0)->GetSubnet(kWhichSource), 2);

        // 5. Deactivated: every frame again.
        frame.UpdateCommandUI();
        QVERIFY(frame.Action(ECommandId::DeactivateFilters)->isEnabled());
        frame.Action(ECommandId::DeactivateFilters)->trigger();
        QVERIFY(!doc.IsFiltersActive());
        frame.Action(ECommandId::StopRecording)->trigger();
        Record(frame);
        Send("SMS");
        QTRY_COMPARE_WITH_TIMEOUT(Fetch(frame, doc), QString("SMS"), 5000);
        QTest::qWait(300);
        QCOMPARE(Fetch(frame, doc), QString("SMS"));
        frame.Action(ECommandId::StopRecording)->trigger();
        QVERIFY(m_messages.isEmpty());

        doc.SetModifiedFlag(false);
        app->ExitInstance();
        m_app = nullptr;
    }
};

QTEST_MAIN(TestGuiFiltersWithSimulator)
#include "test_gui_filters_e2e.moc"
