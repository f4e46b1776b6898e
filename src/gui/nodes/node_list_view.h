#pragma once
// CNodeListView: the "Nodes" window, one row per node of the document's node list;
// sorting by column, Find / Find Next, the current node, the node context menu,
// printing and the "neurons.txt" export.

#include "core/capture/kuv_doc.h"
#include "gui/print/print_support.h"
#include "gui/shell/command_target.h"

#include <QPointer>
#include <QTreeWidget>
#include <vector>

class QPrinter;
class CGuiDoc;
class CMainFrame;
class CNeuron;

class CNodeListView : public QTreeWidget, public CDocObserver, public CCommandTarget {
    Q_OBJECT
public:
    CNodeListView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent = nullptr);
    ~CNodeListView() override;

    // The remembered sort column, shared by all node lists (-1: none).
    static int SortColumn();
    static void ResetSortColumn();
    // Sorts the rows by column c (a second click on the same column: descending).
    void SortByColumn(int column);
    // The nodes in the current row order.
    const std::vector<CNeuron*>& Rows() const { return m_rows; }
    CNeuron* NodeAt(int row) const;

    // The width a column starts at, never below its least width.
    static int MinimumColumnWidth(int column);

    QString SearchText() const { return m_searchText; }
    void SetSearchText(const QString& text) { m_searchText = text; }
    void FindNext();
    // The export text in the current row order (CR LF line ends).
    std::string ExportText() const;
    int PrintPages(QPrinter& printer);
    // Picks the node under a point of the viewport as the current node (none off the
    // rows); true when it hit a row.
    bool PickAt(const QPoint& viewportPos);
    // The "&NodeView" context menu (built from the frame's command actions).
    QMenu* ContextMenu();

    // CDocObserver
    void OnUpdate(CKuvDoc& doc, int hint, void* object) override;
    // CCommandTarget
    bool OnCommand(ECommandId id) override;
    bool OnUpdateCommand(ECommandId id, CCommandUI& ui) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Rebuild(bool fromDocument);
    // The rows in the order of the last column sort, if any.
    void SortRows();
    void SizeColumns();
    PrintPageFn Pages();

    QPointer<CGuiDoc> m_doc;
    CMainFrame& m_frame;
    std::vector<CNeuron*> m_rows;
    int m_sortColumn = -1;  // the column of the last sort; -1: list order
    bool m_sortDescending = false;
    QString m_searchText;
    int m_searchIndex = 0;
    QMenu* m_menu = nullptr;
};
