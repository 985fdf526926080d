// SPDX-License-Identifier: GPL-3.0-or-later
// Runs with the locale environment set by CTest: the window must show its
// one-decimal readouts with the separator of that locale.
#include "decoding/number_format.h"
#include "ui/main_window.h"

#include <QLineEdit>
#include <QTest>

using namespace orbisk;
using namespace Qt::StringLiterals;

class TestRegionalSeparator : public QObject {
    Q_OBJECT
private slots:
    void windowUsesTheLocaleSeparator();
};

void TestRegionalSeparator::windowUsesTheLocaleSeparator() {
    const QString separator = qEnvironmentVariable("ORBISK_EXPECTED_SEPARATOR");
    QVERIFY2(!separator.isEmpty(), "set ORBISK_EXPECTED_SEPARATOR");
    QCOMPARE(RegionalDecimalSeparator(), separator);

    MainWindow window; // the user's regional settings
    QTest::keyClicks(window.Text1[4], u"F"_s);
    QTest::keyClicks(window.Text1[2], u"000000FF"_s);
    QCOMPARE(window.slotText(13), u"487"_s + separator + u"5"_s);
    QCOMPARE(window.slotText(9), u"4"_s + separator + u"8"_s);
}

QTEST_MAIN(TestRegionalSeparator)
#include "tst_regional_separator.moc"
