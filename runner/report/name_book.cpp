/*
 * Answers what a handle was called at a given record: names are stored by starting record, and a
 * row's lookup picks the history for the handle's kind, falling back to plain text when no name
 * held.
 */
#include "runner/report/name_book.h"

namespace runner {

void NameHistory::Set(std::uint32_t key, std::size_t from, std::string name) {
  auto& entries = names_[key];
  // A later name for the same record replaces the earlier one.
  while (!entries.empty() && entries.back().first >= from) {
    // Keeps entries strictly ascending by record: with names from 5 and 9, setting one from 7
    // drops the 9 too.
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
      // An empty name ends the search, so an older one does not show through.
      return e->second.empty() ? nullptr : &e->second;
    }
  }
  return nullptr;
}

std::string NameBook::TaskColumn(zev::HTASK task, std::size_t at) const {
  const std::string* name = tasks.At(task, at);
  return name != nullptr ? *name : trace::Hex4(task);
}

const NameHistory& NameBook::Of(trace::Handle kind) const {
  switch (kind) {
    case trace::Handle::Window:
      return windows;
    case trace::Handle::Task:
      return tasks;
    case trace::Handle::Instance:
      return instances;
    case trace::Handle::Procedure:
      return procedures;
    case trace::Handle::Hook:
      return hooks;
    case trace::Handle::Pointer:
      break;
  }
  // Pointer lands here, as would a value outside the enumerators.
  return pointers;
}

std::string NamesAt::Name(trace::Handle kind, std::uint32_t value, std::string plain) const {
  const std::string* name = book_.Of(kind).At(value, at_);
  if (name == nullptr) {
    return plain;
  }
  return withHandles_ ? std::string(*name).append(" ").append(plain) : *name;
}

}  // namespace runner
