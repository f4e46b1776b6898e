// The network-management dialogs against the simulator: a scan to its end, a node that
// does not answer.
//
// With QUINTAR_NETMGMT_SHOTS=DIR every dialog is saved there as a picture.

#include "tests/gui/gui_fixture.h"

#include "tests/e2e/sim_networks.h"

#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_db.h"
#include "gui/netmgmt/analyzer_node_dlg.h"
#include "gui/netmgmt/node_info_dlg.h"
#include "gui/netmgmt/nv_browser_dlg.h"
#include "gui/netmgmt/scan_dlg.h"
#include "gui/netmgmt/tech_info_dlg.h"
#include "gui/nodes/node_list_view.h"
#include "core/report/report_log.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <functional>

class TestGuiNetMgmtWithSimulator : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    std::deque<std::function<int(QDialog&)>> m_steps;
    QStringList m_messages;

    static void Shot(QWidget& widget, const char* name) { SaveShot(widget, "QUINTAR_NETMGMT_SHOTS", name); }

    void Control(const QString& line) { SimControl(*m_app, line, 100); }

    CMainFrame& Frame() { return *m_app->MainFrame(); }
    CKuvDoc& Doc() { return Frame().ActiveDocument()->Doc(); }

    // Runs a command whose dialog the next step handles.
    void Run(ECommandId id, std::function<int(QDialog&)> step)
    {
        m_steps.push_back(std::move(step));
        Frame().UpdateCommandUI();
        QVERIFY2(Frame().Action(id)->isEnabled(), qPrintable(QString::number(CommandNumber(id))));
        Frame().Action(id)->trigger();
        QVERIFY(m_steps.empty());
    }

    // Starts the scan with the dialog's options and lets the dialog's own timer run it.
    static int ScanToEnd(CScanDlg& dlg)
    {
        dlg.ScanButton()->click();
        QTimer::singleShot(30000, &dlg, &QDialog::reject);
        return dlg.exec();
    }

    QStringList ReportLines() const
    {
        QStringList lines;
        for (const std::string& line : m_app->Context().GetReportLog()->GetLines())
            lines << QString::fromStdString(line);
        return lines;
    }

private slots:
    void initTestCase()
    {
        qputenv("KUV_SIM", KUV_SIM_PATH);
        m_app = StartOnSimulator(m_env, sim_networks::DialogNetwork("netmgmt dialog network", 1), [this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                m_messages << box->text();
                return static_cast<int>(QMessageBox::Ok);
            }
            if (m_steps.empty())
                return static_cast<int>(QDialog::Rejected);
            auto step = std::move(m_steps.front());
            m_steps.pop_front();
            return step(d);
        });
        QVERIFY(m_app);
    }

    void cleanupTestCase() { m_app.reset(); }

    void scanRefusesSubnetOutOfRangeAndCancels()
    {
        int result = -1;
        Run(ECommandId::ScanNetwork, [&](QDialog& d) {
            auto* dlg = qobject_cast<CScanDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            // As it opens: the document's options, no "OK", nothing running.
            [&] {
                QVERIFY(dlg->UnknownOnlyCheck()->isChecked());
                QVERIFY(!dlg->UploadOnlyCheck()->isChecked());
                QCOMPARE(dlg->SubnetEdit()->text(), QString("0"));
                QVERIFY(!dlg->OkButton()->isVisibleTo(dlg));
                QVERIFY(dlg->ScanButton()->isVisibleTo(dlg));
            }();
            for (const char* bad : {"256", "-1", "x"}) {
                dlg->SubnetEdit()->setText(bad);
                dlg->ScanButton()->click();
            }
            [&] {
                QCOMPARE(m_messages,
                         QStringList({"Please enter an integer between 0 and 255.",
                                      "Please enter an integer between 0 and 255.", "Please enter an integer."}));
                QVERIFY(!dlg->Run().IsRunning());
                QVERIFY(dlg->ScanButton()->isVisibleTo(dlg));
                QVERIFY(dlg->UnknownOnlyCheck()->isEnabled());
            }();
            Shot(*dlg, "scan-dialog-open.png");
            dlg->CancelButton()->click();
            result = dlg->result();
            return result;
        });
        QCOMPARE(result, static_cast<int>(QDialog::Rejected));
        QCOMPARE(Doc().GetNodeList().GetCount(), 0);
        m_messages.clear();
    }

    void scanToTheEnd()
    {
        CScanDlg* seen = nullptr;
        QStringList history;
        qint64 longest = 0;
        int result = -1;
        QList<int> progress;
        Run(ECommandId::ScanNetwork, [&](QDialog& d) {
            auto* dlg = qobject_cast<CScanDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            seen = dlg;
            result = ScanToEnd(*dlg);
            history = dlg->StatusHistory();
            longest = dlg->LongestTickMs();
            progress = {dlg->ProgressBar()->isVisibleTo(dlg), dlg->ProgressBar()->value(),
                        dlg->ProgressBar()->maximum()};
            Shot(*dlg, "scan-dialog.png");
            return result;
        });
        QVERIFY(seen);
        QCOMPARE(result, static_cast<int>(QDialog::Accepted));
        QCOMPARE(history, QStringList({"Start Scan", "Loading: Node   1 of   2", "Loading: Node   2 of   2", "OK"}));
        // the bar beside the text ends full; the status bar sums the run up
        QCOMPARE(progress, (QList<int>{1, 2, 2}));
        QCOMPARE(Frame().statusBar()->currentMessage(), QString("2 nodes, 2 uploaded, 0 errors"));
        qInfo("longest scan step: %lld ms", longest);
        const CNeuronList& nodes = Doc().GetNodeList();
        QCOMPARE(nodes.GetCount(), 2);
        for (int i = 0; i < nodes.GetCount(); ++i)
            QCOMPARE(nodes.GetAt(i)->GetUploadState(), 255);
        QVERIFY(Doc().IsModified());
    }

    void nodeInformationCommandsAndDomains()
    {
        CNeuronList& nodes = Doc().GetNodeList();
        CNeuron* sensor = nullptr;
        for (int i = 0; i < nodes.GetCount(); ++i)
            if (nodes.GetAt(i)->GetNeuronIdText().find("0000000005") != std::string::npos)
                sensor = nodes.GetAt(i);
        QVERIFY(sensor);
        Doc().SetCurrentNode(sensor);
        auto statusLines = [](CNodeInfoDlg& dlg) {
            QStringList lines;
            for (int i = 0; i < dlg.StatusList()->count(); ++i)
                lines << dlg.StatusList()->item(i)->text();
            return lines;
        };
        Run(ECommandId::NodeInfo, [&](QDialog& d) {
            auto* dlg = qobject_cast<CNodeInfoDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            [&] {
                QCOMPARE(dlg->CommandCombo()->count(), 10);
                QCOMPARE(dlg->CommandCombo()->currentText(), QString("Commands..."));
                QCOMPARE(dlg->NodeList()->count(), 2);
                // The current node is selected and its status shown at once.
                QCOMPARE(dlg->SelectedNode(), sensor);
                QCOMPARE(dlg->LocationEdit()->text(), QString("Hall"));
                QCOMPARE(dlg->SelfDocEdit()->text(), QString("Temperature sensor"));
                QCOMPARE(dlg->DomainEdit(0, 0)->text(), QString("2A"));
                QCOMPARE(dlg->DomainEdit(0, 1)->text(), QString("1"));
                QCOMPARE(dlg->DomainEdit(0, 2)->text(), QString("5"));
                QCOMPARE(dlg->DomainEdit(1, 0)->text(), QString("not used"));
                QVERIFY(dlg->DomainEdit(1, 1)->text().isEmpty());
                const QStringList status = statusLines(*dlg);
                QVERIFY2(status.size() == 11 && status[0] == "Status:" && status[1].startsWith("xmit_errors:  ") &&
                             status.contains("CNFG_ONLINE") && status[10].startsWith("model_num:     "),
                         qPrintable(status.join('|')));

                // Write Location: 6 characters at most, the list shows the new name.
                dlg->LocationEdit()->setText("ROOM12X");
                QCOMPARE(dlg->LocationEdit()->text(), QString("ROOM12"));
                const int write = dlg->CommandCombo()->findText("Write Location");
                dlg->CommandCombo()->setCurrentIndex(write);
                emit dlg->CommandCombo()->activated(write);
                QCOMPARE(statusLines(*dlg), QStringList({"OK"}));
                QCOMPARE(dlg->CommandCombo()->currentIndex(), 0);
                QVERIFY2(dlg->NodeList()->currentItem()->text().endsWith(" [ROOM12]"),
                         qPrintable(dlg->NodeList()->currentItem()->text()));
                QCOMPARE(QString::fromStdString(sensor->GetLocationText()), QString("ROOM12"));

                dlg->RunCommand(dlg->CommandCombo()->findText("Wink"));
                QCOMPARE(statusLines(*dlg), QStringList({"OK"}));
                // The link is the simulator's serial analyzer, not recording: the analysis runs.
                dlg->RunCommand(dlg->CommandCombo()->findText("Level Analysis"));
                const QStringList levels = statusLines(*dlg);
                QVERIFY2(!levels.isEmpty() && levels[0] == "Amplitude:", qPrintable(levels.join('|')));
                // the bar is drawn with a full and an empty block, 16 in all
                const QString bar = levels.value(1).mid(10);
                QCOMPARE(bar.size(), 16);
                QCOMPARE(bar.count(QChar(0x2588)) + bar.count(QChar(0x00B7)), 16);
                Shot(*dlg, "level-analysis.png");

                // A node that does not answer.
                Control("mute Sensor");
                dlg->RunCommand(dlg->CommandCombo()->findText("Show Status"));
                QCOMPARE(statusLines(*dlg), QStringList({"Query_Status failed"}));
                dlg->RunCommand(dlg->CommandCombo()->findText("Reset"));
                Control("unmute Sensor");
                dlg->RunCommand(dlg->CommandCombo()->findText("Clear Status"));
                QCOMPARE(statusLines(*dlg).value(0), QString("Status:"));
            }();
            Shot(*dlg, "node-info-dialog.png");
            return static_cast<int>(QDialog::Accepted);
        });

        Run(ECommandId::DomainList, [&](QDialog& d) {
            auto* dlg = qobject_cast<CKnownDomainsDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            [&] {
                const QList<QListWidgetItem*> found = dlg->DomainList()->findItems("2A", Qt::MatchExactly);
                QCOMPARE(found.size(), 1);
                dlg->DomainList()->setCurrentItem(found.first());
                QCOMPARE(dlg->SubnetsEdit()->text(), QString("1"));
            }();
            Shot(*dlg, "known-domains-dialog.png");
            return static_cast<int>(QDialog::Accepted);
        });
    }

    void nvBrowserPollsAndSets()
    {
        CNeuronList& nodes = Doc().GetNodeList();
        CNeuron* display = nullptr;
        for (int i = 0; i < nodes.GetCount(); ++i)
            if (nodes.GetAt(i)->GetNeuronIdText().find("0000000008") != std::string::npos)
                display = nodes.GetAt(i);
        QVERIFY(display);
        Doc().SetCurrentNode(display);
        Run(ECommandId::NvBrowser, [&](QDialog& d) {
            auto* dlg = qobject_cast<CNvBrowserDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            [&] {
                QVERIFY(!dlg->SetButton()->isEnabled());
                QCOMPARE(dlg->NvList()->count(), 2);
                QCOMPARE(dlg->NvList()->item(1)->text(), QString("1. nviSetpoint"));
                dlg->NvList()->setCurrentRow(1);
                QCOMPARE(dlg->DirectionEdit()->text(), QString("Input"));
                QCOMPARE(dlg->LengthEdit()->text(), QString("2"));
                QVERIFY(dlg->GroupEdit()->text().isEmpty());
                QCOMPARE(dlg->TypeEdit()->text(), QString("SNVT_temp_p"));
                QCOMPARE(dlg->SelfDocEdit()->text(), QString("nviSetpoint"));
                const QString before = dlg->ValueEdit()->text();
                QVERIFY2(before.contains("20"), qPrintable(before));
                QVERIFY(dlg->SetButton()->isEnabled());
                QCOMPARE(dlg->SetEdit()->text(), before);

                // Text the formatter cannot read stays as it is on double-click.
                dlg->SetEdit()->setText("warm");
                QTest::mouseDClick(dlg->SetEdit(), Qt::LeftButton);
                QCOMPARE(dlg->SetEdit()->text(), QString("warm"));
                // Set with it says why nothing went out.
                dlg->SetButton()->click();
                QVERIFY(dlg->SetStatus()->isVisibleTo(dlg));
                QCOMPARE(dlg->SetStatus()->text(), QString("'warm' is not a value of SNVT_temp_p; nothing was sent"));

                // The round trip: written, fetched back and shown.
                dlg->SetEdit()->setText("21.5");
                dlg->SetButton()->click();
                QVERIFY2(dlg->ValueEdit()->text().startsWith("21.5"), qPrintable(dlg->ValueEdit()->text()));
                QVERIFY(!dlg->SetStatus()->isVisibleTo(dlg));

                // A node that does not answer: "Poll-Error" and no "Set".
                Control("mute Display");
                dlg->NvList()->setCurrentRow(0);
                QCOMPARE(dlg->ValueEdit()->text(), QString("Poll-Error"));
                QVERIFY(dlg->SetEdit()->text().isEmpty());
                QVERIFY(!dlg->SetButton()->isEnabled());
                QCOMPARE(dlg->Beeps(), 1);
                Control("unmute Display");
                dlg->NvList()->setCurrentRow(1);
                QVERIFY(dlg->SetButton()->isEnabled());
            }();
            Shot(*dlg, "nv-browser-dialog.png");
            return static_cast<int>(QDialog::Accepted);
        });
    }

    void analyzerNodeSetWritesOnlyTheChangedRow()
    {
        CTransactionTimers& timers = m_app->Context().Timers();
        QStringList before;
        Run(ECommandId::AnalyzerNode, [&](QDialog& d) {
            auto* dlg = qobject_cast<CAnalyzerNodeDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            [&] {
                QCOMPARE(dlg->NeuronIdLabel()->text(), QString("014B55560001"));
                // Opened without Shift: row 1 cannot be edited.
                QVERIFY(dlg->SubnetEdit(0)->isEnabled());
                QVERIFY(!dlg->SubnetEdit(1)->isEnabled());
                QVERIFY(!dlg->HexCheck(1)->isEnabled());
                QCOMPARE(dlg->SubnetEdit(0)->text(), QString("1"));
                QCOMPARE(dlg->NodeEdit(0)->text(), QString("123"));
                // The ID 2A is printable: its character, hex off.
                QCOMPARE(dlg->DomainCombo(0)->currentText(), QString("*"));
                QVERIFY(!dlg->HexCheck(0)->isChecked());
                QCOMPARE(dlg->RptTimerCombo()->count(), 16);
                QCOMPARE(dlg->RcvTimerCombo()->itemText(0), QString("128"));
                QCOMPARE(dlg->RetryEdit()->text(), QString::number(timers.retry));
                dlg->HexCheck(0)->click();
                QCOMPARE(dlg->DomainCombo(0)->currentText(), QString("2A"));
                QCOMPARE(dlg->DomainCombo(0)->lineEdit()->maxLength(), 12);
                // Not printable: unticking hex ticks it again.
                dlg->DomainCombo(0)->lineEdit()->clear();
                QTest::keyClicks(dlg->DomainCombo(0)->lineEdit(), "0102");
                dlg->HexCheck(0)->click();
                QVERIFY(dlg->HexCheck(0)->isChecked());
                QCOMPARE(dlg->DomainCombo(0)->currentText(), QString("0102"));
                QVERIFY(dlg->Params().IsRowChanged(0));
            }();
            return static_cast<int>(QDialog::Rejected);
        });

        // Shift held: row 1 open; only it is changed and written.
        CAnalyzerNodeDlg dlg(Doc(), true);
        m_messages.clear();
        dlg.m_showMessage = [this](const QString& text) { m_messages << text; };
        QVERIFY(dlg.SubnetEdit(1)->isEnabled());
        // Texts that are not numbers stay as typed through a hex toggle; Set refuses them.
        dlg.SubnetEdit(0)->setText("x1");
        dlg.NodeEdit(1)->setText("");
        dlg.HexCheck(0)->click();
        QCOMPARE(dlg.SubnetEdit(0)->text(), QString("x1"));
        QCOMPARE(dlg.NodeEdit(1)->text(), QString(""));
        dlg.OnSet();
        QCOMPARE(m_messages, QStringList({"Please enter a subnet between 0 and 255."}));
        m_messages.clear();
        dlg.HexCheck(0)->click();
        dlg.SubnetEdit(0)->setText("1");
        dlg.NodeEdit(1)->setText("9");
        dlg.NodeEdit(0)->setText("200");
        dlg.OnSet();
        QCOMPARE(m_messages, QStringList({"Please enter a node between 0 and 127."}));
        QVERIFY(dlg.result() != QDialog::Accepted);
        dlg.NodeEdit(0)->setText("123");
        dlg.SubnetEdit(1)->setText("7");
        dlg.NodeEdit(1)->setText("9");
        dlg.DomainCombo(1)->lineEdit()->clear();
        QTest::keyClicks(dlg.DomainCombo(1)->lineEdit(), "abc");
        dlg.TxTimerCombo()->setCurrentIndex(5);
        dlg.RetryEdit()->setText("20");
        dlg.OnSet();
        QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
        QVERIFY(!dlg.Params().IsRowChanged(0));
        QVERIFY(dlg.Params().IsRowChanged(1));
        QCOMPARE(static_cast<int>(timers.tx_timer), 5);
        QCOMPARE(static_cast<int>(timers.retry), 20);

        // What the node holds now.
        CAnalyzerNodeDlg again(Doc(), true);
        QCOMPARE(again.SubnetEdit(0)->text(), QString("1"));
        QCOMPARE(again.NodeEdit(0)->text(), QString("123"));
        QCOMPARE(again.DomainCombo(0)->currentText(), QString("*"));
        QCOMPARE(again.SubnetEdit(1)->text(), QString("7"));
        QCOMPARE(again.NodeEdit(1)->text(), QString("9"));
        QCOMPARE(again.DomainCombo(1)->currentText(), QString("abc"));
        QVERIFY(!again.HexCheck(1)->isChecked());
        QCOMPARE(again.TxTimerCombo()->currentText(), QString::fromStdString(analyzer_node::RepeatTimerTexts()[5]));
        Shot(again, "analyzer-node-dialog.png");
        timers.retry = 3;
    }

    void technicalInformationsAndMemory()
    {
        CNeuronList& nodes = Doc().GetNodeList();
        CNeuron* sensor = nullptr;
        for (int i = 0; i < nodes.GetCount(); ++i)
            if (nodes.GetAt(i)->GetNeuronIdText().find("0000000005") != std::string::npos)
                sensor = nodes.GetAt(i);
        QVERIFY(sensor);
        Doc().SetCurrentNode(sensor);
        auto value = [](QTreeWidget* list, const QString& property) {
            const QList<QTreeWidgetItem*> found = list->findItems(property, Qt::MatchExactly, 0);
            return found.isEmpty() ? QString("<none>") : found.first()->text(1);
        };
        m_messages.clear();
        Run(ECommandId::Technical, [&](QDialog& d) {
            auto* dlg = qobject_cast<CTechInfoDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            [&] {
                QCOMPARE(value(dlg->NodeInfo(), "Neuron ID:"), QString("040000000005"));
                QCOMPARE(value(dlg->NodeInfo(), "nv_count:"), QString("1"));
                QCOMPARE(value(dlg->NodeInfo(), "p_nv_fixed:"), QString("5000"));
                QVERIFY2(value(dlg->NodeInfo(), "net_buf_out_size:").contains(" ["),
                         qPrintable(value(dlg->NodeInfo(), "net_buf_out_size:")));
                QCOMPARE(dlg->NodeInfo()->topLevelItemCount(), 23);
                QCOMPARE(dlg->NvList()->count(), 1);
                dlg->NvList()->setCurrentRow(0);
                QCOMPARE(value(dlg->NvInfo(), "direction:"), QString("output"));
                QCOMPARE(value(dlg->NvInfo(), "selector:"), QString("0010"));
                QCOMPARE(value(dlg->NvInfo(), "- subnet/node addr -"), QString(""));
                QCOMPARE(value(dlg->NvInfo(), "node:"), QString("8"));
                QCOMPARE(value(dlg->NvInfo(), "tx_timer:"), QString("7 [192]"));

                // Memory: the enabling follows the texts; a write read back.
                QCOMPARE(dlg->AddressEdit()->text(), QString("F000"));
                QCOMPARE(dlg->CountEdit()->text(), QString("8"));
                dlg->AddressEdit()->setText("F00");
                QVERIFY(!dlg->GetButton()->isEnabled());
                QVERIFY(!dlg->SetButton()->isEnabled());
                dlg->AddressEdit()->setText("F1FE");
                dlg->CountEdit()->setText("2");
                QVERIFY(dlg->GetButton()->isEnabled());
                dlg->ValueEdit()->setText("12345");
                QVERIFY(!dlg->SetButton()->isEnabled());
                dlg->ValueEdit()->setText("1234");
                QVERIFY(dlg->SetButton()->isEnabled());
                dlg->SetButton()->click();
                dlg->ValueEdit()->clear();
                dlg->GetButton()->click();
                QCOMPARE(dlg->ValueEdit()->text(), QString("1234"));
                QCOMPARE(dlg->Beeps(), 0);

                dlg->CountEdit()->setText("40");
                dlg->GetButton()->click();
                QCOMPARE(m_messages, QStringList({"Please enter an integer between 1 and 32."}));
                dlg->CountEdit()->setText("2");

                // A node that does not answer: only the beep.
                Control("mute Sensor");
                dlg->GetButton()->click();
                Control("unmute Sensor");
                QCOMPARE(dlg->Beeps(), 1);
                QCOMPARE(dlg->ValueEdit()->text(), QString("1234"));
            }();
            Shot(*dlg, "technical-dialog.png");
            return static_cast<int>(QDialog::Accepted);
        });
    }

    void nodeViewMenuOpensTheDialogsOnTheRowPicked()
    {
        Frame().ShowWindowOfKind(EWindowKind::NodeList);
        auto* view = Frame().findChild<CNodeListView*>();
        QVERIFY(view);
        QTRY_COMPARE(static_cast<int>(view->Rows().size()), 2);
        CNeuron* picked = view->NodeAt(1);
        QVERIFY(picked);
        QVERIFY(view->PickAt(view->visualItemRect(view->topLevelItem(1)).center()));
        QCOMPARE(Doc().GetCurrentNode(), picked);
        QMenu* menu = view->ContextMenu();
        Frame().UpdateCommandUI();
        QStringList opened;
        for (ECommandId id : {ECommandId::NodeInfo, ECommandId::NvBrowser, ECommandId::Technical}) {
            QAction* action = Frame().Action(id);
            QVERIFY(menu->actions().contains(action));
            QVERIFY(action->isEnabled());
            m_steps.push_back([&](QDialog& d) {
                if (auto* info = qobject_cast<CNodeInfoDlg*>(&d))
                    opened << (info->SelectedNode() == picked ? "info" : "info?");
                else if (auto* nv = qobject_cast<CNvBrowserDlg*>(&d))
                    opened << (nv->NvList()->count() == picked->GetNetVarCount() ? "nv" : "nv?");
                else if (auto* tech = qobject_cast<CTechInfoDlg*>(&d))
                    opened << (tech->NodeList()->currentRow() == 1 ? "tech" : "tech?");
                return static_cast<int>(QDialog::Accepted);
            });
            action->trigger();
        }
        QCOMPARE(opened, QStringList({"info", "nv", "tech"}));
    }

    void mutedNodeIsReportedAndTheScanGoesOn()
    {
        Control("mute Display");
        const int before = static_cast<int>(ReportLines().size());
        QStringList history;
        int result = -1;
        Run(ECommandId::ScanNetwork, [&](QDialog& d) {
            auto* dlg = qobject_cast<CScanDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            // Off: every node is reset and uploaded again.
            dlg->UnknownOnlyCheck()->setChecked(false);
            // Enter pauses and resumes at the same step although its button is hidden.
            dlg->ScanButton()->click();
            QTest::keyClick(dlg, Qt::Key_Return);
            const bool paused = !dlg->Run().IsRunning() && dlg->StatusEdit()->text() == "Scan stopped" &&
                                !dlg->ScanButton()->isVisibleTo(dlg) && !dlg->UnknownOnlyCheck()->isEnabled();
            QTest::keyClick(dlg, Qt::Key_Return);
            if (!paused || !dlg->Run().IsRunning() || dlg->Run().GetStep() != 0)
                return static_cast<int>(QDialog::Rejected);
            QTimer::singleShot(30000, dlg, &QDialog::reject);
            result = dlg->exec();
            qInfo("longest scan step with a muted node: %lld ms", dlg->LongestTickMs());
            history = dlg->StatusHistory();
            return result;
        });
        Control("unmute Display");
        QCOMPARE(result, static_cast<int>(QDialog::Accepted));
        QCOMPARE(history.mid(0, 3), QStringList({"Start Scan", "Scan stopped", "Start Scan"}));
        QCOMPARE(history.last(), QString("OK"));
        QVERIFY(history.contains("Loading: Node   2 of   2"));
        QStringList added = ReportLines().mid(before);
        QVERIFY2(added.filter("RM_ROD failed").size() == 1, qPrintable(added.join('\n')));
        QVERIFY2(added.filter("RM_ROD failed").first().contains("040000000008"), qPrintable(added.join('\n')));
        const CNeuronList& nodes = Doc().GetNodeList();
        QCOMPARE(nodes.GetCount(), 2);
        int finished = 0;
        for (int i = 0; i < nodes.GetCount(); ++i)
            finished += nodes.GetAt(i)->GetUploadState() == 255;
        QCOMPARE(finished, 1);
        // The options went into the document.
        QVERIFY(!Doc().GetScanOptions().loadUnknownOnly);
        QVERIFY(!Doc().GetScanOptions().uploadOnly);
    }
};

QTEST_MAIN(TestGuiNetMgmtWithSimulator)
#include "test_gui_netmgmt_e2e.moc"
