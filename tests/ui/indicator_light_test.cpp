/*
 * Tests IndicatorLight, a widget that mirrors an Indicator's lit state as one of six 30 × 14
 * pictures chosen by kind and state. It shows Disabled until setAvailable(true), then follows the
 * indicator it was given by follow().
 */
#include <QtTest>

#include "comms/monitor_history.h"
#include "ui/common/indicator_light.h"

using namespace kv3;

using Kind = IndicatorLight::Kind;
using State = IndicatorLight::State;

class IndicatorLightTest : public QObject {
    Q_OBJECT

private slots:
    // All six kind/state pictures must load, be 30 × 14 and differ pairwise.
    void everyPictureIsOurOwnAndDistinct() {
        QList<QImage> seen;
        for (Kind kind : {Kind::Transmit, Kind::Receive}) {
            for (State state : {State::On, State::Off, State::Disabled}) {
                const QImage image = IndicatorLight::picture(kind, state).toImage();
                QVERIFY(!image.isNull());
                QCOMPARE(image.size(), QSize(30, 14));
                for (const QImage& other : seen) QVERIFY(image != other);
                seen << image;
            }
        }
    }

    void followsTheIndicatorWhileThereIsAPort() {
        Indicator tx;
        IndicatorLight light(Kind::Transmit);
        QCOMPARE(light.objectName(), QStringLiteral("TxIndicator"));
        light.follow(&tx);
        QCOMPARE(light.state(), State::Disabled);
        light.setAvailable(true);
        QCOMPARE(light.state(), State::Off);

        tx.light();
        // QTRY_COMPARE polls, allowing the light to pick up the indicator's change after returning
        // to the event loop.
        QTRY_COMPARE(light.state(), State::On);
        QCOMPARE(light.pixmap().toImage(), IndicatorLight::picture(Kind::Transmit, State::On).toImage());
        while (tx.lit()) tx.tick();
        QTRY_COMPARE(light.state(), State::Off);

        tx.light();
        // Losing availability overrides a lit indicator: the state becomes Disabled even though tx
        // was just lit.
        light.setAvailable(false);
        QCOMPARE(light.state(), State::Disabled);
        QCOMPARE(light.pixmap().toImage(), IndicatorLight::picture(Kind::Transmit, State::Disabled).toImage());
    }
};

QTEST_MAIN(IndicatorLightTest)
#include "indicator_light_test.moc"
