// The object browser on a network scanned from the simulator: the scanned nodes and
// variables in the tree, and a node's status read over the network for its properties.

#include "tests/gui/gui_fixture.h"

#include "gui/browser/browser_frame.h"
#include "gui/browser/ob_browser_view.h"
#include "gui/browser/properties_view.h"
#include "core/capture/kuv_doc.h"
#include "gui/device/welcome_dlg.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_db.h"
#include "gui/netmgmt/scan_dlg.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/qt_profile.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const char* const kNetwork = R"({
  "name": "browser network",
  "trafficScale": 0,
  "analyzer": { "name": "analyzer", "neuronId": "01 4B 55 56 00 01", "programId": "9F:FF:FF:00:00:00:04:7B",
                "domains": [ { "id": "2A", "subnet": 1, "node": 123 },
                             { "id": "", "subnet": 1, "node": 1, "inUse": false } ] },
  "nodes": [
    { "name": "Sensor", "neuronId": "04 00 00 00 00 05", "programId": "90:00:01:0A:04:00:04:01",
      "location": "Hall", "selfDoc": "Temperature sensor",
      "domains": [ { "id": "2A", "subnet": 1, "node": 5 } ],
      "addressTable": [ { "type": "node", "subnet": 1, "node": 8, "retry": 0, "rptTimer": 3, "txTimer": 7 } ],
      "nvs": [ { "name": "nvoTemp", "type": "SNVT_temp_p", "dir": "output", "selector": "0x0010",
                 "service": "unackd", "address": 0, "value": "08 66" } ] },
    { "name": "Display", "neuronId": "04 00 00 00 00 08", "programId": "90:00:01:0C:01:00:04:03",
      "domains": [ { "id": "2A", "subnet": 2, "node": 8 } ],
      "nvs": [ { "name": "nviTemp", "type": "SNVT_temp_p", "dir": "input", "selector": "0x0010", "value": "08 66" },
               { "name": "nviSetpoint", "type": "SNVT_temp_p", "dir": "input", "value": "07 D0" } ] }
  ]
})";

}  // namespace

class TestBrowserWithSimulator : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    bool m_scan = false;

    CMainFrame& Frame() { return *m_app->MainFrame(); }

    static QString Property(CPropertiesView& props, const QString& name)
    {
        for (int i = 0; i < props.topLevelItemCount(); ++i)
            if (props.topLevelItem(i)->text(0) == name)
                return props.topLevelItem(i)->text(1);
        return "<none>";
    }
    static QStringList Texts(QTreeWidgetItem* item)
    {
        QStringList texts;
        for (int i = 0; i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }

private slots:
    void initTestCase()
    {
        qputenv("KUV_SIM", KUV_SIM_PATH);
        const QString network = m_env.Path("browser.json");
        {
            QFile file(network);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kNetwork);
        }
        QFile::remove(m_env.ProfilePath());
        {
            CQtProfile profile(m_env.ProfilePath());
            profile.SetString("SIM_NETWORK", network.toStdString());
        }
        m_app = std::make_unique<CKuvApp>();
        m_app->m_execDialog = [this](QDialog& d) {
            if (auto* welcome = qobject_cast<CWelcomeDlg*>(&d)) {
                welcome->DeviceCombo()->setCurrentIndex(welcome->DeviceCombo()->findText("KUV simulator"));
                welcome->accept();
                return static_cast<int>(QDialog::Accepted);
            }
            if (auto* scan = qobject_cast<CScanDlg*>(&d); scan && m_scan) {
                scan->ScanButton()->click();
                QTimer::singleShot(30000, scan, &QDialog::reject);
                return scan->exec();
            }
            if (qobject_cast<QMessageBox*>(&d))
                return static_cast<int>(QMessageBox::Ok);
            return static_cast<int>(QDialog::Rejected);
        };
        CStartOptions options;
        options.profilePath = m_env.ProfilePath();
        options.showAbout = false;
        QVERIFY(m_app->InitInstance(options));
        CAnalyzerLink* link = m_app->Context().GetLink();
        QTRY_VERIFY_WITH_TIMEOUT(link->IsConnected() || (link->Identify(), link->IsConnected()), 5000);
    }
    void cleanupTestCase() { m_app.reset(); }

    void scannedNetworkInTheTree()
    {
        Frame().RouteCommand(ECommandId::WindowBrowser);
        auto* frame = qobject_cast<CBrowserChildFrWnd*>(Frame().ActiveView());
        QVERIFY(frame);
        CObBrowserView* tree = frame->Tree();
        QTreeWidgetItem* nodes = tree->topLevelItem(0);
        tree->Expand(nodes);
        QCOMPARE(nodes->childCount(), 0);

        // the scan's hint 505 rebuilds the open "Nodes" root
        m_scan = true;
        Frame().UpdateCommandUI();
        QVERIFY(Frame().Action(ECommandId::ScanNetwork)->isEnabled());
        Frame().Action(ECommandId::ScanNetwork)->trigger();
        m_scan = false;
        QCOMPARE(frame->Properties()->topLevelItemCount(), 0);
        QCOMPARE(nodes->childCount(), 2);

        QTreeWidgetItem* sensor = nodes->child(0);
        tree->Expand(sensor);
        QTreeWidgetItem* vars = sensor->child(0);
        tree->Expand(vars);
        QCOMPARE(Texts(vars), QStringList{"nvoTemp"});
        tree->MakeCurrent(vars->child(0));
        CPropertiesView& props = *frame->Properties();
        QCOMPARE(Property(props, "Direction:"), QString("output"));
        QCOMPARE(Property(props, "Type:"), QString("SNVT_temp_p"));
        QCOMPARE(Property(props, "selector:"), QString("0010"));
        QCOMPARE(Property(props, "- subnet/node addr -"), QString(""));
        QCOMPARE(Property(props, "node:"), QString("8"));

        // the node's status comes from the node each time
        tree->MakeCurrent(sensor);
        QCOMPARE(Property(props, "Location:"), QString("Hall"));
        QCOMPARE(Property(props, "Domain0:"), QString("Domain:2A Subnet/Node: 1/5"));
        QCOMPARE(Property(props, "Neuron status:"), QString(""));
        QVERIFY(Property(props, "node_state") != "<none>");

        // subnets of the domain: each with its member
        QTreeWidgetItem* domains = tree->topLevelItem(1);
        tree->Expand(domains);
        QTreeWidgetItem* domain = nullptr;
        for (int i = 0; i < domains->childCount(); ++i)
            if (domains->child(i)->text(0) == "2A")
                domain = domains->child(i);
        QVERIFY(domain);
        tree->Expand(domain);
        QTreeWidgetItem* subnets = domain->child(0);
        tree->Expand(subnets);
        QVERIFY(Texts(subnets).contains("Subnet '2'"));
        for (int i = 0; i < subnets->childCount(); ++i) {
            if (subnets->child(i)->text(0) == "Subnet '2'") {
                tree->Expand(subnets->child(i));
                QCOMPARE(subnets->child(i)->childCount(), 1);
            }
        }
    }
};

QTEST_MAIN(TestBrowserWithSimulator)
#include "test_gui_browser_sim.moc"
