#pragma once

#include <QString>

// The document of the window. It holds no data: the mappings live in the
// device records and go to disk through their configuration files. New and
// Open only renew it; Save writes an empty file, but never over a mapping file.
class CTolvixDoc {
public:
    enum class SaveResult {
        Saved,
        Failed,         // the file cannot be written
        RefusedMapping, // the file holds a button mapping: nothing was written
    };

    // A fresh, untitled document.
    void OnNewDocument();
    // Opens `path` as the document: nothing is read from it, and it does
    // not become the save target.
    void OnOpenDocument(const QString& path);
    // Writes the document (nothing) to `path`, replacing the file. A file
    // that begins with a mapping header ("ZUMI") is left as it is: saving the
    // empty document would wipe the mapping. On success `path` becomes the
    // save target.
    SaveResult OnSaveDocument(const QString& path);

    // Whether the file at `path` begins with a mapping header ("ZUMI").
    static bool HoldsMapping(const QString& path);
    // The box shown when Save refuses a mapping file.
    static const char* const MAPPING_REFUSED_TEXT;

    // Where Save writes without asking; empty until a file was chosen for
    // saving. An opened file never becomes the target: saving the empty
    // document over it would wipe the file.
    const QString& SavePath() const { return m_strSavePath; }

private:
    QString m_strSavePath;
};
