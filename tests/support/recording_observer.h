#pragma once

// The engine's observer for tests: records what the engine tells the user.

#include "engine/work/engine_observer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Stands in for the main window: records every progress value, question and message,
// answers questions with `answer`, and asks the run to stop once `stopAfterProgress`
// progress values have been shown (0: never). `onProgress` runs after each progress
// value is recorded, with the number of values so far; tests use it to change the
// disk under a running copy.
class RecordingObserver : public EngineObserver {
public:
    QList<int> progress;
    QStringList questions;
    QStringList messages;
    int stopChecks = 0;
    bool answer = true;
    int stopAfterProgress = 0;
    std::function<void(int)> onProgress;

    void ShowProgress(int percent) override
    {
        progress.append(percent);
        if (onProgress)
            onProgress(static_cast<int>(progress.size()));
    }
    bool StopRequested() override
    {
        ++stopChecks;
        return stopAfterProgress > 0 && progress.size() >= stopAfterProgress;
    }
    // The engine asks nothing (its plans return findings); a test that stands in
    // for the window asks here.
    bool AskUser(const QString& question)
    {
        questions.append(question);
        return answer;
    }
    void NotifyUser(const QString& message) override { messages.append(message); }
};
