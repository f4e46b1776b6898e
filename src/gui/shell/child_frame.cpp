#include "gui/shell/child_frame.h"

#include "gui/shell/gui_doc.h"

#include <QCloseEvent>

CMyChildWnd::CMyChildWnd(CGuiDoc* doc, EWindowKind kind, const QString& windowName, QWidget* parent)
    : QMdiSubWindow(parent), m_doc(doc), m_kind(kind), m_windowName(windowName)
{
    setAttribute(Qt::WA_DeleteOnClose);
    if (doc) {
        doc->AddFrame(this);
        connect(doc, &CGuiDoc::titleChanged, this, &CMyChildWnd::OnUpdateFrameTitle);
    }
    OnUpdateFrameTitle();
}

CMyChildWnd::~CMyChildWnd()
{
    if (m_doc)
        m_doc->RemoveFrame(this);
}

void CMyChildWnd::OnUpdateFrameTitle()
{
    if (m_doc)
        setWindowTitle(QString("%1 - %2").arg(m_windowName, m_doc->Title()));
    else
        setWindowTitle(m_windowName);
}

void CMyChildWnd::closeEvent(QCloseEvent* event)
{
    bool accept = true;
    emit closing(this, accept);
    if (accept) {
        if (m_doc)
            m_doc->RemoveFrame(this);
        QMdiSubWindow::closeEvent(event);
    } else
        event->ignore();
}
