// The MP3 play list: which lines of a list file are tracks, and the order in
// which tracks come, in turn or shuffled.
#include <map>

#include "platform/win_kernel.h"
#include "sound/rnd.h"
#include "sound/tests/snd_fixture.h"

namespace {

class PlayListTest : public SoundTest {
 protected:
  // The names the next `n` tracks bring.
  std::vector<std::string> next(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) {
      const char* name = pk_snd_mp3_next();
      names.push_back(name ? name : "(none)");
    }
    return names;
  }
};

TEST_F(PlayListTest, ListLinesThatNameTracks) {
  ASSERT_EQ(start(), 1);
  const std::string tail = "tail.mp3";
  const std::string longline = std::string(254, 'x') + tail;  // read as two lines
  write_file("list.txt", "#old.mp3\r\n\r\na.wav\r\nA.Mp3\r\nb.MP3 \r\nmusic\\c.mp3\r\nnot an mp\r\n" + longline + "\r\n.mp3\r\n");
  EXPECT_EQ(pk_snd_mp3_load_list("list.txt"), 5);
  EXPECT_EQ(next(6), (std::vector<std::string>{"A.Mp3", "b.MP3 ", "music\\c.mp3", tail, ".mp3", "A.Mp3"}));
  // A second list is appended; a missing one adds nothing.
  write_file("more.txt", "d.mp3\n");
  EXPECT_EQ(pk_snd_mp3_load_list("more.txt"), 6);
  EXPECT_EQ(pk_snd_mp3_load_list("missing.txt"), 0);
  // The list grows past its first ten entries, ten at a time.
  std::string many;
  for (int i = 0; i < 25; i++) many += "t" + std::to_string(i) + ".mp3\r\n";
  write_file("many.txt", many);
  EXPECT_EQ(pk_snd_mp3_load_list("many.txt"), 31);
  pk_snd_mp3_set_order(0, 0);
  const std::vector<std::string> all = next(31);
  EXPECT_EQ(all[5], "d.mp3");
  EXPECT_EQ(all[30], "t24.mp3");
  EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(PlayListTest, InOrderFromTheFirstTrackAsked) {
  ASSERT_EQ(start(), 1);
  write_file("three.txt", "0.mp3\n1.mp3\n2.mp3\n");
  ASSERT_EQ(pk_snd_mp3_load_list("three.txt"), 3);
  struct c {
    int first;
    std::vector<std::string> order;
  } cases[] = {
      {0, {"0.mp3", "1.mp3", "2.mp3", "0.mp3", "1.mp3"}},
      {1, {"1.mp3", "2.mp3", "0.mp3"}},
      {2, {"2.mp3", "0.mp3", "1.mp3"}},
      {3, {"0.mp3", "1.mp3", "2.mp3"}},  // past the last: the first
      {-4, {"0.mp3", "1.mp3"}},
  };
  for (const c& k : cases) {
    EXPECT_EQ(pk_snd_mp3_set_order(k.first, 0), 1);
    EXPECT_EQ(next(int(k.order.size())), k.order) << "first " << k.first;
  }
}

// Shuffled, every track is played as often as the others: nine draws over
// three tracks play each exactly three times, whatever the seed; the
// generator's own sequence is left alone.
TEST_F(PlayListTest, ShuffleEvensThePlays) {
  ASSERT_EQ(start(), 1);
  write_file("three.txt", "0.mp3\n1.mp3\n2.mp3\n");
  ASSERT_EQ(pk_snd_mp3_load_list("three.txt"), 3);
  for (int run = 0; run < 20; run++) {
    pk_snd_mp3_set_order(0, 1);
    rnd_seed(777);
    std::map<std::string, int> plays;
    for (int draw = 0; draw < 9; draw++) {
      plays[pk_snd_mp3_next()]++;
      EXPECT_EQ(rnd_get_seed(), 777u) << "the list draws from a seed of its own";
    }
    EXPECT_EQ(plays, (std::map<std::string, int>{{"0.mp3", 3}, {"1.mp3", 3}, {"2.mp3", 3}})) << "run " << run;
    Sleep(1);  // another tick count, another seed
  }
}

TEST_F(PlayListTest, EmptyListGivesNoTrack) {
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(pk_snd_mp3_next(), nullptr);
  write_file("none.txt", "# nothing\r\nsong.ogg\r\n");
  EXPECT_EQ(pk_snd_mp3_load_list("none.txt"), 0);
  pk_snd_mp3_set_order(0, 1);
  EXPECT_EQ(pk_snd_mp3_next(), nullptr);
}

}  // namespace
