#pragma once
// Feedback for a long fetch: the wait cursor for more than 100 packets and, when asked
// for, a progress dialog with Cancel.

#include <QPointer>
#include <QString>
#include <cstddef>

class QProgressDialog;
class QWidget;

class CWaitProgress {
public:
    static constexpr size_t kWaitThreshold = 100;

    // withDialog: show a progress dialog with Cancel once the fetch exceeds the threshold.
    CWaitProgress(QWidget* parent, bool withDialog);
    ~CWaitProgress();
    CWaitProgress(const CWaitProgress&) = delete;
    CWaitProgress& operator=(const CWaitProgress&) = delete;

    // The fetch's progress, told by the caller as it goes (the dialog paints from the
    // caller's event loop): false once the operator has cancelled.
    bool operator()(size_t done, size_t total);

    bool WasCancelled() const { return m_cancelled; }
    QProgressDialog* Dialog() const { return m_dialog; }

private:
    QWidget* m_parent;
    bool m_withDialog;
    bool m_cursor = false;
    bool m_cancelled = false;
    QPointer<QProgressDialog> m_dialog;
};
