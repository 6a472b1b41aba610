/*
 * Presents the editor's run list as a two-column table: the label in column 0, and the description
 * with a trailing space in column 1. The editor's about-to and done signals are turned into Qt's
 * begin/end row calls, so the view refreshes only the rows that changed; each pair must arrive in
 * order. Alongside the rows, m_widths holds each label's width in twips and m_widthUse counts the
 * rows at each width. The widest label is then the map's largest key, found without scanning the
 * list. labelColumnChanged follows every edit so the view can fit column 0 again.
 */
#include "ui/runlist/run_list_model.h"

#include <QColor>

#include "comms/latin1.h"
#include "ui/edit/document_editor.h"
#include "ui/window/main_layout.h"
#include "ui/window/strip_frame.h"

namespace kv3 {

namespace {

// The label column's lower bound in twips.
constexpr int kMinLabelColumn = 530;

}  // namespace

RunLineStyle StyleOfLine(int code, bool enabled) {
    RunLineStyle s;
    // Pseudo and letter codes get a grey background with dark red italic text. Being disabled then
    // overrides only the background: a disabled letter line keeps its text colour and italic.
    if (IsPseudoCode(code) || IsLetterCode(code)) {
        s.background = 0xE0E0E0;
        s.text = 0x800000;
        s.italic = true;
    }
    if (!enabled) s.background = 0xC0C0C0;
    return s;
}

RunListModel::RunListModel(DocumentEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), m_editor(editor), m_font(WindowFont()), m_italic(WindowFont()), m_metrics(m_font) {
    m_italic.setItalic(true);
    addWidths(0, editor.lineCount());

    connect(&editor, &DocumentEditor::linesAboutToBeInserted, this,
            [this](int first, int count) { beginInsertRows({}, first, first + count - 1); });
    connect(&editor, &DocumentEditor::linesInserted, this, [this](int first, int count) {
        // Zeros are inserted at first so later rows' widths move down with their rows. Widths
        // [10,20] with one line inserted at 1 become [10,0,20], and addWidths then fills slot 1.
        m_widths.insert(m_widths.begin() + first, static_cast<std::size_t>(count), 0);
        addWidths(first, count);
        endInsertRows();
        emit labelColumnChanged();
    });
    connect(&editor, &DocumentEditor::linesAboutToBeRemoved, this, [this](int first, int count) {
        beginRemoveRows({}, first, first + count - 1);
        // The stored widths are counted out now, while they still match the rows about to go.
        removeWidths(first, count, true);
    });
    connect(&editor, &DocumentEditor::linesRemoved, this, [this](int, int) {
        endRemoveRows();
        emit labelColumnChanged();
    });
    connect(&editor, &DocumentEditor::linesChanged, this, [this](int first, int last) {
        // Changed rows keep their slots: their old widths are counted out, then the new labels are
        // measured.
        removeWidths(first, last - first + 1, false);
        addWidths(first, last - first + 1);
        emit dataChanged(index(first, 0), index(last, 1));
        emit labelColumnChanged();
    });
    connect(&editor, &DocumentEditor::aboutToReplaceDocument, this, [this] { beginResetModel(); });
    connect(&editor, &DocumentEditor::documentReplaced, this, [this] {
        m_widths.clear();
        m_widthUse.clear();
        addWidths(0, m_editor.lineCount());
        endResetModel();
        emit labelColumnChanged();
    });
}

int RunListModel::labelWidthTwips(const RunLine& line) const {
    if (line.label.empty()) return 0;
    // A 40-pixel label gives 40 × kTwipsPerPixel + 15. An empty label gives 0, which countWidth
    // ignores, so unlabelled rows never enter the map.
    return m_metrics.horizontalAdvance(Latin1Text(line.label)) * kTwipsPerPixel + 15;
}

void RunListModel::countWidth(int twips, int delta) {
    if (twips == 0) return;
    // operator[] creates a missing entry at 0. Entries falling to 0 or below are erased, so the
    // keys are exactly the widths in use: {600:2} becomes {600:1}, and then the entry is gone.
    int& n = m_widthUse[twips];
    n += delta;
    if (n <= 0) m_widthUse.erase(twips);
}

void RunListModel::addWidths(int first, int count) {
    const auto& list = m_editor.doc().runList;
    // The vector is grown when it is shorter than the list, which is the case at construction and
    // after a reset.
    if (m_widths.size() < list.size()) m_widths.resize(list.size(), 0);
    for (int i = first; i < first + count; ++i) {
        const int w = labelWidthTwips(list[static_cast<std::size_t>(i)]);
        m_widths[static_cast<std::size_t>(i)] = w;
        countWidth(w, +1);
    }
}

void RunListModel::removeWidths(int first, int count, bool erase) {
    // Both ends are clamped to the vector's size, so a range past the stored widths touches
    // nothing.
    const auto begin = m_widths.begin() + std::min<std::ptrdiff_t>(first, static_cast<std::ptrdiff_t>(m_widths.size()));
    const auto end =
        m_widths.begin() + std::min<std::ptrdiff_t>(first + count, static_cast<std::ptrdiff_t>(m_widths.size()));
    for (auto it = begin; it != end; ++it) countWidth(*it, -1);
    if (erase) m_widths.erase(begin, end);
}

int RunListModel::labelColumnTwips() const {
    // The largest key is the widest label, floored at kMinLabelColumn: {600:1, 900:2} gives 900,
    // and {400:3} gives 530.
    return m_widthUse.empty() ? kMinLabelColumn : std::max(kMinLabelColumn, m_widthUse.rbegin()->first);
}

// The table is flat: a valid parent has no rows.
int RunListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_editor.lineCount(); }

int RunListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant RunListModel::data(const QModelIndex& index, int role) const {
    // A row past the line count gets no data, even if the view asks mid-change.
    if (!index.isValid() || index.row() >= m_editor.lineCount()) return {};
    const RunLine& line = m_editor.doc().runList[static_cast<std::size_t>(index.row())];
    if (index.column() == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return Latin1Text(line.label);
        case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        case Qt::ForegroundRole: return QColor(0, 0, 0);
        case Qt::BackgroundRole: return QColor(255, 255, 255);
        case Qt::FontRole: return m_font;
        case Qt::ToolTipRole: return QStringLiteral("Double click to edit label");
        default: return {};
        }
    }
    // The style applies only to column 1; the label column is always black on white.
    const RunLineStyle style = StyleOfLine(line.code, line.enabled);
    switch (role) {
    // The trailing space is for display only; the accessible text leaves it out.
    case Qt::DisplayRole: return Latin1Text(line.description) + QLatin1Char(' ');
    // A reader reads the row as it is shown: the label, then the description.
    case Qt::AccessibleTextRole:
        return line.label.empty() ? Latin1Text(line.description)
                                  : Latin1Text(line.label) + QLatin1Char(' ') + Latin1Text(line.description);
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::ForegroundRole: return QColor::fromRgb(style.text);
    case Qt::BackgroundRole: return QColor::fromRgb(style.background);
    case Qt::FontRole: return style.italic ? m_italic : m_font;
    case Qt::ToolTipRole: return QStringLiteral("Double click to run line, right click for menu");
    default: return {};
    }
}

}  // namespace kv3
