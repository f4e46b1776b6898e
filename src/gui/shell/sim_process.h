#pragma once
// The simulator of the analyzer as a child process of this run, on a pseudo-terminal.

#include <QProcess>
#include <QString>
#include <QStringList>

class CSimProcess {
public:
    CSimProcess() = default;
    ~CSimProcess();
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    // $KUV_SIM, else kuv-sim next to the executable (build tree or install directory),
    // else on PATH;
    // empty when there is none.
    static QString FindExecutable();

    // Starts kuv-sim with the network file (empty: its demo network) and waits for the
    // pty path on its first line of output. False with the reason in error.
    // rate: the simulator's traffic scale (--rate).
    bool Start(const QString& networkFile, QString& error, int timeoutMs = 10000, int rate = 1);
    void Stop();

    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }
    QString PtyPath() const { return m_ptyPath; }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
    QString m_ptyPath;
};
