// Sound effects: the volume and pan laws, the mixed output of a played
// effect, looping, retriggering and stopping, the effect arrays, and writes
// into a sound's buffer.
#include "sound/tests/snd_fixture.h"

class SoundEffects : public SoundTest {
 protected:
  PK_SOUND* load(const std::vector<int16_t>& samples, uint32_t rate = 44100) {
    write_file("e.wav", canonical_wav(rate, 16, 1, samples));
    return pk_snd_load("e.wav");
  }
};

TEST_F(SoundEffects, VolumeAndPanFollowTheirLaws) {
  ASSERT_EQ(start(), 1);
  PK_SOUND* sound = load(test_samples(64));
  ASSERT_NE(sound, nullptr);
  struct Volume {
    int own, sound_volume;
    LONG mb;
  } volumes[] = {{100, 100, 0},   {50, 100, -602},  {100, 75, -249}, {10, 100, -2000},
                 {1, 100, -4000}, {1, 1, -10000},   {-5, 100, -10000}, {150, 100, 0},
                 {100, 0, -10000}, {99, 99, -17}};
  for (const Volume& v : volumes) {
    pk_snd_set_sound_volume(v.sound_volume);
    EXPECT_EQ(pk_snd_set_volume(sound, v.own), 1);
    EXPECT_EQ(volume_of(sound), v.mb) << v.own << " at " << v.sound_volume;
  }
  pk_snd_set_sound_volume(100);
  pk_snd_set_volume(sound, 100);
  pk_snd_toggle_effects();
  EXPECT_EQ(volume_of(sound), -10000);
  pk_snd_set_volume(sound, 100);
  EXPECT_EQ(volume_of(sound), -10000) << "effects off stay silent";
  pk_snd_toggle_effects();
  EXPECT_EQ(volume_of(sound), 0);

  struct Pan {
    int pan;
    LONG mb;
  } pans[] = {{-150, -10000}, {-100, -10000}, {-99, -4000}, {-50, -602},
              {0, 0},         {50, 602},      {99, 4000},   {100, 10000}};
  for (const Pan& p : pans) {
    EXPECT_EQ(pk_snd_set_pan(sound, p.pan), 1);
    LONG mb = 1;
    sound->buffer->GetPan(&mb);
    EXPECT_EQ(mb, p.mb) << p.pan;
  }
  EXPECT_EQ(pk_snd_free(sound), 1);
}

TEST_F(SoundEffects, PlayedEffectsReachTheMixAtTheirVolume) {
  ASSERT_EQ(start(), 1);
  std::vector<int16_t> samples = test_samples(300);
  PK_SOUND* sound = load(samples);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->data, nullptr) << "the buffer holds the samples";
  EXPECT_EQ(pk_snd_set_pan(sound, -50), 1);
  ASSERT_EQ(pk_snd_play(sound, 0), 1);
  EXPECT_EQ(pk_snd_is_playing(sound), 1);
  std::vector<int16_t> got = mix16(320);
  double left = gain_of(-249), right = gain_of(-249 - 602);
  for (int i = 0; i < 300; ++i) {
    ASSERT_NEAR(got[2 * i], samples[i] * left, 1.0) << i;
    ASSERT_NEAR(got[2 * i + 1], samples[i] * right, 1.0) << i;
  }
  for (int i = 600; i < 640; ++i) ASSERT_EQ(got[i], 0);
  EXPECT_EQ(pk_snd_is_playing(sound), 0);

  // Own volume 50 of sound volume 75: d = 37.
  pk_snd_set_pan(sound, 0);
  ASSERT_EQ(pk_snd_play_volume(sound, 12345, 1, 50), 1);
  EXPECT_EQ(volume_of(sound), -863);
  got = mix16(350);
  for (int o = 0; o < 350; ++o) ASSERT_NEAR(got[2 * o], samples[o % 300] * gain_of(-863), 1.0) << o;
  EXPECT_EQ(pk_snd_is_playing(sound), 1) << "looping";
  EXPECT_EQ(pk_snd_get_position(sound), 50u * 2);
  // Played again it starts over; stopped it is silent.
  ASSERT_EQ(pk_snd_play(sound, 0), 1);
  got = mix16(2);
  EXPECT_NEAR(got[2], samples[1] * gain_of(-863), 1.0);
  EXPECT_EQ(pk_snd_stop(sound), 1);
  EXPECT_EQ(pk_snd_is_playing(sound), 0);
  EXPECT_EQ(mix16(4), std::vector<int16_t>(8, 0));

  // Calls on no sound report it.
  EXPECT_EQ(pk_snd_play(nullptr, 0), 0);
  EXPECT_EQ(pk_error_code, PK_SND_MSG_NULL_SOUND);
  EXPECT_EQ(pk_snd_free(sound), 1);
}

TEST_F(SoundEffects, ArraysGrowAndFailedLoadsLeaveNothingBehind) {
  ASSERT_EQ(start(), 1);
  write_file("e.wav", canonical_wav(22050, 8, 2, std::vector<int16_t>(64, 0x90)));
  std::vector<PK_SOUND*> sounds;
  for (int i = 0; i < 25; ++i) {
    sounds.push_back(pk_snd_load("e.wav"));
    ASSERT_NE(sounds.back(), nullptr) << i;
  }
  EXPECT_EQ(snd.effect_count, 25);
  EXPECT_EQ(snd.effect_size, 30);
  // A free slot is taken again first.
  pk_snd_free(sounds[3]);
  sounds[3] = pk_snd_load("e.wav");
  EXPECT_EQ(snd.effects[3], sounds[3]);
  for (PK_SOUND* s : sounds) EXPECT_EQ(pk_snd_free(s), 1);
  EXPECT_EQ(snd.effect_count, 0);

  EXPECT_EQ(pk_snd_load("missing.wav"), nullptr);
  EXPECT_EQ(pk_error_code, PK_SND_MSG_LOAD_WAVE);
  EXPECT_STREQ(pk_error_text, "missing.wav");
  struct Failure {
    const char* entry;
    int code;
  } failures[] = {{"buffer", PK_SND_MSG_CREATE_BUFFER},
                  {"lock", PK_SND_MSG_LOCK},
                  {"unlock", PK_SND_MSG_UNLOCK}};
  for (const Failure& f : failures) {
    pf_dsound_fail_next(f.entry, 1);
    EXPECT_EQ(pk_snd_load("e.wav"), nullptr) << f.entry;
    EXPECT_EQ(pk_error_code, f.code) << f.entry;
  }
  EXPECT_EQ(snd.effect_count, 0);
}

TEST_F(SoundEffects, WritesStayInsideTheBufferAndSurviveALostBuffer) {
  ASSERT_EQ(start(), 1);
  PK_SND_FORMAT format{16, 1, {0, 0}, 44100, 44100};
  PK_SOUND* sound = pk_snd_create(&format, 10);  // 1760 bytes: ten segments of 88 frames
  ASSERT_NE(sound, nullptr);
  const DWORD size = sound->description.dwBufferBytes;
  ASSERT_EQ(size, 1760u);
  std::vector<uint8_t> data(3 * size);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
  auto contents = [&] {
    void *p1, *p2;
    DWORD n1, n2;
    sound->buffer->Lock(0, size, &p1, &n1, &p2, &n2, 0);
    std::vector<uint8_t> c(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
    sound->buffer->Unlock(p1, n1, p2, n2);
    return c;
  };
  EXPECT_EQ(pk_snd_write(sound, data.data(), size, 4), size) << "past the end: nothing";
  EXPECT_EQ(contents(), std::vector<uint8_t>(size, 0));
  // A range across the end comes round to the start; one longer than the
  // buffer is cut to it.
  EXPECT_EQ(pk_snd_write(sound, data.data(), size - 10, 30), size + 20);
  std::vector<uint8_t> c = contents();
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 10, c.end() - 10));
  EXPECT_TRUE(std::equal(data.begin() + 10, data.begin() + 30, c.begin()));
  EXPECT_EQ(pk_snd_write(sound, data.data(), 8, 3 * size), 8 + size);
  c = contents();
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + size - 8, c.begin() + 8));

  pf_dsound_lose(sound->buffer);
  EXPECT_EQ(pk_snd_write(sound, data.data() + 1, 0, 4), 4u) << "restored once and written";
  pf_dsound_lose(sound->buffer);
  pf_dsound_fail_next("restore", 1);
  EXPECT_EQ(pk_snd_write(sound, data.data(), 100, 4), 100u) << "lost for good: nothing written";
  EXPECT_EQ(pk_snd_free(sound), 1);
}
