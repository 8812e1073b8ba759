/*
 * Checks the sorted list of byte runs in a HexImage: adding, filling, merging, copying out and
 * freeing. Tables of hand-made cases fix the edges, where runs touch, overlap or reach the top of
 * the 32-bit address space. A random test applies the same operations to an image and to a map
 * with one byte per address, and compares the two after each step. Long lists are handled on a
 * thread with a small stack, where freeing them one call deep per segment would fail.
 */
#include "image/hex_image.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <map>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Repeat(std::uint8_t value, std::size_t n) {
  return Bytes(n, value);
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Segment {
  std::uint32_t start;
  Bytes bytes;
  bool operator==(const Segment&) const = default;
};

// Keeps the list's order and joins nothing, so comparing the result also checks where the image
// splits its runs: two touching segments do not equal one joined segment.
std::vector<Segment> Segments(const HexImage& image) {
  std::vector<Segment> out;
  for (const ImageSegment* s = image.first.get(); s; s = s->next.get())
    out.push_back({s->start, Bytes(s->data.get(), s->data.get() + s->length)});
  return out;
}

void Add(HexImage& image, std::uint32_t start, const Bytes& bytes) {
  AddSegment(image, bytes.data(), start, static_cast<std::uint32_t>(bytes.size()));
}

TEST(RangesOverlap, SharedRangeTable) {
  // The l values are last addresses, not lengths, so both ends belong to a range. 10..20 and 5..12
  // share 10..12, hence start 10 and length 3; 0..15 and 16..31 share nothing.
  const struct {
    std::uint32_t s1, l1, s2, l2;
    int overlap;
    AddressRange shared;
  } cases[] = {
      {0, 15, 16, 31, 0, {}},       // touching is not overlapping
      {16, 31, 0, 15, 0, {}},       //
      {0, 15, 15, 31, 1, {15, 1}},  // one shared address
      {0, 31, 8, 11, 1, {8, 4}},    // inside
      {8, 11, 0, 31, 1, {8, 4}},    //
      {10, 20, 5, 12, 1, {10, 3}},  //
      {5, 5, 5, 5, 1, {5, 1}},      //
      {0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, {0xFFFFFFFF, 1}},
      {0, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.s1 << ".." << tc.l1 << " / " << tc.s2 << ".." << tc.l2);
    AddressRange shared{0xDEAD, 0xBEEF};
    EXPECT_EQ(RangesOverlap(tc.s1, tc.l1, tc.s2, tc.l2, &shared), tc.overlap);
    EXPECT_EQ(RangesOverlap(tc.s1, tc.l1, tc.s2, tc.l2), tc.overlap);
    if (tc.overlap) {
      EXPECT_EQ(shared.start, tc.shared.start);
      EXPECT_EQ(shared.length, tc.shared.length);
    } else {
      EXPECT_EQ(shared.start, 0xDEADu) << "no overlap must leave the out-record alone";
    }
  }
}

// `total` is the expected return of FillRange: how many addresses in the range held a byte before
// the fill. When it is 0, nothing is filled unless ifEmpty is set.
struct Fill {
  std::uint32_t start, length;
  std::uint8_t value;
  bool ifEmpty;
  std::uint32_t total;
};

struct ImageCase {
  const char* name;
  std::vector<Segment> adds;
  std::vector<Fill> fills;
  std::vector<Segment> result;
};

TEST(HexImage, OperationsTable) {
  // Later adds win. In the bridge case, runs at 10..20 and 30..40 meet an add of 0..35, which
  // swallows the first and leaves 36..40, five bytes, of the second. Fills leave existing bytes
  // alone: with a run at 60..70, filling 0..63 writes 0..59 and returns 4. A range is cut at
  // 0xFFFFFFFF, so 0x100 bytes from 0xFFFFFFF0 become 16.
  const ImageCase cases[] = {
      {"touching, in order",
       {{0, Repeat(1, 16)}, {16, Repeat(2, 16)}},
       {},
       {{0, Repeat(1, 16) + Repeat(2, 16)}}},
      {"touching, reversed",
       {{16, Repeat(2, 16)}, {0, Repeat(1, 16)}},
       {},
       {{0, Repeat(1, 16) + Repeat(2, 16)}}},
      {"one address apart stay apart",
       {{0, Repeat(1, 16)}, {17, Repeat(2, 16)}},
       {},
       {{0, Repeat(1, 16)}, {17, Repeat(2, 16)}}},
      {"overwrite inside",
       {{0, Repeat(1, 32)}, {8, Repeat(9, 4)}},
       {},
       {{0, Repeat(1, 8) + Repeat(9, 4) + Repeat(1, 20)}}},
      {"overwrite the front",
       {{8, Repeat(1, 16)}, {0, Repeat(9, 16)}},
       {},
       {{0, Repeat(9, 16) + Repeat(1, 8)}}},
      {"overwrite the tail",
       {{0, Repeat(1, 16)}, {8, Repeat(9, 16)}},
       {},
       {{0, Repeat(1, 8) + Repeat(9, 16)}}},
      {"bridge over two segments",
       {{10, Repeat(1, 11)}, {30, Repeat(2, 11)}, {0, Repeat(9, 36)}},
       {},
       {{0, Repeat(9, 36) + Repeat(2, 5)}}},
      {"cover many segments",
       {{0, Repeat(1, 4)},
        {10, Repeat(2, 4)},
        {20, Repeat(3, 4)},
        {30, Repeat(4, 4)},
        {0, Repeat(9, 40)}},
       {},
       {{0, Repeat(9, 40)}}},
      {"fill in the middle joins two",
       {{0, Repeat(1, 8)}, {16, Repeat(2, 8)}, {8, Repeat(3, 8)}},
       {},
       {{0, Repeat(1, 8) + Repeat(3, 8) + Repeat(2, 8)}}},
      {"count 0 adds nothing", {{5, {}}}, {}, {}},
      {"last byte of the address space", {{0xFFFFFFFF, {7}}}, {}, {{0xFFFFFFFF, {7}}}},
      {"bytes above the address space are dropped",
       {{0xFFFFFFF0, Repeat(5, 32)}},
       {},
       {{0xFFFFFFF0, Repeat(5, 16)}}},
      {"fill holes",
       {{0, Repeat(1, 16)}, {32, Repeat(2, 16)}},
       {{0, 64, 0xFF, false, 32}},
       {{0, Repeat(1, 16) + Repeat(0xFF, 16) + Repeat(2, 16) + Repeat(0xFF, 16)}}},
      {"fill an empty image", {}, {{0, 64, 0xFF, false, 0}}, {}},
      {"fill an empty image, fill-if-empty", {}, {{0, 64, 0xFF, true, 0}}, {{0, Repeat(0xFF, 64)}}},
      {"segment reaching out of the range",
       {{60, Repeat(1, 11)}},
       {{0, 64, 0xFF, false, 4}},
       {{0, Repeat(0xFF, 60) + Repeat(1, 11)}}},
      {"segment reaching in from below",
       {{0, Repeat(1, 16)}},
       {{8, 16, 0xFF, false, 8}},
       {{0, Repeat(1, 16) + Repeat(0xFF, 8)}}},
      {"segment behind the range",
       {{100, Repeat(1, 4)}},
       {{0, 64, 0xFF, false, 0}},
       {{100, Repeat(1, 4)}}},
      {"segment behind the range, fill-if-empty",
       {{100, Repeat(1, 4)}},
       {{0, 64, 0xFF, true, 0}},
       {{0, Repeat(0xFF, 64)}, {100, Repeat(1, 4)}}},
      {"range ending where a segment starts",
       {{64, Repeat(1, 4)}},
       {{0, 64, 0xFF, true, 0}},
       {{0, Repeat(0xFF, 64) + Repeat(1, 4)}}},
      {"segments outside the range untouched",
       {{0, Repeat(1, 4)}, {20, Repeat(2, 4)}, {100, Repeat(3, 4)}},
       {{16, 16, 0xEE, false, 4}},
       {{0, Repeat(1, 4)},
        {16, Repeat(0xEE, 4) + Repeat(2, 4) + Repeat(0xEE, 8)},
        {100, Repeat(3, 4)}}},
      {"fully covered range",
       {{0, Repeat(1, 64)}},
       {{8, 16, 0xFF, true, 16}},
       {{0, Repeat(1, 64)}}},
      {"length 0", {{0, Repeat(1, 4)}}, {{2, 0, 0xFF, true, 0}}, {{0, Repeat(1, 4)}}},
      {"fill to the top of the address space",
       {{0xFFFFFFFC, Repeat(1, 4)}},
       {{0xFFFFFF00, 0x200, 0xFF, false, 4}},
       {{0xFFFFFF00, Repeat(0xFF, 0xFC) + Repeat(1, 4)}}},
      {"fill-if-empty at the top",
       {},
       {{0xFFFFFFF0, 0x100, 0xAA, true, 0}},
       {{0xFFFFFFF0, Repeat(0xAA, 16)}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    HexImage image;
    for (const auto& add : tc.adds) Add(image, add.start, add.bytes);
    for (const auto& fill : tc.fills)
      EXPECT_EQ(FillRange(image, fill.start, fill.length, fill.value, fill.ifEmpty), fill.total);
    EXPECT_EQ(Segments(image), tc.result);
  }
}

// The image as the test's model holds it: one byte per address.
using Model = std::map<std::uint32_t, std::uint8_t>;

// Shows that both hold the same bytes in three steps: image addresses strictly rise, so none is
// counted twice; each is in the model with the same value; and the totals agree, so the model has
// no further address.
void ExpectMatches(const HexImage& image, const Model& model) {
  std::uint64_t previousEnd = 0;
  bool first = true;
  std::size_t bytes = 0;
  for (const ImageSegment* s = image.first.get(); s; s = s->next.get()) {
    ASSERT_GT(s->length, 0u) << "empty segment";
    ASSERT_LE(s->length, s->capacity);
    // previousEnd starts at 0, which a first segment at address 0 could not exceed. Later starts
    // must be greater than the previous end, not equal to it, because touching segments have to be
    // joined.
    if (!first) {
      ASSERT_GT(s->start, previousEnd) << "segments out of order, overlapping or touching";
    }
    first = false;
    // One past the last address, in 64 bits: a segment that ends at 0xFFFFFFFF gives 2^32, where
    // 32 bits would give 0.
    previousEnd = std::uint64_t{s->start} + s->length;
    ASSERT_LE(previousEnd, std::uint64_t{1} << 32);
    for (std::uint32_t i = 0; i < s->length; ++i) {
      const auto it = model.find(s->start + i);
      ASSERT_NE(it, model.end()) << "image holds an address the model lacks: " << s->start + i;
      ASSERT_EQ(s->data[i], it->second) << "at " << s->start + i;
    }
    bytes += s->length;
  }
  ASSERT_EQ(bytes, model.size()) << "image lacks addresses the model holds";
}

std::uint32_t ModelFill(Model& model, std::uint32_t start, std::uint32_t length, std::uint8_t value,
                        bool ifEmpty) {
  // The range is cut at 2^32, which needs 64 bits here and in the loop counters; a 32-bit counter
  // would wrap to 0 and never reach such an end.
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start} + length, 1ull << 32);
  std::uint32_t total = 0;
  for (std::uint64_t a = start; a < end; ++a)
    total += model.contains(static_cast<std::uint32_t>(a)) ? 1u : 0u;
  // Counting has to finish before anything is inserted, or the new addresses would count as held.
  // emplace keeps a value that is already there, so a fill changes holes only.
  if (total != 0 || ifEmpty)
    for (std::uint64_t a = start; a < end; ++a) model.emplace(static_cast<std::uint32_t>(a), value);
  return total;
}

// The random numbers of RandomOperationsAgreeWithAByteModel, from a fixed seed.
class Dice {
 public:
  std::uint32_t Pick(std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random_);
  }
  // Most addresses in a small space, so operations meet; some at the top.
  std::uint32_t Address() { return Pick(0, 9) == 0 ? Pick(0xFFFFFC00, 0xFFFFFFFF) : Pick(0, 3000); }
  // Between `lo` and `hi` random bytes.
  Bytes SomeBytes(std::uint32_t lo, std::uint32_t hi) {
    Bytes bytes(Pick(lo, hi));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(Pick(0, 255));
    return bytes;
  }

 private:
  // The same seed gives the same mt19937 sequence, but the standard leaves the distribution's
  // method open, so a failing round and op are sure to repeat only with the same library.
  std::mt19937 random_{20261216};
};

// What adding `bytes` at `start` does to the model: the bytes up to the top
// of the address space replace what was there.
void ModelAdd(Model& model, std::uint32_t start, const Bytes& bytes) {
  // The 64-bit sum stops at the top where 32 bits would go on at address 0: five bytes at
  // 0xFFFFFFFE store two.
  for (std::size_t k = 0; k < bytes.size() && std::uint64_t{start} + k <= 0xFFFFFFFF; ++k)
    model[static_cast<std::uint32_t>(start + k)] = bytes[k];
}

void FillAgrees(Dice& dice, HexImage& image, Model& model, std::uint32_t start) {
  const std::uint32_t length = dice.Pick(0, 600);
  const auto value = static_cast<std::uint8_t>(dice.Pick(0, 255));
  const bool ifEmpty = dice.Pick(0, 1);
  const std::uint32_t expected = ModelFill(model, start, length, value, ifEmpty);
  ASSERT_EQ(FillRange(image, start, length, value, ifEmpty), expected);
}

// Merges a second image made of four adds that may overlap. Where both hold an address, the
// source's byte wins, as in the model's assignment. The last check makes sure the source kept its
// contents; the caller compares the merged image.
void MergeAgrees(Dice& dice, HexImage& image, Model& model) {
  HexImage other;
  Model otherModel;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t at = dice.Address();
    const Bytes bytes = dice.SomeBytes(1, 80);
    Add(other, at, bytes);
    ModelAdd(otherModel, at, bytes);
  }
  AddSegments(image, other);
  for (const auto& [a, v] : otherModel) model[a] = v;
  ExpectMatches(other, otherModel);
}

void CopyAgrees(Dice& dice, const HexImage& image, Model& model, std::uint32_t start) {
  const std::uint32_t count = dice.Pick(0, 64);
  // Stays true if each address holds a byte and none lies above 0xFFFFFFFF, and also for a count
  // of 0. As touching runs are joined, such a range lies within one segment, which CopyImageBytes
  // needs.
  bool whole = true;
  for (std::uint64_t a = start; a < std::uint64_t{start} + count; ++a)
    whole = whole && a <= 0xFFFFFFFF && model.count(static_cast<std::uint32_t>(a));
  // The extra marker byte catches a write beyond the count, and the others show that a refused
  // copy leaves the buffer untouched. model[] below inserts nothing, since it is evaluated just
  // when the whole range is present.
  Bytes out(count + 1, 0x5A);
  ASSERT_EQ(CopyImageBytes(image, start, count, out.data()), whole);
  for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(out[i], whole ? model[start + i] : 0x5A) << i;
  ASSERT_EQ(out[count], 0x5A) << "wrote behind the count";
}

void AddAgrees(Dice& dice, HexImage& image, Model& model, std::uint32_t start) {
  const Bytes bytes = dice.SomeBytes(0, 300);
  Add(image, start, bytes);
  ModelAdd(model, start, bytes);
}

TEST(HexImage, RandomOperationsAgreeWithAByteModel) {
  Dice dice;
  for (int round = 0; round < 25; ++round) {
    HexImage image;
    Model model;
    for (int op = 0; op < 120; ++op) {
      SCOPED_TRACE(testing::Message() << "round " << round << " op " << op);
      const std::uint32_t start = dice.Address();
      // Values 3 to 9 fall to the default, so about seven operations in ten are adds, which give
      // the others something to work on.
      switch (dice.Pick(0, 9)) {
        case 0:
          FillAgrees(dice, image, model, start);
          break;
        case 1:
          MergeAgrees(dice, image, model);
          break;
        case 2:
          CopyAgrees(dice, image, model, start);
          break;
        default:
          AddAgrees(dice, image, model, start);
          break;
      }
      // An ASSERT inside a helper returns from the helper alone; without this check the round
      // would go on with an image and a model that differ.
      if (HasFatalFailure()) return;
      ExpectMatches(image, model);
      if (HasFatalFailure()) return;
    }
    FreeImage(image);
    EXPECT_EQ(image.first, nullptr);
    FreeImage(image);
    EXPECT_EQ(image.first, nullptr);
  }
}

TEST(HexImage, AddingAnImageToItselfChangesNothing) {
  HexImage image;
  Add(image, 0, Repeat(1, 8));
  Add(image, 100, Repeat(2, 8));
  AddSegments(image, image);
  EXPECT_EQ(Segments(image), (std::vector<Segment>{{0, Repeat(1, 8)}, {100, Repeat(2, 8)}}));
}

TEST(HexImage, BytesFromInsideTheImageCanBeAdded) {
  // The source bytes live in the segment the add grows and replaces.
  HexImage image;
  Add(image, 0, Bytes{1, 2, 3, 4});
  AddSegment(image, image.first->data.get(), 4, 4);
  // The image now holds 1 2 3 4 1 2 3 4, and its bytes 0..7 go to 2..9, over themselves. A plain
  // forward copy in place would read bytes it had just written and repeat 1 2 to the end.
  AddSegment(image, image.first->data.get(), 2, 8);
  EXPECT_EQ(Segments(image), (std::vector<Segment>{{0, Bytes{1, 2, 1, 2, 3, 4, 1, 2, 3, 4}}}));
}

TEST(HexImage, CopyImageBytesNeedsOneSegment) {
  HexImage image;
  Add(image, 0x100, Bytes{1, 2, 3, 4});
  Add(image, 0x106, Bytes{5, 6});
  // Data lies at 0x100..0x103 and 0x106..0x107. Count 4 from 0x104 starts in the gap and fails
  // although its last two bytes are present; count 0 succeeds even at an address without data.
  const struct {
    std::uint32_t address, count;
    bool ok;
  } cases[] = {
      {0x100, 4, true},  {0x101, 3, true},  {0x103, 1, true}, {0x100, 5, false}, {0xFF, 2, false},
      {0x104, 2, false}, {0x104, 4, false}, {0x106, 2, true}, {0x107, 2, false}, {0, 0, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.address << " " << tc.count);
    std::uint8_t out[8] = {};
    EXPECT_EQ(CopyImageBytes(image, tc.address, tc.count, out), tc.ok);
  }
  HexImage top;
  Add(top, 0xFFFFFFF0, Repeat(3, 16));
  std::uint8_t out[32];
  EXPECT_TRUE(CopyImageBytes(top, 0xFFFFFFF0, 16, out));
  EXPECT_FALSE(CopyImageBytes(top, 0xFFFFFFF0, 17, out)) << "must not wrap to address 0";
}

// Runs `body` on a thread with a small stack, where a destructor that
// recurses once per segment would overflow.
void OnSmallStack(void (*body)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // For 200000 segments, 256 KiB is little more than one byte of stack each, far less than a call
  // frame takes.
  pthread_attr_setstacksize(&attr, std::size_t{256} * 1024);
  pthread_t thread;
  // The thread entry takes one void pointer, so the body travels as that pointer and is cast back
  // before the call. Since `body` is a plain function pointer, the lambdas passed in cannot
  // capture anything.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  reinterpret_cast<void (*)()>(arg)();
                  return nullptr;
                },
                reinterpret_cast<void*>(body)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A long list built directly, one short segment every other address.
void BuildLongList(HexImage& image) {
  // Counts down and puts each segment in front, so the list rises: 0, 2, 4 up to 399998. The gaps
  // keep it a valid list, as neighbours never touch.
  for (std::uint32_t i = 200000; i-- > 0;) {
    auto segment = std::make_unique<ImageSegment>();
    segment->data = std::make_unique<std::uint8_t[]>(1);
    segment->start = 2 * i;
    segment->length = segment->capacity = 1;
    segment->next = std::move(image.first);
    image.first = std::move(segment);
  }
}

TEST(HexImage, LongListsAreFreedWithoutDeepRecursion) {
  OnSmallStack([] {
    HexImage image;
    BuildLongList(image);
  });
  OnSmallStack([] {
    HexImage image;
    BuildLongList(image);
    FreeImage(image);
    EXPECT_EQ(image.first, nullptr);
  });
  OnSmallStack([] {
    // One fill joins all of them, dropping the other 199999 at once.
    HexImage image;
    BuildLongList(image);
    // Half of the 400000 addresses hold a byte, hence the 200000 returned; the fill supplies the
    // other half and leaves one run.
    EXPECT_EQ(FillRange(image, 0, 400000, 0xFF, false), 200000u);
    ASSERT_TRUE(image.first);
    EXPECT_EQ(image.first->length, 400000u);
    EXPECT_EQ(image.first->next, nullptr);
  });
}

}  // namespace
