/*
 * Gives each test a newly reset simulated machine, optionally with two tasks and the library
 * loaded, and reports the heap's violations when the test ends. The remaining functions format
 * numbers, handles and pointers for expected rows.
 */
#include "tests/support/fixtures.h"

#include <cstdio>

namespace zevtest {

void SimTest::SetUp() { sys_ = &sim::System::Reset(); }

void SimTest::TearDown() {
  for (const std::string& violation : sys_->heap().Violations()) {
    ADD_FAILURE() << violation;
  }
}

void LibraryTest::SetUp() {
  // The reset comes first, since the tasks and the library must belong to the new machine.
  SimTest::SetUp();
  tutor = &sys().CreateTask("TUTOR");
  app = &sys().CreateTask("APP");
  hInst = sys().LoadLibrary(*tutor, "ZEVEZERU");
  ASSERT_GE(hInst, 32) << "the library did not load";
  Mark();
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFU);
  return text;
}

std::string Hex8(unsigned long value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08lX", value & 0xFFFFFFFFUL);
  return text;
}

std::string Handle(unsigned value) { return value == 0 ? "0" : Hex4(value); }

std::string HookHandle(unsigned long hhk) { return hhk == 0 ? "0" : Hex8(hhk); }

std::string Far(zev::FARPTR pointer) { return pointer == 0 ? "0" : sim::FormatFarPtr(pointer); }

}  // namespace zevtest
