// The per-buffer cost of the metering core: 80 buffers a second.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "metering/ballistics.h"
#include "metering/block_analysis.h"
#include "metering/calibration.h"
#include "metering/meter_core.h"
#include "metering/scale_law.h"

namespace {

std::array<uint8_t, BytesPerBuffer> Noise() {
  std::array<uint8_t, BytesPerBuffer> block{};
  std::mt19937 random(1);
  for (auto& byte : block) byte = static_cast<uint8_t>(random());
  return block;
}

void BM_AnalyseBlock(benchmark::State& state) {
  const auto block = Noise();
  const ChannelMode mode = static_cast<ChannelMode>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(AnalyseBlock(block, mode));
  }
  state.SetLabel(mode == ChannelMode::AB ? "A/B" : mode == ChannelMode::MidSideMinus6dB ? "M/S -6dB" : "M/S -3dB");
}
BENCHMARK(BM_AnalyseBlock)->Arg(0)->Arg(1)->Arg(2);

// The analyser's way: 64 buffers one after the other (what it reads at a
// time), analysed at once; the time is per buffer.
void BM_AnalyseBlocks(benchmark::State& state) {
  constexpr size_t Buffers = 64;
  std::vector<uint8_t> bytes(Buffers * BytesPerBuffer);
  std::mt19937 random(1);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  std::vector<BlockPeaks> peaks(Buffers);
  const ChannelMode mode = static_cast<ChannelMode>(state.range(0));
  for (auto _ : state) {
    AnalyseBlocks(bytes, mode, peaks);
    benchmark::DoNotOptimize(peaks.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Buffers));
  state.SetLabel(mode == ChannelMode::AB ? "A/B" : mode == ChannelMode::MidSideMinus6dB ? "M/S -6dB" : "M/S -3dB");
}
BENCHMARK(BM_AnalyseBlocks)->Arg(0)->Arg(1)->Arg(2);

// Everything the meter computes for one buffer, drawing aside: the
// calibration field's number and headroom text, then the meter's own
// per-buffer sequence.
void BM_MeterArithmeticPerBuffer(benchmark::State& state) {
  const auto block = Noise();
  MeterCore meter;
  meter.BuildScaleTable();
  for (auto _ : state) {
    const double C = *ParseCalibration(" -12", ".");
    benchmark::DoNotOptimize(HeadroomText(C));
    benchmark::DoNotOptimize(meter.Measure(block, C, ChannelMode::AB));
  }
}
BENCHMARK(BM_MeterArithmeticPerBuffer);

void BM_BuildScaleTable(benchmark::State& state) {
  ScaleTableSlots table{};
  for (auto _ : state) {
    BuildScaleTable(table);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_BuildScaleTable);

}  // namespace
