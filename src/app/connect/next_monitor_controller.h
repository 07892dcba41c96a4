#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// "Wait for the next monitor": after Configure Device wrote a monitor from a profile, the
// prompt offers to poll the monitor's address until another monitor answers (the one just
// written may keep its access point up for a while), then connects to it and has its form
// filled from the profile. Nothing is ever written without the user's Configure Device:
// the wait only reads identities.
class NextMonitorController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // A write from a profile was made, its profile still exists and can be applied.
    Q_PROPERTY(bool offered READ offered NOTIFY offerChanged)
    Q_PROPERTY(QString profileName READ profileName NOTIFY offerChanged)
    Q_PROPERTY(QString number READ numberText NOTIFY offerChanged) // the next monitor's number
    // The profile's last number has been written: there is no next monitor to wait for.
    Q_PROPERTY(bool exhausted READ exhausted NOTIFY offerChanged)
    // The last write came from this site plan ("" for none): the next monitor gets its own
    // row of it, and `number` counts the rows left (neither written nor skipped); in a shared
    // site, those this computer may still take.
    Q_PROPERTY(QString planName READ planName NOTIFY offerChanged)
    // In a shared site, the plan's rows that would be left but that the team holds (written,
    // taken or assigned on another computer); 0 otherwise.
    Q_PROPERTY(int teamRows READ teamRows NOTIFY offerChanged)
    // Why the profile's numbering gives no values for the next monitor (a number out of its
    // range); "" when it does. There is nothing to wait for until the numbering is changed.
    Q_PROPERTY(QString numberingProblem READ numberingProblem NOTIFY offerChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    Q_PROPERTY(int attempts READ attempts NOTIFY progressChanged)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY progressChanged)
    Q_PROPERTY(int limitSeconds READ limitSeconds CONSTANT)
    // The last answer came from the monitor just written.
    Q_PROPERTY(bool writtenAnswers READ writtenAnswers NOTIFY progressChanged)

public:
    // One attempt every two seconds, ten minutes at most; the connection to an address
    // that does not answer is given up early, so that the attempts keep their pace.
    struct Timing {
        std::chrono::milliseconds interval{2000};
        std::chrono::milliseconds limit{std::chrono::minutes(10)};
        std::chrono::milliseconds connect{1500};
    };

    explicit NextMonitorController(QObject *parent = nullptr);
    ~NextMonitorController() override;

    bool offered() const { return m_offered; }
    QString profileName() const { return m_profileName; }
    qint64 number() const { return m_number; }
    QString numberText() const { return QString::number(m_number); }
    bool exhausted() const { return m_exhausted; }
    QString planName() const { return m_planName; }
    int teamRows() const { return m_teamRows; }
    QString numberingProblem() const { return m_numberingProblem; }
    bool waiting() const { return m_run != nullptr; }
    int attempts() const { return m_attempts; }
    int elapsedSeconds() const;
    int limitSeconds() const;
    bool writtenAnswers() const { return m_writtenAnswers; }

    // Reads the offer again (the profile's counter may have been changed meanwhile).
    Q_INVOKABLE void refreshOffer();
    Q_INVOKABLE void start();
    // Ends the wait at once; no attempt starts after it and the prompt is as before.
    Q_INVOKABLE void cancel();

    static void setTimingForTests(Timing timing);
    static Timing timing();
    // Waits whose coroutine has not finished, whatever became of their controller.
    static int runningWaits();

Q_SIGNALS:
    void offerChanged();
    void waitingChanged();
    void progressChanged();

private:
    struct Run;
    static QCoro::Task<> wait(QPointer<NextMonitorController> self, std::shared_ptr<Run> run, QString written,
                              uint32_t profileId, uint32_t planId);
    void end(); // the run is over: back to the offer
    void stopRun();

    bool m_offered = false;
    QString m_profileName;
    qint64 m_number = 0;
    bool m_exhausted = false;
    QString m_planName;
    int m_teamRows = 0;
    QString m_numberingProblem;
    int m_attempts = 0;
    bool m_writtenAnswers = false;
    std::shared_ptr<Run> m_run;
    QTimer m_tick; // the elapsed time shown, once a second
};
