/*
 * Save writes an empty file through QSaveFile, except over a file that starts with the gamepad
 * configuration header; New and Open only clear the save target.
 */
#include "ui/TolvixDoc.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>

#include "model/ConfigFormat.h"

const char* const CTolvixDoc::MAPPING_REFUSED_TEXT =
    "This file holds a button mapping: Ctrl+S would empty it. To save a mapping, select its device and use "
    "Save... under the device list.";

void CTolvixDoc::OnNewDocument()
{
    m_strSavePath.clear();
}

void CTolvixDoc::OnOpenDocument(const QString& /*path*/)
{
    m_strSavePath.clear();
}

bool CTolvixDoc::HoldsMapping(const QString& path)
{
    // Both mapping formats begin with the gamepad file's header ("ZUMI-KB" too).
    const std::size_t size = std::strlen(PAD_CONFIG_HEADER);
    QFile file(path);
    // A missing or unreadable file counts as no mapping, so Save goes on and tries to write it.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than the header returns fewer bytes, so the comparison fails.
    const QByteArray start = file.read(static_cast<qint64>(size));
    return start == QByteArray(PAD_CONFIG_HEADER, static_cast<int>(size));
}

CTolvixDoc::SaveResult CTolvixDoc::OnSaveDocument(const QString& path)
{
    if (HoldsMapping(path))
        return SaveResult::RefusedMapping;
    QSaveFile file(path);
    // Committing without writing replaces the file with an empty one. A failure at either step
    // leaves both the file and the save target unchanged.
    if (!file.open(QIODevice::WriteOnly) || !file.commit())
        return SaveResult::Failed;
    m_strSavePath = path;
    return SaveResult::Saved;
}
