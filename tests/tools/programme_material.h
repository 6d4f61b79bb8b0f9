// Generated programme material that behaves like the real thing where the
// loudness's arithmetic can tell: speech (syllables of voiced buzz and hiss,
// phrases and pauses, so that the gates have work to do) and music (bass,
// chords and hits, loud and soft by turns). Stereo, interleaved A, B, full
// scale at 1.0; the same for the same seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace material {

// 0 ... 1, the same on every library.
class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  double Next() { return engine_() / 4294967296.0; }
  double Between(double low, double high) { return low + (high - low) * Next(); }

 private:
  std::mt19937 engine_;
};

// A one-pole low-pass at `hertz`.
class LowPass {
 public:
  LowPass(double hertz, double rate) : a_(1.0 - std::exp(-2 * M_PI * hertz / rate)) {}
  double operator()(double x) { return y_ += a_ * (x - y_); }

 private:
  double a_;
  double y_ = 0.0;
};

inline std::vector<double> Speech(long frames, uint32_t seed, double rate = 48000) {
  std::vector<double> out(2 * static_cast<size_t>(frames));
  Dice dice(seed);
  LowPass hissHigh(4000, rate), hissLow(500, rate), breathB(2000, rate);
  long syllableEnd = 0, syllableStart = 0, syllablesLeft = 0;
  double level = 0.0, pitch = 150, glide = 0, phase = 0;
  bool voiced = true;
  for (long f = 0; f < frames; ++f) {
    if (f >= syllableEnd) {
      if (syllablesLeft == 0) {
        // A pause, then a phrase.
        syllablesLeft = 4 + static_cast<long>(dice.Next() * 9);
        syllableStart = f + static_cast<long>(dice.Between(0.15, 0.7) * rate);
      } else {
        syllableStart = f + static_cast<long>(dice.Between(0.0, 0.04) * rate);
      }
      syllableEnd = syllableStart + static_cast<long>(dice.Between(0.12, 0.3) * rate);
      --syllablesLeft;
      level = 0.35 * std::pow(10.0, dice.Between(-8, 0) / 20);
      pitch = dice.Between(110, 220);
      glide = dice.Between(-0.3, 0.3);
      voiced = dice.Next() < 0.75;
    }
    double a = 0.0;
    if (f >= syllableStart) {
      const double x = static_cast<double>(f - syllableStart) / static_cast<double>(syllableEnd - syllableStart);
      const double envelope = std::pow(std::sin(M_PI * x), 2);
      const double noise = dice.Between(-1, 1);
      const double hiss = hissHigh(noise) - hissLow(noise);
      if (voiced) {
        phase += 2 * M_PI * pitch * (1 + glide * x) / rate;
        double buzz = 0;
        for (int k = 1; k <= 8; ++k) buzz += std::sin(k * phase) / k;
        a = level * envelope * (0.6 * buzz + 0.8 * hiss);
      } else {
        a = level * envelope * 2.5 * hiss;
      }
    }
    out[2 * f] = a;
    out[2 * f + 1] = 0.9 * a + 0.002 * breathB(dice.Between(-1, 1));
  }
  return out;
}

inline std::vector<double> Music(long frames, uint32_t seed, double rate = 48000) {
  std::vector<double> out(2 * static_cast<size_t>(frames));
  Dice dice(seed);
  LowPass hitTone(6000, rate);
  const long beat = static_cast<long>(0.5 * rate);
  double bass = 55, bassPhase = 0, bassLevel = 0;
  double chord[3] = {220, 277, 330}, chordPhase[3] = {0, 0, 0}, chordLevel = 0;
  double hitLevel = 0;
  for (long f = 0; f < frames; ++f) {
    const double t = f / rate;
    // Loud and soft by turns, 12 dB apart over 25 s.
    const double dynamics = std::pow(10.0, (-6 + 6 * std::sin(2 * M_PI * t / 25)) / 20);
    if (f % beat == 0) {
      bass = 55 * std::pow(2.0, static_cast<int>(dice.Next() * 12) / 12.0);
      bassLevel = 0.5;
      if ((f / beat) % 4 == 0) {
        const double root = 220 * std::pow(2.0, static_cast<int>(dice.Next() * 7) / 12.0);
        chord[0] = root;
        chord[1] = root * 1.26;
        chord[2] = root * 1.5;
        chordLevel = 0.25;
      }
      hitLevel = (f / beat) % 2 == 1 ? 0.6 : 0.2;
    }
    bassLevel *= std::exp(-3.0 / rate);
    chordLevel *= std::exp(-0.7 / rate);
    hitLevel *= std::exp(-40.0 / rate);
    bassPhase += 2 * M_PI * bass / rate;
    double chords = 0;
    for (int k = 0; k < 3; ++k) {
      chordPhase[k] += 2 * M_PI * chord[k] / rate;
      chords += std::sin(chordPhase[k]) + 0.3 * std::sin(2 * chordPhase[k]);
    }
    const double hit = hitLevel * hitTone(dice.Between(-1, 1));
    const double b = bassLevel * (std::sin(bassPhase) + 0.4 * std::sin(2 * bassPhase));
    out[2 * f] = dynamics * (0.8 * b + chordLevel * chords * 0.5 + hit);
    out[2 * f + 1] = dynamics * (0.8 * b + chordLevel * chords * 0.3 + 0.6 * hit);
  }
  return out;
}

}  // namespace material
