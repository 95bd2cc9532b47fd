#pragma once

// The open-file and choose-folder dialogs, modal within the main window. Production
// code calls these, never QFileDialog directly, so tests can answer without a dialog.
// Each dialog is titled with what it is for (a screen reader announces the title) and
// opens in the folder of the field it fills.

#include <QString>

class QWidget;

// The chosen file's path, or the empty text when the user cancelled. The dialog is
// titled `title` and opens in ChooserStartFolder(fieldText).
QString ChooseFileToOpen(QWidget* parent, const QString& title, const QString& fieldText);
// The chosen folder's path, or the empty text when the user cancelled; titled and
// opened as ChooseFileToOpen.
QString ChooseFolder(QWidget* parent, const QString& title, const QString& fieldText);

// Where a chooser opens for a field's text: the folder it names, the folder holding
// the item it names (or would name), else the home folder. Only an absolute path
// names anything.
QString ChooserStartFolder(const QString& fieldText);

// Test seam: while answers are queued, each chooser takes the next one instead of
// showing a dialog (an empty text answers "Cancel").
void QueueChooserAnswer(const QString& path);
void ClearChooserAnswers();
