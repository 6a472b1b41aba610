/*
 * Builds and lays out the Functions frame. build creates the child widgets once, in stacking
 * order. applyLayout places every widget from ComputeShowbox, which works in twips that are
 * converted to pixels, and it runs on resize, on a mode change and from showbox.
 * SelectFunctionMode fills the text box for the mode, writes the title and description labels,
 * stores the mode, checks its option and lays out again. The one text box serves every mode: notes
 * are rendered from the document with m_renderedNotes recording what is shown, terminal and
 * program buffers are shown scrolled to their end, and the HEX view is rebuilt from the selected
 * range only while no run is going on.
 */
#include "ui/functions/functions_frame.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "engine/quiet_host.h"
#include "ui/common/colours.h"
#include "ui/functions/function_modes.h"
#include "ui/functions/functions_layout.h"
#include "ui/functions/notes_markup.h"
#include "ui/runlist/checksum_box.h"

namespace kv3 {

namespace {

// Object names are listed in kAllModes order, so index i names the option for kAllModes[i].
constexpr std::array<const char*, 5> kOptionNames{"Option5", "Option7", "Option6", "Option9", "Option8"};
constexpr std::array<const char*, 4> kTitleNames{"Label21", "Label22", "Label23", "Label24"};

// The enum value also serves as the option's array index and its button-group id, so both
// directions convert by a plain cast.
int ModeIndex(FunctionMode mode) { return static_cast<int>(mode); }

constexpr char kHexViewAfterRun[] = "The HEX view is shown when the run ends.";

// The size is set as a fraction because an integer point size would round 8.25 away.
QFont ArialFont(bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(bold);
    return font;
}

QWidget* ColourBox(QWidget* parent, const char* name, const QColor& colour) {
    auto* box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    colours::Fill(box, colour);
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(caption);
    return button;
}

// This overload only positions the widget; the Placed overload also shows or hides it.
void Place(QWidget* widget, const QRect& twips) { widget->setGeometry(TwipsToPixels(twips)); }

void Place(QWidget* widget, const Placed& placed) {
    widget->setGeometry(TwipsToPixels(placed.rect));
    widget->setVisible(placed.visible);
}

}  // namespace

FunctionsFrame::FunctionsFrame(const Document& doc, RunContext& run, Host& host, UserPrompts& prompts,
                               TerminalBuffers* buffers, QWidget* parent)
    : QFrame(parent), m_doc(doc), m_run(run), m_host(host), m_prompts(prompts), m_buffers(buffers) {
    setObjectName(QStringLiteral("Frame3"));
    setAccessibleName(QStringLiteral("Functions :"));
    colours::StyleFrame(this);
    // The twips were laid out for this font; the captions fit it.
    setFont(ArialFont(false));
    // build must run before the option is checked and before applyLayout, which reads every widget
    // pointer and the snippet label's text.
    build();
    // Checks the option that matches m_mode's initial Notes value. It does not go through
    // SelectFunctionMode, so no notes are rendered and modeChanged is not emitted here.
    m_modeOptions[0]->setChecked(true);
    applyLayout();
}

void FunctionsFrame::build() {
    // Creation order is stacking order: strips and panel first, their controls over them.
    m_titleStrip = ColourBox(this, "Shape6", QColor::fromRgb(colours::kStrip));
    m_panel = ColourBox(this, "background_shape", QColor::fromRgb(colours::kPanel));
    m_bottomStrip = ColourBox(this, "Shape9", QColor::fromRgb(colours::kStrip));

    m_caption = Label(this, "functionsCaption", QStringLiteral("Functions :"));
    m_caption->setFont(ArialFont(true));
    m_modeGroup = new QButtonGroup(this);
    for (std::size_t i = 0; i < kAllModes.size(); ++i) {
        const QString caption = QString::fromLatin1(ModeCaption(kAllModes[i]));
        // The caption is the option's own text, right after its circle: one
        // control, clicked and read as one (placeModeOptions keeps them apart).
        m_modeOptions[i] = new QRadioButton(caption, this);
        m_modeOptions[i]->setObjectName(QString::fromLatin1(kOptionNames[i]));
        m_modeOptions[i]->setAccessibleName(caption);
        m_modeGroup->addButton(m_modeOptions[i], static_cast<int>(i));
    }
    // idClicked fires only on a click, so the setChecked call inside SelectFunctionMode does not
    // come back here.
    connect(m_modeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        SelectFunctionMode(static_cast<FunctionMode>(id));
        // The user picked the mode: typing goes to its text box from here on.
        // A layout never moves the focus, so Enter meant for the run list stays there.
        if (!m_notebox->isReadOnly() && m_notebox->isVisible()) m_notebox->setFocus(Qt::OtherFocusReason);
    });

    m_help = Button(this, "Command6", QStringLiteral("Help"));
    connect(m_help, &QPushButton::clicked, this, [this] {
        // With no menu set, Help does nothing.
        if (m_helpMenu) m_helpMenu->popup(QCursor::pos());
    });

    for (std::size_t i = 0; i < m_titleAndLines.size(); ++i) {
        m_titleAndLines[i] = Label(this, kTitleNames[i], QString());
        // Only the first label, the title, is bold.
        m_titleAndLines[i]->setFont(ArialFont(i == 0));
        colours::Fill(m_titleAndLines[i], QColor::fromRgb(colours::kPanel));
    }

    m_notebox = new QTextEdit(this);
    m_notebox->setObjectName(QStringLiteral("notebox"));
    m_notebox->setAccessibleName(QStringLiteral("Functions"));
    m_notebox->setAcceptDrops(false);
    m_notebox->setUndoRedoEnabled(false);
    QPalette p = m_notebox->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(colours::kWindow));
    p.setColor(QPalette::Text, Qt::black);
    m_notebox->setPalette(p);

    m_length = Label(this, "Label1", QStringLiteral("Length = 0h / 0d"));
    m_sendFile = Button(this, "Command5", QStringLiteral("Send File"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setAccessibleName(QStringLiteral("Send File progress"));
    m_progress->setTextVisible(false);
    m_progress->hide();

    m_snippetClear = Button(this, "Command12", QStringLiteral("Clear"));
    m_snippetOpen = Button(this, "Command7", QStringLiteral("Open"));
    m_snippetSave = Button(this, "Command9", QStringLiteral("Save"));
    m_snippetLabel = Label(this, "Label19", QString());
    m_snippetArea = new QWidget(this);
    m_snippetArea->setObjectName(QStringLiteral("shpOutline"));
    m_snippetArea->setAccessibleName(QStringLiteral("Snippets"));
}

void FunctionsFrame::applyLayout() {
    ShowboxInput in;
    // The frame's pixel size is converted to twips for the layout, whose rectangles are converted
    // back as they are placed.
    in.width = width() * kTwipsPerPixel;
    in.height = height() * kTwipsPerPixel;
    in.mode = m_mode;
    // The layout depends on whether the snippet label is empty, so changing that label's text
    // takes effect only at the next applyLayout.
    in.snippetLabelEmpty = m_snippetLabel->text().isEmpty();
    const ShowboxLayout l = ComputeShowbox(in);

    Place(m_titleStrip, l.titleStrip);
    Place(m_caption, l.caption);
    // Only the first option's rectangle and the Help button's left edge are taken from the layout;
    // the rest of the row is computed here.
    placeModeOptions(TwipsToPixels(l.modeLabels.front()), TwipsToPixels(l.help).left());
    Place(m_help, l.help);
    Place(m_panel, l.panel);
    Place(m_bottomStrip, l.bottomStrip);
    Place(m_notebox, l.notebox);
    m_notebox->setReadOnly(l.noteboxReadOnly);
    // The right-click menu is off in Notes mode only.
    m_notebox->setContextMenuPolicy(m_mode == FunctionMode::Notes ? Qt::NoContextMenu : Qt::DefaultContextMenu);
    Place(m_length, l.lengthLabel);
    Place(m_sendFile, l.sendFile);
    Place(m_progress, l.progressBar);
    Place(m_snippetClear, l.snippetClear);
    Place(m_snippetOpen, l.snippetOpen);
    Place(m_snippetSave, l.snippetSave);
    Place(m_snippetLabel, l.snippetLabel);
    for (std::size_t i = 0; i < m_titleAndLines.size(); ++i) Place(m_titleAndLines[i], l.titleAndLines[i]);
    Place(m_snippetArea, l.snippetTable);
}

void FunctionsFrame::placeModeOptions(const QRect& first, int helpLeft) {
    // Each option is as wide as its circle and caption, one after the other
    // from where the first caption stood, with an even gap up to the Help
    // button (but no wider than a few characters, so that they read as one row).
    // The style's size hint adds margins the narrowest frame has no room for.
    const auto width = [](const QRadioButton* o) {
        const QStyle* st = o->style();
        return st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, o) +
               st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, o) +
               o->fontMetrics().horizontalAdvance(o->text()) + 2;
    };
    // The options get four gaps that share what is left before Help after a 4-pixel margin. For
    // example, helpLeft 500, first at 10 and natural 380 leave 106, which is 26 per gap, clamped
    // to 18; a frame narrow enough to give negative room still gets gaps of 4.
    int natural = 0;
    for (const QRadioButton* o : m_modeOptions) natural += width(o);
    const int count = static_cast<int>(m_modeOptions.size());
    const int room = helpLeft - 4 - first.left() - natural;
    const int gap = std::clamp(room / (count - 1), 4, 18);
    int x = first.left();
    for (QRadioButton* o : m_modeOptions) {
        const int w = width(o);
        // The height is never less than the style's preferred height, even when the layout's row
        // is shorter.
        o->setGeometry(x, first.top(), w, std::max(first.height(), o->sizeHint().height()));
        x += w + gap;
    }
}

void FunctionsFrame::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    applyLayout();
}

void FunctionsFrame::SelectFunctionMode(FunctionMode mode) {
    switch (mode) {
    // For Notes, m_mode is not set here; it is stored for every mode further down.
    case FunctionMode::Notes: renderNotes(); break;
    case FunctionMode::HexView:
        m_mode = mode;
        if (runGoing()) {
            // Computing it now would run lines inside the run; the run's end shows it.
            RenderNotesMarkup(*m_notebox, std::string());
            m_renderedNotes.reset();
            m_notebox->setPlainText(QString::fromLatin1(kHexViewAfterRun));
            m_length->setText(QString::fromLatin1(kLengthLabelEmpty));
        } else {
            ShowHexView();
        }
        break;
    case FunctionMode::Terminal:
    // Terminal and Program show their stored buffer, or an empty text when no buffers were given.
    // Snippet leaves the box's content as it was.
    case FunctionMode::Program: renderBuffer(m_buffers ? *m_buffers->bufferOf(mode) : std::string()); break;
    case FunctionMode::Snippet: break;
    }
    // applyLayout comes after m_mode is stored, because the layout is computed for the current
    // mode.
    applyModeTexts(mode);
    m_mode = mode;
    // Checking the option keeps the row of options in step when the mode comes from the settings
    // rather than a click.
    m_modeOptions[static_cast<std::size_t>(ModeIndex(mode))]->setChecked(true);
    applyLayout();
    emit modeChanged(mode);
}

void FunctionsFrame::applyModeTexts(FunctionMode mode) {
    const ModeTexts texts = TextsOfMode(mode);
    // A nullopt entry leaves its label as it is. For example, HEX view writes the title and the
    // first two lines but not Label24.
    if (texts.title) m_titleAndLines[0]->setText(QString::fromStdString(*texts.title));
    for (std::size_t i = 0; i < texts.lines.size(); ++i)
        if (texts.lines[i]) m_titleAndLines[i + 1]->setText(QString::fromStdString(*texts.lines[i]));
}

void FunctionsFrame::showbox() {
    applyLayout();
    // Notes that are already shown keep the reader's place.
    if (m_mode == FunctionMode::Notes && m_renderedNotes != m_doc.fileNotes)
        renderNotes();
    else
        refreshHexView();
}

void FunctionsFrame::focusTerminal() {
    if (m_mode == FunctionMode::Terminal && m_notebox->isVisible()) m_notebox->setFocus();
}

void FunctionsFrame::renderNotes() {
    RenderNotesMarkup(*m_notebox, m_doc.fileNotes);
    m_renderedNotes = m_doc.fileNotes;
}

// The buffer is not the notes, so m_renderedNotes is cleared. Moving the cursor to the end brings
// the newest text into view.
void FunctionsFrame::renderBuffer(const std::string& text) {
    RenderNotesMarkup(*m_notebox, text);
    m_renderedNotes.reset();
    m_notebox->moveCursor(QTextCursor::End);
}

// When no callback is set, BusyFlag alone decides.
bool FunctionsFrame::runGoing() const { return m_run.BusyFlag || (m_running && m_running()); }

void FunctionsFrame::refreshHexView() {
    if (m_mode == FunctionMode::HexView && !runGoing()) ShowHexView();
}

void FunctionsFrame::ShowHexView() {
    // Without a range callback, (-1, -1) is passed on.
    const auto [row, rowSel] = m_range ? m_range() : std::pair<int, int>{-1, -1};
    // Refreshed on every click, keystroke and resize: a file that cannot be
    // read is told in the view itself, never in a box.
    QuietHost quiet(m_host);
    const std::optional<HexView> view = MakeHexView(m_doc, m_run, quiet, row, rowSel);
    // When no view is produced, the box and the length label keep what they showed.
    if (!view) return;
    std::string text = view->text;
    for (const std::string& message : quiet.messages()) text += "\n\n" + message;
    // A fresh plain document: not bold, not underlined, whatever the box showed before.
    RenderNotesMarkup(*m_notebox, std::string());
    m_renderedNotes.reset();
    QTextCursor cursor(m_notebox->document());
    // The explicit size keeps embedded NUL bytes from cutting the text short.
    cursor.insertText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
    // Setting a fresh cursor at the document's start leaves the view at the top instead of at the
    // end of the inserted text.
    m_notebox->setTextCursor(QTextCursor(m_notebox->document()));
    m_length->setText(QString::fromStdString(view->lengthLabel));
}

void FunctionsFrame::ShowChecksum(int row, int rowSel, ChecksumKind kind) {
    // Forwards to the free function, passing the top-level window as the parent for its message
    // box.
    kv3::ShowChecksum(m_doc, m_run, m_host, m_prompts, window(), row, rowSel, kind);
}

}  // namespace kv3
