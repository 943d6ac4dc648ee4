/*
 * Checks when an entry of the projected connection list or the routing list counts as unused, and
 * that the init functions produce exactly that state. An entry is unused while its named fields
 * hold their reset values; reserved bytes do not count. For routes the reset state is not all
 * zero, so clearing the memory does not replace Route_Init.
 */
#include "params/conn_entries.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace params;

template <typename Entry>
Entry Filled(std::uint8_t value) {
  Entry e;
  // Filling the entry with a pattern first proves that the init function sets every byte the check
  // looks at.
  std::memset(&e, value, sizeof e);
  return e;
}

// Every byte of each named field, and a reserved byte, set on its own in an
// otherwise reset entry: a named field makes the entry used, a reserved byte
// does not.
struct ByteCase {
  std::size_t offset;
  bool named;
};

TEST(ProjectedConnEntry, OnlyTheNamedFieldsMakeAnEntryUsed) {
  const ByteCase cases[] = {{0, true},  {3, true},  {4, true},  {5, true},  {6, true},
                            {7, false}, {8, true},  {9, true},  {10, true}, {11, false},
                            {12, true}, {13, false}, {31, false}};
  for (const ByteCase& c : cases) {
    ProjectedConnEntry e = Filled<ProjectedConnEntry>(0xEE);
    ProjConn_Init(e);
    ASSERT_TRUE(ProjConn_IsUnused(e));
    // One high bit is enough to count as used. In the top byte of a signed field it makes the
    // value negative, so a check for values above zero would miss it.
    reinterpret_cast<std::uint8_t*>(&e)[c.offset] = 0x80;
    EXPECT_EQ(ProjConn_IsUnused(e), !c.named) << "byte " << c.offset;
  }
}

TEST(ProjectedConnEntry, InitZeroesTheWholeEntryAndTheList) {
  ProjectedConnEntry list[kProjConnCount];
  std::memset(list, 0x5A, sizeof list);
  ProjConn_InitList(list);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
  for (std::size_t i = 0; i < sizeof list; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(RouteEntry, OnlyTheNamedFieldsMakeAnEntryUsed) {
  // Byte 32, the connection type, is absent because it resets to 1; the next test covers it.
  const ByteCase cases[] = {{0, true},  {4, true},  {8, true},  {12, true}, {15, true},
                            {16, true}, {31, true}, {33, true}, {34, true}, {35, false},
                            {39, false}};
  for (const ByteCase& c : cases) {
    RouteEntry e = Filled<RouteEntry>(0xEE);
    Route_Init(e);
    ASSERT_TRUE(Route_IsUnused(e));
    reinterpret_cast<std::uint8_t*>(&e)[c.offset] = 0x80;
    EXPECT_EQ(Route_IsUnused(e), !c.named) << "byte " << c.offset;
  }
}

TEST(RouteEntry, ConnectionTypeOneIsTheResetStateNotZero) {
  RouteEntry e;
  std::memset(&e, 0, sizeof e);
  EXPECT_FALSE(Route_IsUnused(e)) << "an all-zero entry (a short set) is a used entry";
  e.bConnType = 2;
  EXPECT_FALSE(Route_IsUnused(e));
  e.bConnType = kRouteResetConnType;
  EXPECT_TRUE(Route_IsUnused(e));
}

TEST(RouteEntry, InitListResetsAllSixteen) {
  RouteEntry list[kRouteCount];
  std::memset(list, 0x5A, sizeof list);
  Route_InitList(list);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
  for (std::size_t i = 0; i < sizeof list; ++i) {
    // Byte 32 of each entry holds the reset connection type 1, every other byte 0.
    ASSERT_EQ(bytes[i], i % sizeof(RouteEntry) == 32 ? 1 : 0) << "byte " << i;
  }
}

}  // namespace
