/*
 * Keeps a core document together with weak pointers to its child frames; a new path retitles the
 * core document before titleChanged goes out.
 */
#include "gui/shell/gui_doc.h"

#include "gui/shell/child_frame.h"

#include <QFileInfo>

CGuiDoc::CGuiDoc(CAppContext& context, QObject* parent) : QObject(parent), m_doc(std::make_unique<CKuvDoc>(context)) {}

CGuiDoc::~CGuiDoc() = default;

void CGuiDoc::SetPathName(const QString& path)
{
    m_pathName = path;
    m_doc->SetTitle(path.isEmpty() ? std::string("Untitled") : QFileInfo(path).fileName().toStdString());
    emit titleChanged();
}

QList<CMyChildWnd*> CGuiDoc::Frames() const
{
    QList<CMyChildWnd*> frames;
    for (const auto& f : m_frames) {
        // A frame deleted without RemoveFrame leaves a null QPointer, which is skipped here.
        if (f)
            frames.append(f.data());
    }
    return frames;
}

void CGuiDoc::AddFrame(CMyChildWnd* frame)
{
    m_frames.append(frame);
}

void CGuiDoc::RemoveFrame(CMyChildWnd* frame)
{
    m_frames.removeAll(frame);
}
