/*
 * Shows one QFileDialog set up for the kind of file asked for, and returns the path picked or an
 * empty string on cancel. The dialog is set up in steps: the kind sets the mode and, for
 * downloads, the name filters; a default suffix then sets its own filters; a proposed file sets
 * the starting folder and name.
 */
#include "ui/FilePrompt.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

namespace {

// "*.cfg", ".cfg" and "cfg" all mean the suffix "cfg".
QString BareSuffix(QString suffix)
{
    suffix = suffix.trimmed();
    if (suffix.startsWith(QLatin1Char('*')))
        suffix.remove(0, 1);
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    return suffix;
}

} // namespace

QString PromptForFile(QWidget* parent, FilePromptKind kind, const QString& defaultSuffix,
                      const QString& proposed)
{
    QFileDialog dialog(parent);
    const QString platform = QGuiApplication::platformName();
    // On the offscreen and minimal platforms, the Qt-drawn dialog is used instead of a native one.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        dialog.setOption(QFileDialog::DontUseNativeDialog);

    switch (kind) {
    case FilePromptKind::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case FilePromptKind::OpenProgram:
    case FilePromptKind::OpenFirmware:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({kind == FilePromptKind::OpenProgram
                                   ? QFileDialog::tr("Brick programs (*.rcx *.nqc)")
                                   : QFileDialog::tr("Firmware images (*.lgo *.srec *.s19)"),
                               QFileDialog::tr("All files (*)")});
        break;
    case FilePromptKind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Overwrite confirmation stays on for the Save kind.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        break;
    }

    const QString suffix = BareSuffix(defaultSuffix);
    if (!suffix.isEmpty()) {
        dialog.setDefaultSuffix(suffix);
        // A non-empty suffix replaces any filters set by the kind above. For example, "*.cfg"
        // becomes "cfg" and gives "Configuration files (*.cfg)".
        dialog.setNameFilters(
            {QFileDialog::tr("Configuration files (*.%1)").arg(suffix), QFileDialog::tr("All files (*)")});
    }

    if (!proposed.isEmpty()) {
        const QFileInfo file(proposed);
        // A relative name, such as "a.cfg", resolves against the current directory.
        dialog.setDirectory(file.absolutePath());
        dialog.selectFile(file.fileName());
    }

    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog can still return an empty list, so that case also gives an empty string.
    return files.isEmpty() ? QString() : files.first();
}
