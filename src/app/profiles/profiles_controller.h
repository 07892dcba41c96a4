#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <optional>
#include <utility>
#include <vector>

// The Profiles screen: the stored profiles, renaming, duplicating, deleting, numbering,
// export to and import from JSON files, and the switch for the review before writing.
class ProfilesController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList profiles READ profiles NOTIFY changed)
    Q_PROPERTY(bool reviewEnabled READ reviewEnabled WRITE setReviewEnabled NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    // The list has been read once.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    explicit ProfilesController(QObject *parent = nullptr);

    // {id, name, next, readOnly, passwords, numbering, exhausted, damaged}, by name.
    // `numbering` is a short description of the numbered fields ("" when none); a damaged
    // profile (one that no longer reads) can only be deleted.
    QVariantList profiles() const { return m_profiles; }
    bool loaded() const { return m_loaded; }
    bool reviewEnabled() const;
    void setReviewEnabled(bool on);
    bool working() const { return m_working; }

    // Reads the list again, off the window's thread; `changed` tells when it is in.
    Q_INVOKABLE void refresh();
    // "" when done, else the reason.
    Q_INVOKABLE QString rename(int id, const QString &name);
    Q_INVOKABLE void duplicate(int id);
    Q_INVOKABLE void remove(int id);
    // The numbering as the dialog edits it: texts for every member ("" for none).
    Q_INVOKABLE QVariantMap numbering(int id) const;
    // "" when stored, else the reason (nothing is stored then).
    Q_INVOKABLE QString setNumbering(int id, const QVariantMap &fields);
    // Writes profile_<name>.json to the downloads directory; passwords only when asked.
    Q_INVOKABLE void exportProfile(int id, bool withPasswords);
    void exportTo(int id, const QString &path, bool withPasswords);
    // Reads a profile file and stores it as a new profile; a refused file changes nothing.
    Q_INVOKABLE void importFile(const QUrl &file);
    void importPath(const QString &path);

    // Tests stand in a downloads directory; none restores the real lookup.
    static void setExportDirectoryForTests(std::optional<QString> directory);

Q_SIGNALS:
    void changed();
    void workingChanged();
    // Every action ends with one message for the user.
    void message(bool ok, const QString &text);

private:
    void setWorking(bool working);
    // The end of an action: no longer working, the list read again, then the outcome shown.
    void done(bool ok, const QString &text);
    void listed(uint64_t listing, const QVariantList &profiles);
    QString freeName(const QString &name) const;

    QVariantList m_profiles;
    bool m_working = false;
    bool m_loaded = false;
    uint64_t m_listing = 0;                           // the last listing asked for; earlier answers are dropped
    std::vector<std::pair<bool, QString>> m_outcomes; // shown once the list is in
};
