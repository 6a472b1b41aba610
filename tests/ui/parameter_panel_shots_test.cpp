// Pictures of the Parameters frame for a line of each widget kind of the
// demo. Each picture is checked for its row boxes in their type colours, and
// saved into $KV3_SCREENSHOT_DIR when it is set.

#include <QDir>
#include <QTest>

#include "ui/parameters/parameter_panel.h"
#include "ui/parameters/parameter_surface.h"
#include "window_fixture.h"

using namespace kv3;
using test::WindowFixture;

class ParameterPanelShotsTest : public QObject {
    Q_OBJECT
private slots:
    void eachWidgetKind_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QStringList>("widgets");
        QTest::newRow("panel_dd") << 2 << QStringList{QStringLiteral("pdd")};
        QTest::newRow("panel_tb") << 5 << QStringList{QStringLiteral("ptbox")};
        QTest::newRow("panel_nb") << 13 << QStringList{QStringLiteral("pbox")};
        QTest::newRow("panel_nblh_nbhl") << 4 << QStringList{QStringLiteral("pbox")};
        QTest::newRow("panel_mb") << 12 << QStringList{QStringLiteral("pmbox")};
        QTest::newRow("panel_gb_h") << 16 << QStringList{QStringLiteral("pgrid")};
        QTest::newRow("panel_gb_v") << 17 << QStringList{QStringLiteral("pbox"), QStringLiteral("pgrid")};
        QTest::newRow("panel_gb_c") << 18 << QStringList{QStringLiteral("pgrid")};
        QTest::newRow("panel_fp") << 21
                                  << QStringList{QStringLiteral("pdd"), QStringLiteral("ptbox"), QStringLiteral("pc"),
                                                 QStringLiteral("pco")};
        QTest::newRow("panel_scrolled") << 19 << QStringList{QStringLiteral("ptbox"), QStringLiteral("pbox")};
        QTest::newRow("panel_no_parameters") << 0 << QStringList{};
    }
    void eachWidgetKind() {
        QFETCH(int, line);
        QFETCH(QStringList, widgets);
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        f.window->resize(1280, 900);
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(line, 1));
        ParameterPanel* panel = f.window->parametersFrame();
        QCOMPARE(panel->line(), line);
        for (const QString& name : widgets) {
            QWidget* w = panel->surface()->findChild<QWidget*>(name);
            QVERIFY2(w && w->isVisible(), qPrintable(name));
        }
        const QImage shot = panel->grab().toImage();
        const QPoint surface = panel->surface()->pos();
        for (const ParameterSurface::Box& box : panel->surface()->boxes()) {
            const QPoint inside = surface + box.pixels.topLeft() + QPoint(3, box.pixels.height() - 3);
            QCOMPARE(shot.pixelColor(inside), QColor(box.colour.red(), box.colour.green(), box.colour.blue()));
        }
        const QString dir = qEnvironmentVariable("KV3_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(
                shot.save(QDir(dir).filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"))));
        }
    }
};

QTEST_MAIN(ParameterPanelShotsTest)
#include "parameter_panel_shots_test.moc"
