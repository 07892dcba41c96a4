#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QUrl>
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
    // Where the import window opens: the folder Export writes to.
    Q_PROPERTY(QUrl importFolder READ importFolder CONSTANT)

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
    QUrl importFolder() const;
    // "" when the import window can open, else the sentence that says why it cannot. Qt draws
    // that window with QML of its own, which needs modules the screens never import; Qt 6.4
    // crashes when the window opens without them, so they are checked before it opens.
    Q_INVOKABLE QString fileDialogProblem() const;

    // Tests stand in a downloads directory; none restores the real lookup.
    static void setExportDirectoryForTests(std::optional<QString> directory);
    // Tests stand in the QML that the file window check compiles; none restores Qt's own.
    static void setFileDialogProbeForTests(std::optional<QByteArray> qml);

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
