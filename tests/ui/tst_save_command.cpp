// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/files.h"
#include "support/samples.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orbisk;
using namespace orbisk::testing;
using namespace Qt::StringLiterals;

namespace {} // namespace

// Clicks Save in a real window and checks the file it leaves in the current folder. Each test
// works in a temporary folder of its own, because the report goes to a relative name, orbisk.tlm.
class TestSaveCommand : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void typedBeaconIsSaved();
    void failedSaveShowsWhyAndKeepsRunning();

private:
    void typeBeacon();

    MainWindow* window_ = nullptr;
    QTemporaryDir* dir_ = nullptr;
    // The folder to return to, noted by init before it changes the current one.
    QString previousDir_;
};

void TestSaveCommand::init() {
    previousDir_ = QDir::currentPath();
    dir_ = new QTemporaryDir;
    QVERIFY(dir_->isValid());
    QVERIFY(QDir::setCurrent(dir_->path()));
    window_ = new MainWindow(u"."_s);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void TestSaveCommand::cleanup() {
    delete window_;
    window_ = nullptr;
    // The process leaves the temporary folder before it is deleted, as some systems refuse to
    // remove a current folder.
    QVERIFY(QDir::setCurrent(previousDir_));
    delete dir_;
    dir_ = nullptr;
}

void TestSaveCommand::typeBeacon() {
    for (int i = kFirstGroup; i <= kLastGroup; ++i)
        QTest::keyClicks(window_->Text1[i], kSampleBeacon[i - 1].toLower());
}

void TestSaveCommand::typedBeaconIsSaved() {
    typeBeacon();
    QTest::mouseClick(window_->Print, Qt::LeftButton);
    const QByteArray expected = ReadAll(QStringLiteral(ORBISK_UI_FIXTURES "/typed_beacon.tlm"));
    // Without this, a fixture that could not be read might match an equally empty report.
    QVERIFY(!expected.isEmpty());
    const QByteArray saved = ReadAll(u"orbisk.tlm"_s);
    QCOMPARE(saved.split('\n'), expected.split('\n')); // names the first wrong line
    QCOMPARE(saved, expected);
}

void TestSaveCommand::failedSaveShowsWhyAndKeepsRunning() {
    QVERIFY(QDir().mkdir(u"orbisk.tlm"_s)); // a folder where the report should go
    typeBeacon();
    QStringList before;
    for (int slot = 0; slot < kSlotCount; ++slot)
        before << window_->slotText(slot);

    QString shown;
    // Queued before the click, because the click does not return while the modal message box is
    // open. The call then runs in the box's own event loop, notes the text and closes it.
    QTimer::singleShot(0, this, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        box->accept();
    });
    QTest::mouseClick(window_->Print, Qt::LeftButton);

    // If no message box came up, shown is still empty and this fails. The message must give the
    // full path, not just the file name.
    QVERIFY2(shown.contains(QDir(dir_->path()).absoluteFilePath(u"orbisk.tlm"_s)),
             qPrintable(shown));
    QVERIFY(window_->isVisible());
    QStringList after;
    for (int slot = 0; slot < kSlotCount; ++slot)
        after << window_->slotText(slot);
    QCOMPARE(after, before);
    QVERIFY(QFileInfo(u"orbisk.tlm"_s).isDir());
    // The folder must hold nothing but the blocking one, so a failed save may leave no temporary
    // file behind, not even a hidden one.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{u"orbisk.tlm"_s});
}

QTEST_MAIN(TestSaveCommand)
#include "tst_save_command.moc"
