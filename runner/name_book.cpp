/*
 * Remembers which name a key carried from which position on, and turns handles and addresses into
 * names as of one position. NameHistory keeps the entries, and NamesAt looks them up for its own
 * fixed position, falling back to the plain hex form.
 */
#include "runner/name_book.h"

namespace runner {

void NameHistory::Set(std::uint32_t key, std::size_t from, std::string name) {
  // Entries stay in ascending order of position: with 3 and 8 stored, setting 5 drops 8 and keeps
  // 3. At relies on that order.
  auto& entries = names_[key];
  // A later name for the same record replaces the earlier one.
  while (!entries.empty() && entries.back().first >= from) {
    entries.pop_back();
  }
  entries.emplace_back(from, std::move(name));
}

const std::string* NameHistory::At(std::uint32_t key, std::size_t at) const {
  const auto it = names_.find(key);
  if (it == names_.end()) {
    return nullptr;
  }
  for (auto e = it->second.rbegin(); e != it->second.rend(); ++e) {
    if (e->first <= at) {
      // The newest entry not after the position decides; an empty name there hides the older ones.
      return e->second.empty() ? nullptr : &e->second;
    }
  }
  return nullptr;
}

std::string NameBook::TaskColumn(zev::HTASK task, std::size_t at) const {
  const std::string* name = tasks.At(task, at);
  return name != nullptr ? *name : trace::Hex4(task);
}

std::string NamesAt::Named(const NameHistory& history, std::uint32_t key, std::string plain) const {
  if (key == 0) {
    // Zero is printed bare, without a lookup.
    return "0";
  }
  const std::string* name = history.At(key, at_);
  if (name == nullptr) {
    return plain;
  }
  return withHandles_ ? std::string(*name).append(" ").append(plain) : *name;
}

std::string NamesAt::Window(zev::HWND hwnd) const {
  return Named(book_.windows, hwnd, trace::Hex4(hwnd));
}

std::string NamesAt::Task(zev::HTASK task) const {
  return Named(book_.tasks, task, trace::Hex4(task));
}

std::string NamesAt::Instance(zev::HINSTANCE instance) const {
  return Named(book_.instances, instance, trace::Hex4(instance));
}

std::string NamesAt::Procedure(zev::FARPROC address) const {
  return Named(book_.procedures, address, trace::FarPtr(address));
}

std::string NamesAt::Hook(zev::HHOOK hhk) const {
  return Named(book_.hooks, hhk, trace::Hex8(hhk));
}

std::string NamesAt::Pointer(zev::FARPTR pointer) const {
  return Named(book_.pointers, pointer, trace::Hex8(pointer));
}

}  // namespace runner
