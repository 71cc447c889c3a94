// Cost of protecting one request body and of signing it: work every portal
// and game-line request does on an engine thread.
#include <benchmark/benchmark.h>

#include <string>

#include "core/aes.h"
#include "core/deploy.h"
#include "core/md5.h"

namespace {

// A login-sized parameter string of 300 characters.
std::string ParamString() {
  std::string s =
      "appUuid=0F8E1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B&nasName=nas-01&passwd=secret%2B1"
      "&staModel=Debian+GNU%2FLinux+12&staType=pc&timestamp=1462345678&userIp=10.1.2.3"
      "&userMac=001a2bc3d4ff&userName=13800000000&sign=";
  s += std::string(32, 'f');
  s.resize(300, 'x');
  return s;
}

void BM_ProtectData300(benchmark::State& state) {
  const std::string key = tarvox::DeploySettings{}.portalDataKey;
  const std::string params = ParamString();
  for (auto _ : state) benchmark::DoNotOptimize(tarvox::ProtectData(params, key));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(params.size()));
}
BENCHMARK(BM_ProtectData300);

void BM_MakeSign300(benchmark::State& state) {
  const std::string text = ParamString() + tarvox::DeploySettings{}.portalSignKey;
  for (auto _ : state) benchmark::DoNotOptimize(tarvox::MakeSign(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MakeSign300);

}  // namespace

BENCHMARK_MAIN();
