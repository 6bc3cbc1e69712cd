// The main view's mapping files: loading each device's file when it is
// listed, the command line's --map, remembering Load and Save, and offering
// to save before the window closes (to the device's own file, or through a
// Save As prompt where it has none that may be written over).
#include "ui/TolvixView.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QStringList>
#include <QVariant>

#include <cstdio>
#include <utility>

#include "ZumiInfo.h"
#include "common/UserMessage.h"
#include "model/DevInfo.h"
#include "ui/ConfigFileUi.h"
#include "ui/LogFormat.h"

namespace {

QString LineOf(const CDevInfo& dev)
{
    return QString::fromStdString(FormatDeviceLine(dev));
}

QString RequestText(const MappingRequest& request)
{
    return QStringLiteral("--map %1=%2").arg(request.device, request.file);
}

void SayOnStderr(const QString& text)
{
    std::fprintf(stderr, "zumi: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Whether `path` may be written over without asking: nothing is there, or a
// mapping of the device's own kind, as it was when it was loaded or saved.
bool HoldsMappingOrNothing(const CDevInfo& dev, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    CDevInfo onDisk;
    onDisk.m_nType = dev.m_nType;
    return info.isFile() && LoadConfigQuietly(onDisk, path).isEmpty();
}

} // namespace

void CTolvixView::SetCommandLineMappings(std::vector<MappingRequest> requests)
{
    m_mapRequests = std::move(requests);
}

QListWidgetItem* CTolvixView::ItemOf(const CDevInfo* pDevInfo) const
{
    const int row = DeviceRow(pDevInfo);
    return row < 0 ? nullptr : m_listDevices->item(row);
}

void CTolvixView::ShowMappingToolTip(const CDevInfo* pDevInfo)
{
    if (QListWidgetItem* item = ItemOf(pDevInfo))
        item->setToolTip(m_mappings.ToolTip(*pDevInfo));
}

void CTolvixView::LoadMappingOnArrival(CDevInfo* pDevInfo)
{
    if (!m_mappings.Track(*pDevInfo)) {
        ShowMappingToolTip(pDevInfo);
        return;
    }
    const QString line = LineOf(*pDevInfo);

    // The command line's files come first; one that fails changes nothing.
    bool loaded = false;
    for (auto it = m_mapRequests.begin(); it != m_mapRequests.end();) {
        if (!MappingRequestNames(*it, *pDevInfo, line)) {
            ++it;
            continue;
        }
        const QString file = QFileInfo(it->file).absoluteFilePath();
        const QString problem = LoadConfigQuietly(*pDevInfo, file);
        if (problem.isEmpty()) {
            MappingFileUsed(pDevInfo, file);
            loaded = true;
        } else {
            SayOnStderr(
                QStringLiteral("%1: cannot read %2 for %3: %4").arg(RequestText(*it), file, line, problem));
        }
        it = m_mapRequests.erase(it);
    }
    if (loaded)
        return;

    const QString file = m_mappings.RememberedFile(*pDevInfo);
    if (!file.isEmpty()) {
        const QString problem = LoadConfigQuietly(*pDevInfo, file);
        m_mappings.SetFile(*pDevInfo, file, problem);
        if (!problem.isEmpty())
            emit statusMessage(
                QStringLiteral("Could not read %1 for %2: %3. It starts empty.").arg(file, line, problem));
    }
    ShowMappingToolTip(pDevInfo);
}

void CTolvixView::ReportUnmatchedMappings()
{
    if (m_mapRequests.empty())
        return;
    QStringList lines;
    for (int row = 0; row < m_listDevices->count(); ++row)
        lines << m_listDevices->item(row)->text();
    const QString known = lines.isEmpty() ? QStringLiteral("none") : lines.join(QStringLiteral(", "));
    for (const MappingRequest& request : m_mapRequests)
        SayOnStderr(QStringLiteral("%1: no device \"%2\" (the devices are: %3)")
                        .arg(RequestText(request), request.device, known));
    m_mapRequests.clear();
}

void CTolvixView::MappingFileUsed(CDevInfo* pDevInfo, const QString& path)
{
    if (pDevInfo == nullptr || path.isEmpty())
        return;
    QString settingsFile;
    if (!m_mappings.Remember(*pDevInfo, path, &settingsFile))
        emit statusMessage(QStringLiteral("Unable to save the settings to %1: the mapping file of %2 is not "
                                          "remembered for next time.")
                               .arg(settingsFile, LineOf(*pDevInfo)));
    ShowMappingToolTip(pDevInfo);
}

bool CTolvixView::SaveMappingsBeforeClose(bool mayAsk)
{
    for (int row = 0; row < m_listDevices->count(); ++row) {
        CDevInfo* pDevInfo = DeviceAt(row);
        if (pDevInfo == nullptr)
            continue;
        const std::optional<QString> unsaved = m_mappings.UnsavedReason(*pDevInfo);
        if (!unsaved)
            continue;
        const QString line = LineOf(*pDevInfo);
        if (!mayAsk) {
            SayOnStderr(QStringLiteral("the mapping of %1 was not saved: %2").arg(line, *unsaved));
            continue;
        }
        // The question names the file that Save writes.
        const QString file = m_mappings.FileOf(*pDevInfo);
        const QString question =
            file.isEmpty()
                ? QStringLiteral("Save the mapping of %1 (not saved to a file yet)?").arg(line)
                : QStringLiteral("Save the mapping of %1 to %2?").arg(line, QFileInfo(file).fileName());
        switch (AskSaveDiscardCancel(question.toStdString(), ZUMI_APP_NAME)) {
        case SaveChoice::Save:
            // No file chosen, or it could not be written (the box said so): stay open.
            if (!SaveBeforeClose(pDevInfo, file))
                return false;
            break;
        case SaveChoice::Discard:
            break;
        case SaveChoice::Cancel:
            return false;
        }
    }
    return true;
}

bool CTolvixView::SaveBeforeClose(CDevInfo* pDevInfo, const QString& file)
{
    QString path = file;
    if (path.isEmpty() || !HoldsMappingOrNothing(*pDevInfo, path)) {
        // Save As: a new file in the folder of the last mapping, named for the
        // device, or the file that holds something else now, which the prompt
        // asks about before replacing it.
        QString proposed = path;
        if (proposed.isEmpty()) {
            const QString folder = m_mappings.LastFolder();
            proposed = folder.isEmpty() ? ProposedMappingName(*pDevInfo)
                                        : QDir(folder).filePath(ProposedMappingName(*pDevInfo));
        }
        path = m_services.promptFile(this, FilePromptKind::Save, QStringLiteral("*.cfg"), proposed);
        if (path.isEmpty())
            return false;
    }
    if (!SaveConfigTelling(*pDevInfo, path))
        return false;
    MappingFileUsed(pDevInfo, path);
    return true;
}
