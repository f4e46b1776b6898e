#pragma once
// CPropertiesView: the right pane of the object browser, the (property, value) rows of
// the object the tree made current.

#include "core/capture/kuv_doc.h"

#include <QPointer>
#include <QTreeWidget>

class CGuiDoc;

namespace browser {
class BrowserObject;
}

class CPropertiesView : public QTreeWidget, public CDocObserver {
    Q_OBJECT
public:
    explicit CPropertiesView(CGuiDoc& doc, QWidget* parent = nullptr);
    ~CPropertiesView() override;

    // Rebuilds the rows for object (none: empty list).
    void ShowObject(const browser::BrowserObject* object);

    // CDocObserver: hint 501 only.
    void OnUpdate(CKuvDoc& doc, int hint, void* object) override;

private:
    QPointer<CGuiDoc> m_doc;
};
