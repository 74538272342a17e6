// Planned reads: a holder that answers from a plan sees what the objects
// themselves would answer, and reads each planned member once.
#include <gtest/gtest.h>

#include "host/automation.h"
#include "host/sim/memory_object.h"
#include "page/batch_reads.h"

namespace {

using host::ObjectHolder;
using host::PlannedRead;
using host::Variant;
using host::sim::MemoryObject;

// root.list is a collection of `count` objects; root.frames.length is 0.
struct Graph {
  std::shared_ptr<MemoryObject> root = MemoryObject::create();
  std::shared_ptr<MemoryObject> list = MemoryObject::create();
  std::shared_ptr<MemoryObject> frames = MemoryObject::create();
  std::vector<std::shared_ptr<MemoryObject>> elements;
  int itemReads = 0;

  explicit Graph(Variant length, int count = 3) {
    for (int i = 0; i < count; ++i) {
      elements.push_back(MemoryObject::create());
      elements.back()->set("id", Variant("e" + std::to_string(i)));
    }
    root->set("list", Variant(ObjectHolder(list)));
    root->set("frames", Variant(ObjectHolder(frames)));
    frames->set("length", Variant(0.0));
    list->set("length", std::move(length));
    list->method("item", [this](std::span<const Variant> arguments) -> host::Result<Variant> {
      ++itemReads;
      int i = arguments.empty() ? -1 : static_cast<int>(*arguments[0].toNumber());
      if (i < 0 || i >= static_cast<int>(elements.size())) return Variant();
      return Variant(ObjectHolder(elements[static_cast<size_t>(i)]));
    });
  }
};

const std::vector<PlannedRead> kWalk = {
    {-1, "list", {}, -1}, {0, "length", {}, -1}, {0, "", {}, 1}, {-1, "frames", {}, -1}, {3, "length", {}, -1},
};

// The walk a caller makes: the list's length and items, then the frames'
// count; what it found and the outcome it left, in one text.
std::string walk(const ObjectHolder& root) {
  ObjectHolder list = root.readObject("list");
  double length = list.readNumber("length");
  std::string seen = "length " + std::to_string(length) + " [" + host::lastErrorText() + "] items";
  int count = static_cast<int>(length);
  if (count > 0 && !list.isEmpty()) {
    for (const ObjectHolder& item : list.get()->items(count)) seen += " " + item.readText("id");
  }
  seen += " frames " + std::to_string(root.readObject("frames").readNumber("length"));
  return seen + " [" + host::lastErrorText() + "]";
}

TEST(PlannedReads, TheWalkSeesWhatTheObjectsGiveForEveryShapeOfAnswer) {
  struct Case {
    const char* name;
    Variant length;
    bool listMissing;
    bool rootGone;
  } cases[] = {
      {"a number", Variant(3.0), false, false},
      {"a fraction", Variant(2.5), false, false},
      {"a text", Variant("2"), false, false},
      {"zero", Variant(0.0), false, false},
      {"negative", Variant(-1.0), false, false},
      {"past the end", Variant(5.0), false, false},
      {"an object", Variant(ObjectHolder(MemoryObject::create())), false, false},
      {"no list", Variant(3.0), true, false},
      {"a root that is gone", Variant(3.0), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph direct(c.length), planned(c.length);
    for (Graph* graph : {&direct, &planned}) {
      if (c.listMissing) graph->root->set("list", Variant());
      graph->root->setAlive(!c.rootGone);
    }
    std::string expected = walk(ObjectHolder(direct.root));
    ObjectHolder holder = page::withPlannedReads(ObjectHolder(planned.root), kWalk);
    EXPECT_EQ(walk(holder), expected);
    // No member is read more often than without the plan.
    EXPECT_LE(planned.root->readCount("list"), direct.root->readCount("list"));
    EXPECT_LE(planned.list->readCount("length"), direct.list->readCount("length"));
    EXPECT_LE(planned.itemReads, direct.itemReads);
  }
}

TEST(PlannedReads, EachPlannedReadIsAnsweredOnceThenTheObjectAnswers) {
  Graph graph(Variant(3.0));
  ObjectHolder holder = page::withPlannedReads(ObjectHolder(graph.root), kWalk);
  EXPECT_EQ(graph.root->readCount("list"), 1);  // the plan's read
  ObjectHolder list = holder.readObject("list");
  EXPECT_EQ(graph.root->readCount("list"), 1);
  EXPECT_EQ(list.get()->items(3).size(), 3u);
  EXPECT_EQ(graph.itemReads, 3);
  // Again: the objects themselves answer.
  holder.readObject("list");
  EXPECT_EQ(graph.root->readCount("list"), 2);
  list.get()->items(3);
  EXPECT_EQ(graph.itemReads, 6);
  // Another number of items than planned, other arguments, other members.
  ObjectHolder second = page::withPlannedReads(ObjectHolder(graph.root), kWalk).readObject("list");
  EXPECT_EQ(second.get()->items(2).size(), 2u);
  EXPECT_EQ(graph.itemReads, 11);
  EXPECT_EQ(second.readObject("item", Variant(1.0)).readText("id"), "e1");
  EXPECT_EQ(second.readText("length"), "3");
  EXPECT_EQ(graph.list->readCount("length"), 2);  // the planned read only
  EXPECT_EQ(second.readText("length"), "3");
  EXPECT_EQ(graph.list->readCount("length"), 3);
}

TEST(PlannedReads, ItemsAreTheObjectsThemselvesAndAnEmptyRootStaysEmpty) {
  Graph graph(Variant(2.0));
  ObjectHolder list = page::withPlannedReads(ObjectHolder(graph.root), kWalk).readObject("list");
  std::vector<ObjectHolder> items = list.get()->items(2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].get(), graph.elements[0].get());
  EXPECT_EQ(items[1].get(), graph.elements[1].get());
  EXPECT_TRUE(page::withPlannedReads(ObjectHolder(), kWalk).isEmpty());
}

TEST(PlannedReads, APlanOnAPlannedHolderTakesTheAnswersItHolds) {
  Graph graph(Variant(3.0));
  // The frames' reads first, then the walk: what the candidate lists plan.
  std::vector<PlannedRead> both = page::documentElementsPlan("", false, page::framesPlan());
  ASSERT_EQ(both.size(), 6u);  // frames, length, all, length, frames, length
  graph.root->set("all", Variant(ObjectHolder(graph.list)));
  ObjectHolder holder = page::withPlannedReads(ObjectHolder(graph.root), both);
  EXPECT_EQ(graph.root->readCount("frames"), 2);
  // A plan for part of it is answered from the answers held, in order.
  ObjectHolder part = page::withPlannedReads(holder, page::framesPlan());
  EXPECT_EQ(part.readObject("frames").readNumber("length"), 0);
  EXPECT_EQ(holder.readObject("all").readNumber("length"), 3);
  EXPECT_EQ(holder.readObject("frames").readNumber("length"), 0);
  EXPECT_EQ(graph.root->readCount("frames"), 2);
  EXPECT_EQ(graph.root->readCount("all"), 1);
  EXPECT_EQ(graph.list->readCount("length"), 1);
  // Nothing left to answer: a plan goes to the object, and so do the reads.
  ObjectHolder again = page::withPlannedReads(holder, page::framesPlan());
  EXPECT_EQ(graph.root->readCount("frames"), 3);
  EXPECT_EQ(again.readObject("frames").readNumber("length"), 0);
  EXPECT_EQ(holder.readObject("frames").readNumber("length"), 0);
  EXPECT_EQ(graph.root->readCount("frames"), 4);
}

}  // namespace
