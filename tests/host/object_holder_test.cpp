#include "host/object_holder.h"

#include <gtest/gtest.h>

#include "host/automation.h"
#include "base/codepage.h"
#include "host/sim/memory_object.h"

namespace host {
namespace {

using sim::makeMemoryObject;

TEST(ObjectHolder, EmptyHolderGivesFailureValuesAndEmptyOutcome) {
  ObjectHolder empty;
  const std::string kEmpty = base::ansi("对象为空");
  EXPECT_TRUE(empty.readObject("body").isEmpty());
  EXPECT_EQ(lastErrorText(), kEmpty);
  EXPECT_EQ(empty.readText("innerHTML"), "");
  EXPECT_EQ(empty.readNumber("length"), 0);
  EXPECT_TRUE(empty.readVariant("x").isEmpty());
  EXPECT_FALSE(empty.writeProperty("x", 1));
  EXPECT_FALSE(empty.invokeBool("FindText", "x"));
  EXPECT_TRUE(empty.invokeObject("item", {0}).isEmpty());
  ObjectHolder target;
  EXPECT_FALSE(empty.queryInterface(target, "{x}"));
  EXPECT_EQ(lastErrorText(), kEmpty);
}

TEST(ObjectHolder, SuccessClearsOutcome) {
  auto [holder, object] = makeMemoryObject();
  object->set("title", "t");
  ObjectHolder().readText("x");
  EXPECT_EQ(holder.readText("Title"), "t");
  EXPECT_EQ(lastErrorText(), "");
}

TEST(ObjectHolder, DeadObjectCountsAsEmpty) {
  auto [holder, object] = makeMemoryObject();
  object->set("title", "t");
  object->setAlive(false);
  EXPECT_TRUE(holder.isEmpty());
  EXPECT_EQ(holder.readText("title"), "");
  EXPECT_EQ(lastErrorText(), base::ansi("对象为空"));
}

TEST(ObjectHolder, CopyAddsReferenceClearReleases) {
  auto [holder, object] = makeMemoryObject();
  std::weak_ptr<sim::MemoryObject> weak = object;
  object.reset();
  ObjectHolder copy = holder;
  holder.clear();
  EXPECT_TRUE(holder.isEmpty());
  EXPECT_FALSE(weak.expired());
  copy.clear();
  EXPECT_TRUE(weak.expired());
}

TEST(ObjectHolder, ConversionFailuresGiveFailureValues) {
  auto [holder, object] = makeMemoryObject();
  object->set("name", "abc").set("flag", true);
  EXPECT_EQ(holder.readNumber("name"), 0);
  EXPECT_NE(lastErrorText(), "");
  EXPECT_EQ(holder.readText("flag"), "-1");
  EXPECT_TRUE(holder.readObject("name").isEmpty());
  EXPECT_EQ(holder.readText("missing"), "");
  EXPECT_NE(lastErrorText(), "");
}

}  // namespace
}  // namespace host
