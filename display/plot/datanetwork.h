#ifndef DATANETWORK_H
#define DATANETWORK_H

#include <QStringList>
#include <QWidget>

class QTableWidget;

// Data-grid window content: 20 rows, each showing for the channel picked in
// its combo the newest reading, its time, and the minimum, maximum and
// average of what the channel's curve series keeps in memory.
class DataNetwork : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowCount = 20;

    explicit DataNetwork(QWidget* parent = nullptr);
    ~DataNetwork() override;

    void setChannelList(const QStringList& list);
    void updateAllRows();
    void updateRow(int row);

    QTableWidget* table() const { return m_table; }

private slots:
    void onChannelChanged(int index);

private:
    void initTable();
    void addChannelCombo(int row);
    void setFigures(int row, const QStringList& texts);

    QTableWidget* m_table = nullptr;
};

#endif // DATANETWORK_H
