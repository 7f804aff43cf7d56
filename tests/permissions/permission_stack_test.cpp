// The permission stack on its own: order, Count, the first node, and exactly
// one heap node per record beyond the first.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "permissions/permission_stack.h"
#include "tests/support/fixtures.h"

namespace {

class PermissionStackTest : public zevtest::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    stack.Construct();
  }

  // Record `name`: 'A'..'Z' have fields made from the letter; digits are
  // distinct records whose five fields are all 0.
  zev::Permission* RecordFor(char name) {
    zev::Permission& p = records[name];
    const bool zero = name >= '0' && name <= '9';
    const auto v = static_cast<zev::WORD>(zero ? 0 : name);
    p.hwndWatch = v;
    p.hwndNotify = v;
    p.msg = v;
    p.wParam = v;
    p.lParam = zero ? 0 : name * 0x10000;
    return &p;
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
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    stack.Construct();
    std::string model;  // newest first
    std::istringstream ops(row.ops);
    std::string op;
    while (ops >> op) {
      SCOPED_TRACE(op);
      if (op[0] == '+') {
        ASSERT_TRUE(stack.Push(RecordFor(op[1])));
        model.insert(model.begin(), op[1]);
      } else {
        zev::Permission* popped = stack.Pop();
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
    }
    while (stack.Pop() != nullptr) {
    }
  }
}

TEST_F(PermissionStackTest, PushWhoseNodeCannotBeHadLeavesTheStackAsItWas) {
  ASSERT_TRUE(stack.Push(RecordFor('A')));
  ASSERT_TRUE(stack.Push(RecordFor('B')));
  sys().faults().FailNext(sim::Service::AllocShared);
  EXPECT_FALSE(stack.Push(RecordFor('C')));
  EXPECT_EQ(Walk(), "BA");
  EXPECT_EQ(sys().heap().LiveBlocks(), 1U);
  EXPECT_TRUE(stack.Push(RecordFor('C')));
  EXPECT_EQ(Walk(), "CBA");
  while (stack.Pop() != nullptr) {
  }
  EXPECT_EQ(sys().heap().LiveBlocks(), 0U);
}

}  // namespace
