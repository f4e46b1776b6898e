#pragma once
// CObBrowserView: the tree of the object browser. Items are filled when they are first
// opened; the current item's object is shown in the properties view (hint 501).

#include "core/browser/browser_object.h"
#include "core/capture/kuv_doc.h"
#include "core/traffic_check/traffic_check.h"
#include "gui/filters/filter_dlg_util.h"

#include <QPointer>
#include <QTreeWidget>
#include <memory>

class CGuiDoc;
class CMainFrame;
class CPropertiesView;
class QMenu;

class CObBrowserView : public QTreeWidget, public CDocObserver {
    Q_OBJECT
public:
    explicit CObBrowserView(CGuiDoc& doc, QWidget* parent = nullptr);
    ~CObBrowserView() override;

    void SetPropertiesView(CPropertiesView* view) { m_properties = view; }

    static browser::BrowserObject* ObjectOf(const QTreeWidgetItem* item);
    // The icon of an image index of the browser's image list.
    static QIcon Image(int normal, int selected);

    // Opening an item: its children on first use, then it becomes current.
    void Expand(QTreeWidgetItem* item);
    void MakeCurrent(QTreeWidgetItem* item);
    QTreeWidgetItem* CurrentItem() const { return ItemExists(m_current) ? m_current : nullptr; }
    // Every item showing an object equivalent to object, in mode 1 to 3.
    void Refresh(const browser::BrowserObject* object, int mode);
    void RebuildItem(QTreeWidgetItem* item);

    // The context menu of an item (caller owns it); selects the item.
    QMenu* BuildContextMenu(QTreeWidgetItem* item);
    // Runs a browser command on the selected item.
    void RunCommand(ECommandId id);
    bool IsCommandEnabled(ECommandId id) const;

    // CDocObserver: hints 504 and 505.
    void OnUpdate(CKuvDoc& doc, int hint, void* object) override;

    // Runs the filter dialogs and questions; tests script the answers.
    FilterExec m_exec;

    // Whether a viewport position lies on the item's icon or label, or on its expand button.
    bool IsOnIconOrLabel(const QTreeWidgetItem* item, const QPoint& pos) const;
    bool IsOnExpandButton(const QTreeWidgetItem* item, const QPoint& pos) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QTreeWidgetItem* Insert(QTreeWidgetItem* parent, browser::BrowserObject* object);
    void InsertChildren(QTreeWidgetItem* item);
    void SetImages(QTreeWidgetItem* item);
    bool ItemExists(const QTreeWidgetItem* item) const;
    void RefreshUnder(QTreeWidgetItem* item, const browser::BrowserObject* object, int mode);
    void DoFilterCommand(ECommandId id, browser::BrowserObject& object);

    QPointer<CGuiDoc> m_doc;
    browser::SBrowserContext m_context;
    std::unique_ptr<browser::BrowserObject> m_nodes;
    std::unique_ptr<browser::BrowserObject> m_domains;
    std::unique_ptr<browser::BrowserObject> m_filters;
    QTreeWidgetItem* m_current = nullptr;
    bool m_pressIgnored = false;
    QPointer<CPropertiesView> m_properties;
    // The traffic check behind the properties, and the packets it read.
    std::unique_ptr<STrafficReport> m_traffic;
    size_t m_trafficPackets = 0;
    int32_t m_trafficLast = 0;
};
