#include "ui/TolvixDoc.h"

#include <QSaveFile>

void CTolvixDoc::OnNewDocument()
{
    m_strOpened.clear();
    m_strSavePath.clear();
}

void CTolvixDoc::OnOpenDocument(const QString& path)
{
    m_strOpened = path;
    m_strSavePath.clear();
}

bool CTolvixDoc::OnSaveDocument(const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.commit())
        return false;
    m_strSavePath = path;
    return true;
}
