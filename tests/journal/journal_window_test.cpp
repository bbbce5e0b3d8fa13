/*
 * Builds a Qt test program whose test object declares no slots.
 */
#include <QtTest>
class T : public QObject {
    Q_OBJECT
};
QTEST_MAIN(T)
#include "journal_window_test.moc"
