#pragma once

// The system dialog seam scripted for as long as one of these lives: nothing blocks, message
// boxes, file dialogs and modal dialogs take the answers given here, each kind in its order,
// and what was shown, asked and opened is recorded by the seam. Its end fails the test for a
// dialog that had no answer and for an answer that no dialog took.
//
//     ScriptedAnswers script{path("list.m3u"), MessageAnswer::No};
//     script.add(std::nullopt); // the next file dialog is cancelled

#include "platform/SystemUi.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

class QDialog;

class ScriptedAnswers
{
public:
    // Runs inside a modal dialog's own loop; it must end the dialog.
    using DialogScript = std::function<void(QDialog*)>;

    template <typename... Answers> explicit ScriptedAnswers(Answers&&... answers)
    {
        // The seam holds one script: a second would drop the first one's answers.
        if (s_running)
            ADD_FAILURE() << "a dialog script is running already";
        s_running = true;
        SystemUi::beginScript();
        (add(std::forward<Answers>(answers)), ...);
    }
    ~ScriptedAnswers()
    {
        s_running = false;
        for (const QString& problem : SystemUi::endScript())
            ADD_FAILURE() << "dialog script: " << problem.toStdString();
    }
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

    // The answer to the next message box.
    void add(MessageAnswer answer) { SystemUi::pushAnswer(answer); }
    // The path the next file dialog returns; nothing for a cancelled dialog.
    void add(std::optional<std::string> path) { SystemUi::pushFileName(std::move(path)); }
    // What the user does in the next modal dialog.
    void add(DialogScript script) { SystemUi::pushModalScript(std::move(script)); }

private:
    static inline bool s_running = false;
};
