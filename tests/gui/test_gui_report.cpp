// The report window: marks drawn as colour and indentation, the consistency report from
// the menu, Clear Report, the saved text and printing.

#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "gui/report/log_view.h"
#include "gui/report/report_commands.h"
#include "core/report/report_log.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <cstring>

namespace {

// Adds a node with the given address. The last identity byte tells nodes apart, so two calls may
// use the same subnet and node on purpose, as the consistency test does.
void AddNode(CNeuronList& list, int last, int subnet, int node, uint8_t domain)
{
    const std::uint8_t identity[14] = {1, 2, 3, 4, 5, static_cast<std::uint8_t>(last), 'N', 'O', 'D', 'E'};
    list.AddNeuron(identity);
    // Relies on the new node being the last in the list.
    std::uint8_t* e = list.GetAt(list.GetCount() - 1)->DomainEntry(0);
    // Clears the entry first, so that the bytes not set below are zero.
    std::memset(e, 0, CNeuron::kDomainEntrySize);
    e[0] = domain;
    e[6] = static_cast<std::uint8_t>(subnet);
    // The top bit is set along with the node number: node 5 becomes 0x85.
    e[7] = static_cast<std::uint8_t>(0x80 | node);
    e[8] = 1;
}

// Whether the band of pixels holds a pixel of the colour test.
template <class Test>
bool Any(const QImage& image, QRect band, Test test)
{
    // Keeps the loops inside the image, so a caller may pass a band that reaches past its edge. A
    // band wholly outside becomes empty and gives false.
    band = band.intersected(image.rect());
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (test(image.pixelColor(x, y)))
                return true;
    return false;
}

}  // namespace

// Fills the report log directly or through the consistency command, then checks the log, the drawn
// window, the saved file and the printed pages. Dialogs and file names go through two hooks set in
// init, so no test waits for a user; a test answers by setting m_script and m_chosen.
class TestReport : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    CGuiDoc* m_doc = nullptr;
    // Plays the user for every dialog the application opens, and returns the dialog's result.
    // While it is null, dialogs are rejected.
    std::function<int(QDialog&)> m_script;
    // The path returned when a name for the report file is asked for.
    QString m_chosen;

    CReportLog& Log() { return *m_app->Context().GetReportLog(); }
    // Null when the active view is not a report window, so tests check it before use.
    CLogView* View() { return qobject_cast<CLogView*>(m_app->MainFrame()->ActiveView()); }
    bool Enabled(ECommandId id) { return m_app->MainFrame()->QueryCommand(id).enabled; }
    void Run(ECommandId id) { m_app->MainFrame()->RouteCommand(id); }

private slots:
    void init()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        m_doc = m_app->Documents().value(0);
        // A test's script refers to that test's local variables, so it must not live on into the
        // next test.
        m_script = nullptr;
        // The hook looks at m_script when a dialog opens, not now, so a test can change its answer
        // at any time.
        m_app->m_execDialog = [this](QDialog& d) { return m_script ? m_script(d) : int(QDialog::Rejected); };
        m_app->m_chooseText = [this](const QString& suggested) {
            // Any other suggested name gets an empty answer.
            return suggested == "report.txt" ? m_chosen : QString();
        };
    }
    void cleanup() { m_app.reset(); }

    void marksBecomeColourAndIndentation()
    {
        // The first character of a line can be a mark that is not shown as text: "@" makes a red
        // heading at the margin, "2" indents by 20 character widths, and "1" with nothing after it
        // gives an empty line. A line without a mark is drawn black at the margin.
        Log().AddLine("@Neuron: X");
        Log().AddLine("Check Connections ...");
        Log().AddLine("2more");
        Log().AddLine("1");
        Run(ECommandId::WindowReport);
        CLogView* view = View();
        QVERIFY(view);
        const int cw = view->CharWidth();
        QCOMPARE(view->IndentOf("2more"), 20 * cw);
        QCOMPARE(view->IndentOf("@Neuron: X"), 0);
        QCOMPARE(view->IndentOf("Check Connections ..."), 0);

        // White and one line higher than the four lines need, so any dark or red pixel comes from
        // the drawing.
        QImage image(1000, 5 * CLogView::kLineHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view->DrawLines(painter, image.rect());
        painter.end();
        // Red and dark are ranges, not exact colours, because smoothed text has blended edge
        // pixels.
        const auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
        const auto dark = [](const QColor& c) { return c.lightness() < 100; };
        const int h = CLogView::kLineHeight;
        QVERIFY(Any(image, QRect(0, 0, 3 * cw, h), red));             // heading at the left margin, red
        QVERIFY(!Any(image, QRect(0, h, 1000, h), red));              // unmarked line in black
        QVERIFY(Any(image, QRect(0, h, 2 * cw, h), dark));            // ... not indented
        // Together with the next check this pins the indentation: nothing dark before column 20,
        // something dark right after it.
        QVERIFY(!Any(image, QRect(0, 2 * h, 20 * cw - 1, h), dark));  // "more" 20 widths to the right
        QVERIFY(Any(image, QRect(20 * cw, 2 * h, 4 * cw, h), dark));
        QVERIFY(!Any(image, QRect(0, 3 * h, 1000, h), dark));  // "1" alone: an empty line

        // Lines added while the window is open scroll it to the end.
        view->parentWidget()->resize(600, 200);
        // Applies the small window size first, so that the lines added next overflow it.
        QApplication::processEvents();
        for (int i = 0; i < 100; ++i)
            Log().AddLine("1line");
        // Without a scroll range the next check would compare 0 with 0 and prove nothing.
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

        // The horizontal bar: at column 0 its thumb is drawn at the left, darker than the
        // groove to its right; a step to the right moves it and the text together.
        QScrollBar* bar = view->horizontalScrollBar();
        QCOMPARE(bar->value(), 0);
        // Asks the style where the thumb and the groove to its right lie. The option is filled
        // from the bar's current values, so this has to be called again after each move.
        const auto thumbAndGroove = [bar] {
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = Qt::Horizontal;
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = option.sliderValue = bar->value();
            option.pageStep = bar->pageStep();
            option.singleStep = bar->singleStep();
            option.subControls = QStyle::SC_All;
            const QRect thumb =
                bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
            const QRect groove =
                bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddPage, bar);
            return std::pair{thumb, groove};
        };
        // Mean lightness of a rectangle, from 0 for black to 255 for white. An empty rectangle
        // gives 0 instead of dividing by zero, and an empty groove then fails the comparison
        // below.
        const auto lightness = [](const QImage& image, const QRect& r) {
            long sum = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    sum += image.pixelColor(x, y).lightness();
            return r.isEmpty() ? 0L : sum / (r.width() * r.height());
        };
        auto [thumb, groove] = thumbAndGroove();
        QVERIFY(thumb.left() < groove.left());
        QImage picture = bar->grab().toImage();
        // Three pixels are cut off on each side to leave out borders. The thumb has to be darker
        // by more than 30, enough to be seen.
        QVERIFY2(lightness(picture, thumb.adjusted(3, 3, -3, -3)) + 30 <
                     lightness(picture, groove.adjusted(3, 3, -3, -3)),
                 "the thumb reads darker than the groove");
        if (qEnvironmentVariableIsSet("QUINTAR_PRINT_DIR"))
            view->parentWidget()->grab().save(qEnvironmentVariable("QUINTAR_PRINT_DIR") + "/report_scrolled_0.png");
        // Forty steps to the right, or as far as the bar goes, since setValue stops at the
        // maximum.
        bar->setValue(bar->singleStep() * 40);
        const auto [moved, rest] = thumbAndGroove();
        QVERIFY(moved.left() > thumb.left());
        picture = bar->grab().toImage();
        QVERIFY(lightness(picture, moved.adjusted(3, 3, -3, -3)) + 30 <
                lightness(picture, rest.adjusted(3, 3, -3, -3)));
        if (qEnvironmentVariableIsSet("QUINTAR_PRINT_DIR"))
            view->parentWidget()->grab().save(qEnvironmentVariable("QUINTAR_PRINT_DIR") + "/report_scrolled_40.png");
    }

    void consistencyReportFromTheMenu()
    {
        QVERIFY(!Enabled(ECommandId::ConsistencyReport));  // no nodes
        // Two different nodes get the same address, 1/5 in domain 0x23, which is the conflict the
        // report has to find.
        AddNode(m_doc->Doc().GetNodeList(), 1, 1, 5, 0x23);
        AddNode(m_doc->Doc().GetNodeList(), 2, 1, 5, 0x23);
        QVERIFY(Enabled(ECommandId::ConsistencyReport));
        // Shows that a test run adds to the log and keeps what was there.
        Log().AddLine("earlier line");
        bool liveDuringDialog = true;
        // This and titleRoom start at values that fail the checks below, so the test can't pass if
        // the dialog never opened.
        bool defaults = false;
        int titleRoom = 0;
        m_script = [&](QDialog& d) {
            // A dialog of another type is rejected, so an unexpected one does not count as the
            // consistency dialog.
            auto* dialog = qobject_cast<CConsistencyDlg*>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            liveDuringDialog = m_app->Context().IsLiveRefresh();
            // the title shows whole beside the title bar's buttons
            dialog->adjustSize();
            // The title is measured in bold, and at least 120 pixels of the dialog's width have to
            // remain beside it.
            QFont bold = dialog->font();
            bold.setBold(true);
            titleRoom = dialog->width() - QFontMetrics(bold).horizontalAdvance(dialog->windowTitle());
            defaults = dialog->WarnUnbound()->isChecked() && dialog->CheckStates()->isChecked();
            // With this box off, the expected report has no section about states.
            dialog->CheckStates()->setChecked(false);  // no analyzer here
            return int(QDialog::Accepted);
        };
        Run(ECommandId::ConsistencyReport);
        QVERIFY(liveDuringDialog);
        QVERIFY(defaults);
        QVERIFY2(titleRoom >= 120, qPrintable(QString::number(titleRoom)));
        QVERIFY(m_app->Context().IsLiveRefresh());
        QVERIFY(View());  // the report window came up
        // The second node is the heading and the line under it names the first one. The mark "1"
        // indents that line, and '23' is the domain byte in hexadecimal. The bytes C2 B4 are an
        // acute accent in UTF-8.
        const std::vector<std::string> expected = {"earlier line",
                                                   "--- Start Test ---",
                                                   "Check Subnet/Node\xC2\xB4s ...",
                                                   "@Neuron: " + m_doc->Doc().GetNodeList().GetAt(1)->GetDisplayName(),
                                                   "1" + m_doc->Doc().GetNodeList().GetAt(0)->GetDisplayName() +
                                                       " has same Net/Node: 1/5 in Domain: '23'",
                                                   "Check Connections ...",
                                                   "--- End of Test ---"};
        // Compares the whole log, so an extra or missing line fails as well as a wrong one.
        QCOMPARE(Log().GetLines(), expected);

        m_chosen = m_env.Path("report.txt");
        QVERIFY(Enabled(ECommandId::PrintToTextfile));
        Run(ECommandId::PrintToTextfile);
        QFile f(m_chosen);
        // Opened without text mode, so the line ends are compared as the bytes in the file.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray saved = f.readAll();
        QCOMPARE(saved, QByteArray::fromStdString(Log().GetSavedText()));
        // In the file the mark "1" turns into ten spaces. substr(1) drops the mark, and the line
        // ends on both sides show that nothing else stands on that line.
        QVERIFY(saved.contains("\r\n          " + QByteArray::fromStdString(expected[4].substr(1)) + "\r\n"));

        // A file that cannot be written says so, naming it.
        QString message;
        // Keeps the text of a message box and accepts whatever opens, so the test goes on after
        // the error.
        m_script = [&message](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d))
                message = box->text();
            return int(QDialog::Accepted);
        };
        // The folder does not exist, so the file can't be created.
        m_chosen = m_env.Path("missing-folder/report.txt");
        Run(ECommandId::PrintToTextfile);
        // From here on dialogs are rejected again.
        m_script = nullptr;
        QVERIFY2(message.contains(m_chosen), qPrintable(message));

        QPrinter printer(QPrinter::HighResolution);
        printer.setResolution(300);
        // Output goes to a PDF file, so no printer is needed.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(qEnvironmentVariableIsSet("QUINTAR_PRINT_DIR")
                                      ? qEnvironmentVariable("QUINTAR_PRINT_DIR") + "/report.pdf"
                                      : m_env.Path("report.pdf"));
        if (qEnvironmentVariableIsSet("QUINTAR_PRINT_DIR")) {
            m_app->MainFrame()->resize(1000, 500);
            QApplication::processEvents();
            m_app->MainFrame()->grab().save(qEnvironmentVariable("QUINTAR_PRINT_DIR") + "/report.png");
        }
        // The seven lines of the report fit on one page; 300 more have to run over onto a second.
        QCOMPARE(View()->PrintPages(printer), 1);
        for (int i = 0; i < 300; ++i)
            Log().AddLine("2filler");
        QVERIFY(View()->PrintPages(printer) >= 2);

        QVERIFY(Enabled(ECommandId::ClearReport));
        Run(ECommandId::ClearReport);
        QVERIFY(Log().IsEmpty());
        // Both commands depend on the log having lines, so clearing it disables them.
        QVERIFY(!Enabled(ECommandId::ClearReport));
        QVERIFY(!Enabled(ECommandId::PrintToTextfile));
    }

    void cancelRunsNothing()
    {
        // The command is disabled without nodes, and an empty log would then say nothing about
        // cancelling.
        AddNode(m_doc->Doc().GetNodeList(), 1, 1, 5, 0x23);
        Run(ECommandId::ConsistencyReport);  // the script rejects the dialog
        QVERIFY(Log().IsEmpty());
    }
};

QTEST_MAIN(TestReport)
#include "test_gui_report.moc"
