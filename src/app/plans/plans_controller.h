#pragma once

#include "history/site_folder.h"
#include "plans/plan.h"

#include <QAbstractListModel>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class PlansController;

// The rows of the plan shown that pass the filter, one role "rowData": {index, row, label,
// values, extra, status, statusText, failure, monitor}, made when a row is shown, so that a
// plan of any length costs the window only the rows on screen.
class PlanRows : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit PlanRows(PlansController &controller) : m_controller(controller) {}
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The plan rows shown, by their index in the plan.
    void reset(std::vector<uint32_t> shown);
    // The plan row shown on a row of the list.
    std::optional<uint32_t> planIndexAt(int listRow) const;
    // The row of the list that shows row `index` of the plan, if any.
    std::optional<int> listRowOf(uint32_t index) const;

private:
    PlansController &m_controller;
    std::vector<uint32_t> m_shown;
};

// The Plans screen: the site plans, one shown at a time with its rows and their status; the
// import of a plan file (checked against its profile and the commissioning record, stored
// only once the user accepts the good rows); editing a row with the same checks, marking a
// row skipped, deleting a plan and the as-built export.
// Reading a file, checking its rows and every call on the plan store run on the store's
// worker, so that a plan of any length never holds the window up; `busy` is true meanwhile.
class PlansController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // {id, name, profile, rows, written, left}, newest first.
    Q_PROPERTY(QVariantList plans READ plans NOTIFY changed)
    // The plan shown; 0 for none.
    Q_PROPERTY(int planId READ planId WRITE setPlanId NOTIFY changed)
    // The profiles a plan can be attached to: {id, name}, by name.
    Q_PROPERTY(QVariantList profiles READ profiles NOTIFY changed)
    // The rows of the plan shown that pass the filter.
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY rowsChanged)
    // "" for every status, else "pending", "written", "failed" or "skipped".
    Q_PROPERTY(QString statusFilter READ statusFilter WRITE setStatusFilter NOTIFY rowsChanged)
    // "12 of 40 written · 3 failed · 1 skipped"
    Q_PROPERTY(QString summary READ summary NOTIFY rowsChanged)
    // The import waiting for the user: its file, profile, good rows and refusals.
    Q_PROPERTY(bool importing READ importing NOTIFY reportChanged)
    Q_PROPERTY(QString importName READ importName NOTIFY reportChanged)
    Q_PROPERTY(int importProfileId READ importProfileId NOTIFY reportChanged)
    Q_PROPERTY(int goodRows READ goodRows NOTIFY reportChanged)
    Q_PROPERTY(int refusedRows READ refusedRows NOTIFY reportChanged)
    // One sentence per refusal: "Row 5, modbus_address: 256 is outside 1-255."
    Q_PROPERTY(QStringList refusals READ refusals NOTIFY reportChanged)
    // Where the file window opens: the downloads folder, where the as-built goes.
    Q_PROPERTY(QUrl importFolder READ importFolder CONSTANT)
    // True while a file is read and checked, or the plans are read or written.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // True while this computer shares the site with a team (the Share dialog).
    Q_PROPERTY(bool sharing READ sharing NOTIFY changed)

public:
    explicit PlansController(QObject *parent = nullptr);

    QVariantList plans() const { return m_plans; }
    int planId() const { return m_plan ? int(m_plan->id) : 0; }
    void setPlanId(int id);
    QVariantList profiles() const { return m_profiles; }
    QAbstractItemModel *rows() { return &m_rows; }
    // Row `index` of the plan shown, as the list shows it.
    QVariantMap rowData(size_t index) const;
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    QString statusFilter() const { return m_statusFilter; }
    void setStatusFilter(const QString &status);
    QString summary() const;
    bool importing() const { return m_table != nullptr; }
    QString importName() const { return m_importName; }
    int importProfileId() const { return int(m_importProfileId); }
    int goodRows() const { return m_import ? int(m_import->plan.rows.size()) : 0; }
    int refusedRows() const { return m_import ? m_import->refusedRows : 0; }
    QStringList refusals() const;
    QUrl importFolder() const;
    bool busy() const { return m_jobs > 0; }
    bool sharing() const;

    // Reads the plans and profiles again.
    Q_INVOKABLE void refresh();
    // Reads a plan file and checks its rows against the profile chosen (the first one when
    // none is); a file that is no plan is told in one sentence and nothing is kept.
    Q_INVOKABLE void importFile(const QUrl &file, int profileId);
    void importPath(const QString &path, int profileId);
    // Checks the rows read again, against another profile.
    Q_INVOKABLE void checkImport(int profileId);
    // Stores the good rows as a new plan, which is then shown.
    Q_INVOKABLE void acceptImport();
    Q_INVOKABLE void cancelImport();
    // The texts of one row for the edit window: {name, project, modbus, bacnetId, wifiIp,
    // ethernetIp, mac, serial}.
    Q_INVOKABLE QVariantMap rowFields(int index) const;
    // Stores the row with these texts when they pass the checks; otherwise nothing is
    // stored and the refusals are returned, one sentence each.
    Q_INVOKABLE QStringList editRow(int index, const QVariantMap &fields);
    Q_INVOKABLE void setSkipped(int index, bool skipped);
    Q_INVOKABLE void deletePlan();
    // In a shared site: claims for this computer the rows shown that are free (neither
    // written, skipped, taken by another computer, nor assigned by the plan's `technician`
    // column to another one), so that no colleague takes them while this one is offline.
    Q_INVOKABLE void takeRows();
    // Writes the as-built of the plan shown to the downloads folder.
    Q_INVOKABLE void exportAsBuilt();
    void exportAsBuiltTo(const QString &path);
    // "" when the file window can open, else the sentence that says why it cannot.
    Q_INVOKABLE QString fileDialogProblem() const;

    // The sentence of a refusal, in the current language.
    static QString refusalText(const plans::Refusal &refusal);
    static QString fileProblemText(const plans::FileProblem &problem, const QString &file);
    // Tests stand in a downloads directory; none restores the real lookup.
    static void setExportDirectoryForTests(std::optional<QString> directory);

Q_SIGNALS:
    void changed();
    void rowsChanged();
    void busyChanged();
    void reportChanged();
    // Every action ends with one message for the user (also in the message bar).
    void message(bool ok, const QString &text);
    // The file chosen is no plan: one sentence, nothing kept.
    void fileRefused(const QString &text);

private:
    struct Listing;
    struct Loaded;
    struct Checked;

    // What the team did with a row, in a shared site: the write made on another computer,
    // the computers that took it ("" for this one), the technician the plan assigns it to.
    struct RowTeam {
        std::optional<site::Entry> writtenElsewhere;
        QStringList claimedBy;
        QString technician;
    };
    RowTeam teamOf(const plans::Row &row) const;
    plans::Status statusOf(const plans::Row &row) const;
    void say(bool ok, const QString &text);
    // Runs `work` on the store's worker, then `done` with its result here, if this
    // controller still exists; busy meanwhile. A failure of `work` is printed and told.
    template <typename Work, typename Done> void background(Work work, Done done);
    void load(uint32_t id);
    void listed(Listing listing);
    void rebuildRows();
    void checked(const QString &name, Checked out);
    // Stores row `index` of the plan shown as it is now, then says `saved` (unless empty).
    void putRow(size_t index, const QString &saved);

    QVariantList m_plans;
    QVariantList m_profiles;
    std::optional<plans::Plan> m_plan;
    plans::Network m_network; // of the plan shown's profile
    PlanRows m_rows{*this};
    int m_jobs = 0;
    uint64_t m_loading = 0; // the last load asked for: an earlier one's result is dropped
    uint64_t m_checking = 0;
    QString m_filter;
    QString m_statusFilter;
    // The import waiting for the user.
    std::shared_ptr<const plans::CsvTable> m_table;
    std::optional<plans::Import> m_import;
    QString m_importName;
    uint32_t m_importProfileId = 0;
};
