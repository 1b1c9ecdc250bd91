// A compact list of texts, for the long lists a run keeps: the pending
// subjects and the paths of a send folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netmail {

// A list of texts kept one after another in one byte string, each known by
// where it starts and ends: four bytes a text beyond its characters, where a
// vector of strings spends a string and a heap block on each.
struct PackedTexts {
  std::string bytes;                 // the texts, one after another
  std::vector<uint32_t> bounds{0};   // text i is bytes[bounds[i], bounds[i + 1])

  size_t size() const { return bounds.size() - 1; }
  bool empty() const { return bounds.size() == 1; }
  // The text at `index`; valid until the list changes.
  // REQUIRES: index < size().
  std::string_view operator[](size_t index) const {
    return std::string_view(bytes.data() + bounds[index], bounds[index + 1] - bounds[index]);
  }
  void push_back(std::string_view text) {
    bytes.append(text);
    bounds.push_back(static_cast<uint32_t>(bytes.size()));
  }
  // The index of the first text equal to `text`, or size() when none is.
  size_t find(std::string_view text) const {
    for (size_t i = 0; i < size(); ++i) {
      if ((*this)[i] == text) return i;
    }
    return size();
  }

  // Iteration gives each text as a view, in order.
  struct Iterator {
    const PackedTexts* texts;
    size_t index;
    std::string_view operator*() const { return (*texts)[index]; }
    Iterator& operator++() {
      ++index;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return index != other.index; }
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }
};

}  // namespace netmail
