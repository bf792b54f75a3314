// The per-slot tables, indexed by slot number: both ends of the range reach
// their own entries, and a number outside it is logged, reads as zero and
// writes nowhere.

#include "instrument/sharedstate.h"
#include "instrument/slottable.h"

#include <QtTest>

#include <climits>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace {

// Code written for an array, table[size_t(slot - 1)], must not compile.
template <typename T, typename = void>
struct IndexableBySize : std::false_type
{
};
// The specialization is chosen only when subscripting an lvalue T with a std::size_t is a valid
// expression; otherwise substitution fails quietly and the false primary template is used.
template <typename T>
struct IndexableBySize<T, std::void_t<decltype(std::declval<T &>()[std::size_t(0)])>> : std::true_type
{
};
static_assert(!IndexableBySize<SlotTable<bool>>::value, "an array index reached a slot table");
// The const table is checked as well, so a const subscript overload taking a size_t would also
// trip the assert.
static_assert(!IndexableBySize<const SlotTable<int>>::value, "an array index reached a slot table");
// A positive control: a trait that always yielded false would let the two asserts above pass
// without proving anything.
static_assert(IndexableBySize<std::array<int, 2>>::value, "the check itself works");

} // namespace

class TestSlotTable : public QObject
{
    Q_OBJECT

private slots:
    void sharedTablesStartEmpty();
    void endsOfTheRange();
    void outsideTheRange_data();
    void outsideTheRange();
};

void TestSlotTable::sharedTablesStartEmpty()
{
    // The size equals SLOT_COUNT while valid numbers run from 1 to SLOT_COUNT inclusive, so the
    // table is one-based.
    QCOMPARE(slotPresent.size(), SLOT_COUNT);
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        QVERIFY(!slotPresent[slot]);
        QCOMPARE(slotModuleType[slot], 0);
        QCOMPARE(slotLastChannelIndex[slot], 0);
    }
}

void TestSlotTable::endsOfTheRange()
{
    SlotTable<int> table;
    table[1] = 101;
    // The two ends get different values, so storage shifted by one place would show as a mismatch
    // on one of them.
    table[SLOT_COUNT] = 100 * SLOT_COUNT + 1;
    QCOMPARE(table[1], 101);
    QCOMPARE(table[SLOT_COUNT], 100 * SLOT_COUNT + 1);
    // Slots between the ends were never written and must read as zero on a fresh table.
    for (int slot = 2; slot < SLOT_COUNT; ++slot)
        QCOMPARE(table[slot], 0);
    // The const overload must read the same storage the non-const one wrote.
    const SlotTable<int> &readOnly = table;
    QCOMPARE(readOnly[SLOT_COUNT], 100 * SLOT_COUNT + 1);
    table.fill(-1);
    QCOMPARE(table[1], -1);
    QCOMPARE(table[SLOT_COUNT], -1);
}

void TestSlotTable::outsideTheRange_data()
{
    QTest::addColumn<int>("slot");
    QTest::newRow("zero") << 0;
    QTest::newRow("one past the last") << SLOT_COUNT + 1;
    QTest::newRow("negative") << -1;
    // INT_MAX and INT_MIN sit where slot + 1 or slot - 1 would overflow an int.
    QTest::newRow("largest int") << INT_MAX;
    QTest::newRow("smallest int") << INT_MIN;
}

void TestSlotTable::outsideTheRange()
{
    QFETCH(int, slot);
    const QString message = QStringLiteral("程序错误: 槽位号 %1 不在 1..%2 之内").arg(slot).arg(SLOT_COUNT);

    SlotTable<bool> present;
    present.fill(false);
    // Each ignoreMessage covers one logged occurrence, and the test fails if that message never
    // arrives. Every out-of-range access below therefore needs its own call.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    present[slot] = true; // goes nowhere
    for (int s = 1; s <= SLOT_COUNT; ++s)
        QVERIFY(!present[s]);
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    // Even right after a write to the same bad slot, the read still gives false, so the write was
    // not kept anywhere readable.
    QVERIFY(!present[slot]);

    SlotTable<int> types;
    // Filling with 7 makes the zero from an out-of-range read distinguishable from stored data.
    types.fill(7);
    const SlotTable<int> &readOnly = types;
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    QCOMPARE(readOnly[slot], 0);
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    types[slot] = 9;
    // After the out-of-range write of 9, both ends still hold 7.
    QCOMPARE(types[1], 7);
    QCOMPARE(types[SLOT_COUNT], 7);
}

QTEST_GUILESS_MAIN(TestSlotTable)
#include "tst_slottable.moc"
