#pragma once

#include "history/site_folder.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

// What a colleague's computer put in its own file of a shared site folder: a monitor written
// from a row of the plan, or a row taken.
struct ColleagueEntry {
    QString udid; // "" for a row taken
    int64_t bacnet = 0;
    int64_t row = 0;
    bool claim = false;
    QString name = {}; // the monitor's device name; "Room <udid>" when empty
};

inline void colleagueWrites(const QString &folder, const QString &computer, const QString &computerName,
                            const QString &plan, const std::vector<ColleagueEntry> &entries)
{
    site::OwnFile own(folder, computer, computerName);
    for (const ColleagueEntry &c : entries) {
        site::Entry e;
        e.kind = c.claim ? site::Entry::Kind::Claim : site::Entry::Kind::Write;
        e.at = QDateTime::currentDateTimeUtc();
        e.plan = plan;
        e.row = c.row;
        if (!c.claim) {
            commissioning::Record r;
            r.writtenAt = e.at;
            r.udid = c.udid;
            r.model = QStringLiteral("MR-410");
            r.sn = QStringLiteral("SN-") + c.udid;
            r.project = QStringLiteral("Tower B");
            r.name = c.name.isEmpty() ? QStringLiteral("Room ") + c.udid : c.name;
            r.site.bacnetId = c.bacnet;
            e.record = r;
        }
        own.append(e);
    }
}
