#include "gui/print/print_support.h"

#include "gui/shell/kuv_app.h"

#include "core/base/output_file.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>
#include <memory>

QFont CourierFont(int cellHeight)
{
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setWeight(QFont::Normal);
    font.setPixelSize(std::max(1, cellHeight * 7 / 8));
    return font;
}

SPrintMetrics MeasureFont(QPainter& painter, const QFont& font)
{
    painter.setFont(font);
    const QFontMetrics m = painter.fontMetrics();
    SPrintMetrics s;
    s.lineHeight = std::max(1, m.height() + m.leading());
    s.charWidth = std::max(1, m.averageCharWidth());
    s.ascent = m.ascent();
    return s;
}

int ColumnTextX(int columnX, int lineEnd, int charWidth)
{
    return lineEnd > 0 ? std::max(columnX, lineEnd + charWidth) : columnX;
}

QString PageHeaderText(const QString& title, int page)
{
    return QString("%1    Page: %2").arg(title).arg(page);
}

void PrintPageHeader(QPainter& painter, const SPrintMetrics& metrics, const QString& title, int page)
{
    painter.setPen(Qt::black);
    painter.drawText(5, metrics.ascent, PageHeaderText(title, page));
}

int RowsPerPrintedPage(int printableHeight, int lineHeight, int rowHeight)
{
    if (rowHeight <= 0)
        return 1;
    return std::max(1, (printableHeight - 4 * lineHeight) / rowHeight);
}

PrintPageFn LinePrintPages(const QString& title, std::function<int()> lineCount, PrintLineFn drawLine,
                           ELastPage lastPage)
{
    auto linesPerPage = std::make_shared<int>(0);
    return [=](QPainter& painter, const QRect& printable, int page) {
        const SPrintMetrics m = MeasureFont(painter, CourierFont(44));
        if (*linesPerPage == 0)
            *linesPerPage = RowsPerPrintedPage(printable.height(), m.lineHeight, m.lineHeight);
        PrintPageHeader(painter, m, title, page);
        const int count = lineCount();
        const int first = (page - 1) * *linesPerPage;
        int y = 2 * m.lineHeight;
        for (int i = first; i < count && i < first + *linesPerPage; ++i) {
            drawLine(painter, i, y, m);
            y += m.lineHeight;
        }
        const int printed = page * *linesPerPage;
        return lastPage == ELastPage::HeaderPageAfterFull ? printed <= count : printed < count;
    };
}

int RunPrintJob(QPrinter& printer, const PrintPageFn& page)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    const QRect printable(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    int n = 0;
    for (;;) {
        ++n;
        painter.save();
        painter.setPen(Qt::black);
        const bool more = page(painter, printable, n);
        painter.restore();
        if (!more)
            break;
        printer.newPage();
    }
    painter.end();
    return n;
}

void PrintWithDialog(CKuvApp& app, QWidget* parent, const PrintPageFn& page, bool preview)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(300);
    if (preview) {
        QPrintPreviewDialog dialog(&printer, parent);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&page](QPrinter* p) { RunPrintJob(*p, page); });
        app.ExecDialog(dialog);
        return;
    }
    QPrintDialog dialog(&printer, parent);
    if (app.ExecDialog(dialog) != QDialog::Accepted)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunPrintJob(printer, page);
    QApplication::restoreOverrideCursor();
}

QString ChooseTextFile(CKuvApp& app, const QString& defaultName)
{
    QString path;
    if (app.m_chooseText)
        path = app.m_chooseText(defaultName);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += ".txt";
    return path;
}

void ExportTextFile(CKuvApp& app, const QString& defaultName, const std::function<std::string()>& text)
{
    const QString path = ChooseTextFile(app, defaultName);
    if (path.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WriteTextFile(app, path, text());
    QApplication::restoreOverrideCursor();
}

bool WriteTextFile(CKuvApp& app, const QString& path, const std::string& bytes)
{
    std::string error;
    if (output_file::WriteFile(path.toStdString(), bytes, error))
        return true;
    app.ShowMessage(QString::fromStdString(error));
    return false;
}

bool UpdatePrintCommand(ECommandId id, CCommandUI& ui, bool hasText)
{
    switch (id) {
    case ECommandId::PrintToTextfile: ui.enabled = hasText; return true;
    case ECommandId::FilePrint:
    case ECommandId::FilePrintPreview: ui.enabled = true; return true;
    default: return false;
    }
}

bool RunPrintCommand(ECommandId id, CKuvApp& app, QWidget* parent, const std::function<PrintPageFn()>& pages,
                     const QString& textFileName, const std::function<std::string()>& text)
{
    switch (id) {
    case ECommandId::PrintToTextfile:
        if (text)
            ExportTextFile(app, textFileName, text);
        return true;
    case ECommandId::FilePrint:
    case ECommandId::FilePrintPreview:
        PrintWithDialog(app, parent, pages(), id == ECommandId::FilePrintPreview);
        return true;
    default: return false;
    }
}
