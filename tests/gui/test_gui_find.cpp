// Find in packets, the text exports and printing of the packet window.

#include "tests/gui/gui_fixture.h"

#include "core/capture/capture_text.h"
#include "core/capture/kuv_doc.h"
#include "gui/find/find_dlg.h"
#include "gui/find/packet_commands.h"
#include "core/capture/find_criteria.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>

class TestFind : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    CGuiDoc* m_doc = nullptr;
    CKuvView* m_view = nullptr;
    QStringList m_boxes;  // "caption|text" of every message box
    std::function<int(QDialog&)> m_script;
    QString m_chosen;

    void Add(int src, const std::vector<uint8_t>& data, uint8_t marks = 0, uint8_t flags = 0)
    {
        auto& list = m_doc->Doc().GetPacketList();
        auto packet = std::make_unique<CLON_Packet>();
        packet->SetImage(static_cast<int32_t>(list.GetCount()) + 1,
                         FrameImage(SubnetNodeFrame(src, 7, data), marks, 3, flags));
        packet->TakeTimeAndMarksFromImage();
        list.AddTail(std::move(packet));
    }
    void Run(ECommandId id) { m_app->MainFrame()->RouteCommand(id); }
    bool Enabled(ECommandId id) { return m_app->MainFrame()->QueryCommand(id).enabled; }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        m_doc = m_app->Documents().value(0);
        m_view = PacketView(*m_doc);
        QVERIFY(m_view);
        m_boxes.clear();
        m_script = nullptr;
        m_app->m_execDialog = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                m_boxes << box->windowTitle() + "|" + box->text();
                return static_cast<int>(QMessageBox::Ok);
            }
            return m_script ? m_script(dialog) : static_cast<int>(QDialog::Rejected);
        };
        m_app->m_chooseText = [this](const QString& suggested) {
            m_boxes << "save|" + suggested;
            return m_chosen;
        };
    }
    void cleanup() { m_app.reset(); }

    void findDialogChecksRangesAndLowersTexts()
    {
        FindCriteria start;
        CFindPacketsDlg dialog(start);
        QStringList messages;
        dialog.m_showMessage = [&](const QString& text) { messages << text; };
        dialog.Check(184)->setChecked(true);
        dialog.Edit(129)->setText("128");
        dialog.Edit(128)->setText("0A1B");
        dialog.Edit(183)->setText("PROG");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));  // kept open
        QCOMPARE(messages, QStringList{"Please enter an integer between 1 and 127."});
        dialog.Edit(129)->setText("5");
        dialog.Edit(133)->setText("255");  // group: 0 to 63
        dialog.accept();
        QCOMPARE(messages.size(), 2);
        dialog.Edit(133)->setText("63");
        // Texts typed beside boxes that are not ticked would be searched for by nobody.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(messages.size(), 3);
        QVERIFY2(messages.last().startsWith("\"Find Hex Data\" is not ticked"), qPrintable(messages.last()));
        dialog.Check(177)->setChecked(true);
        dialog.accept();
        QVERIFY2(messages.last().startsWith("\"Find Prog ID\" is not ticked"), qPrintable(messages.last()));
        dialog.Check(179)->setChecked(true);
        dialog.accept();
        QCOMPARE(messages.size(), 4);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Criteria().m_sourceNode, 5);
        QCOMPARE(dialog.Criteria().m_destGroup, 63);
        QVERIFY(dialog.Criteria().m_findSourceNode);
        QCOMPARE(QString::fromStdString(dialog.Criteria().m_hexData), QString("0a1b"));
        QCOMPARE(QString::fromStdString(dialog.Criteria().m_programId), QString("prog"));
    }

    void findTextDialogUpperCases()
    {
        CFindTextDlg dialog;
        dialog.show();
        QVERIFY(!dialog.FindButton()->isEnabled());
        QTest::keyClicks(dialog.TextEdit(), "abc");
        QVERIFY(dialog.FindButton()->isEnabled());
        dialog.FindButton()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.m_text, QString("ABC"));
        QCOMPARE(dialog.TextEdit()->text(), QString("ABC"));
        dialog.TextEdit()->clear();
        QVERIFY(!dialog.FindButton()->isEnabled());
    }

    void findSwitchesPagesAndReportsNoOccurrence()
    {
        for (int i = 0; i < 1000; ++i)
            Add(i == 900 ? 9 : 1, {0x80, 0x01, 0x12});
        m_doc->Doc().UpdateAllViews(0);
        m_view->SelectPacket(0);
        QVERIFY(!Enabled(ECommandId::FindNext));
        m_script = [](QDialog& d) {
            auto* dialog = qobject_cast<CFindPacketsDlg*>(&d);
            if (!dialog)
                return static_cast<int>(QDialog::Rejected);
            dialog->Check(184)->setChecked(true);
            dialog->Edit(129)->setText("9");
            dialog->accept();
            return dialog->result();
        };
        Run(ECommandId::Find);
        QCOMPARE(m_view->SelectedIndex(), 900);
        QCOMPARE(m_view->Page(), 3);
        QCOMPARE(m_view->FindCursor(), 900);
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(Enabled(ECommandId::FindNext));
        Run(ECommandId::FindNext);  // nothing after 900, no wrap
        QCOMPARE(m_boxes, QStringList{"Find|No occurance"});
        QCOMPARE(m_view->SelectedIndex(), 900);
        QCOMPARE(m_view->FindCursor(), -1);

        // Backward from the end finds it again.
        PacketFindCriteria(*m_view).m_backward = true;
        m_view->SelectPacket(999);
        Run(ECommandId::FindNext);
        QCOMPARE(m_view->SelectedIndex(), 900);

        // Cancel changes nothing.
        m_script = nullptr;
        m_view->SelectPacket(0);
        Run(ECommandId::Find);
        QCOMPARE(m_view->SelectedIndex(), 0);
        QVERIFY(PacketFindCriteria(*m_view).m_findSourceNode);
    }

    void getUntilFindFetchesUpToTheHit()
    {
        CFakeLink* link = UseFakeLink(*m_app);
        for (int src : {1, 2, 9, 3})
            link->m_waiting.push_back(FrameImage(SubnetNodeFrame(src, 7, {0x80, 0x01, 0x12})));
        QVERIFY(!Enabled(ECommandId::GetUntilFind));  // nothing defined yet
        FindCriteria& c = PacketFindCriteria(*m_view);
        c.m_findSourceNode = true;
        c.m_sourceNode = 9;
        QVERIFY(Enabled(ECommandId::GetUntilFind));
        Run(ECommandId::GetUntilFind);
        QCOMPARE(int(m_doc->Doc().GetPacketList().GetCount()), 3);
        QCOMPARE(m_view->SelectedIndex(), 2);
        QVERIFY(m_boxes.isEmpty());
        Run(ECommandId::GetUntilFind);  // one left, no hit
        QCOMPARE(int(m_doc->Doc().GetPacketList().GetCount()), 4);
        QCOMPARE(m_boxes, QStringList{"Get until Find|No occurance"});
        QCOMPARE(m_view->SelectedIndex(), 3);
    }

    void exportsMatchTheCommandLine()
    {
        Add(1, {0x80, 0x01, 0x12, 0x34});
        Add(2, {0x80, 0x02, 0x56}, 1);                   // separator mark
        Add(3, {0x80, 0x03}, 0, 0x02);                   // bad packet
        m_doc->Doc().SetRecordingStartTime(1299326400);  // 5 March 2011
        m_doc->Doc().UpdateAllViews(0);
        const QString capture = m_env.Path("fixture.kuv");
        std::string error;
        QVERIFY(m_doc->Doc().SaveFile(capture.toStdString(), error));

        m_chosen = m_env.Path("kuv.txt");
        QVERIFY(Enabled(ECommandId::SaveAsText));
        Run(ECommandId::SaveAsText);
        const QByteArray saved = Read(m_chosen);
        QVERIFY(saved.startsWith("Halvorn Quintar Analyser Version "));
        const QList<QByteArray> lines = saved.split('\n');
        QCOMPARE(lines.size(), 6);  // two header lines, three packets, nothing after the last line end
        QCOMPARE(lines[1], QByteArray("5.3.2011\t1\t0\r"));
        QVERIFY(lines[4].endsWith("CRC-Error\r"));
        QVERIFY(!saved.contains("\r\r") && saved.count("\r\n") == 5 && saved.count('\n') == 5);

        m_chosen = m_env.Path("packets.txt");
        Run(ECommandId::ShowAddress);  // data lines only
        Run(ECommandId::PrintToTextfile);
        const QByteArray printed = Read(m_chosen);
        const QList<QByteArray> plines = printed.split('\n');
        QCOMPARE(plines.size(), 5);  // three data lines and the separator line before packet 2
        QCOMPARE(plines[1], QByteArray("----------------\r"));
        QVERIFY(m_boxes.contains("save|kuv.txt") && m_boxes.contains("save|packets.txt"));

#ifdef QUINTAR_CLI_PATH
        const auto cli = [&](const QStringList& args) {
            QProcess p;
            p.start(QUINTAR_CLI_PATH, QStringList{"show", capture} + args);
            p.waitForFinished(20000);
            return p.readAllStandardOutput().replace("\n", "\r\n");
        };
        QCOMPARE(saved, cli({"--format", "text"}));
        QCOMPARE(printed, cli({"--format", "view", "--lines", "d"}));
#endif
        // A file that cannot be created: silently nothing.
        m_chosen = m_env.Path("no-such-dir/x.txt");
        Run(ECommandId::SaveAsText);
        QVERIFY(!QFile::exists(m_chosen));
    }

    void printedPageCounts()
    {
        // QUINTAR_PRINT_DIR keeps the printed file for a look.
        const QString pdf = qEnvironmentVariableIsSet("QUINTAR_PRINT_DIR")
                                ? qEnvironmentVariable("QUINTAR_PRINT_DIR") + "/packets.pdf"
                                : m_env.Path("packets.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setResolution(300);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        Add(1, {0x80, 0x01});
        QCOMPARE(PrintPacketPages(*m_view, printer), 1);
        const int r = LastPacketRowsPerPage();
        QVERIFY(r > 10);
        for (int i = 1; i < 2 * r; ++i)
            Add(1 + i % 5, {0x80, 0x01, static_cast<uint8_t>(i)}, i % 40 == 0 ? 1 : 0);
        QCOMPARE(PrintPacketPages(*m_view, printer), 2);
        Add(1, {0x80, 0x01});
        QCOMPARE(PrintPacketPages(*m_view, printer), 3);
        QVERIFY(QFile(pdf).size() > 1000);
    }
};

QTEST_MAIN(TestFind)
#include "test_gui_find.moc"
