/*
 * Keeps one entry per listed device record, found by the record's address, holding its settings
 * key, its file for this run and why that file could not be read. Track works out the key,
 * Remember writes the absolute path under the "Mappings" group and syncs it, SetFile records a
 * file in memory only, and RememberedFile reads the stored path back by key. Remember and SetFile
 * track an unknown record first, so an entry always has a key before it is used.
 */
#include "ui/MappingMemory.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cstring>
#include <utility>

#include "model/DevInfo.h"
#include "ui/ConfigFileUi.h"

namespace {

const QString GROUP = QStringLiteral("Mappings");
const QString KEYBOARD = QStringLiteral("Keyboard");

QString SettingsPath(const QString& key)
{
    return GROUP + QLatin1Char('/') + key;
}

// The table that a device's file holds.
bool SameTable(const CDevInfo& a, const CDevInfo& b)
{
    // Keyboards are compared by their key table only, every other type by its pad table, byte for
    // byte over the whole array.
    if (a.m_nType == DEVTYPE_KEYBOARD)
        return std::memcmp(a.m_keyMsg, b.m_keyMsg, sizeof a.m_keyMsg) == 0;
    return std::memcmp(a.m_padMsg, b.m_padMsg, sizeof a.m_padMsg) == 0;
}

bool HasMessages(const CDevInfo& dev)
{
    if (dev.m_nType == DEVTYPE_KEYBOARD)
        return std::any_of(std::begin(dev.m_keyMsg), std::end(dev.m_keyMsg),
                           [](std::uint8_t m) { return m != 0; });
    return std::any_of(std::begin(dev.m_padMsg), std::end(dev.m_padMsg),
                       [](std::uint8_t m) { return m != 0; });
}

} // namespace

CMappingMemory::CMappingMemory(SettingsOpener openSettings) : m_openSettings(std::move(openSettings)) {}

QString MappingSettingsKey(const CDevInfo& dev, int rank)
{
    if (dev.m_nType == DEVTYPE_KEYBOARD)
        return KEYBOARD;
    // A slash would open a sub-group, a backslash is the settings file's escape.
    QString name = QString::fromStdString(dev.m_strName);
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // An empty GUID becomes "-" so that the key keeps a field before the rank, as in "Pad - 1
    // name".
    const QString guid = dev.m_strGuid.empty() ? QStringLiteral("-") : QString::fromStdString(dev.m_strGuid);
    return QStringLiteral("Pad %1 %2 %3").arg(guid).arg(rank).arg(name);
}

QString ProposedMappingName(const CDevInfo& dev)
{
    if (dev.m_nType == DEVTYPE_KEYBOARD)
        return QStringLiteral("keyboard.cfg");
    QString name;
    // Leading runs of other characters add nothing because the name is still empty, and later runs
    // add one '-' each: "  Dual  Action!" gives "dual-action-" and then "dual-action" after the
    // trailing chop.
    for (const QChar c : QString::fromStdString(dev.m_strName).toLower()) {
        if (c.isLetterOrNumber())
            name += c;
        else if (!name.isEmpty() && !name.endsWith(QLatin1Char('-')))
            name += QLatin1Char('-');
    }
    while (name.endsWith(QLatin1Char('-')))
        name.chop(1);
    // A name with no letters or digits falls back to "gamepad", so the result is never just
    // ".cfg".
    if (name.isEmpty())
        name = QStringLiteral("gamepad");
    if (dev.m_nInstance > 1)
        name += QStringLiteral("-%1").arg(dev.m_nInstance);
    return name + QStringLiteral(".cfg");
}

bool MappingRequestNames(const MappingRequest& request, const CDevInfo& dev, const QString& line)
{
    if (request.device.compare(line, Qt::CaseInsensitive) == 0)
        return true;
    // Any other request text must match the whole line, so "keyboard" alone names only a keyboard
    // record.
    return dev.m_nType == DEVTYPE_KEYBOARD && request.device.compare(KEYBOARD, Qt::CaseInsensitive) == 0;
}

const CMappingMemory::Entry* CMappingMemory::Find(const CDevInfo& dev) const
{
    const auto it = m_entries.find(&dev);
    return it == m_entries.end() ? nullptr : &it->second;
}

bool CMappingMemory::Track(const CDevInfo& dev)
{
    const bool pad = dev.m_nType != DEVTYPE_KEYBOARD;
    // The rank counts the other listed pads of this model that come first.
    int rank = 1;
    // Only entries already tracked count. With pads of one GUID at instances 1, 2 and 3 all
    // tracked, the third gets rank 3. For a keyboard `pad` is false and the rank stays 1.
    for (const auto& [record, entry] : m_entries)
        if (record != &dev && pad && entry.pad && entry.guid == dev.m_strGuid &&
            entry.instance < dev.m_nInstance)
            ++rank;
    const QString key = MappingSettingsKey(dev, rank);

    // A new record gets a default entry whose empty key never equals a built key, so it is always
    // due; a reset entry also drops its file and problem.
    Entry& entry = m_entries[&dev];
    const bool due = entry.key != key;
    if (due)
        entry = Entry{key, QString(), QString(), dev.m_nInstance, dev.m_strGuid, pad};
    return due;
}

QString CMappingMemory::RememberedFile(const CDevInfo& dev) const
{
    const Entry* entry = Find(dev);
    if (entry == nullptr)
        return QString();
    // Each call opens the settings afresh, so a path written since is seen.
    return m_openSettings()->value(SettingsPath(entry->key)).toString();
}

bool CMappingMemory::Remember(const CDevInfo& dev, const QString& path, QString* settingsFile)
{
    if (Find(dev) == nullptr)
        Track(dev);
    Entry& entry = m_entries[&dev];
    entry.file = QFileInfo(path).absoluteFilePath();
    entry.problem.clear();
    m_lastFile = entry.file;
    const std::unique_ptr<QSettings> settings = m_openSettings();
    settings->setValue(SettingsPath(entry.key), entry.file);
    // The sync comes before the status check, so a write that failed shows up in the status.
    settings->sync();
    if (settingsFile != nullptr)
        *settingsFile = settings->fileName();
    return settings->status() == QSettings::NoError;
}

void CMappingMemory::SetFile(const CDevInfo& dev, const QString& file, const QString& problem)
{
    if (Find(dev) == nullptr)
        Track(dev);
    Entry& entry = m_entries[&dev];
    entry.file = file;
    entry.problem = problem;
    // A file that failed to read, or an empty one, leaves the last folder where it was.
    if (problem.isEmpty() && !file.isEmpty())
        m_lastFile = file;
}

QString CMappingMemory::FileOf(const CDevInfo& dev) const
{
    const Entry* entry = Find(dev);
    return entry ? entry->file : QString();
}

QString CMappingMemory::LastFolder() const
{
    QString file = m_lastFile;
    // The fallback takes the first entry with a file in address order, which may be a file that
    // could not be read.
    for (auto it = m_entries.begin(); file.isEmpty() && it != m_entries.end(); ++it)
        file = it->second.file;
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

QString CMappingMemory::ToolTip(const CDevInfo& dev) const
{
    const Entry* entry = Find(dev);
    if (entry == nullptr || entry->file.isEmpty())
        return QStringLiteral("No mapping file: Load... or Save... gives it one");
    if (!entry->problem.isEmpty())
        return QStringLiteral("Could not read %1: %2. The device started empty.")
            .arg(entry->file, entry->problem);
    return QStringLiteral("Mapping file: %1").arg(entry->file);
}

std::optional<QString> CMappingMemory::UnsavedReason(const CDevInfo& dev) const
{
    const Entry* entry = Find(dev);
    const QString file = entry ? entry->file : QString();
    if (file.isEmpty()) {
        if (HasMessages(dev))
            return QStringLiteral("it has no file");
        return std::nullopt;
    }
    // A fresh record of the same type takes the file's table, so the comparison sees only what the
    // file holds; a non-empty result from the load is its error.
    CDevInfo saved;
    saved.m_nType = dev.m_nType;
    if (!LoadConfigQuietly(saved, file).isEmpty()) {
        if (HasMessages(dev))
            return QStringLiteral("%1 cannot be read").arg(file);
        return std::nullopt;
    }
    if (SameTable(dev, saved))
        return std::nullopt;
    return QStringLiteral("it differs from %1").arg(file);
}
