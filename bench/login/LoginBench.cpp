// SPDX-License-Identifier: MIT
// What a login costs in arithmetic: g^x and S^x modulo the 1024-bit demo modulus, and the
// whole login key text (both, plus the cipher).
//   build/bench/login/login_bench

#include <benchmark/benchmark.h>

#include "login/LoginKey.h"

namespace {

// Times the two modular exponentiations of a login one by one and then the complete key text, all
// with these demo parameters, so the first two figures show how much of the third is arithmetic.
// DoNotOptimize keeps the compiler from dropping results that nobody reads.
const LoginKeyParams kDemo{
    "ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a08798e3404dd"
    "ef9519b3cd3a431b302b0a6df25f14374fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b0bff5cb6f406b7ed"
    "ee386bfb5a899fa5ae9f24117c4b1fe649286651ece65381ffffffffffffffff",
    "e44213971675013422bcbbda868f4001a4d285713762509d2b78c41c32441cb5f5c5a231ab80062a5075c84f46b8e7c1"
    "1441b0e18c3e447afc582489788f021bef2a9e1f923913de0dc1e6c1b7193b967f5ea9085242c85fd22ee945742aeb36"
    "c5782387a7d703375bd48b8ae69229223e93d4db241f37ceae4a07d7f17fc5aa"};

void PublicValue(benchmark::State& state) {
  // Made once outside the timed loop, so generating the random exponent does not count and each
  // pass works on the same one.
  const std::string x = MakeSecretExponent();
  for (auto _ : state) benchmark::DoNotOptimize(ComputePublicValue(x, kDemo));
}
BENCHMARK(PublicValue)->Unit(benchmark::kMicrosecond);

void SharedSecret(benchmark::State& state) {
  const std::string x = MakeSecretExponent();
  for (auto _ : state) benchmark::DoNotOptimize(ComputeSharedSecret(x, kDemo));
}
BENCHMARK(SharedSecret)->Unit(benchmark::kMicrosecond);

void WholeLoginKey(benchmark::State& state) {
  // The inputs are fixed, so passes differ only in what EncryptLoginKey itself does.
  for (auto _ : state) benchmark::DoNotOptimize(EncryptLoginKey("tester", "0123456789abcdef0123456789abcdef", "password", kDemo));
}
BENCHMARK(WholeLoginKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
