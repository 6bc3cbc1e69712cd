#pragma once

#include <QString>

// The document of the window. It holds no data: the mappings live in the
// device records and go to disk through their configuration files. New and
// Open only renew it; Save writes an empty file.
class CTolvixDoc {
public:
    // A fresh, untitled document.
    void OnNewDocument();
    // Takes `path` as the document's name; nothing is read from it.
    void OnOpenDocument(const QString& path);
    // Writes the document (nothing) to `path`, replacing the file. False when
    // the file cannot be written. On success `path` becomes the save target.
    bool OnSaveDocument(const QString& path);

    // The file last opened, or empty.
    const QString& OpenedPath() const { return m_strOpened; }
    // Where Save writes without asking; empty until a file was chosen for
    // saving. An opened file never becomes the target: saving the empty
    // document over it would wipe the file.
    const QString& SavePath() const { return m_strSavePath; }

private:
    QString m_strOpened;
    QString m_strSavePath;
};
