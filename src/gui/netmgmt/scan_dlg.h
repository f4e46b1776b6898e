#pragma once
// Dialog 107 "Scan and Upload Network": the options, the status line and the 50 ms timer
// that runs one scan step per tick (CScanRun holds the state). With the link thread the
// step runs there while the dialog keeps ticking; pausing and closing answer at once and
// take effect when the step has ended.

#include "core/capture/scan_run.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class CKuvDoc;
class CLinkJobs;

class CScanDlg : public QDialog {
    Q_OBJECT
public:
    explicit CScanDlg(CKuvDoc& doc, QWidget* parent = nullptr, CLinkJobs* jobs = nullptr);
    ~CScanDlg() override;

    // Shows the framework's validation message (default: a warning box).
    std::function<void(const QString&)> m_showMessage;

    QCheckBox* UnknownOnlyCheck() const { return m_unknownOnly; }
    QCheckBox* UploadOnlyCheck() const { return m_uploadOnly; }
    QLineEdit* SubnetEdit() const { return m_subnet; }
    QLineEdit* StatusEdit() const { return m_status; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QPushButton* ScanButton() const { return m_scan; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* OkButton() const { return m_ok; }
    CScanRun& Run() { return m_run; }
    // Every status text shown, in order.
    const QStringList& StatusHistory() const { return m_history; }
    // The longest time one timer tick kept the interface busy.
    qint64 LongestTickMs() const { return m_longestTickMs; }
    // A step is under way on the link thread.
    bool IsStepRunning() const { return m_inTick; }

    void OnScanUpload();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnTick();
    // Takes the step's work back and shows the state.
    void EndStep(CScanStepWork& work);
    void ShowState();
    void ShowStatus(const QString& status);
    void SetWaitCursor(bool on);

    CScanRun m_run;
    QCheckBox* m_unknownOnly;
    QCheckBox* m_uploadOnly;
    QLineEdit* m_subnet;
    QLineEdit* m_status;
    QProgressBar* m_progress;
    QPushButton* m_scan;
    QPushButton* m_cancel;
    QPushButton* m_ok;
    QTimer* m_timer;
    QStringList m_history;
    bool m_waitCursor = false;
    bool m_inTick = false;
    CLinkJobs* m_jobs = nullptr;
    bool m_pauseAsked = false;   // Scan/Upload while a step ran
    bool m_rejectAsked = false;  // Cancel or the close box while a step ran
    qint64 m_longestTickMs = 0;
};
