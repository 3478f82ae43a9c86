#!/usr/bin/env bash
# Times the program's start-up against a minimal Qt Widgets window, both on the offscreen
# platform, alternating runs in one go, and prints the medians and the ratios.
# Usage: bench/startup.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
cmake --build build --target startup_tessivar startup_minimal >/dev/null
export QT_QPA_PLATFORM=offscreen
python3 - "$runs" build/bench/startup_tessivar build/bench/startup_minimal <<'PY'
import statistics, subprocess, sys, time
runs, ours, minimal = int(sys.argv[1]), sys.argv[2], sys.argv[3]
results = {ours: ([], []), minimal: ([], [])}
for _ in range(runs):
    for program in (ours, minimal):
        start = time.perf_counter()
        out = subprocess.run([program], capture_output=True, text=True, check=True).stdout
        results[program][0].append((time.perf_counter() - start) * 1000)
        results[program][1].append(int(out.split("maxrss_kb")[1].split()[0]))
t_ours, m_ours = map(statistics.median, results[ours])
t_min, m_min = map(statistics.median, results[minimal])
print(f"median of {runs} runs     start-up     peak memory")
print(f"tessivar             {t_ours:8.1f} ms  {m_ours / 1024:8.1f} MiB")
print(f"minimal Qt window    {t_min:8.1f} ms  {m_min / 1024:8.1f} MiB")
print(f"ratio                {t_ours / t_min:8.2f}     {m_ours / m_min:8.2f}")
PY
