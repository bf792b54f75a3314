/*
 * Reports a slot number outside the valid range through qCritical.
 */
#include "instrument/slottable.h"

#include <QtGlobal>

void reportSlotOutOfRange(int slot)
{
    qCritical("程序错误: 槽位号 %d 不在 1..%d 之内", slot, SLOT_COUNT);
}
