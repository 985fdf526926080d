// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_box.h"
#include "ui/identity.h"
#include "ui/main_window.h"
#include "ui/shell_link.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

using namespace orbisk;
using namespace Qt::StringLiterals;

// Takes the place of the user's browser and mail program: Qt hands it every
// address of the schemes it is registered for.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by its name, given as the string "open" in
    // registerRecorder(), so renaming it or changing its parameter still compiles but no address
    // arrives.
    void open(const QUrl& url) { opened << url; }
};

// Each test, and each row of a data-driven one, runs between init() and cleanup(): it gets a new
// main window and an empty recorder. The tests reach the about box through the Info action in
// openBox(), then check the widgets or what recorder_.opened has collected.
class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void infoTwiceShowsOneBox();
    void reopeningRebuildsTheBox();
    void layout();
    void linksHandTheirAddressToTheDesktop_data();
    void linksHandTheirAddressToTheDesktop();
    void shellLinkRoutines();
    void clickChangesNoWindow_data();
    void clickChangesNoWindow();
    void closingTheMainWindowLeavesTheBox();
    void exitClosesTheBoxToo();

private:
    AboutBox* openBox();
    void registerRecorder();

    // Owned here: made in init(), deleted in cleanup().
    MainWindow* window_ = nullptr;
    UrlRecorder recorder_;
};

void TestAboutBox::initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false); // the test ends the program itself
}

// Registering for every test matters because clickChangesNoWindow() takes the handlers away in one
// of its rows.
void TestAboutBox::init() {
    window_ = new MainWindow(u"."_s);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    recorder_.opened.clear();
    registerRecorder();
}

void TestAboutBox::cleanup() {
    // URL handlers are global to the program, so they are removed rather than left to the next
    // test.
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    delete window_;
    window_ = nullptr;
    // Objects given to deleteLater() wait for an event of this type. Delivering it now keeps a
    // closed box from living on into the next test, where infoTwiceShowsOneBox() counts boxes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestAboutBox::registerRecorder() {
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder_, "open");
}

// Returns null both when Info made no box and when the box did not appear in time; callers check
// this with QVERIFY. With a box already open it returns that one.
AboutBox* TestAboutBox::openBox() {
    window_->MenuInfo->trigger();
    AboutBox* box = window_->aboutBox();
    if (box && !QTest::qWaitForWindowExposed(box))
        return nullptr;
    return box;
}

void TestAboutBox::infoTwiceShowsOneBox() {
    AboutBox* first = openBox();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    // The changed text is a marker: it survives only if the second Info neither replaces the box
    // nor fills its labels again.
    first->Label2->setText(u"marked"_s);

    AboutBox* second = openBox();
    QCOMPARE(second, first);
    QCOMPARE(second->Label2->text(), u"marked"_s); // not loaded again
    int boxes = 0;
    // topLevelWidgets() lists hidden windows as well, so a second box that was made but not shown
    // would be counted too.
    for (QWidget* w : QApplication::topLevelWidgets())
        boxes += qobject_cast<AboutBox*>(w) != nullptr ? 1 : 0;
    QCOMPARE(boxes, 1);
    QVERIFY(window_->isEnabled()); // the main window stays usable
    QVERIFY(!first->isModal());
}

void TestAboutBox::reopeningRebuildsTheBox() {
    AboutBox* first = openBox();
    QVERIFY(first);
    QCOMPARE(first->Label2->text(), u"Version 0.1 BETA    (December 21, 2009)"_s);
    first->Label2->setText(u"marked"_s);
    QVERIFY(first->close());
    // close() only schedules the deletion; without this the box would still exist at the next
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window_->aboutBox() == nullptr); // closing unloads it

    AboutBox* second = openBox();
    QVERIFY(second);
    // The text is compared rather than the pointers, since a new box may be given the address of
    // the deleted one.
    QCOMPARE(second->Label2->text(), u"Version 0.1 BETA    (December 21, 2009)"_s);
}

void TestAboutBox::layout() {
    AboutBox* box = openBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u" Info"_s);
    QCOMPARE(box->size(), QSize(277, 305));
    // Equal limits mean the user cannot resize the box.
    QCOMPARE(box->minimumSize(), box->maximumSize());
    const Qt::WindowFlags flags = box->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(box->parentWidget() == nullptr);
    QVERIFY(!box->windowIcon().isNull());
    QCOMPARE(box->palette().color(QPalette::Window), QColor(Qt::white));

    // At 300 pixels the banner is wider than the box, which is 277.
    QCOMPARE(box->Image1->geometry(), QRect(8, 8, 300, 100));
    QCOMPARE(box->Image1->pixmap().size(), QSize(300, 100));
    QCOMPARE(box->Label1->text(), u"Orbisk"_s);
    QVERIFY(box->Label1->font().bold());
    QCOMPARE(box->Label1->font().pointSizeF(), 12.0);
    QCOMPARE(box->Label3->text(), QString::fromUtf8(kCopyright));
    QCOMPARE(box->Label8->text(), QString::fromUtf8(kCallSign));
    QVERIFY(box->Label8->font().bold());
    QCOMPARE(box->Label2->parentWidget(), box->Frame1);
    // Measured from the corner of Frame1, the label's parent, not from that of the box.
    QCOMPARE(box->Label2->geometry(), QRect(8, 16, 217, 17));
    QVERIFY(box->Label2->alignment() & Qt::AlignHCenter);
    QCOMPARE(box->Label6->text(), u"Homepage:"_s);
    QCOMPARE(box->Label7->text(), u"e-mail:"_s);

    // Each link label shows the address its click passes on.
    QCOMPARE(box->Label4->text(), QString::fromUtf8(kHomePage));
    QCOMPARE(box->Label5->text(), QString::fromUtf8(kEmailAddress));
    for (const QLabel* link :
         {static_cast<QLabel*>(box->Label4), static_cast<QLabel*>(box->Label5)}) {
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(link->font().underline());
        QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);
    }

    // A picture of the box for people to look at, when asked for.
    const QString dir = qEnvironmentVariable("ORBISK_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(QDir().mkpath(dir) && box->grab().save(dir + u"/about-box.png"_s));
}

void TestAboutBox::linksHandTheirAddressToTheDesktop_data() {
    QTest::addColumn<bool>("homePage");
    QTest::addColumn<QUrl>("expected");
    // The address passed on has no surrounding blanks, whereas layout() expects Label4 to show
    // kHomePage untrimmed.
    QTest::newRow("home page") << true << QUrl(QString::fromUtf8(kHomePage).trimmed());
    QTest::newRow("e-mail") << false << QUrl(u"mailto:"_s + QString::fromUtf8(kEmailAddress));
}

void TestAboutBox::linksHandTheirAddressToTheDesktop() {
    QFETCH(bool, homePage);
    QFETCH(QUrl, expected);
    AboutBox* box = openBox();
    QVERIFY(box);
    QLabel* link = homePage ? static_cast<QLabel*>(box->Label4) : box->Label5;
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(recorder_.opened, QList<QUrl>{expected});

    // Other labels and the banner do nothing when clicked.
    for (QLabel* other : {box->Label1, box->Label3, box->Label6, box->Label7, box->Image1})
        QTest::mouseClick(other, Qt::LeftButton);
    // Still the one address from the link itself.
    QCOMPARE(recorder_.opened.size(), 1);
}

// Calls the routines without any window: blanks around a URL are dropped, and a mail address gets
// "mailto:" in front.
void TestAboutBox::shellLinkRoutines() {
    OpenUrl(u"  https://www.example.org/orbisk  "_s);
    SendMail(u"n0call@example.org"_s);
    QCOMPARE(recorder_.opened, (QList<QUrl>{QUrl(u"https://www.example.org/orbisk"_s),
                                            QUrl(u"mailto:n0call@example.org"_s)}));
    QCOMPARE(recorder_.opened.last().toString(), u"mailto:n0call@example.org"_s);
}

void TestAboutBox::clickChangesNoWindow_data() {
    QTest::addColumn<bool>("desktopAnswers");
    QTest::newRow("a program takes the address") << true;
    QTest::newRow("nothing can open it") << false;
}

void TestAboutBox::clickChangesNoWindow() {
    QFETCH(bool, desktopAnswers);
    if (!desktopAnswers) {
        // Undoes the registration made by init() for this row, so Qt turns to the platform to open
        // the address.
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Gives the main window some content, so that losing it would show in the picture comparison
    // below.
    window_->Text1[1]->setText(u"1"_s);
    AboutBox* box = openBox();
    QVERIFY(box);
    // Both pictures are taken after the box has opened, so only the effect of the clicks is
    // compared.
    const QImage boxBefore = box->grab().toImage();
    const QImage windowBefore = window_->grab().toImage();
    // Must come before the click. It covers a single warning, hence one call per click, and the
    // test fails if the warning never comes.
    if (!desktopAnswers)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u".*"_s));
    QTest::mouseClick(box->Label4, Qt::LeftButton);
    if (!desktopAnswers)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u".*"_s));
    QTest::mouseClick(box->Label5, Qt::LeftButton);
    QCOMPARE(recorder_.opened.size(), desktopAnswers ? 2 : 0);
    QCOMPARE(window_->aboutBox(), box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->grab().toImage(), boxBefore);
    QCOMPARE(window_->grab().toImage(), windowBefore);
}

void TestAboutBox::closingTheMainWindowLeavesTheBox() {
    AboutBox* box = openBox();
    QVERIFY(box);
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QVERIFY(box->isVisible());
    // close() has only hidden the main window; the object lives until cleanup(), so it can still
    // be asked for its box.
    QCOMPARE(window_->aboutBox(), box);
}

void TestAboutBox::exitClosesTheBoxToo() {
    // Exit is expected to delete the box, which would leave a plain pointer dangling; QPointer
    // turns null instead.
    QPointer<AboutBox> box = openBox();
    QVERIFY(box);
    window_->MnuExit->trigger();
    QVERIFY(!window_->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box.isNull());
}

QTEST_MAIN(TestAboutBox)
#include "tst_about_box.moc"
