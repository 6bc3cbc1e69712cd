#pragma once

#include <string>

// A private temporary folder (mode 0700, under $TMPDIR or /tmp) for what a
// helper program writes, such as the compiler's output. The destructor
// removes it with the files in it (one level: the folder holds no folders).
// One thread at a time.
class CTempDir {
public:
    CTempDir() = default;
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // Makes the folder, named after `stem`; false with the errno in
    // LastError() when it cannot.
    bool Create(const std::string& stem);
    // The folder's path, "" before Create succeeded.
    const std::string& Path() const { return m_path; }
    int LastError() const { return m_nLastError; }

private:
    std::string m_path;
    int m_nLastError = 0;
};
