#pragma once
// Shared printing and text-file helpers of the views: the "Courier New" fonts, the page
// header, rows per page, the page loop of a print job (printer, preview, PDF) and the
// save dialog of the text exports.

#include "gui/shell/command_target.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <string>

class QPainter;
class QPrinter;
class QWidget;
class CKuvApp;

// "Courier New" with a cell height in device pixels of the device it is used on.
QFont CourierFont(int cellHeight);

struct SPrintMetrics {
    int lineHeight = 16;  // text height plus external leading
    int charWidth = 8;    // average character width
    int ascent = 12;
};
// The x of a text placed at columnX on a line whose texts so far end at lineEnd: a text
// that would touch or overlap the one before it starts one character width after it.
int ColumnTextX(int columnX, int lineEnd, int charWidth);

// Metrics of the font on the painter's device (the font is selected into the painter).
SPrintMetrics MeasureFont(QPainter& painter, const QFont& font);

// Draws "<title>    Page: <n>" at (5, 0); the first row then starts at 2 line heights.
void PrintPageHeader(QPainter& painter, const SPrintMetrics& metrics, const QString& title, int page);
QString PageHeaderText(const QString& title, int page);

// (printable height - 4 line heights) / row height, at least 1 so that a page too small
// for one row still makes progress.
int RowsPerPrintedPage(int printableHeight, int lineHeight, int rowHeight);

// One page of a job: draws page `page` (from 1) into the printable rectangle; returns
// true when another page follows.
using PrintPageFn = std::function<bool(QPainter& painter, const QRect& printable, int page)>;

// Draws line `index` of a printout with its top at y, in the printer font's metrics.
using PrintLineFn = std::function<void(QPainter& painter, int index, int y, const SPrintMetrics& metrics)>;
// How a printout of lines ends when its last page is full: there, or with one more page
// that has the header only.
enum class ELastPage { EndsWhenFull, HeaderPageAfterFull };
// The pages of a printout of lineCount() lines in the 44-pixel Courier font: the page
// header with title, then as many lines as a page holds.
PrintPageFn LinePrintPages(const QString& title, std::function<int()> lineCount, PrintLineFn drawLine,
                           ELastPage lastPage);
// Runs the pages on the printer; the number of pages printed (0 when the painter could
// not start). The pages are drawn in black on white.
int RunPrintJob(QPrinter& printer, const PrintPageFn& page);

// The Print (preview false) and Print Preview commands of a view: the print dialog or
// the preview window through the application's dialog runner.
void PrintWithDialog(CKuvApp& app, QWidget* parent, const PrintPageFn& page, bool preview);

// Standard save dialog for the text exports: default extension "txt", overwrite prompt.
// Empty when cancelled. Goes through the application's file chooser (tests script it).
QString ChooseTextFile(CKuvApp& app, const QString& defaultName);
// Writes the bytes as every output is written (core base/output_file.h); false when the
// file cannot be written, after a message that names the file and the reason.
bool WriteTextFile(CKuvApp& app, const QString& path, const std::string& bytes);
// The "Print to Textfile" command of a view: asks for the file (defaultName offered) and
// writes text() to it under the wait cursor; nothing when the dialog is cancelled.
void ExportTextFile(CKuvApp& app, const QString& defaultName, const std::function<std::string()>& text);

// The print commands a printing view shares. Print and Print Preview are enabled always,
// Print to Textfile when hasText; false for any other command.
bool UpdatePrintCommand(ECommandId id, CCommandUI& ui, bool hasText);
// Print and Print Preview of pages(), Print to Textfile of text() (textFileName offered;
// nothing without text); false for any other command.
bool RunPrintCommand(ECommandId id, CKuvApp& app, QWidget* parent, const std::function<PrintPageFn()>& pages,
                     const QString& textFileName, const std::function<std::string()>& text);
