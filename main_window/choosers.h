#pragma once

// The open-file and choose-folder dialogs, modal within the main window. Production
// code calls these, never QFileDialog directly, so tests can answer without a dialog.

#include <QString>

class QWidget;

// The chosen file's path, or the empty text when the user cancelled.
QString ChooseFileToOpen(QWidget* parent);
// The chosen folder's path, or the empty text when the user cancelled.
QString ChooseFolder(QWidget* parent);

// Test seam: while answers are queued, each chooser takes the next one instead of
// showing a dialog (an empty text answers "Cancel").
void QueueChooserAnswer(const QString& path);
void ClearChooserAnswers();
