// The progress dialog's promises to work that runs beside the window: 中止 reaches the work only
// before its point of no return, the dialog due is up before the work goes on, the window lives
// while the work is silent, what the work throws comes out on the window's thread, and a window
// that fails stops the work and waits for it.
#include "platform/ProgressDialog.h"

#include "tests/support/TableRows.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::PrintTo;

class ProgressBeside : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ProgressDialog::setDelayForTesting(-1);
        ProgressDialog::setShownScript({});
    }

    QWidget owner;
};

struct StopCase
{
    const char* label;
    std::vector<bool> stoppable; // each report's
    bool pressed;                // 中止, as the dialog appears at the first report
    std::vector<bool> answers;   // what each report returned
    bool cancelled;
    bool stopEnabledWhenShown;
};

class ProgressBesideStop : public ProgressBeside, public ::testing::WithParamInterface<StopCase>
{};

// A stop is taken by the first report after 中止 if that one may still stop, and holds from then
// on; a report past the point of no return before it refuses it, and every later one with it.
TEST_P(ProgressBesideStop, IsTakenOnlyBeforeThePointOfNoReturn)
{
    const StopCase& c = GetParam();
    ProgressDialog::setDelayForTesting(0);
    bool enabledWhenShown = false;
    ProgressDialog::setShownScript([&](QProgressDialog* dialog) {
        QPushButton* stop = dialog->findChild<QPushButton*>();
        ASSERT_NE(stop, nullptr);
        enabledWhenShown = stop->isEnabled();
        if (c.pressed)
            emit stop->clicked(); // as a press that Qt took, whatever the button's state
    });
    ProgressDialog progress(&owner, QStringLiteral("保存しています…"));
    std::vector<bool> answers;
    progress.runBeside([&](const ProgressDialog::Report& report) {
        for (const bool stoppable : c.stoppable)
            answers.push_back(report({1, 2, nullptr, stoppable}));
    });
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(progress.wasCancelled(), c.cancelled);
    EXPECT_EQ(enabledWhenShown, c.stopEnabledWhenShown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgressBesideStop,
    ::testing::Values(
        StopCase{"NotPressed", {true, false, true}, false, {true, true, true}, false, true},
        StopCase{"PressedWhileStoppable", {true, true}, true, {false, false}, true, true},
        StopCase{"StopTakenThenFinishingReports",
                 {true, false, false},
                 true,
                 {false, false, false},
                 true,
                 true},
        StopCase{"PressedPastTheReturn", {false, true}, true, {true, true}, false, false}),
    testsupport::RowName());

// The dialog that is due appears before the work's next report returns, so that it first shows
// where the work is; with the dialog not due, reports return at once and nothing is shown.
TEST_F(ProgressBeside, TheDialogDueIsUpBeforeTheWorkGoesOn)
{
    for (const int delayMs : {0, 60'000}) {
        SCOPED_TRACE(delayMs);
        ProgressDialog::setDelayForTesting(delayMs);
        std::atomic<int> shown{0};
        ProgressDialog::setShownScript([&](QProgressDialog*) { ++shown; });
        ProgressDialog progress(&owner, QStringLiteral("保存しています…"));
        std::vector<int> shownAtReport;
        progress.runBeside([&](const ProgressDialog::Report& report) {
            for (int i = 0; i < 3; ++i) {
                report({static_cast<std::uint64_t>(i), 3, nullptr, true});
                shownAtReport.push_back(shown);
            }
        });
        EXPECT_EQ(shownAtReport, (std::vector<int>(3, delayMs == 0 ? 1 : 0)));
        EXPECT_EQ(progress.wasShown(), delayMs == 0);
    }
}

// Work that reports nothing for as long as it likes does not stop the window: its timers run. Here
// a timer of the window is what lets the work end.
TEST_F(ProgressBeside, TheWindowLivesWhileTheWorkIsSilent)
{
    for (const int delayMs : {0, 60'000}) {
        SCOPED_TRACE(delayMs);
        ProgressDialog::setDelayForTesting(delayMs);
        std::atomic<bool> released{false};
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { released = true; });
        timer.start(1);
        ProgressDialog progress(&owner, QStringLiteral("保存しています…"));
        bool waitedOut = true;
        progress.runBeside([&](const ProgressDialog::Report&) {
            for (int ms = 0; ms < 5000 && waitedOut; ++ms) {
                waitedOut = !released;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_FALSE(waitedOut) << "the window stood still while the work was silent";
    }
}

TEST_F(ProgressBeside, WhatTheWorkThrowsComesOutOnTheWindowsThread)
{
    ProgressDialog progress(&owner, QStringLiteral("保存しています…"));
    const std::thread::id window = std::this_thread::get_id();
    std::thread::id thrower;
    try {
        progress.runBeside([&](const ProgressDialog::Report&) {
            thrower = std::this_thread::get_id();
            throw std::runtime_error("the disk is gone");
        });
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the disk is gone");
    }
    EXPECT_NE(thrower, window) << "the work ran beside the window";
}

// The window's thread fails as the dialog appears: the work is asked to stop and waited for, and
// the failure comes out of runBeside. Work past its point of no return is not stopped: it goes on
// to its end first.
TEST_F(ProgressBeside, AFailingWindowStopsTheWorkAndWaitsForIt)
{
    for (const bool stoppable : {true, false}) {
        SCOPED_TRACE(stoppable ? "stoppable" : "past the point of no return");
        ProgressDialog::setDelayForTesting(0);
        ProgressDialog::setShownScript(
            [](QProgressDialog*) { throw std::runtime_error("no dialog"); });
        ProgressDialog progress(&owner, QStringLiteral("保存しています…"));
        std::atomic<int> reports{0};
        std::atomic<bool> ended{false};
        try {
            progress.runBeside([&](const ProgressDialog::Report& report) {
                while (reports < 1000 && report({0, 0, nullptr, stoppable}))
                    ++reports;
                std::this_thread::sleep_for(std::chrono::milliseconds(30)); // undoing itself
                ended = true;
            });
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "no dialog");
        }
        EXPECT_TRUE(ended) << "runBeside returned before the work";
        EXPECT_EQ(reports, stoppable ? 0 : 1000);
    }
}

} // namespace
