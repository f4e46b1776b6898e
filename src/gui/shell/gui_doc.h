#pragma once
// A capture document as the shell holds it: the core document, its child frames and
// what the shell remembers about it.

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class CMyChildWnd;

class CGuiDoc : public QObject {
    Q_OBJECT
public:
    explicit CGuiDoc(CAppContext& context, QObject* parent = nullptr);
    ~CGuiDoc() override;

    CKuvDoc& Doc() { return *m_doc; }
    const CKuvDoc& Doc() const { return *m_doc; }

    QString Title() const { return QString::fromStdString(m_doc->GetTitle()); }
    QString PathName() const { return m_pathName; }
    void SetPathName(const QString& path);

    // The frames showing this document, oldest first.
    QList<CMyChildWnd*> Frames() const;
    void AddFrame(CMyChildWnd* frame);
    void RemoveFrame(CMyChildWnd* frame);

    // The Options page shown last (not stored in the capture file).
    int m_optionsPage = 0;
    // The packet log failure the user was last told of.
    QString m_toldLogFailure;

signals:
    void titleChanged();

private:
    std::unique_ptr<CKuvDoc> m_doc;
    QString m_pathName;
    QList<QPointer<CMyChildWnd>> m_frames;
};
