// The object browser on a network scanned from the simulator: the scanned nodes and
// variables in the tree, and a node's status read over the network for its properties.

#include "tests/gui/gui_fixture.h"

#include "tests/e2e/sim_networks.h"

#include "gui/browser/browser_frame.h"
#include "gui/browser/ob_browser_view.h"
#include "gui/browser/properties_view.h"
#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_db.h"
#include "gui/netmgmt/scan_dlg.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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
        m_app = StartOnSimulator(m_env, sim_networks::DialogNetwork("browser network", 2), [this](QDialog& d) {
            if (auto* scan = qobject_cast<CScanDlg*>(&d); scan && m_scan) {
                scan->ScanButton()->click();
                QTimer::singleShot(30000, scan, &QDialog::reject);
                return scan->exec();
            }
            if (qobject_cast<QMessageBox*>(&d))
                return static_cast<int>(QMessageBox::Ok);
            return static_cast<int>(QDialog::Rejected);
        });
        QVERIFY(m_app);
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
