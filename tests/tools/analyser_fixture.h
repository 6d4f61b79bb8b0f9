// quorvel-analyse run as a user runs it, on sound files written for each
// test in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;


struct Result {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> lines;  // of out
};

class Analyser : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quorvel-analyse-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a file of the given format; sample(frame, channel) gives each sample.
  // A broadcast-wave time reference (samples since midnight) is written
  // when given.
  std::string Write(const std::string& name, long frames, int channels,
                    std::function<int16_t(long, int)> sample, int rate = 48000,
                    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                    std::optional<uint64_t> timeReference = std::nullopt) {
    const std::string path = (dir_ / name).string();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // Into a floating-point file, a 16-bit sample s goes as s / 32768.
    sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    if (timeReference) SetTimeReference(file, *timeReference);
    std::vector<int16_t> data(frames * channels);
    for (long f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) data[f * channels + c] = sample(f, c);
    sf_writef_short(file, data.data(), frames);
    sf_close(file);
    return path;
  }

  // Writes floating-point samples as they are, beyond full scale and NaN
  // included.
  std::string WriteFloats(const std::string& name, long frames, std::function<double(long, int)> sample,
                          int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT, int rate = 48000,
                          std::optional<uint64_t> timeReference = std::nullopt) {
    const std::string path = (dir_ / name).string();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (timeReference) SetTimeReference(file, *timeReference);
    std::vector<double> data(frames * 2);
    for (long f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c) data[f * 2 + c] = sample(f, c);
    sf_writef_double(file, data.data(), frames);
    sf_close(file);
    return path;
  }

  static void SetTimeReference(SNDFILE* file, uint64_t timeReference) {
    SF_BROADCAST_INFO broadcast{};
    broadcast.time_reference_low = static_cast<uint32_t>(timeReference);
    broadcast.time_reference_high = static_cast<uint32_t>(timeReference >> 32);
    EXPECT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
  }

  static void Append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  }

  Result Run(const std::string& arguments, const std::string& input = "/dev/null") {
    const std::string out = (dir_ / "out").string();
    const std::string err = (dir_ / "err").string();
    // Standard input is a pipe, as in "sox ... | quorvel-analyse -".
    const std::string command = "cat " + input + " | " + QUORVEL_ANALYSE + " " + arguments +
                                " >" + out + " 2>" + err;
    Result r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) r.lines.push_back(line);
    return r;
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

// A 1 kHz square wave: 24 frames up, 24 down.
inline int16_t Square(long frame, int16_t amplitude) {
  return (frame / 24) % 2 == 0 ? amplitude : static_cast<int16_t>(-amplitude);
}
