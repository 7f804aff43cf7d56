// The permission stack on its own: order, Count, the first node, exactly one
// heap node per record beyond the first, and the index of watched windows in
// step with the chain.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "permissions/permission_stack.h"
#include "tests/support/fixtures.h"

namespace {

class PermissionStackTest : public zevtest::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    stack.Construct();
    index.Clear();
  }

  // Record `name`: 'A'..'Z' have fields made from the letter; 'a'..'z' watch
  // the window of their capital, with other fields of their own; digits are
  // distinct records whose five fields are all 0.
  zev::Permission* RecordFor(char name) {
    zev::Permission& p = records[name];
    const bool zero = name >= '0' && name <= '9';
    const auto v = static_cast<zev::WORD>(zero ? 0 : name);
    const bool small = name >= 'a' && name <= 'z';
    p.hwndWatch = small ? static_cast<zev::WORD>(name - 'a' + 'A') : v;
    p.hwndNotify = v;
    p.msg = v;
    p.wParam = v;
    p.lParam = zero ? 0 : name * 0x10000;
    return &p;
  }

  // Every window a record can watch has in the index the newest record on
  // `model` (newest first) that watches it, and nothing when none does.
  void ExpectIndexAgrees(const std::string& model) {
    std::vector<zev::HWND> windows = {0};
    for (char c = 'A'; c <= 'Z'; ++c) {
      windows.push_back(static_cast<zev::HWND>(c));
    }
    for (const zev::HWND w : windows) {
      const zev::Permission* newest = nullptr;
      for (const char name : model) {
        if (records[name].hwndWatch == w) {
          newest = &records[name];
          break;
        }
      }
      EXPECT_EQ(index.Newest(w), newest) << "window " << w;
    }
  }

  // The walk, newest first, as record names.
  std::string Walk() const {
    std::string names;
    for (const zev::Permission& p : stack) {
      for (const auto& [name, record] : records) {
        if (&record == &p) {
          names += name;
        }
      }
    }
    return names;
  }

  zev::PermissionStack stack{};
  zev::WatchIndex index{};
  std::map<char, zev::Permission> records;
};

TEST_F(PermissionStackTest, SequencesKeepEveryInvariant) {
  struct Row {
    const char* name;
    const char* ops;  // +X pushes record X, - pops (- alone on an empty stack)
  };
  const Row rows[] = {
      {"pop on a new stack", "- -"},
      {"three pushed, all popped", "+A +B +C - - - -"},
      {"two to one and back", "+A +B - +C - - -"},
      {"all-zero records count", "+0 +1 +2 - +3 - - - -"},
      {"a newer record for a window hides the older until popped",
       "+A +B +a +b +C - +c - - - +a - - - -"},
      {"three for one window, popped through", "+A +a +0 +B +b +1 - - - - - - -"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    stack.Construct();
    index.Clear();
    std::string model;  // newest first
    std::istringstream ops(row.ops);
    std::string op;
    while (ops >> op) {
      SCOPED_TRACE(op);
      if (op[0] == '+') {
        ASSERT_TRUE(stack.Push(RecordFor(op[1]), index));
        model.insert(model.begin(), op[1]);
      } else {
        zev::Permission* popped = stack.Pop(index);
        if (model.empty()) {
          EXPECT_EQ(popped, nullptr);
        } else {
          EXPECT_EQ(popped, &records[model[0]]);
          model.erase(0, 1);
        }
      }
      EXPECT_EQ(Walk(), model);
      EXPECT_EQ(stack.Count(), model.size());
      EXPECT_EQ(stack.Empty(), model.empty());
      EXPECT_EQ(sys().heap().LiveBlocks(), model.empty() ? 0 : model.size() - 1)
          << "nodes on the heap besides the first node";
      EXPECT_EQ(stack.perm, model.empty() ? nullptr : &records[model[0]]);
      EXPECT_EQ(stack.next == nullptr, model.size() <= 1);
      ExpectIndexAgrees(model);
    }
    while (stack.Pop(index) != nullptr) {
    }
  }
}

TEST_F(PermissionStackTest, PushWhoseNodeCannotBeHadLeavesTheStackAsItWas) {
  ASSERT_TRUE(stack.Push(RecordFor('A'), index));
  ASSERT_TRUE(stack.Push(RecordFor('B'), index));
  for (const char refused : {'C', 'a'}) {  // a window of its own, and one already watched
    sys().faults().FailNext(sim::Service::AllocShared);
    EXPECT_FALSE(stack.Push(RecordFor(refused), index));
    EXPECT_EQ(Walk(), "BA");
    ExpectIndexAgrees("BA");
    EXPECT_EQ(sys().heap().LiveBlocks(), 1U);
  }
  EXPECT_TRUE(stack.Push(RecordFor('a'), index));
  EXPECT_EQ(Walk(), "aBA");
  ExpectIndexAgrees("aBA");
  while (stack.Pop(index) != nullptr) {
  }
  ExpectIndexAgrees("");
  EXPECT_EQ(sys().heap().LiveBlocks(), 0U);
}

}  // namespace
