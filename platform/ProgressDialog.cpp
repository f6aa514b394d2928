#include "platform/ProgressDialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

int g_delayMs = ProgressDialog::kDelayMs;
std::function<void(QProgressDialog*)> g_shownScript;

constexpr int kSteps = 1000;

} // namespace

ProgressDialog::ProgressDialog(QWidget* owner, QString text)
    : m_owner(owner), m_text(text), m_ownText(std::move(text))
{
    m_clock.start();
    m_sincePump.start();
}

ProgressDialog::~ProgressDialog()
{
    delete m_dialog;
}

bool ProgressDialog::step(std::uint64_t done, std::uint64_t total)
{
    const int value =
        total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(done, total) * kSteps / total);
    if (!m_dialog) {
        if (m_clock.elapsed() < g_delayMs) {
            // Not shown yet: the windows still repaint and timers run, but a click or key
            // waits until the operation is over (or the dialog is up and takes it).
            if (m_sincePump.elapsed() >= kPumpMs) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                m_sincePump.restart();
            }
            return true;
        }
        m_dialog = new QProgressDialog(m_text, QStringLiteral("中止"), 0, kSteps, m_owner);
        m_dialog->setWindowTitle(QStringLiteral("Velmora"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->setValue(value);
        m_dialog->show();
        m_shown = true;
        QCoreApplication::processEvents();
        m_sincePump.start();
        if (g_shownScript)
            g_shownScript(m_dialog);
    } else if (m_sincePump.elapsed() >= kPumpMs) {
        m_dialog->setValue(value);
        QCoreApplication::processEvents();
        m_sincePump.restart();
    }
    // Once pressed, 中止 stays pressed; the steps that follow (the operation undoing what it
    // did) still let the dialog repaint.
    m_cancelled = m_cancelled || m_dialog->wasCanceled();
    return !m_cancelled;
}

void ProgressDialog::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_dialog)
        m_dialog->setLabelText(m_text);
}

std::function<bool(std::uint64_t, std::uint64_t)> ProgressDialog::function()
{
    return [this](std::uint64_t done, std::uint64_t total) { return step(done, total); };
}

void ProgressDialog::runBeside(const std::function<void(const Report&)>& work)
{
    using Clock = std::chrono::steady_clock;
    // When the dialog is due, on the same millisecond count as m_clock: whichever thread sees
    // the time first, the other agrees.
    const Clock::time_point due =
        Clock::now() +
        std::chrono::milliseconds(std::max<qint64>(0, g_delayMs - m_clock.elapsed()));
    std::mutex mutex;
    std::condition_variable changed;
    // Under `mutex`:
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    const QString* text = nullptr;
    bool stop = m_cancelled;
    bool dialogUp = m_dialog != nullptr;
    bool waitingForDialog = false;
    bool ended = false;
    std::exception_ptr thrown;

    const Report report = [&](std::uint64_t nowDone, std::uint64_t nowTotal,
                              const QString* nowText) {
        std::unique_lock lock(mutex);
        done = nowDone;
        total = nowTotal;
        text = nowText;
        if (!dialogUp && Clock::now() >= due) {
            waitingForDialog = true;
            changed.notify_all();
            changed.wait(lock, [&] { return dialogUp || stop; });
            waitingForDialog = false;
        }
        return !stop;
    };
    std::thread worker([&] {
        try {
            work(report);
        } catch (...) {
            thrown = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    });

    // Should this thread fail (a dialog it cannot make), the work is stopped and waited for.
    struct Joiner
    {
        std::thread& thread;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stop;
        ~Joiner()
        {
            {
                const std::lock_guard lock(mutex);
                stop = true;
                changed.notify_all();
            }
            thread.join();
        }
    } joiner{worker, mutex, changed, stop};

    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait_for(lock, std::chrono::milliseconds(kPumpMs),
                         [&] { return ended || waitingForDialog; });
        if (ended)
            break;
        const std::uint64_t seenDone = done;
        const std::uint64_t seenTotal = total;
        const QString* seenText = text;
        lock.unlock();
        setText(seenText ? *seenText : m_ownText);
        const bool goOn = step(seenDone, seenTotal);
        lock.lock();
        stop = stop || !goOn;
        // Up, or not to come: a stopped operation shows nothing more.
        dialogUp = m_dialog != nullptr || stop;
        if (dialogUp)
            changed.notify_all();
    }
    lock.unlock();
    setText(m_ownText);
    if (thrown)
        std::rethrow_exception(thrown);
}

void ProgressDialog::setDelayForTesting(int ms)
{
    g_delayMs = ms < 0 ? kDelayMs : ms;
}

void ProgressDialog::setShownScript(std::function<void(QProgressDialog*)> script)
{
    g_shownScript = std::move(script);
}
