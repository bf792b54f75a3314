#ifndef SLOTTABLE_H
#define SLOTTABLE_H

#include <array>
#include <cstddef>

#ifndef SLOT_COUNT
#error "SLOT_COUNT (mainframe slots, 15 or 9) must be defined by the build"
#endif

// Logs a slot number outside 1..SLOT_COUNT: a programming error.
void reportSlotOutOfRange(int slot);

// One entry per mainframe slot, indexed by the slot number itself (1 to
// SLOT_COUNT), so that `table[slot]` is right wherever a slot number is at
// hand. A number outside that range is logged and never touches memory it
// does not own: it reads as T{} and a write to it goes nowhere.
template <typename T>
class SlotTable
{
public:
    static constexpr int size() { return SLOT_COUNT; }
    static constexpr bool isSlot(int slot) { return slot >= 1 && slot <= SLOT_COUNT; }

    T &operator[](int slot)
    {
        if (isSlot(slot))
            return m_entries[static_cast<std::size_t>(slot - 1)];
        reportSlotOutOfRange(slot);
        m_outside = T{};
        return m_outside;
    }

    const T &operator[](int slot) const
    {
        if (isSlot(slot))
            return m_entries[static_cast<std::size_t>(slot - 1)];
        reportSlotOutOfRange(slot);
        static const T none{};
        return none;
    }

    void fill(const T &value) { m_entries.fill(value); }

    // An index (slot - 1, as for an array) is not a slot number: refuse it at compile time.
    T &operator[](std::size_t) = delete;
    const T &operator[](std::size_t) const = delete;

private:
    std::array<T, SLOT_COUNT> m_entries{};
    T m_outside{}; // where a stray write lands
};

#endif
