/*
 * Tests the picture search at three levels: the digest of a 32 x 32 sample and the comparison of
 * two digests, the grouping of a list of digests, and a whole run over files. Waves and Flat feed
 * DigestOfSample, while Digest builds a digest by hand so that a test can set its hash bit by bit.
 * The groups found by GroupSimilarImages are held against GroupPairwise, a plain double loop over
 * the same rule. For the run, short texts are written as files; PictureHost hands over
 * FakePictures, which turns each text into a sample or an outcome, and the resulting rows are read
 * back as text.
 */
#include "engine/SimilarImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/ImageDigest.h"
#include "engine/SearchRun.h"
#include "platform/core/WorkerThreads.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

// A smooth picture of a few waves, as photos are smooth at 32 x 32; seed picks the waves.
PictureSample Waves(uint32_t seed, uint32_t width = 640, uint32_t height = 480, double gain = 1.0) {
  // The generator is seeded here, so two calls with one seed draw the same waves and differ in
  // nothing but size and gain.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // A direction and frequency, a phase, and the weight from 0 to 1 with which the wave shows in
  // each colour channel.
  struct Wave {
    double fx, fy, phase, red, green, blue;
  };
  std::vector<Wave> waves;
  // A braced list evaluates its draws from left to right, so the order of the fields fixes which
  // draw each one gets; reordering them changes every picture.
  for (int i = 0; i < 4; ++i)
    waves.push_back(
        {unit(random) * 4, unit(random) * 4, unit(random) * 6.3, unit(random), unit(random), unit(random)});
  PictureSample sample;
  sample.width = width;
  sample.height = height;
  // Filled row by row with three bytes a pixel, so the array has to hold 3 * kSide * kSide bytes.
  uint8_t* out = sample.rgb.data();
  for (int y = 0; y < PictureSample::kSide; ++y)
    for (int x = 0; x < PictureSample::kSide; ++x) {
      double rgb[3] = {128, 128, 128};
      for (const Wave& w : waves) {
        // A frequency is below 4, so the angle moves by less than 0.8 a pixel: about 25 radians,
        // or four periods, across 32 pixels. That keeps the picture smooth.
        const double v = 40 * std::sin(w.fx * x / 5.0 + w.fy * y / 5.0 + w.phase);
        rgb[0] += v * w.red;
        rgb[1] += v * w.green;
        rgb[2] += v * w.blue;
      }
      // Four waves of up to 40 each can carry the middle value 128 to nearly 288 or -32. Without
      // the clamp, casting such a value to a byte would be undefined.
      for (double c : rgb)
        *out++ = static_cast<uint8_t>(std::clamp(c * gain, 0.0, 255.0));
    }
  return sample;
}

// One colour in every pixel. The size is the same for all of them, so the shape never tells two
// flat pictures apart.
PictureSample Flat(uint8_t red, uint8_t green, uint8_t blue) {
  PictureSample sample;
  sample.width = sample.height = 100;
  for (std::size_t i = 0; i < sample.rgb.size(); i += 3) {
    sample.rgb[i] = red;
    sample.rgb[i + 1] = green;
    sample.rgb[i + 2] = blue;
  }
  return sample;
}

// Light and colours are the same in every digest made here, so only the hash and the shape can
// keep two of them apart unless a test changes a field.
TImageDigest Digest(uint64_t hash, uint32_t width = 640, uint32_t height = 480) {
  TImageDigest d;
  d.Hash = hash;
  d.Width = width;
  d.Height = height;
  d.Light = {100, 100, 100, 100};
  d.Colour = {85, 85, 85, 85, 85, 85, 85, 85};
  return d;
}

// hash with the given bits flipped.
uint64_t Flipped(uint64_t hash, std::initializer_list<int> bits) {
  // Each bit must be 0 to 63. A bit given twice is flipped back, and the 64-bit one is needed
  // because an int cannot be shifted that far.
  for (int bit : bits)
    hash ^= uint64_t{1} << bit;
  return hash;
}

TEST(ImageDigestTest, ShapesMatchWithinAFewPercent) {
  struct Case {
    uint32_t w1, h1, w2, h2;
    bool same;
  };
  // For the rounded quarter, 1366 / 768 is 1.7786 and 341 / 192 is 1.7760: rounding to whole
  // pixels costs about 0.15 %, which the tolerance has to swallow.
  const Case cases[] = {
      {4000, 3000, 2000, 1500, true},   // half size
      {1366, 768, 341, 192, true},      // a quarter, rounded
      {4000, 3000, 3920, 3000, true},   // 2 % off one side
      {4000, 3000, 4000, 2790, false},  // 7 % off
      {4000, 3000, 1920, 1080, false},  // 4:3 and 16:9
      {3000, 4000, 4000, 3000, false},  // upright and lying
      {1, 1, 65535, 65535, true},
      {UINT32_MAX, 1, UINT32_MAX, 1, true},  // the products need more than 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w1) + "x" + std::to_string(c.h1) + " " + std::to_string(c.w2) + "x" +
                 std::to_string(c.h2));
    EXPECT_EQ(SameShape(Digest(0, c.w1, c.h1), Digest(0, c.w2, c.h2)), c.same);
    // Asked the other way round too, as a tolerance measured against one of the two pictures could
    // give another answer when they swap.
    EXPECT_EQ(SameShape(Digest(0, c.w2, c.h2), Digest(0, c.w1, c.h1)), c.same);
  }
}

TEST(ImageDigestTest, TheDigestFollowsThePictureNotItsBrightnessOrColourOfLight) {
  const TImageDigest base = DigestOfSample(Waves(1));
  EXPECT_EQ(base.Width, 640u);
  EXPECT_EQ(base.Height, 480u);
  EXPECT_EQ(std::popcount(base.Hash), 32) << "the median splits the 64 frequencies in halves";
  const TImageDigest darker = DigestOfSample(Waves(1, 640, 480, 0.9));
  const TImageDigest brighter = DigestOfSample(Waves(1, 640, 480, 1.1));
  EXPECT_LE(HashDistance(base.Hash, darker.Hash), 4);
  EXPECT_TRUE(LooksAlike(base, darker, DistanceOf(kDefaultSimilarity)));
  EXPECT_TRUE(LooksAlike(base, brighter, DistanceOf(kDefaultSimilarity)));
  // Other waves: another picture.
  for (uint32_t seed = 2; seed < 40; ++seed) {
    // Names the seed in a failure, since 38 pictures go through the same check.
    SCOPED_TRACE(seed);
    EXPECT_FALSE(LooksAlike(base, DigestOfSample(Waves(seed)), DistanceOf(kDefaultSimilarity)));
  }
}

TEST(ImageDigestTest, ColoursAndLightOfEachQuarterKeepPicturesApart) {
  // Flat pictures have no waves: only their colours tell them apart.
  const TImageDigest blue = DigestOfSample(Flat(30, 60, 200));
  EXPECT_TRUE(LooksAlike(blue, DigestOfSample(Flat(33, 62, 205)), 0));
  // Two 64-bit hashes differ in at most 64 bits, so this limit lets every hash through and only
  // the colours or the light can refuse.
  EXPECT_FALSE(LooksAlike(blue, DigestOfSample(Flat(200, 60, 30)), 64)) << "another colour";
  EXPECT_FALSE(LooksAlike(DigestOfSample(Flat(60, 60, 60)), DigestOfSample(Flat(200, 200, 200)), 64))
      << "grey of another light";
  // The same waves in another colour.
  PictureSample reddish = Waves(1);
  // The sum is an int and is capped before the cast: 200 + 90 would otherwise wrap from 290 to 34
  // and make a bright pixel dark.
  for (std::size_t i = 0; i < reddish.rgb.size(); i += 3)
    reddish.rgb[i] = static_cast<uint8_t>(std::min(255, reddish.rgb[i] + 90));
  EXPECT_FALSE(SameColours(DigestOfSample(Waves(1)), DigestOfSample(reddish)));
  EXPECT_FALSE(LooksAlike(DigestOfSample(Waves(1)), DigestOfSample(reddish), 64));
}

TEST(ImageDigestTest, NoPictureLooksLikeAnything) {
  const TImageDigest none;
  EXPECT_FALSE(none.IsPicture());
  // Two equal hashes under the widest limit: the refusal has to come from neither digest being a
  // picture.
  EXPECT_FALSE(LooksAlike(none, none, 64));
}

TEST(ImageDigestTest, TheChoicesGoFromTheClosestToTheLoosest) {
  EXPECT_LT(DistanceOf(TSimilarity::NearlySame), DistanceOf(TSimilarity::VerySimilar));
  EXPECT_LT(DistanceOf(TSimilarity::VerySimilar), DistanceOf(TSimilarity::Similar));
  EXPECT_EQ(kDefaultSimilarity, TSimilarity::VerySimilar);
  EXPECT_LE(DistanceOf(TSimilarity::Similar), kMaxImageDistance);
}

// The groups as the rule defines them, by comparing every pair.
std::vector<TImageMatch> GroupPairwise(const std::vector<TImageDigest>& digests, int maxDistance) {
  // Entries start as group 0 at distance 0, and a picture that finds no partner keeps that.
  std::vector<TImageMatch> matches(digests.size());
  std::vector<bool> taken(digests.size());
  uint32_t groups = 0;
  for (std::size_t k = 0; k < digests.size(); ++k) {
    if (taken[k] || !digests[k].IsPicture()) continue;
    std::vector<std::size_t> members;
    // Starting at 0 rather than k + 1 changes nothing while LooksAlike is symmetric: an earlier
    // picture still free that looked like k would have taken k when its own turn came.
    for (std::size_t j = 0; j < digests.size(); ++j)
      if (j != k && !taken[j] && LooksAlike(digests[k], digests[j], maxDistance)) members.push_back(j);
    if (members.empty()) continue;
    taken[k] = true;
    // A number is used up only once a partner is found, so the groups count 1, 2, 3 without gaps,
    // in the order of the pictures that open them.
    matches[k] = {++groups, 0};
    for (std::size_t j : members) {
      taken[j] = true;
      // The distance is to the picture that opened the group, not to the other members. It is at
      // most 64 and so fits the byte.
      matches[j] = {groups, static_cast<uint8_t>(HashDistance(digests[k].Hash, digests[j].Hash))};
    }
  }
  return matches;
}

TEST(SimilarImagesTest, TheIndexFindsTheGroupsThatComparingEveryPairFinds) {
  // Clusters of digests a few bits apart, the flips spread over all four parts or packed in
  // one, among unrelated ones and files that are no picture.
  std::mt19937_64 random(7);
  // Three flips leave at least one of the four 16-bit parts untouched, while four can touch them
  // all, so 3 and 4 fall on either side of an edge for an index over those parts.
  for (const int distance : {0, 3, 4, 10, 16, 21, 32}) {
    SCOPED_TRACE(distance);
    std::vector<TImageDigest> digests;
    for (int cluster = 0; cluster < 40; ++cluster) {
      const uint64_t centre = random();
      digests.push_back(Digest(centre));
      for (int member = 0; member < 4; ++member) {
        uint64_t hash = centre;
        const int flips = static_cast<int>(random() % 24);
        const int packed = static_cast<int>(random() % 2);
        // Packed flips of cluster 5 all land in bits 16 to 31, as 5 % 4 is 1. A bit drawn twice
        // flips back, so the real distance can be smaller than the number of flips.
        for (int f = 0; f < flips; ++f)
          hash ^= uint64_t{1} << (packed ? (random() % 16) + 16 * (cluster % 4) : random() % 64);
        digests.push_back(Digest(hash));
      }
      digests.push_back(TImageDigest{});  // no picture
    }
    // The first picture of a cluster opens its group, so the order matters to the result;
    // shuffled, a centre does not always come first. Both groupings get the same shuffled list.
    std::shuffle(digests.begin(), digests.end(), random);
    std::vector<TImageMatch> matches;
    uint32_t groups = 0;
    ASSERT_TRUE(GroupSimilarImages(digests, distance, matches, groups));
    const std::vector<TImageMatch> expected = GroupPairwise(digests, distance);
    EXPECT_EQ(matches, expected);
    // Groups are numbered from 1 without gaps, so the highest number is their count.
    uint32_t most = 0;
    for (const TImageMatch& m : expected)
      most = std::max(most, m.Group);
    EXPECT_EQ(groups, most);
    // Two empty results would be equal as well; this makes sure that there was something to
    // compare.
    if (distance >= 10 && distance <= 16) {
      EXPECT_GT(groups, 20u) << "the clusters are found";
    }
  }
}

TEST(SimilarImagesTest, EveryMemberIsNearTheFirstPictureSoNoChainDriftsIntoOneGroup) {
  // b is 8 bits from a, c 8 from b and 16 from a, d 8 from c: at 10 bits, {a, b} and {c, d}.
  const uint64_t a = 0;
  const uint64_t b = Flipped(a, {0, 1, 2, 3, 4, 5, 6, 7});
  const uint64_t c = Flipped(b, {8, 9, 10, 11, 12, 13, 14, 15});
  const uint64_t d = Flipped(c, {16, 17, 18, 19, 20, 21, 22, 23});
  std::vector<TImageMatch> matches;
  uint32_t groups = 0;
  ASSERT_TRUE(GroupSimilarImages({Digest(a), Digest(b), Digest(c), Digest(d)}, 10, matches, groups));
  EXPECT_EQ(groups, 2u);
  // Each pair is the group and the distance to its first picture. c is 16 from a and opens group
  // 2; b, though only 8 from c, is already taken. d gets 8, its distance to c, not its 24 to a.
  EXPECT_EQ(matches, (std::vector<TImageMatch>{{1, 0}, {1, 8}, {2, 0}, {2, 8}}));
}

TEST(SimilarImagesTest, AGroupIsOpenedByTheFirstPictureNotYetInOneAndTakesNoneTwice) {
  // The second picture is near the first and the third; the third is near the second only: it
  // opens no group of its own with the second already taken.
  const uint64_t first = 0;
  const uint64_t second = Flipped(first, {0, 1, 2, 3, 4, 5});
  const uint64_t third = Flipped(second, {6, 7, 8, 9, 10, 11});
  const uint64_t same = first;  // the same bytes: the same digest
  std::vector<TImageMatch> matches;
  uint32_t groups = 0;
  ASSERT_TRUE(GroupSimilarImages({Digest(first), Digest(second), Digest(third), Digest(same), TImageDigest{}},
                                 10, matches, groups));
  EXPECT_EQ(groups, 1u);
  // The third is 12 bits from the first, over the limit of 10, and stays in group 0 like the one
  // that is no picture. The fourth has the same pair as the opener, so a distance of 0 does not
  // single out the opener.
  EXPECT_EQ(matches, (std::vector<TImageMatch>{{1, 0}, {1, 6}, {0, 0}, {1, 0}, {0, 0}}));
}

TEST(SimilarImagesTest, PicturesOfAnotherShapeOrColourStayApartAtDistanceZero) {
  TImageDigest wide = Digest(42, 1920, 1080);
  TImageDigest other = Digest(42);
  // All three hashes are equal, so the hash alone would put them in one group. What parts them is
  // 16:9 against 4:3, and 140 against 85 in one colour entry.
  other.Colour[3] = 140;
  std::vector<TImageMatch> matches;
  uint32_t groups = 0;
  ASSERT_TRUE(GroupSimilarImages({Digest(42), wide, other}, 10, matches, groups));
  EXPECT_EQ(groups, 0u);
}

TEST(SimilarImagesTest, TheCheckPointStopsTheGrouping) {
  std::vector<TImageDigest> digests(100, Digest(5));
  std::vector<TImageMatch> matches;
  uint32_t groups = 0;
  std::vector<int64_t> positions;
  // Says yes to 0, 1 and 2 and no to 3. The positions must end there: after a refusal it is not
  // asked again, and the grouping returns false.
  EXPECT_FALSE(GroupSimilarImages(digests, 10, matches, groups, [&](int64_t position) {
    positions.push_back(position);
    return position < 3;
  }));
  EXPECT_EQ(positions, (std::vector<int64_t>{0, 1, 2, 3}));
}

// A decoder over made-up pictures: each file's bytes name the seed of its waves ("w7"), a flat
// grey ("f"), a file that cannot be read ("!") or nothing it knows (no picture). "block" waits
// until the run stops it.
class FakePictures : public PictureDecoder {
 public:
  // Counted in a const method that worker threads may run at the same time, hence mutable and
  // atomic.
  mutable std::atomic<int> decoding{0};
  mutable std::atomic<int> stopped{0};

  PictureOutcome Decode(const std::string& path, int64_t, const std::atomic<bool>& stop,
                        PictureSample& sample) const override {
    const std::string bytes = test::fileContents(path);
    if (bytes == "block") {
      ++decoding;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // The deadline keeps a run that never sets the stop from hanging the test.
      while (!stop.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // A decode that ran out of time is not counted as stopped, so the two counters differ and
      // the stop test fails.
      if (!stop.load()) return PictureOutcome::NotAPicture;
      ++stopped;
      return PictureOutcome::Stopped;
    }
    if (bytes == "!") return PictureOutcome::Unreadable;
    if (bytes == "f") {
      sample = Flat(90, 90, 90);
      return PictureOutcome::Decoded;
    }
    if (bytes.size() > 1 && bytes[0] == 'w') {
      // "w7" the waves of seed 7; "w7d" the same a little darker, "w7h" at half the size.
      const uint32_t seed = static_cast<uint32_t>(std::stoul(bytes.substr(1)));
      const bool darker = bytes.back() == 'd';
      const bool half = bytes.back() == 'h';
      // The sample has a fixed side whatever the picture's size, so the half-size picture has the
      // same pixels and differs only in the width and height recorded.
      sample = Waves(seed, half ? 320 : 640, half ? 240 : 480, darker ? 0.92 : 1.0);
      return PictureOutcome::Decoded;
    }
    return PictureOutcome::NotAPicture;
  }
};

class PictureHost : public TSearchHost, public TProgressDisplay {
 public:
  FakePictures pictures;
  // A value no run here reports, so that not being told can be distinguished from being told 0.
  std::size_t notPictures = 99;
  std::function<void()> onPump;
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {
    if (onPump) onPump();
  }
  void SetMax(int64_t) override {}
  void SetPosition(int64_t) override {}
  const PictureDecoder* Pictures() const override { return &pictures; }
  void NotPictures(std::size_t count) override { notPictures = count; }
};

class SimilarImageRunTest : public ::testing::Test {
 protected:
  std::vector<std::vector<std::string>> Run(const std::vector<std::string>& targets) {
    TSearchInputs inputs;
    inputs.Targets = targets;
    inputs.Mode = smSimilarImage;
    run.Execute(inputs, host, host, rows);
    std::vector<std::vector<std::string>> texts;
    for (std::size_t row = 0; row < rows.Count(); ++row) {
      std::vector<std::string> shown;
      // Column 9 is given as the plain number of pixels instead of its shown text, so 640 x 480
      // reads as "307200".
      for (int32_t column : {0, 6, 7, 9})
        shown.push_back(column < 9 ? rows.ColumnText(row, column) : std::to_string(rows.Pixels(row)));
      texts.push_back(shown);
    }
    return texts;
  }

  TempDir dir;
  TSearchRun run;
  PictureHost host;
  TResultRows rows;
};

TEST_F(SimilarImageRunTest, AlikePicturesBecomeGroupsOfRowsSortedByGroup) {
  const std::vector<std::string> files = {
      dir.writeFile("a.jpg", "w1"),       dir.writeFile("b.jpg", "w2"),
      dir.writeFile("a-dark.jpg", "w1d"), dir.writeFile("notes.txt", "hello"),
      dir.writeFile("b-half.jpg", "w2h"), dir.writeFile("a-copy.jpg", "w1"),
      dir.writeFile("c.jpg", "w3"),       dir.writeFile("locked.jpg", "!")};
  const auto shown = Run(files);
  EXPECT_EQ(rows.RunMode, smSimilarImage);
  EXPECT_EQ(rows.ColumnCount(), TResultRows::kImageColumnCount);
  EXPECT_EQ(rows.SortedColumn(), TResultRows::kSimilarColumn);
  // Three pictures with the waves of seed 1 and two with those of seed 2. c.jpg is a picture
  // without a partner, and the remaining two files are no pictures.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0][0], files[0]);
  EXPECT_EQ(shown[0][1], "1");
  EXPECT_EQ(shown[0][2], "0") << "the first picture of its group";
  EXPECT_EQ(shown[1][0], files[2]);
  EXPECT_EQ(shown[2], (std::vector<std::string>{files[5], "1", "0", "307200"})) << "the same bytes";
  EXPECT_EQ(shown[3][0], files[1]);
  EXPECT_EQ(shown[3][1], "2");
  EXPECT_EQ(shown[4], (std::vector<std::string>{files[4], "2", shown[4][2], "76800"}));
  EXPECT_EQ(rows.ColumnText(4, TResultRows::kPixelsColumn), "320×240");
  EXPECT_EQ(host.notPictures, 2u) << "the text file and the one that cannot be read";
}

TEST_F(SimilarImageRunTest, WithoutWorkerThreadsTheCallerDecodesTheSameGroups) {
  const std::vector<std::string> files = {dir.writeFile("a.jpg", "w1"), dir.writeFile("b.jpg", "w1h"),
                                          dir.writeFile("c.jpg", "w4"), dir.writeFile("d.jpg", "f")};
  // Has to be a named object: it must live until the run is over, and an unnamed one would be gone
  // at the end of its own statement.
  const RefuseWorkerThreads noThreads;
  const auto shown = Run(files);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0][0], files[0]);
  EXPECT_EQ(shown[1][0], files[1]);
  // c.jpg and d.jpg are decoded but match nothing. They get no row, yet do not count as files that
  // are no picture.
  EXPECT_EQ(host.notPictures, 0u);
}

TEST_F(SimilarImageRunTest, StopEndsTheRunWhileFilesAreBeingDecoded) {
  std::vector<std::string> files;
  constexpr int kFiles = 200;  // more than the cores
  for (int i = 0; i < kFiles; ++i)
    files.push_back(dir.writeFile("p" + std::to_string(i) + ".jpg", "block"));
  // The stop button, pressed once a decode has begun.
  host.onPump = [this] {
    // Waiting for a decode to begin guarantees that at least one is there to give up; a stop
    // before that could leave the stopped count at 0.
    if (host.pictures.decoding.load() > 0) run.ScanFlag = false;
  };
  const auto started = std::chrono::steady_clock::now();
  Run(files);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(rows.Count(), 0u);
  EXPECT_GT(host.pictures.stopped.load(), 0) << "the decoders were told to give up";
  EXPECT_EQ(host.pictures.stopped.load(), host.pictures.decoding.load()) << "every decode begun gave up";
  EXPECT_LT(host.pictures.decoding.load(), kFiles) << "no file was begun after the stop";
  // Half the 20 seconds after which a blocked decode ends by itself, so a run that sat one out
  // cannot pass.
  EXPECT_LT(took, std::chrono::seconds(10)) << "it did not wait for the decodes to end by themselves";
  EXPECT_EQ(host.notPictures, 99u) << "not told: the run did not get that far";
}

TEST_F(SimilarImageRunTest, WithoutADecoderNoFileIsAPicture) {
  class NoDecoder : public PictureHost {
   public:
    const PictureDecoder* Pictures() const override { return nullptr; }
  } none;
  TSearchInputs inputs;
  // Equal texts, which make a group of two when there is a decoder.
  inputs.Targets = {dir.writeFile("a.jpg", "w1"), dir.writeFile("b.jpg", "w1")};
  inputs.Mode = smSimilarImage;
  // Called directly because Run would pass the fixture's own host, which does have a decoder.
  run.Execute(inputs, none, none, rows);
  EXPECT_EQ(rows.Count(), 0u);
  EXPECT_EQ(none.notPictures, 2u);
}

}  // namespace
}  // namespace ombrell
