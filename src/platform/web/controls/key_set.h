#pragma once
// A set of strings in one buffer with an open-addressed index. Adding keys allocates nothing
// once the buffers have grown to the set's size, and clear() keeps them: made for the hundreds
// of keys a list adds on every render.
#include <string>
#include <string_view>
#include <vector>

namespace web {

class KeySet {
public:
    void insert(std::string_view key);
    bool contains(std::string_view key) const;
    void clear();
    size_t size() const { return count_; }

private:
    std::string_view keyAt(size_t offset) const;
    size_t find(std::string_view key, size_t hash) const;  // the key's slot, or the empty slot for it
    void grow();

    std::string data_;          // each key after its length
    std::vector<size_t> slots_;  // offset in data_ + 1, 0 when empty; a power of two in size
    size_t count_ = 0;
};

}  // namespace web
