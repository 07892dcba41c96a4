#pragma once

#include "db/devices.h"
#include "history/export.h"

#include <QAbstractListModel>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class HistoryController;

// The history table's rows for the view, which creates only the rows it shows.
class HistoryRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        Project = Qt::UserRole + 1,
        Name,
        Update,
        Udid,
        Model,
        Sn,
        Wifi,
        Ethernet,
        Selected,
        Recorded,
        TimeKnown
    };

    explicit HistoryRows(HistoryController &controller);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class HistoryController;
    HistoryController &m_controller;
};

// The history screen's state: the configured monitors, newest first, and the selection in
// the order the user made it. One per open screen.
//
// Loading, exporting and deleting run as jobs on the store's worker thread, one at a time;
// their results come back here on the user-interface thread. A job stops early when the
// screen closes (or Cancel is pressed, for an export or a deletion).
class HistoryController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY listChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY jobChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // Why the list could not be read, shown in its place; "" otherwise.
    Q_PROPERTY(QString loadError READ loadError NOTIFY listChanged)

public:
    explicit HistoryController(QObject *parent = nullptr);
    ~HistoryController() override;

    bool loaded() const { return m_table != nullptr; }
    int count() const { return m_table ? int(m_table->size()) : 0; }
    int selectedCount() const { return int(m_selection.size()); }
    bool allSelected() const { return count() > 0 && selectedCount() == count(); }
    QAbstractItemModel *rows() { return &m_rows; }
    // The loaded list, newest first; only when loaded().
    const db::DeviceTable &table() const { return *m_table; }
    // The udids of the selected records, in selection order.
    QStringList selectedUdids() const;
    // A job (load, export, deletion) is running; progress is its share done, 0 to 1.
    bool busy() const { return m_job != nullptr; }
    double progress() const { return m_progress; }
    QString loadError() const { return m_loadError; }

    Q_INVOKABLE void onInit() { fecth(); }
    // Reads every record, newest first, and empties the selection.
    Q_INVOKABLE void fecth();
    // By udid, through a search of the list: the screen itself works by row.
    Q_INVOKABLE bool isDeviceSelected(const QString &udid) const;
    // The name stays the list's own.
    Q_INVOKABLE void selectedDevice(const QString &udid, const QString &name);
    Q_INVOKABLE void unselectedDevice(const QString &udid);
    Q_INVOKABLE void selectedAllDevice();
    Q_INVOKABLE void unselectedAllDevice();
    Q_INVOKABLE bool hasSelectedDevices() const { return !m_selection.empty(); }
    // Ticks or unticks the row at `row` of the table.
    Q_INVOKABLE void setRowSelected(int row, bool selected);
    bool isRowSelected(int row) const { return m_selection.contains(size_t(row)); }
    // Deletes the selected records in selection order, then reads the list again.
    Q_INVOKABLE void deleteSelected();
    // Writes the selected records to a CSV file in the downloads directory.
    Q_INVOKABLE void exportCsv();
    // Writes the commissioning report of the selected monitors to a CSV file in the
    // downloads directory; in a shared site, with the monitors written on the team's other
    // computers that this computer's record does not hold.
    Q_INVOKABLE void exportReport();
    // Opens the dashboard with a link that registers the selected monitors.
    Q_INVOKABLE void linkToDashboard();
    // Stops the running export or deletion.
    Q_INVOKABLE void cancel();
    // Ends the running job (its result has come back, or it failed).
    void endJob();
    // The list could not be read: `reason` is shown in its place.
    void loadFailed(const QString &reason);

    // Tests stand in a downloads directory ("" for none); none restores the real lookup.
    static void setDownloadsDirectoryForTests(std::optional<QString> directory);

Q_SIGNALS:
    void listChanged();
    void selectionChanged();
    void jobChanged();
    void progressChanged();

private:
    struct Job {
        std::atomic_bool cancelled{false};
        std::atomic<size_t> done{0};
        size_t total = 0;
    };
    void selectionEdited();
    std::optional<size_t> rowOf(const QString &udid) const;
    std::shared_ptr<Job> startJob(size_t total);
    void loaded(std::shared_ptr<const db::DeviceTable> table);
    // Runs `write` (an export or a report of the selection to `path`) on the store's worker
    // and says how it went. A report in a shared site holds the team's monitors too: the
    // writer's last argument gets how many of its rows came from the team.
    using Writer = std::function<history::ExportOutcome(BoxStore &, const std::vector<QString> &, const QString &,
                                                        const std::function<bool()> &, std::atomic<size_t> *,
                                                        QString *, size_t *)>;
    void writeSelection(const QString &fileName, Writer write, bool report, bool shared = false);

    std::shared_ptr<const db::DeviceTable> m_table;
    RowSelection m_selection; // rows of m_table
    HistoryRows m_rows{*this};
    std::shared_ptr<Job> m_job;
    double m_progress = 0;
    QTimer m_progressTimer;
    QString m_loadError;
};
