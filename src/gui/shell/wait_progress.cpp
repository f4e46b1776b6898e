#include "gui/shell/wait_progress.h"

#include <QApplication>
#include <QProgressDialog>

CWaitProgress::CWaitProgress(QWidget* parent, bool withDialog) : m_parent(parent), m_withDialog(withDialog) {}

CWaitProgress::~CWaitProgress()
{
    if (m_dialog)
        delete m_dialog.data();
    if (m_cursor)
        QApplication::restoreOverrideCursor();
}

bool CWaitProgress::operator()(size_t done, size_t total)
{
    if (total <= kWaitThreshold)
        return true;
    if (!m_cursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursor = true;
    }
    if (m_withDialog) {
        if (!m_dialog) {
            m_dialog = new QProgressDialog("Getting packets from the analyzer...", "Cancel", 0, static_cast<int>(total),
                                           m_parent);
            m_dialog->setObjectName("fetchProgress");
            m_dialog->setWindowTitle("Get Packets");
            m_dialog->setWindowModality(Qt::WindowModal);
            m_dialog->setMinimumDuration(300);
            m_dialog->setAutoClose(false);
            m_dialog->setAutoReset(false);
        }
        m_dialog->setMaximum(static_cast<int>(total));
        m_dialog->setValue(static_cast<int>(done));
        m_dialog->setLabelText(QString("Getting packets from the analyzer: %1 of %2").arg(done).arg(total));
        if (m_dialog->wasCanceled())
            m_cancelled = true;
    }
    return !m_cancelled;
}
