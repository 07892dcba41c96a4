#pragma once

#include "db/devices.h"
#include "history/export.h"

#include <QAbstractListModel>
#include <QObject>
#include <QQmlEngine>
#include <optional>
#include <vector>

class HistoryController;

// The history table's rows for the view, which creates only the rows it shows.
class HistoryRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { Project = Qt::UserRole + 1, Name, Update, Udid, Model, Sn, Wifi, Ethernet, Selected };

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
class HistoryController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY listChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)

public:
    explicit HistoryController(QObject *parent = nullptr);

    bool loaded() const { return m_devices.has_value(); }
    int count() const { return m_devices ? int(m_devices->size()) : 0; }
    int selectedCount() const { return int(m_selection.size()); }
    bool allSelected() const { return count() > 0 && selectedCount() == count(); }
    QAbstractItemModel *rows() { return &m_rows; }
    const std::vector<db::Device> &devices() const { return *m_devices; }
    const HistorySelection &selection() const { return m_selection; }

    Q_INVOKABLE void onInit() { fecth(); }
    // Reads every record, newest first, and empties the selection.
    Q_INVOKABLE void fecth();
    Q_INVOKABLE bool isDeviceSelected(const QString &udid) const { return m_selection.contains(udid); }
    Q_INVOKABLE void selectedDevice(const QString &udid, const QString &name);
    Q_INVOKABLE void unselectedDevice(const QString &udid);
    Q_INVOKABLE void selectedAllDevice();
    Q_INVOKABLE void unselectedAllDevice();
    Q_INVOKABLE bool hasSelectedDevices() const { return !m_selection.empty(); }
    // Ticks or unticks the row at `row` of the table.
    Q_INVOKABLE void setRowSelected(int row, bool selected);
    // Deletes the selected records in selection order, then reads the list again.
    Q_INVOKABLE void deleteSelected();
    // Writes the selected records to a CSV file in the downloads directory.
    Q_INVOKABLE void exportCsv();
    // Opens the dashboard with a link that registers the selected monitors.
    Q_INVOKABLE void linkToDashboard();

    // The heading row and one row per selected record, read again from the store; none when
    // a selected record can no longer be read.
    std::optional<std::vector<QStringList>> generateLines() const;

    // Tests stand in a downloads directory ("" for none); none restores the real lookup.
    static void setDownloadsDirectoryForTests(std::optional<QString> directory);

Q_SIGNALS:
    void listChanged();
    void selectionChanged();

private:
    void selectionEdited();

    std::optional<std::vector<db::Device>> m_devices;
    HistorySelection m_selection;
    HistoryRows m_rows{*this};
};
