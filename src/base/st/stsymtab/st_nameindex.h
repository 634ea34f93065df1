// StSyNameIndex: a hash index from name texts to values, kept in one flat array (open
// addressing, linear probing). A lookup touches one slot run: the hash and a copy of the text
// sit in the slot, so finding a name costs no pointer chase before the value itself, where a
// node-based map costs a bucket, the node before and the node.
//
// Thread rules: an index belongs to its owner and so to one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class Value>
class StSyNameIndex {
 public:
  // The value of text, or null when missing.
  const Value* find(std::string_view text) const {
    if (m_count == 0) return nullptr;
    const size_t hash = hashOf(text);
    for (size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot& slot = m_slots[i];
      if (!slot.used()) return nullptr;
      if (slot.hash == hash && slot.key == text) return &slot.value;
    }
  }
  Value* find(std::string_view text) { return const_cast<Value*>(std::as_const(*this).find(text)); }

  // Calls visit(value) for every entered text.
  template <class Visit>
  void forEach(Visit visit) {
    for (Slot& slot : m_slots)
      if (slot.used()) visit(slot.value);
  }

  // Enters text; false (and nothing changed) when present already.
  bool insert(std::string_view text, Value value) {
    if ((m_count + 1) * 4 > m_slots.size() * 3) grow();
    const size_t hash = hashOf(text);
    size_t i = hash & mask();
    for (; m_slots[i].used(); i = (i + 1) & mask()) {
      if (m_slots[i].hash == hash && m_slots[i].key == text) return false;
    }
    m_slots[i] = Slot{hash, std::string(text), std::move(value)};
    ++m_count;
    return true;
  }

  // Removes text; nothing when missing. Later slots of the run move back, so that no probe
  // stops early at the gap.
  void erase(std::string_view text) {
    if (m_count == 0) return;
    const size_t hash = hashOf(text);
    size_t i = hash & mask();
    for (;; i = (i + 1) & mask()) {
      if (!m_slots[i].used()) return;
      if (m_slots[i].hash == hash && m_slots[i].key == text) break;
    }
    for (size_t j = (i + 1) & mask(); m_slots[j].used(); j = (j + 1) & mask()) {
      const size_t home = m_slots[j].hash & mask();
      // Slot j may fill the gap at i unless its home lies cyclically in (i, j].
      const bool homeBetween = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (homeBetween) continue;
      m_slots[i] = std::move(m_slots[j]);
      i = j;
    }
    m_slots[i] = Slot{};
    --m_count;
  }

  void clear() {
    m_slots.clear();
    m_count = 0;
  }

  size_t size() const { return m_count; }

 private:
  // A used slot's hash has its top bit set, so that a zero hash marks a free slot without a
  // flag widening the slot. Slots lie back to back: a hit reads one slot, at most two adjacent
  // lines whose loads do not wait on each other.
  struct Slot {
    size_t hash = 0;
    std::string key;
    Value value{};
    bool used() const { return hash != 0; }
  };
  static constexpr size_t kUsedBit = size_t{1} << (sizeof(size_t) * 8 - 1);

  static size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text) | kUsedBit; }
  size_t mask() const { return m_slots.size() - 1; }

  void grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    for (Slot& slot : old) {
      if (!slot.used()) continue;
      size_t i = slot.hash & mask();
      while (m_slots[i].used()) i = (i + 1) & mask();
      m_slots[i] = std::move(slot);
    }
  }

  std::vector<Slot> m_slots;  // a power of two in size, at most three quarters used
  size_t m_count = 0;
};
