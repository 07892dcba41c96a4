#pragma once

#include "history/site_folder.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>

// The site shared with a team through a folder: the Share dialog (the folder, this
// computer's block of numbers), what the Plans screen says of the share, and the conflicts
// between computers, one sentence each, naming both monitors and both computers.
class SiteController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool sharing READ sharing NOTIFY changed)
    // The folder shared; when none is, the one of the settings that could not be shared.
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    // "This computer: laptop-anna (1a2b3c4d)"; its id is made the first time it shares.
    Q_PROPERTY(QString computer READ computer NOTIFY changed)
    // "Shared through /srv/site · computers: 3 · monitors: 41"; "" when not shared.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The folder shared before cannot be reached now: why, and that the writes wait for it;
    // "" when it is shared, or none is.
    Q_PROPERTY(QString unreachable READ unreachable NOTIFY changed)
    // The name this computer goes by in the team (the plan's `technician` column names it).
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QStringList conflicts READ conflicts NOTIFY changed)
    // This computer's block of numbers, as texts for the dialog's fields; "" for none.
    Q_PROPERTY(QString numberFirst READ numberFirst NOTIFY changed)
    Q_PROPERTY(QString numberLast READ numberLast NOTIFY changed)

public:
    explicit SiteController(QObject *parent = nullptr);

    bool sharing() const;
    QString folder() const;
    QString computer() const;
    QString status() const;
    QString unreachable() const;
    QString name() const;
    QStringList conflicts() const;
    QString numberFirst() const { return m_first; }
    QString numberLast() const { return m_last; }

    // Shares the site through `folder` (a path, or a file URL as the folder window gives
    // it) with this block of numbers ("" and "" for none) under the name `name` ("" for the
    // host name), and writes the plan `planId` (0 for none) there for the team. "" when
    // done, else the sentence that says why not; nothing is changed then.
    Q_INVOKABLE QString share(const QString &folder, const QString &first, const QString &last, int planId,
                              const QString &name);
    Q_INVOKABLE void stopSharing();
    // Reads this computer's block of numbers for the dialog (from the store, so not while
    // the screen is made).
    Q_INVOKABLE void refreshNumbers();
    // Where the folder window opens: the folder shared, else the documents folder.
    Q_INVOKABLE QUrl folderUrl() const;
    // "" when the folder window can open, else the sentence that says why it cannot.
    Q_INVOKABLE QString folderDialogProblem() const;

    // One sentence for a conflict, in the current language.
    static QString conflictText(const site::Conflict &conflict);

Q_SIGNALS:
    void changed();

private:
    void readNumbers();
    QString m_first;
    QString m_last;
};
