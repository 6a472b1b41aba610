/*
 * Builds the product tree as a list of library indices and serves each row's text, colours, font
 * and group picture. ProductTreeRows walks the library once and keeps every listed group header
 * plus the listed commands that sit under an open header. The model stores that index list, and
 * rebuild() recomputes it inside a model reset so the view rereads every row after a group opens
 * or closes. data() maps a row back to its command on each call and reads the document through a
 * reference, keeping no copy of any command.
 */
#include "ui/product/product_tree_model.h"

#include <QPainter>

#include "comms/latin1.h"
#include "ui/window/strip_frame.h"

namespace kv3 {

std::vector<int> ProductTreeRows(const CommandLibrary& library) {
    std::vector<int> rows;
    // groupOpen starts true, so commands before any header always get a row; each listed header
    // then sets it to its own expanded flag. For example, [command A, closed header H, command B,
    // open header J, command C] gives rows for A, H, J and C.
    bool groupOpen = true;
    for (std::size_t i = 0; i < library.size(); ++i) {
        const CommandDef& c = library[i];
        if (!c.listed) continue;
        if (IsGroupHeaderCode(c.code)) {
            rows.push_back(static_cast<int>(i));
            groupOpen = c.expanded;
        } else if (groupOpen) {
            rows.push_back(static_cast<int>(i));
        }
    }
    return rows;
}

ProductTreeModel::ProductTreeModel(const Document& doc, QObject* parent) : QAbstractListModel(parent), m_doc(doc) {
    m_rows = ProductTreeRows(m_doc.library);
}

int ProductTreeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

void ProductTreeModel::rebuild() {
    beginResetModel();
    m_rows = ProductTreeRows(m_doc.library);
    endResetModel();
}

int ProductTreeModel::rowToCommand(int row) const {
    // Any out-of-range row, including -1 when nothing is selected, gives -1 instead of indexing
    // past m_rows.
    return row >= 0 && row < rowCount() ? m_rows[static_cast<std::size_t>(row)] : -1;
}

bool ProductTreeModel::isHeader(int row) const {
    const int c = rowToCommand(row);
    return c >= 0 && IsGroupHeaderCode(m_doc.library[static_cast<std::size_t>(c)].code);
}

// Linear search; gives -1 when the command is unlisted or hidden in a closed group.
int ProductTreeModel::rowOfCommand(int commandIndex) const {
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r] == commandIndex) return static_cast<int>(r);
    return -1;
}

namespace {

QPixmap GroupPicture(bool open) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(96, 96, 96));
    p.setBrush(Qt::white);
    p.drawRect(3, 3, 9, 9);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(5, 8, 10, 8);
    // The vertical stroke turns the minus into a plus for a closed group.
    if (!open) p.drawLine(8, 5, 8, 10);
    return pm;
}

}  // namespace

QPixmap ProductTreeModel::plusPicture() {
    // A function-local static, so the picture is drawn once on the first call and reused
    // afterwards.
    static const QPixmap pm = GroupPicture(false);
    return pm;
}

QPixmap ProductTreeModel::blankPicture() {
    static const QPixmap pm = [] {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        return p;
    }();
    return pm;
}

QPixmap ProductTreeModel::minusPicture() {
    static const QPixmap pm = GroupPicture(true);
    return pm;
}

QVariant ProductTreeModel::data(const QModelIndex& index, int role) const {
    const int c = rowToCommand(index.row());
    if (c < 0) return {};
    const CommandDef& cmd = m_doc.library[static_cast<std::size_t>(c)];
    const bool header = IsGroupHeaderCode(cmd.code);
    // Pseudo and letter codes are italic like headers, but dark red instead of red.
    const bool pseudo = IsPseudoCode(cmd.code) || IsLetterCode(cmd.code);
    switch (role) {
    // Pads the name with four spaces after a header and five after a command; the accessible text
    // below has no padding.
    case Qt::DisplayRole: return Latin1Text(cmd.name) + QString(header ? 4 : 5, QLatin1Char(' '));
    case Qt::AccessibleTextRole: return Latin1Text(cmd.name);
    case Qt::BackgroundRole: return QColor(header ? QColor(224, 224, 224) : QColor(255, 255, 255));
    case Qt::ForegroundRole: return header ? QColor(255, 0, 0) : pseudo ? QColor(128, 0, 0) : QColor(0, 0, 0);
    case Qt::FontRole: {
        QFont f = WindowFont();
        f.setItalic(header || pseudo);
        return f;
    }
    case Qt::DecorationRole:
        if (header) return cmd.expanded ? minusPicture() : plusPicture();
        // An empty picture of the same size lines the commands up under their header's name.
        return blankPicture();
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case IsHeaderRole: return header;
    case CommandIndexRole: return c;
    default: return {};
    }
}

}  // namespace kv3
