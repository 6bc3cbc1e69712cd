#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>

#include "ui/Services.h"

class CDevInfo;

// A mapping asked for on the command line: `--map DEVICE=FILE`.
struct MappingRequest {
    QString device; // a device line ("Keyboard:1", "Logitech Dual Action:2") or "Keyboard"
    QString file;   // as given; made absolute against the working folder when used
};

// The settings key of a device's mapping file inside the group "Mappings":
// "Keyboard" for the keyboard; for a gamepad its model's GUID, its rank among
// the listed pads of that model (1, 2, ...) and its name, so that two pads of
// one model keep their own files: "Pad 03000000... 2 Logitech Dual Action".
QString MappingSettingsKey(const CDevInfo& dev, int rank);

// Whether `request` names the device `dev` listed as `line`: the line's text
// (without regard to case), or "Keyboard" for the keyboard.
bool MappingRequestNames(const MappingRequest& request, const CDevInfo& dev, const QString& line);

// The file name proposed when a device's mapping is saved for the first
// time: "keyboard.cfg" for the keyboard; for a gamepad its name in lower case
// with a '-' for each run of other characters than letters and digits, and
// its instance from the second on ("logitech-dual-action-2.cfg").
QString ProposedMappingName(const CDevInfo& dev);

// The mapping file of each listed device, remembered across runs in the
// user's settings (group "Mappings", next to "Settings"), as absolute paths.
// It knows the records by address; they must outlive it or be forgotten.
// GUI thread only. Nothing here shows a box.
class CMappingMemory {
public:
    // `openSettings` gives the settings the files are remembered in.
    explicit CMappingMemory(SettingsOpener openSettings);

    // Takes note of a listed record and works out its settings key. Returns
    // true when the record is new here or its key changed (a different pad in
    // the same record): its remembered file is then due to be loaded. A record
    // announced again under the same key keeps its live mapping: false.
    bool Track(const CDevInfo& dev);

    // The file remembered for a tracked record, from the settings; empty when none.
    QString RememberedFile(const CDevInfo& dev) const;

    // A Load or Save of `path` for `dev` succeeded: remembers the absolute
    // path in the settings. False when the settings cannot be written (the
    // file is still the device's for this run); `settingsFile` names them.
    bool Remember(const CDevInfo& dev, const QString& path, QString* settingsFile = nullptr);

    // The remembered `file` was loaded (`problem` empty) or could not be read
    // (`problem` says why): the record keeps it as its file, for its tooltip
    // and the check before closing. Writes nothing.
    void SetFile(const CDevInfo& dev, const QString& file, const QString& problem = QString());

    // The device's file for this run (loaded, saved, or remembered but not
    // readable); empty when it has none.
    QString FileOf(const CDevInfo& dev) const;
    // The folder of the mapping file loaded or saved last in this run (of any
    // device's file when none was yet); empty when no device has a file.
    QString LastFolder() const;

    // The tooltip of a device line: the file in use, the file that could not
    // be read and why, or that there is none.
    QString ToolTip(const CDevInfo& dev) const;

    // Why closing now would lose the live mapping of `dev`, or nothing: it
    // differs from its file (or the file cannot be read any more), or the
    // device has messages but no file.
    std::optional<QString> UnsavedReason(const CDevInfo& dev) const;

private:
    struct Entry {
        QString key;
        QString file;    // the device's file: loaded, saved, or the one that failed
        QString problem; // why `file` could not be read; empty when it was
        int instance = 0;
        std::string guid;
        bool pad = false;
    };
    const Entry* Find(const CDevInfo& dev) const;

    SettingsOpener m_openSettings;
    std::map<const CDevInfo*, Entry> m_entries;
    QString m_lastFile; // the file loaded or saved last
};
