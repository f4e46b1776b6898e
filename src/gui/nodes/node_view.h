#pragma once
// CNodeView: the node text view, one fixed-column line per node (upload state, Neuron
// ID, name, domain entries, self-documentation), with printing and text export; and the
// "Self-documentation" dialog of the current node.

#include "core/capture/kuv_doc.h"
#include "gui/print/print_support.h"
#include "gui/shell/command_target.h"
#include "gui/views/line_view.h"

#include <QDialog>
#include <QPointer>

class QPlainTextEdit;
class QPrinter;
class CGuiDoc;
class CKuvApp;
class CMainFrame;
class CNeuron;

class CNodeView : public CLineView, public CDocObserver, public CCommandTarget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 16;
    static constexpr int kExtentWidth = 1200;

    CNodeView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent = nullptr);
    ~CNodeView() override;

    // Draws the rows that meet clip (logical coordinates); the number of rows drawn.
    int DrawRows(QPainter& painter, const QRect& clip);

    void OnUpdate(CKuvDoc& doc, int hint, void* object) override;
    bool OnCommand(ECommandId id) override;
    bool OnUpdateCommand(ECommandId id, CCommandUI& ui) override;

protected:
    int LineCount() const override;
    void DrawLine(QPainter& painter, int index, int y, const SPrintMetrics& metrics, bool onScreen) override;
    PrintPageFn Pages() override;

private:
    QPointer<CGuiDoc> m_doc;
    CMainFrame& m_frame;
};

class CSelfDocDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelfDocDlg(const CNeuron& node, QWidget* parent = nullptr);
    QPlainTextEdit* TextBox() const { return m_text; }

private:
    QPlainTextEdit* m_text;
};

// Draws a node line's fields at their character columns.
void DrawNodeFields(QPainter& painter, const CNeuron& node, bool withUploadState, int y, int charWidth, int ascent);

// Document commands of the node windows: "&Self Documentation" (32834).
bool NodeDocumentUpdateCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id, CCommandUI& ui);
bool NodeDocumentCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id);
