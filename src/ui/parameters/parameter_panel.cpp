/*
 * Builds and maintains the Parameters frame for the selected run line. It gets the geometry from
 * LayoutParameterPanel, creates a label and the matching edit widgets for each visible row on the
 * surface, and turns user edits into document edits through the DocumentEditor. A change the
 * editor announces for the shown line, a list edit, a scroll or a resize rebuilds every row from
 * scratch. m_ready blocks writes while widgets are being filled, and m_writing stops the panel
 * rebuilding in answer to its own edits. Each row widget carries its parameter index as a
 * property; focus restore, the event filter and grid toggles find their parameter through it.
 */
#include "ui/parameters/parameter_panel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>

#include "comms/latin1.h"
#include "comms/settings_store.h"
#include "document/number_rules.h"
#include "engine/bitmap.h"
#include "engine/gb_pixels.h"
#include "ui/common/latin1_input.h"
#include "ui/common/user_prompts.h"
#include "ui/parameters/bitmap_grid.h"
#include "ui/parameters/parameter_commands.h"
#include "ui/parameters/parameter_surface.h"
#include "ui/window/app_services.h"

namespace kv3 {

namespace {

// Name of the dynamic property holding a row widget's parameter index. The event filter treats
// only widgets that carry it as row widgets.
const char* const kParamIndex = "paramIndex";

// Parameter texts are bytes of the 8-bit code page; paths name files of this system.
QString FromPath(const std::string& s) { return QString::fromStdString(s); }

QRect Px(const PanelRect& r) { return TwipsToPixels(QRect(r.left, r.top, r.width, r.height)); }

// resetParameterBoxColours calls this to give visible text and number boxes this look again after
// a validated write.
void WhiteBox(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    w->setPalette(pal);
}

// A text box that keeps its caret at the end when the focus arrives or leaves.
class CaretAtEndEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        // Runs after the base handler, so the caret ends up at the end of the text with nothing
        // selected.
        end(false);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        end(false);
    }
};

QString RememberedDefault(const AppServices& services) {
    // An empty program folder falls back to the executable's folder. A trailing slash is added so
    // the value reads as a folder.
    const QString folder =
        services.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : services.programFolder;
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

ParameterPanel::ParameterPanel(AppServices& services, QWidget* parent)
    : StripFrame(QStringLiteral("Parameters"), parent),
      m_services(services),
      m_surface(new ParameterSurface(this)),
      m_scroll(new QScrollBar(Qt::Vertical, this)),
      m_notes(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("Frame4"));
    captionLabel()->setObjectName(QStringLiteral("Label5"));
    m_surface->setFont(WindowFont(true));
    m_scroll->setObjectName(QStringLiteral("VScroll1"));
    m_scroll->setAccessibleName(QStringLiteral("Parameters"));
    // A step and page of 1 make each scroll position one parameter: the bar's value is the index
    // of the first shown parameter.
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);
    m_scroll->hide();
    m_notes->setObjectName(QStringLiteral("usernotes"));
    m_notes->setAccessibleName(QStringLiteral("Command notes"));
    m_notes->setReadOnly(true);
    m_notes->setFrameStyle(QFrame::NoFrame);
    m_notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_notes->setFont(WindowFont(false));
    m_notes->hide();
    {
        // A throwaway combo box in the surface font measures the drop-down height once, in twips,
        // for the layout metrics.
        QComboBox measure;
        measure.setFont(WindowFont(true));
        m_dropDownHeight = measure.sizeHint().height() * kTwipsPerPixel;
    }

    const QString fallback = RememberedDefault(services);
    // Only the paths are restored from the settings; the remembered file names stay empty until a
    // file is picked.
    m_remembered.bitmapPath = services.settings.bitmapPath(fallback).toStdString();
    m_remembered.includePath = services.settings.includePath(fallback).toStdString();

    connect(m_scroll, &QScrollBar::valueChanged, this, &ParameterPanel::scrolled);
    DocumentEditor& editor = services.editor;
    connect(&editor, &DocumentEditor::paramChanged, this, &ParameterPanel::paramChanged);
    connect(&editor, &DocumentEditor::linesChanged, this, &ParameterPanel::linesChanged);
    // The rows must never outlive the line they were built for: an edit of the
    // list rebuilds them at once, and the window may then announce a new line.
    connect(&editor, &DocumentEditor::linesInserted, this, &ParameterPanel::listEdited);
    connect(&editor, &DocumentEditor::linesRemoved, this, &ParameterPanel::listEdited);
    // A new document may hold no line at all, so no new line is announced:
    // the old rows go before it arrives, or they would edit a line that is gone.
    connect(&editor, &DocumentEditor::aboutToReplaceDocument, this, [this] {
        clearParameterPanel();
        m_scroll->hide();
        // With m_line at -1, store and toggleGridCell refuse every write.
        m_line = -1;
        captionLabel()->setText(QStringLiteral("Parameters"));
        captionLabel()->resize(captionLabel()->sizeHint());
    });
}

RunLine* ParameterPanel::currentRunLine() const {
    RunList& list = m_services.session.doc.runList;
    // Null when nothing is shown or the index no longer fits the list; every handler checks for it
    // before touching a line.
    if (m_line < 0 || static_cast<std::size_t>(m_line) >= list.size()) return nullptr;
    return &list[static_cast<std::size_t>(m_line)];
}

QList<QWidget*> ParameterPanel::rowWidgets(int param) const {
    QList<QWidget*> out;
    // Several widgets share one index (the label, the edit and the buttons), so all of them are
    // returned.
    for (QWidget* w : m_rowWidgets)
        if (w->property(kParamIndex).toInt() == param) out << w;
    return out;
}

void ParameterPanel::showLine(int line) {
    // A run moves the selection; the panel keeps the line it was showing.
    if (m_services.session.BusyFlag) return;
    buildParameterPanel(line);
}

void ParameterPanel::setSurfaceEnabled(bool enabled) { m_surface->setEnabled(enabled); }

void ParameterPanel::clearParameterPanel() {
    for (QWidget* w : m_rowWidgets) {
        w->hide();
        w->removeEventFilter(this);
        // A row's own button may be the one whose click rebuilds the panel.
        w->deleteLater();
    }
    m_rowWidgets.clear();
    m_surface->setBoxes({});
    m_notes->hide();
}

void ParameterPanel::buildParameterPanel(int line) {
    Document& doc = m_services.session.doc;
    // While no document is open or the window is minimised, nothing is rebuilt, and the old rows
    // and m_line stay as they were.
    if (!doc.documentOpen || (window() && window()->isMinimized())) return;

    // Where the focus was, to give it back to the same row after an undo or a scroll.
    QWidget* focused = focusWidget();
    // Focus is carried over only when the same line is rebuilt. The object name tells apart the
    // widgets of one row, and the caret position is kept for line edits.
    const bool refocus = focused && m_surface->isAncestorOf(focused) && line == m_line;
    const int focusParam = refocus ? focused->property(kParamIndex).toInt() : -1;
    const QString focusName = refocus ? focused->objectName() : QString();
    const auto* focusEdit = qobject_cast<QLineEdit*>(focused);
    const int focusCursor = refocus && focusEdit ? focusEdit->cursorPosition() : -1;

    // m_ready stays false while the new widgets are filled, so signals raised by setText or
    // setPlainText are not stored as edits. Updates stay off until the rebuild is complete.
    m_ready = false;
    setUpdatesEnabled(false);
    clearParameterPanel();
    m_scroll->hide();

    const bool hasLine = line >= 0 && static_cast<std::size_t>(line) < doc.runList.size();
    // An index past the list leaves m_line at -1, which closes every write path.
    m_line = hasLine ? line : -1;
    RunLine* runLine = hasLine ? &doc.runList[static_cast<std::size_t>(line)] : nullptr;

    std::vector<int> captionWidths;
    PanelLayoutInput in;
    // The layout works in twips, so widget sizes are converted here and the results are converted
    // back with Px.
    in.frameWidth = width() * kTwipsPerPixel;
    in.frameHeight = height() * kTwipsPerPixel;
    in.hasLine = hasLine;
    in.metrics.dropDownHeight = m_dropDownHeight;
    in.metrics.captionHeight = QFontMetrics(m_surface->font()).height() * kTwipsPerPixel;
    if (runLine) {
        const QFontMetrics metrics(m_surface->font());
        captionWidths.reserve(runLine->params.size());
        for (const ParamDef& p : runLine->params)
            captionWidths.push_back(metrics.horizontalAdvance(Latin1Text(p.caption())) * kTwipsPerPixel);
        in.params = runLine->params;
        in.captionWidths = captionWidths;
        in.firstShownParam = runLine->firstShownParam;

        // A command index outside the library gives zero busy times and empty notes.
        const auto c = static_cast<std::size_t>(runLine->commandIndex);
        const CommandDef* command = runLine->commandIndex >= 0 && c < doc.library.size() ? &doc.library[c] : nullptr;
        captionLabel()->setText(Latin1Text(ParameterCaption(runLine->code, command ? command->ByteBusyTime : 0,
                                                            command ? command->CommandBusyTime : 0)));
        captionLabel()->resize(captionLabel()->sizeHint());
        m_notes->setPlainText(command ? Latin1Text(MultiLineForDisplay(command->notes)) : QString());
    }
    m_layout = LayoutParameterPanel(in);

    m_scroll->setGeometry(Px(m_layout.scrollBar));
    m_surface->setGeometry(Px(m_layout.surface));
    if (runLine) {
        // The clamped first parameter from the layout is written back, so the line keeps a valid
        // scroll position for the next build.
        runLine->firstShownParam = static_cast<std::int16_t>(m_layout.firstShownParam);
        if (m_layout.scrollShown) {
            m_scroll->setRange(0, m_layout.scrollMax);
            m_scroll->setValue(m_layout.firstShownParam);
            m_scroll->show();
        }
        std::vector<ParameterSurface::Box> boxes;
        boxes.reserve(m_layout.rows.size());
        for (const ParameterRowLayout& row : m_layout.rows) {
            boxes.push_back({BgrColour{runLine->params[static_cast<std::size_t>(row.param)].colour},
                             QRect(row.box.left, row.box.top, row.box.width, row.box.height)});
            buildRow(*runLine, row);
        }
        m_surface->setBoxes(std::move(boxes));
    }
    if (m_layout.notesShown) {
        m_notes->setGeometry(Px(m_layout.notes));
        m_notes->show();
    }

    // Focus returns to the widget with the same object name in the same parameter row. If that row
    // is no longer among the built rows, nothing is focused.
    if (focusParam >= 0) {
        for (QWidget* w : rowWidgets(focusParam)) {
            if (w->objectName() != focusName) continue;
            w->setFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(w); edit && focusCursor >= 0)
                edit->setCursorPosition(focusCursor);
            break;
        }
    }
    setUpdatesEnabled(true);
    m_ready = true;
}

template <class W>
W* ParameterPanel::addRowWidget(W* widget, const char* name, int param, const QString& caption) {
    // The object name marks the widget kind within a row and the property ties it to its
    // parameter. m_rowWidgets is the list clearParameterPanel tears down.
    widget->setObjectName(QString::fromLatin1(name));
    widget->setProperty(kParamIndex, param);
    widget->setAccessibleName(caption);
    m_rowWidgets.push_back(widget);
    return widget;
}

void ParameterPanel::buildRow(const RunLine& line, const ParameterRowLayout& row) {
    const int param = row.param;
    const ParamDef& p = line.params[static_cast<std::size_t>(param)];
    const QString caption = Latin1Text(p.caption());

    auto* label = addRowWidget(new QLabel(caption, m_surface), "plabel", param, caption);
    label->setGeometry(Px(row.caption));
    label->show();

    switch (p.type) {
    case ParamType::DD: {
        auto* box = addRowWidget(new QComboBox(m_surface), "pdd", param, caption);
        const int n = p.ddCount();
        QStringList entries;
        entries.reserve(n);
        for (int k = 0; k < n; ++k) entries << Latin1Text(p.ddEntryCaption(k));
        box->addItems(entries);
        box->view()->setAccessibleName(caption);
        const int chosen = p.chosenIndex();
        // A stored choice outside the entries shows the box with no selection.
        box->setCurrentIndex(chosen >= 0 && chosen < n ? chosen : -1);
        WhiteBox(box);
        box->setGeometry(Px(row.edit));
        // activated is emitted only for a user's choice, not for setCurrentIndex above, so filling
        // the box writes nothing. The write is not a typing edit, so it does not merge.
        connect(box, &QComboBox::activated, this, [this, param](int entry) {
            if (const RunLine* l = currentRunLine()) store(param, DropDownWrite(*l, param, entry), false);
        });
        box->show();
        break;
    }
    case ParamType::TB:
    case ParamType::FP: {
        const bool file = p.type == ParamType::FP;
        auto* box = addRowWidget(new CaretAtEndEdit(m_surface), "ptbox", param, caption);
        box->setText(file ? FromPath(p.filePath()) : Latin1Text(p.text()));
        box->setCursorPosition(static_cast<int>(box->text().size()));
        WhiteBox(box);
        box->setGeometry(Px(row.edit));
        box->installEventFilter(this);
        // A path is kept as the system spells it; a text is bytes.
        if (!file) RefuseNonLatin1(box);
        // textEdited is emitted only for user edits, so setText above is not stored. Passing
        // typing as true lets successive keystrokes merge into one undo step.
        connect(box, &QLineEdit::textEdited, this, [this, param, file](const QString& text) {
            if (const RunLine* l = currentRunLine())
                store(param, TextBoxWrite(*l, param, file ? text.toStdString() : Latin1Bytes(text)), true);
        });
        box->show();
        // A text row ends here; a file row adds the pick and Open buttons to the right of the box.
        if (!file) break;
        auto* pick = addRowWidget(new QPushButton(QStringLiteral("..."), m_surface), "pc", param,
                                  QStringLiteral("Choose file for ") + caption);
        pick->setAccessibleDescription(QStringLiteral("Choose the file"));
        pick->setGeometry(Px(row.pick));
        connect(pick, &QPushButton::clicked, this, [this, param] { pickParameterFile(param); });
        pick->show();
        auto* open = addRowWidget(new QPushButton(QStringLiteral("Open"), m_surface), "pco", param,
                                  QStringLiteral("Open ") + caption);
        open->setAccessibleDescription(QStringLiteral("Open the file with its program"));
        open->setGeometry(Px(row.open));
        connect(open, &QPushButton::clicked, this, [this, param] { openParameterFile(param); });
        open->show();
        break;
    }
    case ParamType::NB:
    case ParamType::NBLH:
    case ParamType::NBHL: {
        auto* box = addRowWidget(new QLineEdit(m_surface), "pbox", param, caption);
        box->setText(Latin1Text(p.nbValueText()));
        WhiteBox(box);
        box->setGeometry(Px(row.edit));
        box->installEventFilter(this);
        RefuseNonLatin1(box);
        connect(box, &QLineEdit::textEdited, this, [this, param](const QString& text) {
            if (const RunLine* l = currentRunLine()) store(param, NumberBoxWrite(*l, param, Latin1Bytes(text)), true);
        });
        box->show();
        break;
    }
    case ParamType::MB: {
        auto* box = addRowWidget(new QPlainTextEdit(m_surface), "pmbox", param, caption);
        // The stored text is shown in display form; on write-back MultiLineForStorage converts it
        // again before it is stored.
        box->setPlainText(Latin1Text(MultiLineForDisplay(p.text())));
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        WhiteBox(box);
        box->setGeometry(Px(row.edit));
        box->installEventFilter(this);
        RefuseNonLatin1(box);  // before the write-back below, which then sees the text kept
        connect(box, &QPlainTextEdit::textChanged, this, [this, param, box] {
            // QPlainTextEdit has no signal for user edits only, so this check keeps setPlainText
            // during the build from being stored.
            if (!m_ready) return;
            if (const RunLine* l = currentRunLine())
                store(param, MultiLineWrite(*l, param, MultiLineForStorage(Latin1Bytes(box->toPlainText()))), true);
        });
        box->show();
        break;
    }
    case ParamType::GB: {
        auto* grid = addRowWidget(new BitmapGrid(m_surface), "pgrid", param, caption);
        grid->setBitmap(p, row.cellPixels);
        grid->move(TwipsToPixels(row.grid.left), TwipsToPixels(row.grid.top));
        connect(grid, &BitmapGrid::cellToggled, this,
                [this, grid](int c, int r, bool on) { toggleGridCell(grid, c, r, on); });
        grid->show();
        break;
    }
    }
}

// Routes a computed write to the editor. Writes marked Validate go to setParamProp with the typing
// flag. Others are pushed as a SetUncheckedPropCommand holding the current value as its before. A
// missing write, a build in progress or no shown line does nothing.
void ParameterPanel::store(int param, const std::optional<ParamWrite>& write, bool typing) {
    if (!m_ready || !write || m_line < 0) return;
    DocumentEditor& editor = m_services.editor;
    // m_writing makes paramChanged ignore the editor's notice for this edit, since the widget
    // already shows the value.
    m_writing = true;
    if (write->after == AfterWrite::Validate) {
        editor.setParamProp(m_line, param, write->prop, write->value, typing);
    } else if (const RunLine* l = currentRunLine()) {
        const Prop before = l->params[static_cast<std::size_t>(param)].prop(write->prop);
        // An unchanged value pushes no command, so retyping the same text adds no undo step.
        if (!(before == write->value))
            editor.pushCommand(new SetUncheckedPropCommand(editor, m_line, param, write->prop, before, write->value));
    }
    m_writing = false;
    if (write->after == AfterWrite::Validate) resetParameterBoxColours();
}

void ParameterPanel::toggleGridCell(BitmapGrid* grid, int column, int row, bool on) {
    if (!m_ready || m_line < 0) return;
    // The parameter comes from the grid's property, since the connection captures only the grid.
    const int param = grid->property(kParamIndex).toInt();
    m_writing = true;
    m_services.editor.setBitmapPixel(m_line, param, column, row, on);
    m_writing = false;
    // The grid shows what was stored, also when nothing could be.
    const RunLine* l = currentRunLine();
    const bool lit = l && static_cast<std::size_t>(param) < l->params.size() &&
                     GbPixelOn(l->params[static_cast<std::size_t>(param)], column, row);
    grid->setLit(column, row, lit);
}

void ParameterPanel::resetParameterBoxColours() {
    for (QWidget* w : m_rowWidgets) {
        // Hidden widgets are skipped; clearParameterPanel hides rows before they are deleted.
        if (!w->isVisible()) continue;
        const QString name = w->objectName();
        if (name == QLatin1String("pbox") || name == QLatin1String("ptbox")) WhiteBox(w);
    }
}

void ParameterPanel::pickParameterFile(int param) {
    const RunLine* l = currentRunLine();
    // Only an FP parameter of the current line opens a picker; any other index does nothing.
    if (!l || param < 0 || static_cast<std::size_t>(param) >= l->params.size() ||
        l->params[static_cast<std::size_t>(param)].type != ParamType::FP)
        return;
    const FilePickPlan plan = PlanFilePick(*l, param, m_remembered);
    FileDialogRequest request;
    request.title = Latin1Text(plan.title);
    request.folder = FromPath(plan.folder);
    request.fileName = FromPath(plan.fileName);
    request.defaultSuffix = Latin1Text(plan.defaultSuffix);
    request.filter = Latin1Text(plan.filter);
    const QString chosen = m_services.prompts.openFile(window(), request);
    // An empty result remembers and stores nothing.
    if (chosen.isEmpty()) return;

    remember(plan, chosen);
    const int lineIndex = m_line;
    // The write is computed from the line before any edit. The macro makes the extension change
    // and the path one undo step.
    const std::optional<ParamWrite> write = FileChosenWrite(*l, param, chosen.toStdString());
    DocumentEditor& editor = m_services.editor;
    m_writing = true;
    editor.undoStack().beginMacro(QStringLiteral("File"));
    // Property entry 2 holds the extension; it is written only when the plan changed it.
    if (plan.extensionChanged) editor.setParamProp(lineIndex, param, 2, Prop(plan.extension), false);
    if (write) editor.setParamProp(lineIndex, param, write->prop, write->value, false);
    editor.undoStack().endMacro();
    m_writing = false;
    // m_writing hid these edits from paramChanged, so the panel is rebuilt here to show the new
    // path and extension.
    buildParameterPanel(lineIndex);
}

void ParameterPanel::remember(const FilePickPlan& plan, const QString& path) {
    RememberChoice(m_remembered, plan, path.toStdString());
    // The same pair is also written to the settings store.
    if (plan.bitmapPair)
        m_services.settings.setBitmapPath(path);
    else
        m_services.settings.setIncludePath(path);
}

void ParameterPanel::openParameterFile(int param) {
    const RunLine* l = currentRunLine();
    if (!l || param < 0 || static_cast<std::size_t>(param) >= l->params.size()) return;
    // The stored path is resolved with the document's current file path; an empty result opens
    // nothing.
    const std::string path = ResolveBitmapPath(l->params[static_cast<std::size_t>(param)].filePath(),
                                               m_services.session.doc.currentFilePath);
    if (path.empty()) return;
    m_services.prompts.openUrl(QUrl::fromLocalFile(FromPath(path)));
}

void ParameterPanel::scrolled(int value) {
    RunLine* l = currentRunLine();
    if (!m_ready || !l) return;
    // The position is stored on the line, so returning to the line keeps it. The rebuild sets the
    // bar's value again while m_ready is false, so this handler does not run twice.
    l->firstShownParam = static_cast<std::int16_t>(value);
    buildParameterPanel(m_line);
}

void ParameterPanel::paramChanged(int line, int) {
    // The panel's own edits are on screen already; an undo or redo is not.
    if (m_writing || line != m_line) return;
    buildParameterPanel(m_line);
}

void ParameterPanel::linesChanged(int first, int last) {
    if (m_line >= first && m_line <= last) buildParameterPanel(m_line);
}

// After an insert or removal m_line may now fit no line; in that case the panel is emptied.
void ParameterPanel::listEdited() { buildParameterPanel(currentRunLine() ? m_line : -1); }

void ParameterPanel::resizeEvent(QResizeEvent* event) {
    StripFrame::resizeEvent(event);
    // A resize starts again from the first parameter, since a different number of rows may fit.
    if (RunLine* l = currentRunLine()) l->firstShownParam = 0;
    buildParameterPanel(m_line);
}

bool ParameterPanel::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->property(kParamIndex).isValid()) return StripFrame::eventFilter(watched, event);
    // Leaving a row widget ends the typing merge, so the next edit in any box starts a new undo
    // step.
    if (event->type() == QEvent::FocusOut) m_services.editor.endTypingMerge();
    // A box's own undo would only type the old text back as a new edit; undo
    // and redo belong to the document, where each edit is one step.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+Shift+Z is checked alongside the standard Redo sequence.
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
            key->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z))
            return true;  // not accepted: the window's Undo or Redo action takes the key
    }
    return StripFrame::eventFilter(watched, event);
}

}  // namespace kv3
