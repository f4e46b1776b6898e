#include "gui/browser/browser_frame.h"

#include "gui/browser/ob_browser_view.h"
#include "gui/browser/properties_view.h"

CBrowserChildFrWnd::CBrowserChildFrWnd(CGuiDoc& doc, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), m_tree(new CObBrowserView(doc, this)),
      m_properties(new CPropertiesView(doc, this))
{
    setObjectName("CBrowserChildFrWnd");
    setChildrenCollapsible(false);
    m_tree->SetPropertiesView(m_properties);
}

void CBrowserChildFrWnd::showEvent(QShowEvent* event)
{
    QSplitter::showEvent(event);
    if (!m_sized && width() > 0) {
        m_sized = true;
        setSizes({width() / 3, width() - width() / 3});
    }
}
