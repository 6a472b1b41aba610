#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QFontMetrics>

#include <map>
#include <vector>

namespace kv3 {

class DocumentEditor;
struct RunLine;

/// How a run list row looks: column 1's background, text colour and italic.
struct RunLineStyle {
    unsigned background = 0xFFFFFF;
    unsigned text = 0x000000;
    bool italic = false;
    bool operator==(const RunLineStyle&) const = default;
};

/// The style of a line by its command code and enabled flag.
RunLineStyle StyleOfLine(int code, bool enabled);

/// The run list view's model (MSFlexGrid2): column 0 the label, column 1 the
/// description and a space, styled by kind and enabled flag. It follows the
/// editor's signals and tells the view only the rows that changed, so an edit
/// of a long list costs what is visible.
class RunListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RunListModel(DocumentEditor& editor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    /// FitLabelColumn's width in twips: the widest label in the window's
    /// bold font plus 15, at least 530. Kept up to date edit by edit.
    int labelColumnTwips() const;

signals:
    void labelColumnChanged();

private:
    int labelWidthTwips(const RunLine& line) const;
    void addWidths(int first, int count);
    void removeWidths(int first, int count, bool erase);
    void countWidth(int twips, int delta);

    DocumentEditor& m_editor;
    QFont m_font;
    QFont m_italic;
    QFontMetrics m_metrics;
    std::vector<int> m_widths;      // per row: its label's width in twips
    std::map<int, int> m_widthUse;  // width -> how many rows have it
};

}  // namespace kv3
