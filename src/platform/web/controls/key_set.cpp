/*
 * Keeps each key as a length-prefixed record appended to data_, and indexes the records with a
 * linear-probing table whose slots hold the record's offset plus one. insert grows the table first
 * so it stays at most half full, find probes from the hash until it meets the key or an empty
 * slot, and clear empties both buffers while keeping their capacity.
 */
#include "platform/web/controls/key_set.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace web {

std::string_view KeySet::keyAt(size_t offset) const {
    size_t size;
    // The length is copied out with memcpy because a record's offset need not be aligned for
    // size_t.
    std::memcpy(&size, data_.data() + offset, sizeof size);
    return std::string_view(data_).substr(offset + sizeof size, size);
}

size_t KeySet::find(std::string_view key, size_t hash) const {
    // Masking works because the slot count is always 64 doubled; the loop ends since the table is
    // never full.
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
        if (!slots_[i] || keyAt(slots_[i] - 1) == key) return i;
}

void KeySet::grow() {
    // The first growth makes 64 slots, each later one doubles them.
    std::vector<size_t> old(std::max<size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (size_t s : old) {
        if (!s) continue;
        size_t i = std::hash<std::string_view>{}(keyAt(s - 1)) & mask;
        while (slots_[i]) i = (i + 1) & mask;  // the keys are distinct: the first free slot
        slots_[i] = s;
    }
}

void KeySet::insert(std::string_view key) {
    // With 64 slots the 32nd key fits ((31 + 1) * 2 = 64) and the 33rd grows the table to 128; a
    // duplicate key can also trigger growth.
    if ((count_ + 1) * 2 > slots_.size()) grow();  // at most half full
    size_t hash = std::hash<std::string_view>{}(key);
    size_t i = find(key, hash);
    if (slots_[i]) return;
    // Plus one so that 0 marks an empty slot, even for the key stored at offset 0.
    slots_[i] = data_.size() + 1;
    const size_t size = key.size();
    data_.append(reinterpret_cast<const char*>(&size), sizeof size);
    data_ += key;
    ++count_;
}

bool KeySet::contains(std::string_view key) const {
    // The count check keeps find from masking with an empty slot table before the first insert.
    return count_ && slots_[find(key, std::hash<std::string_view>{}(key))];
}

void KeySet::clear() {
    data_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
    count_ = 0;
}

}  // namespace web
