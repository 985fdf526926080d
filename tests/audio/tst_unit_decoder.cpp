// SPDX-License-Identifier: GPL-3.0-or-later
// The last stages on their own: keyed units to text and beacons, and the
// Morse alphabet they read with.

#include "audio/morse.h"
#include "audio/unit_decoder.h"

#include <QFile>
#include <QTest>
#include <set>
#include <string>

using namespace orbisk::audio;
using namespace Qt::StringLiterals;

namespace {

// Units of `text` keyed by a machine: +llr keyed, -llr quiet, words
// `wordGap` units apart, with quiet before and after.
std::vector<float> Key(const std::string& text, float llr = 10, int wordGap = 7) {
    std::vector<float> units(10, -llr);
    bool firstInWord = true;
    for (char c : text) {
        if (c == ' ') {
            units.insert(units.end(), static_cast<std::size_t>(wordGap), -llr);
            firstInWord = true;
            continue;
        }
        if (!firstInWord)
            units.insert(units.end(), 3, -llr);
        firstInWord = false;
        bool firstElement = true;
        for (char e : MorseCode(c)) {
            if (!firstElement)
                units.push_back(-llr);
            firstElement = false;
            units.insert(units.end(), e == '-' ? 3 : 1, llr);
        }
    }
    units.insert(units.end(), 10, -llr);
    return units;
}

std::string Text(const Reading& r) {
    std::string out;
    for (const ReadWord& w : r.words) {
        if (!out.empty())
            out += ' ';
        for (const ReadCharacter& c : w.characters)
            out += c.character;
    }
    return out;
}

std::string Digits(const ReadBeacon& b) {
    std::string out;
    for (int j = b.firstDigit; j <= b.lastDigit; ++j)
        out += b.digits[static_cast<std::size_t>(j)].character;
    return out;
}

const std::string kBeacon = "VEDE 2265B1 283FEFC6 3F0CD0 E873A0 000C6D07EF";

} // namespace

class TestUnitDecoder : public QObject {
    Q_OBJECT

private slots:
    void alphabetRoundTrips() {
        std::set<std::string_view> codes;
        for (const MorseSymbol& s : MorseAlphabet()) {
            QCOMPARE(MorseCharacter(s.code), s.character);
            QVERIFY2(codes.insert(s.code).second, "two characters share a code");
        }
        QCOMPARE(MorseCode('a'), std::string_view(".-"));
        QCOMPARE(MorseUnits("-----"), 19);
        QCOMPARE(MorseUnits("."), 1);
        QCOMPARE(MorseCharacter(".-.-.-.-"), char(0));
        QCOMPARE(MorseCharacter("x"), char(0));
    }

    void readsCleanKeying_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("wordGap");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        const QString b = QString::fromStdString(kBeacon);
        const QString digits = QStringLiteral("2265B1283FEFC63F0CD0E873A0000C6D07EF");
        QTest::newRow("beacon") << b << 7 << b << digits;
        QTest::newRow("short word gaps") << b << 5 << b << digits;
        // Groups run together: the grammar still splits them by length.
        QTest::newRow("groups run together")
            << QStringLiteral("VEDE 2265B1283FEFC63F0CD0E873A0000C6D07EF") << 7 << b << digits;
        QTest::newRow("words around it")
            << QStringLiteral("CQ DE VEDE 2265B1 283FEFC6 3F0CD0 E873A0 000C6D07EF K") << 7
            << QStringLiteral("CQ DE VEDE 2265B1 283FEFC6 3F0CD0 E873A0 000C6D07EF K") << digits;
        QTest::newRow("plain text is no beacon")
            << QStringLiteral("CQ CQ DE N0CALL 599 TU") << 7
            << QStringLiteral("CQ CQ DE N0CALL 599 TU") << QString();
        // Hex words of the wrong lengths are not a beacon either.
        QTest::newRow("hex words") << QStringLiteral("ABC 1234 DEAD BEEF 42") << 7
                                   << QStringLiteral("ABC 1234 DEAD BEEF 42") << QString();
    }
    void readsCleanKeying() {
        QFETCH(QString, sent);
        QFETCH(int, wordGap);
        QFETCH(QString, text);
        QFETCH(QString, digits);
        const auto units = Key(sent.toStdString(), 10, wordGap);
        const Reading r = ReadUnits(units, {});
        QCOMPARE(QString::fromStdString(Text(r)), text);
        if (digits.isEmpty()) {
            QVERIFY(r.beacons.empty());
            return;
        }
        QCOMPARE(r.beacons.size(), std::size_t(1));
        QCOMPARE(r.beacons[0].firstDigit, 0);
        QCOMPARE(QString::fromStdString(Digits(r.beacons[0])), digits);
        // Sure, every digit; where groups run together (which costs a
        // little, being rare) only nearly: a group's last digits could lose
        // an element to the gap.
        const bool together = QTest::currentDataTag() == QByteArray("groups run together");
        for (int j = 0; j < kBeaconDigits; ++j) {
            const float margin = r.beacons[0].digits[static_cast<std::size_t>(j)].margin;
            QVERIFY2(margin >= (together ? 3 : 10), std::to_string(margin).c_str());
        }
    }

    // A fade over a digit: the beacon stays one, the faded digit has no
    // margin, and the digits around it keep their places and margins. The
    // fade may leave nothing to go on (its units' evidence zero; its
    // length still tells F from the digits of other lengths, and F shares
    // its 9 units with 5 and B), or be so deep that the marks read as
    // surely quiet (a null's level far below the one around it).
    void fadedDigit_data() {
        QTest::addColumn<float>("llr");
        QTest::addColumn<int>("beside"); // units either side faded too
        QTest::newRow("nothing to go on") << 0.0F << 1;
        QTest::newRow("marks read as quiet") << -6.0F << 0;
    }
    void fadedDigit() {
        QFETCH(float, llr);
        QFETCH(int, beside);
        auto units = Key(kBeacon);
        const Reading clean = ReadUnits(units, {});
        QCOMPARE(clean.beacons.size(), std::size_t(1));
        const ReadCharacter& faded = clean.beacons[0].digits[15]; // in UT4
        QCOMPARE(faded.character, 'F');
        for (int u = faded.unit - beside; u < faded.unit + faded.length + beside; ++u)
            units[static_cast<std::size_t>(u)] = llr;
        const Reading r = ReadUnits(units, {});
        QCOMPARE(r.beacons.size(), std::size_t(1));
        const ReadBeacon& b = r.beacons[0];
        QCOMPARE(b.firstDigit, 0);
        QCOMPARE(b.lastDigit, kBeaconDigits - 1);
        QVERIFY(b.digits[15].margin < 1);
        for (int j = 0; j < kBeaconDigits; ++j) {
            if (j == 15)
                continue;
            const ReadCharacter& d = b.digits[static_cast<std::size_t>(j)];
            QCOMPARE(d.character, clean.beacons[0].digits[static_cast<std::size_t>(j)].character);
            QVERIFY2(d.margin >= 10, qPrintable(QString::number(j)));
        }
    }

    // A group's last digit whose Morse begins another's (D, -.., begins B,
    // -...) may be read on into the gap after it: where the unit that
    // tells them apart says nothing, only the gap does, once the keyer's
    // is known.
    void digitBeforeAGroupGap_data() {
        QTest::addColumn<int>("groupGap");
        QTest::addColumn<double>("otherGapPrice");
        QTest::addColumn<double>("leastMargin");
        QTest::addColumn<double>("mostMargin");
        QTest::newRow("gap not known") << 0 << 0.0 << -1.0 << 1.0;
        QTest::newRow("the keyer's 7 units") << 7 << 4.0 << 3.9 << 4.1;
    }
    void digitBeforeAGroupGap() {
        QFETCH(int, groupGap);
        QFETCH(double, otherGapPrice);
        QFETCH(double, leastMargin);
        QFETCH(double, mostMargin);
        auto units = Key("VEDE 2265B1 283FEFC6 3F0C0D E873A0 000C6D07EF");
        ReadOptions options;
        options.groupGap = groupGap;
        options.otherGapPrice = otherGapPrice;
        const Reading clean = ReadUnits(units, options);
        QCOMPARE(clean.beacons.size(), std::size_t(1));
        const ReadCharacter d = clean.beacons[0].digits[19]; // UT4's last
        QCOMPARE(d.character, 'D');
        QVERIFY(d.margin >= 10);
        units[static_cast<std::size_t>(d.unit + d.length + 1)] = 0; // where B's last dit is
        const Reading r = ReadUnits(units, options);
        QCOMPARE(r.beacons.size(), std::size_t(1));
        // (Not knowing the gap, D and B are as likely: either may be read.)
        if (groupGap > 0)
            QCOMPARE(Digits(r.beacons[0]), Digits(clean.beacons[0]));
        const float margin = r.beacons[0].digits[19].margin;
        QVERIFY2(margin >= leastMargin && margin <= mostMargin,
                 qPrintable(QString::number(margin)));
    }

    // A recording that starts in UT3 or ends in UT5: the beacon is entered
    // or left part of the way, and what was heard is read.
    void partialBeacons_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("cutAtStart");
        QTest::addColumn<bool>("cutAtEnd");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("starts in UT3")
            << QStringLiteral("3FEFC6 3F0CD0 E873A0 000C6D07EF") << true << false << 8 << 35;
        QTest::newRow("ends in UT5")
            << QStringLiteral("VEDE 2265B1 283FEFC6 3F0CD0 E873") << false << true << 0 << 23;
    }
    void partialBeacons() {
        QFETCH(QString, sent);
        QFETCH(bool, cutAtStart);
        QFETCH(bool, cutAtEnd);
        QFETCH(int, first);
        QFETCH(int, last);
        const Reading r = ReadUnits(Key(sent.toStdString()), {cutAtStart, cutAtEnd, {}, {}});
        QCOMPARE(r.beacons.size(), std::size_t(1));
        QCOMPARE(r.beacons[0].firstDigit, first);
        QCOMPARE(r.beacons[0].lastDigit, last);
        std::string expected = sent.toStdString();
        if (expected.starts_with("VEDE "))
            expected.erase(0, 5);
        std::erase(expected, ' ');
        QCOMPARE(QString::fromStdString(Digits(r.beacons[0])), QString::fromStdString(expected));
    }

    // A lone six-digit group at the start of a recording may be UT2, UT4
    // or UT5 (or no beacon at all): its characters are clear, where they
    // belong is not, and a digit put in the wrong group is as wrong as a
    // misread one.
    void digitsOfUnsurePlaceAreUnsure() {
        const Reading r = ReadUnits(Key("E873A0"), {true, false, {}, {}});
        QCOMPARE(Text(r), std::string("E873A0"));
        for (const ReadWord& w : r.words)
            for (const ReadCharacter& c : w.characters)
                QVERIFY2(c.margin < 10, std::string(1, c.character).c_str());
        // Followed by ten digits, it can only be UT5: sure again.
        const Reading placed = ReadUnits(Key("E873A0 000C6D07EF"), {true, false, {}, {}});
        QCOMPARE(placed.beacons.size(), std::size_t(1));
        QCOMPARE(placed.beacons[0].firstDigit, 20);
        for (int j = 20; j < kBeaconDigits; ++j)
            QVERIFY(placed.beacons[0].digits[static_cast<std::size_t>(j)].margin >= 10);
        // Not at the start, after a fade: as likely UT2 and UT3 of a beacon
        // left early (UT6 run into UT4) as UT5 and UT6. The doubt is where
        // the digits belong, and each digit's place margin tells it.
        const Reading faded = ReadUnits(Key("E873A0 000C6D07EF"), {false, false, {}, {}});
        QCOMPARE(faded.beacons.size(), std::size_t(1));
        const ReadBeacon& b = faded.beacons[0];
        for (int j = b.firstDigit; j <= b.lastDigit; ++j) {
            const ReadCharacter& d = b.digits[static_cast<std::size_t>(j)];
            QVERIFY2(d.placeMargin < 10 && d.placeMargin >= d.margin,
                     std::to_string(d.placeMargin).c_str());
        }
        for (int j = 20; j < kBeaconDigits; ++j)
            QVERIFY(placed.beacons[0].digits[static_cast<std::size_t>(j)].placeMargin >= 10);
    }

    // The identifier heard before other beacons is read as a whole where
    // the keying before a beacon's UT2 fits it: a character in doubt (its
    // last unit not heard) is sure there, but not where no beacon follows;
    // another word keyed clearly is read as keyed.
    void identifierBeforeUt2_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("doubtful"); // character of the first word not heard to its end
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("sure"); // the first word read for sure, as sent
        const QString beacon = QString::fromStdString(kBeacon);
        QTest::newRow("in doubt, not known") << beacon << 2 << QString() << false;
        QTest::newRow("in doubt, known") << beacon << 2 << u"VEDE"_s << true;
        QTest::newRow("another word") << u"RS44 "_s + beacon.mid(5) << -1 << u"VEDE"_s << true;
        QTest::newRow("no beacon after it") << u"VEDE"_s << 2 << u"VEDE"_s << false;
    }
    void identifierBeforeUt2() {
        QFETCH(QString, sent);
        QFETCH(int, doubtful);
        QFETCH(QString, identifier);
        QFETCH(bool, sure);
        std::vector<float> units = Key(sent.toStdString());
        const Reading clean = ReadUnits(units, {});
        QVERIFY(!clean.words.empty());
        const std::vector<ReadCharacter>& first = clean.words[0].characters;
        if (doubtful >= 0) {
            const ReadCharacter& c = first[static_cast<std::size_t>(doubtful)];
            units[static_cast<std::size_t>(c.unit + c.length - 1)] = 0;
        }
        const std::string ident = identifier.toStdString();
        const Reading r = ReadUnits(units, {false, false, {}, ident});
        QVERIFY(!r.words.empty());
        const std::string word = sent.toStdString().substr(0, sent.indexOf(u' '));
        std::string read;
        float least = 1e6F;
        for (const ReadCharacter& c : r.words[0].characters) {
            read += c.character;
            least = std::min(least, c.margin);
        }
        if (sure) {
            QCOMPARE(QString::fromStdString(read), QString::fromStdString(word));
            QVERIFY2(least >= 4, qPrintable(QString::number(double(least))));
        } else {
            QVERIFY2(least < 1, qPrintable(QString::fromStdString(read)));
        }
        // The beacon after it is read as it was without the identifier.
        QCOMPARE(r.beacons.size(), clean.beacons.size());
        if (!r.beacons.empty())
            QCOMPARE(QString::fromStdString(Digits(r.beacons[0])),
                     QString::fromStdString(Digits(clean.beacons[0])));
    }

    // A word read as text that is the identifier is no rival to itself read
    // as the identifier: at a recording's end, where a UT2 cut by the end
    // may follow the identifier, the V of DE VEDE was as unsure as reading
    // it as UT1 before a cut beacon was nearly as likely (a margin of 1.2).
    void identifierAsTextAtTheEnd() {
        const Reading r = ReadUnits(Key("DE VEDE"), {false, true, {}, "VEDE"});
        QCOMPARE(QString::fromStdString(Text(r)), u"DE VEDE"_s);
        QVERIFY(r.beacons.empty());
        for (const ReadWord& w : r.words)
            for (const ReadCharacter& c : w.characters)
                QVERIFY2(c.margin >= 4, qPrintable(QString(QChar::fromLatin1(c.character)) + u' ' +
                                                   QString::number(double(c.margin))));
    }

    // What the counts of other beacons tell of UT2 (here, every UT2 begun
    // anywhere is "4C22" and two digits not told) weighs in the reading:
    // digits heard after a fade that are not those are UT5 and UT6, surely;
    // a UT2 digit the keying leaves in doubt is what the counts tell; one
    // the keying tells surely is read as keyed, whatever the counts say.
    void countsTellUt2() {
        auto tell = [](std::size_t units, std::string_view ut2) {
            std::vector<std::uint16_t> told(6 * units, 0);
            for (std::size_t u = 0; u < units; ++u)
                for (std::size_t j = 0; j < ut2.size(); ++j)
                    told[6 * u + j] = DigitBit(ut2[j]);
            return told;
        };
        const std::vector<float> faded = Key("E873A0 000C6D07EF");
        const std::vector<std::uint16_t> told = tell(faded.size(), "4C22");
        const Reading placed = ReadUnits(faded, {false, false, told, {}});
        QCOMPARE(placed.beacons.size(), std::size_t(1));
        QCOMPARE(placed.beacons[0].firstDigit, 20);
        for (int j = 20; j < kBeaconDigits; ++j)
            QVERIFY(placed.beacons[0].digits[static_cast<std::size_t>(j)].placeMargin >= 10);

        // The C of "4C2206" keyed in doubt: its third unit, a gap, as
        // likely keyed (a 6) as not.
        std::vector<float> units = Key("4C2206 0D164DFB AAF9A0 064605 0ED1C1F251");
        const auto c = static_cast<std::size_t>(10 + MorseUnits(MorseCode('4')) + 3);
        units[c + 7] = 0;
        const Reading alone = ReadUnits(units, {false, false, {}, {}});
        QCOMPARE(alone.beacons.size(), std::size_t(1));
        QVERIFY(alone.beacons[0].digits[1].margin < 1);
        const Reading counted = ReadUnits(units, {false, false, tell(units.size(), "4C22"), {}});
        QCOMPARE(counted.beacons[0].digits[1].character, 'C');
        QVERIFY(counted.beacons[0].digits[1].margin >= 8);
        // Where the counts allow several digits (the count's last digits
        // run on over the seconds it may be), those and no others: C and
        // its neighbours, but not 6, tell it; 6 among them leaves the doubt.
        auto allow = [&](std::string_view digits) {
            std::vector<std::uint16_t> some = tell(units.size(), "4");
            for (std::size_t u = 0; u < units.size(); ++u)
                for (char d : digits)
                    some[6 * u + 1] |= DigitBit(d);
            return some;
        };
        const std::vector<std::uint16_t> near = allow("BCD");
        const Reading allowed = ReadUnits(units, {false, false, near, {}});
        QCOMPARE(allowed.beacons[0].digits[1].character, 'C');
        QVERIFY(allowed.beacons[0].digits[1].margin >= 6);
        const std::vector<std::uint16_t> either = allow("56C");
        QVERIFY(ReadUnits(units, {false, false, either, {}}).beacons[0].digits[1].margin < 1);
        const Reading miscounted = ReadUnits(Key("4C2206 0D164DFB AAF9A0 064605 0ED1C1F251"),
                                             {false, false, tell(units.size(), "4622"), {}});
        QCOMPARE(Digits(miscounted.beacons[0]), std::string("4C22060D164DFBAAF9A0064605"
                                                            "0ED1C1F251"));
    }

    // A beacon whose last group fades, what is heard of it read as text:
    // whether the stretch is a beacon left early or text is in some doubt,
    // and caps every digit's margin; the characters are not, and reading
    // them as text with the same characters is no rival to their values.
    void lastGroupFaded() {
        QFile file(QString::fromUtf8(ORBISK_AUDIO_FIXTURES) + u"/faded-last-group.llr"_s);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        std::vector<float> units;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty() && !line.startsWith('#'))
                units.push_back(line.toFloat());
        }
        QCOMPARE(units.size(), std::size_t(640));
        const Reading r = ReadUnits(units, {});
        QCOMPARE(r.beacons.size(), std::size_t(1));
        const ReadBeacon& b = r.beacons[0];
        QCOMPARE(b.firstDigit, 0);
        QCOMPARE(QString::fromStdString(Digits(b)), QStringLiteral("32683B701BA88FC618C2A3D23C"));
        int sure = 0;
        for (int j = 0; j <= b.lastDigit; ++j) {
            const ReadCharacter& d = b.digits[static_cast<std::size_t>(j)];
            QVERIFY(d.margin < 10);
            QVERIFY(d.sameTextMargin >= d.margin);
            sure += d.sameTextMargin >= 10 ? 1 : 0;
        }
        QVERIFY2(sure >= 20, qPrintable(QString::number(sure)));
    }

    void noKeyingReadsNothing() {
        const std::vector<float> quiet(500, -8.0F);
        const Reading r = ReadUnits(quiet, {});
        QVERIFY(r.words.empty());
        QVERIFY(r.beacons.empty());
        QVERIFY(ReadUnits({}, {}).words.empty());
    }
};

QTEST_APPLESS_MAIN(TestUnitDecoder)
#include "tst_unit_decoder.moc"
