#pragma once
// The MDI child frame of a document window; its title is "<window name> - <document>".

#include "gui/shell/doc_template.h"

#include <QMdiSubWindow>
#include <QPointer>

class CGuiDoc;

class CMyChildWnd : public QMdiSubWindow {
    Q_OBJECT
public:
    CMyChildWnd(CGuiDoc* doc, EWindowKind kind, const QString& windowName, QWidget* parent = nullptr);
    ~CMyChildWnd() override;

    CGuiDoc* Document() const { return m_doc; }
    EWindowKind Kind() const { return m_kind; }
    QString WindowName() const { return m_windowName; }

    void OnUpdateFrameTitle();

signals:
    // Asked before the frame closes; the handler may veto by setting accept false.
    void closing(CMyChildWnd* frame, bool& accept);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<CGuiDoc> m_doc;
    EWindowKind m_kind;
    QString m_windowName;
};
