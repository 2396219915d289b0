// The mmio stand-in: chunk searches skip odd-sized chunks with their pad
// byte and stay inside the parent and the file; the direct buffer access
// reads a chunk through refills.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/mmio.h"

namespace {

std::string le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string chunk(const char* id, const std::string& body) {
  std::string c = std::string(id, 4) + le32(uint32_t(body.size())) + body;
  if (body.size() & 1) c += '\0';
  return c;
}

class Mmio : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pf_mmio_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    EXPECT_EQ(pf_mmio_open_count(), 0);
  }
  HMMIO open(const std::string& bytes) {
    std::string path = (dir_ / "f.wav").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return mmioOpen(path.data(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
  }
  std::filesystem::path dir_;
};

// Enters the RIFF form of type WAVE.
MMRESULT enter_wave(HMMIO h, MMCKINFO* riff) {
  *riff = MMCKINFO{};
  riff->fccType = mmioFOURCC('W', 'A', 'V', 'E');
  return mmioDescend(h, riff, nullptr, MMIO_FINDRIFF);
}

// Finds a chunk inside the form from the current position.
MMRESULT find(HMMIO h, const char* id, const MMCKINFO& riff, MMCKINFO* chunk) {
  *chunk = MMCKINFO{};
  chunk->ckid = mmioFOURCC(id[0], id[1], id[2], id[3]);
  return mmioDescend(h, chunk, &riff, MMIO_FINDCHUNK);
}

}  // namespace

TEST_F(Mmio, FindsChunksPastOddSizedOnesAndOnlyInsideTheParent) {
  std::string big(20000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  std::string form = "WAVE" + chunk("LIST", "INFOabc") + chunk("fmt ", std::string(16, 'f')) +
                     chunk("odd ", "x") + chunk("data", big);
  HMMIO h = open(chunk("RIFF", form) + chunk("data", "outside"));
  ASSERT_NE(h, nullptr);
  MMCKINFO riff, ck;
  ASSERT_EQ(enter_wave(h, &riff), MMSYSERR_NOERROR);
  EXPECT_EQ(riff.cksize, form.size());
  EXPECT_EQ(riff.dwDataOffset, 8u);

  ASSERT_EQ(find(h, "fmt ", riff, &ck), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.cksize, 16u);
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(find(h, "data", riff, &ck), MMSYSERR_NOERROR);
  ASSERT_EQ(ck.cksize, big.size());

  // The chunk through the buffer, refilled as it runs out.
  std::string got;
  MMIOINFO info;
  ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
  int advances = 0;
  while (got.size() < ck.cksize) {
    if (info.pchNext == info.pchEndRead) {
      ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), MMSYSERR_NOERROR);
      ASSERT_NE(info.pchNext, info.pchEndRead);
      ++advances;
    }
    got += *info.pchNext++;
  }
  ASSERT_EQ(mmioSetInfo(h, &info, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(got, big);
  EXPECT_GE(advances, 2);

  // Back at the form's start a second "data" inside it is not there, and the
  // one after the form is outside the parent.
  ASSERT_EQ(mmioSeek(h, riff.dwDataOffset + 4, SEEK_SET), LONG(riff.dwDataOffset + 4));
  ASSERT_EQ(find(h, "odd ", riff, &ck), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.cksize, 1u);
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(find(h, "data", riff, &ck), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(find(h, "data", riff, &ck), MMIOERR_CHUNKNOTFOUND);
  char rest[8];
  EXPECT_EQ(mmioRead(h, rest, 8), 8);  // the header of the outside chunk
  EXPECT_EQ(mmioRead(h, rest, 8), 8);
  EXPECT_EQ(std::string(rest, 7), "outside");
  EXPECT_EQ(mmioRead(h, rest, 8), 0);
  ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
}

TEST_F(Mmio, CutFilesAndWrongFormsFindNothing) {
  const std::string wave = chunk("RIFF", "WAVE" + chunk("fmt ", std::string(16, 'f')));
  struct Case {
    std::string bytes;
    bool riff_found;
  } cases[] = {
      {wave, true},
      {wave.substr(0, 11), false},             // cut inside the form type
      {"RIFX" + wave.substr(4), false},        // not a RIFF file
      {chunk("RIFF", "AVI " + chunk("fmt ", "")), false},
      {"", false},
  };
  for (const Case& c : cases) {
    HMMIO h = open(c.bytes);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff;
    EXPECT_EQ(enter_wave(h, &riff) == MMSYSERR_NOERROR, c.riff_found) << c.bytes.size();
    mmioClose(h, 0);
  }
  // A chunk claiming more than the file holds is reported as it claims; a
  // search for what would follow it finds nothing.
  HMMIO h = open("RIFF" + le32(1000) + "WAVE" + "fmt " + le32(0xFFFFFFF0u) + "abcd");
  MMCKINFO riff, ck;
  ASSERT_EQ(enter_wave(h, &riff), MMSYSERR_NOERROR);
  ASSERT_EQ(find(h, "fmt ", riff, &ck), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.cksize, 0xFFFFFFF0u);
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(find(h, "data", riff, &ck), MMIOERR_CHUNKNOTFOUND);
  mmioClose(h, 0);
  std::string missing = (dir_ / "missing.wav").string();
  MMIOINFO info{};
  EXPECT_EQ(mmioOpen(missing.data(), &info, MMIO_READ), nullptr);
  EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
}
