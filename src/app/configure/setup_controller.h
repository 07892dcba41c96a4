#pragma once

#include "models/device.h"
#include "session/field_session.h"
#include "setup/setup_state.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

// The configuration editor's state holder: one per shown editor. The form's sections read
// their first values here and write the user's input back; Configure Device turns the
// fields into a configuration and sends it. A fill that the field session holds for this
// connection (a profile, a recorded configuration) goes into the editor when it loads, or
// at once when it comes while the editor is shown.
class SetupController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY updated)
    Q_PROPERTY(QString loadError READ loadError NOTIFY updated)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(QVariant co2ResetState READ co2ResetState NOTIFY resetStateChanged)
    Q_PROPERTY(QVariant tvocResetState READ tvocResetState NOTIFY resetStateChanged)
    Q_PROPERTY(QString firmware READ firmware CONSTANT)
    Q_PROPERTY(bool hasEthernet READ hasEthernet CONSTANT)
    Q_PROPERTY(bool allFeatures READ allFeatures CONSTANT)
    // A profile is being applied (its passwords read from the secret store).
    Q_PROPERTY(bool filling READ filling NOTIFY fillingChanged)
    // What the form says about the profile's passwords; "" when all is well.
    Q_PROPERTY(QString profileNote READ profileNote NOTIFY profileNoteChanged)
    // The plan row the form was filled from ("Row 14: Level 2 - Room 204"); "" for none.
    Q_PROPERTY(QString planRow READ planRow NOTIFY planRowChanged)
    // Why a profile was not put into the form, said until the user acts on it; "" when none.
    Q_PROPERTY(QString fillNotice READ fillNotice NOTIFY fillNoticeChanged)
    // The notice is about a monitor written from the profile before: it offers to keep the
    // values it was written with.
    Q_PROPERTY(bool noticeKeeps READ noticeKeeps NOTIFY fillNoticeChanged)
    // The number the notice offers to write the monitor again as; "" when it offers none.
    Q_PROPERTY(QString rewriteNumber READ rewriteNumber NOTIFY fillNoticeChanged)

public:
    // Takes the connected monitor from AppController; the editor only exists while one is.
    explicit SetupController(QObject *parent = nullptr);
    ~SetupController() override;

    SetupState &state() { return m_state; }
    const Device &device() const { return m_device; }
    bool loaded() const { return m_loaded; }
    QString loadError() const { return m_loadError; }
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    // 0 idle, null while the reset runs, 1 done.
    QVariant co2ResetState() const { return m_co2Reset; }
    QVariant tvocResetState() const { return m_tvocReset; }
    QString firmware() const { return m_device.dfwv; }
    bool hasEthernet() const { return m_device.dethmac.has_value(); }
    bool allFeatures() const;

    // Reads the history record and the monitor's configuration, then shows the form.
    Q_INVOKABLE void onInit();
    void load();

    Q_INVOKABLE QVariant value(const QString &name) const;
    Q_INVOKABLE void setValue(const QString &name, const QVariant &value);
    // The user picked an entry of a drop-down.
    Q_INVOKABLE void pick(const QString &name, const QVariant &value);
    // A number field typed by the user: written when it reads as a number, else the
    // failure is printed and the field keeps its value.
    Q_INVOKABLE void setNumberWhileTyping(const QString &name, const QString &text);
    Q_INVOKABLE QString numberText(const QString &name) const;
    Q_INVOKABLE QString showIfNotZero(const QString &name) const;
    // Digits-only fields read their text this way on save; "" gives 0.
    Q_INVOKABLE void setNumber(const QString &name, const QString &text);
    Q_INVOKABLE bool supports(const QString &feature) const;
    // A drop-down's entries ({label, value, own}) and the index of the field's value; a
    // value the list does not hold gets an entry of its own at the end. Labels are
    // translation keys or texts shared by every language.
    Q_INVOKABLE QVariantMap dropdown(const QString &list, const QString &name) const;
    // True when the monitor's "dmqtt2nd" or "bacnet" could be read only in part: it goes
    // back as it came unless the user changes its fields.
    Q_INVOKABLE bool kept(const QString &section) const;
    Q_INVOKABLE QString check(const QString &check, const QString &text) const;
    Q_INVOKABLE QString digitsOnly(const QString &text) const;

    // Sends the configuration and records the monitor; clears `busy` at the end.
    Q_INVOKABLE void send();
    // "co2" or "tvoc"; acts only while that reset is idle.
    Q_INVOKABLE void resetBaseline(const QString &sensor);

    // The form was filled from a profile for its monitor number: a successful send then
    // advances the profile.
    void setAppliedProfile(const AppliedProfile &applied) { m_appliedProfile = applied; }
    const std::optional<AppliedProfile> &appliedProfile() const { return m_appliedProfile; }
    // The unit whose recorded configuration the form holds (a replacement); "" when none.
    const QString &replaces() const { return m_replaces; }
    void setReplaces(const QString &udid) { m_replaces = udid; }
    bool filling() const { return m_filling; }
    void setFilling(bool filling);
    QString profileNote() const { return m_profileNote; }
    void setProfileNote(const QString &note);
    // Builds the form again from the values.
    void reshowForm();

    // The plan row the form was filled from: a successful send marks it written, a failed
    // one failed.
    const std::optional<AppliedPlan> &appliedPlan() const { return m_appliedPlan; }
    void setAppliedPlan(std::optional<AppliedPlan> applied);
    QString planRow() const { return m_appliedPlan ? m_appliedPlan->label : QString(); }
    // From the plan: the row that matches this monitor over the plan's profile (numbering
    // left aside), once the secret store has given the profile's passwords. A monitor
    // already written from the plan, or one no row is left for, is told so and the form
    // stays as it is.
    Q_INVOKABLE void fillFromPlan(int planId);

    // From a monitor's recorded configuration, at once; says so in the message bar.
    void fillFromRecord(const RecordFill &fill);
    // From a profile, numbered for its next monitor, once the secret store has given the
    // profile's passwords: the form is then shown again and the outcome said in the message
    // bar. `filling` holds meanwhile. The form keeps its values, and the notice says why,
    // when the profile's numbering cannot give the next number, or when the record shows
    // this monitor written from the profile before (unless `again`: the user has chosen to
    // write it again with the next number).
    void fillFromProfile(uint32_t profileId, bool again = false);

    QString fillNotice() const { return m_notice ? m_notice->text : QString(); }
    bool noticeKeeps() const { return m_notice && m_notice->kept; }
    QString rewriteNumber() const
    {
        return m_notice && m_notice->rewrite > 0 ? QString::number(m_notice->rewrite) : QString();
    }
    // The notice's choices for a monitor written before: the values it was written with go
    // into the form and use no number, or the profile fills it with the next number.
    Q_INVOKABLE void keepRecorded();
    Q_INVOKABLE void writeAgain();
    // Closes the notice; the form stays as it is.
    Q_INVOKABLE void dismissNotice();

Q_SIGNALS:
    void updated();
    void busyChanged();
    void resetStateChanged();
    void fillingChanged();
    void profileNoteChanged();
    void planRowChanged();
    void fillNoticeChanged();

private:
    void setResetState(const QString &sensor, QVariant state);
    // Takes the session's fill for this editor's connection, if one waits.
    void takeFill();

    // A profile that was not put into the form, and why.
    struct Notice {
        QString text;
        uint32_t profileId = 0;
        qint64 rewrite = 0; // the number "write it again" gives; 0 when the numbering cannot
        // The values the monitor was written with from this profile, when it was.
        std::optional<QVariantMap> kept;
        QString keptName;
    };
    void setNotice(std::optional<Notice> notice);

    Device m_device;
    SetupState m_state;
    bool m_loaded = false;
    QString m_loadError;
    bool m_busy = false;
    QVariant m_co2Reset = 0;
    QVariant m_tvocReset = 0;
    QHash<QString, QVariantList> m_lists;
    std::optional<AppliedProfile> m_appliedProfile;
    std::optional<AppliedPlan> m_appliedPlan;
    QString m_replaces;
    bool m_filling = false;
    QString m_profileNote;
    std::optional<Notice> m_notice;
    int m_connection = 0; // the connection this editor belongs to
};
