#pragma once

#include "plans/plan.h"
#include "profiles/profile.h"
#include "siterun/site_run.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

// The site run on the screens: every monitor in range commissioned from a plan's pending
// rows or a numbered profile's next numbers, without a press per monitor. The run is
// prepared (the plan or profile read, its passwords taken from the secret store), shown
// once for review, then started; from then on the progress screen follows it. Its
// definition stays in the settings while it runs, so that a run the tool's end cut short is
// offered again at the next start. Each write is recorded as Configure Device records one.
class SiteRunController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // "idle", "preparing", "review" (waiting for Confirm), "running" (paused included), "ended".
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)

    // The review: the plan's or profile's name, the common settings {label, value}, the values
    // each monitor gets {label, values}, and why the run cannot start ("" when it can: a
    // translation key, with `problemDetail` for a sentence made here).
    Q_PROPERTY(bool fromPlan READ fromPlan NOTIFY reviewChanged)
    Q_PROPERTY(QString title READ title NOTIFY reviewChanged)
    Q_PROPERTY(QVariantList common READ common NOTIFY reviewChanged)
    Q_PROPERTY(QVariantList monitors READ monitors NOTIFY reviewChanged)
    // A numbered profile's numbers go on past those listed.
    Q_PROPERTY(bool moreMonitors READ moreMonitors NOTIFY reviewChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY reviewChanged)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY reviewChanged)
    // The plan's profile is gone: the rows' values only, over each monitor's own settings.
    Q_PROPERTY(bool withoutProfile READ withoutProfile NOTIFY reviewChanged)
    // Some passwords of the profile could not be read from the secret store.
    Q_PROPERTY(bool passwordsMissing READ passwordsMissing NOTIFY reviewChanged)
    // Taken up after the tool was closed during it.
    Q_PROPERTY(bool resumed READ resumed NOTIFY reviewChanged)
    // One press per monitor before its write (off by default).
    Q_PROPERTY(bool confirmEach READ confirmEach WRITE setConfirmEach NOTIFY reviewChanged)
    // A plan of a site shared with a team: the run takes only this computer's rows. How many
    // pending rows it leaves to the team's other computers (taken by them or assigned to
    // them), and how many it claims for this computer when it starts.
    Q_PROPERTY(bool shared READ shared NOTIFY reviewChanged)
    Q_PROPERTY(int teamLeft READ teamLeft NOTIFY reviewChanged)
    Q_PROPERTY(int teamClaims READ teamClaims NOTIFY reviewChanged)

    // The progress.
    Q_PROPERTY(int written READ written NOTIFY progressChanged)
    // Monitors still to be given values; -1 for a profile's numbers, which have no end.
    Q_PROPERTY(int pending READ pending NOTIFY progressChanged)
    Q_PROPERTY(int failed READ failed NOTIFY progressChanged)
    Q_PROPERTY(int skipped READ skipped NOTIFY progressChanged)
    // "scanning", "joining", "addressing", "connecting", "confirming", "writing", "waiting",
    // "paused", "restoring", "ended".
    Q_PROPERTY(QString step READ step NOTIFY progressChanged)
    // A pause or a stop waits for the write under way.
    Q_PROPERTY(bool holding READ holding NOTIFY progressChanged)
    // The monitor dealt with: its network's name and what it gets ("" before it is matched).
    Q_PROPERTY(QString current READ current NOTIFY progressChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY progressChanged)
    // The average seconds per written monitor and the seconds the rest would take; -1 for none.
    Q_PROPERTY(int perMonitorSeconds READ perMonitorSeconds NOTIFY progressChanged)
    Q_PROPERTY(int remainingSeconds READ remainingSeconds NOTIFY progressChanged)
    // {name, label, key, fwv}: each failed monitor with its sentence's key and "@fwv".
    Q_PROPERTY(QVariantList failures READ failures NOTIFY progressChanged)
    // Every monitor dealt with, latest first: {name, label, outcome ("written", "failed",
    // "skipped"), key, fwv, computer, seconds}.
    Q_PROPERTY(QVariantList results READ results NOTIFY progressChanged)
    // {name, label, key, computer}: each monitor skipped because its row is another computer's.
    Q_PROPERTY(QVariantList held READ held NOTIFY progressChanged)
    // No Wi-Fi service: the technician joins each monitor's network.
    Q_PROPERTY(bool byHand READ byHand NOTIFY progressChanged)
    Q_PROPERTY(bool stopped READ stopped NOTIFY progressChanged)
    // The last write's records the disk refused (kept, written later); "" when none.
    Q_PROPERTY(QString recordProblem READ recordProblem NOTIFY progressChanged)

public:
    explicit SiteRunController(QObject *parent = nullptr);
    ~SiteRunController() override;

    QString phase() const { return m_phase; }
    bool fromPlan() const { return m_definition.planId != 0; }
    QString title() const { return m_title; }
    QVariantList common() const { return m_common; }
    QVariantList monitors() const { return m_monitors; }
    bool moreMonitors() const { return m_moreMonitors; }
    QString problem() const { return m_problem; }
    QString problemDetail() const { return m_problemDetail; }
    bool withoutProfile() const { return m_withoutProfile; }
    bool passwordsMissing() const { return m_passwordsMissing; }
    bool resumed() const { return m_resumed; }
    bool confirmEach() const { return m_definition.confirmEach; }
    void setConfirmEach(bool on);
    bool shared() const { return m_shared; }
    int teamLeft() const { return m_teamLeft; }
    int teamClaims() const { return m_teamClaims; }

    int written() const;
    int pending() const;
    int failed() const;
    int skipped() const;
    QString step() const;
    bool holding() const;
    QString current() const;
    QString currentLabel() const;
    int perMonitorSeconds() const;
    int remainingSeconds() const;
    QVariantList failures() const;
    QVariantList results() const;
    QVariantList held() const;
    bool byHand() const;
    bool stopped() const;
    QString recordProblem() const { return m_recordProblem; }

    // Reads the plan, or the numbered profile, for the review.
    Q_INVOKABLE void preparePlan(int planId);
    Q_INVOKABLE void prepareProfile(int profileId);
    // The run the tool was closed during, for the review.
    Q_INVOKABLE void prepareSaved();
    // The run cut short by the tool's end, if any: {plan (bool), name}; empty for none, and
    // for one whose plan or profile is gone (which is forgotten).
    Q_INVOKABLE QVariantMap savedRun();
    Q_INVOKABLE void discardSaved();

    // Confirm: the run starts.
    Q_INVOKABLE void start();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void stop();
    // The tool is closing: the run stops as stop() does (a write under way ends first, the
    // connection before the run is activated again), and stays saved, so that the next start
    // offers to take it up where it stopped.
    Q_INVOKABLE void stopForClose();
    Q_INVOKABLE void retryFailed();
    // Per-monitor confirmation: write the monitor shown, or skip it.
    Q_INVOKABLE void writeCurrent();
    Q_INVOKABLE void skipCurrent();

    // The engine, for tests.
    const siterun::Engine *engine() const;

Q_SIGNALS:
    void phaseChanged();
    void reviewChanged();
    void progressChanged();

private:
    struct Definition {
        uint32_t planId = 0;
        uint32_t profileId = 0;
        bool confirmEach = false;
        QString text() const;
        static std::optional<Definition> parse(const QString &text);
    };
    struct Running;

    void prepare(Definition definition);
    void setPhase(const QString &phase);
    void refuse(const QString &problem, const QString &detail = {});
    void engineChanged();
    void notify(const char *titleKey, const QString &body);
    void forgetSaved();
    QString shownLabel(const QString &label) const;

    QString m_phase = QStringLiteral("idle");
    Definition m_definition;
    QString m_title;
    QVariantList m_common;
    QVariantList m_monitors;
    bool m_moreMonitors = false;
    QString m_problem;
    QString m_problemDetail;
    bool m_withoutProfile = false;
    bool m_passwordsMissing = false;
    bool m_resumed = false;
    bool m_keepSaved = false; // stopped by the tool's closing
    QString m_recordProblem;
    uint64_t m_preparing = 0; // the last preparation asked for; an earlier one's result is dropped

    // What the run is made of, read by the preparation.
    std::optional<plans::Plan> m_plan;
    std::optional<profiles::Profile> m_profile;
    QVariantMap m_values; // the common values, passwords included
    // In a shared site: the plan above is this computer's view of it, and `m_held` names who
    // of the team holds each row (by index, "" for none).
    bool m_shared = false;
    int m_teamLeft = 0;
    int m_teamClaims = 0;
    std::vector<QString> m_held;

    std::unique_ptr<Running> m_run;
    siterun::Step m_lastStep = siterun::Step::Idle;
};
