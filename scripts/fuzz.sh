#!/usr/bin/env bash
# Builds the host's fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and runs each for a
# bounded time. Usage: fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${FUZZ_SECONDS:-60}}"
build=build/host-fuzz
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
cmake -S host -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DZELK_WEB_DIST="$PWD/host/tests/fixtures/web" -DZELK_CLANG_TIDY=OFF -DZELK_FUZZ=ON >/dev/null
targets=(proxy_file_fuzz bridge_request_fuzz stored_file_path_fuzz stored_file_serving_fuzz navigation_fuzz)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" -- --quiet
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $target for ${seconds}s"
  # -timeout: one input may take at most 5 s (a hang); -rss_limit_mb: memory blow-ups fail too. Failing
  # inputs go to the build folder, never into the work tree.
  "$build/$target" "$corpus" "host/fuzz/seeds/${target%_fuzz}" -artifact_prefix="$artifacts" \
    -max_total_time="$seconds" -timeout=5 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 2>&1 | tail -n 12
done
# The client's live frame decoder: random and mutated frames, a few million inputs or a bounded time.
echo "fuzz: live frame decoder"
node bench/frame-fuzz.mjs "${FRAME_FUZZ_SECONDS:-600}" "${FRAME_FUZZ_INPUTS:-3000000}"
