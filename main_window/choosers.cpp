/*
 * Every chooser goes through RunDialog. RunDialog first hands out the next answer queued by
 * QueueChooserAnswer, and only when that queue is empty does it show a modal QFileDialog opened at
 * ChooserStartFolder. The queue is one function-local static shared by both choosers, so queued
 * answers are consumed in order whichever chooser asks.
 */
#include "main_window/choosers.h"

#include "text/path_parts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>

namespace {

// Built on first use and shared by every call; ClearChooserAnswers empties it between tests.
QQueue<QString>& Answers()
{
    static QQueue<QString> answers;
    return answers;
}

QString RunDialog(QWidget* parent, QFileDialog::FileMode mode, const QString& title, const QString& fieldText)
{
    // A queued answer is returned exactly as queued, with no separator conversion.
    if (!Answers().isEmpty())
        return Answers().dequeue();
    QFileDialog dialog(parent, title, ChooserStartFolder(fieldText));
    dialog.setObjectName(
        mode == QFileDialog::Directory ? QStringLiteral("FolderChooser") : QStringLiteral("FileChooser"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (mode == QFileDialog::Directory) {
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        // Any file at all, whatever its name or type.
        dialog.setNameFilter(QStringLiteral("All files (*)"));
        // Hidden and system entries are listed too; "." and ".." are left out.
        dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    // Only the first selected path is returned, with native separators, so "C:/Data/a.bin" comes
    // back as "C:\Data\a.bin" on Windows.
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen.first());
}

} // namespace

QString ChooserStartFolder(const QString& fieldText)
{
    // Trimmed, normalised to forward slashes and cleaned first, so " /tmp//x/ " is tested as
    // "/tmp/x".
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(fieldText.trimmed()));
    if (PathNamesFolder(path))
        return path;
    // A file, or a name typed for one that is not there yet: the folder it is in.
    if (IsPathReference(path) && PathNamesFolder(QFileInfo(path).absolutePath()))
        return QFileInfo(path).absolutePath();
    // Reached when neither the path nor its parent names a folder, as for an empty field.
    return QDir::homePath();
}

QString ChooseFileToOpen(QWidget* parent, const QString& title, const QString& fieldText)
{
    return RunDialog(parent, QFileDialog::ExistingFile, title, fieldText);
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& fieldText)
{
    return RunDialog(parent, QFileDialog::Directory, title, fieldText);
}

void QueueChooserAnswer(const QString& path)
{
    Answers().enqueue(path);
}

void ClearChooserAnswers()
{
    Answers().clear();
}
