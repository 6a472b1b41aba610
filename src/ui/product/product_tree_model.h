#pragma once

#include <QAbstractListModel>
#include <QPixmap>

#include <vector>

#include "document/model.h"

namespace kv3 {

/// The rows of the product tree: for each row the index of its command in
/// the library. Unlisted commands never get a row, commands of a closed group
/// neither; commands before the first group header always do.
std::vector<int> ProductTreeRows(const CommandLibrary& library);

/// The product tree (one column) over the library of the open document.
/// Rows are rebuilt from the library whenever a group opens or closes.
class ProductTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IsHeaderRole = Qt::UserRole + 1, CommandIndexRole };

    explicit ProductTreeModel(const Document& doc, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    /// BuildProductTree: every row again from the library.
    void rebuild();
    /// RowToCommand: the library index of the command shown in a row; -1 when none.
    int rowToCommand(int row) const;
    bool isHeader(int row) const;
    /// The row that shows library command `commandIndex`; -1 when it has none.
    int rowOfCommand(int commandIndex) const;

    /// The closed and open group pictures (imgPlus, imgMinus).
    static QPixmap plusPicture();
    static QPixmap minusPicture();
    static QPixmap blankPicture();

private:
    const Document& m_doc;
    std::vector<int> m_rows;
};

}  // namespace kv3
